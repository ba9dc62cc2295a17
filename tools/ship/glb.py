"""Writes one ship model as a binary glTF 2.0 container.

One node with one mesh of one triangle-list primitive: POSITION (with min and max), NORMAL,
_SHIP_SURFACE (four values), _DRAV_VISIBILITY_CLUSTER and _DRAV_COMPONENT_GROUP (one scalar per
vertex), u32 indices. The top-level extras name the material profile. Everything is 32-bit,
little-endian, and every buffer view starts on a 4-byte boundary.
"""
import json
import struct

ARRAY_BUFFER = 34962
ELEMENT_ARRAY_BUFFER = 34963
FLOAT = 5126
UNSIGNED_INT = 5125


def _pad(data, fill):
    return data + fill * ((4 - len(data) % 4) % 4)


def write_glb(name, positions, normals, surfaces, clusters, groups, indices, material_profile):
    """positions, normals: [x, y, z] floats; surfaces: [r, g, b, a]; clusters, groups: ints."""
    count = len(positions)
    columns = [
        ("POSITION", "VEC3", [c for p in positions for c in p]),
        ("NORMAL", "VEC3", [c for n in normals for c in n]),
        ("_SHIP_SURFACE", "VEC4", [c for s in surfaces for c in s]),
        ("_DRAV_VISIBILITY_CLUSTER", "SCALAR", [float(c) for c in clusters]),
        ("_DRAV_COMPONENT_GROUP", "SCALAR", [float(g) for g in groups]),
    ]
    binary = b""
    views = []
    accessors = []
    attributes = {}
    for attribute, kind, values in columns:
        data = struct.pack(f"<{len(values)}f", *values)
        views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(data),
                      "target": ARRAY_BUFFER})
        accessor = {"bufferView": len(views) - 1, "componentType": FLOAT, "count": count,
                    "type": kind}
        if attribute == "POSITION":
            stored = [struct.unpack("<3f", struct.pack("<3f", *p)) for p in positions]
            accessor["min"] = [min(p[i] for p in stored) for i in range(3)]
            accessor["max"] = [max(p[i] for p in stored) for i in range(3)]
        attributes[attribute] = len(accessors)
        accessors.append(accessor)
        binary += _pad(data, b"\0")
    flat = [i for triangle in indices for i in triangle]
    data = struct.pack(f"<{len(flat)}I", *flat)
    views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(data),
                  "target": ELEMENT_ARRAY_BUFFER})
    accessors.append({"bufferView": len(views) - 1, "componentType": UNSIGNED_INT,
                      "count": len(flat), "type": "SCALAR"})
    binary += _pad(data, b"\0")
    document = {
        "asset": {"version": "2.0", "generator": "dravmark tools/ship"},
        "extras": {"materialProfile": material_profile},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": name, "mesh": 0}],
        "meshes": [{"name": name, "primitives": [
            {"attributes": attributes, "indices": len(accessors) - 1, "mode": 4}]}],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"byteLength": len(binary)}],
    }
    return container(document, binary)


def container(document, binary):
    """The GLB bytes of a glTF document (dict) and its one binary buffer."""
    text = _pad(json.dumps(document, separators=(",", ":")).encode("utf-8"), b" ")
    binary = _pad(binary, b"\0")
    total = 12 + 8 + len(text) + 8 + len(binary)
    return b"".join([
        struct.pack("<4sII", b"glTF", 2, total),
        struct.pack("<I4s", len(text), b"JSON"), text,
        struct.pack("<I4s", len(binary), b"BIN\0"), binary,
    ])


def read_model(path):
    """A generated model file's POSITION column (triples) and triangle count: its one primitive."""
    with open(path, "rb") as f:
        data = f.read()
    length = struct.unpack_from("<I", data, 12)[0]
    document = json.loads(data[20:20 + length])
    binary = data[20 + length + 8:]
    primitive = document["meshes"][0]["primitives"][0]
    accessor = document["accessors"][primitive["attributes"]["POSITION"]]
    view = document["bufferViews"][accessor["bufferView"]]
    values = struct.unpack_from(f"<{3 * accessor['count']}f", binary, view["byteOffset"])
    positions = [values[i:i + 3] for i in range(0, len(values), 3)]
    return positions, document["accessors"][primitive["indices"]]["count"] // 3
