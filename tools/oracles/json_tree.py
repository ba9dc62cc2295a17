"""Reference trees for the JSON reader: Python's json module reads each document and prints its
tree in a plain tagged form that the C++ tests write for their own trees.

usage: json_tree.py keep_all|last_wins < framed documents > framed dumps

Framing, both ways: the decimal byte length, a line feed, then the bytes; repeated. A document
Python refuses is answered with the frame "!".

Tree form (byte lengths, strings as UTF-8):
  null n   true t   false f   number #<len>:<source text>   string s<len>:<bytes>
  array [<values>]   object {<key string><value>...}
keep_all keeps every member in order (object_pairs_hook=list); last_wins folds repeated keys as
a dict does (first position, last value).
"""
import json
import sys


class Number(str):
    """A number's source text, told apart from a string."""


class Object(list):
    """Members of an object as (key, value) pairs."""


def refuse_constant(name):
    raise ValueError(f"{name} is not JSON")


def read_frames(data: bytes):
    pos = 0
    while pos < len(data):
        nl = data.index(b"\n", pos)
        length = int(data[pos:nl])
        yield data[nl + 1:nl + 1 + length]
        pos = nl + 1 + length


def frame(payload: bytes) -> bytes:
    return str(len(payload)).encode() + b"\n" + payload


def dump(value, out: list) -> None:
    # Explicit stack: the documents nest up to 127 levels.
    stack = [value]
    while stack:
        v = stack.pop()
        if isinstance(v, bytes):  # pre-rendered closing bracket
            out.append(v)
        elif v is None:
            out.append(b"n")
        elif v is True:
            out.append(b"t")
        elif v is False:
            out.append(b"f")
        elif isinstance(v, Number):
            text = v.encode()
            out.append(b"#%d:" % len(text) + text)
        elif isinstance(v, str):
            text = v.encode("utf-8", errors="surrogatepass")
            out.append(b"s%d:" % len(text) + text)
        elif isinstance(v, Object):
            out.append(b"{")
            stack.append(b"}")
            for key, member in reversed(v):
                stack.append(member)
                stack.append(key)
        elif isinstance(v, list):
            out.append(b"[")
            stack.append(b"]")
            stack.extend(reversed(v))
        else:
            raise TypeError(type(v))


def main() -> int:
    mode = sys.argv[1]
    if mode == "keep_all":
        hook = Object
    elif mode == "last_wins":
        def hook(pairs):
            return Object(dict(pairs).items())
    else:
        raise SystemExit(f"unknown mode {mode}")
    out = []
    for document in read_frames(sys.stdin.buffer.read()):
        try:
            value = json.loads(document.decode("utf-8"), object_pairs_hook=hook,
                               parse_int=Number, parse_float=Number,
                               parse_constant=refuse_constant)
        except (ValueError, RecursionError):
            out.append(frame(b"!"))
            continue
        parts = []
        dump(value, parts)
        out.append(frame(b"".join(parts)))
    sys.stdout.buffer.write(b"".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
