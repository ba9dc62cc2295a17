"""Baked terrain vertex positions from exact rationals.

Usage: terrain_positions.py ORIGIN_X ORIGIN_Z SPACING COLUMNS ROWS MIN MAX HEIGHT...
Prints one line a point, row-major: the three position components as binary32 bit patterns,
each the exact value (millimetres relative to the grid's centre, divided by 1000) rounded once.
"""
import struct
import sys
from fractions import Fraction

from binary32 import round_fraction


def main():
    origin_x, origin_z, spacing, columns, rows, low, high = (int(a) for a in sys.argv[1:8])
    heights = [int(h) for h in sys.argv[8:]]
    centre_x = origin_x + Fraction(spacing * (columns - 1), 2)
    centre_y = Fraction(low + high, 2)
    centre_z = origin_z + Fraction(spacing * (rows - 1), 2)
    for j in range(rows):
        for k in range(columns):
            values = [(origin_x + spacing * k - centre_x) / 1000,
                      (heights[j * columns + k] - centre_y) / 1000,
                      (origin_z + spacing * j - centre_z) / 1000]
            print(" ".join(struct.pack(">f", round_fraction(v)).hex() for v in values))
    return 0


if __name__ == "__main__":
    sys.exit(main())
