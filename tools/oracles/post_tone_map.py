"""The post-process pass's formulas in single precision, for a scene of one constant linear colour
(every tap and every pyramid level then hold the same value).

    post_tone_map.py R G B EXPOSURE P1 P2 MODE

MODE is the bloom mode: 0 off, 1 threshold over 9 taps, 2 the pyramid's mean (the prefilter's
max(c * exposure - 1, 0) on every level). Prints the three 8-bit channels the tone map writes:
c plus the bloom, times the exposure, 1 - exp(-p1 * c), sRGB-encoded, rounded to the nearest.
"""
import math
import sys

from binary32 import f32


def encode_srgb(linear):
    linear = min(max(linear, 0.0), 1.0)
    if linear <= 0.0031308:
        return f32(linear * f32(12.92))
    return f32(f32(f32(1.055) * f32(math.pow(linear, f32(1.0 / 2.4)))) - f32(0.055))


def channel(c, exposure, p1, p2, mode):
    c = f32(c)
    if mode == 2:
        prefilter = max(f32(f32(c * exposure) - 1.0), 0.0)
        c = f32(c + f32(p2 * prefilter))
    elif mode == 1:
        tap = max(f32(c - 1.0), 0.0)
        c = f32(c + f32(p2 * f32(f32(9.0 * tap) / 9.0)))
    c = f32(c * exposure)
    mapped = f32(1.0 - f32(math.exp(f32(-p1 * c))))
    return round(encode_srgb(mapped) * 255.0)


def main():
    r, g, b, exposure, p1, p2 = (f32(float(v)) for v in sys.argv[1:7])
    mode = int(sys.argv[7])
    print(" ".join(str(channel(c, exposure, p1, p2, mode)) for c in (r, g, b)))


if __name__ == "__main__":
    main()
