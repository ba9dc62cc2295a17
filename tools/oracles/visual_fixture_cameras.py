#!/usr/bin/env python3
"""A binary32 model of the arena-driven visual fixtures' cameras and lines over a small arena.

    visual_fixture_cameras.py OUTPUT

The output first lists the arena's tables, one row per line, for the fixtures' test to build
the same arena from:

    grid <width cells> <height cells> <tile size>
    module <id> <model> <material set> <layer> <x> <y> <z> <width> <height> <turns> <relief|->
           <panel density|-> <surface seed>
    box <module index> <cx> <cy> <cz> <hx> <hy> <hz>
    socket <id> <kind> <x> <z>
    hangar <id> <team slot> <root socket> <forward x|-> <forward z|-> <core x|-> <core y|->
           <core z|->
    pad <hangar index> <id> <x> <y|-> <z>

then the expected texts:

    line <fixture> <update> <text>          a log line and the update that writes it
    camera <fixture> <view> eye=x,y,z target=x,y,z fov=f

The arena motion run has every frame ready; the other fixtures list their views' cameras and
their armed line. Every step rounds to binary32 as the fixtures do; integer positions convert
exactly; floats are written in their shortest binary32 form without exponent.
"""
import os
import sys
from fractions import Fraction

# The scenario lines' oracle lives beside the scenarios.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "game", "scenarios", "oracles"))
from acceptance_lines import plain  # noqa: E402
from binary32 import add, f32, mul, round_fraction, sub  # noqa: E402

ARENA_ID = "visual-fixtures"
GRID = (40, 30, 16)

PLATFORM, STRUCTURES = 0, 1
RELAY, HANGAR_ROOT = 0, 3
DECK_MODEL = "models/modules/platform-4x4.glb"
LONG = "models/modules/barrier-straight-long-2x1.glb"
SHORT = "models/modules/barrier-straight-short-1x1.glb"
HAB = "models/modules/hab-block-2x2-l3-raised.glb"

# id, model, material set, layer, x, y, z, width, height, turns, relief, panel density, seed
MODULES = [
    ("deck-a", DECK_MODEL, "industrial-dark", PLATFORM, 96, 3, 160, 4, 4, 0, 640, None, 70001),
    ("deck-b", DECK_MODEL, "industrial-dark", PLATFORM, 480, 0, 320, 4, 4, 0, 120, -12, 70002),
    ("deck-c", DECK_MODEL, "industrial-light", PLATFORM, 800, 0, 800, 4, 4, 0, 900, None, 70003),
    ("tower-1", SHORT, "industrial", STRUCTURES, 40, 0, 130, 1, 1, 0, None, None, 70004),
    ("hab-b", HAB, "habitat", STRUCTURES, 100, 0, 400, 2, 2, 1, None, None, 70005),
    ("hab-a", HAB, "habitat", STRUCTURES, 250, 7, 412, 2, 2, 0, None, None, 70006),
    ("gen-barrier-tower-screen-b-long", LONG, "industrial", STRUCTURES, 700, 0, 150, 2, 1, 0,
     None, None, 70007),
    ("gen-barrier-tower-screen-b-short", SHORT, "industrial", STRUCTURES, 690, 0, 205, 1, 1, 0,
     None, None, 70008),
    ("gen-barrier-tower-screen-b-x", LONG, "industrial", STRUCTURES, 300, 0, 500, 2, 1, 0, None,
     None, 70009),
]
# module index (99: no owner), centre and half extents
BOXES = [
    (99, 128, 10, 192, 2, 6, 2),
    (0, 128, 2, 192, 30, 1, 30),
]
# id, kind, x, z
SOCKETS = [
    ("gen-b-relay-screen", RELAY, 703, 187),
    ("gen-b-relay-far", RELAY, 310, 470),
    ("root-a", HANGAR_ROOT, -200, 50),
    ("root-b", HANGAR_ROOT, 600, 600),
]
# id, team slot, root socket, forward x, forward z, core x, y, z
HANGARS = [
    ("hangar-a", "team-a", 2, 1, 0, -180, 6, 70),
    ("hangar-b", "team-b", 3, 0, -1, None, None, None),
]
# hangar index, id, x, y, z
PADS = [
    (0, "spawn-a1", -251, 12, 33),
    (0, "spawn-a2", -235, 12, 33),
    (0, "spawn-a3", -219, 12, 34),
    (0, "spawn-b1", -251, 9, 57),
    (0, "spawn-b2", -236, 9, 57),
    (0, "spawn-c1", -250, 15, 81),
    (0, "spawn-d1", -252, 11, 105),
    (1, "spawn-a1", 650, 10, 640),
]


