"""Writes the game's generated models under an asset folder.

Usage: generate.py ASSETS_DIR [MAPS_DIR...]
Writes the primitives (models/cube.glb, models/plane.glb,
models/blocks/default/block-default.glb), the fixed models the arena presentation names, the
systems archive's products that no arena places, and every
model path of the runtime arenas in each MAPS_DIR (*.runtime-arena.json) (modules with their
"-lod1" and "-lod2" levels, infrastructure components). Files whose bytes would not change are left alone.
"""
import glob
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shapes  # noqa: E402

# World units per grid cell of the default arena; module models are sized to it.
TILE = 16.0

GREY = [0.62, 0.64, 0.66, 1.0]
STEEL = [0.48, 0.52, 0.56, 1.0]
ENERGY = [0.2, 0.75, 0.95, 1.0]


def box(low, high):
    return shapes.box(low, high)


def centred_box(width, height, depth, base=0.0):
    return box([-width / 2, base, -depth / 2], [width / 2, base + height, depth / 2])


def tower(sides, radius, height):
    return [shapes.prism(sides, radius, height)]


def primitives():
    return {
        "models/cube.glb": ("cube", [box([-0.5] * 3, [0.5] * 3)], shapes.WHITE),
        # 10 x 10 units in XZ: the launch plane scales from this size.
        "models/plane.glb": ("plane", [shapes.plane(5.0, 5.0)], shapes.WHITE),
        # One unit per cell: the fallback scales it by the footprint in cells.
        "models/blocks/default/block-default.glb":
            ("block-default", [box([-0.5, 0.0, -0.5], [0.5, 1.0, 0.5])], shapes.WHITE),
    }


def fixed_models():
    out = {
        "models/modules/space-skybox.glb": ("space-skybox", [shapes.inward_sphere(16, 32)],
                                            shapes.WHITE),
        # Towers stand on their base; the fallback scales give about a third of a tile tall.
        "models/modules/relay-tower.glb": ("relay-tower", tower(16, 1.5, 5.75), STEEL),
        "models/modules/relay-tower-lod1.glb": ("relay-tower", tower(8, 1.5, 5.75), STEEL),
        "models/modules/relay-tower-lod2.glb": ("relay-tower", tower(4, 1.5, 5.75), STEEL),
        "models/modules/power-core-tower.glb": ("power-core-tower", tower(12, 1.6, 7.2), STEEL),
        # The hangar core is 86 units wide and 36 tall before its tile scale.
        "models/modules/hangar-power-core.glb": ("hangar-power-core", tower(16, 43.0, 36.0),
                                                 ENERGY),
        "models/modules/hangar-power-core-lod1.glb": ("hangar-power-core", tower(8, 43.0, 36.0),
                                                      ENERGY),
        "models/modules/hangar-power-core-lod2.glb": ("hangar-power-core", tower(4, 43.0, 36.0),
                                                      ENERGY),
        "models/modules/hangar-power-core-petal.glb":
            ("hangar-power-core-petal", [centred_box(20.0, 10.0, 12.0)], ENERGY),
        # Unit length along x, centred: the conduit scales x by its length.
        "models/modules/power-conduit.glb":
            ("power-conduit", [box([-0.5, -0.15, -0.15], [0.5, 0.15, 0.15])], ENERGY),
        "models/modules/power-junction.glb":
            ("power-junction", [box([-0.35] * 3, [0.35] * 3)], ENERGY),
    }
    # The guided rocket: 2 m along +Z (tail at -1, nose tip at +1) in the ship's conventions
    # (metres, y up, z forward), a body, a narrower nose and a cross of tail fins.
    out["models/ordnance/guided-rocket-v1.glb"] = ("guided-rocket-v1", [
        shapes.prism(12, 0.11, 1.55, axis=2, start=-1.0),
        shapes.prism(12, 0.065, 0.45, axis=2, start=0.55),
        box([-0.3, -0.015, -1.0], [0.3, 0.015, -0.7]),
        box([-0.015, -0.3, -1.0], [0.015, 0.3, -0.7]),
    ], STEEL)
    turret = "models/deployables/grid-turret-v1/"
    parts = {
        "foundation": [centred_box(4.0, 0.6, 4.0)],
        "chassis": [centred_box(2.4, 1.2, 2.4)],
        "power-core": [shapes.prism(8, 0.5, 1.0)],
        "mount-yaw-cradle": [centred_box(1.6, 0.5, 1.6)],
        "mount-cannon": [centred_box(0.9, 0.6, 0.9), shapes.prism(8, 0.22, 2.5, axis=2)],
        "mount-laser": [centred_box(0.8, 0.5, 0.8), shapes.prism(6, 0.16, 2.8, axis=2)],
        "mount-missile": [centred_box(1.2, 0.8, 1.4)],
        "mount-emp": [shapes.prism(12, 0.6, 0.6)],
        "fabrication-lattice": [centred_box(4.4, 3.0, 4.4)],
        "anchor": [centred_box(0.4, 0.8, 0.4)],
        "service-field": [shapes.prism(24, 3.0, 0.1)],
    }
    for name, meshes in parts.items():
        out[turret + name + ".glb"] = (name, meshes, GREY)
    # The nominal modules whether or not a shipped arena places them: the 4 x 4 platform tile
    # (the systems archive shows it, the fixture arenas' decks stand on it) and the cover block,
    # each with the two variants the presentation chooses among by surface seed, and the
    # boundary and the ridge the archive shows.
    for stem in ("platform-4x4", "cover-1x1"):
        for variant, suffix in enumerate(("", "-v1", "-v2")):
            out[f"models/modules/{stem}{suffix}.glb"] = (
                stem, module_meshes(stem, True, variant), GREY)
    for stem in ("boundary-1x4", "industrial-ridge-tall-2x2"):
        out[f"models/modules/{stem}.glb"] = (stem, module_meshes(stem, True), GREY)
    return out


