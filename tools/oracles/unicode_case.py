"""Oracle of the full case mappings: one line per Unicode scalar value whose str.upper() or
str.lower() differs from itself, "code upper lower" with the code point in hexadecimal and each
mapping as the hexadecimal of its UTF-8 bytes ("-" when the mapping leaves it unchanged).

Written apart from tools/unicode/case_tables.py; both read Python's own Unicode data.

Usage: unicode_case.py OUTPUT
"""
import sys


def main():
    lines = []
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        char = chr(cp)
        upper, lower = char.upper(), char.lower()
        if upper == char and lower == char:
            continue
        show = lambda text: "-" if text == char else text.encode("utf-8").hex()
        lines.append(f"{cp:x} {show(upper)} {show(lower)}")
    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
