"""Writes the binary glTF fixtures of the asset preview's framing tests with Python's struct.

Each file is a GLB 2.0 container: the 12-byte header, a JSON chunk padded with blanks to four
bytes, and (where a case needs one) a BIN chunk. Cases that break the container are written
whole and then damaged in the one field they test.

Usage: glb_fixtures.py OUTPUT_DIRECTORY
"""
import json
import os
import struct
import sys

JSON = 0x4E4F534A
BIN = 0x004E4942


def chunk(kind, payload, pad=b" "):
    while len(payload) % 4:
        payload += pad
    return struct.pack("<II", len(payload), kind) + payload


def glb(chunks, total=None):
    body = b"".join(chunks)
    length = 12 + len(body) if total is None else total
    return struct.pack("<III", 0x46546C67, 2, length) + body


def document(minimum, maximum, first_name=None, primitives=1):
    nodes = []
    if first_name is not None:
        nodes.append({"name": first_name, "mesh": 1})
    nodes.append({"name": "hull", "mesh": 0})
    prim = {"attributes": {"POSITION": 0}}
    return {
        "asset": {"version": "2.0"},
        "nodes": nodes,
        "meshes": [{"primitives": [prim] * primitives}, {"primitives": [prim]}],
        "accessors": [{"min": minimum, "max": maximum, "type": "VEC3"}],
    }


def model(doc, total=None):
    return glb([chunk(JSON, json.dumps(doc).encode()), chunk(BIN, b"\0" * 8, b"\0")], total)


def model_text(text):
    """A model whose JSON chunk is the given text exactly (repeated keys, nulls)."""
    return glb([chunk(JSON, text.encode()), chunk(BIN, b"\0" * 8, b"\0")])


def named_nodes(names):
    """Nodes named as given, each with mesh 0 except the last, which frames mesh 1; mesh 1 is the
    box (-1, -1, -1) to (1, 1, 1) and mesh 0 the box (0, 0, 0) to (4, 4, 4)."""
    prim = {"attributes": {"POSITION": 0}}
    nodes = [{"name": name, "mesh": 0} for name in names[:-1]] + [{"name": names[-1], "mesh": 1}]
    return {
        "nodes": nodes,
        "meshes": [{"primitives": [prim]}, {"primitives": [{"attributes": {"POSITION": 1}}]}],
        "accessors": [{"min": [0, 0, 0], "max": [4, 4, 4]}, {"min": [-1, -1, -1],
                                                            "max": [1, 1, 1]}],
    }


def many_nodes(count):
    doc = document([-1, -1, -1], [1, 1, 1])
    doc["nodes"] = [{"mesh": 0}] * count
    return doc


def unknown_keys():
    doc = document([-1, -1, -1], [1, 1, 1])
    doc.update({"scenes": [{"nodes": [0]}], "scene": 0, "buffers": [{"byteLength": 8}],
                "extensionsUsed": ["KHR_materials_unlit"], "materials": [{"name": "hull"}]})
    doc["nodes"][0].update({"translation": [1, 2, 3], "children": [], "extras": {"a": None}})
    doc["meshes"][0]["name"] = "hull-mesh"
    doc["meshes"][0]["primitives"][0]["mode"] = 4
    doc["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 0
    doc["accessors"][0].update({"componentType": 5126, "count": 8, "type": "VEC3"})
    return doc


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cases = {
        "box.glb": model(document([-1, -2, -3], [3, 2, 1])),
        "aabb-first.glb": model(document([0, 0, 0], [2, 2, 2], first_name="AABB-frame")),
        "radius-min.glb": model(document([0, 0, 0], [0.002, 0, 0])),
        "radius-max.glb": model(document([0, 0, 0], [200000, 0, 0])),
        "radius-below.glb": model(document([0, 0, 0], [0.0019, 0, 0])),
        "radius-above.glb": model(document([0, 0, 0], [200002, 0, 0])),
        "inverted.glb": model(document([1, 0, 0], [0, 1, 1])),
        "two-primitives.glb": model(document([0, 0, 0], [1, 1, 1], primitives=2)),
        "no-nodes.glb": glb([chunk(JSON, json.dumps({"nodes": []}).encode())]),
        "wrong-length.glb": model(document([0, 0, 0], [1, 1, 1]), total=9999),
        "bin-first.glb": glb([chunk(BIN, b"\0" * 8, b"\0"),
                              chunk(JSON, json.dumps(document([0, 0, 0], [1, 1, 1])).encode())]),
        # One byte over 4 MiB, unpadded so that the length field says exactly that.
        "json-too-large.glb": glb([struct.pack("<II", 4 * 1024 * 1024 + 1, JSON) + b"{" +
                                   b" " * (4 * 1024 * 1024 - 1) + b"}"]),
        "json-at-limit.glb": glb([chunk(
            JSON, json.dumps(document([0, 0, 0], [1, 1, 1])).encode().ljust(4 * 1024 * 1024))]),
        "version-1.glb": struct.pack("<III", 0x46546C67, 1, 12),
        "aabb-underscore.glb": model(named_nodes(["AABB_hull", "hull"])),
        "aab.glb": model(named_nodes(["AAB"])),
        "nodes-1024.glb": model(many_nodes(1024)),
        "nodes-1025.glb": model(many_nodes(1025)),
        "min-arity-2.glb": model(document([0, 0], [1, 1, 1])),
        "unit-box.glb": model(document([-1, -1, -1], [1, 1, 1])),
        "half-diagonal-0.0009.glb": model(document([0, 0, 0], [0.0018, 0, 0])),
        "unknown-keys.glb": model(unknown_keys()),
        "null-optionals.glb": model_text(
            '{"nodes":[{"name":null,"mesh":0}],"meshes":[{"primitives":[{"attributes":'
            '{"POSITION":0}}]}],"accessors":[{"min":[-1,-1,-1],"max":[1,1,1]}]}'),
        "second-nodes.glb": model_text(
            '{"nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],'
            '"accessors":[{"min":[-1,-1,-1],"max":[1,1,1]}],"nodes":[{"mesh":0}]}'),
        "repeated-skipped-key.glb": model_text(
            '{"asset":{"version":"2.0"},"nodes":[{"mesh":0}],"meshes":[{"primitives":'
            '[{"attributes":{"POSITION":0}}]}],"accessors":[{"min":[-1,-1,-1],"max":[1,1,1],'
            '"type":"VEC3","type":"VEC3"}]}'),
        "index-as-float.glb": model_text(
            '{"nodes":[{"mesh":0.0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],'
            '"accessors":[{"min":[-1,-1,-1],"max":[1,1,1]}]}'),
        "missing-position.glb": model_text(
            '{"nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]},'
            '{"primitives":[{"attributes":{"NORMAL":0}}]}],'
            '"accessors":[{"min":[-1,-1,-1],"max":[1,1,1]}]}'),
        "no-accessors-key.glb": model_text(
            '{"nodes":[{"name":"x"}],"meshes":[]}'),
        "short.glb": b"glTF",
    }
    for name, data in cases.items():
        with open(os.path.join(out, name), "wb") as handle:
            handle.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
