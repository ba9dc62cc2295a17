#!/usr/bin/python3
"""Independent reading of a packaged arena catalogue: the admitted entries' paths and identities.

    arena_catalogue_entries.py CATALOGUE [--dumps OUT]

Prints one line per entry: "entry <position> <path> <arenaId> <gameplay> <artifact>", where the
path is the catalogue's directory, "/Maps/" and the file name. With --dumps, also writes the same
document as Python's compact json.dumps to OUT.
"""
import json
import sys
from pathlib import Path


def main():
    catalogue = Path(sys.argv[1])
    document = json.loads(catalogue.read_bytes())
    if len(sys.argv) == 4 and sys.argv[2] == "--dumps":
        Path(sys.argv[3]).write_text(json.dumps(document, separators=(",", ":")))
    directory = str(catalogue).rsplit("/", 1)[0]
    for position, entry in enumerate(document["maps"]):
        print("entry", position, f"{directory}/Maps/{entry['filename']}", entry["arenaId"],
              entry["sourceGameplaySha256"], entry["artifactSha256"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
