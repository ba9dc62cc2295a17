"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) in the
local gameplay scenario, taps V three times once the ship is active (chase, close chase, tactical,
cockpit) and checks the last exported frame: the ship-status screen in front of the pilot, in the
lower middle of the picture, shows light text on its dark face. Without a visible screen the region
is hull or ground, with no text. And the two side screens are on the pilot's right hands: the
WEAPONS screen (starboard) on the right of the picture, PROPULSION (port) on the left. They are
told apart by their headings, the first line of white text at the top of each dark face: the
heading "PROPULSION" is ten letters wide and "WEAPONS" seven, so the right screen's heading must be
the narrower by HEADING_RATIO (the two screens stand mirrored about the pilot, so perspective
shrinks both alike). The match steps 1/15 s a frame (display_capture.MATCH_CLOCK). From 20
exported frames (four thirds of a second of match) after the taps the newest frame is judged as
it comes, and the run ends at the first that passes, or fails at FRAMES_LIMIT: the cockpit's
shell is a model of its own, and on a loaded machine it can become resident some frames after
the view switched (until then the screens stand over the sky without their green hull). The
judged capture is kept under captures/ for a person to look at.

    cockpit_display.py --executable DRAVMARK [--frames N]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import display_capture  # noqa: E402

ACTIVE = re.compile(r"scenario=local-gameplay-player-v1 phase=playing")
# The centre screen's face as fractions of the frame: x0, y0, x1, y1.
SCREEN = (0.40, 0.62, 0.60, 0.92)
MIN_TEXT = 150
MIN_FACE = 20000
FRAMES_AFTER = 20
FRAMES_LIMIT = 600


def text_pixel(p):
    """Light text (drawn near white, or in the screen's light teal)."""
    return min(p) > 150


def face_pixel(p):
    """The screen's dark face: a deep green, darker than the lit hull and dash around it."""
    r, g, _ = p
    return r < 80 and g < 140 and g > r


# Where each side screen lies, as fractions of the frame's width, and the lowest its dark face
# starts, as a fraction of its height.
SIDES = {"left": (0.06, 0.36), "right": (0.64, 0.94)}
SIDE_TOP = 0.45
# A row of a face is at least this share of its side's strip (the faces fill about two thirds
# of it): scattered dark pixels of the scene, a ship on the horizon, make no row.
MIN_FACE_ROW = 0.25
# The heading lies in the top seventh of its face's box.
HEADING_BAND = 1.0 / 7.0
# "WEAPONS" against "PROPULSION" in the screens' face: about 0.84 of its width.
HEADING_RATIO = 0.93
MIN_HEADING = 12
# Letters of a heading stand a few pixels apart; a wider gap ends the heading (a ship's exhaust
# or a light in the scene beside the screen's top is not part of it), as a share of the width.
HEADING_GAP = 0.015


def heading_pixel(p):
    """The headings' white, dimmed by the cockpit's light: light and grey (the readings below the
    headings are in the muted blue-grey or in colours)."""
    return min(p) > 135 and max(p) - min(p) < 24


def side_face_pixel(p):
    """A side screen's dark green face; the dark teal sky over the hull is bluer than green."""
    r, g, b = p
    return r < 80 and g < 140 and g > r + 30 and g > b + 12


def side_heading(image, side):
    """The width in pixels of the first line of white text at the top of a side screen's dark
    face (its widest stretch of letters without a gap wider than a letter's), or 0 when there is
    no face or no heading."""
    width, height = image.size
    pixels = image.load()
    x0, x1 = round(SIDES[side][0] * width), round(SIDES[side][1] * width)
    y0 = round(SIDE_TOP * height)
    least = MIN_FACE_ROW * (x1 - x0)
    rows = [y for y in range(y0, height)
            if sum(side_face_pixel(pixels[x, y]) for x in range(x0, x1)) >= least]
    if not rows:
        return 0
    columns = [x for x in range(x0, x1) if any(side_face_pixel(pixels[x, y]) for y in rows)]
    top, bottom = rows[0], rows[-1]
    band = range(top, top + max(1, round((bottom - top) * HEADING_BAND)))
    lit = [x for x in range(columns[0], columns[-1] + 1)
           if any(heading_pixel(pixels[x, y]) for y in band)]
    if not lit:
        return 0
    # The lit columns in runs split at gaps wider than a letter's; the heading is the widest run
    # (pale terrain beside the screen's top corner, or a ship's exhaust, makes a narrower one).
    runs = [[lit[0], lit[0]]]
    for x in lit[1:]:
        if x - runs[-1][1] > HEADING_GAP * width:
            runs.append([x, x])
        else:
            runs[-1][1] = x
    return max(end - start + 1 for start, end in runs)


