#!/usr/bin/env python3
"""Reference for the acceptance digest of an infrastructure program's transforms.

Stdin: one JSON object per line: {"socket": N, "value": "<binary32 hex>", "flag": 0|1,
"parts": [[parent or -1, index, role, motion_start, motion_end, visible_start,
start_x, start_y, start_z, final_x, final_y, final_z], ...]}.
Stdout: one line per request: the lower-case hex SHA-256, or "none".

Each part starts from its parent's accumulated offsets (a parent outside the program counts as
none), adds the presentation axis of each coordinate, and writes its index, x, z, height (y)
and a visible word; the digest covers the socket index, the value and those records, all
little-endian binary32 and u32.
"""
import hashlib
import json
import math
import struct
import sys

from binary32 import add, f32, mul, sub


def div(a, b):
    return f32(a / b)


def clamp(v, lo, hi):
    if v < lo:
        return lo
    if hi < v:
        return hi
    return v


def axis(start, end, progress, a, b):
    if a == b:
        return a
    if end > start:
        p = clamp(progress, 0.0, 1000.0)
        t = clamp(div(sub(p, f32(start)), sub(f32(end), f32(start))), 0.0, 1.0)
        s = mul(mul(t, t), sub(3.0, mul(2.0, t)))
        return add(a, mul(s, sub(b, a)))
    return b


def digest(request):
    value = struct.unpack("<f", bytes.fromhex(request["value"])[::-1])[0]
    if not math.isfinite(value):
        return "none"
    parts = request["parts"]
    slots = [(0.0, 0.0, 0.0)] * len(parts)
    out = struct.pack("<I", request["socket"]) + struct.pack("<f", value)
    for parent, index, role, m0, m1, vis, sx, sy, sz, fx, fy, fz in parts:
        if index >= len(parts):
            return "none"
        base = slots[parent] if 0 <= parent < len(parts) else (0.0, 0.0, 0.0)
        own = (add(base[0], axis(m0, m1, value, f32(sx), f32(fx))),
               add(base[1], axis(m0, m1, value, f32(sy), f32(fy))),
               add(base[2], axis(m0, m1, value, f32(sz), f32(fz))))
        slots[index] = own
        if role < 3:
            visible = 1
        elif request["flag"]:
            visible = 1 if value >= f32(vis) else 0
        else:
            visible = 0
        out += struct.pack("<Ifff", index, own[0], own[2], own[1]) + struct.pack("<I", visible)
    return hashlib.sha256(out).hexdigest()


def main():
    for line in sys.stdin.read().splitlines():
        if line.strip():
            print(digest(json.loads(line)))


if __name__ == "__main__":
    main()
