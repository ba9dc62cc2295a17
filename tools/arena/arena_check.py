#!/usr/bin/python3
"""Checks a generated runtime arena against the rules a shipped arena must hold beyond admission.

    arena_check.py ARENA.runtime-arena.json [--report REPORT.json]

Prints one line per broken rule, "rule NAME: detail", and exits 1 when any rule is broken. It reads
only the runtime arena (and the report, whose counts must match the arena), so it also judges
arenas it did not see being made.
"""
import argparse
import base64
import json
import sys
from collections import deque
from fractions import Fraction
from pathlib import Path

import arenalib as lib

TEAMS = ("team-a", "team-b")
PAD_HALF = 5            # spawn support footprint: 5 x 5 half extents
SPAWN_MASK = 0x03
COORDINATE_LIMIT = 1 << 24


class Rules:
    def __init__(self, arena, raw):
        self.arena = arena
        self.raw = raw
        self.failures = []
        grid = arena.get("grid", {})
        self.width = grid.get("width", 0)
        self.height = grid.get("height", 0)
        self.tile = grid.get("tileSize", 1)

    def fail(self, rule, detail):
        self.failures.append(f"rule {rule}: {detail}")

    # --- helpers -------------------------------------------------------------------------

    def terrain_products(self):
        a = self.arena
        return ([a["terrainGeometry"]] if "terrainGeometry" in a else []) + \
            list(a.get("terrainGeometryPatches") or [])

    def open_cells(self):
        nav = self.arena["navigation"]
        walkable = lib.plane_cells(nav["walkableWords"], self.width, self.height)
        blocked = lib.plane_cells(nav["blockedWords"], self.width, self.height)
        return {(x, z) for x, z in walkable - blocked
                if 2 <= x < self.width - 2 and 2 <= z < self.height - 2}

    def cell_of(self, x, z):
        return (x // self.tile, z // self.tile)

    def terrain_contains(self, product, x_mm, z_mm):
        d = product["collision"]["domain"]
        ex = d["originXMillimeters"] + (d["sampleCountX"] - 1) * d["sampleSpacingMillimeters"]
        ez = d["originZMillimeters"] + (d["sampleCountZ"] - 1) * d["sampleSpacingMillimeters"]
        return d["originXMillimeters"] <= x_mm <= ex and d["originZMillimeters"] <= z_mm <= ez

    def terrain_peak_under(self, product, x0, z0, x1, z1):
        """An upper bound of the ground under a rectangle (world units, exact): the highest
        sample of every grid cell the rectangle touches."""
        d = product["collision"]["domain"]
        heights = product["collision"]["heightsMillimeters"]
        s = d["sampleSpacingMillimeters"]
        cx, cz = d["sampleCountX"], d["sampleCountZ"]
        lo_i = max(0, (x0 * 1000 - d["originXMillimeters"]) // s)
        hi_i = min(cx - 1, -(-(x1 * 1000 - d["originXMillimeters"]) // s))
        lo_j = max(0, (z0 * 1000 - d["originZMillimeters"]) // s)
        hi_j = min(cz - 1, -(-(z1 * 1000 - d["originZMillimeters"]) // s))
        if lo_i > hi_i or lo_j > hi_j:
            return None
        return Fraction(max(heights[j * cx + i] for j in range(lo_j, hi_j + 1)
                            for i in range(lo_i, hi_i + 1)), 1000)

    def box_top_at(self, box, x0, z0, x1, z1):
        """The top a support query over [x0, x1] x [z0, z1] finds on one box or ramp (exact)."""
        cy, hy = box["centerY"], box["halfExtentY"]
        if box["kind"] == "box":
            return Fraction(cy + hy)
        sx, sz = box["slopeAxisX"], box["slopeAxisZ"]
        if sx:
            reach = x1 if sx > 0 else x0
            u = Fraction(sx * (reach - box["centerX"]), box["halfExtentX"])
        else:
            reach = z1 if sz > 0 else z0
            u = Fraction(sz * (reach - box["centerZ"]), box["halfExtentZ"])
        u = max(Fraction(-1), min(Fraction(1), u))
        return (u + 1) * hy + (cy - hy)

    def touching_boxes(self, x0, z0, x1, z1, mask, overhead_too=False):
        for box in self.arena["collisionBoxes"]:
            if not box["categoryBits"] & mask:
                continue
            if not overhead_too and lib.overhead(box["id"]):
                continue
            if (box["centerX"] + box["halfExtentX"] >= x0 and box["centerX"] - box["halfExtentX"] <= x1
                    and box["centerZ"] + box["halfExtentZ"] >= z0
                    and box["centerZ"] - box["halfExtentZ"] <= z1):
                yield box

    # --- top level -----------------------------------------------------------------------

    def check_top_level(self):
        a = self.arena
        if a.get("schemaVersion") != 1:
            self.fail("schema-version", f"schemaVersion is {a.get('schemaVersion')!r}")
        if a.get("compilerVersion") != lib.COMPILER_VERSION:
            self.fail("compiler-version", f"compilerVersion is {a.get('compilerVersion')!r}")
        arena_id = a.get("arenaId", "")
        allowed = set("abcdefghijklmnopqrstuvwxyz0123456789-./_")
        if not (1 <= len(arena_id.encode()) <= 96 and set(arena_id) <= allowed
                and arena_id[:1] in set("abcdefghijklmnopqrstuvwxyz0123456789")):
            self.fail("arena-id", f"arenaId {arena_id!r} is not a catalogue arena id")
        expected = {"generatorVersion": lib.GENERATOR_VERSION, "rulesetVersion": lib.RULESET_VERSION,
                    "modulePacks": lib.MODULE_PACKS}
        if a.get("compatibility") != expected:
            self.fail("compatibility", f"compatibility is {a.get('compatibility')!r}")
        for key in ("terrainGeometry", "terrainGeometryPatches"):
            if key in a and a[key] is None:
                self.fail("terrain-keys", f"{key} is null instead of omitted")

        def walk(value, path):
            if isinstance(value, float):
                self.fail("integers-only", f"{path} holds the number {value!r}")
            elif isinstance(value, dict):
                for k, v in value.items():
                    walk(v, f"{path}.{k}")
            elif isinstance(value, list):
                for k, v in enumerate(value):
                    walk(v, f"{path}[{k}]")
        walk(a, "$")
        if self.raw != lib.canonical_bytes(a):
            self.fail("canonical", "the file is not in the arena's canonical JSON form")

    # --- budgets -------------------------------------------------------------------------

    def check_budgets(self):
        a = self.arena
        if self.tile < 8:
            self.fail("tile-size", f"tile size {self.tile} is below 8")
        coordinates = []
        for box in a["collisionBoxes"]:
            for axis in "XYZ":
                c, h = box[f"center{axis}"], box[f"halfExtent{axis}"]
                coordinates += [(f"box {box['id']}", c - h), (f"box {box['id']}", c + h)]
        for socket in a["sockets"]:
            coordinates += [(f"socket {socket['id']}", socket[k]) for k in ("worldX", "worldZ")]
            coordinates.append((f"socket {socket['id']}", socket.get("worldY", 0)))
        for hangar in a["hangars"]:
            for pad in hangar.get("stagingPads") or []:
                coordinates += [(f"pad {pad.get('id')}", pad[k]) for k in ("worldX", "worldZ")]
            coordinates += [(f"hangar {hangar['id']}", v) for k, v in hangar.items()
                            if k.startswith("compiled") and isinstance(v, int)]
        for volume in a.get("cameraVolumes") or []:
            for axis in "XYZ":
                c, h = volume[f"center{axis}"], volume[f"halfExtent{axis}"]
                coordinates += [(f"camera volume {volume['id']}", c - h),
                                (f"camera volume {volume['id']}", c + h)]
        coordinates.append(("grid", self.width * self.tile))
        coordinates.append(("grid", self.height * self.tile))
        for what, value in coordinates:
            if abs(value) > COORDINATE_LIMIT:
                self.fail("coordinate-range", f"{what} reaches {value}")
                break
        ids = lib.physics_ids(a)
        if ids["total"] > ids["limit"]:
            self.fail("physics-id-budget", f"{ids['total']} arena and strategic bodies exceed 208")
        debris = lib.tower_debris_variants(a)
        if debris > 12:
            self.fail("tower-debris-budget", f"{debris} tower debris variants exceed 12")
        models = lib.chunk_model_resources(a)
        if models > 64:
            self.fail("chunk-model-budget", f"a chunk needs {models} model resources")

    # --- power grid ----------------------------------------------------------------------

    def check_power_grid(self):
        a = self.arena
        sockets, edges = a["sockets"], a["edges"]
        if len(sockets) > 32:
            self.fail("socket-capacity", f"{len(sockets)} sockets exceed 32")
        if len(edges) > 48:
            self.fail("edge-capacity", f"{len(edges)} edges exceed 48")
        labels = {"relay": ["relay"], "power-core": ["power-core"], "hangar-root": ["hangar"]}
        roots = [s for s in sockets if s["kind"] == "hangar-root"]
        if len(roots) != 2:
            self.fail("socket-kinds", f"{len(roots)} hangar-root sockets instead of 2")
        products = a.get("infrastructureAssemblies") or []
        for s in sockets:
            if s["kind"] not in labels:
                self.fail("socket-kinds", f"socket {s['id']} has kind {s['kind']!r}")
                continue
            if s["compatibleStructures"] != labels[s["kind"]]:
                self.fail("socket-kinds", f"socket {s['id']} lists {s['compatibleStructures']}")
            assembly = s.get("deploymentAssemblyIndex")
            if s["kind"] == "hangar-root":
                if assembly is not None:
                    self.fail("socket-assembly", f"hangar root {s['id']} has an assembly")
            elif assembly is None or assembly >= len(products) or \
                    products[assembly]["payload"]["socketKind"] != s["kind"]:
                self.fail("socket-assembly", f"socket {s['id']} has no {s['kind']} product")
            if s["cellIndex"] != self.cell_of(s["worldX"], s["worldZ"])[1] * self.width + \
                    self.cell_of(s["worldX"], s["worldZ"])[0]:
                self.fail("socket-cells", f"socket {s['id']} is not in its cell")
        pairs = set()
        for e in edges:
            if e["capacity"] != 100:
                self.fail("edge-links", f"edge {e['id']} has capacity {e['capacity']}")
            pair = tuple(sorted((e["fromSocketIndex"], e["toSocketIndex"])))
            if pair[0] == pair[1]:
                self.fail("edge-links", f"edge {e['id']} joins a socket to itself")
            if pair in pairs:
                self.fail("edge-links", f"edge {e['id']} repeats a socket pair")
            pairs.add(pair)
        for s in sockets:
            incident = sorted(e["index"] for e in edges
                              if s["index"] in (e["fromSocketIndex"], e["toSocketIndex"]))
            span = a["socketEdgeIndices"][s["firstAdjacentEdge"]:
                                          s["firstAdjacentEdge"] + s["adjacentEdgeCount"]]
            if span != incident:
                self.fail("socket-adjacency", f"socket {s['id']} lists edges {span}, not {incident}")
        open_cells = self.open_cells()
        for e in edges:
            cells = a["edgeRouteCellIndices"][e["firstRouteCell"]:
                                              e["firstRouteCell"] + e["routeCellCount"]]
            path = [(c % self.width, c // self.width) for c in cells]
            ends = [sockets[e["fromSocketIndex"]]["cellIndex"], sockets[e["toSocketIndex"]]["cellIndex"]]
            joined = all(abs(p[0] - q[0]) + abs(p[1] - q[1]) == 1 for p, q in zip(path, path[1:]))
            if len(path) < 2 or [cells[0], cells[-1]] != ends or not joined:
                self.fail("route-cells", f"edge {e['id']} does not follow cells between its sockets")
            elif not set(path) <= open_cells:
                self.fail("open-cells", f"edge {e['id']} routes over a closed cell")
        for root in roots:
            neighbours = [sockets[e["toSocketIndex"] if e["fromSocketIndex"] == root["index"]
                                  else e["fromSocketIndex"]]
                          for e in edges if root["index"] in (e["fromSocketIndex"], e["toSocketIndex"])]
            relays = sum(1 for n in neighbours if n["kind"] == "relay")
            cores = sum(1 for n in neighbours if n["kind"] == "power-core")
            if relays < 2 or cores < 1:
                self.fail("defence-branches",
                          f"root {root['id']} has {relays} relay and {cores} power-core neighbours")
        if len(roots) == 2:
            seen = {roots[0]["index"]}
            queue = deque(seen)
            while queue:
                n = queue.popleft()
                for e in edges:
                    for u, v in ((e["fromSocketIndex"], e["toSocketIndex"]),
                                 (e["toSocketIndex"], e["fromSocketIndex"])):
                        if u == n and v not in seen:
                            seen.add(v)
                            queue.append(v)
            if roots[1]["index"] not in seen:
                self.fail("roots-connected", "the two hangar roots share no conduit backbone")

    # --- hangars -------------------------------------------------------------------------

    def check_hangars(self):
        a = self.arena
        hangars = a["hangars"]
        if sorted(h["id"] for h in hangars) != list(TEAMS) or \
                any(h["id"] != h["teamSlot"] for h in hangars):
            self.fail("hangar-identity", "hangars must be team-a and team-b, id equal to teamSlot")
        centre = (self.width * self.tile / 2, self.height * self.tile / 2)
        positions = set()
        open_cells = self.open_cells()
        sockets = a["sockets"]
        for h in hangars:
            if h.get("defenceRule") != "power-grid-hangar-defence-v1":
                self.fail("hangar-identity", f"hangar {h['id']} has defence rule {h.get('defenceRule')!r}")
            zone = a["zones"][h["launchZoneIndex"]]
            if zone["kind"] != "hangar-launch" or zone.get("teamSlot") != h["teamSlot"]:
                self.fail("zone-labels", f"hangar {h['id']} launches from zone {zone['id']}")
            if sockets[h["rootSocketIndex"]]["kind"] != "hangar-root":
                self.fail("hangar-identity", f"hangar {h['id']} stands on a socket that is no root")
            compiled = [k for k in ("ObjectiveWorldX", "ObjectiveWorldY", "ObjectiveWorldZ",
                                    "ShieldWorldX", "ShieldWorldY", "ShieldWorldZ",
                                    "ShieldHalfWidth", "ShieldHalfHeight", "ShieldHalfDepth",
                                    "PowerTerminalWorldX", "PowerTerminalWorldY",
                                    "PowerTerminalWorldZ", "PowerTerminalForwardX",
                                    "PowerTerminalForwardZ")
                        if not isinstance(h.get("compiled" + k), int)]
            if compiled:
                self.fail("hangar-compiled-values", f"hangar {h['id']} lacks {compiled}")
            pads = h.get("stagingPads") or []
            if len(pads) != 12:
                self.fail("staging-pads", f"hangar {h['id']} has {len(pads)} pads")
            # One naming scheme per hangar: "<hangar>/pad-NN" in pad order, or the spawn grid's
            # "spawn-<row a-d><column 1-3>", each name once.
            numbered = [f"{h['id']}/pad-{n + 1:02d}" for n in range(len(pads))]
            grid = {f"spawn-{row}{column}" for row in "abcd" for column in "123"}
            ids = [pad.get("id") for pad in pads]
            scheme_ok = ids == numbered or (set(ids) <= grid and len(set(ids)) == len(ids))
            for n, pad in enumerate(pads):
                name = pad.get("id")
                if not scheme_ok or not isinstance(name, str) or \
                        pad.get("materializationPlanId") != f"{name}/materialize":
                    self.fail("staging-pads", f"pad {pad.get('id')!r} of {h['id']} is misnamed")
                facing = (pad["facingX"], pad["facingZ"])
                to_centre = (centre[0] - pad["worldX"], centre[1] - pad["worldZ"])
                cardinal = facing in ((1, 0), (-1, 0), (0, 1), (0, -1))
                if not cardinal or facing[0] * to_centre[0] + facing[1] * to_centre[1] <= 0:
                    self.fail("pad-facing", f"pad {pad.get('id')} faces {facing}")
                if (pad["worldX"], pad["worldZ"]) in positions:
                    self.fail("pad-positions", f"pad {pad.get('id')} repeats a position")
                positions.add((pad["worldX"], pad["worldZ"]))
                if self.cell_of(pad["worldX"], pad["worldZ"]) not in open_cells:
                    self.fail("open-cells", f"pad {pad.get('id')} is not on an open cell")
                self.check_pad_support(pad)
            self.check_pad_lanes(h, pads)
            if (h.get("compiledPowerTerminalForwardX"), h.get("compiledPowerTerminalForwardZ")) != \
                    ((pads[0]["facingX"], pads[0]["facingZ"]) if pads else None):
                self.fail("hangar-compiled-values", f"hangar {h['id']} terminal faces off its pads")
        for s in sockets:
            if self.cell_of(s["worldX"], s["worldZ"]) not in open_cells:
                self.fail("open-cells", f"socket {s['id']} is not on an open cell")
        if len(hangars) == 2 and all(h.get("stagingPads") for h in hangars):
            start = self.cell_of(hangars[0]["stagingPads"][0]["worldX"], hangars[0]["stagingPads"][0]["worldZ"])
            goal = self.cell_of(hangars[1]["stagingPads"][0]["worldX"], hangars[1]["stagingPads"][0]["worldZ"])
            seen = {start}
            queue = deque([start])
            while queue:
                x, z = queue.popleft()
                for nxt in ((x + 1, z), (x, z + 1), (x - 1, z), (x, z - 1)):
                    if nxt in open_cells and nxt not in seen:
                        seen.add(nxt)
                        queue.append(nxt)
            if goal not in seen:
                self.fail("hangars-joined", "no open path joins the two hangars")

    def check_pad_lanes(self, hangar, pads):
        """The pads of one row (one line along the launch direction) share a lane and launch in
        turn; a pad of another row must stand outside it, or a ship waiting there holds the row
        back and the hangar launches fewer ships at once."""
        blocking = []
        for pad in pads:
            fx, fz = pad["facingX"], pad["facingZ"]
            for other in pads:
                dx, dz = other["worldX"] - pad["worldX"], other["worldZ"] - pad["worldZ"]
                if fx * dz - fz * dx != 0 and lib.in_launch_lane(pad, other["worldX"], other["worldZ"]):
                    blocking.append((other.get("id"), pad.get("id")))
        if blocking:
            self.fail("pad-lanes", f"pad {blocking[0][0]} of {hangar['id']} stands in the launch lane "
                                   f"of pad {blocking[0][1]} in another row ({len(blocking)} such pairs)")

    def check_pad_support(self, pad):
        x, z = pad["worldX"], pad["worldZ"]
        x0, z0, x1, z1 = x - PAD_HALF, z - PAD_HALF, x + PAD_HALF, z + PAD_HALF
        floors = list(self.touching_boxes(x0, z0, x1, z1, SPAWN_MASK))
        if len(floors) != 1:
            self.fail("pad-support", f"pad {pad.get('id')} stands on {len(floors)} supports")
            return
        top = self.box_top_at(floors[0], x0, z0, x1, z1)
        if pad.get("worldY") != top:
            self.fail("pad-support", f"pad {pad.get('id')} worldY {pad.get('worldY')} is not its "
                                     f"support top {top}")
        for product in self.terrain_products():
            if not product["collision"]["categoryBits"] & SPAWN_MASK:
                continue
            peak = self.terrain_peak_under(product, x0, z0, x1, z1)
            if peak is not None and peak >= top:
                self.fail("pad-support", f"ground reaches {peak} under pad {pad.get('id')}")

    # --- navigation ----------------------------------------------------------------------

    def check_navigation(self):
        a = self.arena
        nav = a["navigation"]
        w, h = self.width, self.height
        blocked = {(x, z) for z in range(h) for x in range(w)
                   if x < 2 or z < 2 or x >= w - 2 or z >= h - 2}
        for box in a["collisionBoxes"]:
            if lib.blocks_navigation(box):
                blocked.update(lib.cells_under(box, self.tile, w, h))
        if lib.plane_cells(nav["blockedWords"], w, h) != blocked:
            self.fail("navigation-blocked", "blocked cells are not the walls, cover and border")
        walkable = lib.plane_cells(nav["walkableWords"], w, h)
        open_floor = set()
        for z in range(h):
            for x in range(w):
                if (x, z) in blocked:
                    continue
                cx, cz = x * self.tile + Fraction(self.tile, 2), z * self.tile + Fraction(self.tile, 2)
                if any(True for _ in self.touching_boxes(cx, cz, cx, cz, lib.SUPPORT)) or any(
                        p["collision"]["categoryBits"] & lib.SUPPORT
                        and self.terrain_contains(p, cx * 1000, cz * 1000)
                        for p in self.terrain_products()):
                    open_floor.add((x, z))
        if walkable != open_floor:
            missing = sorted(open_floor - walkable)[:3]
            extra = sorted(walkable - open_floor)[:3]
            self.fail("navigation-walkable", f"walkable cells differ from open floor: "
                                             f"missing {missing}, unsupported or closed {extra}")
        platform = set()
        for module in a["modules"]:
            if module["layer"] != "platform" and not module["id"].endswith("-hangar"):
                continue
            first = module["firstCollisionBox"]
            for box in a["collisionBoxes"][first:first + module["collisionBoxCount"]]:
                if box["kind"] == "box":
                    platform.update(lib.cells_under(box, self.tile, w, h))
        if lib.plane_cells(nav["platformWords"], w, h) != platform:
            self.fail("navigation-platform", "platform cells are not the floors and decks")

    # --- spatial index -------------------------------------------------------------------

    def check_spatial(self):
        a = self.arena
        spatial = a["spatial"]
        w, h, t = self.width, self.height, self.tile
        cw = spatial["chunksWide"]
        expected = {chunk["index"]: set() for chunk in spatial["chunks"]}
        for box in a["collisionBoxes"]:
            cx, cz = box["centerX"], box["centerZ"]
            if not (0 <= cx // t < w and 0 <= cz // t < h):
                self.fail("spatial-centres", f"box {box['id']} has its centre outside the grid")
            x_lo = max(0, (cx - box["halfExtentX"]) // t)
            x_hi = min(w - 1, (cx + box["halfExtentX"]) // t)
            z_lo = max(0, (cz - box["halfExtentZ"]) // t)
            z_hi = min(h - 1, (cz + box["halfExtentZ"]) // t)
            for row in range(z_lo // 4, z_hi // 4 + 1):
                for column in range(x_lo // 4, x_hi // 4 + 1):
                    expected[row * cw + column].add(box["index"])
        expected_modules = {chunk["index"]: set() for chunk in spatial["chunks"]}
        for module in a["modules"]:
            x0, z0 = module["worldX"], module["worldZ"]
            x1 = x0 + module["footprintWidthCells"] * t
            z1 = z0 + module["footprintHeightCells"] * t
            for row in range(max(0, z0 // t) // 4, min(h - 1, z1 // t) // 4 + 1):
                for column in range(max(0, x0 // t) // 4, min(w - 1, x1 // t) // 4 + 1):
                    expected_modules[row * cw + column].add(module["index"])
        for chunk in spatial["chunks"]:
            first, count = chunk["firstCollisionBoxIndex"], chunk["collisionBoxIndexCount"]
            listed = spatial["chunkCollisionBoxIndices"][first:first + count]
            if set(listed) != expected[chunk["index"]] or len(listed) != len(set(listed)):
                self.fail("spatial-candidates", f"chunk {chunk['index']} lists {sorted(listed)}, "
                                                f"boxes touching it are {sorted(expected[chunk['index']])}")
                break
            first, count = chunk["firstModuleIndex"], chunk["moduleIndexCount"]
            listed = spatial["chunkModuleIndices"][first:first + count]
            if set(listed) != expected_modules[chunk["index"]]:
                self.fail("spatial-modules", f"chunk {chunk['index']} lists modules {sorted(listed)}")
                break

    # --- camera volumes, infrastructure, terrain, labels ---------------------------------

    def check_camera_volumes(self):
        volumes = {v["id"]: v for v in self.arena.get("cameraVolumes") or []}
        for h in self.arena["hangars"]:
            name = f"{h['id']}/hangar-chase"
            v = volumes.get(name)
            pads = h.get("stagingPads") or [{}]
            if v is None or v["profile"] != name:
                self.fail("hangar-camera-volumes", f"no camera volume {name}")
            elif (v.get("forwardX"), v.get("forwardZ")) != (pads[0].get("facingX"), pads[0].get("facingZ")) \
                    or v["blendDistance"] <= 0:
                self.fail("hangar-camera-volumes", f"camera volume {name} faces off its pads")

    def check_infrastructure(self):
        products = {p["payload"]["socketKind"]: p["payload"]
                    for p in self.arena.get("infrastructureAssemblies") or []}
        eligible = {"tower-frame": True, "tower-energy": True, "tower-crown": True, "beacon": False}
        profiles = {"heavy-metal", "energy-shards", "crown-fragments", "beacon-sparks"}
        for kind in ("relay", "power-core"):
            p = products.get(kind)
            if p is None:
                self.fail("infrastructure-products", f"no {kind} product")
                continue
            components = p["components"]
            collar = [c for c in components if c["role"] == "bay-collar"]
            anchors = p.get("practicalLightAnchors") or []
            if not collar or len(anchors) != 2 or any(
                    components[x["componentIndex"]]["role"] != "bay-collar" for x in anchors):
                self.fail("infrastructure-products", f"{kind} lights are not on its bay collar")
            if not any(e["id"] == "above-deck-ship-exclusion" for e in p["envelopes"]):
                self.fail("infrastructure-products", f"{kind} has no above-deck-ship-exclusion")
            d = p.get("destruction")
            if d is None or d["budget"] != {"maximumComponents": 4, "maximumHeroBodies": 3,
                                            "maximumGpuSecondaryFragments": 96,
                                            "maximumConcurrentCollapses": 4}:
                self.fail("infrastructure-products", f"{kind} has no collapse of budget 4/3/96/4")
                continue
            roles = {c["materialRole"]: c for c in d["components"]}
            if set(roles) != set(eligible) or any(roles[r]["collisionEligible"] != e
                                                  for r, e in eligible.items()):
                self.fail("infrastructure-products", f"{kind} collapse has the wrong heroes")
                continue
            if {c["gpuSecondaryProfile"] for c in d["components"]} != profiles:
                self.fail("infrastructure-products", f"{kind} collapse repeats a secondary profile")
            if roles["beacon"]["parentComponentIndex"] != roles["tower-crown"]["componentIndex"]:
                self.fail("infrastructure-products", f"{kind} beacon does not hang from the crown")

    def check_terrain(self):
        for n, product in enumerate(self.terrain_products()):
            collision = product["collision"]
            d = collision["domain"]
            cx, cz = d["sampleCountX"], d["sampleCountZ"]
            heights = collision["heightsMillimeters"]
            if cx < 2 or cz < 2 or cx * cz > 262144 or d["sampleSpacingMillimeters"] < 1:
                self.fail("terrain-grid", f"terrain product {n} has a {cx} x {cz} collision grid")
                continue
            if collision["minimumHeightMillimeters"] != min(heights) or \
                    collision["maximumHeightMillimeters"] != max(heights):
                self.fail("terrain-extremes", f"terrain product {n} declares other extremes")
            if collision["categoryBits"] != lib.SUPPORT:
                self.fail("terrain-category", f"terrain product {n} has category bits "
                                              f"{collision['categoryBits']}")
            rd = product["render"]["domain"]
            expected = []
            for j in range(rd["sampleCountZ"] - 1):
                for i in range(rd["sampleCountX"] - 1):
                    a = j * rd["sampleCountX"] + i
                    expected += [a, a + rd["sampleCountX"], a + 1,
                                 a + 1, a + rd["sampleCountX"], a + rd["sampleCountX"] + 1]
            if product["render"]["triangleIndices"] != expected:
                self.fail("terrain-triangles", f"terrain product {n} is not split along h10-h01")
            why = self.why_not_baked(product)
            if why:
                self.fail("bakes", f"terrain product {n} does not bake: {why}")

    # The residency form of baked terrain: header, 10 bytes per point, 24 per cell, material.
    DVBT_HEADER_BYTES = 132
    DVBT_MAX_BYTES = 64 * 1024 * 1024
    TERRAIN_MAX_POINTS = 262144

    def why_not_baked(self, product):
        """The first check of the baked-terrain geometry that the product's render half fails,
        in the order the game checks them, or None."""
        render = product["render"]
        d = render["domain"]
        digest = product.get("renderSha256", "")
        if len(digest) != 64 or any(c not in "0123456789abcdef" for c in digest):
            return "render digest is not 64 lower-case hexadecimal digits"
        cx, cz, spacing = d["sampleCountX"], d["sampleCountZ"], d["sampleSpacingMillimeters"]
        low = product["collision"]["minimumHeightMillimeters"]
        high = product["collision"]["maximumHeightMillimeters"]
        if spacing < 1 or cx < 2 or cz < 2 or high < low:
            return "grid shape"
        n, c = cx * cz, (cx - 1) * (cz - 1)
        if n > self.TERRAIN_MAX_POINTS or c > self.TERRAIN_MAX_POINTS:
            return f"{cx} x {cz} samples"
        heights = render["heightsMillimeters"]
        normals = (render["normalXSnorm16"], render["normalYSnorm16"], render["normalZSnorm16"])
        if len(heights) != n or any(len(a) != n for a in normals) or \
                len(render["triangleIndices"]) != 6 * c:
            return "array lengths"
        if min(heights) != low or max(heights) != high:
            return "height extremes"
        for x, y, z in zip(*normals):
            if -32768 in (x, y, z) or (x, y, z) == (0, 0, 0):
                return "normal"
        material_bytes = 0
        material = render.get("material")
        if material is not None:
            version = material.get("materialVersion")
            base = base64.b64decode(material.get("baseColorRoughnessRgba8Base64", ""))
            if len(base) != 4 * n:
                return f"{len(base)} base colour bytes for {n} samples"
            material_bytes = len(base)
            if version == "terrain-material-v2":
                texture = base64.b64decode(material.get("normalXYAoRgb8Base64", ""))
                w, h = material.get("detailSampleCountX", 0), material.get("detailSampleCountZ", 0)
                if material.get("detailSampleSpacingMillimeters") != 1000:
                    return "detail texels are not one metre"
                if d["originXMillimeters"] % 1000 or d["originZMillimeters"] % 1000:
                    return "origin is not on whole metres"
                if not (2 <= w <= 4096 and 2 <= h <= 4096):
                    return f"{w} x {h} detail texels"
                if (cx - 1) * spacing != (w - 1) * 1000 or (cz - 1) * spacing != (h - 1) * 1000:
                    return "detail texels do not cover the grid"
                if len(texture) != 3 * w * h:
                    return "detail texture length"
                if min(texture[2::3]) < 160:
                    return "ambient occlusion below 160"
                material_bytes += len(texture)
            elif version != "terrain-material-v1":
                return f"material version {version!r}"
        if self.DVBT_HEADER_BYTES + 10 * n + 24 * c + material_bytes > self.DVBT_MAX_BYTES:
            return "residency bytes above 64 MiB"
        return None

    def check_labels(self):
        a = self.arena
        kinds = sorted(z["kind"] for z in a["zones"])
        if kinds.count("hangar-launch") != 2 or "play-area" not in kinds or \
                any(z["kind"] not in ("hangar-launch", "play-area") for z in a["zones"]):
            self.fail("zone-labels", f"zones are {kinds}")
        for z in a["zones"]:
            if (z["kind"] == "hangar-launch") != ("teamSlot" in z):
                self.fail("zone-labels", f"zone {z['id']} has the wrong team slot")
            if len(z["cellWords"]) != len(a["navigation"]["walkableWords"]):
                self.fail("zone-labels", f"zone {z['id']} is not in the navigation layout")
        for m in a["modules"]:
            stem = m["model"][len("models/modules/"):-len(".glb")]
            if not (m["model"].startswith("models/modules/") and m["model"].endswith(".glb")
                    and stem and "/" not in stem):
                self.fail("module-labels", f"module {m['id']} uses model {m['model']!r}")
            first = m["firstCollisionBox"]
            for box in a["collisionBoxes"][first:first + m["collisionBoxCount"]]:
                if box["moduleIndex"] != m["index"] or not box["id"].startswith(m["id"] + "/"):
                    self.fail("module-labels", f"box {box['id']} is not named for module {m['id']}")

    def check_report(self, report):
        products = self.terrain_products()
        counts = {
            "module_count": len(self.arena["modules"]),
            "collision_box_count": len(self.arena["collisionBoxes"]),
            "navigation_word_count": len(self.arena["navigation"]["walkableWords"]),
            "socket_count": len(self.arena["sockets"]),
            "edge_count": len(self.arena["edges"]),
            "edge_route_cell_count": len(self.arena["edgeRouteCellIndices"]),
            "hangar_count": len(self.arena["hangars"]),
            "zone_count": len(self.arena["zones"]),
            "camera_volume_count": len(self.arena.get("cameraVolumes") or []),
            "terrain_product_count": len(products),
            "terrain_vertex_count": sum(p["render"]["domain"]["sampleCountX"]
                                        * p["render"]["domain"]["sampleCountZ"] for p in products),
            "terrain_index_count": sum(len(p["render"]["triangleIndices"]) for p in products),
        }
        if report.get("counts") != counts:
            self.fail("report", "the report's counts are not the arena's")

    def run(self, report=None):
        steps = [self.check_top_level, self.check_budgets, self.check_power_grid, self.check_hangars,
                 self.check_navigation, self.check_spatial, self.check_camera_volumes,
                 self.check_infrastructure, self.check_terrain, self.check_labels]
        for step in steps:
            try:
                step()
            except (KeyError, IndexError, TypeError) as error:
                self.fail(step.__name__.replace("check_", "").replace("_", "-"),
                          f"malformed arena: {error!r}")
        if report is not None:
            self.check_report(report)
        return self.failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("arena")
    parser.add_argument("--report")
    args = parser.parse_args()
    raw = Path(args.arena).read_bytes()
    arena = json.loads(raw)
    report = json.loads(Path(args.report).read_text()) if args.report else None
    failures = Rules(arena, raw).run(report)
    for failure in failures:
        print(failure)
    if failures:
        print(f"arena_check: {args.arena}: {len(failures)} broken rule(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
