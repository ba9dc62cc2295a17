"""SHA-256 reference for the drav_core tests: hashlib's digest of each message.

usage: sha256_digests.py < MESSAGES

Standard input holds one message per line as lower-case hexadecimal (an empty line is the empty
message); standard output gets one line per message: its digest as 64 lower-case hex digits.
"""
import hashlib
import sys


def main() -> int:
    out = []
    for line in sys.stdin.read().split("\n")[:-1]:
        out.append(hashlib.sha256(bytes.fromhex(line)).hexdigest())
    sys.stdout.write("".join(d + "\n" for d in out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
