#!/usr/bin/env python3
"""Reference for the team director's hashes: the candidate fingerprint, the roster hash and the
execution-capacity hash, in wrapping 64-bit arithmetic.

Reads one list per stdin line and answers one decimal hash per line:
  candidates K P S H W C D ...   directive kind K (0 Expand, 1 DefendStructure, 2 Cut, 3 Recover,
                                 4 AttackHangar, 5 DefendHangar, 6 ReservePatrol), priority P,
                                 socket S, hangar side H, link weight W, cut stage C, designated D
  roster R X Y ...               24 entries by bot id; role R 255 marks an empty entry
  capacities K T S L ...         target kind K (0 Expand, 1 DefendStructure, 2 DefendHangar, 3 Cut,
                                 4 Recover, 5 AttackHangar, 6 ReservePatrol), team T, socket S,
                                 limit L
"""

import sys

MASK = (1 << 64) - 1
OFFSET = 0x14650FB0739D0383
PRIME = 0x100000001B3

# Directive kind -> class code.
CLASS_CODE = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 1, 6: 5}


def candidate_fingerprint(values):
    h = OFFSET
    for i in range(0, len(values), 7):
        kind, priority, socket, hangar, weight, stage, designated = values[i:i + 7]
        if kind in (0, 1, 2):
            payload = socket
        elif kind == 3:
            payload = socket + 65536 * hangar
        else:
            payload = hangar
        cut = kind == 2
        for term in (CLASS_CODE[kind], payload, priority, designated if cut else 0,
                     weight if cut else 0):
            h = (h * PRIME + term) & MASK
        if cut:
            for term in (int(stage == 2), int(stage == 3), int(stage == 3 and designated == 1)):
                h = (h * PRIME + term) & MASK
        else:
            h = (h * PRIME * PRIME * PRIME) & MASK
    return h


def roster_hash(values):
    h = 17
    for bot in range(24):
        role, x, y = values[3 * bot:3 * bot + 3]
        if role == 255:
            continue
        h = (h * 961 + 31 * bot + role) & MASK
        h = (h * 31 + (x & MASK)) & MASK
        h = (h * 31 + (y & MASK)) & MASK
    return h


def capacity_hash(values):
    h = OFFSET
    for i in range(0, len(values), 4):
        kind, team, socket, limit = values[i:i + 4]
        if kind in (0, 1, 3):
            payload = socket
        elif kind == 4:
            payload = socket + 65536 * team
        else:
            payload = team
        h = (h * PRIME + payload) & MASK
        h = (h * PRIME + limit) & MASK
    return h


def main():
    out = []
    for line in sys.stdin.read().splitlines():
        parts = line.split()
        if not parts:
            continue
        values = [int(p) for p in parts[1:]]
        if parts[0] == "candidates":
            out.append(candidate_fingerprint(values))
        elif parts[0] == "roster":
            out.append(roster_hash(values))
        elif parts[0] == "capacities":
            out.append(capacity_hash(values))
        else:
            raise SystemExit("unknown list " + parts[0])
    sys.stdout.write("".join("%d\n" % h for h in out))


if __name__ == "__main__":
    main()
