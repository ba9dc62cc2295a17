"""Reference for the destruction seed of an elimination. Written from the rule, independent of the
C++ code.

Input (stdin): one elimination per line: victim tick sequence weapon has_impact px py pz dx dy dz
speed (decimal; the impact fields are ignored when has_impact is 0).
Output: one seed (decimal) per line.
"""
import sys

M = 2**32 - 1
SALT = [0x51F29D31, 0xA74C68E5, 0x6D2B79F3, 0x8BF143AD, 0xD3195C67, 0x47A6E219]


def rotl(x, k):
    return ((x << k) | (x >> (32 - k))) & M


def f(x):
    x ^= x >> 16
    x = (x * 0x7FEB352D) & M
    x ^= x >> 15
    x = (x * 0x846CA68B) & M
    x ^= x >> 16
    return x


def g(x):
    x ^= x >> 16
    x = (x * 0x7FEB352D) & M
    x ^= x >> 15
    x = (x * 0x846CA68B) & M
    return x


def h(x):
    x = (x * 0x7FEB352D) & M
    x ^= x >> 15
    x = (x * 0x846CA68B) & M
    return x


def seed(victim, tick, sequence, weapon, impact):
    t = tick if tick < 2**32 else 0
    s = sequence if sequence < 2**32 else 0
    x = ((victim * 0x9E3779B9) & M) ^ rotl(t, 11) ^ s ^ SALT[weapon]
    x = f(x)
    if impact is not None:
        px, py, pz, dx, dy, dz, speed = impact
        px, py, pz = px & M, py & M, pz & M
        dx, dy, dz = dx & 0xFFFF, dy & 0xFFFF, dz & 0xFFFF
        x = g(x ^ px)
        x = g(x ^ (x >> 16) ^ py)
        x = g(x ^ (x >> 16) ^ pz)
        x = h(x ^ dx)
        x = h(x ^ dy)
        x = h(x ^ dz)
        x = f(x ^ (x >> 16) ^ speed)
    return x if x != 0 else 1


for line in sys.stdin.read().splitlines():
    v = [int(p) for p in line.split()]
    if not v:
        continue
    impact = tuple(v[5:12]) if v[4] else None
    print(seed(v[0], v[1], v[2], v[3], impact))
