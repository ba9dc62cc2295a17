"""Reference for the integer and binary32 functions of the hero debris that involve no sine,
cosine or hypot: the 32-bit mixer, the destruction event seed, the component selection, the
16-bit fractions, the deployable id hash with the parts' spins and vertical speeds, and the
seeded spin of a ship component. Independent of the C++ code.

Input (stdin), one command per line; floats are binary32 bit patterns in hexadecimal:
  mix32 <h>
  frac <x>                                   -> fraction16 signed16
  seed <player> <counter>                    (no impact)
  seed <player> <counter> <explosive> <px> <py> <pz> <dx> <dy> <dz> <speed>
  select <seed> <seed0> <priority0> <seed1> <priority1> <seed2> <priority2>
  rnd <id> <component> <rotation>
  deploy <id> <component>                    -> spin x, y, z and vertical speed
  spin <seed> <min> <max> <w> <x> <y> <z>    -> spin x, y, z ("invalid" when not finite)
  wreck <seed> <w> <x> <y> <z> <px> <py> <pz> <vx> <vy> <vz> [<explosive> <ix> <iy> <iz> <dx> <dy> <dz> <speed>]
                                             -> velocity x, y, z and spin x, y, z of the wreck
Output: the command line, " ->", then the results (integers decimal, floats as bit patterns).
"""
import math
import os
import struct
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from binary32 import f32, round_fraction  # noqa: E402

