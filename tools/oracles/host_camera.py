"""Reference of the host camera's matrices, written from the camera's rules in single precision.

Reads one camera per line on standard input:
  eye_x eye_y eye_z yaw pitch fov aspect near far offset_x offset_y look_at tx ty tz up_x up_y up_z
and prints, per camera, "camera<N> view v0 ... v15" and "camera<N> projection p0 ... p15"
(column-major, each value with repr) and "camera<N> pitch P" after the pitch clamp.
"""
import math
import sys

from binary32 import f32

PI = f32(3.1415927)


def vsub(a, b):
    return [f32(a[0] - b[0]), f32(a[1] - b[1]), f32(a[2] - b[2])]


def vdot(a, b):
    return f32(f32(f32(a[0] * b[0]) + f32(a[1] * b[1])) + f32(a[2] * b[2]))


def vcross(a, b):
    return [f32(f32(a[1] * b[2]) - f32(a[2] * b[1])),
            f32(f32(a[2] * b[0]) - f32(a[0] * b[2])),
            f32(f32(a[0] * b[1]) - f32(a[1] * b[0]))]


def vnorm(a):
    length = f32(math.sqrt(vdot(a, a)))
    if length == 0.0:
        return [0.0, 0.0, 0.0]
    return [f32(a[0] / length), f32(a[1] / length), f32(a[2] / length)]


def camera(values):
    eye = [f32(v) for v in values[0:3]]
    yaw, pitch, fov, aspect, near, far = (f32(v) for v in values[3:9])
    offset = [f32(values[9]), f32(values[10])]
    look_at = values[11] != 0
    target = [f32(v) for v in values[12:15]]
    up = [f32(v) for v in values[15:18]]
    if pitch > 89.0:
        pitch, sp, cp = 89.0, f32(0.9998477), f32(0.017452383)
    elif pitch < -89.0:
        pitch, sp, cp = -89.0, f32(-0.9998477), f32(0.017452383)
    else:
        r = f32(f32(pitch * PI) / 180.0)
        sp, cp = f32(math.sin(r)), f32(math.cos(r))
    y = f32(f32(yaw * PI) / 180.0)
    f = [f32(f32(math.cos(y)) * cp), sp, f32(f32(math.sin(y)) * cp)]
    look = target if look_at else [f32(eye[i] + f[i]) for i in range(3)]
    d = vnorm(vsub(look, eye))
    s = vnorm(vcross(d, up))
    u = vcross(s, d)
    view = [s[0], u[0], -d[0], 0.0, s[1], u[1], -d[1], 0.0, s[2], u[2], -d[2], 0.0,
            -vdot(s, eye), -vdot(u, eye), vdot(d, eye), 1.0]
    t = f32(math.tan(f32(f32(f32(fov * PI) / 180.0) * 0.5)))
    g = f32(1.0 / t)
    proj = [0.0] * 16
    proj[0] = f32(g / aspect)
    proj[5] = -g
    proj[8] = -offset[0]
    proj[9] = -offset[1]
    proj[10] = f32(f32(far + near) / f32(near - far))
    proj[11] = -1.0
    proj[14] = f32(f32(f32(2.0 * near) * far) / f32(near - far))
    return pitch, view, proj


def main():
    for n, line in enumerate(l for l in sys.stdin.read().splitlines() if l.strip()):
        pitch, view, proj = camera([float(v) for v in line.split()])
        print(f"camera{n} view " + " ".join(repr(v) for v in view))
        print(f"camera{n} projection " + " ".join(repr(v) for v in proj))
        print(f"camera{n} pitch {pitch!r}")


if __name__ == "__main__":
    main()
