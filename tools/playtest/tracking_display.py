"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) in the
local gameplay scenario on rift-crucible (the default arena) and checks the tracking HUD in the
last exported frame, taken once the ship is active:
- the minimap disc (W - 248, H - 260, 224, 224 on the match layer's logical canvas, which at the
  display's UI density of 1 is the frame itself) holds at least 16 distinct colours (the picture, the chevron and the contacts over the
  scene) and teal pixels (its outline and teal marks, 0x49E7C0 as drawn and blended at the
  window's scale);
- the vitals card's meter fills hold teal (shield) and green (armour) pixels; a shield fill in
  its hit flash (a ship hit in that frame) is a row of near-white pixels longer than a letter.
The match steps 1/15 s a frame (display_capture.MATCH_CLOCK): its lobby, deployment and the 13 s
of controls take half the frames they took at 1/30 s. The frame count bounds the run: it ends
once the scenario's controls are done (its "control=complete" line) and 15 more frames (a second
of match) have been exported. The HUD keeps its size in pixels,
so a 960 x 540 frame holds both (the disc and the card stay apart). The capture is kept under
captures/ for a person to look at.

    tracking_display.py --executable DRAVMARK [--frames N] [--name NAME]
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import display_capture  # noqa: E402

# Rectangles on the logical canvas as x, y from the bottom edge, width, height.
DISC = (-248, -260, 224, 224)
MIN_COLOURS = 16
MIN_TEAL = 20

# The shield and armour meter rows of the vitals card.
VITALS = (36, -258 + 29, 296, 37)
MIN_METER = 8
ACTIVE_LINE = "scenario=local-gameplay-player-v1 phase=playing"
# The scenario's last line, after the ship has flown its controls.
COMPLETE = r"scenario=local-gameplay-player-v1 control=complete "
FRAMES_AFTER = 15


def teal_fill(p):
    """Teal as drawn (0x49E7C0, a little darker when shaded or blended): blue well above red and
    near green."""
    r, g, b = p
    return g > 150 and b > 120 and r < 120 and g - b < 60 and b - r > 60


def green_fill(p):
    """A shaded green meter fill (0x5CE88F drawn a little darker): blue well below green."""
    r, g, b = p
    return g > 150 and r < 130 and g - b > 50


def flash_fill(p):
    """The shield fill in its hit flash: drawn near white for a moment after each hit."""
    return min(p) > 200


# The longest row of flash pixels that is a meter fill: a white letter's stroke is far shorter.
MIN_FLASH_RUN = 24


def longest_run(image, rect, predicate):
    """The longest horizontal run of pixels matching the predicate inside the rectangle."""
    width, height = image.size
    x0, y0, x1, y1 = rect
    pixels = image.load()
    longest = 0
    for y in range(max(y0, 0), min(y1, height)):
        run = 0
        for x in range(max(x0, 0), min(x1, width)):
            run = run + 1 if predicate(pixels[x, y]) else 0
            longest = max(longest, run)
    return longest


def to_frame(rect, width, height):
    """A rectangle of the logical canvas in frame pixels: a negative x counts from the right
    edge, y always from the bottom edge."""
    x, y, w, h = rect
    left = width + x if x < 0 else x
    top = height + y
    return (math.floor(left), math.floor(top), math.ceil(left + w), math.ceil(top + h))


def count(image, rect, predicate):
    width, height = image.size
    x0, y0, x1, y1 = rect
    pixels = image.load()
    hits = 0
    colours = set()
    for y in range(max(y0, 0), min(y1, height)):
        for x in range(max(x0, 0), min(x1, width)):
            p = pixels[x, y]
            colours.add(p)
            hits += predicate(p)
    return hits, len(colours)


def check(image, vitals):
    width, height = image.size
    teal, colours = count(image, to_frame(DISC, width, height), teal_fill)
    ok = colours >= MIN_COLOURS and teal >= MIN_TEAL
    details = f"discColours={colours} tealPixels={teal}"
    if vitals is not None:
        rect = to_frame(vitals, width, height)
        meter_teal, _ = count(image, rect, teal_fill)
        meter_green, _ = count(image, rect, green_fill)
        # A ship hit in the frame shows its shield fill in the flash's white, not teal.
        flash = longest_run(image, rect, flash_fill)
        shield = meter_teal >= MIN_METER or flash >= MIN_FLASH_RUN
        ok = ok and shield and meter_green >= MIN_METER
        details += f" meterTeal={meter_teal} shieldFlashRun={flash} meterGreen={meter_green}"
    return ok, f"{details} size={width}x{height}"


def parse_rect(text):
    values = [float(v) for v in text.split(",")]
    if len(values) != 4:
        raise argparse.ArgumentTypeError("a rectangle is x,y,w,h")
    return tuple(values)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--frames", type=int, default=350)
    parser.add_argument("--name", default="local-gameplay-tracking")
    parser.add_argument("--vitals", type=parse_rect, default=VITALS,
                        help="the vitals card's meter rows, x,y,w,h with y from the bottom edge")
    args = parser.parse_args(argv)
    run = display_capture.run_game(args.executable, args.frames,
                                   {"TESSERAN_CANDIDATE": "1",
                                    "DRAV_FRONTEND_SCENARIO": "local-gameplay-player-v1"},
                                   timeout=1700, until=COMPLETE, frames_after=FRAMES_AFTER,
                                   clock=display_capture.MATCH_CLOCK)
    if display_capture.failed("tracking-display", run):
        return 1
    path = display_capture.keep(run.image, args.name)
    print(f"[tracking-display] capture={path}")
    if not any(ACTIVE_LINE in line for line in run.log):
        print("\n".join(run.log[-40:]))
        print("[tracking-display] failed reason=ship-never-active")
        return 1
    passed, details = check(run.image, args.vitals)
    print(f"[tracking-display] {'passed' if passed else 'failed'} {details}")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
