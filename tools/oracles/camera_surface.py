"""Oracle of the overlay's camera surface: the column-major view and projection matrices of a
few cameras, computed in double precision straight from the formulas.

Each case line: "name w h ex ey ez tx ty tz fov near far offset up(x,y,z or -)" is fixed below;
the output has one line per case: the name, the 16 view values, the 16 projection values and
the heading in degrees, as decimal floats.

Usage: camera_surface.py OUTPUT
"""
import math
import sys

CASES = [
    ("level", 1920, 1080, (1.0, 2.0, 3.0), (0.0, 0.5, -1.0), 60.0, 0.5, 800.0, 0.0, None),
    ("offset", 1280, 720, (-2.0, 1.0, 0.5), (3.0, -1.0, 2.0), 45.0, 0.1, 100.0, 0.25, None),
    ("down", 800, 600, (0.0, 5.0, 0.0), (0.0, 0.0, 0.0), 70.0, 1.0, 50.0, 0.0, None),
    ("explicit", 640, 480, (0.0, 0.0, 0.0), (0.0, 0.0, 4.0), 30.0, 0.2, 10.0, -0.5,
     (1.0, 0.0, 0.0)),
]


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def norm(v):
    n = math.sqrt(dot(v, v))
    return [x / n for x in v]


def main():
    lines = []
    for name, w, h, eye, target, fov, near, far, offset, up in CASES:
        f = norm(sub(target, eye))
        if up is None:
            up = (0.0, 1.0, 0.0) if abs(f[1]) < 0.999 else (0.0, 0.0, f[1])
        r = norm(cross(f, up))
        u = cross(r, f)
        t = math.tan(math.radians(fov) * 0.5)
        aspect = w / h
        proj = [1 / t / aspect, 0, 0, 0, 0, -1 / t, 0, 0, -offset, 0, (near + far) / (near - far),
                -1, 0, 0, 2 * far * near / (near - far), 0]
        view = []
        for j in range(3):
            view += [r[j], u[j], -f[j], 0]
        view += [-dot(r, eye), -dot(u, eye), dot(f, eye), 1]
        heading = math.degrees(math.atan2(f[2], f[0]))
        lines.append(name + " " + " ".join(repr(float(v)) for v in view + proj + [heading]))
    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
