#!/usr/bin/env python3
"""Reference for narrowing a 64-bit float through its shortest decimal text.

Each stdin line is a 64-bit float as 16 lower-case hex digits of its bit pattern. Each answer
line is "71" for a non-finite value or one beyond the largest binary32, otherwise the binary32
that glibc's strtof reads from Python's repr of the value (the shortest text that reads back as
the same double), as 8 hex digits.
"""
import ctypes
import math
import struct
import sys

LIBC = ctypes.CDLL("libc.so.6")
LIBC.strtof.restype = ctypes.c_float
LIBC.strtof.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]
FLT_MAX = 3.4028234663852886e38


def narrow(x):
    if not math.isfinite(x) or abs(x) > FLT_MAX:
        return "71"
    value = LIBC.strtof(repr(x).encode("ascii"), None)
    return "%08x" % struct.unpack("<I", struct.pack("<f", value))[0]


def main():
    out = []
    for line in sys.stdin.read().split():
        x = struct.unpack("<d", bytes.fromhex(line)[::-1])[0]
        out.append(narrow(x))
    print("\n".join(out))


if __name__ == "__main__":
    main()