def num(x):
    return plain(x, True)


def opt(value):
    return "-" if value is None else str(value)


def camera(eye, target, fov):
    return {"eye": eye, "target": target, "fov": f32(fov)}


def camera_text(fixture, view, cam):
    e, t = cam["eye"], cam["target"]
    return "camera %s %d eye=%s,%s,%s target=%s,%s,%s fov=%s" % (
        fixture, view, num(e[0]), num(e[1]), num(e[2]), num(t[0]), num(t[1]), num(t[2]),
        num(cam["fov"]))


def narrow(x):
    """A 64-bit float narrowed through its shortest decimal text."""
    return round_fraction(Fraction(repr(x)))


def mean(values):
    values = list(values)
    total = -0.0
    for v in values:
        total += float(v)
    return narrow(total / float(len(values)))


def team_a():
    return next(h for h in HANGARS if h[1] == "team-a")


def pads_of(hangar_index):
    return [p for p in PADS if p[0] == hangar_index]


# ---- arena motion -----------------------------------------------------------------------------

def rot(dx, dz, turns):
    for _ in range(turns):
        dx, dz = -dz, dx
    return dx, dz


def centre(m, tile, lift):
    return (add(float(m[4]), mul(mul(float(m[7]), tile), 0.5)), add(lift, float(m[5])),
            add(float(m[6]), mul(mul(float(m[8]), tile), 0.5)))


def blocked(rect, tile, cy):
    x0r, x1r, z0r, z1r = rect
    for m in MODULES:
        if m[1].startswith("models/modules/platform-"):
            continue
        ex, ez = (m[8], m[7]) if m[9] % 2 == 1 else (m[7], m[8])
        x0, z0 = float(m[4]), float(m[6])
        x1, z1 = add(x0, mul(float(ex), tile)), add(z0, mul(float(ez), tile))
        if x1r > x0 and x1 > x0r and z1r > z0 and z1 > z0r:
            return True
    for b in BOXES:
        owner = MODULES[b[0]] if b[0] < len(MODULES) else None
        if owner is not None and owner[1].startswith("models/modules/platform-"):
            continue
        cx, cy_, cz, hx, hy, hz = (float(v) for v in b[1:])
        if (add(cx, hx) > x0r and add(cz, hz) > z0r and sub(cx, hx) < x1r and sub(cz, hz) < z1r
                and add(cy_, hy) > cy):
            return True
    return False