# The systems archive's products that no packaged arena places, at the archive's own scale: a grid
# cell is 40 units there, and each model is sized to the focus points the archive aims at (its
# overview looks at 0.48 of a structure's height).
ARCHIVE_CELL = 40.0


def archive_models():
    cell = ARCHIVE_CELL
    hab = 2 * cell

    def hab_block(raised):
        # Two 37-unit levels, the upper one set back; the raised block carries a roof cap to 80.
        meshes = [centred_box(hab, 37.0, hab), centred_box(hab - 4.0, 37.0, hab - 4.0, base=37.0)]
        if raised:
            meshes.append(centred_box(hab * 0.6, 6.0, hab * 0.6, base=74.0))
        return meshes

    half = 2 * cell  # the hangar is 4 x 4 cells
    hangar = [
        # The sunken bay's floor, its two side walls, back wall and roof over the rear part.
        box([-half, -16.0, -half], [half, -14.0, half]),
        box([-half, -16.0, -half], [-half + 8.0, 96.0, half]),
        box([half - 8.0, -16.0, -half], [half, 96.0, half]),
        box([-half, -16.0, -half], [half, 96.0, -half + 8.0]),
        box([-half, 88.0, -half], [half, 96.0, cell]),
        # The phase-field conditioning cassette on the west wall, its field-feed service run and
        # the reconstruction emitter's aperture below the deck.
        box([-half + 8.0, 4.0, -32.0], [-56.0, 20.0, -8.0]),
        box([-half + 8.0, -4.0, -22.0], [-50.0, 0.0, -18.0]),
        box([-46.0, -14.0, -24.0], [-38.0, -10.0, -16.0]),
        # The quench and release interlocks at the bay's mouth.
        box([-10.0, -14.0, 50.0], [10.0, 2.0, 58.0]),
    ]
    return {
        "models/modules/hab-block-2x2-l2-flat.glb": ("hab-block-2x2-l2-flat", hab_block(False),
                                                     GREY),
        "models/modules/hab-block-2x2-l2-raised.glb": ("hab-block-2x2-l2-raised",
                                                       hab_block(True), GREY),
        "models/generated/structure/"
        "9ae4f667034ab13eaa5f0fbc74c710b909f019d848827f250c852474f771ab30/"
        "hangar-complex-v1-gameplay.glb": ("hangar-complex-v1-gameplay", hangar, STEEL),
    }


def placement(stem):
    """(tile, height) of a stem the arena generator sized to its solid ("...-WxD-tT-hH"): its
    cells are T units and its solid H units tall from its base; None for a nominal stem."""
    placed = re.search(r"-t(\d+)-h(\d+)$", stem)
    return (float(placed.group(1)), float(placed.group(2))) if placed else None


