#!/usr/bin/python3
"""Independent power-route plan of a runtime arena document.

    power_route_plan.py ARENA_JSON

Prints the plan as compact JSON: {"edgeSegments": [...], "segments": [...], "junctions": [...]}.
Exits 1 (printing "fail") when the plan cannot be built. atan2 and hypot come from the C
library through ctypes so that both sides round alike.
"""
import ctypes
import ctypes.util
import json
import math
import struct
import sys

LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
LIBM.atan2.restype = ctypes.c_double
LIBM.atan2.argtypes = [ctypes.c_double, ctypes.c_double]
LIBM.hypot.restype = ctypes.c_double
LIBM.hypot.argtypes = [ctypes.c_double, ctypes.c_double]

TOL = 0.01
JUNCTION_INSET = 4.75
U32 = 0xFFFFFFFF


class Fail(Exception):
    pass


def total_key(v):
    """Sort key giving the IEEE total order of 64-bit floats."""
    bits = struct.unpack("<q", struct.pack("<d", v))[0]
    return bits ^ 0x7FFFFFFFFFFFFFFF if bits < 0 else bits


class Arena:
    def __init__(self, doc):
        self.width = doc["grid"]["width"]
        self.tile = doc["grid"]["tileSize"]
        self.sockets = doc["sockets"]
        self.edges = doc["edges"]
        self.cells = doc["edgeRouteCellIndices"]
        self.hangars = doc["hangars"]
        self.assemblies = doc.get("infrastructureAssemblies", [])
        self.underpasses = [u for u in doc.get("relayUnderpasses", [])
                            if len(u["routeSamples"]) >= 2]
        self.has_underpasses = len(doc.get("relayUnderpasses", [])) > 0

    def route_height(self):
        return 0.171 * float(self.tile)


def along_z(u):
    s = u["routeSamples"]
    return s[0]["worldX"] == s[-1]["worldX"]


def height_in(u, x, z):
    s = u["routeSamples"]
    if along_z(u):
        cross, axis, lane, key = x, z, s[0]["worldX"], "worldZ"
    else:
        cross, axis, lane, key = z, x, s[0]["worldZ"], "worldX"
    if abs(cross - float(lane)) > float(u["routeHalfWidth"]):
        return None
    for a, b in zip(s, s[1:]):
        lo, hi = float(a[key]), float(b[key])
        if lo <= axis <= hi or hi <= axis <= lo:
            if abs(hi - lo) <= TOL:
                return float(a["worldY"])
            return float(a["worldY"]) + (float(b["worldY"]) - float(a["worldY"])) * \
                (axis - lo) / (hi - lo)
    return None


def corridor(arena, x, z):
    for u in arena.underpasses:
        h = height_in(u, x, z)
        if h is not None:
            return h
    return None


def breakpoints(arena, p, q):
    dx, dz = q[0] - p[0], q[2] - p[2]
    out = []
    for u in arena.underpasses:
        hw = float(u["routeHalfWidth"])
        for s in u["routeSamples"]:
            if along_z(u):
                if not abs(dz) > TOL:
                    continue
                t = (float(s["worldZ"]) - p[2]) / dz
                cx, cz = p[0] + t * dx, p[2] + t * dz
                if abs(cx - float(s["worldX"])) > hw:
                    continue
            else:
                if not abs(dx) > TOL:
                    continue
                t = (float(s["worldX"]) - p[0]) / dx
                cx, cz = p[0] + t * dx, p[2] + t * dz
                if abs(cz - float(s["worldZ"])) > hw:
                    continue
            if not (0.01 < t < 0.99):
                continue
            h = corridor(arena, cx, cz)
            if h is None:
                continue
            pt = (cx, h, cz)
            if any(pt == f[0] for f in out):
                continue
            out.append((pt, t))
    return out


def dedupe(points):
    out = []
    for p in points:
        if not out or out[-1] != p:
            out.append(p)
    return out


