#!/usr/bin/python3
"""Draws a small top-down PNG of a runtime arena: floor, walls, routes, sockets and pads.

    arena_preview.py ID.runtime-arena.json --out PREVIEW.png
"""
import argparse
import json
import struct
import sys
import zlib
from pathlib import Path

import arenalib as lib

SCALE = 4
COLOURS = {
    "void": (12, 14, 18), "floor": (70, 74, 80), "platform": (104, 110, 118),
    "blocked": (32, 34, 40), "route": (40, 170, 220), "relay": (240, 200, 60),
    "power-core": (240, 120, 40), "hangar-root": (220, 60, 70), "pad": (120, 220, 140),
}


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("arena")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    arena = json.loads(Path(args.arena).read_bytes())
    w, h, t = arena["grid"]["width"], arena["grid"]["height"], arena["grid"]["tileSize"]
    nav = arena["navigation"]
    walkable = lib.plane_cells(nav["walkableWords"], w, h)
    blocked = lib.plane_cells(nav["blockedWords"], w, h)
    platform = lib.plane_cells(nav["platformWords"], w, h)
    route = {(c % w, c // w) for c in arena["edgeRouteCellIndices"]}
    marks = {(s["worldX"] // t, s["worldZ"] // t): s["kind"] for s in arena["sockets"]}
    for hangar in arena["hangars"]:
        for pad in hangar.get("stagingPads") or []:
            marks[(pad["worldX"] // t, pad["worldZ"] // t)] = "pad"
    rows = []
    for z in range(h):
        row = []
        for x in range(w):
            cell = (x, z)
            name = marks.get(cell) or ("blocked" if cell in blocked else "route" if cell in route
                                       else "platform" if cell in platform
                                       else "floor" if cell in walkable else "void")
            row += list(COLOURS[name]) * SCALE
        rows += [row] * SCALE
    Path(args.out).write_bytes(png(w * SCALE, h * SCALE, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
