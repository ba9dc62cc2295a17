"""Oracle of the tracking HUD's single-precision geometry: the canvas projection of world points,
the heading-up cockpit radar, the minimap's map mapping and the ship chevron's segments.

Every single-precision step is rounded to binary32 as the C++ code computes it (binary32.py);
the canvas projection continues in double precision after the perspective division. Values are
written with float.hex so that the reader gets them bit for bit.

Output lines (tokens separated by one space):
    project W H Sw Sh V0..V15 P0..P15 x y z ok qx qy
    radar qw qx qy qz vx vy vz px py pz ok x y
    map x z Xw Zw team fx fy
    chevron heading x0 y0 x1 y1 (four segments, trigonometry from libm: compare within 1e-5)

Usage: tracking_hud.py OUTPUT
"""
import math
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from binary32 import f32  # noqa: E402


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def div(a, b):
    if b == 0:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return f32(a / b)


def hx(v):
    return float(v).hex()


def look_at(eye, target, fov, w, h, near, far):
    """A camera surface like the overlay's: column-major view and projection in binary32."""
    e = [f32(c) for c in eye]
    t = [f32(c) for c in target]
    d = [sub(t[i], e[i]) for i in range(3)]
    n = math.sqrt(sum(c * c for c in d))
    f = [f32(c / n) for c in d]
    up = [0.0, 1.0, 0.0]
    r = [f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]]
    rn = math.sqrt(sum(c * c for c in r))
    r = [f32(c / rn) for c in r]
    u = [f32(r[1] * f[2] - r[2] * f[1]), f32(r[2] * f[0] - r[0] * f[2]),
         f32(r[0] * f[1] - r[1] * f[0])]
    view = []
    for j in range(3):
        view += [r[j], u[j], f32(-f[j]), 0.0]
    view += [f32(-sum(r[i] * e[i] for i in range(3))), f32(-sum(u[i] * e[i] for i in range(3))),
             f32(sum(f[i] * e[i] for i in range(3))), 1.0]
    tn = math.tan(math.radians(fov) * 0.5)
    aspect = w / h
    proj = [f32(1 / tn / aspect), 0.0, 0.0, 0.0, 0.0, f32(-1 / tn), 0.0, 0.0, 0.0, 0.0,
            f32((near + far) / (near - far)), -1.0, 0.0, 0.0, f32(2 * far * near / (near - far)),
            0.0]
    return view, proj


def project(V, P, Sw, Sh, W, H, point):
    x, y, z = point
    v = []
    for r in range(4):
        v.append(add(add(add(mul(V[r], x), mul(V[4 + r], y)), mul(V[8 + r], z)), V[12 + r]))

    def row(k):
        return add(add(add(mul(P[k], v[0]), mul(P[4 + k], v[1])), mul(P[8 + k], v[2])),
                   mul(P[12 + k], v[3]))

    cx, cy, cw = row(0), row(1), row(3)
    if not cw > f32(0.0001) or Sw == 0 or Sh == 0 or W == 0 or H == 0:
        return None
    nx = div(cx, cw)
    ny = div(cy, cw)
    scale = min(Sw / W, Sh / H)
    qx = ((nx + 1.0) * 0.5 * Sw - (Sw - W * scale) * 0.5) / scale
    qy = ((ny + 1.0) * 0.5 * Sh - (Sh - H * scale) * 0.5) / scale
    if not (math.isfinite(qx) and math.isfinite(qy)):
        return None
    if qx < 0 or qx > W or qy < 0 or qy > H:
        return None
    return qx + 0.0, qy + 0.0


def round_half_away(v):
    return math.copysign(math.floor(abs(v) + 0.5), v)


def radar(q, viewer, point):
    w, x, y, z = q
    a = sub(1.0, mul(2.0, add(mul(x, x), mul(y, y))))
    b = mul(2.0, add(mul(x, z), mul(w, y)))
    l = f32(math.hypot(b, a))
    dx = sub(point[0], viewer[0])
    dz = sub(point[2], viewer[2])
    if not (math.isfinite(l) and l >= f32(0.0001) and f32(math.hypot(dz, dx)) <= 500.0):
        return None
    k = f32(0.212)
    px = add(mul(div(sub(mul(dx, a), mul(dz, b)), l), k), 112.0)
    py = sub(112.0, mul(div(add(mul(a, dz), mul(b, dx)), l), k))
    return int(round_half_away(px)), int(round_half_away(py))


