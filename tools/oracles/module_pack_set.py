"""Module-pack-set digest reference for the map offer and the client's map checks.

usage: module_pack_set.py < SETS

Each line of standard input is one set: packs separated by single spaces, each pack written as
<id hex>:<version hex> (either may be empty); an empty line is the empty set. Standard output
gets one line per set: SHA-256 over the packs in ascending byte order of (id, version), each pack
written as id, a zero byte and version, with a line feed between packs.
"""
import hashlib
import sys


def digest(line: str) -> str:
    packs = []
    for item in line.split(" ") if line else []:
        id_hex, version_hex = item.split(":")
        packs.append((bytes.fromhex(id_hex), bytes.fromhex(version_hex)))
    packs.sort()
    body = b"\n".join(pack_id + b"\x00" + version for pack_id, version in packs)
    return hashlib.sha256(body).hexdigest()


def main() -> int:
    lines = sys.stdin.read().split("\n")[:-1]
    sys.stdout.write("".join(digest(line) + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
