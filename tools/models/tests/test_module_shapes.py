#!/usr/bin/python3
"""The shapes of the module models that the isolated visual fixtures look at, read back from the
generated GLB bytes with struct (independently of the generator's own parts):

- the L corner barrier leaves its south-east quadrant open in its full and reduced tiers, and its
  coarse tier is the footprint's box;
- the C habitat block's bore: the tunnel views of the hab doorway fixture (its rear mouth,
  courtyard mouth and interior cameras, with the block drawn where and as large as the fixture
  draws it) see along a clear line into an opening walled on both sides and roofed, in the full
  and reduced tiers;
- the habitat blocks' windows: emissive groups 1 to 16 on window panels that stand just out of a
  wall, with the vertex colour the renderer reads a group by, in the full and reduced tiers only.

    test_module_shapes.py        (runs from any directory; writes only to a temporary folder)
"""
import json
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

MODELS = Path(__file__).resolve().parent.parent
PYTHON = "/usr/bin/python3"
MODULES = "models/modules/"
HAB_BLOCKS = ("hab-block-2x2-l3-raised", "hab-block-bar-2x6-l3", "hab-block-l-4x4-l3",
              "hab-block-c-8x7-l3")
TIERS = ("", "-lod1", "-lod2")

# The hab doorway fixture draws its block at (-2400, 0, -2400), 3.75 times the model's size.
FIXTURE_ORIGIN = (-2400.0, 0.0, -2400.0)
FIXTURE_SCALE = 3.75
# Its tunnel views (eye, target) in world units, and which of the two lies in the bore: the
# mouths are looked into, the interior is looked out of.
TUNNEL_VIEWS = {
    "tunnel-rear": ((-2695.0, 24.0, -2551.0), (-2633.0, 16.0, -2520.0), 1),
    "tunnel-court": ((-2525.0, 24.0, -2489.0), (-2587.0, 16.0, -2520.0), 1),
    "tunnel-interior": ((-2618.0, 16.0, -2520.0), (-2558.0, 16.0, -2520.0), 0),
}

FLOAT, UNSIGNED_SHORT, UNSIGNED_INT = 5126, 5123, 5125
COMPONENTS = {"SCALAR": 1, "VEC3": 3, "VEC4": 4}
FORMATS = {FLOAT: "f", UNSIGNED_SHORT: "H", UNSIGNED_INT: "I"}


class Model:
    """Positions, triangles and the optional COLOR_0 and _DRAV_EMISSIVE_GROUP of a one-primitive
    GLB."""

    def __init__(self, path):
        data = Path(path).read_bytes()
        magic, _, _ = struct.unpack_from("<4sII", data, 0)
        assert magic == b"glTF", path
        offset, document, binary = 12, None, b""
        while offset < len(data):
            length, kind = struct.unpack_from("<I4s", data, offset)
            body = data[offset + 8:offset + 8 + length]
            if kind == b"JSON":
                document = json.loads(body)
            elif kind == b"BIN\0":
                binary = body
            offset += 8 + length
        self.document, self.binary = document, binary
        primitive = document["meshes"][0]["primitives"][0]
        self.attributes = primitive["attributes"]
        self.positions = self.read(self.attributes["POSITION"])
        flat = self.read(primitive["indices"])
        self.triangles = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
        self.colours = self.read(self.attributes["COLOR_0"]) \
            if "COLOR_0" in self.attributes else None
        self.groups = self.read(self.attributes["_DRAV_EMISSIVE_GROUP"]) \
            if "_DRAV_EMISSIVE_GROUP" in self.attributes else None

    def read(self, index):
        accessor = self.document["accessors"][index]
        view = self.document["bufferViews"][accessor["bufferView"]]
        width = COMPONENTS[accessor["type"]]
        fmt = FORMATS[accessor["componentType"]]
        size = struct.calcsize("<" + fmt)
        stride = view.get("byteStride", size * width)
        start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
        values = [struct.unpack_from(f"<{width}{fmt}", self.binary, start + i * stride)
                  for i in range(accessor["count"])]
        return [v[0] for v in values] if width == 1 else [tuple(v) for v in values]

    def solid_at(self, point):
        """Whether the point lies inside the model's closed solids: the parity of the horizontal
        faces above it (upright faces, windows among them, never cross an upward ray)."""
        px, py, pz = point
        # Off the faces' diagonals, where the two triangles of a face would both count.
        px, pz = px + 0.000137, pz + 0.000291
        crossings = 0
        for a, b, c in self.triangles:
            (ax, ay, az), (bx, by, bz), (cx, cy, cz) = (self.positions[i] for i in (a, b, c))
            if not ay == by == cy or ay <= py:
                continue
            d = (bx - ax) * (cz - az) - (cx - ax) * (bz - az)
            if d == 0:
                continue
            u = ((px - ax) * (cz - az) - (cx - ax) * (pz - az)) / d
            v = ((bx - ax) * (pz - az) - (px - ax) * (bz - az)) / d
            if u >= 0 and v >= 0 and u + v <= 1:
                crossings += 1
        return crossings % 2 == 1


def model_units(world):
    return tuple((world[i] - FIXTURE_ORIGIN[i]) / FIXTURE_SCALE for i in range(3))


class Workspace:
    folder = None

    @classmethod
    def path(cls, stem, tier=""):
        if cls.folder is None:
            cls.folder = tempfile.TemporaryDirectory()
            maps = Path(cls.folder.name) / "Maps"
            maps.mkdir()
            result = subprocess.run([PYTHON, str(MODELS / "generate.py"),
                                     str(Path(cls.folder.name) / "assets"), str(maps)],
                                    capture_output=True, text=True)
            assert result.returncode == 0, result.stderr
        return Path(cls.folder.name) / "assets" / f"{MODULES}{stem}{tier}.glb"