def arena_motion():
    tile = float(GRID[2])
    decks = [m for m in MODULES
             if m[3] == PLATFORM and m[1] == DECK_MODEL and m[2] == "industrial-dark"]
    decks.sort(key=lambda m: m[0].encode())
    decks.sort(key=lambda m: -(m[10] or 0))
    steps = [(0, 0), (0, 1), (0, -1), (1, 0), (-1, 0), (1, 1), (-1, 1), (1, -1), (-1, -1)]
    site = None
    for deck in decks:
        c = centre(deck, tile, f32(1.2))
        for i, k in steps:
            p = (add(c[0], mul(float(i), tile)), add(c[2], mul(float(k), tile)))
            for r in range(4):
                xs, zs = [], []
                for dx in (-110.0, 110.0):
                    for dz in (-100.0, 5.0):
                        ox, oz = rot(dx, dz, r)
                        xs.append(add(p[0], ox))
                        zs.append(add(p[1], oz))
                if not blocked((min(xs), max(xs), min(zs), max(zs)), tile, c[1]):
                    site = (deck, p, c[1], r)
                    break
            if site:
                break
        if site:
            break
    deck, p, cy, r = site
    habs = [m for m in MODULES if m[1].startswith("models/modules/hab-block-2x2-")]
    hab = min(habs, key=lambda m: m[0].encode())
    h = centre(hab, tile, 45.0)
    w, l = mul(float(GRID[0]), tile), mul(float(GRID[1]), tile)
    s = max(w, l)

    def around(y, dx, dz):
        ox, oz = rot(dx, dz, r)
        return (add(p[0], ox), y, add(p[1], oz))

    target = (p[0], cy, p[1])
    phases = [
        (around(add(cy, 20.0), -48.0, -62.0), around(add(cy, 20.0), 48.0, -62.0), target),
        (around(add(cy, 16.0), -104.0, -92.0), around(add(cy, 16.0), 104.0, -92.0), target),
        ((sub(h[0], 360.0), add(h[1], 145.0), sub(h[2], 420.0)),
         (add(h[0], 360.0), add(h[1], 145.0), sub(h[2], 420.0)), h),
        ((sub(mul(w, 0.5), mul(s, f32(0.3))), mul(s, f32(0.85)),
          sub(mul(l, 0.5), mul(s, f32(0.8)))),
         (add(mul(w, 0.5), mul(s, f32(0.3))), mul(s, f32(0.85)),
          sub(mul(l, 0.5), mul(s, f32(0.8)))),
         (mul(w, 0.5), 0.0, mul(l, 0.5))),
    ]
    names = ["close", "grazing", "flight", "tactical"]
    lines = []
    settled = 120
    lines.append((settled + 1,
                  "[arena-motion] armed arena=%s modules=%d deck=%s hab=%s deckQuarterTurns=%d "
                  "phases=close,grazing,flight,tactical phaseFrames=360 settledFrames=120 "
                  "isolated=0 cameraStepSeconds=0.016666667"
                  % (ARENA_ID, len(MODULES), deck[0], hab[0], r)))
    for frame in range(1, 1441):
        f = frame - 1
        n = f // 360
        step = f - 360 * n
        start, end, tgt = phases[n]
        if step == 359:
            eye = end
        else:
            t = round_fraction(Fraction(step, 359))
            eye = tuple(add(a, mul(sub(b, a), t)) for a, b in zip(start, end))
        if frame % 30 == 0 or step == 0:
            lines.append((settled + frame,
                          "[arena-motion] sample arena=%s phase=%s frame=%d step=%d x=%s y=%s "
                          "z=%s targetX=%s targetY=%s targetZ=%s pauses=0 ready=1"
                          % (ARENA_ID, names[n], frame, step, num(eye[0]), num(eye[1]),
                             num(eye[2]), num(tgt[0]), num(tgt[1]), num(tgt[2]))))
    lines.append((settled + 1440, "[arena-motion] passed arena=%s frames=1440 phases=4 isolated=0 "
                  "pauses=0" % ARENA_ID))
    return lines


# ---- deck groove ------------------------------------------------------------------------------

def deck_groove():
    tile = float(GRID[2])
    decks = [(i, m) for i, m in enumerate(MODULES)
             if m[3] == PLATFORM and m[1] == DECK_MODEL and m[2] == "industrial-dark"]
    decks.sort(key=lambda e: e[1][0].encode())
    decks.sort(key=lambda e: -(e[1][10] or 0))
    _, m = decks[0]
    cx = add(float(m[4]), mul(mul(float(m[7]), tile), 0.5))
    cz = add(float(m[6]), mul(mul(float(m[8]), tile), 0.5))
    cams = [
        camera((sub(cx, 104.0), 9.0, sub(cz, 92.0)), (cx, f32(1.2), cz), 44.0),
        camera((sub(cx, 118.0), 86.0, sub(cz, 132.0)), (cx, 0.0, cz), 48.0),
        camera((sub(cx, 255.0), 168.0, sub(cz, 270.0)), (cx, 0.0, cz), 31.0),
    ]
    armed = ("[deck-groove-visual] armed arena=%s module=%s seed=%d reliefPermille=%s "
             "panelDensityPermille=%s phases=grazing,flight,mid renderer=shipping-module"
             % (ARENA_ID, m[0], m[12], "null" if m[10] is None else m[10],
                "null" if m[11] is None else m[11]))
    return [(1, armed)], cams