def module_height(stem):
    placed = placement(stem)
    if placed:
        # The detailed tier's cap (a quarter of the body) ends at the solid's top.
        return placed[1] / 1.25
    if "platform" in stem:
        return 1.0
    if "hab-block" in stem:
        levels = re.search(r"-l(\d+)", stem)
        return 4.0 * (int(levels.group(1)) if levels else 2)
    if "ridge" in stem:
        return 10.0
    if "boundary" in stem:
        return 8.0
    if "barrier" in stem:
        return 5.0
    if "cover" in stem:
        return 2.0
    return 4.0


def module_size(stem):
    size = re.search(r"-(\d+)x(\d+)", stem)
    width, depth = (int(size.group(1)), int(size.group(2))) if size else (1, 1)
    placed = placement(stem)
    tile = placed[0] if placed else TILE
    return width * tile, depth * tile


def module_meshes(stem, detailed, variant=0):
    """The module's footprint box; the detailed tier carries a raised cap on top."""
    w, d = module_size(stem)
    h = module_height(stem) * (1.0 + 0.1 * variant)
    meshes = [centred_box(w, h, d)]
    if detailed:
        meshes.append(centred_box(w * 0.6, h * 0.25, d * 0.6, base=h))
    return meshes


# A habitat level is this tall; its windows are a band at mid-height of each level.
LEVEL = 4.0
WINDOW_HEIGHT = 2.0
WINDOW_PITCH = 4.0
# Windows stand this far out of their wall so that they never share its depth.
WINDOW_STANDOFF = 0.05
# Emissive groups 1 to 16: one bit each of the habitat lighting's variation mask.
WINDOW_GROUPS = 16


def face(low, high, axis, side):
    """One face of the box from `low` to `high`: the face across `axis` (0 x, 2 z) on its low
    (side 0) or high (side 1) end, with its outward normal."""
    positions, normals, triangles = shapes.box(low, high)
    k = 2 * axis + side
    return (positions[4 * k:4 * k + 4], normals[4 * k:4 * k + 4],
            [(a - 4 * k, b - 4 * k, c - 4 * k) for a, b, c in triangles[2 * k:2 * k + 2]])


