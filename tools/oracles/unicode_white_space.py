#!/usr/bin/env python3
"""Prints the code points of Unicode's White_Space property, one hexadecimal value a line, read
from the Unicode Character Database of Debian's unicode-data package."""

import sys

PROP_LIST = "/usr/share/unicode/PropList.txt"


def white_space(path):
    points = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            data = line.split("#", 1)[0].strip()
            if not data:
                continue
            field, prop = (part.strip() for part in data.split(";"))
            if prop != "White_Space":
                continue
            if ".." in field:
                first, last = (int(v, 16) for v in field.split(".."))
            else:
                first = last = int(field, 16)
            points.extend(range(first, last + 1))
    return points


def main():
    for point in white_space(sys.argv[1] if len(sys.argv) > 1 else PROP_LIST):
        print(f"{point:x}")


if __name__ == "__main__":
    main()
