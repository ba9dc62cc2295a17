"""The pilot sees the instrument screens: from the cockpit eye, with the cockpit camera's default
field of view, every corner of each instrument face is on screen and the sight line to it crosses
no solid of the hull or of the cockpit interior.

A solid that holds the eye (the canopy bubble) is seen from inside and its faces are culled, so it
hides nothing. The faces are checked 1.5 mm in front of their surface, where the game publishes
the screens. The geometry is the ship's design, built the way the ship generator builds it.
"""
import math
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import generate  # noqa: E402
import mesh  # noqa: E402

DESIGN = os.path.join(HERE, "..", "..", "..", "content", "ships", "vu-r2-zozerarari")
# The cockpit camera's default vertical field of view, and the window's default 16:9 shape.
FIELD_OF_VIEW_DEGREES = 72.0
ASPECT = 16.0 / 9.0
FACE_OFFSET = 0.0015
SIGHT_SAMPLES = 48


def instrument_frame(instrument):
    """Forward (toward the pilot), up and right of a face, as the generator derives them."""
    tilt = math.radians(instrument["tiltDegrees"])
    yaw = math.radians(instrument["yawDegrees"])
    forward = [-math.cos(tilt) * math.sin(yaw), math.sin(tilt), -math.cos(tilt) * math.cos(yaw)]
    up = [math.sin(tilt) * math.sin(yaw), math.cos(tilt), math.sin(tilt) * math.cos(yaw)]
    right = mesh.cross(up, forward)
    return forward, up, right


def face_points(instrument):
    """The four corners and the centre of a face, just in front of it."""
    forward, up, right = instrument_frame(instrument)
    p = instrument["position"]
    w, h = instrument["widthMetres"] / 2.0, instrument["heightMetres"] / 2.0
    return [[p[i] + a * w * right[i] + b * h * up[i] + FACE_OFFSET * forward[i] for i in range(3)]
            for a, b in ((-1, -1), (1, -1), (1, 1), (-1, 1), (0, 0))]


class CockpitSight(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        design, _ = generate.load_design(DESIGN)
        cls.cockpit = design["cockpit"]
        nodes = {n["id"]: n for n in design["skeleton"]["nodes"]}
        anchors = {a["id"]: a for a in design["equipment"]["anchors"]}
        cls.eye = list(anchors[cls.cockpit["eyeAnchorID"]]["position"])
        modules = design["geometry"]["modules"]
        cls.solids = []
        for node_id in ("ship-root", cls.cockpit["interiorNodeID"]):
            for module_id in nodes[node_id]["modules"]:
                for part in generate.build_parts(modules[module_id], 4):
                    cls.solids.append((module_id, part))

    def test_every_corner_is_on_screen(self):
        eye = self.eye
        half = math.tan(math.radians(FIELD_OF_VIEW_DEGREES / 2.0))
        for instrument in self.cockpit["instruments"]:
            for point in face_points(instrument):
                with self.subTest(instrument=instrument["id"], point=point):
                    depth = point[2] - eye[2]
                    self.assertGreater(depth, 0.0)
                    vertical = (point[1] - eye[1]) / depth / half
                    horizontal = (point[0] - eye[0]) / depth / (half * ASPECT)
                    self.assertLessEqual(abs(vertical), 1.0)
                    self.assertLessEqual(abs(horizontal), 1.0)

    def test_every_face_turns_to_the_eye(self):
        eye = self.eye
        for instrument in self.cockpit["instruments"]:
            forward, _, _ = instrument_frame(instrument)
            centre = instrument["position"]
            with self.subTest(instrument=instrument["id"]):
                self.assertGreater(sum(forward[i] * (eye[i] - centre[i]) for i in range(3)), 0.0)

    def test_no_solid_stands_between_the_eye_and_a_face(self):
        eye = self.eye
        seen_from_outside = [(module_id, part) for module_id, part in self.solids
                             if mesh.outside_distance(part, eye) > 0.0]
        for instrument in self.cockpit["instruments"]:
            for point in face_points(instrument):
                blocked = set()
                for k in range(1, SIGHT_SAMPLES + 1):
                    t = k / SIGHT_SAMPLES
                    q = [eye[i] + t * (point[i] - eye[i]) for i in range(3)]
                    blocked.update(module_id for module_id, part in seen_from_outside
                                   if mesh.outside_distance(part, q) == 0.0)
                with self.subTest(instrument=instrument["id"], point=point):
                    self.assertEqual(sorted(blocked), [])


if __name__ == "__main__":
    unittest.main()