def map_position(x, z, Xw, Zw, team):
    if team == 1:
        fx, fy = div(z, Zw), sub(1.0, div(x, Xw))
    else:
        fx, fy = sub(1.0, div(z, Zw)), div(x, Xw)
    fx = min(max(fx, 0.0), 1.0)
    fy = min(max(fy, 0.0), 1.0)
    return add(mul(fx, 277.5), 11.25), add(mul(fy, 157.5), 11.25)


def chevron(heading):
    t = heading if math.isfinite(heading) else 0.0
    c, s = math.cos(t), math.sin(t)
    base = [(0.0, -0.43), (-0.32, 0.29), (0.0, 0.12), (0.32, 0.29)]
    pts = [(min(max(x * c - y * s + 0.5, 0.0), 1.0), min(max(x * s + y * c + 0.5, 0.0), 1.0))
           for x, y in base]
    return [pts[i] + pts[(i + 1) % 4] for i in range(4)]


def main():
    lines = []
    cameras = [
        ((0.0, 40.0, -60.0), (0.0, 0.0, 0.0), 60.0, 1280, 720, 0.5, 4000.0, 1280, 720),
        ((150.5, 12.25, 75.0), (149.0, 10.0, 140.0), 70.0, 1920, 1080, 0.1, 3000.0, 2048, 1152),
        ((-20.0, 8.0, 5.0), (30.0, 2.0, -12.0), 50.0, 800, 600, 1.0, 2000.0, 1000, 400),
    ]
    # Offsets from each camera's target: on screen, near the edges, and behind the camera.
    offsets = [(0.0, 0.0, 0.0), (12.5, 3.25, 4.0), (-13.0, 1.5, 9.75), (3.0, -7.0, -2.5),
               (0.0, 0.0, -900.0), (-1.0, 2.5, -1.0), (400.0, 0.0, 0.0)]
    for eye, target, fov, sw, sh, near, far, W, H in cameras:
        V, P = look_at(eye, target, fov, sw, sh, near, far)
        for o in offsets:
            p = tuple(f32(target[i] + o[i]) for i in range(3))
            q = project(V, P, sw, sh, W, H, p)
            head = ["project", str(W), str(H), str(sw), str(sh)] + [hx(c) for c in V + P] + \
                [hx(c) for c in p]
            lines.append(" ".join(head + (["1", hx(q[0]), hx(q[1])] if q else ["0", "0", "0"])))

    s = math.sqrt(0.5)
    quats = [(1.0, 0.0, 0.0, 0.0), (f32(math.cos(0.3)), 0.0, f32(math.sin(0.3)), 0.0),
             (f32(s), 0.0, f32(-s), 0.0), (f32(0.9), f32(0.1), f32(0.3), f32(-0.2))]
    viewers = [(0.0, 0.0, 0.0), (120.5, 14.0, -300.25)]
    ahead = [(0.0, 0.0, 500.0), (0.0, 0.0, 500.1), (75.0, 3.0, 210.5), (-333.0, 0.0, -120.0),
             (260.0, 8.0, 400.0)]
    for q in quats:
        for v in viewers:
            v = tuple(f32(c) for c in v)
            for o in ahead:
                p = tuple(add(v[i], f32(o[i])) for i in range(3))
                r = radar(q, v, p)
                head = ["radar"] + [hx(c) for c in q] + [hx(c) for c in v] + [hx(c) for c in p]
                lines.append(" ".join(head + ([("1"), str(r[0]), str(r[1])] if r else
                                              ["0", "0", "0"])))

    for x, z, Xw, Zw in [(0.0, 0.0, 1000.0, 600.0), (250.0, 433.5, 1000.0, 600.0),
                         (-5.0, 700.0, 1000.0, 600.0), (1234.5, 77.75, 2400.0, 1440.0),
                         (999.9, 599.9, 1000.0, 600.0)]:
        for team in (1, 2):
            fx, fy = map_position(f32(x), f32(z), f32(Xw), f32(Zw), team)
            lines.append(" ".join(["map", hx(f32(x)), hx(f32(z)), hx(f32(Xw)), hx(f32(Zw)),
                                   str(team), hx(fx), hx(fy)]))

    for heading in (0.0, 0.5, -1.25, math.pi, 2.75):
        heading = f32(heading)
        segs = chevron(heading)
        lines.append(" ".join(["chevron", hx(heading)] + [hx(c) for seg in segs for c in seg]))

    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
