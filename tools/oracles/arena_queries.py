"""Independent model of the arena queries, for bit-exact differential tests.

    arena_queries.py MODE ARENA.runtime-arena.json SEED COUNT

Writes COUNT seeded queries of MODE with their answers, one per line: the inputs, "=", the
answer. Floats are binary32 bit patterns in 8 hex digits, integers decimal. Answers: "none", an
error "E:Kind" or "E:InvalidInput:what", or the values listed per mode below.

Arithmetic: binary32 values are Python floats holding binary32 values. A lone +, -, *, / or sqrt
is computed in binary64 and rounded once to binary32 (exact for these operations); a fused
multiply-add is computed exactly with fractions and rounded once. The terrain queries run in
binary64 (Python's own floats) with their fused multiply-adds exact and rounded once. Integer to
float conversions round to nearest even; float to integer conversions truncate and saturate.

Modes and answers:
  slab, ramp      BOX sx sy sz ex ey ez qx qy qz = fraction nx ny nz
  sweep           sx sy sz ex ey ez hx hy hz MASK = fraction nx ny nz INDEX
  aabb            minX minY minZ maxX maxY maxZ MASK EXCEPT(-1: none) = 0|1
  support         x z hx hz MASK maxTop OVERHEAD(0|1) = top nx ny nz INDEX
  height          x z = height
  maximum         x z hx hz = height
  ground          x z hx hz MASK maxTop OVERHEAD = top
  terrain_sweep   sx sy sz ex ey ez clearance MASK = fraction
  blend           cx cy cz hx hy hz BLEND px py pz = weight
  detach          MIN MAX SEED = vx vy vz
"""
import json
import math
import random
import struct
import sys
from fractions import Fraction

from binary32 import FLT_MAX, INF, add, clamp, f32, mul, pmax, pmin, round_fraction, sub

INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1
U64_MAX = (1 << 64) - 1


class QueryError(Exception):
    def __init__(self, text):
        super().__init__(text)
        self.text = text


def inconsistent():
    return QueryError("E:InvalidPreparedData")


def invalid(what):
    return QueryError(f"E:InvalidInput:{what}")


# --- binary32 ------------------------------------------------------------------------------

def bits(x):
    return struct.pack(">f", x).hex()


def from_bits(text):
    return struct.unpack(">f", bytes.fromhex(text))[0]


def div(a, b):
    if b == 0:
        raise ZeroDivisionError("division by zero in the model")
    return f32(a / b)


def fma32(a, b, c):
    return round_fraction(Fraction(a) * Fraction(b) + Fraction(c))


def sqrt32(a):
    return f32(math.sqrt(a))


def floor_float(x):
    return x if math.isinf(x) or math.isnan(x) else float(math.floor(x))


def saturate(x, lo, hi):
    """Truncate toward zero and saturate; NaN gives 0."""
    if math.isnan(x):
        return 0
    if x >= hi:
        return hi
    if x <= lo:
        return lo
    return int(x)


def to_i32(x):
    return saturate(x, INT32_MIN, INT32_MAX)


def to_u64(x):
    return saturate(x, 0, U64_MAX)


def finite(*values):
    return all(math.isfinite(v) for v in values)


# --- the arena -----------------------------------------------------------------------------

