"""Reference for the ship frame conversions, in binary32 with exact fused multiply-adds.

Reads lines of 16 hexadecimal binary32 bit patterns: an orientation (w, x, y, z), a local vector
(x, y, z), a forward and an up (x, y, z each) and a planar vector (x, z). Writes for each line the
nine matrix entries (m00 m01 m02 m10 m11 m12 m20 m21 m22), the rotated vector, the planar vector
in the ship's axes, and the orientation built from the forward and up (or "none").
"""
import math
import struct
import sys

from binary32 import add, f32, mul, sub
from f32_kernels import div, fma, sqrt


def from_hex(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


def to_hex(value):
    return "%08x" % struct.unpack("<I", struct.pack("<f", value))[0]


def matrix(w, x, y, z):
    def twice(v):
        return add(v, v)

    return {
        "m00": sub(1.0, twice(fma(y, y, mul(z, z)))),
        "m01": twice(fma(x, y, -mul(w, z))),
        "m02": twice(fma(x, z, mul(w, y))),
        "m10": twice(fma(x, y, mul(w, z))),
        "m11": sub(1.0, twice(fma(x, x, mul(z, z)))),
        "m12": twice(fma(y, z, -mul(w, x))),
        "m20": twice(fma(x, z, -mul(w, y))),
        "m21": twice(fma(y, z, mul(w, x))),
        "m22": sub(1.0, twice(fma(x, x, mul(y, y)))),
    }


def rotate(w, x, y, z, v):
    vx, vy, vz = v
    tx = mul(2.0, fma(y, vz, mul(-vy, z)))
    ty = mul(2.0, fma(z, vx, mul(-vz, x)))
    tz = mul(2.0, fma(x, vy, mul(-vx, y)))
    cx = fma(y, tz, mul(-ty, z))
    cy = fma(z, tx, mul(-tz, x))
    cz = fma(x, ty, mul(-tx, y))
    return fma(w, tx, add(cx, vx)), fma(w, ty, add(cy, vy)), fma(w, tz, add(cz, vz))


def planar_to_local(q, ax, az):
    m = matrix(*q)
    xx, xz = fma(m["m02"], 0.0, m["m00"]), fma(m["m22"], 0.0, m["m20"])
    zx, zz = add(mul(m["m00"], 0.0), m["m02"]), add(mul(m["m20"], 0.0), m["m22"])
    det = fma(xx, zz, mul(-xz, zx))
    if not abs(det) < f32(1e-4):
        return div(fma(ax, zz, mul(-az, zx)), det), div(fma(xx, az, mul(xz, -ax)), det)
    xl = sqrt(fma(xx, xx, mul(xz, xz)))
    lateral = ax if xl < f32(1e-4) else fma(ax, div(xx, xl), div(mul(xz, az), xl))
    zl = sqrt(fma(zx, zx, mul(zz, zz)))
    forward = az if zl < f32(1e-4) else fma(ax, div(zx, zl), div(mul(zz, az), zl))
    return lateral, forward


def normalized(x, y, z):
    length = sqrt(fma(z, z, fma(y, y, fma(x, x, 0.0))))
    if not length > f32(1e-6):
        return None
    return div(x, length), div(y, length), div(z, length)


def frame_orientation(f, u):
    unit = normalized(*f)
    if unit is None:
        return None
    fx, fy, fz = unit
    ux, uy, uz = u
    r = normalized(fma(uy, fz, mul(-uz, fy)), fma(uz, fx, mul(-ux, fz)), fma(ux, fy, mul(-uy, fx)))
    if r is None:
        r = normalized(add(fz, mul(fy, -0.0)), fma(fx, 0.0, mul(fz, -0.0)), fma(fy, 0.0, -fx))
    if r is None:
        r = normalized(fma(fz, 0.0, mul(fy, -0.0)), fma(fx, 0.0, -fz), add(mul(fx, -0.0), fy))
    if r is None:
        return None
    rx, ry, rz = r
    vx = fma(fy, rz, mul(-fz, ry))
    vy = fma(fz, rx, mul(-fx, rz))
    vz = fma(fx, ry, mul(-fy, rx))
    trace = add(add(rx, vy), fz)
    if trace > 0:
        s = mul(2.0, sqrt(add(trace, 1.0)))
        w, x, y, z = mul(0.25, s), div(sub(vz, fy), s), div(sub(fx, rz), s), div(sub(ry, vx), s)
    elif rx > fz and rx > vy:
        s = mul(2.0, sqrt(sub(sub(add(rx, 1.0), vy), fz)))
        x, w, y, z = mul(0.25, s), div(sub(vz, fy), s), div(add(vx, ry), s), div(add(fx, rz), s)
    elif vy > fz:
        s = mul(2.0, sqrt(sub(sub(add(vy, 1.0), rx), fz)))
        y, w, x, z = mul(0.25, s), div(sub(fx, rz), s), div(add(vx, ry), s), div(add(fy, vz), s)
    else:
        s = mul(2.0, sqrt(sub(sub(add(fz, 1.0), rx), vy)))
        z, w, x, y = mul(0.25, s), div(sub(ry, vx), s), div(add(fx, rz), s), div(add(fy, vz), s)
    n = sqrt(fma(w, w, fma(x, x, fma(y, y, mul(z, z)))))
    w, x, y, z = div(w, n), div(x, n), div(y, n), div(z, n)
    if not all(math.isfinite(c) for c in (w, x, y, z)):
        return None
    norm = fma(w, w, fma(x, x, fma(y, y, mul(z, z))))
    if not (f32(0.999) <= norm <= f32(1.001)):
        return None
    return w, x, y, z


def main():
    out = []
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        v = [from_hex(t) for t in fields]
        q, local, forward, up, planar = v[0:4], v[4:7], v[7:10], v[10:13], v[13:15]
        m = matrix(*q)
        parts = [to_hex(m[k]) for k in ("m00", "m01", "m02", "m10", "m11", "m12", "m20", "m21", "m22")]
        parts += [to_hex(c) for c in rotate(*q, local)]
        parts += [to_hex(c) for c in planar_to_local(q, *planar)]
        o = frame_orientation(forward, up)
        parts += ["none"] if o is None else [to_hex(c) for c in o]
        out.append(" ".join(parts))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