class CornerBarrierTest(unittest.TestCase):
    # Mid-height sample points off the model's edges, by quadrant of the 32 x 32 footprint.
    OPEN = [(x, 2.37, z) for x in (1.3, 7.7, 14.1) for z in (-1.3, -7.7, -14.1)]
    NORTH_ARM = [(x, 2.37, z) for x in (-14.1, -0.6, 0.6, 14.1) for z in (1.3, 14.1)]
    WEST_ARM = [(x, 2.37, z) for x in (-14.1, -1.3) for z in (-14.1, -1.3)]

    def test_the_l_leaves_its_open_quadrant_empty(self):
        for tier in ("", "-lod1"):
            model = Model(Workspace.path("barrier-corner-l-2x2", tier))
            with self.subTest(tier=tier):
                self.assertEqual([p for p in self.OPEN if model.solid_at(p)], [])
                self.assertEqual([p for p in self.NORTH_ARM + self.WEST_ARM
                                  if not model.solid_at(p)], [])

    def test_the_coarse_tier_is_the_footprint_box(self):
        model = Model(Workspace.path("barrier-corner-l-2x2", "-lod2"))
        self.assertEqual(len(model.triangles), 12)
        self.assertTrue(all(model.solid_at(p) for p in self.OPEN + self.NORTH_ARM))


class CBlockBoreTest(unittest.TestCase):
    def test_the_tunnel_views_see_into_a_walled_and_roofed_opening(self):
        for tier in ("", "-lod1"):
            model = Model(Workspace.path("hab-block-c-8x7-l3", tier))
            for view, (eye, target, inner) in TUNNEL_VIEWS.items():
                with self.subTest(tier=tier, view=view):
                    e, t = model_units(eye), model_units(target)
                    # The line of sight is clear from the eye to the target.
                    blocked = [k for k in range(101) if model.solid_at(
                        tuple(e[i] + (t[i] - e[i]) * k / 100 for i in range(3)))]
                    self.assertEqual(blocked, [])
                    # The point in the bore has walls on both sides and a roof over it.
                    b = (e, t)[inner]
                    for wall in (-4.0, 4.0):
                        self.assertTrue(model.solid_at((b[0] + 0.13, b[1], b[2] + wall)), wall)
                    self.assertTrue(model.solid_at((b[0] + 0.13, b[1] + 5.0, b[2])))

    def test_the_coarse_tier_fills_the_bore(self):
        model = Model(Workspace.path("hab-block-c-8x7-l3", "-lod2"))
        self.assertEqual(len(model.triangles), 12)
        eye = model_units(TUNNEL_VIEWS["tunnel-interior"][0])
        self.assertTrue(model.solid_at(eye))

    def test_the_courtyard_opens_to_the_east(self):
        model = Model(Workspace.path("hab-block-c-8x7-l3"))
        for x in (-40.3, 0.3, 60.3):
            self.assertFalse(model.solid_at((x, 3.1, 0.3)), x)
        for z in (-50.3, 50.3):
            self.assertTrue(model.solid_at((0.3, 3.1, z)), z)


class HabitatWindowTest(unittest.TestCase):
    GROUP_COLOUR = (0.0, 0.0, 1.0, 0.0)

    def test_windows_carry_every_group_on_the_walls(self):
        for stem in HAB_BLOCKS:
            for tier in ("", "-lod1"):
                with self.subTest(stem=stem, tier=tier):
                    model = Model(Workspace.path(stem, tier))
                    self.assertIsNotNone(model.groups)
                    self.assertIsNotNone(model.colours)
                    for vertex, group in enumerate(model.groups):
                        if group:
                            self.assertEqual(model.colours[vertex], self.GROUP_COLOUR, vertex)
                    lit = [t for t in model.triangles if model.groups[t[0]]]
                    self.assertEqual(sorted({model.groups[t[0]] for t in lit}),
                                     list(range(1, 17)))
                    for t in model.triangles:
                        self.assertEqual(len({model.groups[i] for i in t}), 1, t)
                    for t in lit:
                        self.assert_on_a_wall(model, t)

    def assert_on_a_wall(self, model, triangle):
        """The window's middle stands clear of the solid, and a hand's breadth behind it (along
        the panel's facing, from its winding) is wall."""
        points = [model.positions[i] for i in triangle]
        middle = [sum(p[i] for p in points) / 3 for i in range(3)]
        u = [points[1][i] - points[0][i] for i in range(3)]
        v = [points[2][i] - points[0][i] for i in range(3)]
        normal = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                  u[0] * v[1] - u[1] * v[0]]
        length = sum(c * c for c in normal) ** 0.5
        facing = [c / length for c in normal]
        self.assertAlmostEqual(facing[1], 0.0)
        self.assertFalse(model.solid_at(middle), middle)
        behind = tuple(middle[i] - 0.2 * facing[i] for i in range(3))
        self.assertTrue(model.solid_at(behind), (middle, facing))

    def test_the_coarse_tier_and_the_barriers_have_no_windows(self):
        for stem in HAB_BLOCKS:
            self.assertNotIn("_DRAV_EMISSIVE_GROUP",
                             Model(Workspace.path(stem, "-lod2")).attributes, stem)
        for stem in ("barrier-straight-short-1x1", "barrier-straight-long-2x1",
                     "barrier-corner-l-2x2"):
            for tier in TIERS:
                self.assertEqual(sorted(Model(Workspace.path(stem, tier)).attributes),
                                 ["NORMAL", "POSITION"], stem + tier)


if __name__ == "__main__":
    unittest.main()
