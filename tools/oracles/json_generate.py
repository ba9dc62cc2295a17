"""Random JSON documents for the reader and writer tests, deterministic for a given seed.

usage: json_generate.py text|dumps COUNT SEED > framed documents

  text   documents written token by token: blanks of all four kinds between tokens, strings
         mixing raw UTF-8 with every escape (surrogate pairs, \\u0000, either hex case), numbers
         in every spelling (-0, fractions, exponents with e/E/+/-, 40-digit integers, 1e400),
         repeated keys (also spelled with escapes), objects of up to 30 members, nesting up to 12
         levels.
  dumps  json.dumps(x, separators=(',', ':'), ensure_ascii=False) of random Python values.

Framing: the decimal byte length, a line feed, then the bytes; repeated.
"""
import json
import random
import sys

BLANKS = [" ", "\t", "\n", "\r"]
SIMPLE_ESCAPES = ['\\"', "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"]
KEYS = ["a", "b", "id", "name", "", "x1", "Ab", "ключ", "a/b"]
RAW_PIECES = ["a", "Z", "0", " ", "/", "~", "\x7f", "é", "ß", "€", "中", "\u2028", "\ufeff",
              "\U0001d11e", "\U0010ffff", "😀", "Ω"]


def blanks(rng: random.Random) -> str:
    if rng.random() < 0.6:
        return ""
    return "".join(rng.choice(BLANKS) for _ in range(rng.randint(1, 3)))


def u_escape(rng: random.Random, unit: int) -> str:
    text = f"{unit:04x}"
    return "\\u" + (text.upper() if rng.random() < 0.5 else text)


def string_body(rng: random.Random, max_pieces: int = 8) -> str:
    parts = []
    for _ in range(rng.randint(0, max_pieces)):
        r = rng.random()
        if r < 0.45:
            parts.append(rng.choice(RAW_PIECES))
        elif r < 0.65:
            parts.append(rng.choice(SIMPLE_ESCAPES))
        elif r < 0.8:
            cp = rng.choice([0, 0x1f, 0x41, 0x7f, 0x80, 0xe9, 0x7ff, 0x800, 0xfffd, 0xffff,
                             rng.randint(1, 0xd7ff), rng.randint(0xe000, 0xffff)])
            parts.append(u_escape(rng, cp))
        elif r < 0.9:
            cp = rng.randint(0x10000, 0x10ffff)
            v = cp - 0x10000
            parts.append(u_escape(rng, 0xd800 + (v >> 10)) + u_escape(rng, 0xdc00 + (v & 0x3ff)))
        else:
            parts.append("".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(
                rng.randint(1, 40))))
    return "".join(parts)


def spell_key(rng: random.Random, key: str) -> str:
    """A spelling of the decoded `key`, letters and digits sometimes as \\u escapes."""
    out = []
    for ch in key:
        if ch in '"\\' or ord(ch) < 0x20:
            out.append(json.dumps(ch)[1:-1])
        elif ch.isascii() and ch.isalnum() and rng.random() < 0.3:
            out.append(u_escape(rng, ord(ch)))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def number(rng: random.Random) -> str:
    r = rng.random()
    if r < 0.2:
        return str(rng.randint(-1000, 1000))
    if r < 0.3:
        return rng.choice(["0", "-0", "0.0", "-0.0", "0e0", "-0E-0", "1E+2", "1.50", "1e400",
                           "-1e400", "1e-400", "5e-324", "2.2250738585072014e-308"])
    if r < 0.4:
        return ("-" if rng.random() < 0.5 else "") + str(rng.randint(10 ** 39, 10 ** 40 - 1))
    sign = "-" if rng.random() < 0.4 else ""
    integer = "0" if rng.random() < 0.3 else str(rng.randint(1, 10 ** rng.randint(1, 18)))
    fraction = ""
    if rng.random() < 0.7:
        fraction = "." + "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 20)))
    exponent = ""
    if rng.random() < 0.5:
        exponent = rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randint(0, 400))
    return sign + integer + fraction + exponent


def value_text(rng: random.Random, depth: int) -> str:
    # Containers thin out with depth so that documents stay a few kilobytes.
    r = rng.random() - depth * 0.06
    if depth >= 12 or r < 0.3:
        s = rng.random()
        if s < 0.35:
            return number(rng)
        if s < 0.75:
            return '"' + string_body(rng) + '"'
        return rng.choice(["true", "false", "null"])
    if r < 0.6:
        items = [value_text(rng, depth + 1) for _ in range(rng.randint(0, 6))]
        inner = ",".join(blanks(rng) + item + blanks(rng) for item in items)
        return "[" + (inner if items else blanks(rng)) + "]"
    keys = []
    members = []
    # Mostly small objects; some past the reader's switch from comparing keys to hashing them.
    size = rng.randint(0, 7) if rng.random() < 0.85 else rng.randint(9, 30)
    for _ in range(size):
        if keys and rng.random() < 0.25:
            key = rng.choice(keys)  # a repeated key, usually spelled another way
        else:
            key = rng.choice(KEYS) if rng.random() < 0.5 else json.loads(
                '"' + string_body(rng, 3) + '"')
            keys.append(key)
        members.append(blanks(rng) + spell_key(rng, key) + blanks(rng) + ":" + blanks(rng) +
                       value_text(rng, depth + 1) + blanks(rng))
    return "{" + (",".join(members) if members else blanks(rng)) + "}"


def python_value(rng: random.Random, depth: int):
    r = rng.random()
    if depth >= 10 or r < 0.5:
        s = rng.random()
        if s < 0.2:
            return rng.randint(-10 ** 20, 10 ** 20)
        if s < 0.4:
            return rng.choice([0.0, -0.0, 1.5, 1e-7, 1e300, 5e-324, rng.uniform(-1e6, 1e6),
                               rng.random() * 10 ** rng.randint(-300, 300)])
        if s < 0.85:
            chars = [chr(rng.choice([rng.randint(0, 0x7f), rng.randint(0x80, 0xd7ff),
                                     rng.randint(0xe000, 0x10ffff)]))
                     for _ in range(rng.randint(0, 12))]
            return "".join(chars)
        return rng.choice([True, False, None])
    if r < 0.75:
        return [python_value(rng, depth + 1) for _ in range(rng.randint(0, 6))]
    return {"".join(rng.choice("abcAB/é\"\\\n\x01") for _ in range(rng.randint(0, 4))):
            python_value(rng, depth + 1) for _ in range(rng.randint(0, 6))}


def frame(payload: bytes) -> bytes:
    return str(len(payload)).encode() + b"\n" + payload


def main() -> int:
    mode, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        if mode == "text":
            doc = blanks(rng) + value_text(rng, 1) + blanks(rng)
        elif mode == "dumps":
            doc = json.dumps(python_value(rng, 1), separators=(",", ":"), ensure_ascii=False)
        else:
            raise SystemExit(f"unknown mode {mode}")
        out.append(frame(doc.encode("utf-8")))
    sys.stdout.buffer.write(b"".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
