#!/usr/bin/python3
"""The world height of a ship hull's lowest point, in binary32 as the runtime computes it.

Reads lines "height w x y z minx miny minz maxx maxy maxz" (floats as 8-digit hex bit patterns)
and prints the bottom's bit pattern per line. The rotation matrix's up row is
(2 fma(x, y, w z), 1 - 2 fma(x, x, z z), 2 fma(y, z, -(w x))); the bottom is
(height + r.c) - (|r.x| h.x + |r.y| h.y + |r.z| h.z), each operation rounded once.
"""
import struct
import sys
from fractions import Fraction

sys.path.insert(0, __import__("os").path.dirname(__file__))
from binary32 import add, mul, round_fraction, sub  # noqa: E402


def from_hex(text):
    return struct.unpack(">f", bytes.fromhex(text))[0]


def to_hex(value):
    return struct.pack(">f", value).hex()


def fma(a, b, c):
    return round_fraction(Fraction(a) * Fraction(b) + Fraction(c))


def bottom(height, w, x, y, z, lo, hi):
    rx = add(fma(x, y, mul(w, z)), fma(x, y, mul(w, z)))
    inner = fma(x, x, mul(z, z))
    ry = sub(1.0, add(inner, inner))
    rz = add(fma(y, z, -mul(w, x)), fma(y, z, -mul(w, x)))
    c = [mul(add(a, b), 0.5) for a, b in zip(lo, hi)]
    h = [mul(sub(b, a), 0.5) for a, b in zip(lo, hi)]
    centre = add(add(mul(rx, c[0]), mul(ry, c[1])), mul(rz, c[2]))
    reach = add(add(mul(abs(rx), h[0]), mul(abs(ry), h[1])), mul(abs(rz), h[2]))
    return sub(add(height, centre), reach)


def main():
    for line in sys.stdin:
        values = [from_hex(v) for v in line.split()]
        if len(values) != 11:
            continue
        height, w, x, y, z = values[:5]
        print(to_hex(bottom(height, w, x, y, z, values[5:8], values[8:11])))


if __name__ == "__main__":
    main()
