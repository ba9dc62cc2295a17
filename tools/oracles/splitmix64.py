#!/usr/bin/env python3
"""Reference for the bots' SplitMix64-based timing: the plasma burst cadence, the projectile
dodge duration and the dodge reaction delay.

Each stdin line is one request:
  mix X                                  -> the finaliser of X
  cadence SALT SEED REFLEX AGGRESSION N  -> "PERIOD BITS": BITS has N characters, 1 when the
                                            trigger is held on tick 0..N-1 of the solution
  dodge RATE SEED SALT KEY               -> dodge duration in ticks
  reaction RATE SEED SALT KEY REFLEX     -> reaction delay in ticks
  side BOT THREAT SEED                   -> the dodge side tried first: 1 or -1
"""

import sys

M64 = (1 << 64) - 1
U32 = (1 << 32) - 1
GOLDEN = 0x9E3779B97F4A7C15


def mix(x):
    x &= M64
    x ^= x >> 30
    x = (x * 0xBF58476D1CE4E5B9) & M64
    x ^= x >> 27
    x = (x * 0x94D049BB133111EB) & M64
    x ^= x >> 31
    return x


def cadence(salt, seed, reflex, aggression):
    s = (seed ^ ((salt * GOLDEN) & M64)) & M64
    g = mix(s ^ 0x6E319AB4F2087DC5) & 1
    a = mix(s ^ 0xC59D41E783A62BF0) & 1
    m = mix(s ^ 0xC59D41E783A62BF1) & 1
    v = mix(s ^ 0x92B85F3C17D4E6A0) % 10
    e = mix(s ^ 0x92B85F3C17D4E6A1) % 10
    band = (min(max(reflex, 300), 900) - 300) // 300
    p1 = a - band + 7
    p2 = m - band + 7
    first = (5 if g else 10) * p1
    second = (10 if g else 5) * p2
    charge = (42 * min(aggression, 1000)) // 1000
    pattern = []
    pattern += [1 if k % p1 == 0 else 0 for k in range(first)]
    pattern += [0] * (v + 6)
    pattern += [1 if k % p2 == 0 else 0 for k in range(second)]
    pattern += [0] * (e + 6)
    pattern += [1] * (charge + 18) + [0]
    return pattern


def ticks(rate, ms):
    product = rate * ms
    t = -((-product) // 1000)  # ceiling
    return min(max(1, t), U32)


def evasion(seed, salt, key, constant):
    x = seed ^ ((salt * GOLDEN) & M64) ^ ((key * 0xBF58476D1CE4E5B9) & M64) ^ constant
    return mix(x)


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        kind, values = words[0], [int(w) for w in words[1:]]
        if kind == "mix":
            print(mix(values[0]))
        elif kind == "cadence":
            salt, seed, reflex, aggression, n = values
            pattern = cadence(salt, seed, reflex, aggression)
            bits = "".join(str(pattern[k % len(pattern)]) for k in range(n))
            print(len(pattern), bits)
        elif kind == "dodge":
            rate, seed, salt, key = values
            print(ticks(rate, evasion(seed, salt, key, 0x8CB92BAA31DD4F27) % 201 + 360))
        elif kind == "reaction":
            rate, seed, salt, key, reflex = values
            x = evasion(seed, salt, key, 0x5B8D80B39F8742E1)
            ms = x % 81 + 360 - trunc_div(reflex * 160 - 48000, 600)
            print(ticks(rate, ms))
        elif kind == "side":
            bot, threat, seed = values
            h = mix(((bot * GOLDEN) & M64) ^ (((threat * 0xBF58476D1CE4E5B9) & M64) ^ seed)
                    ^ 0x63D835F63EB489A5)
            print(1 if h & 1 == 0 else -1)
        else:
            raise SystemExit("unknown request " + kind)


if __name__ == "__main__":
    main()
