"""What a server would offer for a portable map package, read with zipfile and hashlib.

usage: oxmap_offer.py PACKAGE.oxmap

Prints "key value" lines: mapId, gameplaySha256, artifactSha256, packageSha256, packageBytes,
packageVersion, arenaSchemaVersion, compilerVersion, rulesetVersion, generatorVersion and
modulePackSetSha256 (the packs sorted by id then version, id 0x00 version, line feeds between).
"""
import hashlib
import json
import sys
import zipfile


def main() -> int:
    path = sys.argv[1]
    with open(path, "rb") as f:
        package = f.read()
    with zipfile.ZipFile(path) as archive:
        manifest = json.loads(archive.read("manifest.json"))
    packs = sorted((p["id"].encode(), p["version"].encode())
                   for p in manifest["requiredModulePacks"])
    pack_set = hashlib.sha256(b"\n".join(i + b"\x00" + v for i, v in packs)).hexdigest()
    rows = {
        "mapId": manifest["mapId"],
        "gameplaySha256": manifest["gameplaySha256"],
        "artifactSha256": manifest["artifactSha256"],
        "packageSha256": hashlib.sha256(package).hexdigest(),
        "packageBytes": len(package),
        "packageVersion": manifest["packageVersion"],
        "arenaSchemaVersion": manifest["arenaSchemaVersion"],
        "compilerVersion": manifest["compilerVersion"],
        "rulesetVersion": manifest["rulesetVersion"],
        "generatorVersion": manifest["generatorVersion"],
        "modulePackSetSha256": pack_set,
    }
    sys.stdout.write("".join(f"{k} {v}\n" for k, v in rows.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
