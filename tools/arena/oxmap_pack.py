#!/usr/bin/python3
"""Packs a canonical runtime arena (and an optional PNG preview) into a portable map package.

    oxmap_pack.py --arena ID.runtime-arena.json [--preview PREVIEW.png]
                  (--source ID.arena.json | --title TITLE --author AUTHOR) --out ID.oxmap

The package is the one canonical stored ZIP the game reads: entries in byte order of their names,
stored, dated 1 January 1980 with no time, made on MS-DOS, version 2.0, no extras, no comments,
no attributes. The arena must already be canonical; the manifest is written canonical.
"""
import argparse
import json
import sys
import zipfile
from pathlib import Path

import arenalib as lib


def manifest_for(arena_bytes, preview_bytes, title, author):
    arena = json.loads(arena_bytes)
    compatibility = arena["compatibility"]
    packs = {(p["id"], p["version"]) for p in compatibility.get("modulePacks") or []}
    digest = lib.sha256_hex(arena_bytes)
    manifest = {
        "packageVersion": 1,
        "arenaSchemaVersion": arena["schemaVersion"],
        "compilerVersion": arena["compilerVersion"],
        "rulesetVersion": compatibility["rulesetVersion"],
        "generatorVersion": compatibility["generatorVersion"],
        "artifactSha256": digest,
        "runtimeArena": {"byteCount": len(arena_bytes), "path": "runtime-arena.json",
                         "sha256": digest},
        "mapId": arena["arenaId"],
        "title": title,
        "author": author,
        "gameplaySha256": arena["sourceGameplaySha256"],
        # Unique and in byte order of id, then version (UTF-8 keeps code point order).
        "requiredModulePacks": [{"id": i, "version": v} for i, v in sorted(packs)],
    }
    if preview_bytes is not None:
        manifest["preview"] = {"byteCount": len(preview_bytes), "path": "preview.png",
                               "sha256": lib.sha256_hex(preview_bytes)}
    return lib.canonical_bytes(manifest)


def write_package(path, entries):
    """`entries`: (name, bytes) pairs. Written to a seekable file, so no data descriptors."""
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_STORED) as archive:
        for name, data in sorted(entries, key=lambda e: e[0].encode()):
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.create_system = 0
            info.compress_type = zipfile.ZIP_STORED
            archive.writestr(info, data)
            # writestr fills in rw------- permissions; the central directory is written at
            # close, so clearing them here keeps the attributes 0.
            info.external_attr = 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arena", required=True)
    parser.add_argument("--preview")
    parser.add_argument("--source", help="authored arena source holding title and author")
    parser.add_argument("--title")
    parser.add_argument("--author")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    arena_bytes = Path(args.arena).read_bytes()
    if lib.canonical_bytes(json.loads(arena_bytes)) != arena_bytes:
        print(f"oxmap_pack: {args.arena} is not a canonical runtime arena", file=sys.stderr)
        return 1
    title, author = args.title, args.author
    if args.source:
        source = json.loads(Path(args.source).read_bytes())
        title, author = source["title"], source["author"]
    if not title or not author:
        print("oxmap_pack: a title and an author are required", file=sys.stderr)
        return 1
    preview = Path(args.preview).read_bytes() if args.preview else None
    entries = [("manifest.json", manifest_for(arena_bytes, preview, title, author)),
               ("runtime-arena.json", arena_bytes)]
    if preview is not None:
        entries.append(("preview.png", preview))
    write_package(args.out, entries)
    return 0


if __name__ == "__main__":
    sys.exit(main())
