"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) and
checks the title menu in the last exported frame, by regions and colours: the title panel's
outline at (32, 116, 560, 500) on the 2048 x 1152 design canvas, scaled to the frame, holds
frame-coloured pixels (0x4F6C81 within 24 per channel), and the "DRAVMARK" text box at
(32, 24, 720, 48) holds teal ones (0x49E7C0 within 24). The capture is kept under captures/ for a
person to look at.

    title_menu_display.py --executable DRAVMARK [--frames N] [--name NAME]
"""
import argparse
import sys

import display_capture as display
from display_capture import TEAL, near

FRAME = (0x4F, 0x6C, 0x81)
# Pixels a drawn element leaves at the least in its region. The outline is thin and blends with
# the title flight behind it, so its count moves with the frame captured (173 to well over 200).
MIN_OUTLINE_PIXELS = 100
MIN_TITLE_PIXELS = 150


def to_frame(rect, width, height):
    scale, ox, oy = display.mapping(width, height)
    x, y, w, h = rect
    return (int(ox + x * scale), int(oy + y * scale), int(ox + (x + w) * scale),
            int(oy + (y + h) * scale))


def count_outline(image, rect, colour, band=3):
    """Pixels of the colour within `band` pixels of the rectangle's edges (inside or out)."""
    width, height = image.size
    x0, y0, x1, y1 = to_frame(rect, width, height)
    pixels = image.load()
    seen = 0
    for y in range(max(y0 - band, 0), min(y1 + band, height)):
        for x in range(max(x0 - band, 0), min(x1 + band, width)):
            on_edge = (abs(x - x0) <= band or abs(x - x1) <= band or abs(y - y0) <= band
                       or abs(y - y1) <= band)
            if on_edge and near(pixels[x, y], colour):
                seen += 1
    return seen


def count_inside(image, rect, colour):
    width, height = image.size
    x0, y0, x1, y1 = to_frame(rect, width, height)
    pixels = image.load()
    return sum(1 for y in range(max(y0, 0), min(y1, height))
               for x in range(max(x0, 0), min(x1, width)) if near(pixels[x, y], colour))


def check(image, outline_rect, title_rect, expect_menu):
    """(passed, details) of the two regions of an RGB frame."""
    outline = count_outline(image, outline_rect, FRAME)
    title = count_inside(image, title_rect, TEAL)
    details = f"outlinePixels={outline} titlePixels={title} size={image.size[0]}x{image.size[1]}"
    drawn = outline >= MIN_OUTLINE_PIXELS and title >= MIN_TITLE_PIXELS
    absent = outline < MIN_OUTLINE_PIXELS // 4 and title < MIN_TITLE_PIXELS // 4
    return (drawn if expect_menu else absent), details


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--name", default="title-menu")
    parser.add_argument("--outline", default="32,116,560,500")
    parser.add_argument("--title", default="32,24,720,48")
    parser.add_argument("--absent", action="store_true",
                        help="the two regions must hold neither colour")
    args = parser.parse_args(argv)
    run = display.run_game(args.executable, args.frames)
    if display.failed("title-menu-display", run):
        return 1
    if not any(line.startswith("[arena-startup] state=adopted") for line in run.log):
        print("[title-menu-display] failed reason=arena-not-adopted")
        return 1
    display.keep(run.image, args.name)
    rect = lambda text: tuple(int(v) for v in text.split(","))
    passed, details = check(run.image, rect(args.outline), rect(args.title), not args.absent)
    print(f"[title-menu-display] {'passed' if passed else 'failed'} {details}")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
