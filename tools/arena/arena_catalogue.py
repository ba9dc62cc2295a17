#!/usr/bin/python3
"""Writes the packaged arena catalogue and the plain arena list from the shipped arena files.

    arena_catalogue.py --order content/arenas/catalogue.json --maps PACKAGE/Maps
                       --out PACKAGE/MapCatalogue.json --list PACKAGE/Maps/catalogue.txt

The order is the explicit arena-id list of the order file; the first arena is the default. The
list names the same files in the same order, one per line, so a strict launch of its first line
finds the catalogue's first entry.
"""
import argparse
import json
import sys
from pathlib import Path

import arenalib as lib


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--order", required=True)
    parser.add_argument("--maps", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--list", required=True)
    args = parser.parse_args()
    order = json.loads(Path(args.order).read_bytes())["order"]
    maps = []
    for position, arena_id in enumerate(order):
        filename = f"{arena_id}.runtime-arena.json"
        raw = (Path(args.maps) / filename).read_bytes()
        arena = json.loads(raw)
        if arena["arenaId"] != arena_id:
            print(f"arena_catalogue: {filename} holds arena {arena['arenaId']!r}", file=sys.stderr)
            return 1
        maps.append({
            "order": position,
            "filename": filename,
            "arenaId": arena_id,
            "sourceGameplaySha256": arena["sourceGameplaySha256"],
            "artifactSha256": lib.sha256_hex(raw),
            "schemaVersion": arena["schemaVersion"],
            "compilerVersion": arena["compilerVersion"],
            "generatorVersion": arena["compatibility"]["generatorVersion"],
            "rulesetVersion": arena["compatibility"]["rulesetVersion"],
            "source": f"Maps/{filename}",
        })
    catalogue = {
        "schemaVersion": 1,
        "order": "explicit-arena-id-list-v1",
        "sourceMode": "published",
        "defaultArenaId": order[0],
        # The authority digest covers the ids in order, each ended by a line feed.
        "orderAuthoritySha256": lib.sha256_hex("".join(i + "\n" for i in order).encode()),
        "maps": maps,
    }
    Path(args.out).write_text(json.dumps(catalogue, indent=2) + "\n")
    Path(args.list).write_text("".join(m["filename"] + "\n" for m in maps))
    return 0


if __name__ == "__main__":
    sys.exit(main())
