#!/usr/bin/python3
"""Independent encoder of the player's profile line ("player_profile_v1").

Written from the line's description: the version tag, then every key in order with its value.
With the argument "default" it prints the line of the default settings. Otherwise it reads one
JSON object per line from standard input and prints one profile line per object; a missing key
takes its default. Keys of an object: cf, cm, ln (text), m, f, di, pm, gp, np, fav, off (lists of
ids), rr, rf, rq, ra, ri (booleans for rf, rq, ra, ri, np), rm, d, s (the 32-bit floats as bit
patterns: "d_bits", "s_bits"), c (text or null), k (47 pairs of key codes, -1 for none) and
p (47 entries: null, ["b", n] or ["a", axis, direction]).
"""

import json
import re
import struct
import sys

AXES = {"LeftX": 0, "LeftY": 1, "RightX": 2, "RightY": 3, "LeftTrigger": 4, "RightTrigger": 5}
BUTTONS = {"South": 0, "East": 1, "West": 2, "North": 3, "LeftBumper": 4, "RightBumper": 5,
           "Back": 6, "Start": 7, "Guide": 8, "LeftStick": 9, "RightStick": 10, "DpadUp": 11,
           "DpadRight": 12, "DpadDown": 13, "DpadLeft": 14}

# Action, primary, secondary, controller: the default table in action order.
DEFAULTS = [
    ("MoveForward", 87, None, ("a", "LeftY", -1)),
    ("MoveReverse", 83, None, ("a", "LeftY", 1)),
    ("StrafeLeft", 65, None, ("a", "LeftX", -1)),
    ("StrafeRight", 68, None, ("a", "LeftX", 1)),
    ("YawLeft", 263, None, ("a", "RightX", -1)),
    ("YawRight", 262, None, ("a", "RightX", 1)),
    ("VerticalThrust", 265, None, ("a", "LeftTrigger", 1)),
    ("Boost", 66, 340, ("b", "South")),
    ("PrimaryFire", 32, None, ("a", "RightTrigger", 1)),
    ("GuidedOrdnance", 82, None, ("b", "RightBumper")),
    ("CycleWarhead", 69, None, ("b", "DpadRight")),
    ("AcquireTarget", 81, None, ("b", "LeftBumper")),
    ("PlaceRelay", 80, None, ("b", "West")),
    ("CaptureHangar", None, None, None),
    ("CycleCamera", 86, None, ("b", "RightStick")),
    ("PreviousTarget", 91, None, None),
    ("NextTarget", 93, None, None),
    ("LobbyReady", 82, None, ("b", "South")),
    ("ChangeTeam", 84, None, ("b", "West")),
    ("MenuBack", 256, None, ("b", "Start")),
    ("UiUp", 265, 87, ("b", "DpadUp")),
    ("UiDown", 264, 83, ("b", "DpadDown")),
    ("UiLeft", 263, 65, ("b", "DpadLeft")),
    ("UiRight", 262, 68, ("b", "DpadRight")),
    ("UiActivate", 257, 335, ("b", "South")),
    ("UiDelete", 259, 261, ("b", "West")),
    ("MusicPrevious", 266, None, None),
    ("MusicNext", 267, None, None),
    ("MusicReplay", 268, None, None),
    ("MusicNowPlaying", 77, None, None),
    ("ToggleRecording", 299, None, None),
    ("ViewScoreboard", 258, None, ("b", "DpadUp")),
    ("AimZoom", 90, None, ("b", "LeftStick")),
    ("DesignateTower", 70, None, ("b", "DpadDown")),
    ("AimCannonUp", 73, None, ("a", "RightY", -1)),
    ("AimCannonDown", 75, None, ("a", "RightY", 1)),
    ("DecoyFlare", 67, None, ("b", "East")),
    ("ArchiveOrbitLeft", 74, None, ("a", "RightX", -1)),
    ("ArchiveOrbitRight", 76, None, ("a", "RightX", 1)),
    ("ArchiveOrbitUp", 73, None, ("a", "RightY", -1)),
    ("ArchiveOrbitDown", 75, None, ("a", "RightY", 1)),
    ("ArchiveZoomIn", 61, 334, ("a", "RightTrigger", 1)),
    ("ArchiveZoomOut", 45, 333, ("a", "LeftTrigger", 1)),
    ("UiCancel", None, None, ("b", "East")),
    ("ArchiveCycleState", 82, None, ("b", "LeftStick")),
    ("TogglePrimaryWeapon", 88, None, ("b", "DpadLeft")),
    ("DeployableRequest", 71, None, ("b", "North")),
]
assert len(DEFAULTS) == 47


