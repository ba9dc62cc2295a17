#!/usr/bin/env python3
"""The UI toolkit's deterministic text measurer, computed independently in binary32.

Each input line: text as hexadecimal UTF-8 (or "-" for the empty text), size, line height,
letter spacing, max width, max lines, scale, text scale. Each output line: width, height, line
count, baseline, and the UTF-16 length of the text.
"""
import math
import sys

from binary32 import f32

I32_MAX = 2**31 - 1
I32_MIN = -(2**31)


def to_i32(x):
    """Truncation toward zero, saturating, NaN giving 0."""
    if math.isnan(x):
        return 0
    if x >= 2**31:
        return I32_MAX
    if x <= -(2**31):
        return I32_MIN
    return int(x)


def utf16_units(s):
    return len(s.encode("utf-16-le")) // 2


def measure(text, size, line_height, spacing, max_width, max_lines, scale, text_scale):
    size_px = to_i32(math.floor(f32(f32(f32(size * scale) * text_scale) + 0.5)))
    letter_px = to_i32(math.floor(f32(f32(spacing * scale) + 0.5)))
    advance = max(f32(f32(f32(0.6) * f32(size_px)) + f32(letter_px)), 1.0)
    line_px = to_i32(math.floor(f32(f32(text_scale * f32(line_height * scale)) + 0.5)))
    line_h = max(line_px, 1)
    unbounded = max_width > 999_999_999
    per_line = 0 if unbounded else max(1, to_i32(f32(f32(max_width) / advance)))
    rows = 0
    longest = 0
    for piece in text.split("\n"):
        n = utf16_units(piece)
        if unbounded:
            rows += 1
            longest = max(longest, n)
        else:
            rows += max(1, -(-n // per_line))
            longest = max(longest, min(n, per_line))
    lines = rows if max_lines < 0 else min(rows, max(max_lines, 1))
    width = max(0, min(to_i32(f32(advance * f32(longest))), max_width))
    height = min(lines, I32_MAX) * line_h
    baseline = to_i32(f32(f32(line_h) * f32(0.8)))
    return width, height, lines, baseline


def main():
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        text = "" if fields[0] == "-" else bytes.fromhex(fields[0]).decode("utf-8")
        size, line_height, spacing = (f32(float(v)) for v in fields[1:4])
        max_width, max_lines = int(fields[4]), int(fields[5])
        scale, text_scale = (f32(float(v)) for v in fields[6:8])
        w, h, n, b = measure(text, size, line_height, spacing, max_width, max_lines, scale,
                             text_scale)
        print(w, h, n, b, utf16_units(text))


if __name__ == "__main__":
    main()
