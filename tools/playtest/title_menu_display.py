"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) and
checks the title menu in the last exported frame, by regions and colours: the title panel's
outline at (32, 116, 560, 500) on the 2048 x 1152 design canvas, scaled to the frame, holds
frame-coloured pixels (0x4F6C81 within 24 per channel), and the "DRAVMARK" text box at
(32, 24, 720, 48) holds teal ones (0x49E7C0 within 24). The capture is kept under captures/ for a
person to look at. The same check serves the systems archive's panel: --env sets the variables of
its launch scenario, --outline names its panel, and --absent asks for neither colour (a clean
capture draws no interface).

    title_menu_display.py --executable DRAVMARK [--frames N] [--name NAME] [--env NAME=VALUE]...
                          [--outline X,Y,W,H] [--title X,Y,W,H] [--absent]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

FRAME = (0x4F, 0x6C, 0x81)
TEAL = (0x49, 0xE7, 0xC0)
TOLERANCE = 24
# Pixels a drawn element leaves at the least in its region. The outline is thin and blends with
# the title flight behind it, so its count moves with the frame captured (173 to well over 200).
MIN_OUTLINE_PIXELS = 100
MIN_TITLE_PIXELS = 150


def log_path():
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.environ["HOME"], ".local",
                                                             "state")
    return os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")


def near(pixel, colour):
    return all(abs(pixel[i] - colour[i]) <= TOLERANCE for i in range(3))


def mapping(width, height):
    """Scale and offsets of the design canvas in a frame of this size."""
    scale = min(width / 2048.0, height / 1152.0)
    return scale, (width - 2048.0 * scale) / 2.0, (height - 1152.0 * scale) / 2.0


def to_frame(rect, width, height):
    scale, ox, oy = mapping(width, height)
    x, y, w, h = rect
    return (int(ox + x * scale), int(oy + y * scale), int(ox + (x + w) * scale),
            int(oy + (y + h) * scale))


# How much brighter (sum of the three channels) an outline pixel is than the card `depth` pixels
# inside it; a background gradient of a similar colour changes far less over that distance.
OUTLINE_CONTRAST = 90


def count_outline(image, rect, colour, band=3, depth=6):
    """Pixels of the colour within `band` pixels of the rectangle's edges (inside or out) that
    stand out from the pixel `depth` further inside the rectangle: an outline is brighter than
    the dark card it surrounds, a background of a similar colour is not."""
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
            inside = (min(max(inner[0], 0), width - 1), min(max(inner[1], 0), height - 1))
            pixel = pixels[x, y]
            if near(pixel, colour) and sum(pixel) - sum(pixels[inside]) >= OUTLINE_CONTRAST:
                seen += 1
    return seen


def count_inside(image, rect, colour):
    width, height = image.size
    x0, y0, x1, y1 = to_frame(rect, width, height)
    pixels = image.load()
    return sum(1 for y in range(max(y0, 0), min(y1, height))
               for x in range(max(x0, 0), min(x1, width)) if near(pixels[x, y], colour))


def check(capture, outline_rect, title_rect, expect_menu):
    """(passed, details) of the frame's two regions."""
    from PIL import Image
    image = Image.open(capture).convert("RGB")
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
    parser.add_argument("--env", action="append", default=[],
                        help="NAME=VALUE set for the game's run")
    args = parser.parse_args(argv)
    variables = {}
    for pair in args.env:
        name, sep, value = pair.partition("=")
        if not sep or not name:
            parser.error(f"--env needs NAME=VALUE, got {pair!r}")
        variables[name] = value
    scratch = tempfile.mkdtemp(prefix="drav-title-display-")
    try:
        capture = os.path.join(scratch, "latest.bmp")
        env = dict(os.environ)
        env.update({"DRAV_MAX_FRAMES": str(args.frames), "TESSERAN_FRAME_EXPORT": "1",
                    "TESSERAN_CAPTURE_PATH": capture, "TESSERAN_CAPTURE_FPS": "30",
                    "ALSOFT_DRIVERS": "null"})
        env.update(variables)
        env.pop("DRAV_HEADLESS_HOST", None)
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        executable = os.path.abspath(args.executable)
        child = subprocess.run([executable], env=env, cwd=os.path.dirname(executable),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               timeout=900)
        sys.stdout.write(child.stdout)
        with open(log_path(), encoding="utf-8", errors="replace") as f:
            log = f.read().splitlines()
        if child.returncode != 0:
            print("\n".join(log[-40:]))
            print(f"[title-menu-display] failed status={child.returncode}")
            return 1
        if not any(line.startswith("[arena-startup] state=adopted") for line in log):
            print("[title-menu-display] failed reason=arena-not-adopted")
            return 1
        if not os.path.exists(capture):
            print("[title-menu-display] failed reason=no-frames")
            return 1
        from PIL import Image
        captures = os.path.join(os.getcwd(), "captures")
        os.makedirs(captures, exist_ok=True)
        variant = ".validation" if os.environ.get("VK_INSTANCE_LAYERS") else ""
        Image.open(capture).convert("RGB").save(
            os.path.join(captures, f"{args.name}{variant}.png"))
        rect = lambda text: tuple(int(v) for v in text.split(","))
        passed, details = check(capture, rect(args.outline), rect(args.title), not args.absent)
        verdict = "passed" if passed else "failed"
        print(f"[title-menu-display] {verdict} {details}")
        return 0 if passed else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