# ---- tower screen -----------------------------------------------------------------------------

def tower_screen():
    screens = [m for m in MODULES if m[0].startswith("gen-barrier-tower-screen-b-")]
    candidates = []
    for s in SOCKETS:
        if s[1] != RELAY or not s[0].startswith("gen-b-relay-") or len(screens) < 2:
            continue
        dist = lambda m: (m[4] - s[2]) ** 2 + (m[6] - s[3]) ** 2
        near = sorted(screens, key=lambda m: (dist(m), m[0].encode()))[:2]
        names = sorted(m[1].rsplit("/", 1)[-1].encode() for m in near)
        if names != [b"barrier-straight-long-2x1.glb", b"barrier-straight-short-1x1.glb"]:
            continue
        candidates.append((dist(near[0]) + dist(near[1]), s[0].encode(), s, near))
    candidates.sort(key=lambda c: (c[0], c[1]))
    _, _, socket, near = candidates[0]
    pads = pads_of(HANGARS.index(team_a()))
    pad_max_x = float(max(p[2] for p in pads))
    pad_mean_z = mean(p[4] for p in pads)
    sx, sz = float(socket[2]), float(socket[3])
    aim = (sx, 18.0, sz)
    cams = [
        camera((add(pad_max_x, 90.0), 18.0, pad_mean_z), aim, 11.0),
        camera((sub(sx, 260.0), 66.0, add(sz, 260.0)), aim, 43.0),
    ]
    ids = sorted((m[0] for m in near), key=lambda i: i.encode())
    armed = ("[tower-screen-visual] armed arena=%s target=%s screen=%s,%s "
             "phases=base-sightline,side-approach" % (ARENA_ID, socket[0], ids[0], ids[1]))
    return [(1, armed)], cams


# ---- hangar core ------------------------------------------------------------------------------

def hangar_core(owner):
    slot = "team-a" if owner == 1 else "team-b"
    h = next(h for h in HANGARS if h[1] == slot)
    root = SOCKETS[h[2]]
    x = float(h[5] if h[5] is not None else root[2])
    y = float(h[6] if h[6] is not None else 0)
    z = float(h[7] if h[7] is not None else root[3])
    fx, fz = float(h[3]), float(h[4])
    px, pz = -fz, fx
    target = (x, add(y, 19.0), z)
    eye_a = (add(add(x, mul(310.0, fx)), mul(28.0, px)), add(y, 34.0),
             add(add(z, mul(310.0, fz)), mul(28.0, pz)))
    eye_b = (add(add(x, mul(118.0, fx)), mul(54.0, px)), add(y, 24.0),
             add(add(z, mul(118.0, fz)), mul(54.0, pz)))
    far = (-2600.0, 19.0, -2600.0)
    a, b = camera(eye_a, target, 34.0), camera(eye_b, target, 40.0)
    return [a, a, a, camera((-3360.0, 34.0, -2628.0), far, 18.0),
            camera((-4650.0, 34.0, -2628.0), far, 7.0), b, b, b]


# ---- hangar cassette --------------------------------------------------------------------------

