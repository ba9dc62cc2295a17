"""Map package fixtures written by Python's zipfile (and Info-ZIP's zip), canonical or not.

stdin: a JSON list of fixtures:
  {"entries": [ENTRY, ...],
   "mode": "canonical" | "deflate" | "timestamp" | "comment" | "extra" | "zip-cli",
   "order": "sorted" | "given",        entry order in the archive (default sorted by name bytes)
   "flip_crc": true,                   flips bit 0 of the first local header's CRC
   "append": TEXT,                     bytes (latin-1) appended after the end record
   "exact_size": N}                    pads the runtime arena (compatibility.padding) until the
                                       package is exactly N bytes
ENTRY: {"name": NAME, "file": PATH, "edits": [...], "indent": true}
     | {"name": NAME, "raw": PATH}                       (the file's bytes as they are)
     | {"name": NAME, "text": TEXT}                      (latin-1 bytes)
     | {"name": NAME, "png": N}                 (N bytes: the PNG signature, then zeros, cut to N)
     | {"name": NAME, "manifest": {"arena": NAME, "preview": NAME, "set": {...}, "delete": [...],
                                   "bump_byte_count": K}}
   Any entry may carry "omit": true: its bytes feed the manifest but it is left out of the archive.
   "edits" are arena_mutate.py edits applied to the file's JSON before it is written canonical;
   "indent" writes it with indent=2 instead. A manifest is built from the named entries as a
   packer builds it and written canonical, after its "set" and "delete" keys.
stdout: per fixture, the byte count in decimal, a line feed and the package bytes.
"""
import hashlib
import io
import json
import os
import subprocess
import sys
import tempfile
import zipfile

import arena_mutate


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def arena_bytes(entry, padding):
    with open(entry["file"], "rb") as f:
        document = json.load(f)
    raws = []
    for edit in entry.get("edits", []):
        document = arena_mutate.apply(document, edit, raws)
    if padding:
        document["compatibility"]["padding"] = "x" * padding
    if entry.get("indent"):
        return json.dumps(document, indent=2, ensure_ascii=False).encode()
    return arena_mutate.dump(document, "canonical", raws, False)


def manifest_bytes(spec, contents):
    arena_data = contents[spec["arena"]]
    arena = json.loads(arena_data)
    compatibility = arena["compatibility"]
    packs = sorted({(p["id"], p["version"]) for p in compatibility.get("modulePacks") or []})
    digest = hashlib.sha256(arena_data).hexdigest()
    manifest = {
        "packageVersion": 1,
        "arenaSchemaVersion": arena["schemaVersion"],
        "compilerVersion": arena["compilerVersion"],
        "rulesetVersion": compatibility.get("rulesetVersion", "power-grid-v1"),
        "generatorVersion": compatibility.get("generatorVersion", "arena-gen-v2"),
        "artifactSha256": digest,
        "runtimeArena": {"byteCount": len(arena_data), "path": "runtime-arena.json", "sha256": digest},
        "mapId": arena["arenaId"],
        "title": "Fixture",
        "author": "Dravmark",
        "gameplaySha256": arena["sourceGameplaySha256"],
        "requiredModulePacks": [{"id": i, "version": v} for i, v in packs],
    }
    if spec.get("preview"):
        data = contents[spec["preview"]]
        manifest["preview"] = {"byteCount": len(data), "path": "preview.png",
                               "sha256": hashlib.sha256(data).hexdigest()}
    manifest["runtimeArena"]["byteCount"] += spec.get("bump_byte_count", 0)
    manifest.update(spec.get("set", {}))
    for key in spec.get("delete", []):
        del manifest[key]
    return canonical(manifest)


def contents_of(fixture, padding):
    contents = {}
    for entry in fixture["entries"]:
        if "file" in entry:
            contents[entry["name"]] = arena_bytes(entry, padding if entry["name"] == "runtime-arena.json" else 0)
        elif "raw" in entry:
            with open(entry["raw"], "rb") as f:
                contents[entry["name"]] = f.read()
        elif "text" in entry:
            contents[entry["name"]] = entry["text"].encode("latin-1")
        elif "png" in entry:
            signature = b"\x89PNG\r\n\x1a\n"
            contents[entry["name"]] = (signature + bytes(max(0, entry["png"] - 8)))[:entry["png"]]
    entries = []
    for entry in fixture["entries"]:
        data = manifest_bytes(entry["manifest"], contents) if "manifest" in entry else contents[entry["name"]]
        if not entry.get("omit"):
            entries.append((entry["name"], data))
    return entries


def write_zip(entries, fixture):
    mode = fixture.get("mode", "canonical")
    if fixture.get("order", "sorted") == "sorted":
        entries = sorted(entries, key=lambda e: e[0].encode())
    if mode == "zip-cli":
        with tempfile.TemporaryDirectory() as folder:
            for name, data in entries:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            out = os.path.join(folder, "package.zip")
            subprocess.run(["zip", "-0", "-X", "-q", out, *[n for n, _ in entries]], cwd=folder,
                           check=True)
            with open(out, "rb") as f:
                return f.read()
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in entries:
            date = (2024, 5, 17, 12, 30, 0) if mode == "timestamp" else (1980, 1, 1, 0, 0, 0)
            info = zipfile.ZipInfo(name, date_time=date)
            info.create_system = 0
            info.compress_type = zipfile.ZIP_DEFLATED if mode == "deflate" else zipfile.ZIP_STORED
            if mode == "extra":
                info.extra = b"\x55\x54\x05\x00\x01\x00\x00\x00\x00"
            archive.writestr(info, data)
            info.external_attr = 0
        if mode == "comment":
            archive.comment = b"fixture"
    data = bytearray(buffer.getvalue())
    if fixture.get("flip_crc"):
        data[14] ^= 1
    return bytes(data) + fixture.get("append", "").encode("latin-1")


def build(fixture):
    target = fixture.get("exact_size")
    if target is None:
        return write_zip(contents_of(fixture, 0), fixture)
    padding = 1
    for _ in range(8):
        package = write_zip(contents_of(fixture, padding), fixture)
        if len(package) == target:
            return package
        padding += target - len(package)
    raise SystemExit(f"zip_fixture: cannot reach {target} bytes")


def main():
    for fixture in json.load(sys.stdin):
        package = build(fixture)
        sys.stdout.buffer.write(str(len(package)).encode() + b"\n" + package)
    return 0


if __name__ == "__main__":
    sys.exit(main())
