#!/usr/bin/python3
"""Independent sector model plan of a runtime arena document, and the other values a fresh arena
candidate starts with.

    arena_sector_plan.py ARENA_JSON

Prints "counters <collision boxes>", then
"resource <i> <locator>" per distinct model locator in order of first use, "set <i> <indices>"
per distinct chunk set, and "sector <i> <set or -> <minX> <minZ> <maxX> <maxZ>" per chunk.
"""
import json
import sys

VARIANTS = {
    "models/modules/cover-1x1.glb": ["models/modules/cover-1x1-v1.glb",
                                     "models/modules/cover-1x1-v2.glb"],
    "models/modules/platform-4x4.glb": ["models/modules/platform-4x4-v1.glb",
                                        "models/modules/platform-4x4-v2.glb"],
}


def chosen(model, seed):
    if model in VARIANTS and seed % 3:
        return VARIANTS[model][seed % 3 - 1]
    return model


def lods(path):
    if "." not in path:
        return []
    if not (path.startswith("models/modules/barrier-") or
            path.startswith("models/modules/hab-block-")):
        return []
    stem, extension = path.rsplit(".", 1)
    if extension.lower() != "glb" or stem.endswith("-lod1") or stem.endswith("-lod2"):
        return []
    return [stem + "-lod1.glb", stem + "-lod1.glb"]


def main():
    arena = json.loads(open(sys.argv[1], "rb").read())
    print("counters", len(arena["collisionBoxes"]))
    resources = []
    module_sets = []
    for module in arena["modules"]:
        path = chosen(module["model"], module["surfaceSeed"])
        indices = set()
        for locator in [path] + lods(path):
            if locator not in resources:
                resources.append(locator)
            indices.add(resources.index(locator))
        module_sets.append(indices)
    for i, locator in enumerate(resources):
        print("resource", i, locator)
    spatial = arena["spatial"]
    table = spatial["chunkModuleIndices"]
    sets = []
    for i, chunk in enumerate(spatial["chunks"]):
        first, count = chunk["firstModuleIndex"], chunk["moduleIndexCount"]
        union = set()
        for module in table[first:first + count]:
            union |= module_sets[module]
        label = "-"
        if union:
            key = sorted(union)
            if key not in sets:
                sets.append(key)
                print("set", len(sets) - 1, " ".join(map(str, key)))
            label = str(sets.index(key))
        print("sector", i, label, chunk["cellMinX"], chunk["cellMinZ"],
              chunk["cellMaxXExclusive"], chunk["cellMaxZExclusive"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