def f32(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def percent_text(bits):
    # The single-precision product with 100, rounded half to even.
    product = struct.unpack("<f", struct.pack("<f", f32(bits) * 100.0))[0]
    return str(round(product))


def default_k():
    return [(p if p is not None else -1, s if s is not None else -1) for _, p, s, _ in DEFAULTS]


def default_p():
    out = []
    for _, _, _, c in DEFAULTS:
        if c is None:
            out.append(None)
        elif c[0] == "b":
            out.append(["b", BUTTONS[c[1]]])
        else:
            out.append(["a", AXES[c[1]], c[2]])
    return out


DEFAULT = {
    "cf": 72, "cm": 50, "ln": "Operator", "m": 75, "f": 100, "di": 75, "pm": "adaptive",
    "gp": "adaptive", "np": True, "fav": [], "off": [], "rr": "1080p", "rf": True, "rq": True,
    "ra": True, "ri": True, "rm": 60, "d_bits": f32_bits(0.22), "s_bits": f32_bits(1.0),
    "c": None,
}

GUID = re.compile(r"[A-Za-z0-9-]{1,64}")


def flag(on):
    return "1" if on else "0"


def encode(settings):
    s = dict(DEFAULT)
    s.update(settings)
    k = s.get("k") or default_k()
    p = s.get("p") or default_p()
    name = s["ln"].encode("utf-16-be")
    ln = "".join("%04x" % int.from_bytes(name[i:i + 2], "big") for i in range(0, len(name), 2))
    c = s["c"] if s["c"] is not None and GUID.fullmatch(s["c"]) else ""
    k_text = ";".join("%d,%d,%d" % (i, a, b) for i, (a, b) in enumerate(k))
    p_entries = []
    for i, entry in enumerate(p):
        if entry is None:
            p_entries.append("%d,n" % i)
        elif entry[0] == "b":
            p_entries.append("%d,b,%d" % (i, entry[1]))
        else:
            p_entries.append("%d,a,%d,%d" % (i, entry[1], entry[2]))
    fields = [
        ("cf", str(min(max(s["cf"], 60), 100))),
        ("cm", str(min(s["cm"], 100))),
        ("ln", ln),
        ("m", str(s["m"])),
        ("f", str(s["f"])),
        ("di", str(s["di"])),
        ("pm", s["pm"]),
        ("gp", s["gp"]),
        ("np", flag(s["np"])),
        ("fav", ",".join(sorted(set(s["fav"])))),
        ("off", ",".join(sorted(set(s["off"])))),
        ("rr", s["rr"]),
        ("rf", "60" if s["rf"] else "30"),
        ("rq", "high" if s["rq"] else "standard"),
        ("ra", flag(s["ra"])),
        ("ri", flag(s["ri"])),
        ("rm", str(s["rm"])),
        ("d", percent_text(s["d_bits"])),
        ("s", percent_text(s["s_bits"])),
        ("c", c),
        ("k", k_text),
        ("p", ";".join(p_entries)),
    ]
    return "v11" + "".join("|%s=%s" % (key, value) for key, value in fields)


def main():
    if sys.argv[1:] == ["default"]:
        print(encode({}))
        return
    for line in sys.stdin:
        line = line.strip()
        if line:
            print(encode(json.loads(line)))


if __name__ == "__main__":
    main()
