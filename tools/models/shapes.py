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
UNSIGNED_SHORT = 5123


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def merge(meshes):
    """One mesh of several (positions, normals, triangles) parts."""
    positions, normals, triangles = [], [], []
    for p, n, t, *_ in meshes:
        base = len(positions)
        positions += p
        normals += n
        triangles += [(a + base, b + base, c + base) for a, b, c in t]
    return positions, normals, triangles


def glowing(part, group):
    """The part as triangles of emissive group `group` (1 to 65535): they glow in the colours of
    the mesh's emissive-group block when bit group - 1 (modulo 16) of its mask is set."""
    if not 1 <= group <= 65535:
        raise ValueError(f"emissive group {group} is outside 1..65535")
    positions, normals, triangles, *_ = part
    return positions, normals, triangles, group


# The vertex colours of a model with emissive groups: the renderer reads a group's triangles by
# the colour (0, 0, 1, 0); every other vertex is plain white.
GROUP_COLOUR = [0.0, 0.0, 1.0, 0.0]
PLAIN_COLOUR = [1.0, 1.0, 1.0, 1.0]


def model(name, meshes, color=WHITE):
    """GLB bytes of the parts as one mesh with one material; triangles are index triples. Parts
    made by `glowing` add COLOR_0 and _DRAV_EMISSIVE_GROUP (0 for every other part)."""
    positions, normals, triangles = merge(meshes)
    groups = []
    for part in meshes:
        groups += [part[3] if len(part) > 3 else 0] * len(part[0])
    glows = any(groups)
    binary = b""
    views = []
    accessors = []
    columns = [positions, normals]
    if glows:
        columns.append([GROUP_COLOUR if g else PLAIN_COLOUR for g in groups])
    for values in columns:
        flat = [c for v in values for c in v]
        data = struct.pack(f"<{len(flat)}f", *flat)
        views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(data),
                      "target": glb.ARRAY_BUFFER})
        accessors.append({"bufferView": len(views) - 1, "componentType": glb.FLOAT,
                          "count": len(values), "type": "VEC4" if len(values[0]) == 4 else "VEC3"})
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
    attributes = {"POSITION": 0, "NORMAL": 1}
    if glows:
        # A vertex element starts on a 4-byte boundary: each u16 group is padded to 4 bytes and
        # the view names that stride (packed, the validator refuses it and so does the host).
        data = b"".join(struct.pack("<H2x", g) for g in groups)
        views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(data),
                      "byteStride": 4, "target": glb.ARRAY_BUFFER})
        accessors.append({"bufferView": len(views) - 1, "componentType": UNSIGNED_SHORT,
                          "count": len(groups), "type": "SCALAR"})
        binary += data
        attributes["COLOR_0"] = 2
        attributes["_DRAV_EMISSIVE_GROUP"] = 4
    document = {
        "asset": {"version": "2.0", "generator": "dravmark tools/models"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": name, "mesh": 0}],
        "meshes": [{"name": name, "primitives": [
            {"attributes": attributes, "indices": len(columns), "material": 0,
             "mode": 4}]}],
        "materials": [{"name": name, "pbrMetallicRoughness": {
            "baseColorFactor": color, "metallicFactor": 0.0, "roughnessFactor": 1.0}}],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"byteLength": len(glb._pad(binary, b"\0"))}],
    }
    return glb.container(document, binary)


def box(low, high):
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
    return positions, normals, triangles


def slab(low, high, step):
    """The box from `low` to `high` with its top face (+y) cut into a grid of quads no wider
    than `step` along x and z, so that a large floor is lit at points no further apart than
    that where lights are summed at vertices."""
    positions, normals, triangles = box(low, high)
    # The box's faces go axis by axis, low side first: the fourth (vertices 12 to 15, triangles
    # 6 and 7) is the top, replaced by the grid.
    del positions[12:16]
    del normals[12:16]
    triangles = [tuple(i - 4 if i > 15 else i for i in t) for t in triangles[:6] + triangles[8:]]

    def cuts(a, b):
        n = max(1, math.ceil((b - a) / step))
        return [a + (b - a) * k / n for k in range(n)] + [b]

    xs, zs = cuts(low[0], high[0]), cuts(low[2], high[2])
    base = len(positions)
    for z in zs:
        for x in xs:
            positions.append([x, high[1], z])
            normals.append([0.0, 1.0, 0.0])
    row = len(xs)
    for j in range(len(zs) - 1):
        for i in range(row - 1):
            a = base + j * row + i
            b, c, d = a + row, a + row + 1, a + 1
            # Counter-clockwise seen from above, as the box's own top face.
            triangles += [(a, b, c), (a, c, d)]
    return positions, normals, triangles


