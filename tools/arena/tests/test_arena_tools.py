#!/usr/bin/python3
"""Tests of the arena tools: the generator is deterministic, the checker passes both arenas and
names the rule on one mutation per rule, the packer refuses a non-canonical arena and the
catalogue writer lists the arenas in their explicit order.

    test_arena_tools.py        (runs from any directory; writes only to a temporary folder)
"""
import copy
import hashlib
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parent.parent
ROOT = TOOLS.parent.parent
SOURCES = ROOT / "content" / "arenas"
PYTHON = "/usr/bin/python3"

sys.path.insert(0, str(TOOLS))
import arenalib as lib  # noqa: E402


def run(*args):
    return subprocess.run([PYTHON, *[str(a) for a in args]], capture_output=True, text=True)


class Workspace:
    """Arenas generated once into a temporary folder for the whole run."""
    folder = None
    arenas = {}
    reports = {}

    @classmethod
    def setup(cls):
        if cls.folder is not None:
            return
        cls.folder = tempfile.TemporaryDirectory()
        for arena_id in ("rift-crucible", "iron-meridian"):
            out = Path(cls.folder.name) / f"{arena_id}.runtime-arena.json"
            report = Path(cls.folder.name) / f"{arena_id}.report.json"
            result = run(TOOLS / "arena_gen.py", SOURCES / f"{arena_id}.arena.json", "--out", out,
                         "--report", report)
            assert result.returncode == 0, result.stderr
            cls.arenas[arena_id] = out.read_bytes()
            cls.reports[arena_id] = report.read_bytes()


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        Workspace.setup()

    def test_two_runs_write_identical_bytes(self):
        for arena_id, first in Workspace.arenas.items():
            with tempfile.TemporaryDirectory() as folder:
                out = Path(folder) / "again.json"
                report = Path(folder) / "again.report.json"
                result = run(TOOLS / "arena_gen.py", SOURCES / f"{arena_id}.arena.json", "--out", out,
                             "--report", report)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(out.read_bytes(), first, arena_id)
                self.assertEqual(report.read_bytes(), Workspace.reports[arena_id], arena_id)

    def test_output_is_canonical_with_the_source_digest(self):
        for arena_id, data in Workspace.arenas.items():
            arena = json.loads(data)
            self.assertEqual(lib.canonical_bytes(arena), data)
            source = (SOURCES / f"{arena_id}.arena.json").read_bytes()
            self.assertEqual(arena["sourceGameplaySha256"], hashlib.sha256(source).hexdigest())
            self.assertEqual(arena["arenaId"], arena_id)

    def test_a_changed_seed_changes_the_arena(self):
        source = json.loads((SOURCES / "iron-meridian.arena.json").read_bytes())
        source["seed"] += 1
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "iron.arena.json"
            path.write_text(json.dumps(source))
            out = Path(folder) / "out.json"
            result = run(TOOLS / "arena_gen.py", path, "--out", out, "--report", Path(folder) / "r.json")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertNotEqual(out.read_bytes(), Workspace.arenas["iron-meridian"])

    def test_a_socket_in_a_wall_is_refused(self):
        source = json.loads((SOURCES / "iron-meridian.arena.json").read_bytes())
        source["sockets"][1]["cell"] = [26, 23]  # inside wall-{side}-north
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "iron.arena.json"
            path.write_text(json.dumps(source))
            result = run(TOOLS / "arena_gen.py", path, "--out", Path(folder) / "o.json",
                         "--report", Path(folder) / "r.json")
            self.assertEqual(result.returncode, 1)
            self.assertIn("is not an open cell", result.stderr)


