"""Texture mip chains from the filter rules, in Python floats.

Usage: mip_chain.py WIDTH HEIGHT PROFILE   with the RGBA8 source as hex on standard input
Prints the whole chain as hex, one level a line. Profiles 0 and 3 are exact integer arithmetic;
profiles 1 and 2 use double precision, so they may differ from single precision by one step.
"""
import math
import sys


def srgb_to_linear(j):
    c = j / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_byte(v):
    v = min(max(v, 0.0), 1.0) * 255.0
    return int(math.floor(v + 0.5))


def encode(v):
    v = min(max(v, 0.0), 1.0)
    return to_byte(12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055)


def next_level(src, sw, sh, profile):
    w, h = max(1, sw // 2), max(1, sh // 2)
    out = bytearray(w * h * 4)
    for y in range(h):
        y0, y1 = y * sh // h, (y + 1) * sh // h
        for x in range(w):
            x0, x1 = x * sw // w, (x + 1) * sw // w
            texels = [src[(sy * sw + sx) * 4:(sy * sw + sx) * 4 + 4]
                      for sy in range(y0, y1) for sx in range(x0, x1)]
            n = len(texels)
            texel = [(sum(t[c] for t in texels) + n // 2) // n for c in range(4)]
            if profile == 1:
                for c in range(3):
                    texel[c] = encode(sum(srgb_to_linear(t[c]) for t in texels) / n)
            if profile == 2:
                sx = sy = sz = 0.0
                for t in texels:
                    nx, ny = t[0] * 2 / 255 - 1, t[1] * 2 / 255 - 1
                    sx, sy = sx + nx, sy + ny
                    sz += math.sqrt(max(1 - nx * nx - ny * ny, 0.0))
                length = math.sqrt(sx * sx + sy * sy + sz * sz)
                if length <= 0.000001:
                    texel[0] = texel[1] = to_byte(0.5)
                else:
                    texel[0] = to_byte(sx / length * 0.5 + 0.5)
                    texel[1] = to_byte(sy / length * 0.5 + 0.5)
            out[(y * w + x) * 4:(y * w + x) * 4 + 4] = bytes(texel)
    return bytes(out), w, h


def main():
    width, height, profile = (int(a) for a in sys.argv[1:4])
    level = bytes.fromhex(sys.stdin.read().strip())
    w, h = width, height
    print(level.hex())
    while w > 1 or h > 1:
        level, w, h = next_level(level, w, h, profile)
        print(level.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