def connect(terminal, fx, fz, points):
    tx, ty, tz = terminal
    idx = None
    for i, p in enumerate(points):
        if (p[0] - tx) * fx + (p[2] - tz) * fz > 0:
            idx = i
            break
    if idx is None:
        return dedupe([terminal] + points)
    p = points[idx]
    elbow = (p[0], ty, tz) if fx != 0 else (tx, ty, p[2])
    out = [terminal, elbow]
    last = idx == len(points) - 1
    if not last:
        n = points[idx + 1]
        if not (abs(n[0] - elbow[0]) <= TOL or abs(n[2] - elbow[2]) <= TOL):
            out.append(p)
    out.extend(points[idx + 1:])
    return dedupe(out)


TERMINAL = ["compiledPowerTerminalWorldX", "compiledPowerTerminalWorldY",
            "compiledPowerTerminalWorldZ", "compiledPowerTerminalForwardX",
            "compiledPowerTerminalForwardZ"]


def terminal_of(arena, socket, points):
    if socket["kind"] != "hangar-root":
        return points
    for h in arena.hangars:
        if h["rootSocketIndex"] == socket["index"]:
            if all(k in h and h[k] is not None for k in TERMINAL):
                t = (float(h[TERMINAL[0]]), float(h[TERMINAL[1]]), float(h[TERMINAL[2]]))
                return connect(t, float(h[TERMINAL[3]]), float(h[TERMINAL[4]]), points)
            return points
    return points


