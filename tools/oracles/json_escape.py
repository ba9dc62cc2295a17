"""Expected writer output for single characters, from Python's json.dumps.

usage: json_escape.py > lines "<hex of the character's UTF-8 bytes> <hex of standard> <hex of solidus>"

standard is json.dumps(c, ensure_ascii=False); the solidus style differs only in writing '/' as
backslash-solidus. Covers every ASCII character and a set of non-ASCII ones across all UTF-8
lengths.
"""
import json
import sys

NON_ASCII = [0x80, 0x9F, 0xA0, 0xE9, 0x7FF, 0x800, 0x2028, 0x2029, 0xD7FF, 0xE000, 0xFEFF,
             0xFFFD, 0xFFFF, 0x10000, 0x1D11E, 0x10FFFF]


def main() -> int:
    lines = []
    for cp in list(range(0x80)) + NON_ASCII:
        c = chr(cp)
        standard = json.dumps(c, ensure_ascii=False)
        solidus = standard.replace("/", "\\/")
        lines.append(" ".join(s.encode("utf-8").hex() for s in (c, standard, solidus)))
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
