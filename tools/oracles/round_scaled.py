"""Reference for the replicated integer of a runtime float: r(v, k) = clamp(floor(v*k + 0.5)),
each arithmetic step in binary32, the floor saturated to 64 bits (NaN gives 0), then clamped to
the signed 32-bit range.

Reads lines "<k bits> <v bits>" (binary32 patterns in hexadecimal) from standard input and
writes one decimal result per line.
"""
import math
import struct
import sys

from binary32 import add, mul

I64_MIN, I64_MAX = -(1 << 63), (1 << 63) - 1
I32_MIN, I32_MAX = -(1 << 31), (1 << 31) - 1


def from_bits(text):
    return struct.unpack("<f", int(text, 16).to_bytes(4, "little"))[0]


def saturate_i64(x):
    if math.isnan(x):
        return 0
    if math.isinf(x):
        return I64_MAX if x > 0 else I64_MIN
    return max(I64_MIN, min(I64_MAX, math.floor(x)))


def round_scaled(v, k):
    wide = saturate_i64(add(mul(v, k), 0.5))
    return max(I32_MIN, min(I32_MAX, wide))


def main():
    out = []
    for line in sys.stdin:
        k_bits, v_bits = line.split()
        out.append(str(round_scaled(from_bits(v_bits), from_bits(k_bits))))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
