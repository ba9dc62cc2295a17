"""Oracle of the cockpit screens' placement on their instrument faces, in binary32.

An instrument frame (position, forward, up: doubles) and its size are rounded to binary32; the
panel sits 1.5 mm in front of the face, p = position + 0.0015 * forward, with right = up x
forward and up as given. The ship's orientation (w, x, y, z) is divided by its length first;
each axis and the centre are turned by it as v + w * t + u x t with t = 2 (u x v), and the
centre moved by the ship's position. Every operation is one binary32 rounding (binary32.py),
evaluated left to right as the C++ code does. The world size is the face's size times 0.94.

Output lines (tokens separated by one space, values as float.hex):
    place screen px py pz fx fy fz ux uy uz width height sx sy sz qw qx qy qz
          cx cy cz rx ry rz ax ay az world_width world_height

Usage: cockpit_placement.py OUTPUT
"""
import math
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from binary32 import add, div, f32, mul, sub  # noqa: E402


def cross(a, b):
    return [sub(mul(a[1], b[2]), mul(a[2], b[1])),
            sub(mul(a[2], b[0]), mul(a[0], b[2])),
            sub(mul(a[0], b[1]), mul(a[1], b[0]))]


def unit(q):
    s = add(add(add(mul(q[0], q[0]), mul(q[1], q[1])), mul(q[2], q[2])), mul(q[3], q[3]))
    # A binary32 square root is the double one rounded once (double has over 2 * 24 + 2 bits).
    length = f32(math.sqrt(s))
    return [div(c, length) for c in q]


def rotate(q, v):
    w, u = q[0], q[1:]
    t = cross(u, v)
    t2 = [mul(2.0, c) for c in t]
    c = cross(u, t2)
    return [add(add(v[i], mul(w, t2[i])), c[i]) for i in range(3)]


def place(frame, size, ship_position, q):
    position, forward, up = ([f32(c) for c in v] for v in frame)
    k = f32(0.0015)
    p = [add(position[i], mul(k, forward[i])) for i in range(3)]
    r = cross(up, forward)
    qu = unit(q)
    wp, wr, wu = rotate(qu, p), rotate(qu, r), rotate(qu, up)
    centre = [add(ship_position[i], wp[i]) for i in range(3)]
    world = [mul(f32(size[0]), f32(0.94)), mul(f32(size[1]), f32(0.94))]
    return centre, wr, wu, world


def hx(v):
    return float(v).hex()


def main():
    # Faces of the game's ship (tilted and yawed), a level one, and an awkward one.
    def face(tilt, yaw):
        t, y = math.radians(tilt), math.radians(yaw)
        forward = (-math.sin(y) * math.cos(t), math.sin(t), -math.cos(y) * math.cos(t))
        up = (math.sin(y) * math.sin(t), math.cos(t), math.cos(y) * math.sin(t))
        return forward, up

    frames = []
    for screen, position, tilt, yaw, size in [
            (0, (-0.36, 0.78, 4.9), 20.0, -28.0, (0.2, 0.32)),
            (1, (0.0, 0.78, 4.94), 20.0, 0.0, (0.4, 0.32)),
            (2, (0.36, 0.78, 4.9), 20.0, 28.0, (0.2, 0.32))]:
        forward, up = face(tilt, yaw)
        frames.append((screen, (position, forward, up), size))
    frames.append((1, ((0.1, 1.5, 2.0), (0.0, 0.0, 1.0), (0.0, 1.0, 0.0)), (0.5, 0.4)))
    frames.append((2, ((-1.3, 0.25, 7.125), (0.6, 0.0, 0.8), (0.0, 1.0, 0.0)), (0.33, 0.21)))

    ships = [(0.0, 0.0, 0.0), (f32(1234.5), f32(20.25), f32(-873.125))]
    s = math.sqrt(0.5)
    quats = [
        (1.0, 0.0, 0.0, 0.0),
        (f32(math.cos(0.4)), f32(0.3 * math.sin(0.4)), f32(0.9 * math.sin(0.4)),
         f32(-0.316227766 * math.sin(0.4))),
        (f32(0.8), f32(0.2), f32(0.4), f32(0.4)),
        # Off unit: twice the quarter turn about y, and a drifted one.
        (f32(2.0 * s), 0.0, f32(2.0 * s), 0.0),
        (f32(0.9), f32(0.1001), f32(0.3), f32(-0.2)),
    ]
    lines = []
    for screen, frame, size in frames:
        for ship in ships:
            for q in quats:
                centre, right, up, world = place(frame, size, ship, q)
                head = ["place", str(screen)] + [hx(c) for v in frame for c in v] + \
                    [hx(c) for c in size] + [hx(c) for c in ship] + [hx(c) for c in q]
                lines.append(" ".join(head + [hx(c) for c in centre + right + up + world]))

    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
