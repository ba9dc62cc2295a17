"""The reduced tiers of the hull and of the cannon stay within the displacement bounds the model
catalogue declares for such tiers (its family record of the generated files): every section of
every solid of the model, drawn with the tier's ring segments, lies that close to the design's
exact superellipse section. The tiers written are those solids (their triangles add up), each
coarser than the one before, and the segment choice takes the fewest segments whose polygon stays
within its budget.
"""
import importlib.util
import json
import math
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import generate  # noqa: E402
import generated  # noqa: E402
import glb  # noqa: E402
import mesh  # noqa: E402

# The model catalogue's writer, by its file: its folder has a generate.py of its own.
_spec = importlib.util.spec_from_file_location(
    "catalogue", os.path.join(os.path.dirname(os.path.dirname(HERE)), "models", "catalogue.py"))
catalogue = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(catalogue)

DESIGN = generated.DESIGN
CURVE_SAMPLES = 720


def exact_sections(item):
    """The design item's sections as (station, centre, half, exponent), a block's four included."""
    if "loft" in item:
        return [(s[0], (s[1], s[2]), (s[3], s[4]), s[5]) for s in item["loft"]["sections"]]
    b = item["block"]
    a, h = b["half"]
    taper = b.get("taper", 0.9)
    ends = ((a * taper, h * taper), (a, h), (a, h), (a * taper, h * taper))
    stations = (b["from"], b["from"] + b["chamfer"], b["to"] - b["chamfer"], b["to"])
    return [(at, tuple(b["center"]), half, b["exponent"]) for at, half in zip(stations, ends)]


def curve_error(item, part):
    """How far the exact superellipse sections of a design item lie from a built part's rings
    (the part drawn as the design has it, before its mirror image is taken)."""
    worst = 0.0
    for (station, centre, half, exponent), (_, ring) in zip(exact_sections(item), part.rings[1]):
        for k in range(CURVE_SAMPLES):
            t = 2.0 * math.pi * k / CURVE_SAMPLES
            c, s = math.cos(t), math.sin(t)
            e = 2.0 / exponent
            point = (centre[0] + half[0] * math.copysign(abs(c) ** e, c),
                     centre[1] + half[1] * math.copysign(abs(s) ** e, s))
            worst = max(worst, generate.point_to_polygon(point, ring))
    return worst


class Tiers:
    """A model's tiers: NODE is its skeleton node, files() its full tier and its two reduced ones."""
    NODE = None

    @classmethod
    def setUpClass(cls):
        cls.scratch, ship_dir, unsealed = generated.generate_ship("drav-ship-tiers-")
        paths = [os.path.join(ship_dir, name) for name in cls.files(unsealed)]
        cls.tiers = [glb.read_model(path) for path in paths]
        # What the catalogue declares for these tiers (the paths are absolute, so its assets
        # folder does not matter).
        record = catalogue.family(ship_dir, paths, {"kind": "static-render-v1"}, cls.NODE)
        cls.declared = [tier["rootDisplacementBound"] for tier in record["tiers"]]
        design, _ = generate.load_design(DESIGN)
        node = next(n for n in design["skeleton"]["nodes"] if n["id"] == cls.NODE)
        cls.items = [item for module_id in node["modules"]
                     for item in design["geometry"]["modules"][module_id]]
        cls.extent = max(abs(c) for p in cls.tiers[0][0] for c in p)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def tier_parts(self, tier):
        """Each design item of the hull with the solid the tier draws for it (the mirror image
        the builder takes first, the design's own second)."""
        divisor = generate.LOD_DIVISORS[tier - 1]
        budget = generate.tier_budget(self.extent, tier)
        out = []
        for item in self.items:
            parts = generate.build_parts([item], divisor, budget)
            out.append((item, mesh.mirrored(parts[0])))
        return out

    def test_each_tier_stays_within_its_declared_bound(self):
        for tier in (1, 2):
            bound = self.declared[tier - 1]
            for index, (item, part) in enumerate(self.tier_parts(tier)):
                with self.subTest(tier=tier, item=index):
                    self.assertLessEqual(curve_error(item, part), bound)

    def test_the_written_tiers_are_those_solids_and_each_is_coarser(self):
        for tier in (1, 2):
            divisor = generate.LOD_DIVISORS[tier - 1]
            budget = generate.tier_budget(self.extent, tier)
            built = sum(len(p.triangles) for item in self.items
                        for p in generate.build_parts([item], divisor, budget))
            with self.subTest(tier=tier):
                self.assertEqual(self.tiers[tier][1], built)
                self.assertLess(self.tiers[tier][1], self.tiers[tier - 1][1])
                self.assertLessEqual(len(self.tiers[tier][0]), len(self.tiers[tier - 1][0]))


class HullTiers(Tiers, unittest.TestCase):
    NODE = "ship-root"

    @staticmethod
    def files(_):
        return ("ship.glb", "ship-lod1.glb", "ship-lod2.glb")


class CannonTiers(Tiers, unittest.TestCase):
    NODE = "plasma-pitch-node-left"

    @staticmethod
    def files(unsealed):
        # The full tier's name carries its digest, which the manifest gives.
        with open(unsealed, encoding="utf-8") as f:
            resources = json.load(f)["renderResources"]
        full = next(r["path"] for r in resources if r["id"] == CannonTiers.NODE)
        return (full, "attachments/plasma-cannon-left-lod1.glb",
                "attachments/plasma-cannon-left-lod2.glb")


class SegmentChoice(unittest.TestCase):
    def test_the_fewest_segments_within_the_budget(self):
        # A circle of radius 1 drawn with 48 segments: an n-gon on the same points strays from it
        # by 1 - cos(pi / n) (0.034 for 12, 0.076 for 8, 0.134 for 6, 0.293 for 4).
        circle = [(0.0, (0.0, 0.0), (1.0, 1.0), 2.0), (1.0, (0.0, 0.0), (1.0, 1.0), 2.0)]
        sections = [{"at": at, "center": list(c), "half": list(h), "exponent": e}
                    for at, c, h, e in circle]

        def make(n):
            return mesh.loft("z", sections, n)
        for divisor, budget, expected in ((2, 0.05, 12), (2, 0.1, 8), (4, 0.2, 6), (4, 0.3, 4),
                                          (4, 0.01, 12), (2, 0.01, 24), (4, None, 12)):
            with self.subTest(divisor=divisor, budget=budget):
                self.assertEqual(generate.tier_segments(make, 48, divisor, budget), expected)


if __name__ == "__main__":
    unittest.main()
