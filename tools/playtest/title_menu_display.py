"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) and
checks the title menu in the last exported frame, by regions and colours: the title panel's
outline at (32, 116, 560, 500) on the 2048 x 1152 design canvas, scaled to the frame, holds
frame-coloured pixels (0x4F6C81 within 24 per channel), and the "DRAVMARK" text box at
(32, 24, 720, 48) holds teal ones (0x49E7C0 within 24). The capture is kept under captures/ for a
person to look at. The same check serves the systems archive's panel: --env sets the variables of
its launch scenario, --outline names its panel, and --absent asks for neither colour (a clean
capture draws no interface). With --until the frame count only bounds the run, which ends once
a log line starts with that text and --frames-after more frames have been exported.

The panels' outlines are 1 unit wide on the canvas. At 1920 x 1080 (0.94 pixels a unit) the line
lies on the scaled rectangle's edge pixels, and a panel whose edge rows and columns are painted
over with its card counts about 30 pixels. A smaller frame draws the line blended, a pixel or two
off those edges and into the scene around the panel (the community panel's is not drawn at all
at 960 x 540), so the rows run at 1920 x 1080.

    title_menu_display.py --executable DRAVMARK [--frames N] [--name NAME] [--env NAME=VALUE]...
                          [--outline X,Y,W,H] [--title X,Y,W,H] [--absent]
                          [--until TEXT --frames-after N] [--readable X,Y,W,H]...

Each --readable box holds one line of text drawn over the scene: its text must stand out from
its backing by WCAG's 4.5:1 for body text (see text_contrast).

--focus-tag X,Y,W,H names the archive's focus tag (a green tag with dark text): it must be filled
out to its right end, hold its text with green to the right of it, and no pixel row inside it may
be crossed by a line through the text (see focus_tag).

