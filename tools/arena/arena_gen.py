#!/usr/bin/python3
"""Compiles an authored arena source into a canonical runtime arena and a report.

    arena_gen.py SOURCE.arena.json --out ID.runtime-arena.json --report ID.report.json

The source names the grid, the sockets and conduits, the walls and cover, the underpasses and the
ground; everything else (hangars, pads, floors, boundaries, routes, navigation, the spatial index,
zones, camera volumes, terrain grids, infrastructure products) is derived here. Entries whose id
holds "{side}" stand for both sides: side "a" (team-a, west, as written) and side "b" (team-b,
east, mirrored in x). The output depends only on the source bytes: integer arithmetic and seeded
hashes, no clock, no randomness.
"""
import argparse
import base64
import json
import sys
from collections import deque
from pathlib import Path

import arenalib as lib

SIDES = ("a", "b")
TEAM = {"a": "team-a", "b": "team-b"}
DECK_HEIGHT = 4          # deck top above the ground, world units
FOUNDATION = 4           # how far solids reach below the ground
DECK_COLUMNS = 6         # hangar deck depth in cells, from the boundary inward
DECK_ROWS = 6
PAD_COLUMNS = 3
PAD_ROWS = 4
PAD_COUNT = PAD_COLUMNS * PAD_ROWS
# Pad rows lie at least this far apart across the launch direction: a ship standing on its pad is
# then outside the lanes of the neighbouring rows (with a unit to spare for hover drift), so every
# row launches at once. Arenas with larger cells keep one row per cell.
PAD_ROW_PITCH = lib.LANE_HALF_WIDTH + 1
BOUNDARY_HEIGHT = 20     # boundary walls rise to here; their half height is above 9
BOUNDARY_SEGMENT = 32    # cells per boundary wall segment
TERRAIN_SPACING = 8000   # millimetres between terrain samples
MATERIAL_SET = "industrial-weathered"
MODEL = "models/modules/{}.glb"


class SourceError(Exception):
    pass


# --- source expansion --------------------------------------------------------------------------

def mirror_rect(rect, width):
    x0, z0, x1, z1 = rect
    return [width - x1, z0, width - x0, z1]


def mirror_cell(cell, width):
    return [width - 1 - cell[0], cell[1]]


def expand(entries, width, keys_rect=(), keys_cell=()):
    """Entries with "{side}" in their id once per side (side b mirrored), the others once."""
    out = []
    for entry in entries:
        if "{side}" not in entry["id"]:
            out.append(dict(entry, side=None))
            continue
        for side in SIDES:
            copy = dict(entry, id=entry["id"].replace("{side}", side), side=side)
            if side == "b":
                for key in keys_rect:
                    copy[key] = mirror_rect(entry[key], width)
                for key in keys_cell:
                    copy[key] = mirror_cell(entry[key], width)
            out.append(copy)
    return out


def expand_edges(edges):
    out = []
    for a, b in edges:
        if "{side}" in a or "{side}" in b:
            for side in SIDES:
                out.append((a.replace("{side}", side), b.replace("{side}", side), side))
        else:
            out.append((a, b, None))
    return out


# --- the builder -------------------------------------------------------------------------------

