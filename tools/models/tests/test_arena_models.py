#!/usr/bin/python3
"""The generated models the arenas place, checked against the arenas' own solids: every arena
(the two shipped ones and the two fixture arenas) is generated into a temporary folder, its models
are written by generate.py, and each model is placed the way the arena presentation places a
module (at its footprint's centre on its base height, quarter turns about y, x mirrored when
reflected).

- A hangar's deck model is exactly its collision: its top face is the pads' height, and the
  ships standing on the pads (and a camera over them) are not inside any placed model.
- Two hangars that share a deck model path build the same solid.
- A floor slab's model is its collision box, so the floor a ship meets is the floor it sees,
  and its top is cut finely enough to be lit where lights are summed at vertices.
- The walls, cover, barriers, ridges, habitat blocks and boundaries the generator sizes to
  their solids fill
  their collision box: the same footprint, the same base, their top at the box's top (a
  barrier's coping strip half a unit above it).

    test_arena_models.py        (runs from any directory; writes only to a temporary folder)
"""
import json
import re
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

MODELS = Path(__file__).resolve().parent.parent
ROOT = MODELS.parent.parent
ARENA_TOOLS = ROOT / "tools" / "arena"
SOURCES = {
    "rift-crucible": ROOT / "content" / "arenas" / "rift-crucible.arena.json",
    "iron-meridian": ROOT / "content" / "arenas" / "iron-meridian.arena.json",
    "proving-grounds": ROOT / "content" / "arenas" / "fixtures" / "proving-grounds.arena.json",
    "visual-fixtures": ROOT / "content" / "arenas" / "fixtures" / "visual-fixtures.arena.json",
}
PYTHON = "/usr/bin/python3"
# A ship hovers a few metres over its pad; the check covers its hull's height above the pad.
SHIP_HEIGHTS = (0.5, 3.0, 6.0)


