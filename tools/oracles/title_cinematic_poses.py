"""Oracle of the title cinematic's five shot poses, in binary32 arithmetic.

For an arena of W x D cells of size S it prints, for each shot at progress 0 and 1, the eye, the
target and the field of view as binary32 bit patterns, one line per pose:
"order progress ex ey ez tx ty tz fov" (hexadecimal words).

Usage: title_cinematic_poses.py OUTPUT WIDTH_CELLS DEPTH_CELLS CELL_SIZE
"""
import struct
import sys

from binary32 import f32


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def mul(a, b):
    return f32(a * b)


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def div(a, b):
    return f32(a / b)


def c(x):
    return f32(x)


def poses(w, d, s):
    m = max(w, d)
    r = max(mul(c(1.8), s), mul(c(0.08), m))
    x = -add(w, mul(c(12.0), s))
    z = div(d, c(2.0))
    hw, hd = div(w, c(2.0)), div(d, c(2.0))
    k = mul(c(0.72), m)

    def overview(a, b):
        return (sub(hw, mul(k, c(a))), mul(c(0.34), m), sub(hd, mul(k, c(b))))

    return [
        (overview(0.46177918, 0.8869949), overview(0.31456655, 0.94923544),
         (hw, mul(c(0.08), s), hd), (hw, mul(c(0.08), s), hd), 49.0, 47.0),
        ((mul(c(-0.14), w), sub(mul(c(3.0), r), mul(c(0.44), s)), mul(c(-0.64), d)),
         (mul(c(0.16), w), sub(mul(c(2.46), r), mul(c(0.36), s)), mul(c(0.14), d)),
         (mul(c(0.34), w), mul(c(0.22), s), mul(c(0.44), d)),
         (mul(c(0.52), w), mul(c(0.18), s), mul(c(0.8), d)), 28.0, 26.0),
        ((mul(c(1.22), w), sub(mul(c(3.54), r), mul(c(0.48), s)), mul(c(1.32), d)),
         (mul(c(0.9), w), sub(mul(c(2.64), r), mul(c(0.4), s)), mul(c(0.82), d)),
         (mul(c(0.68), w), mul(c(0.24), s), mul(c(0.54), d)),
         (mul(c(0.42), w), mul(c(0.2), s), mul(c(0.16), d)), 28.0, 26.0),
        ((sub(x, 14.0), c(4.8), add(z, 22.0)), (sub(x, 10.0), c(3.8), add(z, 18.0)),
         (x, c(0.45), sub(z, c(0.6))), (add(x, c(0.8)), c(0.5), sub(z, c(0.5))), 36.0, 32.0),
        ((sub(x, 14.0), c(4.8), add(z, 22.0)), (sub(x, 14.0), c(4.8), add(z, 22.0)),
         (x, c(0.45), sub(z, c(0.6))), (x, c(0.45), sub(z, c(0.6))), 36.0, 36.0),
    ]


def lerp(a, b, p):
    return add(a, mul(p, sub(b, a)))


def main():
    out, wc, dc, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    s = c(float(size))
    w, d = mul(c(float(wc)), s), mul(c(float(dc)), s)
    lines = []
    for order, (e0, e1, t0, t1, f0, f1) in enumerate(poses(w, d, s)):
        for progress in (0.0, 1.0):
            p = mul(mul(progress, progress), sub(3.0, mul(2.0, progress)))
            eye = [lerp(a, b, p) for a, b in zip(e0, e1)]
            target = [lerp(a, b, p) for a, b in zip(t0, t1)]
            fov = lerp(c(f0), c(f1), p)
            words = [bits(v) for v in eye + target + [fov]]
            lines.append(f"{order} {int(progress)} " + " ".join(f"{v:08x}" for v in words))
    with open(out, "w", encoding="ascii") as handle:
        handle.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
