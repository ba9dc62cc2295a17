"""Seals an unsealed ship manifest: the shield radius, then the collision product identity, then
the artifact identity; writes SHIP_DIR/ship.runtime.json.

Usage: seal.py UNSEALED_MANIFEST SHIP_DIR

An implementation of its own, independent of the program's admission code, so that admitting
its output cross-checks both. Before sealing it opens every render resource beneath SHIP_DIR,
segment by segment without following links, and checks its digest.
"""
import hashlib
import json
import math
import os
import stat
import struct
import sys
from fractions import Fraction

IDENTITY_LABEL = b"drav.ship.gameplay-collision.v2\0"
MAX_LOADABLE_PATH_BYTES = 211


class SealError(Exception):
    pass


class Raw:
    """A JSON number kept as its source text."""

    def __init__(self, text):
        self.text = text

    def __float__(self):
        return float(self.text)


def unique_pairs(pairs):
    result = {}
    for key, value in pairs:
        if key in result:
            raise SealError(f"duplicate key {key!r}")
        result[key] = value
    return result


def refuse_constant(name):
    raise SealError(f"{name} is not JSON")


def read_manifest(text):
    return json.loads(text, object_pairs_hook=unique_pairs, parse_float=Raw, parse_int=Raw,
                      parse_constant=refuse_constant)


def loadable(path):
    """The loaders' rule: 1 to 211 bytes of UTF-8, "/"-separated segments that are neither empty,
    "." nor "..", without backslash, colon, NUL or other control characters."""
    data = path.encode("utf-8")
    if not 1 <= len(data) <= MAX_LOADABLE_PATH_BYTES:
        return False
    for segment in path.split("/"):
        if segment in ("", ".", ".."):
            return False
        for ch in segment:
            if ord(ch) < 0x20 or 0x7F <= ord(ch) <= 0x9F or ch in "\\:":
                return False
    return True


def read_beneath(directory, path):
    """The bytes of `path` under `directory`, refusing any symbolic link on the way."""
    segments = path.split("/")
    fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        for segment in segments[:-1]:
            inner = os.open(segment, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                            dir_fd=fd)
            os.close(fd)
            fd = inner
        leaf = os.open(segments[-1], os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=fd)
    finally:
        os.close(fd)
    try:
        if not stat.S_ISREG(os.fstat(leaf).st_mode):
            raise SealError(f"{path} is not a regular file")
        chunks = []
        while True:
            chunk = os.read(leaf, 1 << 20)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)
    finally:
        os.close(leaf)


def fma(a, b, c):
    """a * b + c rounded once: exact rational arithmetic, one correctly rounded conversion."""
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def shield_radius(shapes, margin):
    if not shapes or margin < 1000:
        raise SealError("no shapes or a margin below 1000")
    r = 0.0
    for shape in shapes:
        c = [float(shape["center"][k]) for k in "xyz"]
        h = [float(shape["halfExtents"][k]) for k in "xyz"]
        e = [abs(c[i]) + h[i] for i in range(3)]
        if not all(math.isfinite(v) and v > 0.0 for v in e):
            raise SealError(f"shape {shape['id']} has no extent")
        d = math.sqrt(fma(e[0], e[0], fma(e[1], e[1], e[2] * e[2])))
        r = max(r, d)
    v = math.ceil(r * float(margin))
    if not 1 <= v <= 0xFFFFFFFF:
        raise SealError("shield radius out of range")
    return v


def text_field(value):
    data = value.encode("utf-8")
    return struct.pack("<Q", len(data)) + data


def f64_field(raw):
    return struct.pack("<d", float(raw))


def collision_identity(product):
    shield = product["shieldSurface"]
    out = [IDENTITY_LABEL, text_field(product["id"]), text_field(product["method"]),
           text_field(product["equipmentPolicy"]), f64_field(product["maximumOutwardErrorMetres"]),
           text_field(shield["id"]), text_field(shield["kind"])]
    out += [f64_field(shield["center"][k]) for k in "xyz"]
    out.append(struct.pack("<I", int(shield["radiusMillimeters"].text)))
    out.append(struct.pack("<H", int(shield["hullMarginPermille"].text)))
    out.append(struct.pack("<Q", len(product["shapes"])))
    for shape in product["shapes"]:
        out += [text_field(shape["id"]), text_field(shape["kind"])]
        out += [f64_field(shape["center"][k]) for k in "xyz"]
        out += [f64_field(shape["halfExtents"][k]) for k in "xyz"]
    return hashlib.sha256(b"".join(out)).digest()[:12].hex()


def canonical(value):
    """Compact JSON, keys by lower-cased then raw UTF-8 bytes, '/' escaped, numbers as written."""
    if isinstance(value, Raw):
        return value.text
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, str):
        # '/' appears nowhere in JSON but inside strings.
        return json.dumps(value, ensure_ascii=False).replace("/", "\\/")
    if isinstance(value, list):
        return "[" + ",".join(canonical(v) for v in value) + "]"
    keys = sorted(value, key=lambda k: ("".join(ch.lower() for ch in k).encode("utf-8"),
                                        k.encode("utf-8")))
    return "{" + ",".join(canonical(k) + ":" + canonical(value[k]) for k in keys) + "}"


def pretty(value, indent=""):
    inner = indent + "  "
    if isinstance(value, list):
        if not value:
            return "[]"
        return "[\n" + ",\n".join(inner + pretty(v, inner) for v in value) + "\n" + indent + "]"
    if isinstance(value, dict):
        if not value:
            return "{}"
        return "{\n" + ",\n".join(inner + json.dumps(k) + ": " + pretty(v, inner)
                                  for k, v in value.items()) + "\n" + indent + "}"
    if isinstance(value, Raw):
        return value.text
    return json.dumps(value)


def seal(manifest, ship_dir):
    for resource in manifest["renderResources"]:
        path = resource["path"]
        if not loadable(path) or not path.endswith(".glb") or not (
                path == "ship.glb" or path.startswith("attachments/")):
            raise SealError(f"render resource path {path!r} is not loadable")
        data = read_beneath(ship_dir, path)
        if hashlib.sha256(data).hexdigest() != resource["sha256"]:
            raise SealError(f"{path} does not match its digest")
    product = manifest["gameplayCollision"]
    shield = product["shieldSurface"]
    radius = shield_radius(product["shapes"], int(shield["hullMarginPermille"].text))
    shield["radiusMillimeters"] = Raw(str(radius))
    product["productIdentity"] = collision_identity(product)
    manifest["artifactID"] = ""
    digest = hashlib.sha256(canonical(manifest).encode("utf-8")).digest()
    manifest["artifactID"] = digest[:12].hex()
    return manifest


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    unsealed, ship_dir = argv[1:]
    with open(unsealed, encoding="utf-8") as source:
        manifest = read_manifest(source.read())
    sealed = seal(manifest, ship_dir)
    target = os.path.join(ship_dir, "ship.runtime.json")
    with open(target + ".tmp", "w", encoding="utf-8", newline="\n") as out:
        out.write(pretty(sealed) + "\n")
    os.replace(target + ".tmp", target)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (SealError, OSError) as error:
        print(f"seal.py: {error}", file=sys.stderr)
        sys.exit(1)
