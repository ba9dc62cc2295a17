"""Reference for the bots' arena seed: FNV-1a over the UTF-16 code units of the arena id with a
fixed offset, then a 64-bit finaliser. Independent of the C++ code.

Input (stdin): one arena id per line, as hexadecimal UTF-8 bytes ("-" for the empty id).
Output: one line per id, "<hex input> <seed as decimal>".
"""
import sys

MASK = 2**64 - 1
OFFSET = 0x14650FB02F821624
PRIME = 0x100000001B3


def seed(text):
    h = OFFSET
    units = text.encode("utf-16-le")
    for i in range(0, len(units), 2):
        unit = units[i] | (units[i + 1] << 8)
        h = ((h ^ unit) * PRIME) & MASK
    if h == 0:
        return 0x4F56455243484152
    x = (h * PRIME) & MASK
    x ^= x >> 33
    x = (x * 0x9E3779B97F4A7C15) & MASK
    x ^= x >> 29
    return x


for line in sys.stdin.read().split():
    text = "" if line == "-" else bytes.fromhex(line).decode("utf-8")
    print(line, seed(text))
