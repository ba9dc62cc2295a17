"""Closed triangle meshes for ship modules: superellipse lofts, their normals and measures.

Every part is a loft: a run of superellipse cross-sections along one axis, joined by quads and
closed by a fan at each end. A loft with at least two sections is a closed, consistently wound
(outward) 2-manifold, so a module made of lofts is one too, part by part.
"""
import math
import struct

AXES = {
    # axis: (index of the station coordinate, index of the section's u, index of its v)
    "x": (0, 2, 1),
    "y": (1, 0, 2),
    "z": (2, 0, 1),
}


def f32(value):
    """The nearest 32-bit float, as the Python float that holds it exactly."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def superellipse(a, b, n, t):
    c = math.cos(t)
    s = math.sin(t)
    e = 2.0 / n
    return (a * math.copysign(abs(c) ** e, c), b * math.copysign(abs(s) ** e, s))


class Part:
    """One closed loft: vertices (lists of 3 floats) and triangles (index triples)."""

    def __init__(self, vertices, triangles, rings):
        self.vertices = vertices
        self.triangles = triangles
        # For point containment: (axis, [(station, [(u, v), ...]), ...]) of the side rings.
        self.rings = rings


def loft(axis, sections, segments):
    """sections: dicts with "at" (station), "center" [u, v], "half" [a, b], "exponent" n."""
    if len(sections) < 2:
        raise ValueError("a loft needs two sections")
    si, ui, vi = AXES[axis]
    vertices = []
    rings = []
    for section in sections:
        cu, cv = section["center"]
        a, b = section["half"]
        n = section.get("exponent", 2.0)
        ring = []
        for k in range(segments):
            t = 2.0 * math.pi * k / segments
            du, dv = superellipse(a, b, n, t)
            p = [0.0, 0.0, 0.0]
            p[si] = float(section["at"])
            p[ui] = cu + du
            p[vi] = cv + dv
            vertices.append(p)
            ring.append((cu + du, cv + dv))
        rings.append((float(section["at"]), ring))
    triangles = []
    count = len(sections)
    for i in range(count - 1):
        for k in range(segments):
            a0 = i * segments + k
            a1 = i * segments + (k + 1) % segments
            b0 = (i + 1) * segments + k
            b1 = (i + 1) * segments + (k + 1) % segments
            triangles.append((a0, a1, b1))
            triangles.append((a0, b1, b0))
    for end, ring_index in ((0, 0), (1, count - 1)):
        section = sections[ring_index]
        p = [0.0, 0.0, 0.0]
        p[si] = float(section["at"])
        p[ui], p[vi] = section["center"]
        centre = len(vertices)
        vertices.append(p)
        base = ring_index * segments
        for k in range(segments):
            a0 = base + k
            a1 = base + (k + 1) % segments
            triangles.append((centre, a1, a0) if end == 0 else (centre, a0, a1))
    part = Part(vertices, triangles, (axis, rings))
    if signed_volume(part.vertices, part.triangles) < 0.0:
        part.triangles = [(a, c, b) for a, b, c in part.triangles]
    return part


def chamfered(axis, start, end, center, half, exponent, chamfer, segments, taper=0.9):
    """A loft of constant section with small tapered ends: boxes (high exponent), cylinders."""
    a, b = half
    return loft(axis, [
        {"at": start, "center": center, "half": [a * taper, b * taper], "exponent": exponent},
        {"at": start + chamfer, "center": center, "half": [a, b], "exponent": exponent},
        {"at": end - chamfer, "center": center, "half": [a, b], "exponent": exponent},
        {"at": end, "center": center, "half": [a * taper, b * taper], "exponent": exponent},
    ], segments)


def mirrored(part):
    """The part reflected across x = 0, wound outward again."""
    vertices = [[-p[0], p[1], p[2]] for p in part.vertices]
    triangles = [(a, c, b) for a, b, c in part.triangles]
    axis, rings = part.rings
    if axis == "x":
        rings = [(-station, ring) for station, ring in rings]
    else:
        ui = AXES[axis][1]
        rings = [(station, [(-u, v) if ui == 0 else (u, v) for u, v in ring])
                 for station, ring in rings]
    return Part(vertices, triangles, (axis, rings))


def transformed(part, origin, forward, up):
    """The part carried from node coordinates (x right, y up, z forward) into its parent's."""
    right = cross(up, forward)
    vertices = []
    for p in part.vertices:
        vertices.append([origin[i] + right[i] * p[0] + up[i] * p[1] + forward[i] * p[2]
                         for i in range(3)])
    return Part(vertices, list(part.triangles), None)


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def sub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def norm(a):
    return math.sqrt(dot(a, a))


def signed_volume(vertices, triangles):
    total = 0.0
    for a, b, c in triangles:
        total += dot(vertices[a], cross(vertices[b], vertices[c]))
    return total / 6.0


