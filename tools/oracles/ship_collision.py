"""Gameplay collision identity and required shield radius, for the ship data tests.

Reads a JSON array of collision product texts (the "gameplayCollision" record) on standard
input and writes one line per product:
    <24 hex digits of the identity> <radius in millimetres for margin 1080, or "none">
Identity: SHA-256 over the 32-byte label "drav.ship.gameplay-collision.v2\\0" and the fields,
texts as a u64 little-endian length and their UTF-8 bytes, floats as little-endian IEEE 754
bit patterns (struct "<d"), the radius "<I", the margin "<H", the shape count "<Q".
Radius: r = max over shapes of sqrt(fma(ex, ex, fma(ey, ey, ez * ez))), each fma exact through
fractions and rounded once; then ceil(r * margin).
"""
import hashlib
import json
import math
import struct
import sys
from fractions import Fraction


def text(value):
    data = value.encode("utf-8")
    return struct.pack("<Q", len(data)) + data


class Integer:
    """An integer literal kept as text: -0 must stay -0.0 where a float is wanted."""

    def __init__(self, text):
        self.text = text

    def __float__(self):
        return float(self.text)

    def __int__(self):
        return int(self.text)


def f64(value):
    return struct.pack("<d", float(value))


def fma(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def identity(p):
    s = p["shieldSurface"]
    out = [b"drav.ship.gameplay-collision.v2\0", text(p["id"]), text(p["method"]),
           text(p["equipmentPolicy"]), f64(p["maximumOutwardErrorMetres"]), text(s["id"]),
           text(s["kind"]), f64(s["center"]["x"]), f64(s["center"]["y"]), f64(s["center"]["z"]),
           struct.pack("<I", int(s["radiusMillimeters"])),
           struct.pack("<H", int(s["hullMarginPermille"])),
           struct.pack("<Q", len(p["shapes"]))]
    for shape in p["shapes"]:
        out += [text(shape["id"]), text(shape["kind"])]
        out += [f64(shape["center"][k]) for k in "xyz"]
        out += [f64(shape["halfExtents"][k]) for k in "xyz"]
    return hashlib.sha256(b"".join(out)).digest()[:12].hex()


def radius(shapes, margin=1080):
    r = 0.0
    for shape in shapes:
        c = [float(shape["center"][k]) for k in "xyz"]
        h = [float(shape["halfExtents"][k]) for k in "xyz"]
        if not all(math.isfinite(v) for v in c + h):
            return None
        e = [abs(c[i]) + h[i] for i in range(3)]
        if not all(math.isfinite(v) and v > 0.0 for v in e):
            return None
        r = max(r, math.sqrt(fma(e[0], e[0], fma(e[1], e[1], e[2] * e[2]))))
    v = math.ceil(r * float(margin)) if shapes else 0
    return v if 1 <= v <= 0xFFFFFFFF else None


def main() -> int:
    for product_text in json.load(sys.stdin):
        product = json.loads(product_text, parse_int=Integer)
        r = radius(product["shapes"])
        print(identity(product), "none" if r is None else r)
    return 0


if __name__ == "__main__":
    sys.exit(main())