def wedge(low, high, rise):
    """A ramp: the box from `low` to `high` whose top face slopes from low[1] up to high[1]
    along `rise`, one of (1, 0), (-1, 0), (0, 1), (0, -1) in x and z. Flat normals, 6 faces."""
    axis = 0 if rise[0] != 0 else 2
    ahead = rise[0] if axis == 0 else rise[1]

    def top(p):
        """The top face's height over the point (x, z) of a corner."""
        end = high[axis] if ahead > 0 else low[axis]
        return high[1] if p[axis] == end else low[1]

    corners = [[x, 0.0, z] for x, z in ((low[0], low[2]), (high[0], low[2]), (high[0], high[2]),
                                         (low[0], high[2]))]
    bottom = [[c[0], low[1], c[2]] for c in corners]
    upper = [[c[0], top(c), c[2]] for c in corners]
    faces = [bottom, upper]
    for k in range(4):
        a, b = k, (k + 1) % 4
        side = [bottom[a], bottom[b], upper[b], upper[a]]
        # Drop the corners where the top meets the bottom: the low end's side is a line and
        # the two flanks are triangles.
        kept = []
        for p in side:
            if not any(p == q for q in kept):
                kept.append(p)
        if len(kept) >= 3:
            faces.append(kept)
    centre = [(low[i] + high[i]) / 2 for i in range(3)]
    centre[1] = (2 * low[1] + high[1]) / 3  # inside the solid, below its sloping top

    def normal(face):
        u = [face[1][i] - face[0][i] for i in range(3)]
        v = [face[2][i] - face[0][i] for i in range(3)]
        n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
        length = math.sqrt(sum(c * c for c in n))
        return [c / length for c in n]

    positions, normals, triangles = [], [], []
    for face in faces:
        n = normal(face)
        middle = [sum(p[i] for p in face) / len(face) for i in range(3)]
        if sum(n[i] * (middle[i] - centre[i]) for i in range(3)) < 0:
            face = face[::-1]  # wound counter-clockwise seen from outside
            n = normal(face)
        base = len(positions)
        positions += [list(p) for p in face]
        normals += [list(n) for _ in face]
        triangles += [(base, base + k, base + k + 1) for k in range(1, len(face) - 1)]
    return positions, normals, triangles


def plane(half_x, half_z):
    """A flat quad in XZ facing +Y."""
    positions = [[-half_x, 0.0, -half_z], [-half_x, 0.0, half_z], [half_x, 0.0, half_z],
                 [half_x, 0.0, -half_z]]
    normals = [[0.0, 1.0, 0.0]] * 4
    return positions, normals, [(0, 1, 2), (0, 2, 3)]


def prism(sides, radius, height, axis=1, start=0.0):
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
        for (x, y), h in ((a, start), (b, start), (b, start + height), (a, start + height)):
            positions.append(place(x, y, h))
            normals.append(n)
        triangles += [(base, base + 1, base + 2), (base, base + 2, base + 3)]
    for h, sign in ((start, -1.0), (start + height, 1.0)):
        base = len(positions)
        n = direction(0.0, 0.0, sign)
        for x, y in ring:
            positions.append(place(x, y, h))
            normals.append(n)
        for k in range(1, sides - 1):
            t = (base, base + k, base + k + 1)
            triangles.append(t if sign > 0 else (t[0], t[2], t[1]))
    return positions, normals, triangles


def inward_sphere(rings, segments):
    """A unit sphere seen from inside: normals point to the centre, faces wound inward."""
    positions, normals, triangles = [], [], []
    for i in range(rings + 1):
        theta = math.pi * i / rings
        for k in range(segments + 1):
            phi = 2 * math.pi * k / segments
            p = [math.sin(theta) * math.cos(phi), math.cos(theta), math.sin(theta) * math.sin(phi)]
            positions.append(p)
            normals.append([-c for c in p])
    width = segments + 1
    for i in range(rings):
        for k in range(segments):
            a, b = i * width + k, i * width + k + 1
            c, d = a + width, b + width
            if i != 0:
                triangles.append((a, c, b))
            if i != rings - 1:
                triangles.append((b, c, d))
    return positions, normals, triangles
