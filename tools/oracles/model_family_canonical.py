"""Canonical forms, identities and radii of progressive model families, written independently.

usage: model_family_canonical.py < catalogue document
Prints, for each family of "progressiveFamilies" in order, three lines:
  canonical <index> <compact canonical JSON>
  identity <index> <lower-case SHA-256 of it>
  radius <index> <16 hex digits of the radius's IEEE-754 bits>
Floats come from Python's repr (shortest round trip), re-spelled: positional when the value is 0
or its decimal exponent is -5 to 15, scientific otherwise ("1e+16", "1.5e-7").
"""
import hashlib
import json
import math
import struct
import sys


def float_text(x):
    x = float(x)
    if x == 0.0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    sign = "-" if x < 0 else ""
    text = repr(abs(x))
    if "e" in text:
        mantissa, exponent = text.split("e")
        exponent = int(exponent)
    else:
        mantissa, exponent = text, 0
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction).lstrip("0")
    # Position of the first significant digit relative to the decimal point.
    if whole.strip("0"):
        exponent += len(whole.lstrip("0")) - 1
    else:
        exponent -= len(fraction) - len(fraction.lstrip("0")) + 1
    digits = digits.rstrip("0") or "0"
    if -5 <= exponent <= 15:
        if exponent < 0:
            return sign + "0." + "0" * (-exponent - 1) + digits
        head = digits[:exponent + 1].ljust(exponent + 1, "0")
        tail = digits[exponent + 1:] or "0"
        return sign + head + "." + tail
    body = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return sign + body + "e" + ("-" if exponent < 0 else "+") + str(abs(exponent))


def s(text):
    return json.dumps(text)


def obj(pairs):
    return "{" + ",".join(s(k) + ":" + v for k, v in pairs) + "}"


def canonical(family):
    models = "[" + ",".join(obj([("path", s(m["path"])), ("sha256", s(m["sha256"])),
                                 ("vertices", str(int(m["vertices"]))),
                                 ("triangles", str(int(m["triangles"])))])
                            for m in family["models"]) + "]"
    tiers = "[" + ",".join(obj([
        ("parentSha256", s(t["parentSha256"])),
        ("rootDisplacementBound", float_text(t["rootDisplacementBound"])),
        ("correspondenceSha256", s(t["correspondenceSha256"])),
        ("companionSha256", s(t["companionSha256"]) if t.get("companionSha256") is not None
         else "null")]) for t in family["tiers"]) + "]"
    bounds = obj([(k, "[" + ",".join(float_text(v) for v in family["bounds"][k]) + "]")
                  for k in ("minimum", "maximum")])
    policy = obj([(k, float_text(family["policy"][k]))
                  for k in ("enterPixels", "exitPixels", "transitionSeconds")])
    authority = family["authority"]
    if authority["kind"] == "static-render-v1":
        owner = obj([("kind", s("static-render-v1"))])
    else:
        owner = obj([("kind", s("ship-render-v1"))] +
                    [(k, s(authority[k]))
                     for k in ("manifestPath", "manifestSha256", "artifactID", "resourceID")])
    pairs = [("format", s(family["format"])), ("coordinateSpace", s(family["coordinateSpace"])),
             ("models", models), ("tiers", tiers), ("bounds", bounds), ("policy", policy),
             ("authority", owner)]
    motion = family.get("motion")
    if motion is not None:
        carriers = "[" + ",".join(obj(
            [("path", s(c["path"])), ("sha256", s(c["sha256"])),
             ("sourceTier", str(int(c["sourceTier"]))),
             ("collapseCount", str(int(c["collapseCount"]))),
             ("scheduleSha256", s(c["scheduleSha256"])),
             ("companionSha256", s(c["companionSha256"]))]) for c in motion["carriers"]) + "]"
        transitions = "[" + ",".join(obj(
            [("sourceTier", str(int(t["sourceTier"]))), ("targetTier", str(int(t["targetTier"]))),
             ("carrier", str(int(t["carrier"]))), ("targetStop", str(int(t["targetStop"]))),
             ("rootMotionBound", float_text(t["rootMotionBound"])),
             ("proofSha256", s(t["proofSha256"]))]) for t in motion["transitions"]) + "]"
        pairs.append(("motion", obj([("format", s(motion["format"])), ("carriers", carriers),
                                     ("transitions", transitions)])))
    return obj(pairs)


def radius(bounds):
    a = [max(abs(float(lo)), abs(float(hi))) for lo, hi in zip(bounds["minimum"], bounds["maximum"])]
    return math.hypot(math.hypot(a[0], a[1]), a[2]) * (1.0 + 2.0 ** -49)


def main():
    document = json.loads(sys.stdin.read())
    for index, family in enumerate(document.get("progressiveFamilies", [])):
        text = canonical(family)
        print(f"canonical {index} {text}")
        print(f"identity {index} {hashlib.sha256(text.encode('utf-8')).hexdigest()}")
        print(f"radius {index} {struct.pack('>d', radius(family['bounds'])).hex()}")
    if len(sys.argv) > 1:
        for text in sys.argv[1:]:
            print(f"float {text} {float_text(float(text))}")


if __name__ == "__main__":
    main()
