"""The deployment flyby seen through the capture harness: a local match of the packaged dravmark
(visual_fixture.py: Xvfb, lavapipe, low quality) in the local-gameplay scenario keeps a frame of the
pass over the own hangar (two published frames after the "allied-hangar" phase line) and the frame
after the hand-off to the match camera, where the flyby ends:
- mid-flyby, at least a quarter of the picture is lit: the arena is in view, not a black screen;
- at the end, most of the picture is lit and the pilot's ship, tinted in its team's green, stands
  in the lower middle of the picture, where the match camera frames its subject.
The frames are kept beside the build's other captures.

    flyby_display.py --executable DRAVMARK [--timeout SEC]
"""
import argparse
import os
import sys
import tempfile

import display_capture
import visual_fixture

MIN_LIT_MID = 0.25
MIN_LIT_END = 0.6
MIN_SHIP = 200
DARK = 16
# The match camera's subject: the middle third across, the lower part of the picture down.
SHIP_REGION = (0.33, 0.5, 0.67, 0.95)


def lit_share(image):
    values = list(image.convert("L").getdata())
    return sum(v > DARK for v in values) / len(values)


def ship_pixels(image):
    """Pixels of the team-green tinted hull in the ship region (green well above red and blue,
    blue near red: the HUD's teal has blue far above red)."""
    width, height = image.size
    x0, y0, x1, y1 = SHIP_REGION
    box = image.crop((int(x0 * width), int(y0 * height), int(x1 * width), int(y1 * height)))
    return sum(g > r + 40 and g > b + 20 and b < r + 70 for r, g, b in box.getdata())


def keep(image, name):
    return display_capture.keep(image, f"flyby-{name}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--timeout", type=float, default=900.0)
    args = parser.parse_args(argv)
    from PIL import Image
    executable = os.path.abspath(args.executable)
    with tempfile.TemporaryDirectory(prefix="drav-flyby-display-") as out:
        status, lines = visual_fixture.run(
            executable, out, args.timeout,
            env=[("DRAV_FRONTEND_SCENARIO", "local-gameplay-player-v1")],
            saves=[("mid+2", r"^\[deployment-cinematic\] phase=allied-hangar "),
                   ("end", r"^\[deployment-cinematic\] handoff ")],
            until=r"^\[deployment-cinematic\] handoff ")
        if status != 0:
            print("\n".join(lines[-30:]))
            print(f"[flyby-display] failed harness={status}")
            return 1
        with Image.open(os.path.join(out, "mid.bmp")) as opened:
            mid = opened.convert("RGB")
        with Image.open(os.path.join(out, "end.bmp")) as opened:
            end = opened.convert("RGB")
        keep(mid, "mid")
        keep(end, "end")
        mid_lit, end_lit, ship = lit_share(mid), lit_share(end), ship_pixels(end)
        stats = f"midLit={mid_lit:.3f} endLit={end_lit:.3f} shipPixels={ship}"
        faults = []
        if mid_lit < MIN_LIT_MID:
            faults.append("dark-mid-flyby")
        if end_lit < MIN_LIT_END:
            faults.append("dark-end")
        if ship < MIN_SHIP:
            faults.append("ship-not-in-view")
        if faults:
            print(f"[flyby-display] failed reason={','.join(faults)} {stats}")
            return 1
        print(f"[flyby-display] passed {stats}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
