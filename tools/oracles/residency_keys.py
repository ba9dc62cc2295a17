"""Content-key reference for the drav_residency tests.

usage: residency_keys.py < SPECS

Each input line is "name storage format digest-hex dep-name...", where every dependency names an
earlier line. Each output line is "name key-hex" with
key = sha256(b"residency-v1" + pack("<II", storage, format) + digest + dependency keys).
"""
import hashlib
import struct
import sys


def main() -> int:
    keys = {}
    out = []
    for line in sys.stdin.read().splitlines():
        if not line.strip():
            continue
        name, storage, fmt, digest, *deps = line.split()
        material = b"residency-v1" + struct.pack("<II", int(storage), int(fmt))
        material += bytes.fromhex(digest)
        for dep in deps:
            material += keys[dep]
        keys[name] = hashlib.sha256(material).digest()
        out.append(f"{name} {keys[name].hex()}\n")
    sys.stdout.write("".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
