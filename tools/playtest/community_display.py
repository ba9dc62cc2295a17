"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) in the
device-code scenario of official play and checks the official-play panel in the last exported
frame, by regions and colours on the 2048 x 1152 design canvas scaled to the frame: the panel's
1-unit outline at (504, 116), 1040 wide, is drawn in the frame colour (0x4F6C81) along its top
edge and both sides, and the panel holds a block of accent pixels (0x49E7C0) the size of a filled
button: "Link profile", the screen's primary action. Every colour is matched within 24 per
channel. The frame count bounds the run: it ends 30 exported frames after the screen's
"layout-verified" line. The capture is kept under captures/ for a person to look at.

    community_display.py --executable DRAVMARK [--frames N] [--name NAME]
"""
import argparse
import math
import sys

import display_capture as display
from display_capture import near

FRAME = (0x4F, 0x6C, 0x81)
ACCENT = (0x49, 0xE7, 0xC0)
# The panel's fill (0x0E151E at alpha 0xBE) over the black backdrop.
PANEL = (0x0A, 0x10, 0x16)
PANEL_X = 504
PANEL_Y = 116
PANEL_WIDTH = 1040
# The least panel height the link screen's content gives (title, guidance, link, field, status,
# buttons): the sides are looked at down to here.
PANEL_MIN_HEIGHT = 300
# A filled button of one label line is at least this big on the canvas (16 + 16 padding around
# the label, 8 + 8 around a line of text).
BUTTON_MIN = (80, 30)
# The share of an outline's pixels that must show the frame colour; the scene behind the panel
# and the rounded corners take the rest.
MIN_OUTLINE_SHARE = 0.6
SCENARIO = "community-device-code-v1"
LAID_OUT = rf"^\[quick-play-ui\] scenario={SCENARIO} state=layout-verified "
FRAMES_AFTER = 30


def frame_coloured(pixel):
    """The frame colour, or the frame colour blended into the panel: a 1-unit line covers only
    part of a pixel when the window is smaller than the canvas."""
    for tenth in range(3, 11):
        a = tenth / 10.0
        blend = tuple(FRAME[i] * a + PANEL[i] * (1.0 - a) for i in range(3))
        if near(pixel, blend):
            return True
    return False


def outline_share(pixels, width, height, points, inward):
    """The share of canvas points whose frame pixel, or a neighbour within one pixel, is frame
    coloured while the pixel 4 canvas units further in (direction `inward`) shows the panel's
    fill: a line drawn around the panel, not a scene that happens to match."""
    scale, ox, oy = display.mapping(width, height)
    hits = 0
    for cx, cy in points:
        x = int(round(ox + cx * scale))
        y = int(round(oy + cy * scale))
        ix = int(round(ox + (cx + 4 * inward[0]) * scale))
        iy = int(round(oy + (cy + 4 * inward[1]) * scale))
        if not (0 <= ix < width and 0 <= iy < height and near(pixels[ix, iy], PANEL)):
            continue
        found = False
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                px, py = x + dx, y + dy
                if 0 <= px < width and 0 <= py < height and frame_coloured(pixels[px, py]):
                    found = True
        hits += found
    return hits / len(points)


def accent_block(pixels, width, height):
    """Accent pixels inside the panel: (rows holding at least half a button's width of them,
    the most in one row), in canvas units. The label's ink and the focus ring thin some of the
    button's rows, so rows are counted rather than required to be consecutive."""
    scale, ox, oy = display.mapping(width, height)
    x0 = math.ceil(ox + PANEL_X * scale)
    x1 = math.floor(ox + (PANEL_X + PANEL_WIDTH) * scale)
    y0 = math.ceil(oy + PANEL_Y * scale)
    y1 = math.floor(oy + display.CANVAS[1] * scale)
    rows = 0
    widest = 0
    for y in range(max(y0, 0), min(y1, height)):
        count = sum(1 for x in range(max(x0, 0), min(x1, width)) if near(pixels[x, y], ACCENT))
        widest = max(widest, count)
        if count / scale >= BUTTON_MIN[0] / 2:
            rows += 1
    return rows / scale, widest / scale


def check(image):
    """(passed, details) of the panel's outline and its primary button in an RGB frame."""
    width, height = image.size
    pixels = image.load()
    # Sample the straight stretches only: the corners are rounded by 6 units.
    top = [(x, PANEL_Y + 0.5) for x in range(PANEL_X + 12, PANEL_X + PANEL_WIDTH - 12, 8)]
    left = [(PANEL_X + 0.5, y) for y in range(PANEL_Y + 12, PANEL_Y + PANEL_MIN_HEIGHT, 8)]
    right = [(PANEL_X + PANEL_WIDTH - 0.5, y)
             for y in range(PANEL_Y + 12, PANEL_Y + PANEL_MIN_HEIGHT, 8)]
    shares = [outline_share(pixels, width, height, side, inward)
              for side, inward in ((top, (0, 1)), (left, (1, 0)), (right, (-1, 0)))]
    rows, span = accent_block(pixels, width, height)
    details = (f"top={shares[0]:.2f} left={shares[1]:.2f} right={shares[2]:.2f} "
               f"accentBlock={span:.0f}x{rows:.0f} size={width}x{height}")
    passed = (all(s >= MIN_OUTLINE_SHARE for s in shares) and span >= BUTTON_MIN[0]
              and rows >= BUTTON_MIN[1])
    return passed, details


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--frames", type=int, default=240)
    parser.add_argument("--name", default="community-device-code")
    args = parser.parse_args(argv)
    run = display.run_game(args.executable, args.frames,
                           {"TESSERAN_CANDIDATE": "1", "DRAV_FRONTEND_SCENARIO": SCENARIO},
                           until=LAID_OUT, frames_after=FRAMES_AFTER)
    if display.failed("community-display", run):
        return 1
    display.keep(run.image, args.name)
    passed, details = check(run.image)
    print(f"[community-display] {'passed' if passed else 'failed'} {details}")
    return 0 if passed else 1

if __name__ == "__main__":
    sys.exit(main())
