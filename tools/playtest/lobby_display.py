"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) in the
local lobby scenario and checks the lobby overlay in the last exported frame, by regions and
colours on the 2048 x 1152 design canvas scaled to the frame: the accent strip of the viewer's
team panel (28, 190, 988, 5) is teal (0x49E7C0), the other team's strip (1032, 190, 988, 5) is
in that team's colour (green 0x5CE88F for team 1, red 0xFF5B6C for team 2), and the ready bar
(28, 110, 1992, 68) is filled teal (not ready) or green (ready). Every colour is matched within
24 per channel. The backdrop around the panels is even: below the panels, and in the side
margins beside their lower halves, the left and the right of the screen agree in mean colour
(within 24 per channel), so no block of a world drawn from a stray camera shows in one quarter. The strips are 5 units tall: a 1280 x 720 frame gives each two whole rows of
pixels in the strip's colour, where a 960 x 540 one leaves a single row, blended off the colour
along much of its length. The frame count bounds the run: it ends 30 exported frames after the
scenario's lobby line. The capture is kept under captures/ for a person to look at.

    lobby_display.py --executable DRAVMARK [--frames N] [--name NAME]
"""
import argparse
import math
import sys

import display_capture as display
from display_capture import TEAL, near

GREEN = (0x5C, 0xE8, 0x8F)
RED = (0xFF, 0x5B, 0x6C)
VIEWER_STRIP = (28, 190, 988, 5)
OTHER_STRIP = (1032, 190, 988, 5)
READY_BAR = (28, 110, 1992, 68)
# Pairs of backdrop regions, left and right of the screen's centre, that no panel covers: below
# the team panels (the SWITCH TEAM key sits between them at the centre), and the outer margins
# beside the panels' lower halves.
BACKDROP_PAIRS = (((40, 1084, 860, 56), (1148, 1084, 860, 56)),
                  ((0, 600, 24, 460), (2024, 600, 24, 460)))
# The share of a region's pixels the colour must cover: strips are thin and the scene shows
# through the lobby's dimmed backdrop, so text on the ready bar and edge blending are allowed.
MIN_STRIP_SHARE = 0.6
MIN_BAR_SHARE = 0.6
LOBBY = r"scenario=local-lobby-v1 phase=lobby "
FRAMES_AFTER = 30


def to_frame(rect, width, height):
    scale, ox, oy = display.mapping(width, height)
    x, y, w, h = rect
    # Keep whole pixels inside the scaled rectangle so antialiased edges do not count.
    x0, y0 = ox + x * scale, oy + y * scale
    x1, y1 = ox + (x + w) * scale, oy + (y + h) * scale
    return (math.ceil(x0), math.ceil(y0), max(math.floor(x1), math.ceil(x0) + 1),
            max(math.floor(y1), math.ceil(y0) + 1))


def share(image, rect, colour):
    width, height = image.size
    x0, y0, x1, y1 = to_frame(rect, width, height)
    pixels = image.load()
    total = 0
    hits = 0
    for y in range(max(y0, 0), min(y1, height)):
        for x in range(max(x0, 0), min(x1, width)):
            total += 1
            hits += near(pixels[x, y], colour)
    return (hits / total if total else 0.0), total


def mean(image, rect):
    width, height = image.size
    x0, y0, x1, y1 = to_frame(rect, width, height)
    pixels = image.load()
    sums = [0, 0, 0]
    total = 0
    for y in range(max(y0, 0), min(y1, height)):
        for x in range(max(x0, 0), min(x1, width)):
            total += 1
            for i in range(3):
                sums[i] += pixels[x, y][i]
    return tuple(round(v / total) for v in sums) if total else None


def backdrop(image):
    """(even, details) of the backdrop's left and right regions."""
    even = True
    details = []
    for left_rect, right_rect in BACKDROP_PAIRS:
        left, right = mean(image, left_rect), mean(image, right_rect)
        even = even and left is not None and right is not None and near(left, right)
        details.append(f"{left}/{right}")
    return even, " ".join(details)


def check(image):
    """(passed, details) of the lobby's three regions in an RGB frame."""
    viewer, viewer_total = share(image, VIEWER_STRIP, TEAL)
    other_green, other_total = share(image, OTHER_STRIP, GREEN)
    other_red, _ = share(image, OTHER_STRIP, RED)
    bar_teal, bar_total = share(image, READY_BAR, TEAL)
    bar_green, _ = share(image, READY_BAR, GREEN)
    other = max(other_green, other_red)
    bar = max(bar_teal, bar_green)
    details = (f"viewerStrip={viewer:.2f}/{viewer_total} otherStrip={other:.2f}/{other_total} "
               f"(green={other_green:.2f} red={other_red:.2f}) readyBar={bar:.2f}/{bar_total} "
               f"(teal={bar_teal:.2f} green={bar_green:.2f}) size={image.size[0]}x{image.size[1]}")
    even, sides = backdrop(image)
    details += f" backdrop={'even' if even else 'uneven'} {sides}"
    passed = (viewer_total > 0 and viewer >= MIN_STRIP_SHARE and other >= MIN_STRIP_SHARE
              and bar >= MIN_BAR_SHARE and even)
    return passed, details


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--frames", type=int, default=240)
    parser.add_argument("--name", default="local-lobby")
    args = parser.parse_args(argv)
    run = display.run_game(args.executable, args.frames,
                           {"TESSERAN_CANDIDATE": "1", "DRAV_FRONTEND_SCENARIO": "local-lobby-v1"},
                           until=LOBBY, frames_after=FRAMES_AFTER)
    if display.failed("lobby-display", run):
        return 1
    display.keep(run.image, args.name)
    passed, details = check(run.image)
    print(f"[lobby-display] {'passed' if passed else 'failed'} {details}")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
