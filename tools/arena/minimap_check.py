#!/usr/bin/python3
"""Checks the packaged minimap pictures of the given runtime arenas.

    minimap_check.py --pictures DIRECTORY ID.runtime-arena.json...

For each arena both pictures must be 300 x 180 RGBA PNGs that PIL reads, drawing them again must
give the same bytes, the corners of the margin must be transparent, and each hangar's colour
(teal for the picture's own team, red for the enemy) must sit within 2 pixels of where the
tracking HUD's map mapping puts the hangar, the enemy's in the upper half of the map area.
"""
import argparse
import json
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image

TOOL = Path(__file__).with_name("arena_preview.py")
OWN = (73, 231, 192, 255)
ENEMY = (255, 91, 108, 255)


def map_position(x, z, world_x, world_z, team):
    # Written out again here rather than imported: the check must not share the tool's code.
    if team == 1:
        fx, fy = z / world_z, 1.0 - x / world_x
    else:
        fx, fy = 1.0 - z / world_z, x / world_x
    fx, fy = min(max(fx, 0.0), 1.0), min(max(fy, 0.0), 1.0)
    return fx * 277.5 + 11.25, fy * 157.5 + 11.25


def nearest(image, colour, x, y):
    best = None
    for py in range(image.height):
        for px in range(image.width):
            if image.getpixel((px, py)) == colour:
                d = ((px + 0.5 - x) ** 2 + (py + 0.5 - y) ** 2) ** 0.5
                best = d if best is None else min(best, d)
    return best


def check(arena_path, pictures, again):
    failures = []
    arena = json.loads(Path(arena_path).read_bytes())
    arena_id = arena["arenaId"]
    grid = arena["grid"]
    world_x, world_z = grid["width"] * grid["tileSize"], grid["height"] * grid["tileSize"]
    subprocess.run([sys.executable, str(TOOL), str(arena_path), "--minimap", str(again)],
                   check=True)
    for team, name in ((1, "team-a"), (2, "team-b")):
        path = pictures / f"{arena_id}-{name}.png"
        if path.read_bytes() != (again / path.name).read_bytes():
            failures.append(f"{path.name}: a second drawing differs")
        image = Image.open(path)
        image.load()
        if image.size != (300, 180) or image.mode != "RGBA":
            failures.append(f"{path.name}: {image.size} {image.mode}")
            continue
        if image.getpixel((0, 0))[3] != 0 or image.getpixel((299, 179))[3] != 0:
            failures.append(f"{path.name}: the margin is not transparent")
        for hangar in arena["hangars"]:
            socket = arena["sockets"][hangar["rootSocketIndex"]]
            x = hangar.get("compiledObjectiveWorldX", socket["worldX"])
            z = hangar.get("compiledObjectiveWorldZ", socket["worldZ"])
            mx, my = map_position(x, z, world_x, world_z, team)
            own = hangar["teamSlot"] == name
            d = nearest(image, OWN if own else ENEMY, mx, my)
            if d is None or d > 2.0:
                failures.append(f"{path.name}: hangar {hangar['id']} not drawn at ({mx}, {my})")
            if not own and not my < 90.0:
                failures.append(f"{path.name}: the enemy hangar is not in the upper half")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pictures", required=True)
    parser.add_argument("arenas", nargs="+")
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as again:
        for arena in args.arenas:
            failures += check(arena, Path(args.pictures), Path(again))
    for failure in failures:
        print(failure)
    print(f"{len(args.arenas)} arenas, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
