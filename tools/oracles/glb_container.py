"""Reads binary glTF containers with struct, independently of any glTF library.

Usage: glb_container.py FILE...
One JSON line per file: its SHA-256 and size; the header's magic, version and total length; the
chunks' types and lengths; whether every chunk length is a multiple of 4; the top-level extras; and, for the first mesh primitive, the
POSITION accessor's count, min and max, the index accessor's count and component type, and the
attribute names.
"""
import hashlib
import json
import struct
import sys


def inspect(path):
    data = open(path, "rb").read()
    magic, version, length = struct.unpack_from("<4sII", data, 0)
    chunks = []
    offset = 12
    padded = True
    document = None
    binary = b""
    while offset < len(data):
        chunk_length, chunk_type = struct.unpack_from("<I4s", data, offset)
        body = data[offset + 8:offset + 8 + chunk_length]
        chunks.append([chunk_type.decode("latin-1"), chunk_length])
        padded = padded and chunk_length % 4 == 0
        if chunk_type == b"JSON":
            # Padding is blanks, which the JSON text may end with; a NUL would not parse.
            document = json.loads(body.decode("utf-8"))
        elif chunk_type == b"BIN\0":
            binary = body
        offset += 8 + chunk_length
    primitive = document["meshes"][0]["primitives"][0]
    position = document["accessors"][primitive["attributes"]["POSITION"]]
    indices = document["accessors"][primitive["indices"]]
    view = document["bufferViews"][indices["bufferView"]]
    index_values = struct.unpack_from(f"<{indices['count']}I", binary,
                                      view.get("byteOffset", 0) + indices.get("byteOffset", 0))
    return {
        "sha256": hashlib.sha256(data).hexdigest(),
        "size": len(data),
        "magic": magic.decode("latin-1"),
        "version": version,
        "length": length,
        "chunks": chunks,
        "padded": padded,
        "extras": document.get("extras"),
        "nodes": len(document["nodes"]),
        "meshes": len(document["meshes"]),
        "primitives": len(document["meshes"][0]["primitives"]),
        "attributes": sorted(primitive["attributes"]),
        "mode": primitive.get("mode", 4),
        "positionCount": position["count"],
        "positionMin": position["min"],
        "positionMax": position["max"],
        "indexCount": indices["count"],
        "indexType": indices["componentType"],
        "largestIndex": max(index_values),
    }


def main() -> int:
    for path in sys.argv[1:]:
        print(json.dumps(inspect(path), sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
