"""Sky environments, their log lines and body source keys, written independently in binary32.

usage: celestial_sky.py
Prints one line per environment: the three presets, then the map seeds "none", -1, 0, 1, 2, 3,
10000000, 2087 and -9223372036854775808:
  log <name> <the environment's log line with layer mask 15 and profile code 0>
  key <name> <lower-case SHA-256 source key of its skybox with layer mask 15 and profile code 0>
"""
import hashlib
import struct
import sys
from decimal import Decimal
from fractions import Fraction

sys.path.insert(0, __file__.rsplit("/", 1)[0])
import binary32 as b32  # noqa: E402


def lit(text):
    """A decimal literal rounded once to binary32, as a C++ float literal is."""
    return b32.round_fraction(Fraction(text))


def div(a, b):
    return b32.round_fraction(Fraction(a) / Fraction(b))


def lerp(a, b, t):
    return b32.add(b32.mul(b32.sub(lit(b), lit(a)), t), lit(a))


def clamp(v, lo, hi):
    return min(max(v, lo), hi)


def shortest(x):
    """Shortest decimal that reads back as the same binary32, positional, no fraction if whole."""
    if x == 0:
        return "-0" if struct.pack("<f", x)[3] & 0x80 else "0"
    for digits in range(1, 10):
        text = "%.*e" % (digits - 1, x)
        if b32.round_fraction(Fraction(text)) == x:
            break
    value = Decimal(text)
    out = format(value, "f")
    if "." in out:
        out = out.rstrip("0").rstrip(".")
    return out


PRESETS = {
    "titans-veil": dict(
        id="celestial/titans-veil-v1", family=1, seed="5813", starSeed="8104313",
        nebulaSeed="3950177", bodySeed="5118203", primaryRadius="0.32", ringOuter="1.62",
        sunRadius="0.028", shadingA="1.0", shadingB="1.55", leadBodyRadius="0.055",
        primaryAzimuth="16", primaryElevation="6", ringInclination="28", sunAzimuth="-132",
        sunElevation="18", bodies=[("0.055", "42", "17", 0), ("0.032", "-36", "-8", 1)]),
    "cinder-eclipse": dict(
        id="celestial/cinder-eclipse-v1", family=2, seed="9011", starSeed="1730419",
        nebulaSeed="9101771", bodySeed="6230881", primaryRadius="0.22", ringOuter="0",
        sunRadius="0.052", shadingA="0.68", shadingB="1.1", leadBodyRadius="0.05",
        primaryAzimuth="-8", primaryElevation="11", ringInclination="22", sunAzimuth="8",
        sunElevation="13", bodies=[("0.05", "8.8", "12.7", 0), ("0.026", "-34", "-6", 0)]),
    "orbital-foundry": dict(
        id="celestial/orbital-foundry-v1", family=0, seed="2087", starSeed="482119",
        nebulaSeed="7208511", bodySeed="2611073", primaryRadius="0.155", ringOuter="0",
        sunRadius="0.022", shadingA="0.42", shadingB="0.8", leadBodyRadius="0.028",
        primaryAzimuth="-18", primaryElevation="8", ringInclination="24", sunAzimuth="-142",
        sunElevation="18", bodies=[("0.034", "14", "15", 0)]),
}

FLOATS = ["seed", "starSeed", "nebulaSeed", "bodySeed", "primaryRadius", "ringOuter",
          "sunRadius", "shadingA", "shadingB", "leadBodyRadius", "primaryAzimuth",
          "primaryElevation", "ringInclination", "sunAzimuth", "sunElevation"]


def preset(name):
    row = PRESETS[name]
    env = {k: lit(row[k]) for k in FLOATS}
    env["id"] = row["id"]
    env["family"] = row["family"]
    env["bodies"] = [(lit(r), lit(a), lit(e), k) for r, a, e, k in row["bodies"]]
    return env


