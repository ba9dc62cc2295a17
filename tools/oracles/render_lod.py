"""Reference level-of-detail selection, written from the class table and hysteresis rules.

Usage: render_lod.py
Prints one line per case: class, eye x and radius as binary32 bit patterns (hex), previous tier,
previous-valid flag, then the expected tier and the flags transition, hysteresis-retain,
forced-full, fallback, fixed-tier, map-detail and culled, and the measured distance's bits.
The eye sits on the x axis and the sphere's centre at the origin. Products and comparisons are
binary32, as the selection forms them; the distance is taken in double precision.
"""
import math
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


MEASURED = {2: (480, 960), 3: (600, 1440), 4: (360, 960), 5: (450, 1000), 6: (300, 800),
            9: (360, 720)}
FIXED = {1, 8, 10}
UP = f32(1.1)
DOWN = f32(0.9)


def select(cls, eye_x, radius, prev, valid):
    """Returns (tier, transition, retain, forced, fallback, fixed, map_detail, culled, d)."""
    finer_changed = valid and prev in (1, 2)
    if cls in FIXED:
        if valid and prev > 2:
            return (0, 0, 0, 1, 1, 1, 0, 0, 0.0)
        return (0, int(finer_changed), 0, 1, 0, 1, 0, 0, 0.0)
    if cls not in MEASURED:
        return (0, int(finer_changed), 0, 1, 1, 0, 0, 0, 0.0)
    reduced, coarse = MEASURED[cls]
    detail = int(cls == 9)
    if valid and prev > 2:
        return (0, 0, 0, 1, 1, 0, detail, 0, 0.0)
    if not (math.isfinite(radius) and radius >= 0 and math.isfinite(eye_x)):
        return (0, int(finer_changed), 0, 1, 1, 0, detail, 0, 0.0)
    d = abs(eye_x) - radius
    d = 0.0 if d <= 0 else f32(min(d, 3.4028234663852886e38))
    threshold = 0 if d <= reduced else (1 if d <= coarse else 2)
    tier = threshold
    transition = retain = 0
    if valid:
        leave_reduced, leave_coarse = f32(UP * reduced), f32(UP * coarse)
        back_full, back_reduced = f32(DOWN * reduced), f32(DOWN * coarse)
        if prev == 0:
            tier = 2 if d > leave_coarse else (1 if d > leave_reduced else 0)
        elif prev == 1:
            tier = 0 if d < back_full else (2 if d > leave_coarse else 1)
        else:
            tier = 0 if d < back_full else (1 if d < back_reduced else 2)
        transition = int(tier != prev)
        retain = int(tier != threshold)
    culled = int(cls == 9 and tier == 2)
    return (tier, transition, retain, 0, 0, 0, detail, culled, d)


def main():
    distances = [0, 1, 299.5, 300, 324, 359.99, 360, 360.001, 396, 396.5, 404.9, 405, 405.1,
                 432, 449.9, 450, 450.5, 494.9, 495, 495.1, 540, 599, 600, 648, 660, 661, 719,
                 720, 720.5, 792, 800, 864, 880, 900, 960, 1000, 1000.5, 1056, 1099.9, 1100,
                 1100.1, 1296, 1440, 1584, 1585, 5000, 3.0e38]
    lines = []
    for cls in range(12):
        for prev, valid in ((0, False), (0, True), (1, True), (2, True), (3, True)):
            for distance in distances:
                eye_x = f32(distance + 2.0)
                radius = f32(2.0)
                result = select(cls, eye_x, radius, prev, valid)
                lines.append("%d %08x %08x %d %d %d %d %d %d %d %d %d %d %08x" % (
                    (cls, bits(eye_x), bits(radius), prev, int(valid)) + result[:8] +
                    (bits(result[8]),)))
    for radius in (-1.0, math.inf, math.nan):
        result = select(5, 100.0, radius, 1, True)
        lines.append("%d %08x %08x %d %d %d %d %d %d %d %d %d %d %08x" % (
            (5, bits(100.0), bits(radius), 1, 1) + result[:8] + (bits(result[8]),)))
    result = select(5, math.inf, 1.0, 0, False)
    lines.append("%d %08x %08x %d %d %d %d %d %d %d %d %d %d %08x" % (
        (5, bits(math.inf), bits(1.0), 0, 0) + result[:8] + (bits(result[8]),)))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
