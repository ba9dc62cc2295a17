"""Oracle of two character classes, one line per scalar value class change.

Written independently of the generators: letters and digits come from str.isalpha() (the
letter categories) and str.isdecimal() (Nd); White_Space comes from the Unicode data's
PropList.txt when Debian's unicode-data is installed, else from str.isspace() without the four
information separators U+001C to U+001F (which Python counts as space and White_Space does not).

Output lines: "L first last" for each letter-or-digit range and "W first last" for each
White_Space range, hexadecimal.

Usage: unicode_classes.py OUTPUT
"""
import os
import sys

PROPLIST = "/usr/share/unicode/PropList.txt"


def white_space():
    points = set()
    if os.path.exists(PROPLIST):
        with open(PROPLIST, encoding="utf-8") as source:
            for line in source:
                body = line.split("#", 1)[0].strip()
                if not body:
                    continue
                span, prop = (part.strip() for part in body.split(";"))
                if prop != "White_Space":
                    continue
                first, _, last = span.partition("..")
                points.update(range(int(first, 16), int(last or first, 16) + 1))
        return points
    return {cp for cp in range(0x110000) if chr(cp).isspace() and not 0x1C <= cp <= 0x1F}


def ranges(points):
    out = []
    for cp in sorted(points):
        if out and out[-1][1] == cp - 1:
            out[-1][1] = cp
        else:
            out.append([cp, cp])
    return out


def main() -> int:
    letters = {
        cp
        for cp in range(0x110000)
        if not 0xD800 <= cp <= 0xDFFF and (chr(cp).isalpha() or chr(cp).isdecimal())
    }
    with open(sys.argv[1], "w", encoding="ascii", newline="\n") as out:
        for first, last in ranges(letters):
            out.write(f"L {first:x} {last:x}\n")
        for first, last in ranges(white_space()):
            out.write(f"W {first:x} {last:x}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
