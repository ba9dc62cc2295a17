"""The arena form of canonical JSON, from Python's json module.

    arena_canonical.py shuffle PATH SEED
stdout, framed as byte count, line feed, bytes: the document re-serialised with indent=2 and every
object's keys in a seeded shuffled order; then json.dumps(sort_keys=True, separators=(',', ':'),
ensure_ascii=False) of it; then the SHA-256 of those bytes in hexadecimal.
"""
import hashlib
import json
import random
import sys


def shuffled(value, rng):
    if isinstance(value, dict):
        keys = list(value)
        rng.shuffle(keys)
        return {k: shuffled(value[k], rng) for k in keys}
    if isinstance(value, list):
        return [shuffled(v, rng) for v in value]
    return value


def frame(data):
    sys.stdout.buffer.write(str(len(data)).encode() + b"\n" + data)


def main():
    mode, path, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
    assert mode == "shuffle"
    with open(path, "rb") as f:
        document = json.load(f)
    messy = json.dumps(shuffled(document, random.Random(seed)), indent=2, ensure_ascii=False).encode()
    canonical = json.dumps(document, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()
    frame(messy)
    frame(canonical)
    frame(hashlib.sha256(canonical).hexdigest().encode())
    return 0


if __name__ == "__main__":
    sys.exit(main())
