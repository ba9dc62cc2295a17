"""Canonical form of ship JSON documents, and their artifact identity, for the ship data tests.

Reads a JSON array of document texts on standard input. For each document writes one line:
    canonical <hex of the canonical UTF-8 bytes>
or, with the argument "identity", the identity line:
    identity <24 hex digits>
where the identity is the first 12 bytes of the SHA-256 of the canonical form taken with the
root's "artifactID" set to "".

The canonical form: no blanks; numbers exactly as written (raw text hooks); strings escaped
as Python's json does with ensure_ascii off, then every "/" as "\\/"; object keys sorted by
(key.lower() as UTF-8, key as UTF-8).
"""
import hashlib
import json
import sys


class Raw:
    def __init__(self, text):
        self.text = text


def pairs(items):
    seen = set()
    for key, _ in items:
        if key in seen:
            raise ValueError(f"duplicate key {key!r}")
        seen.add(key)
    return items


def scalar(value):
    if isinstance(value, Raw):
        return value.text
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    return json.dumps(value, ensure_ascii=False).replace("/", "\\/")


class Object(list):
    """An object's (key, value) pairs in document order."""


def load(text):
    return json.loads(text, parse_float=Raw, parse_int=Raw,
                      object_pairs_hook=lambda items: Object(pairs(items)))


def render(value):
    if isinstance(value, Object):
        ordered = sorted(value, key=lambda kv: (kv[0].lower().encode("utf-8"),
                                                kv[0].encode("utf-8")))
        return "{" + ",".join(scalar(k) + ":" + render(v) for k, v in ordered) + "}"
    if isinstance(value, list):
        return "[" + ",".join(render(v) for v in value) + "]"
    return scalar(value)


def main() -> int:
    documents = json.load(sys.stdin)
    identity = len(sys.argv) > 1 and sys.argv[1] == "identity"
    for text in documents:
        value = load(text)
        if identity:
            value = Object((k, "" if k == "artifactID" else v) for k, v in value)
            digest = hashlib.sha256(render(value).encode("utf-8")).digest()
            print("identity", digest[:12].hex())
        else:
            print("canonical", render(value).encode("utf-8").hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
