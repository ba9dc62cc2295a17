#!/usr/bin/python3
"""Draws a small top-down PNG of a runtime arena: floor, walls, routes, sockets and pads.

    arena_preview.py ID.runtime-arena.json --out PREVIEW.png
    arena_preview.py ID.runtime-arena.json --minimap DIRECTORY

The minimap mode writes DIRECTORY/ID-team-a.png and DIRECTORY/ID-team-b.png: 300 x 180 RGBA
pictures of the map area (277.5 x 157.5 at a margin of 11.25, transparent around it) laid out as
the tracking HUD maps world points, so that the enemy side is at the top of each team's picture.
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


def png_rgba(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


MINIMAP_W, MINIMAP_H = 300, 180
MAP_MARGIN, MAP_W, MAP_H = 11.25, 277.5, 157.5
MINIMAP_COLOURS = {
    "void": (10, 16, 24, 235), "floor": (58, 70, 82, 255), "platform": (86, 100, 112, 255),
    "blocked": (26, 30, 38, 255), "route": (64, 150, 190, 255), "relay": (240, 200, 60, 255),
    "power-core": (240, 140, 60, 255), "own": (73, 231, 192, 255), "enemy": (255, 91, 108, 255),
}


def map_position(x, z, world_x, world_z, team):
    """The tracking HUD's map mapping: world (x, z) to picture pixels for team 1 or 2."""
    if team == 1:
        fx, fy = z / world_z, 1.0 - x / world_x
    else:
        fx, fy = 1.0 - z / world_z, x / world_x
    fx = min(max(fx, 0.0), 1.0)
    fy = min(max(fy, 0.0), 1.0)
    return fx * MAP_W + MAP_MARGIN, fy * MAP_H + MAP_MARGIN


def world_of_pixel(px, py, world_x, world_z, team):
    fx = (px - MAP_MARGIN) / MAP_W
    fy = (py - MAP_MARGIN) / MAP_H
    if team == 1:
        return (1.0 - fy) * world_x, fx * world_z
    return fy * world_x, (1.0 - fx) * world_z


def hangar_point(hangar, sockets):
    socket = sockets[hangar["rootSocketIndex"]]
    x = hangar.get("compiledObjectiveWorldX", socket["worldX"])
    z = hangar.get("compiledObjectiveWorldZ", socket["worldZ"])
    return x, z


def minimap(arena, team):
    w, h, t = arena["grid"]["width"], arena["grid"]["height"], arena["grid"]["tileSize"]
    world_x, world_z = w * t, h * t
    nav = arena["navigation"]
    walkable = lib.plane_cells(nav["walkableWords"], w, h)
    blocked = lib.plane_cells(nav["blockedWords"], w, h)
    platform = lib.plane_cells(nav["platformWords"], w, h)
    route = {(c % w, c // w) for c in arena["edgeRouteCellIndices"]}
    pixels = [[(0, 0, 0, 0)] * MINIMAP_W for _ in range(MINIMAP_H)]
    for py in range(MINIMAP_H):
        for px in range(MINIMAP_W):
            cx, cy = px + 0.5, py + 0.5
            if not (MAP_MARGIN <= cx <= MAP_MARGIN + MAP_W and MAP_MARGIN <= cy <= MAP_MARGIN + MAP_H):
                continue
            x, z = world_of_pixel(cx, cy, world_x, world_z, team)
            cell = (min(int(x // t), w - 1), min(int(z // t), h - 1))
            name = ("blocked" if cell in blocked else "route" if cell in route
                    else "platform" if cell in platform else "floor" if cell in walkable
                    else "void")
            pixels[py][px] = MINIMAP_COLOURS[name]

    def disc(x, z, radius, colour):
        mx, my = map_position(x, z, world_x, world_z, team)
        for py in range(int(my - radius) - 1, int(my + radius) + 2):
            for px in range(int(mx - radius) - 1, int(mx + radius) + 2):
                if 0 <= px < MINIMAP_W and 0 <= py < MINIMAP_H and \
                        (px + 0.5 - mx) ** 2 + (py + 0.5 - my) ** 2 <= radius * radius:
                    pixels[py][px] = colour

    for socket in arena["sockets"]:
        kind = "power-core" if socket["kind"] == "power-core" else "relay"
        disc(socket["worldX"], socket["worldZ"], 2.5, MINIMAP_COLOURS[kind])
    own_slot = "team-a" if team == 1 else "team-b"
    for hangar in arena["hangars"]:
        x, z = hangar_point(hangar, arena["sockets"])
        disc(x, z, 4.5, MINIMAP_COLOURS["own" if hangar["teamSlot"] == own_slot else "enemy"])
    return png_rgba(MINIMAP_W, MINIMAP_H, [[c for p in row for c in p] for row in pixels])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("arena")
    parser.add_argument("--out")
    parser.add_argument("--minimap")
    args = parser.parse_args()
    if (args.out is None) == (args.minimap is None):
        parser.error("give exactly one of --out and --minimap")
    arena = json.loads(Path(args.arena).read_bytes())
    if args.minimap is not None:
        directory = Path(args.minimap)
        directory.mkdir(parents=True, exist_ok=True)
        for team, name in ((1, "team-a"), (2, "team-b")):
            (directory / f"{arena['arenaId']}-{name}.png").write_bytes(minimap(arena, team))
        return 0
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