class TerrainApronTest(unittest.TestCase):
    """Terrain given "cells" lies beyond the grid: the arena keeps its floors and every module."""

    def generate(self, source, folder):
        path = Path(folder) / "arena.arena.json"
        path.write_text(json.dumps(source))
        out = Path(folder) / "out.json"
        return run(TOOLS / "arena_gen.py", path, "--out", out, "--report",
                   Path(folder) / "r.json"), out

    def test_iron_meridians_apron_leaves_the_arena_as_without_terrain(self):
        Workspace.setup()
        source = json.loads((SOURCES / "iron-meridian.arena.json").read_bytes())
        apron = source.pop("terrain")
        with tempfile.TemporaryDirectory() as folder:
            result, out = self.generate(source, folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            bare = json.loads(out.read_bytes())
        arena = json.loads(Workspace.arenas["iron-meridian"])
        terrain = arena.pop("terrainGeometry")
        self.assertNotIn("terrainGeometryPatches", arena)
        for generated in (arena, bare):
            generated.pop("sourceGameplaySha256")
        self.assertEqual(arena, bare)
        # The heightfield spans the cells south of the 64 x 64 grid, whose tile is 16 units.
        domain = terrain["collision"]["domain"]
        spacing = apron["spacingMillimeters"]
        self.assertEqual((domain["originXMillimeters"], domain["originZMillimeters"]),
                         (0, 64 * 16 * 1000))
        self.assertEqual((domain["sampleCountX"], domain["sampleCountZ"]),
                         (64 * 16000 // spacing + 1, 16 * 16000 // spacing + 1))
        heights = terrain["collision"]["heightsMillimeters"]
        self.assertLessEqual(max(map(abs, heights)), apron["amplitudeMillimeters"])
        self.assertGreater(len(set(heights)), 1)

    def test_apron_cells_that_reach_the_grid_are_refused(self):
        source = json.loads((SOURCES / "iron-meridian.arena.json").read_bytes())
        rows = [([0, 63, 64, 80], "reach into the arena grid"),
                ([-8, -8, 1, 1], "reach into the arena grid"),
                ([0, 64, 0, 80], "are empty"),
                ([0, 64, 64, 80], None),
                ([64, 0, 80, 64], None)]
        for cells, error in rows:
            source["terrain"]["cells"] = cells
            with tempfile.TemporaryDirectory() as folder:
                result, _ = self.generate(source, folder)
            if error is None:
                self.assertEqual(result.returncode, 0, (cells, result.stderr))
            else:
                self.assertEqual(result.returncode, 1, cells)
                self.assertIn(error, result.stderr, cells)


class FixtureArenaTest(unittest.TestCase):
    """The visual fixtures' arena, built from its own source with the generator's optional keys."""

    # The shipped arenas as their sources stand (rift-crucible with its south habs moved off the
    # slope corridor, every hangar drawn as its own deck, iron-meridian enlarged to 64 x 64 cells
    # of 16 units and built up round its sockets and lanes, its floor slabs drawn as their own
    # solids, the walls, cover, barriers, ridges, hab blocks and boundaries of both sized to their
    # solids);
    # the optional keys must not change them.
    SHIPPED_SHA256 = {
        "rift-crucible": "1d60db72a381f3b23f925cf36922547241264c845e7ff94f7318ab3f5fff5572",
        "iron-meridian": "3750bb6eab45f9eefa0fad5ecf8bee430dec1347229f103c86de67ce61d84574",
    }

    def setUp(self):
        Workspace.setup()

    def generate(self, folder):
        out = Path(folder) / "visual-fixtures.runtime-arena.json"
        report = Path(folder) / "visual-fixtures.report.json"
        result = run(TOOLS / "arena_gen.py", SOURCES / "fixtures" / "visual-fixtures.arena.json",
                     "--out", out, "--report", report)
        self.assertEqual(result.returncode, 0, result.stderr)
        return out, report

    def test_shipped_arenas_are_unchanged(self):
        for arena_id, digest in self.SHIPPED_SHA256.items():
            self.assertEqual(hashlib.sha256(Workspace.arenas[arena_id]).hexdigest(), digest,
                             arena_id)

    def test_fixture_arena_passes_the_checker(self):
        with tempfile.TemporaryDirectory() as folder:
            out, report = self.generate(folder)
            result = run(TOOLS / "arena_check.py", out, "--report", report)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            arena = json.loads(out.read_bytes())
        self.assertEqual(arena["arenaId"], "visual-fixtures")
        self.assertEqual(arena["grid"]["tileSize"], 16)
        decks = {m["id"]: m for m in arena["modules"] if m["id"].startswith("deck-")}
        self.assertEqual({i: (m["layer"], m["model"], m["materialSet"], m["reliefPermille"])
                          for i, m in decks.items()},
                         {"deck-relief-high": ("platform", "models/modules/platform-4x4.glb",
                                               "industrial-dark", 640),
                          "deck-relief-low": ("platform", "models/modules/platform-4x4.glb",
                                              "industrial-dark", 120)})
        for deck in decks.values():
            self.assertEqual(deck["collisionBoxCount"], 1)
            cx = deck["worldX"] + deck["footprintWidthCells"] * 8
            cz = deck["worldZ"] + deck["footprintHeightCells"] * 8
            for m in arena["modules"]:
                if m["layer"] == "platform":
                    continue
                t = 16
                near_x = max(m["worldX"] - cx, 0, cx - (m["worldX"] + m["footprintWidthCells"] * t))
                near_z = max(m["worldZ"] - cz, 0, cz - (m["worldZ"] + m["footprintHeightCells"] * t))
                self.assertGreater(near_x * near_x + near_z * near_z, 130 * 130, m["id"])

    def test_spawn_grid_pad_names(self):
        with tempfile.TemporaryDirectory() as folder:
            out, _ = self.generate(folder)
            arena = json.loads(out.read_bytes())
        for hangar in arena["hangars"]:
            pads = {p["id"]: p for p in hangar["stagingPads"]}
            self.assertEqual(sorted(pads), sorted(f"spawn-{r}{c}" for r in "abcd" for c in "123"))
            for pad in pads.values():
                self.assertEqual(pad["materializationPlanId"], pad["id"] + "/materialize")
            # Rows a to d run north to south; column 1 is the nearest to the base.
            self.assertLess(pads["spawn-a1"]["worldZ"], pads["spawn-b1"]["worldZ"])
            self.assertLess(pads["spawn-c1"]["worldZ"], pads["spawn-d1"]["worldZ"])
            self.assertEqual(pads["spawn-a1"]["worldX"], pads["spawn-d1"]["worldX"])
            base = -1 if hangar["teamSlot"] == "team-a" else 1
            self.assertLess(base * (pads["spawn-a2"]["worldX"] - pads["spawn-a1"]["worldX"]), 0)
            self.assertLess(base * (pads["spawn-a3"]["worldX"] - pads["spawn-a2"]["worldX"]), 0)


def relay_sockets(arena):
    return [s for s in arena["sockets"] if s["kind"] == "relay"]


def cell_words_clear(arena, plane, cell):
    nav = arena["navigation"]
    x, z = cell
    nav[plane][z * nav["wordsPerRow"] + x // 32] &= ~(1 << (x % 32))


def cell_words_set(arena, plane, cell):
    nav = arena["navigation"]
    x, z = cell
    nav[plane][z * nav["wordsPerRow"] + x // 32] |= 1 << (x % 32)


def more_sockets(a):
    for n in range(14):
        extra = copy.deepcopy(a["sockets"][2])
        extra["index"] = len(a["sockets"])
        extra["id"] = f"extra-{n}"
        a["sockets"].append(extra)


def more_edges(a):
    while len(a["edges"]) <= 48:
        extra = copy.deepcopy(a["edges"][0])
        extra["index"] = len(a["edges"])
        a["edges"].append(extra)


def more_debris(a):
    products = a["infrastructureAssemblies"]
    products += [copy.deepcopy(products[0]), copy.deepcopy(products[0])]
    for n, socket in enumerate(relay_sockets(a)):
        socket["deploymentAssemblyIndex"] = (0, 2, 3)[n % 3]


def more_models(a):
    count = len(a["modules"])
    for n, module in enumerate(a["modules"]):
        module["model"] = f"models/modules/unique-{n}.glb"
    spatial = a["spatial"]
    spatial["chunkModuleIndices"] = list(range(count)) + spatial["chunkModuleIndices"]
    for chunk in spatial["chunks"]:
        chunk["firstModuleIndex"] += count
    spatial["chunks"][0]["firstModuleIndex"] = 0
    spatial["chunks"][0]["moduleIndexCount"] = count + spatial["chunks"][0]["moduleIndexCount"]


def orphan_root(a):
    root = next(s for s in a["sockets"] if s["id"] == "team-b-root")
    for e in a["edges"]:
        if root["index"] in (e["fromSocketIndex"], e["toSocketIndex"]):
            e["fromSocketIndex"] = e["toSocketIndex"] = root["index"]


def socket_into_wall(a):
    box = next(b for b in a["collisionBoxes"] if b["id"].startswith("wall-a-"))
    socket = a["sockets"][4]
    socket["worldX"], socket["worldZ"] = box["centerX"], box["centerZ"]
    t, w = a["grid"]["tileSize"], a["grid"]["width"]
    socket["cellIndex"] = (box["centerZ"] // t) * w + box["centerX"] // t


def wall_across(a):
    w, h = a["grid"]["width"], a["grid"]["height"]
    for z in range(h):
        cell_words_set(a, "blockedWords", (w // 2, z))


def scramble_route(a):
    edge = a["edges"][0]
    cells = a["edgeRouteCellIndices"]
    cells[edge["firstRouteCell"] + 1] = cells[edge["firstRouteCell"] + edge["routeCellCount"] - 1]


def core_to_relay(a):
    next(s for s in a["sockets"] if s["id"] == "core-a")["kind"] = "relay"


def reverse_adjacency(a):
    s = a["sockets"][0]
    span = a["socketEdgeIndices"][s["firstAdjacentEdge"]:s["firstAdjacentEdge"] + s["adjacentEdgeCount"]]
    a["socketEdgeIndices"][s["firstAdjacentEdge"]:s["firstAdjacentEdge"] + s["adjacentEdgeCount"]] = span[::-1]


def swap_candidate(a):
    spatial = a["spatial"]
    chunk = next(c for c in spatial["chunks"] if c["collisionBoxIndexCount"] > 0)
    listed = spatial["chunkCollisionBoxIndices"]
    present = set(listed[chunk["firstCollisionBoxIndex"]:chunk["firstCollisionBoxIndex"] + chunk["collisionBoxIndexCount"]])
    listed[chunk["firstCollisionBoxIndex"]] = next(i for i in range(len(a["collisionBoxes"])) if i not in present)


def swap_module(a):
    spatial = a["spatial"]
    chunk = next(c for c in spatial["chunks"] if c["moduleIndexCount"] > 0)
    listed = spatial["chunkModuleIndices"]
    present = set(listed[chunk["firstModuleIndex"]:chunk["firstModuleIndex"] + chunk["moduleIndexCount"]])
    listed[chunk["firstModuleIndex"]] = next(i for i in range(len(a["modules"])) if i not in present)


def drop_exclusion(a):
    payload = a["infrastructureAssemblies"][0]["payload"]
    payload["envelopes"] = [e for e in payload["envelopes"] if e["id"] != "above-deck-ship-exclusion"]


def first_walkable_interior(a):
    nav = a["navigation"]
    walkable = lib.plane_cells(nav["walkableWords"], nav["width"], nav["height"])
    return min(c for c in walkable if c[0] >= 2 and c[1] >= 2)


def pad_row_pitch(pitch):
    """Lays every hangar's pad rows `pitch` apart about the deck's centre line, keeping the
    columns; a pitch of one cell is the layout the 12-unit arenas had when their rows shared
    lanes."""
    def edit(a):
        centre = a["grid"]["height"] // 2 * a["grid"]["tileSize"]
        for hangar in a["hangars"]:
            rows = sorted({pad["worldZ"] for pad in hangar["stagingPads"]})
            for pad in hangar["stagingPads"]:
                k = rows.index(pad["worldZ"])
                pad["worldZ"] = centre - len(rows) // 2 * pitch + pitch // 2 + k * pitch
    return edit


def set_key(path, value):
    def edit(a):
        node = a
        for step in path[:-1]:
            node = node[step]
        node[path[-1]] = value
    return edit


def delete_key(path):
    def edit(a):
        node = a
        for step in path[:-1]:
            node = node[step]
        del node[path[-1]]
    return edit


def bump(path, amount):
    def edit(a):
        node = a
        for step in path[:-1]:
            node = node[step]
        node[path[-1]] += amount
    return edit


PATCH = ["terrainGeometryPatches", 0]

# (rule, arena, edit): one mutation per rule of arena_check.py.
MUTATIONS = [
    ("schema-version", "iron-meridian", set_key(["schemaVersion"], 2)),
    ("compiler-version", "iron-meridian", set_key(["compilerVersion"], "arena-compiler-v1")),
    ("arena-id", "iron-meridian", set_key(["arenaId"], "a" * 97)),
    ("compatibility", "iron-meridian", set_key(["compatibility", "modulePacks", 0, "version"], "1.6.0")),
    ("terrain-keys", "rift-crucible", set_key(["terrainGeometryPatches"], None)),
    ("integers-only", "iron-meridian", set_key(["modules", 0, "worldY"], 0.5)),
    ("canonical", "iron-meridian", None),
    ("tile-size", "iron-meridian", set_key(["grid", "tileSize"], 6)),
    ("coordinate-range", "iron-meridian", set_key(["collisionBoxes", 0, "halfExtentY"], (1 << 24) + 10)),
    ("physics-id-budget", "iron-meridian",
     lambda a: [c.update(ownedCollisionBoxIndexCount=100) for c in a["spatial"]["chunks"]]),
    ("tower-debris-budget", "rift-crucible", more_debris),
    ("chunk-model-budget", "rift-crucible", more_models),
    ("socket-capacity", "rift-crucible", more_sockets),
    ("edge-capacity", "iron-meridian", more_edges),
    ("socket-kinds", "iron-meridian", set_key(["sockets", 4, "kind"], "utility")),
    ("socket-assembly", "iron-meridian", delete_key(["sockets", 4, "deploymentAssemblyIndex"])),
    ("socket-cells", "iron-meridian", bump(["sockets", 4, "cellIndex"], 1)),
    ("edge-links", "iron-meridian", set_key(["edges", 0, "capacity"], 99)),
    ("socket-adjacency", "iron-meridian", reverse_adjacency),
    ("route-cells", "iron-meridian", scramble_route),
    ("open-cells", "iron-meridian", socket_into_wall),
    ("defence-branches", "iron-meridian", core_to_relay),
    ("roots-connected", "iron-meridian", orphan_root),
    ("hangar-identity", "iron-meridian", set_key(["hangars", 0, "defenceRule"], "hold-the-line")),
    ("zone-labels", "iron-meridian", set_key(["zones", 0, "kind"], "launch")),
    ("hangar-compiled-values", "iron-meridian", delete_key(["hangars", 0, "compiledShieldWorldY"])),
    ("staging-pads", "iron-meridian", lambda a: a["hangars"][0]["stagingPads"].pop()),
    # One spawn-grid name among numbered pads mixes the two schemes.
    ("staging-pads", "iron-meridian",
     lambda a: a["hangars"][0]["stagingPads"][0].update(id="spawn-a1",
                                                         materializationPlanId="spawn-a1/materialize")),
    ("pad-facing", "iron-meridian", set_key(["hangars", 0, "stagingPads", 0, "facingX"], -1)),
    ("pad-positions", "iron-meridian",
     lambda a: a["hangars"][1]["stagingPads"][0].update(worldX=a["hangars"][0]["stagingPads"][0]["worldX"],
                                                        worldZ=a["hangars"][0]["stagingPads"][0]["worldZ"])),
    ("pad-support", "rift-crucible", set_key(["hangars", 0, "stagingPads", 0, "worldY"], 5)),
    ("pad-lanes", "iron-meridian", pad_row_pitch(12)),
    ("hangars-joined", "iron-meridian", wall_across),
    ("navigation-blocked", "iron-meridian", set_key(["navigation", "blockedWords", 0], 0)),
    ("navigation-walkable", "iron-meridian",
     lambda a: cell_words_clear(a, "walkableWords", first_walkable_interior(a))),
    ("navigation-platform", "iron-meridian",
     lambda a: a["navigation"].update(platformWords=[0] * len(a["navigation"]["platformWords"]))),
    ("spatial-centres", "iron-meridian", set_key(["collisionBoxes", 12, "centerX"], -100)),
    ("spatial-candidates", "iron-meridian", swap_candidate),
    ("spatial-modules", "iron-meridian", swap_module),
    ("hangar-camera-volumes", "iron-meridian", set_key(["cameraVolumes", 0, "forwardX"], 0)),
    ("infrastructure-products", "iron-meridian", drop_exclusion),
    ("terrain-grid", "rift-crucible", set_key(PATCH + ["collision", "domain", "sampleCountZ"], 1)),
    ("terrain-extremes", "rift-crucible", bump(PATCH + ["collision", "maximumHeightMillimeters"], 1)),
    ("terrain-category", "rift-crucible", set_key(PATCH + ["collision", "categoryBits"], 3)),
    ("terrain-triangles", "rift-crucible",
     lambda a: a["terrainGeometryPatches"][0]["render"]["triangleIndices"].reverse()),
    ("bakes", "rift-crucible",
     set_key(PATCH + ["render", "material", "detailSampleSpacingMillimeters"], 2000)),
    ("bakes", "rift-crucible",
     set_key(PATCH + ["render", "material", "detailSampleCountX"], 64)),
    ("module-labels", "iron-meridian", set_key(["collisionBoxes", 0, "id"], "other/body")),
]


class CheckerTest(unittest.TestCase):
    def setUp(self):
        Workspace.setup()

    def check(self, data, report=None):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "arena.json"
            path.write_bytes(data)
            args = [TOOLS / "arena_check.py", path]
            if report is not None:
                report_path = Path(folder) / "report.json"
                report_path.write_bytes(report)
                args += ["--report", report_path]
            return run(*args)

    def test_generated_arenas_pass(self):
        for arena_id, data in Workspace.arenas.items():
            result = self.check(data, Workspace.reports[arena_id])
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout, "")

    def test_one_mutation_per_rule_is_named(self):
        for rule, arena_id, edit in MUTATIONS:
            with self.subTest(rule=rule):
                arena = json.loads(Workspace.arenas[arena_id])
                if edit is None:
                    data = json.dumps(arena, indent=2).encode()
                else:
                    edit(arena)
                    data = lib.canonical_bytes(arena)
                result = self.check(data)
                self.assertEqual(result.returncode, 1, f"{rule}: {result.stdout}")
                self.assertIn(f"rule {rule}:", result.stdout)

    def test_every_rule_has_a_mutation(self):
        # The rule names the checker can print, taken from its source.
        text = (TOOLS / "arena_check.py").read_text()
        import re
        names = set(re.findall(r'self\.fail\("([a-z0-9-]+)"', text))
        covered = {rule for rule, _, _ in MUTATIONS} | {"report"}
        self.assertEqual(names - covered, set())

    def test_launch_lane_bounds(self):
        # The match's lane: 12 behind to 36 ahead inclusive, less than 15 aside, for any facing.
        for facing in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            pad = {"worldX": 100, "worldZ": -40, "facingX": facing[0], "facingZ": facing[1]}
            side = (-facing[1], facing[0])
            for ahead, aside, inside in ((36, 14, True), (36, -14, True), (37, 0, False),
                                         (0, 15, False), (0, -15, False), (-12, 14, True),
                                         (-13, 0, False), (0, 0, True)):
                with self.subTest(facing=facing, ahead=ahead, aside=aside):
                    x = 100 + ahead * facing[0] + aside * side[0]
                    z = -40 + ahead * facing[1] + aside * side[1]
                    self.assertEqual(lib.in_launch_lane(pad, x, z), inside)

    def test_pad_rows_clear_each_others_lanes(self):
        # A lane reaches less than 15 units aside: rows 15 apart are the closest that pass.
        for arena_id, pitch, refused in (("iron-meridian", 12, True), ("iron-meridian", 14, True),
                                         ("iron-meridian", 15, False), ("iron-meridian", 16, False),
                                         ("rift-crucible", 14, True), ("rift-crucible", 16, False)):
            with self.subTest(arena=arena_id, pitch=pitch):
                arena = json.loads(Workspace.arenas[arena_id])
                pad_row_pitch(pitch)(arena)
                result = self.check(lib.canonical_bytes(arena))
                self.assertEqual(result.returncode, 1 if refused else 0, result.stdout)
                self.assertEqual("rule pad-lanes:" in result.stdout, refused, result.stdout)

    def test_generated_pad_rows_are_a_lane_apart(self):
        # 16-unit arenas keep their rows a cell apart; a 12-unit arena (iron-meridian's source on
        # 12-unit cells, as it stood before it was enlarged) spreads its rows past the cell pitch.
        arenas = {arena_id: json.loads(Workspace.arenas[arena_id])
                  for arena_id in ("iron-meridian", "rift-crucible")}
        source = json.loads((SOURCES / "iron-meridian.arena.json").read_bytes())
        source["grid"]["tileSize"] = 12
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "iron-12.arena.json"
            path.write_text(json.dumps(source))
            out = Path(folder) / "o.json"
            result = run(TOOLS / "arena_gen.py", path, "--out", out, "--report",
                         Path(folder) / "r.json")
            self.assertEqual(result.returncode, 0, result.stderr)
            arenas["iron-meridian-12"] = json.loads(out.read_bytes())
        for arena_id, arena in arenas.items():
            self.assertEqual(arena["grid"]["tileSize"], 12 if arena_id.endswith("-12") else 16)
            for hangar in arena["hangars"]:
                rows = sorted({pad["worldZ"] for pad in hangar["stagingPads"]})
                self.assertEqual([b - a for a, b in zip(rows, rows[1:])], [16] * 3, arena_id)

    def test_report_must_match(self):
        report = json.loads(Workspace.reports["iron-meridian"])
        report["counts"]["module_count"] += 1
        result = self.check(Workspace.arenas["iron-meridian"], json.dumps(report).encode())
        self.assertEqual(result.returncode, 1)
        self.assertIn("rule report:", result.stdout)


class PackerTest(unittest.TestCase):
    def setUp(self):
        Workspace.setup()

    def test_refuses_a_non_canonical_arena(self):
        with tempfile.TemporaryDirectory() as folder:
            arena = Path(folder) / "arena.json"
            arena.write_text(json.dumps(json.loads(Workspace.arenas["iron-meridian"]), indent=1))
            result = run(TOOLS / "oxmap_pack.py", "--arena", arena, "--title", "T", "--author", "A",
                         "--out", Path(folder) / "p.oxmap")
            self.assertEqual(result.returncode, 1)
            self.assertIn("not a canonical runtime arena", result.stderr)
            self.assertFalse((Path(folder) / "p.oxmap").exists())

    def test_manifest_is_canonical_and_names_the_arena(self):
        import zipfile
        with tempfile.TemporaryDirectory() as folder:
            arena = Path(folder) / "arena.json"
            arena.write_bytes(Workspace.arenas["iron-meridian"])
            out = Path(folder) / "p.oxmap"
            result = run(TOOLS / "oxmap_pack.py", "--arena", arena, "--title", "Iron", "--author", "Me",
                         "--out", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            with zipfile.ZipFile(out) as archive:
                self.assertEqual(archive.namelist(), ["manifest.json", "runtime-arena.json"])
                manifest_bytes = archive.read("manifest.json")
                self.assertEqual(archive.read("runtime-arena.json"), Workspace.arenas["iron-meridian"])
            manifest = json.loads(manifest_bytes)
            self.assertEqual(lib.canonical_bytes(manifest), manifest_bytes)
            digest = hashlib.sha256(Workspace.arenas["iron-meridian"]).hexdigest()
            self.assertEqual(manifest["artifactSha256"], digest)
            self.assertEqual(manifest["runtimeArena"]["sha256"], digest)
            self.assertEqual(manifest["mapId"], "iron-meridian")
            self.assertEqual(manifest["requiredModulePacks"], lib.MODULE_PACKS)


class CatalogueTest(unittest.TestCase):
    def setUp(self):
        Workspace.setup()

    def test_explicit_order_and_list(self):
        with tempfile.TemporaryDirectory() as folder:
            maps = Path(folder) / "Maps"
            maps.mkdir()
            for arena_id, data in Workspace.arenas.items():
                (maps / f"{arena_id}.runtime-arena.json").write_bytes(data)
            order = Path(folder) / "order.json"
            order.write_text(json.dumps({"order": ["iron-meridian", "rift-crucible"]}))
            result = run(TOOLS / "arena_catalogue.py", "--order", order, "--maps", maps,
                         "--out", Path(folder) / "MapCatalogue.json", "--list", maps / "catalogue.txt")
            self.assertEqual(result.returncode, 0, result.stderr)
            catalogue = json.loads((Path(folder) / "MapCatalogue.json").read_text())
            self.assertEqual(catalogue["defaultArenaId"], "iron-meridian")
            self.assertEqual([m["arenaId"] for m in catalogue["maps"]], ["iron-meridian", "rift-crucible"])
            self.assertEqual(catalogue["orderAuthoritySha256"],
                             hashlib.sha256(b"iron-meridian\nrift-crucible\n").hexdigest())
            self.assertEqual((maps / "catalogue.txt").read_text(),
                             "iron-meridian.runtime-arena.json\nrift-crucible.runtime-arena.json\n")


if __name__ == "__main__":
    unittest.main(verbosity=1)
