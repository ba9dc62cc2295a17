#!/usr/bin/env python3
"""Independent binary32 reference for the arena light placement and the presentation profiles.

Every stdin line is one request; every answer line starts with the request's words and ends with
the results as binary32 bit patterns (8 lower-case hex digits) or integers:

  light SIDE TILE SX SZ OWNY ROOTY plain                      -> x y z
  light SIDE TILE SX SZ OWNY ROOTY anchor A B C SCALE TURNS FX FY FZ
  light SIDE TILE SX SZ OWNY ROOTY collar HX HY FX FY FZ
        (OWNY and ROOTY are integers or "-" for absent; ROOTY "-" means no assembly)
  unit X Y Z                                                  -> x y z (permille normalised)
  shield_default TILE SX SZ OWNY                              -> cx cy cz radius
  shield_fit N then N component lines "PARENT INDEX ROLE SCALE TURNS FX FY FZ HX HY HZ"
                                                              -> cx cy cz radius | none
  pose P(hex)                                                 -> progress angle remaining rest
  advance CURRENT TARGET DT (hex)                             -> value
  mat E(hex) MODE ACTIVE                                      -> elapsed progress flash phase
                                                                 in_progress complete fraction
  ticks T MODE ACTIVE                                         -> the same
  thruster ROLE REGION SCALE(hex)                             -> style speed a b width size
                                                                 count interval | none
"""
import math
import struct
import sys
from fractions import Fraction

from binary32 import add, f32, mul, round_fraction, sub


def C(text):
    return round_fraction(Fraction(text))


