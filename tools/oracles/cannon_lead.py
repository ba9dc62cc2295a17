"""Reference for a cannon turret's lead on a moving ship.

Reads lines of nine fields: the pivot (x, y, z whole millimetres), the ship point (x, y, z whole
millimetres) and the ship velocity (x, y, z as hexadecimal binary32 bit patterns). Writes the aim
point in whole millimetres for each line.

The flight time is the smaller positive root of |d + v t| = 400 t in double precision, each
operation rounded once as a plain multiply or add; the lead is exact up to that arithmetic. The
aim point ship + v t is rounded to binary32 (ties to even), multiplied by 1000 in binary32 and
truncated towards zero into a signed 32-bit integer.
"""
import math
import struct
import sys

from binary32 import f32, mul

EPSILON = 2.220446049250313e-16
I32_MIN = -(2 ** 31)
I32_MAX = 2 ** 31 - 1


def from_hex(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


def truncate_i32(value):
    if math.isnan(value):
        return 0
    if value >= I32_MAX:
        return I32_MAX
    if value <= I32_MIN:
        return I32_MIN
    return int(value)


def flight_time(d, v):
    dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2]
    if dd <= EPSILON:
        return None
    a = (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - 400.0 * 400.0
    u = d[0] * v[0] + d[1] * v[1] + d[2] * v[2]
    if abs(a) <= EPSILON:
        if u == 0:
            return None
        t = -dd / (2.0 * u)
        return t if math.isfinite(t) and t > 0 else None
    disc = (2.0 * u) * (2.0 * u) - 4.0 * a * dd
    if not math.isfinite(disc) or disc < 0:
        return None
    root = math.sqrt(disc)
    roots = [(-2.0 * u + root) / (2.0 * a), (-2.0 * u - root) / (2.0 * a)]
    positive = [t for t in roots if math.isfinite(t) and t > 0]
    return min(positive) if positive else None


def main():
    for line in sys.stdin:
        fields = line.split()
        if len(fields) != 9:
            continue
        pivot = [int(x) for x in fields[0:3]]
        ship = [int(x) for x in fields[3:6]]
        v = [from_hex(x) for x in fields[6:9]]
        d = [(ship[i] - pivot[i]) / 1000.0 for i in range(3)]
        t = flight_time(d, v)
        if t is None:
            aim = ship
        else:
            aim = [truncate_i32(mul(f32(ship[i] / 1000.0 + v[i] * t), 1000.0)) for i in range(3)]
        print(" ".join(str(x) for x in aim))


if __name__ == "__main__":
    main()
