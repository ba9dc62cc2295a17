"""The pilot sees the instrument screens: from the cockpit eye, with the cockpit camera's default
field of view, every corner of each instrument face is on screen and the sight line to it crosses
no solid of the hull or of the cockpit interior. And the pilot sees them on the right hands: the
generated manifest and models put the starboard (WEAPONS) screen and every part named "right" on
the pilot's right in the picture, the port (PROPULSION) screen and every part named "left" on the
pilot's left.

A solid that holds the eye (the canopy bubble) is seen from inside and its faces are culled, so it
hides nothing. The faces are checked 1.5 mm in front of their surface, where the game publishes
the screens. The geometry is the ship's design, built the way the ship generator builds it, in
the frame the game draws it in.

The picture's right is the camera's: the host's camera looks along its forward d with up u and
puts d x u on the right of the screen (a right-handed view, glTF's); facing +z, that is -x.
"""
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

DESIGN = generated.DESIGN
# The cockpit camera's default vertical field of view, and the window's default 16:9 shape.
FIELD_OF_VIEW_DEGREES = 72.0
ASPECT = 16.0 / 9.0
FACE_OFFSET = 0.0015
SIGHT_SAMPLES = 48


def instrument_frame(instrument):
    """Position, forward (toward the pilot), up and right of a face in the model frame, as the
    generator derives them."""
    position, forward, up = generate.instrument_frame(instrument)
    right = mesh.cross(up, forward)
    return position, forward, up, right


def face_points(instrument):
    """The four corners and the centre of a face, just in front of it."""
    p, forward, up, right = instrument_frame(instrument)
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
        cls.eye = generate.to_model(anchors[cls.cockpit["eyeAnchorID"]]["position"])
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
            centre, forward, _, _ = instrument_frame(instrument)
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


def picture_right(forward, up):
    """The screen's right for a camera looking along `forward` with `up`, as the host's camera
    builds its view (side = forward x up)."""
    return mesh.cross(forward, up)


def vector(record):
    return [record["x"], record["y"], record["z"]]


class PilotsHands(unittest.TestCase):
    """Port is the pilot's left and starboard the pilot's right in the generated ship."""

    @classmethod
    def setUpClass(cls):
        cls.scratch, ship_dir, unsealed = generated.generate_ship("drav-ship-hands-")
        with open(unsealed, encoding="utf-8") as f:
            cls.manifest = json.load(f)
        cls.ship_dir = ship_dir
        eye = next(a for a in cls.manifest["anchors"]
                   if a["id"] == cls.manifest["cockpitCell"]["eyeAnchorID"])
        cls.eye = vector(eye["frame"]["position"])
        cls.right = picture_right(vector(eye["frame"]["forward"]), vector(eye["frame"]["up"]))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def side(self, point):
        """How far right of the pilot a point of the ship lies, in metres."""
        return mesh.dot(mesh.sub(point, self.eye), self.right)

    def test_the_starboard_screen_is_on_the_pilots_right(self):
        sides = {i["id"]: self.side(vector(i["frame"]["position"]))
                 for i in self.manifest["cockpitCell"]["instruments"]}
        roles = {i["id"]: i["role"] for i in self.manifest["cockpitCell"]["instruments"]}
        self.assertEqual(roles["status-starboard"], "weapons")
        self.assertEqual(roles["status-port"], "propulsion")
        self.assertGreater(sides["status-starboard"], 0.3)
        self.assertLess(sides["status-port"], -0.3)
        self.assertAlmostEqual(sides["status-centre"], 0.0)

    def test_each_face_reads_left_to_right_for_the_pilot(self):
        # The game lays a screen's text along up x forward (forward toward the pilot): that must
        # run to the pilot's right, or the text would read mirrored.
        for instrument in self.manifest["cockpitCell"]["instruments"]:
            frame = instrument["frame"]
            along = mesh.cross(vector(frame["up"]), vector(frame["forward"]))
            with self.subTest(instrument=instrument["id"]):
                self.assertGreater(mesh.dot(along, self.right), 0.8)

    def test_parts_named_left_and_right_are_on_those_hands(self):
        named = [(a["id"], vector(a["frame"]["position"])) for a in self.manifest["anchors"]
                 if a.get("nodeID", "ship-root") == "ship-root"]
        named += [(n["id"], vector(n["localFrame"]["position"])) for n in self.manifest["nodes"]]
        seen = {"left": 0, "right": 0}
        for name, position in named:
            for hand, sign in (("left", -1.0), ("right", 1.0)):
                if f"-{hand}" in name:
                    seen[hand] += 1
                    with self.subTest(part=name):
                        self.assertGreater(sign * self.side(position), 0.5)
        self.assertGreaterEqual(seen["left"], 4)
        self.assertGreaterEqual(seen["right"], 4)

    def test_the_left_cannon_model_lies_on_the_pilots_left(self):
        cannon = next(r for r in self.manifest["renderResources"]
                      if r["id"] == "plasma-pitch-node-left")
        node = next(n for n in self.manifest["nodes"] if n["id"] == "plasma-pitch-node-left")
        origin = vector(node["localFrame"]["position"])
        points, _ = glb.read_model(os.path.join(self.ship_dir, cannon["path"]))
        # The node's frame faces forward: its model's points are offsets from its origin.
        sides = [self.side([origin[i] + p[i] for i in range(3)]) for p in points]
        self.assertLess(max(sides), -0.5)

    def test_the_strafe_thrusters_push_toward_their_channel(self):
        # A thruster on strafe-right pushes the ship to the pilot's right.
        for actuator in self.manifest["actuators"]:
            push = mesh.dot(vector(actuator["forceDirection"]), self.right)
            for hand, sign in (("strafe-left", -1.0), ("strafe-right", 1.0)):
                if hand in actuator["controlChannels"]:
                    with self.subTest(actuator=actuator["id"], channel=hand):
                        self.assertGreater(sign * push, 0.5)


if __name__ == "__main__":
    unittest.main()