def hangar_cassette():
    hangar = team_a()
    pads = pads_of(HANGARS.index(hangar))
    min_x = float(min(p[2] for p in pads))
    mean_x = mean(p[2] for p in pads)
    mean_z = mean(p[4] for p in pads)
    find = lambda pad_id: next(p for p in pads if p[1] == pad_id)
    b1 = find("spawn-b1")
    bx, by, bz = float(b1[2]), float(b1[3]), float(b1[4])
    over = sub(min_x, 45.0)
    views = [
        ("centered-overview", camera((over, 27.0, mean_z), (add(mean_x, 12.0), 2.0, mean_z), 54)),
        ("central-power-trunk", camera((add(over, 5.0), 8.0, sub(mean_z, 17.0)),
                                       (add(mean_x, 2.0), -11.0, mean_z), 38)),
        ("right-bay-deployment-course-seam",
         camera((sub(min_x, 2.0), 10.0, sub(mean_z, 30.0)),
                (add(min_x, 32.0), -16.0, sub(mean_z, 30.0)), 48)),
        ("central-launch-ramp-course-seam",
         camera((add(min_x, 50.0), 14.0, mean_z), (add(min_x, 88.0), -13.0, mean_z), 48)),
        ("spawn-pad-ramp-approach-floor",
         camera((add(min_x, 55.0), add(by, 3.0), add(mean_z, 15.0)),
                (add(min_x, 76.0), sub(by, 3.0), add(mean_z, 15.0)), 45)),
        ("rear-right-first-spawn-runway-ramp-split",
         camera((bx, add(by, 32.0), add(bz, 34.0)), (bx, add(by, 6.0), sub(bz, 28.0)), 62)),
    ]
    rows = [("rear", "spawn-a1", 11), ("rear-middle", "spawn-b1", 5),
            ("forward-middle", "spawn-c1", 19), ("forward", "spawn-d1", 10)]
    variants = [("right", "arena-to-base", -1.0, 3.0), ("right", "base-to-arena", -1.0, -3.0),
                ("left", "arena-to-base", 1.0, 3.0), ("left", "base-to-arena", 1.0, -3.0)]
    for label, pad_id, height in rows:
        px = float(find(pad_id)[2])
        hh = float(height)
        d = add(add(f32((height + 16.0) * 0.5), 68.0), -5.0)
        for side, direction, s, a in variants:
            lateral = add(mean_z, mul(s, d))
            views.append(("%s-%s-%s-close" % (label, side, direction),
                          camera((add(px, a), add(hh, 3.0), sub(lateral, mul(s, 30.0))),
                                 (px, hh, lateral), 30)))
    armed = ("[hangar-cassette-visual] armed arena=%s hangar=%s phases=%s "
             "renderer=assembled-packed-product dynamicWorld=hidden authoritativeArena=live"
             % (ARENA_ID, hangar[0], ",".join(v[0] for v in views)))
    return [(1, armed)], [v[1] for v in views]


def main():
    out = ["grid %d %d %d" % GRID]
    for m in MODULES:
        out.append("module %s %s %s %d %d %d %d %d %d %d %s %s %d" % (
            m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], opt(m[10]), opt(m[11]),
            m[12]))
    for b in BOXES:
        out.append("box %d %d %d %d %d %d %d" % b)
    for s in SOCKETS:
        out.append("socket %s %d %d %d" % s)
    for h in HANGARS:
        out.append("hangar %s %s %d %s %s %s %s %s" % (h[0], h[1], h[2], opt(h[3]), opt(h[4]),
                                                       opt(h[5]), opt(h[6]), opt(h[7])))
    for p in PADS:
        out.append("pad %d %s %d %s %d" % (p[0], p[1], p[2], opt(p[3]), p[4]))

    for update, text in arena_motion():
        out.append("line arena-motion %d %s" % (update, text))
    for name, (lines, cams) in (("deck-groove", deck_groove()), ("tower-screen", tower_screen()),
                                ("hangar-cassette", hangar_cassette())):
        for update, text in lines:
            out.append("line %s %d %s" % (name, update, text))
        for view, cam in enumerate(cams):
            out.append(camera_text(name, view, cam))
    for owner in (1, 2):
        for view, cam in enumerate(hangar_core(owner)):
            out.append(camera_text("hangar-core-%d" % owner, view, cam))
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