class Arena:
    def __init__(self, source, source_bytes):
        self.source = source
        self.seed = source["seed"]
        grid = source["grid"]
        self.width, self.height, self.tile = grid["width"], grid["height"], grid["tileSize"]
        # Terrain given "cells" is an apron beyond the grid: the arena keeps its floor slabs.
        self.ground_is_terrain = "terrain" in source and "cells" not in source["terrain"]
        self.modules = []
        self.boxes = []
        self.flatten = []  # world rectangles (x0, z0, x1, z1) where the terrain stays at 0
        self.source_sha = lib.sha256_hex(source_bytes)
        self.centre_row = self.height // 2
        hangar = source.get("hangar", {})
        self.deck_top = hangar.get("deckTop", DECK_HEIGHT)
        self.launch_ramps = hangar.get("launchRamps", True)

    # Cells and world units.
    def cell_centre(self, cell):
        return (cell[0] * self.tile + self.tile // 2, cell[1] * self.tile + self.tile // 2)

    def side_x(self, side, column):
        """Column `column` counted from side a's boundary, on the given side."""
        return column if side == "a" else self.width - 1 - column

    def side_rect(self, side, x0, z0, x1, z1):
        rect = [x0, z0, x1, z1]
        return rect if side == "a" else mirror_rect(rect, self.width)

    # Modules and boxes.
    def add_module(self, module_id, layer, stem, rect, world_y, boxes, reflected=False,
                   extra=None):
        x0, z0, x1, z1 = rect
        index = len(self.modules)
        first = len(self.boxes)
        for part, box in boxes:
            box = dict(box)
            box.update(index=len(self.boxes), id=f"{module_id}/{part}", moduleIndex=index)
            box.setdefault("slopeAxisX", 0)
            box.setdefault("slopeAxisZ", 0)
            box.setdefault("kind", "box")
            self.boxes.append(box)
        seed = self.seed
        module = {
            "index": index,
            "layer": layer,
            "id": module_id,
            "model": MODEL.format(stem),
            "materialSet": MATERIAL_SET,
            "footprintWidthCells": x1 - x0,
            "footprintHeightCells": z1 - z0,
            "footprintOccupancy": {"kind": "rectangle"},
            "surfaceSeed": lib.seeded_hash(seed, "surface", module_id) & 0xFFFFFFFF,
            "damagePermille": lib.seeded_range(seed, 40, 360, "damage", module_id),
            "grimePermille": lib.seeded_range(seed, 100, 520, "grime", module_id),
            "scorchPermille": lib.seeded_range(seed, 0, 220, "scorch", module_id),
            "emissiveWearPermille": lib.seeded_range(seed, 0, 300, "emissive", module_id),
            "decalQuarterTurns": lib.seeded_hash(seed, "decal", module_id) & 3,
            "worldX": x0 * self.tile,
            "worldY": world_y,
            "worldZ": z0 * self.tile,
            "rotationQuarterTurns": 0,
            "reflected": reflected,
            "firstCollisionBox": first,
            "collisionBoxCount": len(self.boxes) - first,
        }
        if layer == "platform":
            module["metalRockBlendPermille"] = lib.seeded_range(seed, 300, 700, "blend", module_id)
            module["panelDensityPermille"] = lib.seeded_range(seed, 400, 900, "panels", module_id)
        if extra:
            module.update(extra)
        self.modules.append(module)
        return index

    def placed_stem(self, family, rect, height):
        """The model stem of a solid sized to its own footprint and height: a module model is
        drawn at its own size (the presentation does not scale it), so a wall, a barrier or a
        boundary named by a nominal size stood shorter, narrower or across its own collision.
        The family's "{size}" stands for the footprint in cells (at its end without one)."""
        x0, z0, x1, z1 = rect
        size = f"{x1 - x0}x{z1 - z0}"
        family = family.format(size=size) if "{size}" in family else f"{family}-{size}"
        return f"{family}-t{self.tile}-h{height}"

    def rect_box(self, rect, y_bottom, y_top, bits):
        """A box covering whole cells, from y_bottom to y_top."""
        x0, z0, x1, z1 = rect
        t = self.tile
        if (x1 - x0) * t % 2 or (z1 - z0) * t % 2 or (y_top - y_bottom) % 2:
            raise SourceError(f"box {rect} has no integer centre")
        return {"categoryBits": bits,
                "centerX": (x0 + x1) * t // 2, "centerY": (y_bottom + y_top) // 2,
                "centerZ": (z0 + z1) * t // 2,
                "halfExtentX": (x1 - x0) * t // 2, "halfExtentY": (y_top - y_bottom) // 2,
                "halfExtentZ": (z1 - z0) * t // 2}

    def flatten_rect(self, rect, margin):
        x0, z0, x1, z1 = rect
        t = self.tile
        self.flatten.append(((x0 - margin) * t, (z0 - margin) * t, (x1 + margin) * t, (z1 + margin) * t))

    # --- content ---------------------------------------------------------------------------

    def build_floors(self):
        """Boxes-only arenas stand on a few large floor slabs, cut around the hangar decks so that
        a pad's deck is the only spawn support under it."""
        if self.ground_is_terrain:
            return
        w, h = self.width, self.height
        edge = 2 + DECK_COLUMNS
        north, south = self.centre_row - DECK_ROWS // 2, self.centre_row + DECK_ROWS // 2
        slabs = [[edge, 0, w // 2, h], [w // 2, 0, w - edge, h],
                 [0, 0, edge, north], [0, south, edge, h],
                 [w - edge, 0, w, north], [w - edge, south, w, h]]
        for n, rect in enumerate(slabs):
            # A slab's model is the slab's own solid (its path names the footprint, tile and
            # depth): a module model is drawn at its own size, so a 4 x 4 platform tile left
            # all of a slab but its centre invisible while ships still met it.
            stem = (f"platform-slab-{rect[2] - rect[0]}x{rect[3] - rect[1]}-t{self.tile}"
                    f"-d{FOUNDATION}")
            self.add_module(f"gen-floor-{n}", "platform", stem, rect, 0,
                            [("slab", self.rect_box(rect, -FOUNDATION, 0, lib.SUPPORT))])

    def build_boundary(self):
        w, h = self.width, self.height
        sides = [("north", [0, 0, w, 2], "x"), ("south", [0, h - 2, w, h], "x"),
                 ("west", [0, 2, 2, h - 2], "z"), ("east", [w - 2, 2, w, h - 2], "z")]
        for name, (x0, z0, x1, z1), along in sides:
            length = (x1 - x0) if along == "x" else (z1 - z0)
            segments = -(-length // BOUNDARY_SEGMENT)
            for n in range(segments):
                a = length * n // segments
                b = length * (n + 1) // segments
                rect = [x0 + a, z0, x0 + b, z1] if along == "x" else [x0, z0 + a, x1, z0 + b]
                box = self.rect_box(rect, -FOUNDATION, BOUNDARY_HEIGHT, lib.WALL | lib.TALL)
                self.add_module(f"gen-boundary-{name}-{n}", "boundary",
                                self.placed_stem("boundary", rect, FOUNDATION + BOUNDARY_HEIGHT),
                                rect, -FOUNDATION, [("body", box)])

    def build_hangars(self):
        """Each side's hangar: a raised deck against its boundary with twelve pads facing the
        arena centre, two launch ramps down to the ground and the power terminal behind the pads."""
        zc = self.centre_row
        self.hangars = {}
        for side in SIDES:
            team = TEAM[side]
            deck = self.side_rect(side, 2, zc - DECK_ROWS // 2, 2 + DECK_COLUMNS, zc + DECK_ROWS // 2)
            ramp_column = 2 + DECK_COLUMNS
            lower = self.side_rect(side, ramp_column, zc - DECK_ROWS // 2, ramp_column + 1, zc)
            upper = self.side_rect(side, ramp_column, zc, ramp_column + 1, zc + DECK_ROWS // 2)
            facing = (1, 0) if side == "a" else (-1, 0)
            deck_bottom = min(-FOUNDATION, self.deck_top - FOUNDATION)
            deck_box = self.rect_box(deck, deck_bottom, self.deck_top, lib.SUPPORT | lib.SPAWN_SOLID)
            ramps = []
            for part, rect in (("launch-ramp-lower", lower), ("launch-ramp-upper", upper)):
                if not self.launch_ramps:
                    break
                ramp = self.rect_box(rect, 0, self.deck_top, lib.SUPPORT)
                # The ramp rises toward the deck, away from the arena.
                ramp.update(kind="ramp", slopeAxisX=-facing[0], slopeAxisZ=0)
                ramps.append((part, ramp))
            footprint = [min(deck[0], lower[0]), deck[1], max(deck[2], lower[2]), deck[3]]
            if not self.launch_ramps:
                footprint = list(deck)
            # The deck model is the deck's own solid (with its ramps), so the pads and the ships
            # standing on them lie on its top face, not inside a building.
            stem = (f"hangar-deck-{footprint[2] - footprint[0]}x{footprint[3] - footprint[1]}"
                    f"-t{self.tile}-h{self.deck_top - deck_bottom}" + ("-ramps" if ramps else ""))
            module = self.add_module(f"{team}-hangar", "structures", stem,
                                     footprint, deck_bottom, [("deck", deck_box)] + ramps,
                                     reflected=side == "b")
            if self.deck_top >= 0:
                self.flatten_rect(footprint, 1)
            root_cell = [self.side_x(side, 3), zc]
            pads = []
            # The rows sit symmetrically about the deck's centre line; at a pitch of one cell each
            # row is on its cell's centre.
            pitch = max(self.tile, PAD_ROW_PITCH)
            first_z = zc * self.tile - PAD_ROWS // 2 * pitch + pitch // 2
            row_z = [first_z + k * pitch for k in range(PAD_ROWS)]
            # Pads nearest the launch edge first, then back toward the terminal.
            for column in range(2 + PAD_COLUMNS + 1, 3, -1):
                for row in range(zc - PAD_ROWS // 2, zc + PAD_ROWS // 2):
                    pad_id = self.pad_id(team, len(pads) + 1, column - 3,
                                         row - (zc - PAD_ROWS // 2))
                    x, _ = self.cell_centre([self.side_x(side, column), row])
                    z = row_z[row - (zc - PAD_ROWS // 2)]
                    pads.append({
                        "index": len(pads),
                        "id": pad_id,
                        "worldX": x, "worldY": self.deck_top, "worldZ": z,
                        "facingX": facing[0], "facingZ": facing[1],
                        "materializationPlanId": f"{pad_id}/materialize",
                    })
            self.hangars[side] = {"module": module, "deck": deck, "root_cell": root_cell,
                                  "pads": pads, "facing": facing, "ramps": [lower, upper]}

    def pad_id(self, team, number, column, row):
        """"<team>/pad-NN" in pad order, or with "padNames": "spawn-grid" "spawn-<row><column>":
        rows a to d from north to south, columns 1 to 3 from the base."""
        if self.source.get("padNames") == "spawn-grid":
            return f"spawn-{'abcd'[row]}{column}"
        return f"{team}/pad-{number:02d}"

    def build_blocks(self):
        """Walls, cover and structures from the source: one module with one box each."""
        kinds = {
            # bits, default height, layer, stem; a stem of None is the family's model sized to
            # the block (placed_stem) unless the block names its model
            "wall": (lib.WALL | lib.TALL, 10, "structures", None),
            "cover": (lib.WALL, 6, "cover", None),
            "low-cover": (lib.SUPPORT | lib.WALL, 2, "cover", None),
            "corner": (lib.WALL | lib.TALL, 8, "cover", None),
            "hab": (lib.WALL | lib.TALL, 16, "structures", None),
            "ridge": (lib.WALL | lib.TALL, 18, "structures", None),
            # A raised platform deck standing on its support box.
            "deck": (lib.SUPPORT, 2, "platform", "platform-4x4"),
        }
        families = {"wall": "barrier-straight-long", "cover": "cover",
                    "low-cover": "barrier-straight-short",
                    "corner": "barrier-corner-l", "ridge": "industrial-ridge-tall",
                    "hab": "hab-block-{size}-l3-raised"}
        for block in expand(self.source.get("blocks", []), self.width, keys_rect=("cells",)):
            bits, default_height, layer, stem = kinds[block["kind"]]
            height = block.get("height", default_height)
            rect = block["cells"]
            if "model" in block:
                stem = block["model"]
            elif stem is None:
                stem = self.placed_stem(families[block["kind"]], rect, FOUNDATION + height)
            box = self.rect_box(rect, -FOUNDATION, height, bits)
            extra = {}
            if "materialSet" in block:
                extra["materialSet"] = block["materialSet"]
            if "reliefPermille" in block:
                extra["reliefPermille"] = block["reliefPermille"]
            self.add_module(block["id"], layer, stem, rect, -FOUNDATION,
                            [("support" if block["kind"] == "deck" else "body", box)],
                            reflected=block["side"] == "b", extra=extra or None)

    def build_structures(self):
        """Authored modules of several boxes: decks and ramps with their own heights. A ramp
        rises along `rises` ("+x", "-x", "+z" or "-z"); side b mirrors x."""
        categories = {"support": lib.SUPPORT, "wall": lib.WALL | lib.TALL,
                      "support-wall": lib.SUPPORT | lib.WALL}
        axes = {"+x": (1, 0), "-x": (-1, 0), "+z": (0, 1), "-z": (0, -1)}
        self.structure_volumes = []
        for spec in expand(self.source.get("structures", []), self.width):
            boxes = []
            rects = []
            for part in spec["boxes"]:
                rect = part["cells"]
                if spec["side"] == "b":
                    rect = mirror_rect(rect, self.width)
                if part["category"] not in categories:
                    raise SourceError(f"{spec['id']}/{part['part']} has category {part['category']!r}")
                box = self.rect_box(rect, part["bottom"], part["top"], categories[part["category"]])
                if "rises" in part:
                    if part["rises"] not in axes:
                        raise SourceError(f"{spec['id']}/{part['part']} rises along {part['rises']!r}")
                    ax, az = axes[part["rises"]]
                    if spec["side"] == "b":
                        ax = -ax
                    box.update(kind="ramp", slopeAxisX=ax, slopeAxisZ=az)
                boxes.append((part["part"], box))
                rects.append(rect)
            footprint = [min(r[0] for r in rects), min(r[1] for r in rects),
                         max(r[2] for r in rects), max(r[3] for r in rects)]
            bottom = min(part["bottom"] for part in spec["boxes"])
            if "cameraVolume" in spec:
                if spec["cameraVolume"] not in ("hangar-chase", "underpass-camera"):
                    raise SourceError(f"{spec['id']} has camera volume {spec['cameraVolume']!r}")
                top = max(part["top"] for part in spec["boxes"])
                self.structure_volumes.append((spec["id"], spec["cameraVolume"], footprint, top))
            self.add_module(spec["id"], spec.get("layer", "platform"), spec["model"], footprint,
                            bottom, boxes, reflected=spec["side"] == "b")

    def build_underpasses(self):
        """Open-flank crossings: a roof slab on two pillars over a passage along x, carrying a
        relay socket; ships fly beneath the relay."""
        self.underpasses = []
        for spec in self.source.get("underpasses", []):
            x0, z0, x1, z1 = spec["cells"]  # the roof, pillars included
            pillar = spec.get("pillarRows", 2)
            roof_bottom, roof_top = spec["roofBottom"], spec["roofTop"]
            roof = self.rect_box([x0, z0, x1, z1], roof_bottom, roof_top, lib.SUPPORT | lib.WALL)
            north = self.rect_box([x0, z0, x1, z0 + pillar], -FOUNDATION, roof_bottom,
                                  lib.WALL | lib.TALL)
            south = self.rect_box([x0, z1 - pillar, x1, z1], -FOUNDATION, roof_bottom,
                                  lib.WALL | lib.TALL)
            module = self.add_module(spec["id"], "structures", "platform-4x4-exposed-rock-deck",
                                     [x0, z0, x1, z1], roof_bottom,
                                     [("roof", roof), ("pillar-north", north), ("pillar-south", south)])
            self.flatten_rect([x0 - 4, z0, x1 + 4, z1], 1)
            self.underpasses.append(dict(spec, module=module))

    # --- navigation ------------------------------------------------------------------------

    def supported(self, cell):
        x, z = self.cell_centre(cell)
        if self.ground_is_terrain:
            return True  # the primary terrain product covers the whole grid
        for box in self.boxes:
            if not box["categoryBits"] & lib.SUPPORT or lib.overhead(box["id"]):
                continue
            if (abs(x - box["centerX"]) <= box["halfExtentX"]
                    and abs(z - box["centerZ"]) <= box["halfExtentZ"]):
                return True
        return False

    def build_navigation(self):
        w, h = self.width, self.height
        blocked = {(x, z) for z in range(h) for x in range(w)
                   if x < 2 or z < 2 or x >= w - 2 or z >= h - 2}
        for box in self.boxes:
            if lib.blocks_navigation(box):
                blocked.update(lib.cells_under(box, self.tile, w, h))
        walkable = {(x, z) for z in range(h) for x in range(w)
                    if (x, z) not in blocked and self.supported((x, z))}
        platform = set()
        for module in self.modules:
            if module["layer"] != "platform" and not module["id"].endswith("-hangar"):
                continue
            for box in self.boxes[module["firstCollisionBox"]:
                                  module["firstCollisionBox"] + module["collisionBoxCount"]]:
                if box["kind"] == "box":
                    platform.update(lib.cells_under(box, self.tile, w, h))
        self.open = walkable  # walkable cells are interior and unblocked by construction
        self.walkable = walkable
        self.navigation = {
            "width": w, "height": h, "wordsPerRow": lib.words_per_row(w),
            "platformWords": lib.plane_words(platform, w, h),
            "walkableWords": lib.plane_words(walkable, w, h),
            "blockedWords": lib.plane_words(blocked, w, h),
        }

    def route(self, start, goal, side=None):
        """Shortest 4-connected path over open cells, neighbours in the order +x, +z, -x, -z
        (mirrored for side b, so that mirrored conduits follow mirrored cells)."""
        start, goal = tuple(start), tuple(goal)
        for end in (start, goal):
            if end not in self.open:
                raise SourceError(f"conduit end {end} is not an open cell")
        order = ((1, 0), (0, 1), (-1, 0), (0, -1))
        if side == "b":
            order = ((-1, 0), (0, 1), (1, 0), (0, -1))
        parent = {start: None}
        queue = deque([start])
        while queue:
            cell = queue.popleft()
            if cell == goal:
                break
            for dx, dz in order:
                nxt = (cell[0] + dx, cell[1] + dz)
                if nxt in self.open and nxt not in parent:
                    parent[nxt] = cell
                    queue.append(nxt)
        if goal not in parent:
            raise SourceError(f"no open route from {start} to {goal}")
        path = []
        cell = goal
        while cell is not None:
            path.append(cell)
            cell = parent[cell]
        return path[::-1]

    # --- power grid ------------------------------------------------------------------------

    def build_sockets(self):
        structures = {"relay": ["relay"], "power-core": ["power-core"], "hangar-root": ["hangar"]}
        defence = {"relay": 1, "power-core": 2, "hangar-root": 0}
        assembly = {"relay": 0, "power-core": 1}
        raw = [{"id": f"{TEAM[s]}-root", "kind": "hangar-root", "cell": self.hangars[s]["root_cell"],
                "worldY": self.deck_top} for s in SIDES]
        raw += expand(self.source["sockets"], self.width, keys_cell=("cell",))
        self.socket_index = {}
        self.sockets = []
        for spec in raw:
            x, z = self.cell_centre(spec["cell"])
            socket = {
                "index": len(self.sockets),
                "id": spec["id"],
                "kind": spec["kind"],
                "compatibleStructures": structures[spec["kind"]],
                "cellIndex": spec["cell"][1] * self.width + spec["cell"][0],
                "worldX": x, "worldY": spec.get("worldY", 0), "worldZ": z,
                "defenceContribution": defence[spec["kind"]],
            }
            if spec["kind"] in assembly:
                socket["deploymentAssemblyIndex"] = assembly[spec["kind"]]
            if spec["id"] in self.socket_index:
                raise SourceError(f"socket {spec['id']} is defined twice")
            self.socket_index[spec["id"]] = socket["index"]
            self.sockets.append(socket)
            self.flatten_rect([spec["cell"][0], spec["cell"][1], spec["cell"][0] + 1,
                               spec["cell"][1] + 1], 1)

    def build_edges(self):
        self.edges = []
        self.route_cells = []
        for a, b, side in expand_edges(self.source["edges"]):
            ia, ib = self.socket_index[a], self.socket_index[b]
            sa, sb = self.sockets[ia], self.sockets[ib]
            cells = self.route([sa["cellIndex"] % self.width, sa["cellIndex"] // self.width],
                               [sb["cellIndex"] % self.width, sb["cellIndex"] // self.width], side)
            self.edges.append({
                "index": len(self.edges), "id": f"{a}--{b}",
                "fromSocketIndex": ia, "toSocketIndex": ib, "capacity": 100,
                "firstRouteCell": len(self.route_cells), "routeCellCount": len(cells),
            })
            self.route_cells += [z * self.width + x for x, z in cells]
        self.socket_edges = []
        for socket in self.sockets:
            incident = [e["index"] for e in self.edges
                        if socket["index"] in (e["fromSocketIndex"], e["toSocketIndex"])]
            socket["firstAdjacentEdge"] = len(self.socket_edges)
            socket["adjacentEdgeCount"] = len(incident)
            self.socket_edges += incident

    # --- hangar records, zones, camera volumes ---------------------------------------------

    def build_zones(self):
        w, h = self.width, self.height
        self.zones = []
        for side in SIDES:
            x0, z0, x1, z1 = self.hangars[side]["deck"]
            cells = {(x, z) for z in range(z0, z1) for x in range(x0, x1)}
            self.zones.append({"index": len(self.zones), "id": f"{TEAM[side]}/launch",
                               "kind": "hangar-launch", "teamSlot": TEAM[side],
                               "cellWords": lib.plane_words(cells, w, h)})
        self.zones.append({"index": len(self.zones), "id": "play-area", "kind": "play-area",
                           "cellWords": lib.plane_words(self.walkable, w, h)})

    def build_hangar_records(self):
        t = self.tile
        zc = self.centre_row
        self.hangar_rows = []
        for n, side in enumerate(SIDES):
            hangar = self.hangars[side]
            root = self.sockets[self.socket_index[f"{TEAM[side]}-root"]]
            front = (2 + DECK_COLUMNS) * t if side == "a" else (self.width - 2 - DECK_COLUMNS) * t
            self.hangar_rows.append({
                "index": n,
                "id": TEAM[side],
                "teamSlot": TEAM[side],
                "moduleIndex": hangar["module"],
                "rootSocketIndex": root["index"],
                "launchZoneIndex": n,
                "defenceRule": "power-grid-hangar-defence-v1",
                "stagingPads": hangar["pads"],
                "compiledObjectiveWorldX": root["worldX"],
                "compiledObjectiveWorldY": self.deck_top,
                "compiledObjectiveWorldZ": root["worldZ"],
                "compiledShieldWorldX": front,
                "compiledShieldWorldY": self.deck_top + 6,
                "compiledShieldWorldZ": zc * t,
                "compiledShieldHalfWidth": 1,
                "compiledShieldHalfHeight": 6,
                "compiledShieldHalfDepth": DECK_ROWS * t // 2,
                "compiledPowerTerminalWorldX": root["worldX"],
                "compiledPowerTerminalWorldY": self.deck_top,
                "compiledPowerTerminalWorldZ": root["worldZ"],
                "compiledPowerTerminalForwardX": hangar["facing"][0],
                "compiledPowerTerminalForwardZ": hangar["facing"][1],
            })

    def build_camera_volumes(self):
        t = self.tile
        self.camera_volumes = []
        for side in SIDES:
            x0, z0, x1, z1 = self.hangars[side]["deck"]
            name = f"{TEAM[side]}/hangar-chase"
            facing = self.hangars[side]["facing"]
            self.camera_volumes.append({
                "index": len(self.camera_volumes), "id": name, "profile": name, "priority": 10,
                "centerX": (x0 + x1) * t // 2, "centerY": self.deck_top + 10,
                "centerZ": (z0 + z1) * t // 2,
                "halfExtentX": (x1 - x0) * t // 2 + t, "halfExtentY": 14,
                "halfExtentZ": (z1 - z0) * t // 2 + t // 2,
                "blendDistance": 2 * t, "boomHeight": 7, "boomDistance": 22, "lookAhead": 28,
                "targetHeight": 4, "spectatorAllowed": True,
                "forwardX": facing[0], "forwardZ": facing[1], "hysteresisMilliseconds": 250,
            })
        for module_id, kind, (x0, z0, x1, z1), top in self.structure_volumes:
            t = self.tile
            name = f"{module_id}/{kind}"
            self.camera_volumes.append({
                "index": len(self.camera_volumes), "id": name, "profile": name, "priority": 15,
                "centerX": (x0 + x1) * t // 2, "centerY": top // 2 + 8,
                "centerZ": (z0 + z1) * t // 2,
                "halfExtentX": (x1 - x0) * t // 2 + t, "halfExtentY": abs(top) // 2 + 16,
                "halfExtentZ": (z1 - z0) * t // 2 + t,
                "blendDistance": t, "boomHeight": 7, "boomDistance": 22, "lookAhead": 28,
                "targetHeight": 4, "spectatorAllowed": True, "forwardX": 1, "forwardZ": 0,
                "bidirectional": True, "hysteresisMilliseconds": 250,
            })
        for spec in self.underpasses:
            x0, z0, x1, z1 = spec["cells"]
            name = f"{spec['id']}/underpass-camera"
            spec["camera"] = len(self.camera_volumes)
            self.camera_volumes.append({
                "index": len(self.camera_volumes), "id": name, "profile": name, "priority": 20,
                "centerX": (x0 + x1) * t // 2, "centerY": spec["roofBottom"] // 2,
                "centerZ": (z0 + z1) * t // 2,
                "halfExtentX": (x1 - x0) * t // 2 + 2 * t, "halfExtentY": spec["roofBottom"] // 2,
                "halfExtentZ": (z1 - z0) * t // 2 - spec.get("pillarRows", 2) * t,
                "blendDistance": t, "boomHeight": 3, "boomDistance": 14, "lookAhead": 24,
                "targetHeight": 3, "spectatorAllowed": True, "forwardX": 1, "forwardZ": 0,
                "bidirectional": True, "hysteresisMilliseconds": 400,
            })

    def build_underpass_records(self):
        t = self.tile
        self.underpass_rows = []
        for n, spec in enumerate(self.underpasses):
            x0, z0, x1, z1 = spec["cells"]
            socket = self.sockets[self.socket_index[spec["relay"]]]
            if socket["worldY"] != spec["roofTop"]:
                raise SourceError(f"relay {spec['relay']} does not stand on the roof")
            axis_z = (z0 + z1) * t // 2
            samples = []
            steps = spec.get("routeSamples", 5)
            start, end = (x0 - 4) * t, (x1 + 4) * t
            for k in range(steps):
                samples.append({"id": f"{spec['id']}/route-{k}",
                                "worldX": start + (end - start) * k // (steps - 1),
                                "worldY": 0, "worldZ": axis_z})
            lights = []
            for k, (lx, lz) in enumerate(((x0 + 1, z0 + 3), (x1 - 1, z0 + 3),
                                          (x0 + 1, z1 - 3), (x1 - 1, z1 - 3))):
                lights.append({
                    "index": k, "id": f"{spec['id']}/light-{k}",
                    "emitterSolidId": f"{spec['id']}/roof/emitter-{k}",
                    "worldX": lx * t, "worldY": spec["roofBottom"] - 1, "worldZ": lz * t,
                    "directionXPermille": 0, "directionYPermille": -1000, "directionZPermille": 0,
                    "colorRedMilli": 1000, "colorGreenMilli": 820, "colorBlueMilli": 640,
                    "intensityMilli": 2400, "range": 3 * t, "outerConeCosineMilli": 720,
                    "priority": 1,
                })
            self.underpass_rows.append({
                "index": n, "id": spec["id"], "archetype": "open-flank",
                "moduleIndex": spec["module"], "relaySocketIndex": socket["index"],
                "cameraVolumeIndex": spec["camera"],
                "relayClearanceHalfWidth": t, "relayClearanceHalfHeight": 8,
                "relayClearanceHalfDepth": t, "routeHalfWidth": spec.get("routeHalfWidth", 2 * t),
                "relayWorldX": socket["worldX"], "relayWorldY": socket["worldY"],
                "relayWorldZ": socket["worldZ"],
                "enclosureModuleIndices": [], "routeSamples": samples, "practicalLights": lights,
            })

    # --- terrain ---------------------------------------------------------------------------

    def basin(self, x_mm, z_mm):
        """The height of the basin holding the sample, or None."""
        for spec in expand(self.source["terrain"].get("basins", []), self.width,
                           keys_rect=("cells",)):
            x0, z0, x1, z1 = (v * self.tile * 1000 for v in spec["cells"])
            if x0 <= x_mm <= x1 and z0 <= z_mm <= z1:
                return spec["heightMillimeters"]
        return None

    def flat(self, x_mm, z_mm):
        for x0, z0, x1, z1 in self.flatten:
            if x0 * 1000 <= x_mm <= x1 * 1000 and z0 * 1000 <= z_mm <= z1 * 1000:
                return True
        return False

    def noise(self, x_mm, z_mm, cell_mm, amplitude):
        """Value noise on a lattice of `cell_mm`, bilinear with an integer smoothstep."""
        ix, fx = divmod(x_mm, cell_mm)
        iz, fz = divmod(z_mm, cell_mm)

        def lattice(i, j):
            return lib.seeded_range(self.seed, -amplitude, amplitude, "terrain", i, j)

        def smooth(f):  # 0..4096
            u = f * 4096 // cell_mm
            return u * u * (3 * 4096 - 2 * u) // (4096 * 4096)

        sx, sz = smooth(fx), smooth(fz)
        top = lattice(ix, iz) * (4096 - sx) + lattice(ix + 1, iz) * sx
        bottom = lattice(ix, iz + 1) * (4096 - sx) + lattice(ix + 1, iz + 1) * sx
        return (top * (4096 - sz) + bottom * sz) // (4096 * 4096)

    def terrain_product(self, origin, counts, spacing, heights, material):
        cx, cz = counts
        normals = ([], [], [])
        for j in range(cz):
            for i in range(cx):
                left = heights[j * cx + max(i - 1, 0)]
                right = heights[j * cx + min(i + 1, cx - 1)]
                down = heights[max(j - 1, 0) * cx + i]
                up = heights[min(j + 1, cz - 1) * cx + i]
                span_x = spacing * (min(i + 1, cx - 1) - max(i - 1, 0))
                span_z = spacing * (min(j + 1, cz - 1) - max(j - 1, 0))
                nx, ny, nz = -(right - left) / span_x, 1.0, -(up - down) / span_z
                length = (nx * nx + ny * ny + nz * nz) ** 0.5
                for store, value in zip(normals, (nx, ny, nz)):
                    store.append(int(round(value / length * 32767)))
        triangles = []
        for j in range(cz - 1):
            for i in range(cx - 1):
                i00 = j * cx + i
                i10, i01, i11 = i00 + 1, i00 + cx, i00 + cx + 1
                # Split along the h10-h01 diagonal, both triangles wound upward.
                triangles += [i00, i01, i10, i10, i01, i11]
        domain = {"originXMillimeters": origin[0], "originZMillimeters": origin[1],
                  "sampleSpacingMillimeters": spacing, "sampleCountX": cx, "sampleCountZ": cz}
        render = {"domain": domain, "heightsMillimeters": heights, "normalXSnorm16": normals[0],
                  "normalYSnorm16": normals[1], "normalZSnorm16": normals[2],
                  "triangleIndices": triangles, "material": material}
        collision = {"domain": dict(domain), "heightsMillimeters": list(heights),
                     "categoryBits": lib.SUPPORT, "minimumHeightMillimeters": min(heights),
                     "maximumHeightMillimeters": max(heights)}
        return {"productVersion": 1, "kernelVersion": "terrain-kernel-v1",
                "sourceGraphSha256": lib.sha256_hex(lib.canonical_bytes(self.source["terrain"])),
                "renderSha256": lib.sha256_hex(lib.canonical_bytes(render)),
                "collisionSha256": lib.sha256_hex(lib.canonical_bytes(collision)),
                "render": render, "collision": collision}

    def material(self, name, counts, spacing):
        """Terrain material v2: a base colour and roughness for every render sample, and a
        normal/AO texture of one texel per metre over the same extent, so the terrain bakes
        (whole-metre texels aligned with the grid, AO bytes of 160 and above)."""
        cx, cz = counts
        if ((cx - 1) * spacing) % 1000 or ((cz - 1) * spacing) % 1000:
            raise SourceError(f"terrain {name} does not span whole metres")
        base = bytearray()
        for k in range(cx * cz):
            shade = lib.seeded_range(self.seed, 0, 40, "material", name, k)
            base += bytes((92 + shade, 84 + shade, 76 + shade, 200 + shade // 2))
        tx, tz = (cx - 1) * spacing // 1000 + 1, (cz - 1) * spacing // 1000 + 1
        salt = lib.seeded_range(self.seed, 0, 0xFFFF, "material-detail", name)
        normal = bytearray()
        for j in range(tz):
            row = (j * 40503 + salt) & 0xFFFF
            normal += bytes(b for i in range(tx)
                            for b in (120 + (i * 7 + row) % 17, 120 + (i * 13 + row * 3) % 17,
                                      200 + (i * 5 + row) % 41))
        return {"materialVersion": "terrain-material-v2",
                "baseColorRoughnessRgba8Base64": base64.b64encode(bytes(base)).decode(),
                "normalXYAoRgb8Base64": base64.b64encode(bytes(normal)).decode(),
                "detailSampleSpacingMillimeters": 1000,
                "detailSampleCountX": tx, "detailSampleCountZ": tz}

    def build_terrain(self):
        self.terrain = None
        self.patches = []
        if "terrain" not in self.source:
            return
        spec = self.source["terrain"]
        spacing = spec.get("spacingMillimeters", TERRAIN_SPACING)
        x0, z0, x1, z1 = spec.get("cells", [0, 0, self.width, self.height])
        if not self.ground_is_terrain:
            if x0 >= x1 or z0 >= z1:
                raise SourceError(f"terrain cells {spec['cells']} are empty")
            if x0 < self.width and x1 > 0 and z0 < self.height and z1 > 0:
                raise SourceError(f"terrain cells {spec['cells']} reach into the arena grid")
            if spec.get("patches") or spec.get("basins"):
                raise SourceError("terrain patches and basins need the terrain under the grid")
        origin = (x0 * self.tile * 1000, z0 * self.tile * 1000)
        extent_x, extent_z = (x1 - x0) * self.tile * 1000, (z1 - z0) * self.tile * 1000
        if extent_x % spacing or extent_z % spacing:
            raise SourceError("terrain spacing must divide the arena")
        cx, cz = extent_x // spacing + 1, extent_z // spacing + 1
        heights = []
        for j in range(cz):
            for i in range(cx):
                x, z = origin[0] + i * spacing, origin[1] + j * spacing
                h = self.basin(x, z)
                if h is None:
                    h = 0 if self.flat(x, z) else self.noise(x, z, spec["featureMillimeters"],
                                                             spec["amplitudeMillimeters"])
                heights.append(h)
        self.terrain = self.terrain_product(origin, (cx, cz), spacing, heights,
                                            self.material("primary", (cx, cz), spacing))
        for patch in spec.get("patches", []):
            x0, z0 = patch["cell"]
            p_spacing = patch["spacingMillimeters"]
            n = patch["samples"]
            radius = (n - 1) // 2
            if self.flat(x0 * self.tile * 1000, z0 * self.tile * 1000):
                raise SourceError(f"terrain patch at {patch['cell']} covers flattened ground")
            p_heights = []
            for j in range(n):
                for i in range(n):
                    r2 = (i - radius) ** 2 + (j - radius) ** 2
                    bump = patch["heightMillimeters"] * max(0, radius * radius - r2) ** 2 // radius ** 4
                    p_heights.append(bump)
            origin = (x0 * self.tile * 1000, z0 * self.tile * 1000)
            self.patches.append(self.terrain_product(origin, (n, n), p_spacing, p_heights,
                                                     self.material(patch["id"], (n, n), p_spacing)))

    # --- spatial index ---------------------------------------------------------------------

    def build_spatial(self):
        w, h, t = self.width, self.height, self.tile
        cw = -(-w // lib.CHUNK_CELLS)
        ch = -(-h // lib.CHUNK_CELLS)
        candidates = [[] for _ in range(cw * ch)]
        owned = [[] for _ in range(cw * ch)]
        modules = [[] for _ in range(cw * ch)]

        def chunks_touched(cx_lo, cx_hi, cz_lo, cz_hi):
            for row in range(cz_lo // lib.CHUNK_CELLS, cz_hi // lib.CHUNK_CELLS + 1):
                for column in range(cx_lo // lib.CHUNK_CELLS, cx_hi // lib.CHUNK_CELLS + 1):
                    yield row * cw + column

        for box in self.boxes:
            x_lo, x_hi = lib.box_cell_range(box["centerX"], box["halfExtentX"], t, w)
            z_lo, z_hi = lib.box_cell_range(box["centerZ"], box["halfExtentZ"], t, h)
            for chunk in chunks_touched(x_lo, x_hi, z_lo, z_hi):
                candidates[chunk].append(box["index"])
            cell_x, cell_z = box["centerX"] // t, box["centerZ"] // t
            if not (0 <= cell_x < w and 0 <= cell_z < h):
                raise SourceError(f"box {box['id']} has its centre outside the grid")
            owned[(cell_z // lib.CHUNK_CELLS) * cw + cell_x // lib.CHUNK_CELLS].append(box["index"])
        for module in self.modules:
            x0 = module["worldX"]
            z0 = module["worldZ"]
            x1 = x0 + module["footprintWidthCells"] * t
            z1 = z0 + module["footprintHeightCells"] * t
            x_lo, x_hi = max(0, x0 // t), min(w - 1, x1 // t)
            z_lo, z_hi = max(0, z0 // t), min(h - 1, z1 // t)
            for chunk in chunks_touched(x_lo, x_hi, z_lo, z_hi):
                modules[chunk].append(module["index"])
        chunks = []
        flat = {"modules": [], "candidates": [], "owned": []}
        for number in range(cw * ch):
            column, row = number % cw, number // cw
            chunk = {"index": number, "cellMinX": column * 4, "cellMinZ": row * 4,
                     "cellMaxXExclusive": min(column * 4 + 4, w),
                     "cellMaxZExclusive": min(row * 4 + 4, h)}
            for key, first, count, lists in (
                    ("modules", "firstModuleIndex", "moduleIndexCount", modules),
                    ("candidates", "firstCollisionBoxIndex", "collisionBoxIndexCount", candidates),
                    ("owned", "firstOwnedCollisionBoxIndex", "ownedCollisionBoxIndexCount", owned)):
                chunk[first] = len(flat[key])
                chunk[count] = len(lists[number])
                flat[key] += sorted(lists[number])
            chunks.append(chunk)
        self.spatial = {"chunkSizeCells": lib.CHUNK_CELLS, "chunksWide": cw, "chunksHigh": ch,
                        "chunks": chunks, "staticCollisionResidency": "all-chunks",
                        "chunkModuleIndices": flat["modules"],
                        "chunkCollisionBoxIndices": flat["candidates"],
                        "chunkOwnedCollisionBoxIndices": flat["owned"]}

    # --- infrastructure products -----------------------------------------------------------

    def infrastructure_product(self, kind, stem, size):
        """A deployable tower: bay collar with its two light anchors, well, hatch leaves, lift,
        and the frame, energy core, crown and beacon whose collapse is authored. `size` scales the
        tower in permille of the relay's."""
        name = kind

        def mm(v):
            return v * size // 1000

        def component(index, role, part, model, final, half, start=None, parent=0,
                      motion=(0, 1000), visible=0):
            start = start if start is not None else final
            return {"parentIndex": parent, "index": index, "id": f"{name}/{part}",
                    "model": MODEL.format(model), "role": role, "scalePermille": 1000,
                    "yawQuarterTurns": 0,
                    "startXMillimeters": start[0], "startYMillimeters": start[1],
                    "startZMillimeters": start[2],
                    "finalXMillimeters": final[0], "finalYMillimeters": final[1],
                    "finalZMillimeters": final[2],
                    "motionStartPermille": motion[0], "motionEndPermille": motion[1],
                    "visibleStartPermille": visible,
                    "localHalfExtentXMillimeters": half[0], "localHalfExtentYMillimeters": half[1],
                    "localHalfExtentZMillimeters": half[2]}

        frame_h, energy_h, crown_h, beacon_h = mm(8000), mm(3000), mm(2000), mm(1000)
        frame_y = mm(1500)
        energy_y = frame_y + frame_h
        crown_y = energy_y + energy_h
        beacon_y = crown_y + crown_h
        rise = mm(10000)
        components = [
            component(0, "bay-collar", "bay-collar", "relay-deployment-bay-collar", (0, 0, 0),
                      (mm(6000), 500, mm(6000)), parent=-1, motion=(0, 100)),
            component(1, "bay-well", "bay-well", "relay-deployment-bay-well", (0, -2000, 0),
                      (mm(4500), 2000, mm(4500)), motion=(0, 0)),
            component(2, "hatch-leaf", "hatch-leaf-west", "relay-deployment-hatch-leaf",
                      (-mm(5000), 500, 0), (mm(2500), 250, mm(4500)), start=(-mm(2500), 500, 0),
                      motion=(0, 200)),
            component(3, "hatch-leaf", "hatch-leaf-east", "relay-deployment-hatch-leaf",
                      (mm(5000), 500, 0), (mm(2500), 250, mm(4500)), start=(mm(2500), 500, 0),
                      motion=(0, 200)),
            component(4, "lift", "lift", "relay-deployment-lift", (0, mm(1000), 0),
                      (mm(3000), 500, mm(3000)), start=(0, -mm(3000), 0), motion=(200, 500)),
            component(5, "tower-frame", "tower-frame", stem, (0, frame_y, 0),
                      (mm(2000), frame_h // 2, mm(2000)), start=(0, frame_y - rise, 0),
                      motion=(300, 800), visible=250),
            component(6, "tower-energy", "tower-energy", stem, (0, energy_y, 0),
                      (mm(1500), energy_h // 2, mm(1500)), start=(0, energy_y - rise, 0),
                      motion=(350, 850), visible=300),
            component(7, "tower-crown", "tower-crown", stem, (0, crown_y, 0),
                      (mm(2500), crown_h // 2, mm(2500)), start=(0, crown_y - rise, 0),
                      motion=(400, 900), visible=350),
            component(8, "beacon", "beacon", stem, (0, beacon_y, 0),
                      (mm(300), beacon_h // 2, mm(300)), start=(0, beacon_y - rise, 0),
                      motion=(450, 950), visible=400),
        ]

        def shape(cy, half):
            return {"centerXMillimeters": 0, "centerYMillimeters": cy, "centerZMillimeters": 0,
                    "halfExtentXMillimeters": half[0], "halfExtentYMillimeters": half[1],
                    "halfExtentZMillimeters": half[2]}

        def destruction_component(c, cluster, mass, profile, gpu, eligible, shapes, priority,
                                  impulse, parent=-1):
            bound_half = (c["localHalfExtentXMillimeters"], c["localHalfExtentYMillimeters"],
                          c["localHalfExtentZMillimeters"])
            entry = {
                "parentComponentIndex": parent, "collisionShapes": shapes,
                "componentIndex": c["index"], "componentId": c["id"],
                "fractureClusterId": f"{name}/{cluster}",
                "localCenterXMillimeters": c["finalXMillimeters"],
                "localCenterYMillimeters": c["finalYMillimeters"],
                "localCenterZMillimeters": c["finalZMillimeters"],
                "collisionCenterXMillimeters": 0, "collisionCenterYMillimeters": bound_half[1],
                "collisionCenterZMillimeters": 0,
                "halfExtentXMillimeters": bound_half[0], "halfExtentYMillimeters": bound_half[1],
                "halfExtentZMillimeters": bound_half[2],
                "massClass": mass,
                "minimumDetachmentImpulseMillimetersPerSecond": impulse[0],
                "maximumDetachmentImpulseMillimetersPerSecond": impulse[1],
                "materialRole": c["role"], "destructionProfile": profile,
                "collisionEligible": eligible, "gpuSecondaryProfile": gpu,
                "qualityPriority": priority, "forgeLabel": f"{name}-{cluster}",
                "deterministicSeed": lib.seeded_hash(self.seed, "collapse", name, cluster) & 0xFFFFFFFF,
            }
            return entry

        frame, energy, crown, beacon = components[5:9]
        fh = frame_h // 2
        destruction = {
            "schemaVersion": 2, "profile": "strategic-tower-collapse-v1",
            "budget": {"maximumComponents": 4, "maximumHeroBodies": 3,
                       "maximumGpuSecondaryFragments": 96, "maximumConcurrentCollapses": 4},
            "components": [
                destruction_component(frame, "frame", "heavy", "structural-frame", "heavy-metal",
                                      True, [shape(fh // 2, (mm(2000), fh // 2, mm(2000))),
                                             shape(fh + fh // 2, (mm(2000), fh // 2, mm(2000)))],
                                      3, (1800, 5200)),
                destruction_component(energy, "energy", "medium", "volatile-energy",
                                      "energy-shards", True,
                                      [shape(energy_h // 2, (mm(1500), energy_h // 2, mm(1500)))],
                                      2, (2600, 7400)),
                destruction_component(crown, "crown", "light", "tower-crown", "crown-fragments",
                                      True, [shape(crown_h // 2, (mm(2500), crown_h // 2, mm(2500)))],
                                      2, (3200, 8800)),
                destruction_component(beacon, "beacon", "light", "beacon", "beacon-sparks", False,
                                      [shape(beacon_h // 2, (mm(300), beacon_h // 2, mm(300)))],
                                      1, (4000, 9600), parent=crown["index"]),
            ],
        }
        payload = {
            "schemaVersion": 1, "profile": f"{kind}-deployment-v1", "socketKind": kind,
            "tileSizeMillimeters": self.tile * 1000, "rootYMillimeters": 0,
            "collisionStartPermille": 650,
            "budget": {"maximumComponents": len(components), "maximumMovingComponents": 7,
                       "maximumRenderEntitiesPerSocket": 12, "maximumDrawGroups": 6,
                       "maximumTransformBytesPerSocket": 64 * len(components)},
            "components": components,
            "practicalLightAnchors": [
                {"fixture": 0, "componentIndex": 0, "componentXMillimeters": -mm(5500),
                 "componentYMillimeters": 600, "componentZMillimeters": 0},
                {"fixture": 1, "componentIndex": 0, "componentXMillimeters": mm(5500),
                 "componentYMillimeters": 600, "componentZMillimeters": 0},
            ],
            "envelopes": [
                {"id": "above-deck-ship-exclusion", "centerXMillimeters": 0,
                 "centerYMillimeters": mm(8000), "centerZMillimeters": 0,
                 "halfExtentXMillimeters": mm(7000), "halfExtentYMillimeters": mm(8000),
                 "halfExtentZMillimeters": mm(7000)},
                {"id": "bay-opening", "centerXMillimeters": 0, "centerYMillimeters": -1000,
                 "centerZMillimeters": 0, "halfExtentXMillimeters": mm(4500),
                 "halfExtentYMillimeters": 1000, "halfExtentZMillimeters": mm(4500)},
            ],
            "destruction": destruction,
        }
        return {"payload": payload, "productSha256": lib.sha256_hex(lib.canonical_bytes(payload))}

    # --- assembly --------------------------------------------------------------------------

    def build(self):
        self.build_floors()
        self.build_boundary()
        self.build_hangars()
        self.build_blocks()
        self.build_structures()
        self.build_underpasses()
        self.build_navigation()
        self.build_sockets()
        self.build_edges()
        self.build_zones()
        self.build_hangar_records()
        self.build_camera_volumes()
        self.build_underpass_records()
        self.build_terrain()
        self.build_spatial()
        arena = {
            "schemaVersion": 1,
            "compilerVersion": lib.COMPILER_VERSION,
            "arenaId": self.source["arenaId"],
            "sourceGameplaySha256": self.source_sha,
            "presentationSeed": lib.seeded_hash(self.seed, "presentation") & 0x7FFFFFFFFFFFFFFF,
            "compatibility": {"generatorVersion": lib.GENERATOR_VERSION,
                              "rulesetVersion": lib.RULESET_VERSION,
                              "modulePacks": lib.MODULE_PACKS},
            "grid": {"width": self.width, "height": self.height, "tileSize": self.tile},
            "modules": self.modules,
            "collisionBoxes": self.boxes,
            "sockets": self.sockets,
            "socketEdgeIndices": self.socket_edges,
            "edges": self.edges,
            "edgeRouteCellIndices": self.route_cells,
            "zones": self.zones,
            "hangars": self.hangar_rows,
            "cameraVolumes": self.camera_volumes,
            "navigation": self.navigation,
            "spatial": self.spatial,
            "infrastructureAssemblies": [
                self.infrastructure_product("relay", "relay-tower", 1000),
                self.infrastructure_product("power-core", "power-core-tower", 1250),
            ],
        }
        if self.underpass_rows:
            arena["relayUnderpasses"] = self.underpass_rows
        if self.terrain is not None:
            arena["terrainGeometry"] = self.terrain
        if self.patches:
            arena["terrainGeometryPatches"] = self.patches
        return arena


def report(arena):
    products = [arena["terrainGeometry"]] if "terrainGeometry" in arena else []
    products += arena.get("terrainGeometryPatches", [])
    return {
        "arenaId": arena["arenaId"],
        "counts": {
            "module_count": len(arena["modules"]),
            "collision_box_count": len(arena["collisionBoxes"]),
            "navigation_word_count": len(arena["navigation"]["walkableWords"]),
            "socket_count": len(arena["sockets"]),
            "edge_count": len(arena["edges"]),
            "edge_route_cell_count": len(arena["edgeRouteCellIndices"]),
            "hangar_count": len(arena["hangars"]),
            "zone_count": len(arena["zones"]),
            "camera_volume_count": len(arena.get("cameraVolumes") or []),
            "terrain_product_count": len(products),
            "terrain_vertex_count": sum(p["render"]["domain"]["sampleCountX"]
                                        * p["render"]["domain"]["sampleCountZ"] for p in products),
            "terrain_index_count": sum(len(p["render"]["triangleIndices"]) for p in products),
        },
        "budgets": {
            "physics_ids": lib.physics_ids(arena),
            "tower_debris_variants": {"used": lib.tower_debris_variants(arena), "limit": 12},
            "chunk_model_resources": {"largest": lib.chunk_model_resources(arena), "limit": 64},
        },
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("--out", required=True)
    parser.add_argument("--report", required=True)
    args = parser.parse_args()
    source_bytes = Path(args.source).read_bytes()
    source = json.loads(source_bytes)
    try:
        arena = Arena(source, source_bytes).build()
    except SourceError as error:
        print(f"arena_gen: {args.source}: {error}", file=sys.stderr)
        return 1
    Path(args.out).write_bytes(lib.canonical_bytes(arena))
    Path(args.report).write_text(json.dumps(report(arena), indent=2, sort_keys=True) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
