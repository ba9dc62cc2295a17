#!/usr/bin/python3
"""For each line of standard input, "1" when Python's ipaddress reads it as an IPv6 address
without a scope, else "0"."""
import ipaddress
import sys

for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    try:
        ok = "%" not in line and ipaddress.IPv6Address(line) is not None
    except ValueError:
        ok = False
    print(f"{line} {1 if ok else 0}")