def facade_windows(facades, height, first_group=0):
    """Window panels on vertical walls, as emissive-group parts. A facade is (axis, plane,
    outward, u0, u1, gaps): the wall lies across `axis` (0: x = plane, running along z; 2:
    z = plane, running along x) from u0 to u1, facing `outward` (+1 or -1); gaps are (g0, g1,
    top) spans of the wall without windows below `top` (doorways, passages). Groups run 1 to 16
    in the order the windows are made, so that every bit of a block's variation mask lights some
    of them."""
    parts = []
    count = 0
    levels = max(1, int(height // LEVEL))
    for axis, plane, outward, u0, u1, gaps in facades:
        columns = max(1, int((u1 - u0) // WINDOW_PITCH))
        pitch = (u1 - u0) / columns
        width = min(2.6, pitch * 0.65)
        at = plane + outward * WINDOW_STANDOFF
        for level in range(levels):
            y0 = level * LEVEL + (LEVEL - WINDOW_HEIGHT) / 2
            y1 = y0 + WINDOW_HEIGHT
            for column in range(columns):
                c = u0 + (column + 0.5) * pitch
                a, b = c - width / 2, c + width / 2
                if any(a < g1 and b > g0 and y0 < top for g0, g1, top in gaps):
                    continue
                if axis == 0:
                    low, high = [at, y0, a], [at, y1, b]
                else:
                    low, high = [a, y0, at], [b, y1, at]
                side = 1 if outward > 0 else 0
                group = (first_group + count) % WINDOW_GROUPS + 1
                parts.append(shapes.glowing(face(low, high, axis, side), group))
                count += 1
    return parts


def doorway(x0, x1, z0, z1, h, recess, door_w, door_h, south=True, east=True):
    """The solid from (x0, z0) to (x1, z1) with a recessed doorway in the middle of its south
    (-z) and east (+x) faces: the core set back by `recess` behind those faces, and each face's
    slab around its door gap (left, right, lintel)."""
    sx = x1 - recess if east else x1
    meshes = [box([x0, 0.0, z0 + recess if south else z0], [sx, h, z1])]
    mx, mz = (x0 + x1) / 2, (z0 + z1) / 2
    if south:
        meshes += [box([x0, 0.0, z0], [mx - door_w / 2, h, z0 + recess]),
                   box([mx + door_w / 2, 0.0, z0], [sx, h, z0 + recess]),
                   box([mx - door_w / 2, door_h, z0], [mx + door_w / 2, h, z0 + recess])]
    if east:
        meshes += [box([x1 - recess, 0.0, z0], [x1, h, mz - door_w / 2]),
                   box([x1 - recess, 0.0, mz + door_w / 2], [x1, h, z1]),
                   box([x1 - recess, door_h, mz - door_w / 2], [x1, h, mz + door_w / 2])]
    return meshes


# The C block's plan, in the block's own units: its rear (west) wing is one cell deep and its
# two arms one cell wide, round a courtyard that opens to the east. A bore runs along x through
# the rear wing from the west face into the courtyard, off the block's middle.
C_WING = 16.0
C_BORE_Z = -32.0
C_BORE_WIDTH = 6.4
C_BORE_HEIGHT = 7.5


def c_block_plan(w, d):
    x0, x1, z0, z1 = -w / 2, w / 2, -d / 2, d / 2
    inner = x0 + C_WING
    bore0, bore1 = C_BORE_Z - C_BORE_WIDTH / 2, C_BORE_Z + C_BORE_WIDTH / 2
    return x0, x1, z0, z1, inner, bore0, bore1


def c_block(stem, detailed):
    """The C block: the rear wing (split round the bore) and the two arms; the detailed tier adds
    doorways on the south arm's south and east faces, the roof cap on the rear wing and the
    windows."""
    w, d = module_size(stem)
    h = module_height(stem)
    x0, x1, z0, z1, inner, bore0, bore1 = c_block_plan(w, d)
    meshes = [box([x0, 0.0, z0], [inner, h, bore0]),
              box([x0, 0.0, bore1], [inner, h, z1]),
              box([x0, C_BORE_HEIGHT, bore0], [inner, h, bore1]),
              box([inner, 0.0, z1 - C_WING], [x1, h, z1])]
    if not detailed:
        meshes.append(box([inner, 0.0, z0], [x1, h, z0 + C_WING]))
        return meshes
    recess, door_w, door_h = 2.0, 6.0, min(7.0, h * 0.6)
    meshes += doorway(inner, x1, z0, z0 + C_WING, h, recess, door_w, door_h)
    # Guide kerbs along the foot of both bore walls.
    meshes += [box([x0, 0.0, bore0], [inner, 0.6, bore0 + 0.5]),
               box([x0, 0.0, bore1 - 0.5], [inner, 0.6, bore1])]
    meshes.append(box([x0 + 2.0, h, z0 + 2.0], [inner - 2.0, h + h * 0.25, z1 - 2.0]))
    mid = (inner + x1) / 2
    door = [(mid - door_w / 2, mid + door_w / 2, door_h)]
    east_door = [(z0 + C_WING / 2 - door_w / 2, z0 + C_WING / 2 + door_w / 2, door_h)]
    bore = [(bore0, bore1, C_BORE_HEIGHT)]
    facades = [
        (0, x0, -1, z0, z1, bore),                      # the rear face, round the bore's mouth
        (2, z0, -1, x0, x1, door),                      # the south face
        (2, z1, 1, x0, x1, []),                         # the north face
        (0, x1, 1, z0, z0 + C_WING, east_door),         # the south arm's end
        (0, x1, 1, z1 - C_WING, z1, []),                # the north arm's end
        (0, inner, 1, z0 + C_WING, z1 - C_WING, bore),  # the courtyard face of the rear wing
    ]
    return meshes + facade_windows(facades, h)


def doorway_block(stem):
    """A habitat block whose south (-z) and east (+x) facades hold a recessed doorway and whose
    four facades carry windows; the C block is its own plan (c_block)."""
    if "-c-" in stem:
        return c_block(stem, True)
    w, d = module_size(stem)
    h = module_height(stem)
    x0, x1, z0, z1 = -w / 2, w / 2, -d / 2, d / 2
    recess, door_w, door_h = 2.0, min(6.0, w / 3), min(7.0, h * 0.6)
    meshes = doorway(x0, x1, z0, z1, h, recess, door_w, door_h)
    meshes.append(centred_box(w * 0.6, h * 0.25, d * 0.6, base=h))
    return meshes + block_windows(stem, door_w, door_h)


def block_windows(stem, door_w=0.0, door_h=0.0):
    """The windows of a rectangular habitat block on its four facades, round the doorways of the
    south and east facades when it has them."""
    w, d = module_size(stem)
    h = module_height(stem)
    x0, x1, z0, z1 = -w / 2, w / 2, -d / 2, d / 2
    door = [(-door_w / 2, door_w / 2, door_h)] if door_w else []
    return facade_windows([(2, z0, -1, x0, x1, door), (0, x1, 1, z0, z1, door),
                           (2, z1, 1, x0, x1, []), (0, x0, -1, z0, z1, [])], h)


def corner_barrier(stem, detailed):
    """The L corner: two arms one cell deep along the footprint's north (+z) and west (-x)
    edges, leaving the south-east quadrant open; the detailed tier adds the coping strip along
    both arms."""
    w, d = module_size(stem)
    placed = placement(stem)
    h = placed[1] if placed else module_height(stem)
    x0, x1, z0, z1 = -w / 2, w / 2, -d / 2, d / 2
    arm = placed[0] if placed else TILE
    meshes = [box([x0, 0.0, z1 - arm], [x1, h, z1]), box([x0, 0.0, z0], [x0 + arm, h, z1 - arm])]
    if detailed:
        # The coping runs on the arms' tops along their middle lines, meeting at the corner.
        strip = arm * 0.2
        zc, xc = z1 - arm / 2, x0 + arm / 2
        meshes += [box([x0, h, zc - strip / 2], [x1, h + 0.5, zc + strip / 2]),
                   box([xc - strip / 2, h, z0], [xc + strip / 2, h + 0.5, zc - strip / 2])]
    return meshes


def hab_reduced(name):
    """The reduced habitat tier: the plan without doorways (the footprint box with its cap, or
    the C plan with its bore), with the windows kept so that the block's light still reads."""
    if "-c-" in name:
        w, d = module_size(name)
        h = module_height(name)
        x0, x1, z0, z1, inner, bore0, bore1 = c_block_plan(w, d)
        bore = [(bore0, bore1, C_BORE_HEIGHT)]
        return c_block(name, False) + facade_windows(
            [(0, x0, -1, z0, z1, bore), (2, z0, -1, x0, x1, []), (2, z1, 1, x0, x1, [])], h)
    return module_meshes(name, True) + block_windows(name)


def tiered_module(path):
    """The full tier and its "-lod1" and "-lod2" levels: the detailed model (doorways and
    windows on the habitat blocks, the L on the corner barrier), the reduced plan, and the
    footprint box alone."""
    stem = path[:-len(".glb")]
    name = stem.rsplit("/", 1)[-1]
    if "hab-block-" in name:
        full, reduced = doorway_block(name), hab_reduced(name)
    elif "barrier-corner-l-" in name:
        full, reduced = corner_barrier(name, True), corner_barrier(name, False)
    else:
        full, reduced = module_meshes(name, True), module_meshes(name, True)
        if "barrier-" in name:
            # A coping strip along the top edge keeps the full tier above its reduced level.
            w, d = module_size(name)
            h = module_height(name)
            full = full + [centred_box(w, 0.5, d * 0.2, base=h * 1.25)]
    return {
        path: (name, full, GREY),
        f"{stem}-lod1.glb": (name, reduced, GREY),
        f"{stem}-lod2.glb": (name, module_meshes(name, False), GREY),
    }


# The module families of the isolated visual fixtures, with all three tiers even where no
# packaged arena places them.
FIXTURE_MODULES = [
    "models/modules/barrier-straight-short-1x1.glb",
    "models/modules/barrier-straight-long-2x1.glb",
    "models/modules/barrier-corner-l-2x2.glb",
    "models/modules/hab-block-2x2-l3-raised.glb",
    "models/modules/hab-block-c-8x7-l3.glb",
    "models/modules/hab-block-bar-2x6-l3.glb",
    "models/modules/hab-block-l-4x4-l3.glb",
]


def fixture_models():
    out = {}
    for path in FIXTURE_MODULES:
        out.update(tiered_module(path))
    return out


def collision_meshes(arena, module):
    """The module's collision boxes as solids in the module's own frame (origin at the footprint's
    centre on the module's base height, x mirrored for a reflected module): boxes, and ramps as
    wedges rising along their slope axis."""
    tile = arena["grid"]["tileSize"]
    cx = module["worldX"] + module["footprintWidthCells"] * tile / 2
    cz = module["worldZ"] + module["footprintHeightCells"] * tile / 2
    mirror = -1.0 if module.get("reflected") else 1.0
    first = module["firstCollisionBox"]
    meshes = []
    for box_row in arena["collisionBoxes"][first:first + module["collisionBoxCount"]]:
        centre = (mirror * (box_row["centerX"] - cx), box_row["centerY"] - module["worldY"],
                  box_row["centerZ"] - cz)
        half = (box_row["halfExtentX"], box_row["halfExtentY"], box_row["halfExtentZ"])
        low = [float(centre[i] - half[i]) for i in range(3)]
        high = [float(centre[i] + half[i]) for i in range(3)]
        if box_row.get("kind") == "ramp":
            rise = (int(mirror) * box_row["slopeAxisX"], box_row["slopeAxisZ"])
            meshes.append(shapes.wedge(low, high, rise))
        else:
            meshes.append(box(low, high))
    return meshes


# The widest quad of a floor slab's top: the terrain's own vertex spacing on the software path.
FLOOR_STEP = 32.0


def floor_slab(arena, module):
    """The slab module's one collision box as a solid in its own frame, its top cut into quads
    of at most FLOOR_STEP."""
    (positions, normals, triangles), = collision_meshes(arena, module)
    low = [min(p[i] for p in positions) for i in range(3)]
    high = [max(p[i] for p in positions) for i in range(3)]
    return [shapes.slab(low, high, FLOOR_STEP)]


def arena_models(arena_paths):
    """Every model path of the runtime arenas, with what the presentation derives from them."""
    out = {}
    for arena_path in arena_paths:
        with open(arena_path, "rb") as f:
            arena = json.load(f)
        for module in arena.get("modules", []):
            path = module["model"]
            stem = path[:-len(".glb")]
            name = stem.rsplit("/", 1)[-1]
            # A hangar deck is drawn as its own collision (the raised or sunken deck and its
            # launch ramps), and so is a floor slab (its top the floor). The path names the
            # footprint and heights, so every arena that names it must build the same solid.
            entry = None
            if name.startswith("hangar-deck-"):
                entry = (name, collision_meshes(arena, module), STEEL)
            elif name.startswith("platform-slab-"):
                entry = (name, floor_slab(arena, module), GREY)
            if entry is not None:
                if path in out and out[path] != entry:
                    raise SystemExit(f"{arena_path}: {path} differs from an earlier arena's")
                out[path] = entry
                continue
            # (The variants of the platform tile and the cover block are fixed models.)
            out[path] = (name, module_meshes(name, True), GREY)
            if path.startswith("models/modules/barrier-") or \
                    path.startswith("models/modules/hab-block-"):
                out.update(tiered_module(path))
        for assembly in arena.get("infrastructureAssemblies", []):
            for component in assembly.get("payload", {}).get("components", []):
                path = component["model"]
                if path in out:
                    continue
                hx = component["localHalfExtentXMillimeters"] / 1000.0
                hy = component["localHalfExtentYMillimeters"] / 1000.0
                hz = component["localHalfExtentZMillimeters"] / 1000.0
                out[path] = (path.rsplit("/", 1)[-1][:-4], [box([-hx, -hy, -hz], [hx, hy, hz])],
                             STEEL)
    return out


def write(assets, path, data):
    target = os.path.join(assets, path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    try:
        with open(target, "rb") as existing:
            if existing.read() == data:
                return
    except FileNotFoundError:
        pass
    with open(target + ".tmp", "wb") as out:
        out.write(data)
    os.replace(target + ".tmp", target)


def main():
    assets = sys.argv[1]
    models = primitives()
    if len(sys.argv) > 2:
        models.update(fixed_models())
        models.update(archive_models())
        models.update(fixture_models())
        # The fixed models win over an arena's path of the same name (the towers).
        arenas = sorted(path for folder in sys.argv[2:]
                        for path in glob.glob(os.path.join(folder, "*.runtime-arena.json")))
        for path, entry in arena_models(arenas).items():
            models.setdefault(path, entry)
    for path in sorted(models):
        name, meshes, color = models[path]
        write(assets, path, shapes.model(name, meshes, color))


if __name__ == "__main__":
    main()