M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def flt(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


def hexf(x):
    return "%08x" % bits(x)


def fma(a, b, c):
    if not all(math.isfinite(v) for v in (a, b, c)):
        return a * b + c
    return round_fraction(Fraction(a) * Fraction(b) + Fraction(c))


def rotl32(x, n):
    n %= 32
    return ((x << n) | (x >> (32 - n))) & M32 if n else x


def rotl64(x, n):
    n %= 64
    return ((x << n) | (x >> (64 - n))) & M64 if n else x


def mix32(h):
    h ^= h >> 16
    h = (h * 0x7FEB352D) & M32
    h ^= h >> 15
    h = (h * 0x846CA68B) & M32
    h ^= h >> 16
    return h


def fraction16(x):
    return f32((x & 0xFFFF) / 65535.0)


def signed16(x):
    return fma(fraction16(x), 2.0, -1.0)


def event_seed(player, counter, impact):
    h = mix32(((counter * 0x85EBCA6B) & M32) ^ ((player * 0x9E3779B9) & M32))
    if impact is None:
        return h
    explosive, words, speed = impact
    s = h ^ (0xA74C68E5 if explosive else 0x51F29D31)
    for i, w in enumerate(words):
        s = mix32(rotl32(w, 5 * i) ^ s)
    s ^= speed
    return mix32(s)


def select(seed, components):
    weight = f32(0.85)
    score = []
    for component_seed, priority in components:
        r = mix32(component_seed ^ seed) & 0xFFFF
        score.append(f32(f32(r / 65535.0) + f32(f32(priority) * weight)))
    order = [1, 0] if score[1] > score[0] else [0, 1]
    at = 0
    for i in range(2):
        if score[order[i]] >= score[2]:
            at = i + 1
    order.insert(at, 2)
    chosen = [0, 0, 0]
    for c in order[: 3 if seed & 1 else 2]:
        chosen[c] = 1
    return chosen


def rnd(ident, component, rotation):
    h = (component * 0xBF58476D1CE4E5B9 + ident * 0x9E3779B97F4A7C15) & M64
    x = rotl64(h, rotation)
    u = (x ^ (x >> 32)) & M32
    return f32(float(u)) * 2.0 ** -32


def deploy(ident, c):
    r = lambda n: rnd(ident, c, n)  # noqa: E731
    two8, three5 = f32(2.8), f32(3.5)
    spin = [
        f32(f32(f32(r(30) + r(30)) - 1.0) * two8),
        f32(f32(f32(r(46) + r(46)) - 1.0) * three5),
        f32(f32(f32(r(0) + r(0)) - 1.0) * two8),
    ]
    vy = f32(f32(4.0 * c) + f32(f32(r(54) * 12.0) + 17.0))
    return spin + [vy]


def spin(seed, lo, hi, q):
    v = [signed16(seed), signed16(rotl32(seed, 9)), signed16(seed >> 11)]
    length = f32(math.sqrt(fma(v[0], v[0], fma(v[1], v[1], f32(v[2] * v[2])))))
    if length > f32(0.000001) and math.isfinite(length):
        v = [f32(a / length) for a in v]
    else:
        v = [1.0, 0.0, 0.0]
    w, x, y, z = q
    vx, vy, vz = v
    t = [fma(y, vz, f32(-vy * z)), fma(z, vx, f32(-vz * x)), fma(x, vy, f32(-vx * y))]
    t = [f32(a + a) for a in t]
    c = [fma(y, t[2], f32(-t[1] * z)), fma(z, t[0], f32(-t[2] * x)), fma(x, t[1], f32(-t[0] * y))]
    out = [fma(w, t[i], f32(c[i] + v[i])) for i in range(3)]
    s = fraction16(rotl32(seed, 5))
    speed = fma(lo, f32(1.0 - s), f32(s * hi))
    result = [f32(a * speed) for a in out]
    if not all(math.isfinite(a) for a in result):
        return None
    return result


def normalized_or(v, fallback):
    length = f32(math.sqrt(fma(v[0], v[0], fma(v[1], v[1], f32(v[2] * v[2])))))
    if length > f32(0.000001) and math.isfinite(length):
        return [f32(a / length) for a in v]
    return fallback


def pmin(a, b):
    return b if b < a else a


def pmax(a, b):
    return b if a < b else a


def wreck(seed, p0, v, impact):
    h = mix32(seed ^ 0x6F31A89D)
    a = normalized_or(
        [signed16(h), f32(signed16(rotl32(h, 9)) * f32(0.42)), signed16(h >> 11)], [1.0, 0.0, 0.0]
    )
    vs = f32(math.sqrt(fma(v[0], v[0], fma(v[1], v[1], f32(v[2] * v[2])))))
    travel = f32(vs / f32(vs + 220.0))
    if impact is None:
        spin = f32(f32(travel * f32(0.22)) + f32(0.18))
        return v, [f32(x * spin) for x in a]
    explosive, at, d, si = impact
    r = [f32(at[i] - p0[i]) for i in range(3)]
    c = [fma(r[1], d[2], f32(-d[1] * r[2])), fma(r[2], d[0], f32(-d[2] * r[0])),
         fma(r[0], d[1], f32(-d[0] * r[1]))]
    c_hat = normalized_or(c, a)
    j = f32(pmin(f32(0.72), pmax(f32(0.18), f32(si / f32(si + 110.0)))) * (8.0 if explosive else 5.5))
    velocity = [fma(d[i], j, v[i]) for i in range(3)]
    n = normalized_or([fma(c_hat[i], f32(0.82), f32(a[i] * f32(0.18))) for i in range(3)], c_hat)
    spin = f32(f32(f32(f32(si / f32(si + 180.0)) * f32(0.42)) + f32(0.18)) + f32(travel * f32(0.18)))
    spin = f32(spin * (f32(1.18) if explosive else 1.0))
    return velocity, [f32(x * spin) for x in n]


for line in sys.stdin.read().splitlines():
    words = line.split()
    if not words:
        continue
    op, args = words[0], words[1:]
    if op == "mix32":
        out = [str(mix32(int(args[0])))]
    elif op == "frac":
        x = int(args[0])
        out = [hexf(fraction16(x)), hexf(signed16(x))]
    elif op == "seed":
        impact = None
        if len(args) > 2:
            impact = (args[2] == "1", [int(a, 16) for a in args[3:9]], int(args[9], 16))
        out = [str(event_seed(int(args[0]), int(args[1]), impact))]
    elif op == "select":
        values = [int(a) for a in args]
        pairs = [(values[1], values[2]), (values[3], values[4]), (values[5], values[6])]
        out = [str(v) for v in select(values[0], pairs)]
    elif op == "rnd":
        out = [hexf(rnd(int(args[0]), int(args[1]), int(args[2])))]
    elif op == "deploy":
        out = [hexf(v) for v in deploy(int(args[0]), int(args[1]))]
    elif op == "spin":
        result = spin(int(args[0]), flt(args[1]), flt(args[2]), [flt(a) for a in args[3:7]])
        out = ["invalid"] if result is None else [hexf(v) for v in result]
    elif op == "wreck":
        values = [flt(a) for a in args[1:11]]
        impact = None
        if len(args) > 11:
            impact = (args[11] == "1", [flt(a) for a in args[12:15]], [flt(a) for a in args[15:18]],
                      flt(args[18]))
        velocity, spin_out = wreck(int(args[0]), values[4:7], values[7:10], impact)
        result = velocity + spin_out
        if all(math.isfinite(x) for x in result):
            out = [hexf(x) for x in result]
        else:
            out = ["invalid"]
    else:
        raise SystemExit("unknown command " + op)
    print(line, "->", " ".join(out))
