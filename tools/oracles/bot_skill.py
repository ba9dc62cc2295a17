#!/usr/bin/env python3
"""Reference for the bots' identity hashes: 32-bit FNV-1a, the deterministic skill profile and
the decoy-flare reaction delay.

Each stdin line is one request:
  fnv TEXT                     -> FNV-1a 32 of TEXT's bytes as 8 lower-case hex digits ("fnv"
                                  alone hashes the empty text)
  skill DIGESTHEX PILOT ROLE   -> "hold kind aggression caution reflex retreat"
  flare RATE SALT KEY          -> the reaction delay in ticks
"""

import math
import sys

M32 = (1 << 32) - 1
PRIME = 16777619


def fnv1a32(data):
    h = 2166136261
    for byte in data:
        h = ((h ^ byte) * PRIME) & M32
    return h


def skill(digest_hex, pilot, role):
    h = fnv1a32(digest_hex.lower().encode("ascii"))
    h = ((h ^ pilot) * PRIME) & M32
    f = ((h ^ role) * PRIME) & M32
    aggression_bias = (-20, 100, 40)[role]
    caution_bias = (80, -20, 40)[role]
    aggression = aggression_bias + f % 181 + 620
    caution = (f >> 7) % 201 + caution_bias + 600
    reflex = (f >> 14) % 181 + (role * 60) % 256 + 600
    retreat = (f >> 21) % 101 + 220
    hold = (f >> 25) % 19 + 72
    return hold, 2, aggression, caution, reflex, retreat


def flare(rate, salt, key):
    lower = max(1, math.ceil(rate / 4))
    upper = max(1, math.ceil(rate * 400 / 1000))
    return lower + (salt * 1103515247 + key * 12347) % (upper - lower + 1)


def main():
    for line in sys.stdin:
        words = line.rstrip("\n").split(" ")
        kind = words[0]
        if kind == "fnv":
            text = " ".join(words[1:])
            print("%08x" % fnv1a32(text.encode("utf-8")))
        elif kind == "skill":
            print(" ".join(str(v) for v in skill(words[1], int(words[2]), int(words[3]))))
        elif kind == "flare":
            print(flare(int(words[1]), int(words[2]), int(words[3])))
        elif kind == "":
            continue
        else:
            raise SystemExit("unknown request " + kind)


if __name__ == "__main__":
    main()