--state-pill X,Y,W,H names the archive's state pill (a teal half-height pill with dark text): no
pixel row inside it may be crossed by a line through the text (see state_pill).
"""
import argparse
import re
import sys

import display_capture as display
from display_capture import TEAL, near

FRAME = (0x4F, 0x6C, 0x81)
# Pixels a drawn element leaves at the least in its region. The outline covers about three
# quarters of its pixels: about 2000 of them count in a 1920 x 1080 frame (about 6700 around the
# archive's taller panel), and about 30 once its edge rows and columns are painted over with the
# card.
MIN_OUTLINE_PIXELS = 100
MIN_TITLE_PIXELS = 150


def to_frame(rect, width, height):
    scale, ox, oy = display.mapping(width, height)
    x, y, w, h = rect
    return (int(ox + x * scale), int(oy + y * scale), int(ox + (x + w) * scale),
            int(oy + (y + h) * scale))


# How much brighter (sum of the three channels) an outline pixel is than the card `depth` pixels
# inside it; a background gradient of a similar colour changes far less over that distance.
OUTLINE_CONTRAST = 90


def covered(pixel, colour, under):
    """The colour, or the colour over `under` at a coverage of 30 % or more: the 1-unit line
    falls across pixel edges, and the panel's card (translucent over the title flight) shows
    through the part of a pixel it leaves."""
    for tenth in range(3, 11):
        a = tenth / 10.0
        if near(pixel, tuple(colour[i] * a + under[i] * (1.0 - a) for i in range(3))):
            return True
    return False


def count_outline(image, rect, colour, band=3, depth=6):
    """Pixels of the colour (or the colour over the card, see covered) within `band` pixels of
    the rectangle's edges (inside or out) that stand out from the pixel `depth` further inside
    the rectangle: an outline is brighter than the dark card it surrounds, a background of a
    similar colour is not."""
    width, height = image.size
    x0, y0, x1, y1 = to_frame(rect, width, height)
    pixels = image.load()
    seen = 0
    for y in range(max(y0 - band, 0), min(y1 + band, height)):
        for x in range(max(x0 - band, 0), min(x1 + band, width)):
            if abs(x - x0) <= band:
                inner = (x0 + band + depth, y)
            elif abs(x - x1) <= band:
                inner = (x1 - band - depth, y)
            elif abs(y - y0) <= band:
                inner = (x, y0 + band + depth)
            elif abs(y - y1) <= band:
                inner = (x, y1 - band - depth)
            else:
                continue
            inside = pixels[min(max(inner[0], 0), width - 1), min(max(inner[1], 0), height - 1)]
            pixel = pixels[x, y]
            if covered(pixel, colour, inside) and sum(pixel) - sum(inside) >= OUTLINE_CONTRAST:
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


def relative_luminance(pixel):
    """WCAG relative luminance of an sRGB pixel."""
    def channel(value):
        c = value / 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = pixel[:3]
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


# The share of a text line's box that its glyphs' cores cover at the least: the pixels farthest
# from the backing's own luminance are taken as the text.
TEXT_SHARE = 0.03
# WCAG's minimum for body text.
MIN_CONTRAST = 4.5


def text_contrast(image, rect):
    """The WCAG contrast ratio between a line of text and its backing inside `rect` (design
    canvas units): the backing is the box's median luminance, the text the mean of the
    TEXT_SHARE of pixels farthest from it."""
    width, height = image.size
    x0, y0, x1, y1 = to_frame(rect, width, height)
    pixels = image.load()
    values = sorted(relative_luminance(pixels[x, y])
                    for y in range(max(y0, 0), min(y1, height))
                    for x in range(max(x0, 0), min(x1, width)))
    if not values:
        return 0.0
    backing = values[len(values) // 2]
    farthest = sorted(values, key=lambda v: abs(v - backing), reverse=True)
    core = farthest[:max(1, int(len(values) * TEXT_SHARE))]
    text = sum(core) / len(core)
    return (max(text, backing) + 0.05) / (min(text, backing) + 0.05)


TAG_GREEN = (0x5C, 0xE8, 0x8F)
# Columns and rows of a tag's edge (design units) left out of its inside: its outline, its corners
# of radius 5 and the faint joins of its edge pieces; what is left is the band of its text.
TAG_EDGE_X = 7
TAG_EDGE_Y = 6
# The longest run of pixels off the tag's green along one row inside it, in design units: the
# text's glyphs, a few of them touching at 10 points, make runs of at most about 20; a line drawn
# through the text runs across the whole tag.
MAX_TAG_RUN = 48
# The share of the tag's last 30 units that the green fill covers at the least: the tag is as
# wide as it says.
MIN_TAG_END_FILL = 0.8
MIN_TAG_INK = 150


def row_runs(image, rect, off_fill, text=lambda p: False):
    """The longest run of pixels along one row inside a tag or pill at `rect` (design units, its
    rounded ends and outline left out) that are `off_fill`, and the columns of those pixels. A
    `text` pixel neither counts nor ends a run: a line through the text is one run across it."""
    x, y, w, h = rect
    pixels = image.load()
    x0, y0, x1, y1 = to_frame((x + TAG_EDGE_X, y + TAG_EDGE_Y, w - 2 * TAG_EDGE_X,
                               h - 2 * TAG_EDGE_Y), *image.size)
    longest = 0
    columns = []
    for row in range(y0, y1):
        run = 0
        for column in range(x0, x1):
            pixel = pixels[column, row]
            if text(pixel):
                continue
            if not off_fill(pixel):
                run = 0
                continue
            run += 1
            longest = max(longest, run)
            columns.append(column)
    return longest, columns


def focus_tag(image, rect):
    """(passed, details) of the archive's focus tag at `rect` (design units)."""
    x, y, w, h = rect
    pixels = image.load()
    scale = display.mapping(*image.size)[0]
    x0, y0, x1, y1 = to_frame((x + TAG_EDGE_X, y + TAG_EDGE_Y, w - 2 * TAG_EDGE_X,
                               h - 2 * TAG_EDGE_Y), *image.size)
    green = lambda p: near(p, TAG_GREEN, 40)
    longest, ink_columns = row_runs(image, rect, lambda p: not green(p))
    end = to_frame((x + w - 30 - TAG_EDGE_X, y + TAG_EDGE_Y, 30, h - 2 * TAG_EDGE_Y),
                   *image.size)
    end_pixels = [pixels[c, r] for r in range(end[1], end[3]) for c in range(end[0], end[2])]
    end_fill = sum(1 for p in end_pixels if green(p)) / max(len(end_pixels), 1)
    ink = len(ink_columns)
    margin = (x1 - max(ink_columns)) / scale if ink_columns else 0.0
    passed = (longest <= MAX_TAG_RUN * scale and end_fill >= MIN_TAG_END_FILL
              and ink >= MIN_TAG_INK * (scale / 0.9375) ** 2 and margin >= 8)
    return passed, (f"tagLongestRun={longest} tagEndFill={end_fill:.2f} tagInk={ink} "
                    f"tagTextMargin={margin:.0f}")