def hx(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", x))[0]


def from_hex(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


def div(a, b):
    return f32(a / b)


def sqrt(a):
    return f32(math.sqrt(a))


def clamp(v, lo, hi):
    if v < lo:
        return lo
    if hi < v:
        return hi
    return v


def clamp01(v):
    return clamp(v, 0.0, 1.0)


def milli(v):
    return div(f32(v), 1000.0)


def opt(text):
    return None if text == "-" else int(text)


def light(words):
    side, tile, sx, sz = (int(w) for w in words[:4])
    own_y, root_y = opt(words[4]), opt(words[5])
    mode = words[6]
    tile, sx, sz = f32(tile), f32(sx), f32(sz)
    base = f32(own_y) if own_y is not None else mul(C("0.155"), tile)
    if root_y is not None and own_y is None:
        base = milli(root_y)
    if mode == "anchor":
        a, b, c, scale, turns, fx, fy, fz = (int(w) for w in words[7:15])
        s = milli(scale)
        da = div(mul(f32(a), s), 1000.0)
        db = div(mul(f32(b), s), 1000.0)
        dc = div(mul(f32(c), s), 1000.0)
        dx, dz = [(da, dc), (-dc, da), (-da, -dc), (dc, -da)][turns % 4]
        return (add(add(sx, milli(fx)), dx),
                add(add(add(base, milli(fy)), db), C("0.65")),
                add(add(sz, milli(fz)), dz))
    if mode == "collar":
        hxm, hym, fx, fy, fz = (int(w) for w in words[7:12])
        e = mul(milli(hxm), C("0.8604118"))
        if side == 0:
            e = -e
        return (add(add(sx, milli(fx)), e),
                add(add(add(base, milli(fy)), milli(hym)), C("0.65")),
                add(sz, milli(fz)))
    spread = mul(C("0.16"), tile)
    return (sub(sx, spread) if side == 0 else add(sx, spread), add(base, 3.0), sz)


def unit(words):
    x, y, z = (f32(int(w)) for w in words)
    length = sqrt(add(add(mul(x, x), mul(y, y)), mul(z, z)))
    return (div(x, length), div(y, length), div(z, length))


def padded(length):
    return div(mul(length, 1080.0), 1000.0)


def shield_default(words):
    tile, sx, sz = f32(int(words[0])), f32(int(words[1])), f32(int(words[2]))
    own_y = opt(words[3])
    base = f32(own_y) if own_y is not None else mul(C("0.155"), tile)
    a = mul(mul(tile, C("0.3")), C("0.6666667"))
    b = mul(mul(tile, C("0.4")), C("0.6666667"))
    r = padded(sqrt(add(mul(b, b), mul(mul(2.0, a), a))))
    return (sx, add(base, b), sz, r)


def shield_fit(rows):
    placed = {}
    box = None
    for parent, index, role, scale, turns, fx, fy, fz, ex, ey, ez in rows:
        if index >= len(rows):
            return None
        base = placed.get(parent, (0, 0, 0)) if parent >= 0 else (0, 0, 0)
        own = (base[0] + fx, base[1] + fy, base[2] + fz)
        if any(v < -2**31 or v >= 2**31 for v in own):
            return None
        placed[index] = own
        if role <= 3:
            continue
        s = milli(scale)
        if turns % 2:
            ex, ez = ez, ex
        half = [div(mul(s, f32(e)), 1000.0) for e in (ex, ey, ez)]
        p = [milli(v) for v in own]
        lo = [sub(p[i], half[i]) for i in range(3)]
        hi = [add(p[i], half[i]) for i in range(3)]
        if box is None:
            box = (lo, hi)
        else:
            box = ([min(box[0][i], lo[i]) for i in range(3)],
                   [max(box[1][i], hi[i]) for i in range(3)])
    if box is None:
        return None
    lo, hi = box
    centre = [mul(add(lo[i], hi[i]), 0.5) for i in range(3)]
    half = [mul(sub(hi[i], lo[i]), 0.5) for i in range(3)]
    length = sqrt(add(add(mul(half[0], half[0]), mul(half[1], half[1])), mul(half[2], half[2])))
    return (*centre, padded(length))


def pose(p):
    x = clamp01(p) if math.isfinite(p) else 1.0
    e = mul(mul(x, x), sub(3.0, mul(2.0, x)))
    angle = int(mul(-9000.0, e))
    return "%s %d %s %d" % (hx(x), angle, hx(sub(1.0, e)), 1 if x in (0.0, 1.0) else 0)


def advance(current, target, dt):
    goal = clamp01(target)
    start = clamp01(current) if math.isfinite(current) else goal
    step = div(min(max(dt, 0.0), 0.75), 0.75) if math.isfinite(dt) else 1.0
    if start < goal:
        return min(add(start, step), goal)
    return max(sub(start, step), goal)


def lerp(a, b, t):
    return add(mul(sub(b, a), t), a)


def mat(e_in, mode, active):
    multipliers = {1: C("0.58"), 2: C("0.36")}
    m = multipliers.get(mode, 1.0)
    end = 5.0
    if not active:
        e = clamp(e_in, 0.0, end) if math.isfinite(e_in) else end
        return (e, 1.0, 0.0, 7, 0, 1)
    if not math.isfinite(e_in):
        return (end, 1.0, 0.0, 6, 0, 1)
    e = clamp(e_in, 0.0, end)
    p1, p2, p3, p4, p5 = C("0.3"), C("0.8"), C("1.2"), C("3.2"), C("4.2")
    if e >= end:
        return (e, 1.0, 0.0, 6, 0, 1)
    if e < p1:
        phase, c, g = 0, 0.0, 0.0
    elif e < p2:
        t = clamp01(mul(sub(e, p1), 2.0))
        phase, c, g = 1, add(C("0.18"), mul(C("0.82"), t)), lerp(C("0.06"), C("0.24"), t)
    elif e < p3:
        t = clamp01(div(sub(e, p2), sub(p3, p2)))
        phase, c, g = 2, 1.0, lerp(C("0.24"), C("0.52"), t)
    elif e < p4:
        t = clamp01(mul(sub(e, p3), 0.5))
        phase, c, g = 3, C("0.96"), lerp(C("0.52"), C("0.9"), t)
    elif e < p5:
        t = clamp01(div(sub(e, p4), sub(p5, p4)))
        phase, c, g = 4, C("0.78"), lerp(C("0.9"), 1.0, t)
    else:
        t = clamp01(div(sub(e, p5), sub(end, p5)))
        phase, c, g = 5, sub(C("0.72"), mul(C("0.72"), t)), 1.0
    return (e, g, mul(c, m), phase, 1, 0)


def fraction(result):
    e, _, _, _, _, complete = result
    if complete:
        return 1.0
    a = clamp01(div(sub(e, C("0.8")), sub(C("4.2"), C("0.8"))))
    return mul(mul(a, a), sub(3.0, mul(2.0, a)))


def mat_line(result):
    e, g, c, phase, progress, complete = result
    return "%s %s %s %d %d %d %s" % (hx(e), hx(g), hx(c), phase, progress, complete,
                                     hx(fraction(result)))


def thruster(role, region, scale):
    if not math.isfinite(scale) or not scale > 0.0:
        return "none"
    if role == "main-engine":
        size = clamp(scale, 0.5, 1.5)
        speed = 8.5 if region == "engine-center" else 7.0
        return "0 %s %s %s %s %s 28 %s" % (hx(speed), hx(C("0.22")), hx(C("0.1")),
                                           hx(mul(C("0.064"), size)), hx(size), hx(C("0.012")))
    return "1 %s %s %s %s %s 18 %s" % (hx(4.5), hx(C("0.18")), hx(C("0.08")), hx(C("0.025")),
                                       hx(C("0.24")), hx(C("0.016")))


def main():
    lines = sys.stdin.read().splitlines()
    i = 0
    out = []
    while i < len(lines):
        words = lines[i].split()
        i += 1
        if not words:
            continue
        op, args = words[0], words[1:]
        if op == "light":
            out.append(" ".join(words + [hx(v) for v in light(args)]))
        elif op == "unit":
            out.append(" ".join(words + [hx(v) for v in unit(args)]))
        elif op == "shield_default":
            out.append(" ".join(words + [hx(v) for v in shield_default(args)]))
        elif op == "shield_fit":
            n = int(args[0])
            rows = [tuple(int(w) for w in lines[i + k].split()) for k in range(n)]
            i += n
            result = shield_fit(rows)
            out.append(" ".join(words + (["none"] if result is None else
                                         [hx(v) for v in result])))
        elif op == "pose":
            out.append(" ".join(words) + " " + pose(from_hex(args[0])))
        elif op == "advance":
            value = advance(*(from_hex(w) for w in args))
            out.append(" ".join(words) + " " + hx(value))
        elif op == "mat":
            result = mat(from_hex(args[0]), int(args[1]), int(args[2]) != 0)
            out.append(" ".join(words) + " " + mat_line(result))
        elif op == "ticks":
            seconds = div(f32(min(int(args[0]), 300)), 60.0)
            result = mat(seconds, int(args[1]), int(args[2]) != 0)
            out.append(" ".join(words) + " " + mat_line(result))
        elif op == "thruster":
            out.append(" ".join(words) + " " + thruster(args[0], args[1], from_hex(args[2])))
        else:
            sys.exit("unknown request " + op)
    print("\n".join(out))


if __name__ == "__main__":
    main()
