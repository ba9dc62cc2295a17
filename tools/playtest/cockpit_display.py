"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) in the
local gameplay scenario, taps V three times once the ship is active (chase, close chase, tactical,
cockpit) and checks the last exported frame: the ship-status screen in front of the pilot, in the
lower middle of the picture, shows light text on its dark face. Without a visible screen the region
is hull or ground, with no text. The capture is kept under captures/ for a person to look at.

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
FRAMES_AFTER = 40


def text_pixel(p):
    """Light text (drawn near white, or in the screen's light teal)."""
    return min(p) > 150


def face_pixel(p):
    """The screen's dark face: a deep green, darker than the lit hull and dash around it."""
    r, g, _ = p
    return r < 80 and g < 140 and g > r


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
    parser.add_argument("--frames", type=int, default=2400)
    args = parser.parse_args(argv)
    scratch = tempfile.mkdtemp(prefix="drav-cockpit-")
    capture = os.path.join(scratch, "latest.bmp")
    status = os.path.join(scratch, "capture.txt")
    env = dict(os.environ)
    env.update({"DRAV_MAX_FRAMES": str(args.frames), "TESSERAN_FRAME_EXPORT": "1",
                "DRAV_HOST_CLOCK": display_capture.FIXED_CLOCK, "TESSERAN_CAPTURE_PATH": capture,
                "TESSERAN_CAPTURE_FPS": display_capture.COUNTED_CAPTURE_FPS,
                "TESSERAN_CAPTURE_STATUS_PATH": status, "ALSOFT_DRIVERS": "null",
                "TESSERAN_CANDIDATE": "1", "DRAV_FRONTEND_SCENARIO": "local-gameplay-player-v1"})
    env.pop("DRAV_HEADLESS_HOST", None)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    executable = os.path.abspath(args.executable)
    child = subprocess.Popen([executable], env=env, cwd=os.path.dirname(executable),
                             stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    state = {"read": 0, "tapped_at": None, "stopped": False}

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
        elif display_capture.published_frame(status) >= state["tapped_at"] + FRAMES_AFTER:
            child.send_signal(signal.SIGTERM)
            state["stopped"] = True

    display_capture.watch(child, 1700, each=each)
    image = display_capture.read_image(capture)
    if state["tapped_at"] is None or image is None:
        print(f"[cockpit-display] failed status={child.returncode} reason=never-active-or-no-frame")
        return 1
    path = display_capture.keep(image, "local-gameplay-cockpit")
    passed, details = check(image)
    print(f"[cockpit-display] capture={path}")
    print(f"[cockpit-display] {'passed' if passed else 'failed'} {details}")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