def state_pill(image, rect):
    """(passed, details) of the archive's state pill at `rect` (design units): a half-height pill
    whose halves meet across the middle of its text; no row inside it is crossed by a run of
    non-teal longer than a few glyphs."""
    scale = display.mapping(*image.size)[0]
    longest, ink_columns = row_runs(image, rect, lambda p: not near(p, TEAL, 40))
    ink = len(ink_columns)
    passed = longest <= MAX_TAG_RUN * scale and ink >= MIN_TAG_INK * (scale / 0.9375) ** 2
    return passed, f"pillLongestRun={longest} pillInk={ink}"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--name", default="title-menu")
    parser.add_argument("--outline", default="32,116,560,500")
    parser.add_argument("--title", default="32,24,720,48")
    parser.add_argument("--absent", action="store_true",
                        help="the two regions must hold neither colour")
    parser.add_argument("--env", action="append", default=[],
                        help="NAME=VALUE set for the game's run")
    parser.add_argument("--until", help="end the run after a log line starting with this text")
    parser.add_argument("--frames-after", type=int, default=0,
                        help="frames exported after the --until line before the run ends")
    parser.add_argument("--readable", action="append", default=[],
                        help="X,Y,W,H of a line of text that must read at 4.5:1 or better")
    parser.add_argument("--focus-tag", help="X,Y,W,H of the archive's focus tag")
    parser.add_argument("--state-pill", help="X,Y,W,H of the archive's state pill")
    args = parser.parse_args(argv)
    variables = {}
    for pair in args.env:
        name, sep, value = pair.partition("=")
        if not sep or not name:
            parser.error(f"--env needs NAME=VALUE, got {pair!r}")
        variables[name] = value
    until = "^" + re.escape(args.until) if args.until else None
    run = display.run_game(args.executable, args.frames, variables, until=until,
                           frames_after=args.frames_after)
    if display.failed("title-menu-display", run):
        return 1
    if not any(line.startswith("[arena-startup] state=adopted") for line in run.log):
        print("[title-menu-display] failed reason=arena-not-adopted")
        return 1
    display.keep(run.image, args.name)
    rect = lambda text: tuple(int(v) for v in text.split(","))
    passed, details = check(run.image, rect(args.outline), rect(args.title), not args.absent)
    for region in args.readable:
        ratio = text_contrast(run.image, rect(region))
        details += f" contrast[{region}]={ratio:.2f}"
        passed = passed and ratio >= MIN_CONTRAST
    if args.focus_tag:
        tag_passed, tag_details = focus_tag(run.image, rect(args.focus_tag))
        details += " " + tag_details
        passed = passed and tag_passed
    if args.state_pill:
        pill_passed, pill_details = state_pill(run.image, rect(args.state_pill))
        details += " " + pill_details
        passed = passed and pill_passed
    print(f"[title-menu-display] {'passed' if passed else 'failed'} {details}")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
