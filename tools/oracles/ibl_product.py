"""Double-precision reference of the split-sum image-based lighting product of the analytic sky.

Usage: ibl_product.py QUALITY. Prints "irradiance <hex>", "specular <hex>", "brdf <hex>" (the
RGBA8 images, row 0 first) and "identity <hex>": hashlib's SHA-256 over the three images' SHA-256
hex texts, each followed by a NUL.
"""
import hashlib
import math
import sys

QUALITY = {1: (8, 4, 16, 32, 48, 64), 2: (16, 5, 32, 64, 96, 128)}


def radiance(y):
    a = min(max(0.5 * y + 0.5, 0.0), 1.0)
    ground, horizon, zenith = (0.14, 0.085, 0.06), (0.24, 0.29, 0.39), (0.34, 0.53, 0.82)
    if a < 0.5:
        t = 2 * a
        base = [t * h + (1 - t) * g for h, g in zip(horizon, ground)]
    else:
        c = 2 * (a - 0.5)
        base = [c * z + (1 - c) * h for z, h in zip(zenith, horizon)]
    glow = 0.08 * math.exp(-18 * y * y)
    return [b + glow * k for b, k in zip(base, (0.72, 0.86, 1.0))]


def xi(k):
    return int(format(k, "032b")[::-1], 2) / 2 ** 32


def norm(v):
    length = math.sqrt(sum(c * c for c in v))
    return [c / length for c in v] if length > 0 else list(v)


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def frame(n):
    up = [0.0, 1.0, 0.0] if abs(n[1]) < 0.999 else [1.0, 0.0, 0.0]
    t = norm(cross(up, n))
    return t, cross(n, t)


def ggx(u1, u2, r, n):
    alpha = max(r * r, 0.001)
    cos2 = (1 - u2) / max((alpha * alpha - 1) * u2 + 1, 1e-6)
    ct, st = math.sqrt(cos2), math.sqrt(max(1 - cos2, 0.0))
    phi = 2 * math.pi * u1
    t, b = frame(n)
    return norm([t[i] * st * math.cos(phi) + b[i] * st * math.sin(phi) + n[i] * ct
                 for i in range(3)])


def byte(v):
    return int(math.floor(min(max(v, 0.0), 1.0) * 255 + 0.5))


def rgba(rgb):
    return bytes([byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255])


def main():
    rows, levels, spec_rows, side, n, m = QUALITY[int(sys.argv[1])]
    irradiance = b""
    for i in range(rows):
        y = ((i + 0.5) / rows) * 2 - 1
        nrm = [math.sqrt(max(1 - y * y, 0.0)), y, 0.0]
        t, b = frame(nrm)
        total = [0.0, 0.0, 0.0]
        for k in range(n):
            phi = 2 * math.pi * k / n
            ct, st = math.sqrt(max(1 - xi(k), 0.0)), math.sqrt(xi(k))
            d = [t[j] * st * math.cos(phi) + b[j] * st * math.sin(phi) + nrm[j] * ct
                 for j in range(3)]
            length = math.sqrt(dot(d, d))
            r = radiance(1.0 if length <= 1e-6 else d[1] / length)
            total = [a + c for a, c in zip(total, r)]
        irradiance += rgba([c / n for c in total])
    specular = b""
    for k in range(spec_rows):
        y = ((k + 0.5) / spec_rows) * 2 - 1
        nrm = [math.sqrt(max(1 - y * y, 0.0)), y, 0.0]
        for j in range(levels):
            r = j / (levels - 1)
            total, weight = [0.0, 0.0, 0.0], 0.0
            for s in range(n):
                h = ggx(s / n, xi(s), r, nrm)
                vh = dot(nrm, h)
                light = [2 * vh * h[i] - nrm[i] for i in range(3)]
                length = math.sqrt(dot(light, light))
                light = [0.0, 1.0, 0.0] if length <= 1e-6 else [c / length for c in light]
                w = max(dot(nrm, light), 0.0)
                if w > 0:
                    total = [a + w * c for a, c in zip(total, radiance(light[1]))]
                    weight += w
            specular += rgba(radiance(y) if weight <= 1e-6 else [c / weight for c in total])
    brdf = b""
    for e in range(side):
        r = (e + 0.5) / side
        for j in range(side):
            nv = (j + 0.5) / side
            view = [math.sqrt(max(1 - nv * nv, 0.0)), 0.0, nv]
            k = r * r / 2
            scale = bias = 0.0
            for s in range(m):
                h = ggx(s / m, xi(s), r, [0.0, 0.0, 1.0])
                v = dot(view, h)
                light = [2 * v * h[i] - view[i] for i in range(3)]
                length = math.sqrt(dot(light, light))
                if length <= 1e-6:
                    continue
                nl, nh = max(light[2] / length, 0.0), max(h[2], 0.0)
                if nl <= 0 or nh <= 0 or v <= 0:
                    continue
                g = nv / max(nv * (1 - k) + k, 1e-6) * nl / max(nl * (1 - k) + k, 1e-6)
                gv = g * v / max(nh * nv, 1e-6)
                fc = (1 - v) ** 5
                scale += (1 - fc) * gv
                bias += fc * gv
            brdf += bytes([byte(scale / m), byte(bias / m), 0, 255])
    texts = b"".join(hashlib.sha256(image).hexdigest().encode() + b"\0"
                     for image in (irradiance, specular, brdf))
    print(f"irradiance {irradiance.hex()}")
    print(f"specular {specular.hex()}")
    print(f"brdf {brdf.hex()}")
    print(f"identity {hashlib.sha256(texts).hexdigest()}")


if __name__ == "__main__":
    main()