def edge_routes(arena):
    routes = []
    for e in arena.edges:
        f, t = e["fromSocketIndex"], e["toSocketIndex"]
        if f >= len(arena.sockets) or t >= len(arena.sockets):
            raise Fail()
        if e["firstRouteCell"] + e["routeCellCount"] > len(arena.cells):
            raise Fail()
        src, dst = arena.sockets[f], arena.sockets[t]
        if e["routeCellCount"] < 2:
            pts = []
            for s in (src, dst):
                y = float(s["worldY"]) if s.get("worldY") is not None else arena.route_height()
                pts.append((float(s["worldX"]), y, float(s["worldZ"])))
        else:
            pts = []
            for c in arena.cells[e["firstRouteCell"]:e["firstRouteCell"] + e["routeCellCount"]]:
                x = (float(c % arena.width) + 0.5) * float(arena.tile)
                z = (float(c // arena.width) + 0.5) * float(arena.tile)
                h = corridor(arena, x, z)
                pts.append((x, arena.route_height() if h is None else h, z))
        pts = terminal_of(arena, src, pts)
        if dst["kind"] == "hangar-root":
            pts = list(reversed(terminal_of(arena, dst, list(reversed(pts)))))
        if arena.has_underpasses and len(pts) >= 2:
            def lifted(p):
                h = corridor(arena, p[0], p[2])
                return p if h is None else (p[0], h, p[2])
            new = [lifted(pts[0])]
            for p, q in zip(pts, pts[1:]):
                bps = sorted(breakpoints(arena, p, q), key=lambda b: total_key(b[1]))
                new.extend(b[0] for b in bps)
                new.append(lifted(q))
            pts = dedupe(new)
        segs = [(pts[i], pts[i + 1], i) for i in range(len(pts) - 1)]
        routes.append((e["index"], segs))
    return routes


def canonical(routes):
    def rnd(p):
        return (math.floor(p[0] + 0.5) * 1.0, p[1], math.floor(p[2] + 0.5) * 1.0)
    canon = []
    for edge, segs in routes:
        for a, b, _ in segs:
            a, b = rnd(a), rnd(b)
            if a != b:
                canon.append((a, b, edge))
    nodes = []
    for a, b, _ in canon:
        for n in (a, b):
            if n not in nodes:
                nodes.append(n)
    keys = []  # [key, edges]
    for a, b, edge in canon:
        dx, dz = b[0] - a[0], b[2] - a[2]
        L = dx * dx + dz * dz
        if L == 0:
            continue
        on = []
        for n in nodes:
            if dz * (n[0] - a[0]) - dx * (n[2] - a[2]) != 0:
                continue
            s = dx * (n[0] - a[0]) + dz * (n[2] - a[2])
            if not (0 <= s <= L):
                continue
            if not abs(n[1] - (a[1] + s * (b[1] - a[1]) / L)) <= TOL:
                continue
            on.append((s, n))
        on.sort(key=lambda v: total_key(v[0]))
        for (_, p), (_, q) in zip(on, on[1:]):
            if p == q:
                continue
            kp = (total_key(p[0]), total_key(p[2]), total_key(p[1]))
            kq = (total_key(q[0]), total_key(q[2]), total_key(q[1]))
            key = (q, p) if kq < kp else (p, q)
            for entry in keys:
                if entry[0] == key:
                    if edge not in entry[1]:
                        entry[1].append(edge)
                    break
            else:
                keys.append([key, [edge]])
    junctions = []
    for key, edges in keys:
        for n in key:
            for j in junctions:
                if j[0] == n:
                    for e in edges:
                        if e not in j[1]:
                            j[1].append(e)
                    break
            else:
                junctions.append([n, list(edges)])
    return keys, junctions


def structure_socket(arena, x, z):
    for s in arena.sockets:
        if s["kind"] == "hangar-root" or s.get("deploymentAssemblyIndex") is None:
            continue
        if abs(float(s["worldX"]) - x) <= TOL and abs(float(s["worldZ"]) - z) <= TOL:
            return s
    return None


def inset(arena, x, z, ux, uz, default):
    s = structure_socket(arena, x, z)
    if s is not None:
        ai = s["deploymentAssemblyIndex"]
        if ai >= len(arena.assemblies):
            raise Fail()
        collars = [c for c in arena.assemblies[ai]["payload"]["components"]
                   if c["role"] == "bay-collar"]
        if not collars:
            raise Fail()
        c = collars[0]
        hx = c["localHalfExtentXMillimeters"] / 1000.0 / abs(ux) if abs(ux) > TOL else math.inf
        hz = c["localHalfExtentZMillimeters"] / 1000.0 / abs(uz) if abs(uz) > TOL else math.inf
        return max(min(hx, hz) - 0.25, 0.0)
    if corridor(arena, x, z) is not None:
        return 0.0
    return default


def geometry(arena, a, b, default):
    dx, dy, dz = b[0] - a[0], b[1] - a[1], b[2] - a[2]
    h = LIBM.hypot(dx, dz)
    L = LIBM.hypot(h, dy)
    if L <= TOL:
        return [a[0], a[1], a[2], 0.0, LIBM.atan2(dz, dx), 0.0]
    u = (dx / L, dy / L, dz / L)
    i0 = inset(arena, a[0], a[2], u[0], u[2], default)
    i1 = inset(arena, b[0], b[2], -u[0], -u[2], default)
    c = [((a[k] + u[k] * i0) + (b[k] - u[k] * i1)) * 0.5 for k in range(3)]
    return c + [max(L - i0 - i1, 0.0), LIBM.atan2(dz, dx), LIBM.atan2(dy, h)]


def finite(v):
    return v if math.isfinite(v) else None


def geometry_object(g):
    names = ["centerX", "centerY", "centerZ", "length", "angleRadians", "elevationRadians"]
    return {n: finite(v) for n, v in zip(names, g)}


def plan(arena):
    routes = edge_routes(arena)
    keys, junctions = canonical(routes)
    edge_segments = []
    for edge, segs in routes:
        for a, b, i in segs:
            edge_segments.append({"edgeIndex": edge, "segmentIndex": i,
                                  "geometry": geometry_object(geometry(arena, a, b, 0.0))})
    segments = []
    for i, (key, edges) in enumerate(keys):
        segments.append({"index": i, "incidentEdgeIndices": sorted(edges),
                         "geometry": geometry_object(
                             geometry(arena, key[0], key[1], JUNCTION_INSET))})
    out_j = []
    for i, (n, edges) in enumerate(junctions):
        renders = structure_socket(arena, n[0], n[2]) is None and \
            corridor(arena, n[0], n[2]) is None
        out_j.append({"index": i, "x": finite(n[0]), "y": finite(n[1]), "z": finite(n[2]),
                      "incidentEdgeIndices": sorted(edges), "renders": renders})
    if max(len(edge_segments), len(segments), len(out_j)) > U32 + 1:
        raise Fail()
    return {"edgeSegments": edge_segments, "segments": segments, "junctions": out_j}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = json.load(f)
    try:
        result = plan(Arena(doc))
    except Fail:
        print("fail")
        return 1
    print(json.dumps(result, separators=(",", ":"), allow_nan=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
