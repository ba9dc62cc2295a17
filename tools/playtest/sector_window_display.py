"""The sector residency window seen through the capture harness: a local match of the packaged
dravmark (visual_fixture.py: Xvfb, lavapipe, low quality) whose camera the sector-window check
walks from 50 sector cells in front of the arena's westmost sector to 34 and back, keeping the
frame after each of its four capture lines (far, prefetch, visible, retreated):
- the run writes "[sector-window] passed " after all four;
- far and retreated look from the same place with no module shown: they differ only where the
  match moves (ships, effects), in few pixels;
- visible looks from nearer, with the sector's modules shown: it differs from the retreated view
  in many more pixels than far does (the scenario's own lines count the published modules).
The check compares whole frames by their shares of changed pixels, which hold at any size: the
game draws at 320 x 180 (lavapipe's cost is per pixel), a quarter of the harness's 640 x 360.
The frames are kept beside the build's other captures.

    sector_window_display.py --executable DRAVMARK [--timeout SEC]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import display_capture

HERE = os.path.dirname(os.path.abspath(__file__))
PHASES = ("far", "prefetch", "visible", "retreated")
PASSED = r"^\[sector-window\] passed "
# A pixel changes when a channel moves by more than this.
THRESHOLD = 24
# The modules of the watched sector fill a good part of the view at 34 cells; far and retreated
# differ by moving ships at most.
MIN_SHOWN_SHARE = 0.02
MAX_CLEARED_SHARE = 0.01
WINDOW = (320, 180)


def changed_share(first, second):
    from PIL import Image, ImageChops
    with Image.open(first) as a, Image.open(second) as b:
        difference = ImageChops.difference(a.convert("RGB"), b.convert("RGB"))
        pixels = list(difference.getdata())
    return sum(max(p) > THRESHOLD for p in pixels) / len(pixels)


def keep(path, name):
    return display_capture.keep_file(path, f"sector-window-{name}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--timeout", type=float, default=1200.0)
    parser.add_argument("--inner", action="store_true",
                        help="run the harness on the display already set (DISPLAY)")
    args = parser.parse_args(argv)
    executable = os.path.abspath(args.executable)
    with tempfile.TemporaryDirectory(prefix="drav-sector-window-display-") as out:
        log = os.path.join(out, "run.log")
        command = [sys.executable, os.path.join(HERE, "visual_fixture.py")]
        if args.inner:
            command.append("--inner")
        command += ["--executable", executable, "--out", out, "--log", log,
                    "--timeout", str(args.timeout),
                    "--env", "DRAV_SECTOR_RESIDENCY_SCENARIO=window-v1",
                    "--env", f"DRAV_WINDOW_WIDTH={WINDOW[0]}",
                    "--env", f"DRAV_WINDOW_HEIGHT={WINDOW[1]}", "--until", PASSED]
        for phase in PHASES:
            command += ["--save", rf"{phase}=^\[sector-window\] capture phase={phase} "]
        # Windowed: a game launch is borderless full screen (the private display's whole screen)
        # unless told otherwise, and every frame is exported at the window's size.
        status = subprocess.run(command + ["--", "--mode", "game", "--windowed"]).returncode
        lines = []
        if os.path.exists(log):
            with open(log, encoding="utf-8") as handle:
                lines = handle.read().splitlines()
        if status != 0:
            print("\n".join(line for line in lines[-30:]))
            print(f"[sector-window-display] failed harness={status}")
            return 1
        if not any(re.search(PASSED, line) for line in lines):
            print("[sector-window-display] failed reason=no-passed-line")
            return 1
        paths = {phase: os.path.join(out, phase + ".bmp") for phase in PHASES}
        for phase, path in paths.items():
            keep(path, phase)
        cleared = changed_share(paths["far"], paths["retreated"])
        shown = changed_share(paths["visible"], paths["retreated"])
        stats = f"clearedChanged={cleared:.4f} shownChanged={shown:.4f}"
        if cleared > MAX_CLEARED_SHARE:
            print(f"[sector-window-display] failed reason=retreat-not-cleared {stats}")
            return 1
        if shown < MIN_SHOWN_SHARE:
            print(f"[sector-window-display] failed reason=modules-not-shown {stats}")
            return 1
        print(f"[sector-window-display] passed {stats}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