def check_sides(image):
    """(passed, details): the narrower heading (WEAPONS) is on the right."""
    left, right = side_heading(image, "left"), side_heading(image, "right")
    passed = left >= MIN_HEADING and right >= MIN_HEADING and right <= HEADING_RATIO * left
    return passed, f"leftHeading={left} rightHeading={right}"


def xdotool(*args):
    return subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=30)


def check(image):
    width, height = image.size
    x0, y0, x1, y1 = (round(SCREEN[0] * width), round(SCREEN[1] * height),
                      round(SCREEN[2] * width), round(SCREEN[3] * height))
    pixels = image.load()
    text = face = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            text += text_pixel(pixels[x, y])
            face += face_pixel(pixels[x, y])
    return text >= MIN_TEXT and face >= MIN_FACE, f"textPixels={text} facePixels={face}"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--frames", type=int, default=1200)
    args = parser.parse_args(argv)
    scratch = tempfile.mkdtemp(prefix="drav-cockpit-")
    capture = os.path.join(scratch, "latest.bmp")
    status = os.path.join(scratch, "capture.txt")
    env = dict(os.environ)
    env.update({"DRAV_MAX_FRAMES": str(args.frames), "TESSERAN_FRAME_EXPORT": "1",
                "DRAV_HOST_CLOCK": display_capture.MATCH_CLOCK, "TESSERAN_CAPTURE_PATH": capture,
                "TESSERAN_CAPTURE_FPS": display_capture.COUNTED_CAPTURE_FPS,
                "TESSERAN_CAPTURE_STATUS_PATH": status, "ALSOFT_DRIVERS": "null",
                "TESSERAN_CANDIDATE": "1", "DRAV_FRONTEND_SCENARIO": "local-gameplay-player-v1"})
    env.pop("DRAV_HEADLESS_HOST", None)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    executable = os.path.abspath(args.executable)
    child = subprocess.Popen([executable], env=env, cwd=os.path.dirname(executable),
                             stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    state = {"read": 0, "tapped_at": None, "stopped": False, "judged": -1, "image": None,
             "passed": False, "details": ""}

    def judge(frame):
        image = display_capture.read_image(capture)
        if image is None:
            return
        passed, details = check(image)
        sides_passed, sides = check_sides(image)
        state.update(judged=frame, image=image, passed=passed and sides_passed,
                     details=f"{details} {sides} framesAfterTaps={frame - state['tapped_at']}")

    def each():
        if state["stopped"]:
            return
        if state["tapped_at"] is None:
            lines, state["read"] = display_capture.new_log_lines(state["read"])
            if any(ACTIVE.search(line) for line in lines):
                found = xdotool("search", "--onlyvisible", "--pid", str(child.pid)).stdout.split()
                if found:
                    xdotool("windowfocus", "--sync", found[0])
                for _ in range(3):
                    xdotool("key", "--delay", "10", "v")
                    xdotool("sleep", "0.4")
                state["tapped_at"] = display_capture.published_frame(status)
        else:
            frame = display_capture.published_frame(status)
            if frame < state["tapped_at"] + FRAMES_AFTER or frame == state["judged"]:
                return
            judge(frame)
            if state["passed"] or frame >= state["tapped_at"] + FRAMES_LIMIT:
                child.send_signal(signal.SIGTERM)
                state["stopped"] = True

    display_capture.watch(child, 1700, each=each)
    image = state["image"]
    if state["tapped_at"] is None or image is None:
        print(f"[cockpit-display] failed status={child.returncode} reason=never-active-or-no-frame")
        return 1
    path = display_capture.keep(image, "local-gameplay-cockpit")
    passed, details = state["passed"], state["details"]
    print(f"[cockpit-display] capture={path}")
    print(f"[cockpit-display] {'passed' if passed else 'failed'} {details}")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