def compile_seed(seed):
    if seed is None:
        s = 2087
    else:
        s = seed % 10000000  # Python's remainder is already non-negative
    family = [1, 2, 0, 0][s % 4]
    offsets = [134623, 245489, 372193, 578087, 799819, 1037389, 1179931, 1369987, 1512529,
               1670909]
    u = [div((37 * s + c) % 10000, 9999) for c in offsets]
    env = {"id": "celestial/map-seed-%d" % s, "family": family, "seed": float(s)}
    env["starSeed"] = float((65537 * s + 23982941) % 10000000)
    env["nebulaSeed"] = float((65537 * s + 26286979) % 10000000)
    env["bodySeed"] = float((65537 * s + 29009933) % 10000000)
    gas, eclipse = family == 1, family == 2
    env["primaryRadius"] = lerp("0.2", "0.27", u[0]) if gas else (
        lerp("0.16", "0.22", u[0]) if eclipse else lerp("0.145", "0.205", u[0]))
    env["sunRadius"] = lerp("0.045", "0.06", u[1]) if eclipse else lerp("0.018", "0.034", u[1])
    env["shadingA"] = lerp("0.48", "0.82", u[2]) if eclipse else lerp("0.34", "0.72", u[2])
    env["shadingB"] = lerp("1.2", "1.85", u[3]) if gas else lerp("0.75", "1.3", u[3])
    env["ringOuter"] = lerp("1.48", "1.78", u[3]) if gas else 0.0
    env["primaryAzimuth"] = lerp("-24", "-15", u[5]) if eclipse else lerp("-22", "22", u[5])
    env["primaryElevation"] = lerp("4", "12", u[6]) if eclipse else lerp("3", "15", u[6])
    env["ringInclination"] = lerp("22", "38", u[7]) if gas else lerp("18", "32", u[7])
    env["sunAzimuth"] = lerp("4", "12", u[8]) if eclipse else b32.sub(
        env["primaryAzimuth"], lerp("118", "150", u[8]))
    env["sunElevation"] = lerp("10", "18", u[9]) if eclipse else lerp("10", "24", u[9])
    bodies = []
    if eclipse:
        bodies.append((b32.mul(env["sunRadius"], lit("0.96")),
                       min(b32.add(env["sunAzimuth"], lerp("0.45", "1.2", u[4])), 60.0),
                       max(b32.sub(env["sunElevation"], lerp("0.15", "0.55", u[3])), -24.0), 0))
        bodies.append((lerp("0.022", "0.032", u[0]), lerp("-42", "-30", u[5]),
                       lerp("-9", "-3", u[6]), 0))
    else:
        radius = lerp("0.034", "0.062", u[4]) if gas else lerp("0.021", "0.047", u[4])
        bodies.append((radius,
                       clamp(b32.add(env["primaryAzimuth"], lerp("22", "34", u[4])), -60.0, 60.0),
                       min(b32.add(env["primaryElevation"], lerp("7", "13", u[3])), 36.0), 0))
        if gas:
            bodies.append((lerp("0.026", "0.038", u[1]), lerp("-42", "-30", u[5]),
                           lerp("-10", "-4", u[6]), 1))
    env["bodies"] = bodies
    env["leadBodyRadius"] = bodies[0][0]
    return env


def log_line(env, mask, profile):
    kinds = ["rocky", "gas-giant"]
    bodies = "|".join("%s:%s:%s:%s" % (kinds[k], shortest(r), shortest(a), shortest(e))
                      for r, a, e, k in env["bodies"])
    parts = ["[celestial-environment] id=" + env["id"],
             "compiler=celestial-environment-compiler-v8",
             "seed=%d" % round(env["seed"]),
             "family=" + ["rocky", "gas-giant", "eclipse"][env["family"]],
             "starSeed=%d" % round(env["starSeed"]),
             "nebulaSeed=%d" % round(env["nebulaSeed"]),
             "bodySeed=%d" % round(env["bodySeed"])]
    for key in ["primaryRadius", "primaryAzimuth", "primaryElevation", "ringOuter",
                "ringInclination", "sunRadius", "sunAzimuth", "sunElevation"]:
        parts.append("%s=%s" % (key, shortest(env[key])))
    parts += ["secondaryBodies=" + bodies, "previewLayerMask=%d" % mask,
              "previewProfileCode=%d" % profile]
    return " ".join(parts)


def c01(v):
    return min(max(v, 0.0), 1.0)


def source_key(env):
    """The key of the skybox's packed parameters; the mask and lead radius are fixed."""
    def body(i):
        if i >= len(env["bodies"]):
            return [0.5, lit("0.4"), 0.0]
        r, a, e, k = env["bodies"][i]
        return [c01(div(b32.add(a, 60.0), 120.0)), c01(div(b32.add(e, 24.0), 60.0)),
                b32.add(r, 0.25) if k == 1 else r]
    p = [env["seed"], float(env["family"]), 1.0, 0.0,
         div(env["starSeed"], 9999999.0), div(env["nebulaSeed"], 9999999.0),
         div(env["bodySeed"], 9999999.0), 0.0,
         c01(div(b32.add(env["primaryAzimuth"], 45.0), 90.0)),
         c01(div(b32.add(env["primaryElevation"], 12.0), 40.0)),
         c01(div(b32.sub(env["ringInclination"], 8.0), 60.0)),
         c01(div(b32.add(env["sunAzimuth"], 180.0), 360.0)),
         env["primaryRadius"], env["ringOuter"], env["sunRadius"], env["shadingA"],
         1.0 if env["family"] == 1 else 0.0, env["shadingB"], 0.0,
         c01(div(b32.add(env["sunElevation"], 18.0), 54.0))]
    labels = [b"celestial-body-hybrid-v2", b"celestial-environment-compiler-v8",
              b"linear-radiance-v1", b"DVMT0001", b"rgba16f-premultiplied-angular-v1"]
    block = b"".join(label + b"\0" for label in labels)
    assert len(block) == 120
    return hashlib.sha256(block + b"".join(struct.pack("<f", v) for v in p)).hexdigest()


def main():
    envs = [(name, preset(name)) for name in PRESETS]
    for seed in [None, -1, 0, 1, 2, 3, 10000000, 2087, -9223372036854775808]:
        envs.append(("seed:" + ("none" if seed is None else str(seed)), compile_seed(seed)))
    for name, env in envs:
        print("log %s %s" % (name, log_line(env, 15, 0)))
        print("key %s %s" % (name, source_key(env)))


if __name__ == "__main__":
    main()