def vertex_normals(vertices, triangles):
    sums = [[0.0, 0.0, 0.0] for _ in vertices]
    for a, b, c in triangles:
        n = cross(sub(vertices[b], vertices[a]), sub(vertices[c], vertices[a]))
        for i in (a, b, c):
            s = sums[i]
            s[0] += n[0]
            s[1] += n[1]
            s[2] += n[2]
    normals = []
    for s in sums:
        length = norm(s)
        normals.append([s[0] / length, s[1] / length, s[2] / length] if length > 0.0
                       else [0.0, 1.0, 0.0])
    return normals


def point_in_polygon(u, v, ring):
    inside = False
    j = len(ring) - 1
    for i in range(len(ring)):
        ui, vi = ring[i]
        uj, vj = ring[j]
        if (vi > v) != (vj > v) and u < (uj - ui) * (v - vi) / (vj - vi) + ui:
            inside = not inside
        j = i
    return inside


def distance_to_polygon(u, v, ring):
    best = math.inf
    j = len(ring) - 1
    for i in range(len(ring)):
        ax, ay = ring[j]
        bx, by = ring[i]
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0.0 else max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / length2))
        best = min(best, math.hypot(u - (ax + t * dx), v - (ay + t * dy)))
        j = i
    return best


def section_at(rings, station):
    """The exact cut of a loft's side at a station: ring points and the quad diagonals."""
    for (s0, r0), (s1, r1) in zip(rings, rings[1:]):
        lo, hi = min(s0, s1), max(s0, s1)
        if lo <= station <= hi and s1 != s0:
            t = (station - s0) / (s1 - s0)
            cut = []
            n = len(r0)
            for k in range(n):
                k1 = (k + 1) % n
                cut.append((r0[k][0] + t * (r1[k][0] - r0[k][0]),
                            r0[k][1] + t * (r1[k][1] - r0[k][1])))
                # The diagonal a1-b0 of the quad between k and k+1.
                cut.append((r0[k1][0] + t * (r1[k][0] - r0[k1][0]),
                            r0[k1][1] + t * (r1[k][1] - r0[k1][1])))
            return cut
    return None


def outside_distance(part, point):
    """0 inside the part's side surface, else how far out (ends counted as flat caps)."""
    axis, rings = part.rings
    si, ui, vi = AXES[axis]
    s, u, v = point[si], point[ui], point[vi]
    stations = [station for station, _ in rings]
    lo, hi = min(stations), max(stations)
    clamped = min(max(s, lo), hi)
    cut = section_at(rings, clamped)
    axial = s - clamped
    if point_in_polygon(u, v, cut):
        return abs(axial)
    return math.hypot(axial, distance_to_polygon(u, v, cut))


def box_outward_error(parts, center, half, samples=7):
    """Largest distance by which a box's surface leaves the union of the parts."""
    worst = 0.0
    steps = [-1.0 + 2.0 * i / (samples - 1) for i in range(samples)]
    for axis in range(3):
        for side in (-1.0, 1.0):
            for a in steps:
                for b in steps:
                    p = [0.0, 0.0, 0.0]
                    p[axis] = center[axis] + side * half[axis]
                    o1, o2 = [i for i in range(3) if i != axis]
                    p[o1] = center[o1] + a * half[o1]
                    p[o2] = center[o2] + b * half[o2]
                    worst = max(worst, min(outside_distance(part, p) for part in parts))
    return worst


class Topology:
    def __init__(self, vertices, triangles):
        edges = {}
        directed = {}
        degenerate = 0
        needles = 0
        parent = list(range(len(vertices)))

        def find(i):
            while parent[i] != i:
                parent[i] = parent[parent[i]]
                i = parent[i]
            return i

        area_sum = 0.0
        area_x = 0.0
        for a, b, c in triangles:
            for u, w in ((a, b), (b, c), (c, a)):
                key = (min(u, w), max(u, w))
                edges[key] = edges.get(key, 0) + 1
                directed[(u, w)] = directed.get((u, w), 0) + 1
            ra, rb = find(a), find(b)
            parent[ra] = rb
            rb, rc = find(b), find(c)
            parent[rb] = rc
            pa, pb, pc = vertices[a], vertices[b], vertices[c]
            area = 0.5 * norm(cross(sub(pb, pa), sub(pc, pa)))
            longest = max(norm(sub(pb, pa)), norm(sub(pc, pb)), norm(sub(pa, pc)))
            if area <= 1e-12:
                degenerate += 1
            elif longest * longest > 100.0 * area:
                needles += 1
            area_sum += area
            area_x += area * (pa[0] + pb[0] + pc[0]) / 3.0
        self.boundary_edges = sum(1 for n in edges.values() if n == 1)
        self.non_manifold_edges = sum(1 for n in edges.values() if n > 2)
        self.inconsistent_edges = sum(1 for (u, w), n in directed.items()
                                      if n != 1 or directed.get((w, u), 0) != 1)
        self.degenerate_triangles = degenerate
        self.needle_triangles = needles
        used = {i for t in triangles for i in t}
        self.connected_surfaces = len({find(i) for i in used})
        # The surface's area-weighted centroid off the plane of symmetry, in metres.
        self.symmetry_error = area_x / area_sum if area_sum > 0.0 else 0.0
