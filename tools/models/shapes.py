"""Simple solids written as GLB models with one material: boxes and prisms.

Every model is one node with one mesh of one triangle-list primitive (POSITION with min and max,
NORMAL, u32 indices) and one material. Outputs are deterministic byte for byte.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ship"))
import glb  # noqa: E402

WHITE = [1.0, 1.0, 1.0, 1.0]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def model(name, positions, normals, triangles, color=WHITE):
    """GLB bytes of one mesh; triangles are index triples."""
    binary = b""
    views = []
    accessors = []
    for values in (positions, normals):
        flat = [c for v in values for c in v]
        data = struct.pack(f"<{len(flat)}f", *flat)
        views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(data),
                      "target": glb.ARRAY_BUFFER})
        accessors.append({"bufferView": len(views) - 1, "componentType": glb.FLOAT,
                          "count": len(values), "type": "VEC3"})
        binary += data
    stored = [[f32(c) for c in p] for p in positions]
    accessors[0]["min"] = [min(p[i] for p in stored) for i in range(3)]
    accessors[0]["max"] = [max(p[i] for p in stored) for i in range(3)]
    flat = [i for t in triangles for i in t]
    data = struct.pack(f"<{len(flat)}I", *flat)
    views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(data),
                  "target": glb.ELEMENT_ARRAY_BUFFER})
    accessors.append({"bufferView": len(views) - 1, "componentType": glb.UNSIGNED_INT,
                      "count": len(flat), "type": "SCALAR"})
    binary += data
    document = {
        "asset": {"version": "2.0", "generator": "dravmark tools/models"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": name, "mesh": 0}],
        "meshes": [{"name": name, "primitives": [
            {"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0,
             "mode": 4}]}],
        "materials": [{"name": name, "pbrMetallicRoughness": {
            "baseColorFactor": color, "metallicFactor": 0.0, "roughnessFactor": 1.0}}],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"byteLength": len(glb._pad(binary, b"\0"))}],
    }
    return glb.container(document, binary)


def box(name, low, high, color=WHITE):
    """An axis-aligned box: 24 vertices (4 per face, flat normals), 36 indices."""
    positions, normals, triangles = [], [], []
    for axis in range(3):
        for side in (0, 1):
            normal = [0.0, 0.0, 0.0]
            normal[axis] = 1.0 if side else -1.0
            u, v = (axis + 1) % 3, (axis + 2) % 3
            if not side:
                u, v = v, u
            base = len(positions)
            for a, b in ((0, 0), (1, 0), (1, 1), (0, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis] = high[axis] if side else low[axis]
                p[u] = high[u] if a else low[u]
                p[v] = high[v] if b else low[v]
                positions.append(p)
                normals.append(list(normal))
            triangles += [(base, base + 1, base + 2), (base, base + 2, base + 3)]
    return model(name, positions, normals, triangles, color)


def plane(name, half_x, half_z, color=WHITE):
    """A flat quad in XZ facing +Y."""
    positions = [[-half_x, 0.0, -half_z], [-half_x, 0.0, half_z], [half_x, 0.0, half_z],
                 [half_x, 0.0, -half_z]]
    normals = [[0.0, 1.0, 0.0]] * 4
    return model(name, positions, normals, [(0, 1, 2), (0, 2, 3)], color)


def prism(name, sides, radius, height, color=WHITE, axis=1):
    """A closed prism of `sides` faces about `axis`, from 0 to `height` along it."""
    positions, normals, triangles = [], [], []

    def place(r0, r1, h):
        p = [0.0, 0.0, 0.0]
        u, v = (axis + 1) % 3, (axis + 2) % 3
        p[u], p[v], p[axis] = r0, r1, h
        return p

    def direction(r0, r1, h):
        return place(r0, r1, h)

    ring = [(radius * math.cos(2 * math.pi * k / sides), radius * math.sin(2 * math.pi * k / sides))
            for k in range(sides)]
    for k in range(sides):
        a, b = ring[k], ring[(k + 1) % sides]
        mid = 2 * math.pi * (k + 0.5) / sides
        n = direction(math.cos(mid), math.sin(mid), 0.0)
        base = len(positions)
        for (x, y), h in ((a, 0.0), (b, 0.0), (b, height), (a, height)):
            positions.append(place(x, y, h))
            normals.append(n)
        triangles += [(base, base + 1, base + 2), (base, base + 2, base + 3)]
    for h, sign in ((0.0, -1.0), (height, 1.0)):
        base = len(positions)
        n = direction(0.0, 0.0, sign)
        for x, y in ring:
            positions.append(place(x, y, h))
            normals.append(n)
        for k in range(1, sides - 1):
            t = (base, base + k, base + k + 1)
            triangles.append(t if sign > 0 else (t[0], t[2], t[1]))
    return model(name, positions, normals, triangles, color)