def run(*args):
    result = subprocess.run([PYTHON, *[str(a) for a in args]], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result


def model_bounds(path):
    """The POSITION accessor's min and max of a one-primitive GLB (read from its JSON chunk)."""
    data = path.read_bytes()
    magic, _, _ = struct.unpack_from("<4sII", data, 0)
    assert magic == b"glTF", path
    length, kind = struct.unpack_from("<II", data, 12)
    assert kind == 0x4E4F534A, path
    document = json.loads(data[20:20 + length])
    low = [float("inf")] * 3
    high = [float("-inf")] * 3
    for mesh in document["meshes"]:
        for primitive in mesh["primitives"]:
            accessor = document["accessors"][primitive["attributes"]["POSITION"]]
            low = [min(a, b) for a, b in zip(low, accessor["min"])]
            high = [max(a, b) for a, b in zip(high, accessor["max"])]
    return low, high


def placed_bounds(arena, module, bounds):
    """The world box of a model placed as the module: footprint centre, base height, quarter
    turns about y (clockwise seen from above, as the presentation turns by -90 degrees each),
    x mirrored when reflected."""
    tile = arena["grid"]["tileSize"]
    turns = module.get("rotationQuarterTurns", 0) % 4
    w, d = module["footprintWidthCells"], module["footprintHeightCells"]
    if turns % 2:
        w, d = d, w
    centre = (module["worldX"] + w * tile / 2, module["worldY"], module["worldZ"] + d * tile / 2)
    (x0, y0, z0), (x1, y1, z1) = bounds
    if module.get("reflected"):
        x0, x1 = -x1, -x0
    corners = [(x, z) for x in (x0, x1) for z in (z0, z1)]
    for _ in range(turns):
        # A turn by -90 degrees about y: (x, z) -> (-z, x).
        corners = [(-z, x) for x, z in corners]
    xs = [c[0] for c in corners]
    zs = [c[1] for c in corners]
    return ((centre[0] + min(xs), centre[1] + y0, centre[2] + min(zs)),
            (centre[0] + max(xs), centre[1] + y1, centre[2] + max(zs)))


def inside(point, box, margin=0.01):
    low, high = box
    return all(low[i] + margin < point[i] < high[i] - margin for i in range(3))


class Workspace:
    """The arenas and their models, generated once for the whole run."""
    folder = None
    arenas = {}
    assets = None

    @classmethod
    def setup(cls):
        if cls.folder is not None:
            return
        cls.folder = tempfile.TemporaryDirectory()
        maps = Path(cls.folder.name) / "Maps"
        maps.mkdir()
        for arena_id, source in SOURCES.items():
            out = maps / f"{arena_id}.runtime-arena.json"
            run(ARENA_TOOLS / "arena_gen.py", source, "--out", out, "--report",
                Path(cls.folder.name) / f"{arena_id}.report.json")
            cls.arenas[arena_id] = json.loads(out.read_text())
        cls.assets = Path(cls.folder.name) / "assets"
        run(MODELS / "generate.py", cls.assets, maps)


class HangarDeckTest(unittest.TestCase):
    def setUp(self):
        Workspace.setup()

    def placed(self, arena):
        for module in arena["modules"]:
            bounds = model_bounds(Workspace.assets / module["model"])
            yield module, placed_bounds(arena, module, bounds)

    def test_deck_model_top_is_the_pads_height(self):
        for arena_id, arena in Workspace.arenas.items():
            placed = dict((m["index"], box) for m, box in self.placed(arena))
            for hangar in arena["hangars"]:
                module = arena["modules"][hangar["moduleIndex"]]
                with self.subTest(arena=arena_id, hangar=hangar["id"]):
                    self.assertIn("hangar-deck-", module["model"])
                    low, high = placed[module["index"]]
                    for pad in hangar["stagingPads"]:
                        self.assertEqual(high[1], pad["worldY"], pad["id"])
                        self.assertTrue(low[0] <= pad["worldX"] <= high[0], pad["id"])
                        self.assertTrue(low[2] <= pad["worldZ"] <= high[2], pad["id"])

    def test_ships_on_the_pads_are_inside_no_model(self):
        for arena_id, arena in Workspace.arenas.items():
            placed = list(self.placed(arena))
            for hangar in arena["hangars"]:
                for pad in hangar["stagingPads"]:
                    for lift in SHIP_HEIGHTS:
                        point = (pad["worldX"], pad["worldY"] + lift, pad["worldZ"])
                        hits = [m["id"] for m, box in placed if inside(point, box)]
                        self.assertEqual(hits, [], f"{arena_id} {pad['id']} +{lift}")

    def test_hangar_camera_volume_centre_is_inside_no_model(self):
        # The deployment camera's hangar anchors stand on the chase volume's centre.
        for arena_id, arena in Workspace.arenas.items():
            placed = list(self.placed(arena))
            for volume in arena.get("cameraVolumes", []):
                if not volume["profile"].endswith("/hangar-chase"):
                    continue
                point = (volume["centerX"], volume["centerY"], volume["centerZ"])
                hits = [m["id"] for m, box in placed if inside(point, box)]
                self.assertEqual(hits, [], f"{arena_id} {volume['profile']}")

    def test_mirrored_hangars_share_one_solid(self):
        # generate.py refuses two different solids under one path; reaching here means both
        # sides of every arena (and arenas of the same tile and deck) agreed. Check the deck
        # model holds the deck box and, where the arena has them, the ramp wedges.
        for arena_id, arena in Workspace.arenas.items():
            for hangar in arena["hangars"]:
                module = arena["modules"][hangar["moduleIndex"]]
                with self.subTest(arena=arena_id, hangar=hangar["id"]):
                    low, high = model_bounds(Workspace.assets / module["model"])
                    tile = arena["grid"]["tileSize"]
                    self.assertEqual(high[0] - low[0], module["footprintWidthCells"] * tile)
                    self.assertEqual(high[2] - low[2], module["footprintHeightCells"] * tile)
                    self.assertEqual(module["model"].endswith("-ramps.glb"),
                                     module["collisionBoxCount"] == 3)


def model_vertices(path):
    """The POSITION values of a one-primitive GLB (floats from its binary chunk)."""
    data = path.read_bytes()
    length = struct.unpack_from("<I", data, 12)[0]
    document = json.loads(data[20:20 + length])
    binary = 20 + length + 8
    primitive = document["meshes"][0]["primitives"][0]
    accessor = document["accessors"][primitive["attributes"]["POSITION"]]
    view = document["bufferViews"][accessor["bufferView"]]
    start = binary + view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    stride = view.get("byteStride", 12)
    return [struct.unpack_from("<3f", data, start + k * stride) for k in range(accessor["count"])]


class FloorSlabTest(unittest.TestCase):
    # The software path sums local lights at vertices; the terrain's own spacing there.
    STEP = 32.0

    def setUp(self):
        Workspace.setup()

    def slabs(self):
        for arena_id, arena in Workspace.arenas.items():
            for module in arena["modules"]:
                if module["id"].startswith("gen-floor-"):
                    yield arena_id, arena, module

    def test_boxes_only_arenas_have_floor_slabs(self):
        # iron-meridian stands on slabs (its terrain is an apron beyond the grid); a change that
        # dropped them would leave the tests below with nothing to check.
        self.assertIn("iron-meridian", {arena_id for arena_id, _, _ in self.slabs()})

    def test_a_slab_model_is_its_collision_box(self):
        for arena_id, arena, module in self.slabs():
            with self.subTest(arena=arena_id, module=module["id"]):
                self.assertEqual(module["collisionBoxCount"], 1)
                row = arena["collisionBoxes"][module["firstCollisionBox"]]
                solid = ([row["centerX"] - row["halfExtentX"], row["centerY"] - row["halfExtentY"],
                          row["centerZ"] - row["halfExtentZ"]],
                         [row["centerX"] + row["halfExtentX"], row["centerY"] + row["halfExtentY"],
                          row["centerZ"] + row["halfExtentZ"]])
                bounds = model_bounds(Workspace.assets / module["model"])
                low, high = placed_bounds(arena, module, bounds)
                self.assertEqual([list(low), list(high)], [[float(v) for v in c] for c in solid])
                self.assertEqual(high[1], 0.0)

    def test_a_slab_top_is_cut_into_small_quads(self):
        for arena_id, arena, module in self.slabs():
            with self.subTest(arena=arena_id, module=module["id"]):
                points = model_vertices(Workspace.assets / module["model"])
                top = max(p[1] for p in points)
                xs = sorted({p[0] for p in points if p[1] == top})
                zs = sorted({p[2] for p in points if p[1] == top})
                for axis in (xs, zs):
                    gaps = [b - a for a, b in zip(axis, axis[1:])]
                    self.assertTrue(gaps and max(gaps) <= self.STEP, gaps)


class PlacedModelTest(unittest.TestCase):
    PLACED = re.compile(r"-t\d+-h\d+\.glb$")

    def setUp(self):
        Workspace.setup()

    def placed_modules(self):
        for arena_id, arena in Workspace.arenas.items():
            for module in arena["modules"]:
                if self.PLACED.search(module["model"]) and module["collisionBoxCount"] == 1:
                    yield arena_id, arena, module

    def test_every_block_and_boundary_is_sized_to_its_solid(self):
        # The boundaries and the source's blocks (but decks, which stand on the platform tile)
        # of every shipped arena, none left at a nominal size (the arena's edge was drawn as
        # one small box a segment). Authored structures name their own models.
        for arena_id in ("rift-crucible", "iron-meridian"):
            source = json.loads(SOURCES[arena_id].read_text())
            blocks = {block["id"].replace("{side}", side)
                      for block in source.get("blocks", []) if block["kind"] != "deck"
                      for side in "ab"}
            arena = Workspace.arenas[arena_id]
            for module in arena["modules"]:
                if module["layer"] == "boundary" or module["id"] in blocks:
                    with self.subTest(arena=arena_id, module=module["id"]):
                        self.assertRegex(module["model"], self.PLACED)

    def test_a_placed_model_fills_its_collision_box(self):
        checked = 0
        for arena_id, arena, module in self.placed_modules():
            with self.subTest(arena=arena_id, module=module["id"]):
                row = arena["collisionBoxes"][module["firstCollisionBox"]]
                low, high = placed_bounds(arena, module,
                                          model_bounds(Workspace.assets / module["model"]))
                # A habitat block's windows stand a twentieth of a unit out of its walls.
                standoff = 0.05 if "hab-block-" in module["model"] else 0.0
                for axis, key in ((0, "X"), (2, "Z")):
                    centre, half = row[f"center{key}"], row[f"halfExtent{key}"]
                    self.assertAlmostEqual(low[axis], centre - half - standoff, places=4)
                    self.assertAlmostEqual(high[axis], centre + half + standoff, places=4)
                self.assertEqual(low[1], row["centerY"] - row["halfExtentY"])
                top = row["centerY"] + row["halfExtentY"]
                coping = 0.5 if "barrier-" in module["model"] else 0.0
                self.assertAlmostEqual(high[1], top + coping, places=4)
                checked += 1
        self.assertGreater(checked, 20)


if __name__ == "__main__":
    unittest.main()
