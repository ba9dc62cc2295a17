"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) on a
settings screen opened by the frontend scenario, and checks what a player sees in the last
exported frame, by regions and colours on the 2048 x 1152 design canvas scaled to the frame: the
screen's title text at (592, 132, 520, 36) holds teal pixels (0x49E7C0 within 24), the selected
first row at (592, Y, 864, 60) is filled teal and the second row is not, the value column of the
rows below it holds teal text (the bindings), and the notice pill at (592, 920, 864, 28) and the
badge at (1238, 124, 218, 28) hold green text. Small text is drawn with partial coverage, so its
pixels are counted by hue (green well above red and blue) rather than by exact colour. The host
log must hold the screen's "[player-settings] opened screen=" line with its row count. The
capture is kept under captures/ for a person to look at.

The text pixel minimums are those of a 1920 x 1080 frame, scaled with the text's area (the square
of the canvas scale). Small text needs 1280 x 720 to keep its hue: at 960 x 540 the notice's and
the badge's glyphs are a few pixels tall and blend into their pills. The frame count bounds the
run: it ends 30 exported frames after the screen's opened line.

    settings_display.py --executable DRAVMARK --screen keyboard --rows 8 --first-row 196
"""
import argparse
import re
import sys

import display_capture as display
import title_menu_display as title

# The frame size the text minimums below were measured at, as a canvas scale.
REFERENCE_SCALE = 1080 / display.CANVAS[1]
MIN_TITLE_PIXELS = 150
# The selected row's fill covers most of its box (its text is drawn in dark ink on it); an
# unselected row shows hardly any of it.
MIN_ROW_FILL = 0.5
MAX_UNSELECTED_FILL = 0.05
# Text pixels of the value column (W, S, A, D, LEFT: about 280 in a 1920 x 1080 frame), of the
# notice (about 1300) and of the badge (about 600).
MIN_VALUE_PIXELS = 100
MIN_NOTICE_PIXELS = 400
MIN_BADGE_PIXELS = 200
FRAMES_AFTER = 30


def least(pixels, image):
    """A text pixel minimum of the reference frame, scaled to this frame by the text's area."""
    scale = display.mapping(*image.size)[0]
    return pixels * (scale / REFERENCE_SCALE) ** 2


def greenish(pixel):
    return pixel[1] > pixel[0] + 60 and pixel[1] > pixel[2] + 30


def tealish(pixel):
    return pixel[1] > pixel[0] + 60 and pixel[2] > pixel[0] + 40 and pixel[1] >= pixel[2]


def count_where(image, rect, predicate):
    x0, y0, x1, y1 = title.to_frame(rect, *image.size)
    pixels = image.load()
    return sum(1 for y in range(max(y0, 0), min(y1, image.size[1]))
               for x in range(max(x0, 0), min(x1, image.size[0])) if predicate(pixels[x, y]))


def fill(image, rect):
    x0, y0, x1, y1 = title.to_frame(rect, *image.size)
    return title.count_inside(image, rect, display.TEAL) / max((x1 - x0) * (y1 - y0), 1)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--screen", required=True, help="the scenario's screen word")
    parser.add_argument("--rows", type=int, required=True)
    parser.add_argument("--first-row", type=int, required=True)
    parser.add_argument("--frames", type=int, default=240)
    args = parser.parse_args(argv)
    opened = (f"[player-settings] opened screen={args.screen} route=title rows={args.rows} "
              "sharedTitleAndMatch=true profileOwner=product")
    run = display.run_game(args.executable, args.frames,
                           {"TESSERAN_CANDIDATE": "1",
                            "DRAV_FRONTEND_SCENARIO": f"settings-{args.screen}-screen-v1"},
                           until=re.escape(opened) + "$", frames_after=FRAMES_AFTER)
    if display.failed("settings-display", run):
        return 1
    if not any(line.endswith(opened) for line in run.log):
        print(f"[settings-display] failed reason=no-opened-line expected={opened!r}")
        return 1
    image = run.image
    display.keep(image, f"settings-{args.screen}")
    heading = title.count_inside(image, (592, 132, 520, 36), display.TEAL)
    first = args.first_row
    selected = fill(image, (600, first + 4, 848, 52))
    unselected = fill(image, (600, first + 74, 848, 52))
    values = count_where(image, (1190, first + 70, 250, 350), tealish)
    notice = count_where(image, (592, 920, 864, 28), greenish)
    badge = count_where(image, (1238, 124, 218, 28), greenish)
    details = (f"titlePixels={heading} selectedFill={selected:.2f} "
               f"unselectedFill={unselected:.2f} valuePixels={values} "
               f"noticePixels={notice} badgePixels={badge} "
               f"size={image.size[0]}x{image.size[1]}")
    passed = (heading >= least(MIN_TITLE_PIXELS, image) and selected >= MIN_ROW_FILL
              and unselected <= MAX_UNSELECTED_FILL and values >= least(MIN_VALUE_PIXELS, image)
              and notice >= least(MIN_NOTICE_PIXELS, image)
              and badge >= least(MIN_BADGE_PIXELS, image))
    print(f"[settings-display] {'passed' if passed else 'failed'} {details}")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