class Arena:
    def __init__(self, document):
        self.width = document["grid"]["width"]
        self.height = document["grid"]["height"]
        self.tile = document["grid"]["tileSize"]
        self.boxes = document["collisionBoxes"]
        spatial = document["spatial"]
        self.chunk_size = spatial["chunkSizeCells"]
        self.chunks_wide = spatial["chunksWide"]
        self.chunks = spatial["chunks"]
        self.candidates = spatial["chunkCollisionBoxIndices"]
        products = [document["terrainGeometry"]] if "terrainGeometry" in document else []
        self.terrain = products + list(document.get("terrainGeometryPatches") or [])

    def walk(self, x0, x1, z0, z1):
        """Candidate box indices of a cell rectangle, in walk order, each once."""
        x0, x1 = clamp(x0, 0, self.width), clamp(x1, 0, self.width)
        z0, z1 = clamp(z0, 0, self.height), clamp(z1, 0, self.height)
        if x0 >= x1 or z0 >= z1:
            return []
        seen = set()
        out = []
        s = self.chunk_size
        for row in range(z0 // s, (z1 - 1) // s + 1):
            for column in range(x0 // s, (x1 - 1) // s + 1):
                chunk = self.chunks[row * self.chunks_wide + column]
                first = chunk["firstCollisionBoxIndex"]
                for index in self.candidates[first:first + chunk["collisionBoxIndexCount"]]:
                    if index not in seen:
                        seen.add(index)
                        out.append(index)
        return out

    def float_rect(self, xmin, xmax, zmin, zmax):
        t = float(self.tile)
        return (to_i32(floor_float(div(xmin, t))), to_i32(floor_float(div(xmax, t))) + 1,
                to_i32(floor_float(div(zmin, t))), to_i32(floor_float(div(zmax, t))) + 1)


def box_floats(box):
    return ([float(box["centerX"]), float(box["centerY"]), float(box["centerZ"])],
            [float(box["halfExtentX"]), float(box["halfExtentY"]), float(box["halfExtentZ"])])


def gradients(box, half):
    sx, sz = float(box["slopeAxisX"]), float(box["slopeAxisZ"])
    gx = div(mul(half[1], sx), half[0]) if sx != 0 and half[0] > 0 else 0.0
    gz = div(mul(half[1], sz), half[2]) if sz != 0 and half[2] > 0 else 0.0
    return gx, gz


def normal_scale(gx, gz):
    return div(1.0, sqrt32(fma32(gx, gx, add(mul(gz, gz), 1.0))))


# --- collision queries ---------------------------------------------------------------------

def slab(box, s, e, q):
    centre, half = box_floats(box)
    tmin, tmax = 0.0, 1.0
    normal = [0.0, 0.0, 0.0]
    for a in range(3):
        lo = sub(sub(centre[a], half[a]), q[a])
        hi = add(add(centre[a], half[a]), q[a])
        d = sub(e[a], s[a])
        if abs(d) < f32(1e-5):
            if s[a] < lo or s[a] > hi:
                return None
            continue
        t1 = div(sub(lo, s[a]), d)
        t2 = div(sub(hi, s[a]), d)
        tnear, tfar = pmin(t1, t2), pmax(t1, t2)
        if tnear > tmin:
            normal = [0.0, 0.0, 0.0]
            normal[a] = -1.0 if d > 0 else 1.0
        tmin = pmax(tmin, tnear)
        tmax = pmin(tmax, tfar)
        if tmin > tmax:
            return None
    if not (0.0 <= tmin <= 1.0):
        return None
    return tmin, normal


def ramp(box, s, e, q):
    centre, half = box_floats(box)
    gx, gz = gradients(box, half)
    if gx == 0 and gz == 0:
        return None
    cx, cy, cz = centre
    hx, hy, hz = half
    dx, dy, dz = sub(e[0], s[0]), sub(e[1], s[1]), sub(e[2], s[2])
    eps = f32(1e-5)
    tmin, tmax = 0.0, 1.0
    min_x, max_x = sub(sub(cx, hx), q[0]), add(add(cx, hx), q[0])
    if abs(dx) < eps:
        if s[0] < min_x or s[0] > max_x:
            return None
    else:
        t1, t2 = div(sub(min_x, s[0]), dx), div(sub(max_x, s[0]), dx)
        tmin = pmax(pmin(t1, t2), 0.0)
        tmax = pmin(pmax(t1, t2), 1.0)
        if tmax < tmin:
            return None
    min_z, max_z = sub(sub(cz, hz), q[2]), add(add(cz, hz), q[2])
    if abs(dz) < eps:
        if s[2] < min_z or s[2] > max_z:
            return None
    else:
        t1, t2 = div(sub(min_z, s[2]), dz), div(sub(max_z, s[2]), dz)
        tmin = pmax(tmin, pmin(t1, t2))
        tmax = pmin(tmax, pmax(t1, t2))
        if tmax < tmin:
            return None
    bottom = sub(sub(cy, hy), q[1])
    if abs(dy) < eps:
        if not s[1] >= bottom:
            return None
    else:
        t = div(sub(bottom, s[1]), dy)
        if dy > 0:
            tmin = pmax(tmin, t)
        else:
            tmax = pmin(tmax, t)
        if tmax < tmin:
            return None
    a_term = sub(sub(s[1], mul(s[0], gx)), mul(s[2], gz))
    b_term = sub(sub(dy, mul(dx, gx)), mul(dz, gz))
    r_term = add(mul(abs(gz), q[2]),
                 add(mul(abs(gx), q[0]), add(sub(sub(cy, mul(cx, gx)), mul(cz, gz)), q[1])))
    if abs(b_term) < eps:
        if not a_term <= r_term:
            return None
    else:
        t = div(sub(r_term, a_term), b_term)
        if b_term > 0:
            tmax = pmin(tmax, t)
        else:
            tmin = pmax(tmin, t)
        if tmax < tmin:
            return None
    if not (0.0 <= tmin <= 1.0):
        return None
    k = normal_scale(gx, gz)
    return tmin, [mul(-gx, k), k, mul(-gz, k)]


def sweep(arena, s, e, h, mask):
    if not finite(*s, *e, *h):
        raise invalid("sweep geometry")
    if mask == 0:
        raise invalid("category mask")
    q = [pmax(v, 0.0) for v in h]
    rect = arena.float_rect(sub(pmin(s[0], e[0]), q[0]), add(pmax(s[0], e[0]), q[0]),
                            sub(pmin(s[2], e[2]), q[2]), add(pmax(s[2], e[2]), q[2]))
    lowest = pmin(s[1], e[1])
    best = None
    for index in arena.walk(*rect):
        box = arena.boxes[index]
        if not mask & box["categoryBits"]:
            continue
        if box["kind"] == "ramp":
            entry = ramp(box, s, e, q)
        else:
            entry = slab(box, s, e, q)
            if entry and entry[0] == 0 and lowest > add(float(box["centerY"]), float(box["halfExtentY"])):
                entry = None
        if entry and (best is None or entry[0] < best[0]):
            best = (entry[0], entry[1], index)
    return best


def aabb(arena, lo, hi, mask, exception):
    if mask == 0:
        raise invalid("category mask")
    if not all(lo[a] < hi[a] for a in range(3)):
        raise invalid("AABB")
    t = arena.tile
    rect = (lo[0] // t, (hi[0] - 1) // t + 1, lo[2] // t, (hi[2] - 1) // t + 1)
    hit = False
    for index in arena.walk(*rect):
        box = arena.boxes[index]
        if exception is not None and box["index"] == exception:
            continue
        if not mask & box["categoryBits"]:
            continue
        if all(lo[a] < box["center" + "XYZ"[a]] + box["halfExtent" + "XYZ"[a]]
               and box["center" + "XYZ"[a]] - box["halfExtent" + "XYZ"[a]] < hi[a] for a in range(3)):
            hit = True
    return hit


def overhead(box_id):
    segment = box_id.rsplit("/", 1)[-1].lower()
    return any(word in segment for word in ("roof", "ceiling", "lintel"))


def total_key(x):
    b = struct.unpack("<i", struct.pack("<f", x))[0]
    return -(b & 0x7FFFFFFF) - 1 if b < 0 else b


def support(arena, x, z, hx, hz, mask, max_top, include_overhead):
    if not finite(x, z, hx, hz):
        raise invalid("support geometry")
    if mask == 0 or math.isnan(max_top):
        raise invalid("support policy")
    gxq, gzq = pmax(hx, 0.0), pmax(hz, 0.0)
    rect = arena.float_rect(sub(x, gxq), add(x, gxq), sub(z, gzq), add(z, gzq))
    best = None
    for index in arena.walk(*rect):
        box = arena.boxes[index]
        if not mask & box["categoryBits"]:
            continue
        if not include_overhead and overhead(box["id"]):
            continue
        centre, half = box_floats(box)
        cx, cy, cz = centre
        bx, by, bz = half
        if not (add(cx, bx) >= sub(x, gxq) and sub(cx, bx) <= add(x, gxq)
                and add(cz, bz) >= sub(z, gzq) and sub(cz, bz) <= add(z, gzq)):
            continue
        normal = [0.0, 1.0, 0.0]
        if box["kind"] == "ramp":
            sx, sz = float(box["slopeAxisX"]), float(box["slopeAxisZ"])
            if sx != 0:
                u = mul(sx, div(sub(add(mul(sx, gxq), x), cx), bx))
            elif sz != 0:
                u = mul(sz, div(sub(add(mul(sz, gzq), z), cz), bz))
            else:
                u = 1.0
            u = clamp(u, -1.0, 1.0)
            top = add(mul(add(u, 1.0), by), sub(cy, by))
            gx, gz = gradients(box, half)
            k = normal_scale(gx, gz)
            normal = [0.0 if gx == 0 else mul(-gx, k), k, 0.0 if gz == 0 else mul(-gz, k)]
        else:
            top = add(cy, by)
        if not top <= max_top:
            continue
        if best is None or total_key(top) > total_key(best[0]) or \
                (total_key(top) == total_key(best[0]) and index < best[2]):
            best = (top, normal, index)
    return best


def blend(volume, p):
    if not finite(*p):
        return 0.0
    d = INF
    for a in range(3):
        m = sub(float(volume[3 + a]), abs(sub(p[a], float(volume[a]))))
        d = pmin(d, m)
    if d >= 0:
        return 1.0
    if volume[6] <= 0:
        return 0.0
    band = float(volume[6])
    if d <= -band:
        return 0.0
    w = div(add(d, band), band)
    return pmin(1.0, pmax(0.0, w))


def detach(lo_i, hi_i, seed):
    dx = sub(div(float((seed >> 8) & 0xFF), 127.5), 1.0)
    dy = add(div(float((seed >> 16) & 0x7F), 255.0), f32(0.72))
    dz = sub(div(float(seed >> 24), 127.5), 1.0)
    l2 = fma32(dz, dz, fma32(dy, dy, fma32(dx, dx, 0.0)))
    inv = div(1.0, sqrt32(l2))
    lo = div(f32(float(lo_i)), 1000.0)
    hi = div(f32(float(hi_i)), 1000.0)
    r = div(float(seed & 0xFF), 255.0)
    speed = add(mul(r, sub(hi, lo)), lo)
    return [mul(mul(dx, inv), speed), mul(mul(dy, inv), speed), mul(mul(dz, inv), speed)]


# --- terrain (binary64) --------------------------------------------------------------------

def fma64(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def usable(product):
    d = product["collision"]["domain"]
    return (d["sampleCountX"] >= 2 and d["sampleCountZ"] >= 2 and d["sampleSpacingMillimeters"] > 0
            and d["sampleCountX"] * d["sampleCountZ"] == len(product["collision"]["heightsMillimeters"]))


def corners(product, i, j):
    h = product["collision"]["heightsMillimeters"]
    cx = product["collision"]["domain"]["sampleCountX"]
    base = i + j * cx
    return float(h[base]), float(h[base + 1]), float(h[base + cx]), float(h[base + cx + 1])


def surface(c, fx, fz, lower):
    h00, h10, h01, h11 = c
    if lower:
        return (fz * (h01 - h00)) + (h00 + (fx * (h10 - h00)))
    return ((h10 - h11) * (1.0 - fz)) + (h11 + ((h01 - h11) * (1.0 - fx)))


def narrow(x):
    return f32(x)


def height_at(arena, x, z):
    if not finite(x, z):
        raise invalid("terrain point")
    for product in arena.terrain:
        if not usable(product):
            raise inconsistent()
        d = product["collision"]["domain"]
        spacing = float(d["sampleSpacingMillimeters"])
        a = fma64(x, 1000.0, -float(d["originXMillimeters"]))
        b = fma64(z, 1000.0, -float(d["originZMillimeters"]))
        if (b > float(d["sampleCountZ"] - 1) * spacing or a < 0 or a > float(d["sampleCountX"] - 1) * spacing
                or b < 0):
            continue
        i = min(d["sampleCountX"] - 2, to_u64(floor_float(a / spacing)))
        j = min(d["sampleCountZ"] - 2, to_u64(floor_float(b / spacing)))
        fx = (a - float(i) * spacing) / spacing
        fz = (b - float(j) * spacing) / spacing
        h = surface(corners(product, i, j), fx, fz, fx + fz <= 1.0)
        return narrow(h / 1000.0)
    return None


def heightfield_maximum(product, x, z, qx, qz):
    if not usable(product):
        raise inconsistent()
    d = product["collision"]["domain"]
    spacing = float(d["sampleSpacingMillimeters"])
    ox, oz = float(d["originXMillimeters"]), float(d["originZMillimeters"])
    xm, zm, qxm, qzm = x * 1000.0, z * 1000.0, qx * 1000.0, qz * 1000.0
    low_x, low_z = pmax(xm - qxm, ox), pmax(zm - qzm, oz)
    high_x = pmin(qxm + xm, ox + float(d["sampleCountX"] - 1) * spacing)
    high_z = pmin(qzm + zm, oz + float(d["sampleCountZ"] - 1) * spacing)
    if high_x < low_x or high_z < low_z:
        return None
    last_i, last_j = d["sampleCountX"] - 2, d["sampleCountZ"] - 2

    def cell(offset, last):
        return min(last, to_u64(floor_float(offset / spacing)))

    def frac(offset, index):
        return pmin(pmax(0.0, (offset - float(index) * spacing) / spacing), 1.0)

    def lower(c, fx, fz):
        h00, h10, h01, h11 = c
        return ((fx * (h10 - h00)) + h00) + (fz * (h01 - h00))

    def upper(c, fx, fz):
        h00, h10, h01, h11 = c
        return (fz * (h11 - h10)) + ((fx * (h11 - h01)) + ((h10 + h01) - h11))

    best = None

    def consider(v):
        nonlocal best
        if math.isnan(v):
            return
        if best is None or v > best:
            best = v

    for j in range(cell(low_z - oz, last_j), cell(high_z - oz, last_j) + 1):
        glo, ghi = frac(low_z - oz, j), frac(high_z - oz, j)
        for i in range(cell(low_x - ox, last_i), cell(high_x - ox, last_i) + 1):
            c = corners(product, i, j)
            flo, fhi = frac(low_x - ox, i), frac(high_x - ox, i)
            for fx, fz in ((flo, glo), (fhi, glo), (flo, ghi), (fhi, ghi)):
                consider(lower(c, fx, fz) if fx + fz <= 1.0 else upper(c, fx, fz))
            a = pmax(flo, 1.0 - ghi)
            b = pmin(fhi, 1.0 - glo)
            if b >= a:
                for f in (a, b):
                    consider(lower(c, f, 1.0 - f))
                    consider(upper(c, f, 1.0 - f))
    return None if best is None else narrow(best / 1000.0)


def maximum_within(arena, x, z, hx, hz):
    if not finite(x, z, hx, hz):
        raise invalid("terrain footprint")
    qx, qz = pmax(hx, 0.0), pmax(hz, 0.0)
    best = None
    for product in arena.terrain:
        answer = heightfield_maximum(product, x, z, qx, qz)
        if answer is not None and (best is None or answer > best):
            best = answer
    return best


def ground(arena, x, z, hx, hz, mask, max_top, include_overhead):
    boxes = support(arena, x, z, hx, hz, mask, max_top, include_overhead)
    qx, qz = pmax(hx, 0.0), pmax(hz, 0.0)
    best = None
    for product in arena.terrain:
        if not product["collision"]["categoryBits"] & mask:
            continue
        answer = heightfield_maximum(product, x, z, qx, qz)
        if answer is not None and answer <= max_top and (best is None or answer > best):
            best = answer
    if boxes is not None and best is not None:
        return best if best > boxes[0] else boxes[0]
    if boxes is not None:
        return boxes[0]
    return best


def terrain_sweep(arena, s, e, clearance, mask):
    if not finite(*s, *e, clearance):
        raise invalid("terrain sweep")
    if mask == 0:
        return None
    tol = 1e-7
    best = None
    for product in arena.terrain:
        if not product["collision"]["categoryBits"] & mask:
            continue
        if not usable(product):
            raise inconsistent()
        d = product["collision"]["domain"]
        countx, countz = d["sampleCountX"], d["sampleCountZ"]
        size = float(d["sampleSpacingMillimeters"]) / 1000.0
        ox, oz = float(d["originXMillimeters"]) / 1000.0, float(d["originZMillimeters"]) / 1000.0
        clear = pmax(clearance, 0.0)
        gx0, gz0 = (s[0] - ox) / size, (s[2] - oz) / size
        dgx, dgz = (e[0] - s[0]) / size, (e[2] - s[2]) / size
        tenter, texit = 0.0, 1.0
        outside = False
        for g0, dg, limit in ((gx0, dgx, float(countx - 1)), (gz0, dgz, float(countz - 1))):
            if abs(dg) <= tol:
                if not (0.0 <= g0 <= limit):
                    outside = True
                    break
                continue
            ta, tb = -g0 / dg, (limit - g0) / dg
            tenter = pmax(tenter, pmin(ta, tb))
            texit = pmin(texit, pmax(ta, tb))
            if texit + tol < tenter:
                outside = True
                break
        if outside:
            continue
        tenter, texit = clamp(tenter, 0.0, 1.0), clamp(texit, 0.0, 1.0)
        if tenter > texit:
            continue

        def entry(p, dg, count):
            f = floor_float(p)
            c = to_i32(f)
            if dg < 0 and abs(p - f) <= tol:
                c -= 1
            return clamp(c, 0, min(count - 2, INT32_MAX))

        column = entry(tenter * dgx + gx0, dgx, countx)
        row = entry(tenter * dgz + gz0, dgz, countz)

        def steps(dg, cell, g0):
            if dg == 0:
                return 0, INF, INF
            step = 1 if dg > 0 else -1
            return step, 1.0 / abs(dg), (float(cell + (1 if dg > 0 else 0)) - g0) / dg

        step_x, delta_x, max_x = steps(dgx, column, gx0)
        step_z, delta_z, max_z = steps(dgz, row, gz0)
        if texit + tol < tenter or column >= countx - 1 or row >= countz - 1:
            continue

        def gap(t, col, r, lower):
            if col < 0 or r < 0:
                raise inconsistent()
            heights = product["collision"]["heightsMillimeters"]
            if col + 1 >= countx or (r + 1) * countx + col + 1 >= len(heights):
                raise inconsistent()
            fx = ((t * dgx) + gx0) - float(col)
            fz = ((t * dgz) + gz0) - float(r)
            h = surface(corners(product, col, r), fx, fz, lower)
            return (h / -1000.0) + (((t * (e[1] - s[1])) + s[1]) - clear)

        def planar(t0, t1, col, r):
            if t0 > t1:
                return None
            m = (t0 + t1) * 0.5
            lower = ((m * dgz) + ((((dgx * m) + gx0) - float(col)) + gz0)) - float(r) <= 1.0
            g0 = gap(t0, col, r, lower)
            if g0 <= tol:
                return t0
            g1 = gap(t1, col, r, lower)
            if g1 > tol:
                return None
            if g0 - g1 <= tol:
                return t1
            return (g0 / (g0 - g1)) * (t1 - t0) + t0

        hit = None
        t = tenter
        while True:
            tend = pmax(pmin(pmin(max_x, max_z), texit), t)
            slope = dgx + dgz
            if abs(slope) > tol:
                tdiag = ((float((column + row) + 1) - gx0) - gz0) / slope
                if t + tol < tdiag < tend - tol:
                    first = planar(t, tdiag, column, row)
                    if first is not None:
                        hit = first
                        break
                    t = tdiag
            rest = planar(t, tend, column, row)
            if rest is not None:
                hit = rest
                break
            if tend >= texit - tol:
                break
            reach_x = abs(tend - max_x) <= tol
            reach_z = abs(tend - max_z) <= tol
            if reach_z:
                row += step_z
                max_z += delta_z
            if not reach_x and not reach_z:
                break
            if tend > texit + tol:
                break
            if reach_x:
                column += step_x
                if column < 0 or column >= countx - 1 or row < 0:
                    break
                max_x += delta_x
            t = tend
            if row >= countz - 1:
                break
        if hit is not None and (best is None or hit < best):
            best = hit
    return None if best is None else narrow(best)


# --- query generation ----------------------------------------------------------------------

class Generator:
    """Seeded inputs biased to faces, cell edges, diagonals, the parallel threshold and huge
    finite values."""

    def __init__(self, arena, seed):
        self.arena = arena
        self.r = random.Random(seed)

    def f(self, x):
        return f32(x)

    def nudge(self, x):
        """x, or x moved by an ulp, a hair or a few units, either way."""
        choice = self.r.randrange(7)
        if choice == 0:
            return f32(x)
        if choice == 1:
            return f32(math.nextafter(f32(x), INF))
        if choice == 2:
            return f32(math.nextafter(f32(x), -INF))
        if choice == 3:
            return f32(x + self.r.uniform(-3, 3))
        return f32(x + self.r.uniform(-0.01, 0.01) * self.r.choice((1, 100, 1000)))

    def extent(self):
        return (float(self.arena.width * self.arena.tile), float(self.arena.height * self.arena.tile))

    def huge(self):
        return self.r.choice((FLT_MAX, -FLT_MAX, 1e30, -1e30, 3e38, -3e38, 1e20, 16777216.0))

    def coordinate(self, axis, box=None):
        """A coordinate along x (0), y (1) or z (2)."""
        w, d = self.extent()
        pick = self.r.randrange(20)
        if pick == 0:
            return f32(self.huge())
        if box is not None and pick < 12:
            key = "XYZ"[axis]
            face = box["center" + key] + self.r.choice((-1, 1)) * box["halfExtent" + key]
            return self.nudge(face + self.r.choice((0, 0, 0, self.r.uniform(-4, 4))))
        if pick < 15 and axis != 1:
            cells = (self.arena.width if axis == 0 else self.arena.height)
            return self.nudge(self.r.randint(-1, cells + 1) * self.arena.tile)
        if axis == 1:
            return f32(self.r.uniform(-8, 30))
        return f32(self.r.uniform(-20, (w if axis == 0 else d) + 20))

    def delta(self):
        pick = self.r.randrange(10)
        if pick == 0:
            # Around the parallel threshold of the box sweeps.
            return f32(self.r.choice((1, -1)) * f32(1e-5) * self.r.choice((1.0, 1 - 2 ** -23, 1 + 2 ** -23, 0.5, 2.0)))
        if pick == 1:
            return 0.0
        if pick == 2:
            return f32(self.r.uniform(-300, 300))
        return f32(self.r.uniform(-30, 30))

    def box(self):
        return self.r.choice(self.arena.boxes)

    def sweep(self):
        box = self.box()
        s = [self.coordinate(a, box) for a in range(3)]
        e = []
        for a in range(3):
            dv = self.delta()
            e.append(f32(s[a] + dv) if self.r.randrange(8) else self.coordinate(a, box))
        h = [f32(self.r.choice((0.0, self.r.uniform(0, 6), self.r.uniform(0, 6), -1.0, self.r.uniform(0, 60),
                                self.huge() if self.r.randrange(30) == 0 else 2.5))) for _ in range(3)]
        return s, e, h

    def mask(self):
        return self.r.choice((1, 2, 3, 4, 8, 0x0E, 0x0F, 0x0C, 0xFF, self.r.randrange(1, 16)))


def hexes(values):
    return " ".join(bits(v) for v in values)


def answer(function, *args):
    try:
        return function(*args), None
    except QueryError as error:
        return None, error.text


def main():
    mode, path, seed, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    with open(path, "rb") as f:
        arena = Arena(json.load(f))
    g = Generator(arena, seed)
    out = []
    boxes = arena.boxes
    ramps = [b for b in boxes if b["kind"] == "ramp"]
    for _ in range(count):
        if mode in ("slab", "ramp"):
            pool = ramps if mode == "ramp" else boxes
            box = g.r.choice(pool)
            s, e, _ = g.sweep()
            if g.r.randrange(3):
                s = [g.coordinate(a, box) for a in range(3)]
                e = [f32(s[a] + g.delta()) for a in range(3)]
            q = [f32(abs(v)) for v in g.sweep()[2]]
            entry = slab(box, s, e, q) if mode == "slab" else ramp(box, s, e, q)
            result = "none" if entry is None else hexes([entry[0]] + entry[1])
            out.append(f"{box['index']} {hexes(s + e + q)} = {result}")
        elif mode == "sweep":
            s, e, h = g.sweep()
            mask = g.mask()
            hit, error = answer(sweep, arena, s, e, h, mask)
            result = error or ("none" if hit is None else f"{hexes([hit[0]] + hit[1])} {hit[2]}")
            out.append(f"{hexes(s + e + h)} {mask} = {result}")
        elif mode == "aabb":
            box = g.box()
            lo = [int(g.coordinate(a, box)) if abs(g.coordinate(a, box)) < 1e6 else 0 for a in range(3)]
            lo = [max(-1000000, min(1000000, int(v))) for v in lo]
            hi = [lo[a] + g.r.choice((0, 1, 1, 2, 3, 12, 40)) for a in range(3)]
            mask = g.mask() if g.r.randrange(40) else 0
            exception = g.r.choice((-1, -1, box["index"]))
            hit, error = answer(aabb, arena, lo, hi, mask, None if exception < 0 else exception)
            result = error or ("1" if hit else "0")
            out.append(" ".join(str(v) for v in lo + hi) + f" {mask} {exception} = {result}")
        elif mode in ("support", "ground"):
            box = g.box()
            x, z = g.coordinate(0, box), g.coordinate(2, box)
            hx = f32(g.r.choice((0.0, 5.0, g.r.uniform(0, 20), -1.0, 0.5)))
            hz = f32(g.r.choice((0.0, 5.0, g.r.uniform(0, 20), -1.0, 0.5)))
            mask = g.mask()
            top = f32(g.r.choice((INF, -INF, g.r.uniform(-5, 30), float(box["centerY"] + box["halfExtentY"]))))
            include = g.r.randrange(2)
            function = support if mode == "support" else ground
            found, error = answer(function, arena, x, z, hx, hz, mask, top, include)
            if error:
                result = error
            elif found is None:
                result = "none"
            elif mode == "support":
                result = f"{hexes([found[0]] + found[1])} {found[2]}"
            else:
                result = bits(found)
            out.append(f"{hexes([x, z, hx, hz])} {mask} {bits(top)} {include} = {result}")
        elif mode in ("height", "maximum"):
            x, z = terrain_point(g, arena)
            if mode == "height":
                found, error = answer(height_at, arena, x, z)
                out.append(f"{hexes([x, z])} = {error or ('none' if found is None else bits(found))}")
            else:
                hx = f32(g.r.choice((0.0, g.r.uniform(0, 4), g.r.uniform(0, 40), -2.0, 8.0)))
                hz = f32(g.r.choice((0.0, g.r.uniform(0, 4), g.r.uniform(0, 40), -2.0, 8.0)))
                found, error = answer(maximum_within, arena, x, z, hx, hz)
                out.append(f"{hexes([x, z, hx, hz])} = {error or ('none' if found is None else bits(found))}")
        elif mode == "terrain_sweep":
            x, z = terrain_point(g, arena)
            s = [x, f32(g.r.uniform(-3, 8)), z]
            pick = g.r.randrange(6)
            if pick == 0:
                e = [s[0], f32(s[1] - g.r.uniform(0, 10)), s[2]]  # vertical
            elif pick == 1:
                step = f32(g.r.uniform(-40, 40))
                e = [f32(s[0] + step), f32(g.r.uniform(-3, 8)), f32(s[2] + step)]  # along a diagonal
            else:
                e = [f32(s[0] + g.r.uniform(-60, 60)), f32(g.r.uniform(-3, 8)), f32(s[2] + g.r.uniform(-60, 60))]
            clearance = f32(g.r.choice((0.0, 0.5, 2.0, -1.0, g.r.uniform(0, 3))))
            mask = g.r.choice((1, 1, 1, 3, 2, 0))
            found, error = answer(terrain_sweep, arena, s, e, clearance, mask)
            out.append(f"{hexes(s + e + [clearance])} {mask} = {error or ('none' if found is None else bits(found))}")
        elif mode == "blend":
            volume = [g.r.randint(-50, 50) for _ in range(3)] + [g.r.randint(-2, 30) for _ in range(3)] + \
                     [g.r.choice((0, -3, 1, 4, g.r.randint(1, 40)))]
            p = []
            for a in range(3):
                face = volume[a] + g.r.choice((-1, 1)) * volume[3 + a]
                p.append(g.nudge(face + g.r.choice((0, 0, g.r.uniform(-45, 45), volume[6]))))
            if g.r.randrange(50) == 0:
                p[g.r.randrange(3)] = g.r.choice((INF, -INF, math.nan))
            w = blend(volume, p)
            out.append(" ".join(str(v) for v in volume) + f" {hexes(p)} = {bits(w)}")
        elif mode == "detach":
            lo = g.r.choice((1, 1000, g.r.randint(1, 10000), g.r.randint(1, INT32_MAX)))
            hi = g.r.choice((lo, lo + g.r.randint(0, 10000), g.r.randint(lo, INT32_MAX)))
            seed_value = g.r.choice((0, 0xFF, 0xFFFFFFFF, g.r.getrandbits(32), g.r.getrandbits(32) & 0xFF00FF00))
            v = detach(lo, hi, seed_value)
            out.append(f"{lo} {hi} {seed_value} = {hexes(v)}")
        else:
            raise SystemExit(f"unknown mode {mode}")
    sys.stdout.write("\n".join(out) + "\n")
    return 0


def terrain_point(g, arena):
    """A point on or near a terrain product: sample lines, cell diagonals and domain edges."""
    products = arena.terrain
    product = g.r.choice(products)
    d = product["collision"]["domain"]
    spacing = d["sampleSpacingMillimeters"]
    i = g.r.randint(-1, d["sampleCountX"])
    j = g.r.randint(-1, d["sampleCountZ"])
    fx = g.r.choice((0.0, 1.0, 0.5, g.r.random(), g.r.random()))
    pick = g.r.randrange(5)
    fz = 1.0 - fx if pick == 0 else g.r.choice((0.0, 1.0, fx, g.r.random()))
    x = (d["originXMillimeters"] + (i + fx) * spacing) / 1000.0
    z = (d["originZMillimeters"] + (j + fz) * spacing) / 1000.0
    if g.r.randrange(40) == 0:
        return f32(g.huge()), f32(z)
    return g.nudge(x), g.nudge(z)


if __name__ == "__main__":
    sys.exit(main())
