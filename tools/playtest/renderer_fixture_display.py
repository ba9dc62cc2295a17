"""The renderer-owned visual fixtures seen through the capture harness: a run of the packaged
dravmark (visual_fixture.py: Xvfb, lavapipe, a 640 x 360 window) over the fixtures' test arena
keeps a frame after each of two of the fixture's capture lines (the fourth published after it:
the first ones can have been drawn before it, and on a loaded machine a hab grid's roots frame
showed the crown's green) and stops after the second; the two views must differ in at least a
tenth of their pixels. The frames are kept beside the build's
other captures.

    renderer_fixture_display.py --executable DRAVMARK --fixture NAME [--timeout SEC]

NAME is barrier-family ("warning-front" against "energy-rear"), hab-doorway ("straight-close"
against "long-south-grazing"), deck-groove ("grazing" against "flight") or hab-grid ("crown"
against "roots": over the pixels where the two differ, at least 64 of them, the crown frame's mean
G - R must be above 0 and the roots frame's below, as team A's light is green and team B's red).
The deck groove's views show the arena's ground all around the deck: in each of its frames at most
1% of the pixels may be near-black (no channel above 8).
"""
import argparse
import os
import subprocess
import sys
import tempfile

import display_capture

HERE = os.path.dirname(os.path.abspath(__file__))

# fixture: (variable, log tag, first view, second view)
FIXTURES = {
    "barrier-family": ("DRAV_BARRIER_FAMILY_VISUAL_FIXTURE", "barrier-family-visual",
                       "warning-front", "energy-rear"),
    "hab-doorway": ("DRAV_HAB_DOORWAY_VISUAL_FIXTURE", "hab-doorway-visual", "straight-close",
                    "long-south-grazing"),
    "deck-groove": ("DRAV_DECK_GROOVE_VISUAL_FIXTURE", "deck-groove-visual", "grazing",
                    "flight"),
    "hab-grid": ("DRAV_HAB_GRID_LIGHTING_VISUAL_FIXTURE", "hab-grid-visual", "crown", "roots"),
}
# The fixtures judged by the colour of what changed rather than by how much changed. The hab grid's
# subject is one 2 x 2 block seen from 250 units (about 60 x 35 pixels of the 640 x 360 frame), so
# only its lit windows change: at least this many pixels, green (G > R) in the crown frame and red
# (G < R) in the roots frame.
TEAM_HUE = {"hab-grid"}
MIN_HUE_PIXELS = 64
MIN_CHANGED = 0.10
# A pixel counts as changed when any channel moves by more than this.
CHANNEL_STEP = 8
# The fixtures whose frames show ground all around their subject. Where the view finds nothing (a
# sky cut away by the camera's far plane, missing ground) the frame keeps the black clear colour,
# so at most this share of each frame may be near-black: no channel above NEAR_BLACK.
LIT_GROUND = {"deck-groove"}
MAX_NEAR_BLACK = 0.01
NEAR_BLACK = 8


def changed_fraction(first, second):
    from PIL import Image
    a = Image.open(first).convert("RGB")
    b = Image.open(second).convert("RGB")
    if a.size != b.size:
        return 1.0
    changed = sum(1 for p, q in zip(a.getdata(), b.getdata())
                  if max(abs(p[0] - q[0]), abs(p[1] - q[1]), abs(p[2] - q[2])) > CHANNEL_STEP)
    return changed / (a.size[0] * a.size[1])


def near_black_fraction(path):
    """The share of the frame's pixels with no channel above NEAR_BLACK."""
    from PIL import Image
    image = Image.open(path).convert("RGB")
    dark = sum(1 for p in image.getdata() if max(p) <= NEAR_BLACK)
    return dark / (image.size[0] * image.size[1])


def team_hue(first, second):
    """Mean G - R of each frame over the pixels where the two frames differ; None when none do."""
    from PIL import Image
    a = Image.open(first).convert("RGB")
    b = Image.open(second).convert("RGB")
    if a.size != b.size:
        return None
    first_sum = second_sum = count = 0
    for p, q in zip(a.getdata(), b.getdata()):
        if max(abs(p[0] - q[0]), abs(p[1] - q[1]), abs(p[2] - q[2])) > CHANNEL_STEP:
            first_sum += p[1] - p[0]
            second_sum += q[1] - q[0]
            count += 1
    if count == 0:
        return None
    return first_sum / count, second_sum / count, count


def keep(path, name):
    return display_capture.keep_file(path, f"{name}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--fixture", required=True, choices=sorted(FIXTURES))
    parser.add_argument("--timeout", type=float, default=900.0)
    args = parser.parse_args(argv)
    variable, tag, first, second = FIXTURES[args.fixture]
    executable = os.path.abspath(args.executable)
    arena = os.path.join(os.path.dirname(os.path.dirname(executable)), "fixture-arenas",
                         "visual-fixtures.runtime-arena.json")
    with tempfile.TemporaryDirectory(prefix="drav-renderer-fixture-display-") as out:
        log = os.path.join(out, "run.log")
        second_line = rf"^\[{tag}\] capture (?:arena=\S+ )?phase={second} "
        status = subprocess.run(
            [sys.executable, os.path.join(HERE, "visual_fixture.py"), "--executable", executable,
             "--out", out, "--log", log, "--timeout", str(args.timeout),
             "--env", f"{variable}=1",
             "--save", rf"first+3=^\[{tag}\] capture (?:arena=\S+ )?phase={first} ",
             "--save", f"second+3={second_line}", "--until", second_line,
             "--", "--mode", "playtest", "--map", arena]).returncode
        if status != 0:
            if os.path.exists(log):
                with open(log, encoding="utf-8") as lines:
                    print("".join(lines.readlines()[-30:]))
            print(f"[renderer-fixture-display] failed fixture={args.fixture} harness={status}")
            return 1
        first_frame = os.path.join(out, "first.bmp")
        second_frame = os.path.join(out, "second.bmp")
        keep(first_frame, f"{args.fixture}-{first}")
        keep(second_frame, f"{args.fixture}-{second}")
        if args.fixture in TEAM_HUE:
            hue = team_hue(first_frame, second_frame)
            if hue is None or hue[2] < MIN_HUE_PIXELS or not hue[0] > 0 > hue[1]:
                print(f"[renderer-fixture-display] failed fixture={args.fixture} "
                      f"reason=team-hue hue={hue}")
                return 1
            print(f"[renderer-fixture-display] passed fixture={args.fixture} "
                  f"firstGreen={hue[0]:.2f} secondGreen={hue[1]:.2f} pixels={hue[2]}")
            return 0
        fraction = changed_fraction(first_frame, second_frame)
        stats = f"changed={fraction:.3f}"
        if args.fixture in LIT_GROUND:
            dark = [near_black_fraction(first_frame), near_black_fraction(second_frame)]
            stats += f" nearBlack={dark[0]:.3f},{dark[1]:.3f}"
            if max(dark) > MAX_NEAR_BLACK:
                print(f"[renderer-fixture-display] failed fixture={args.fixture} "
                      f"reason=near-black {stats}")
                return 1
        if fraction < MIN_CHANGED:
            print(f"[renderer-fixture-display] failed fixture={args.fixture} reason=same-view "
                  f"{stats}")
            return 1
        print(f"[renderer-fixture-display] passed fixture={args.fixture} {stats}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
