"""Writes the particle sprite: a 64 x 64 RGBA PNG, white, whose alpha falls off radially from the
centre (1 at the middle, 0 at and beyond the inscribed circle, smooth in between).

Usage: particle.py OUT_PNG
Deterministic: the same bytes on every run; an unchanged file is left alone.
"""
import os
import struct
import sys
import zlib

SIZE = 64


def alpha(x, y):
    # Distance of the pixel centre from the image centre, in radii.
    dx = (x + 0.5 - SIZE / 2) / (SIZE / 2)
    dy = (y + 0.5 - SIZE / 2) / (SIZE / 2)
    r = min((dx * dx + dy * dy) ** 0.5, 1.0)
    t = 1.0 - r
    return round(255 * t * t * (3.0 - 2.0 * t))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            rows += bytes((255, 255, 255, alpha(x, y)))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: particle.py OUT_PNG")
    out = sys.argv[1]
    data = png()
    try:
        with open(out, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
