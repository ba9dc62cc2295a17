#!/usr/bin/python3
"""Grapheme cluster boundaries by the regex module's \\X (extended grapheme clusters).

Reads one JSON string per line on standard input and prints, for each, the UTF-8 byte offset of
every cluster's start followed by the text's length in bytes, separated by spaces.
"""

import json
import sys

import regex


def main():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        text = json.loads(line)
        offsets = [0]
        at = 0
        for cluster in regex.findall(r"\X", text):
            at += len(cluster.encode("utf-8"))
            offsets.append(at)
        print(" ".join(str(o) for o in offsets))


if __name__ == "__main__":
    main()
