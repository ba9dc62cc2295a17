"""Small helpers shared by the arena tools: canonical JSON, digests, seeded hashes, grid math.

Everything here is integer arithmetic or exact: the tools must write the same bytes on every
machine and every run.
"""
import hashlib
import json

COMPILER_VERSION = "arena-compiler-v2"
GENERATOR_VERSION = "arena-gen-v2"
RULESET_VERSION = "power-grid-v1"
MODULE_PACKS = [{"id": "power-grid-industrial", "version": "1.7.0"}]
CHUNK_CELLS = 4

# Collision categories: support surface, spawn support solid, wall or cover, never stepped up.
SUPPORT = 0x01
SPAWN_SOLID = 0x02
WALL = 0x04
TALL = 0x08

OVERHEAD_WORDS = ("roof", "ceiling", "lintel")

# A staging pad's launch lane, as the match rules test it in whole world units: from 12 behind the
# pad to 36 ahead along its facing, less than 15 to either side. An active ship anywhere in it
# keeps the pad from launching another.
LANE_BEHIND = 12
LANE_AHEAD = 36
LANE_HALF_WIDTH = 15


def canonical_bytes(value):
    """The arena form of canonical JSON: compact, keys in byte order, standard escapes."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


def mix64(x):
    """SplitMix64 finaliser."""
    x &= 0xFFFFFFFFFFFFFFFF
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
    return x ^ (x >> 31)


def seeded_hash(seed, *parts):
    """64-bit FNV-1a over the parts' text, finalised with the seed mixed in."""
    h = 0xCBF29CE484222325
    for part in (str(seed),) + tuple(str(p) for p in parts):
        for byte in part.encode() + b"\x00":
            h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return mix64(h)


def seeded_range(seed, lo, hi, *parts):
    """An integer in [lo, hi] drawn from the seeded hash."""
    return lo + seeded_hash(seed, *parts) % (hi - lo + 1)


def floor_div(a, b):
    return a // b  # Python floors toward negative infinity already


def box_cell_range(centre, half, tile, cells):
    """Cells whose closed extent the closed interval [centre - half, centre + half] touches."""
    lo = max(0, floor_div(centre - half, tile))
    hi = min(cells - 1, floor_div(centre + half, tile))
    return lo, hi


def overhead(box_id):
    segment = box_id.rsplit("/", 1)[-1].lower()
    return any(word in segment for word in OVERHEAD_WORDS)


def blocks_navigation(box):
    """Walls, cover and boundaries close the cells under them; roofs and decks do not."""
    return box["kind"] == "box" and bool(box["categoryBits"] & WALL) and not overhead(box["id"])


def cells_under(box, tile, width, height):
    """Cells whose open interior the box's open XZ extent overlaps."""
    x_lo = box["centerX"] - box["halfExtentX"]
    x_hi = box["centerX"] + box["halfExtentX"]
    z_lo = box["centerZ"] - box["halfExtentZ"]
    z_hi = box["centerZ"] + box["halfExtentZ"]
    for z in range(max(0, floor_div(z_lo, tile)), min(height, -floor_div(-z_hi, tile))):
        for x in range(max(0, floor_div(x_lo, tile)), min(width, -floor_div(-x_hi, tile))):
            if x_lo < (x + 1) * tile and x_hi > x * tile and z_lo < (z + 1) * tile and z_hi > z * tile:
                yield x, z


def words_per_row(width):
    return width // 32 + (1 if width % 32 else 0)


def plane_words(cells, width, height):
    """Navigation layout: bit x % 32 of word z * wordsPerRow + x // 32."""
    per_row = words_per_row(width)
    words = [0] * (per_row * height)
    for x, z in cells:
        words[z * per_row + x // 32] |= 1 << (x % 32)
    return words


def plane_cells(words, width, height):
    per_row = words_per_row(width)
    return {(x, z) for z in range(height) for x in range(width)
            if words[z * per_row + x // 32] >> (x % 32) & 1}


def chosen_model(model, surface_seed):
    """The model a module actually loads: two stems come in three interchangeable variants."""
    variants = {
        "models/modules/cover-1x1.glb": ("models/modules/cover-1x1-v1.glb",
                                         "models/modules/cover-1x1-v2.glb"),
        "models/modules/platform-4x4.glb": ("models/modules/platform-4x4-v1.glb",
                                            "models/modules/platform-4x4-v2.glb"),
    }
    if model in variants and surface_seed % 3:
        return variants[model][surface_seed % 3 - 1]
    return model


# Each chosen model may bring up to two reduced levels of detail.
LOCATORS_PER_MODEL = 3


def physics_ids(arena):
    """Host physics ids of the arena and strategic range: solids packed eight boxes per body per
    chunk, one heightfield per terrain product, tower and relay shield per non-root socket,
    two hangars and 72 deployable bodies."""
    spatial = arena["spatial"]
    solids = sum(-(-chunk["ownedCollisionBoxIndexCount"] // 8) for chunk in spatial["chunks"])
    terrain = (1 if "terrainGeometry" in arena else 0) + len(arena.get("terrainGeometryPatches", []))
    non_root = sum(1 for s in arena["sockets"] if s["kind"] != "hangar-root")
    return {"arena_solids": solids, "terrain": terrain, "strategic": 2 * non_root + 2 + 72,
            "total": solids + terrain + 2 * non_root + 2 + 72, "limit": 208}


def tower_debris_variants(arena):
    products = arena.get("infrastructureAssemblies") or []
    total = 0
    for index, product in enumerate(products):
        if "destruction" not in product["payload"]:
            continue
        users = sum(1 for s in arena["sockets"] if s.get("deploymentAssemblyIndex") == index)
        total += min(users, 4)
    return total


def chunk_model_resources(arena):
    """The largest number of model locators any spatial chunk needs."""
    modules = arena["modules"]
    indices = arena["spatial"]["chunkModuleIndices"]
    largest = 0
    for chunk in arena["spatial"]["chunks"]:
        span = indices[chunk["firstModuleIndex"]:chunk["firstModuleIndex"] + chunk["moduleIndexCount"]]
        models = {chosen_model(modules[m]["model"], modules[m]["surfaceSeed"]) for m in span}
        largest = max(largest, LOCATORS_PER_MODEL * len(models))
    return largest


def in_launch_lane(pad, x, z):
    """Whether the point (x, z) lies in the launch lane of the pad (worldX, worldZ, facingX/Z)."""
    fx, fz = pad["facingX"], pad["facingZ"]
    dx, dz = x - pad["worldX"], z - pad["worldZ"]
    along = fx * dx + fz * dz
    across = abs(fx * dz - fz * dx)
    return -LANE_BEHIND <= along <= LANE_AHEAD and across < LANE_HALF_WIDTH
