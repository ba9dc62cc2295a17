"""Every Unicode scalar value whose str.lower() differs from itself, one per line:
    <code point in hex> <hex of the lower-case form's UTF-8 bytes>
"""
import sys


def main() -> int:
    out = []
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        lower = chr(cp).lower()
        if lower != chr(cp):
            out.append(f"{cp:x} {lower.encode('utf-8').hex()}")
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
