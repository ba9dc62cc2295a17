"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) in the
local gameplay scenario on rift-crucible (the default arena) and checks the tracking HUD's minimap in the last
exported frame: the minimap disc (W - 248, H - 260, 224, 224 on the 2048 x 1152 design canvas,
scaled to the frame) holds at least 16 distinct colours (the picture, the chevron and the
contacts over the scene) and teal outline pixels (0x49E7C0 within 24 per channel). The capture
is kept under captures/ for a person to look at.

    tracking_display.py --executable DRAVMARK [--frames N] [--name NAME]
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

TEAL = (0x49, 0xE7, 0xC0)
TOLERANCE = 24
DISC = (2048 - 248, 1152 - 260, 224, 224)
MIN_COLOURS = 16
MIN_TEAL = 20


def log_path():
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.environ["HOME"], ".local",
                                                             "state")
    return os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")


def to_frame(rect, width, height):
    scale = min(width / 2048.0, height / 1152.0)
    ox = (width - 2048.0 * scale) / 2.0
    oy = (height - 1152.0 * scale) / 2.0
    x, y, w, h = rect
    return (math.floor(ox + x * scale), math.floor(oy + y * scale),
            math.ceil(ox + (x + w) * scale), math.ceil(oy + (y + h) * scale))


def check(capture):
    from PIL import Image
    image = Image.open(capture).convert("RGB")
    width, height = image.size
    x0, y0, x1, y1 = to_frame(DISC, width, height)
    pixels = image.load()
    colours = set()
    teal = 0
    for y in range(max(y0, 0), min(y1, height)):
        for x in range(max(x0, 0), min(x1, width)):
            p = pixels[x, y]
            colours.add(p)
            teal += all(abs(p[i] - TEAL[i]) <= TOLERANCE for i in range(3))
    details = f"discColours={len(colours)} tealPixels={teal} size={width}x{height}"
    return len(colours) >= MIN_COLOURS and teal >= MIN_TEAL, details


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--frames", type=int, default=900)
    parser.add_argument("--name", default="local-gameplay-tracking")
    args = parser.parse_args(argv)
    scratch = tempfile.mkdtemp(prefix="drav-tracking-display-")
    try:
        capture = os.path.join(scratch, "latest.bmp")
        env = dict(os.environ)
        env.update({"DRAV_MAX_FRAMES": str(args.frames), "TESSERAN_FRAME_EXPORT": "1",
                    "TESSERAN_CAPTURE_PATH": capture, "TESSERAN_CAPTURE_FPS": "30",
                    "ALSOFT_DRIVERS": "null", "TESSERAN_CANDIDATE": "1",
                    "DRAV_FRONTEND_SCENARIO": "local-gameplay-player-v1"})
        env.pop("DRAV_HEADLESS_HOST", None)
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        executable = os.path.abspath(args.executable)
        child = subprocess.run([executable], env=env,
                               cwd=os.path.dirname(executable), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=1200)
        sys.stdout.write(child.stdout)
        if child.returncode != 0:
            with open(log_path(), encoding="utf-8", errors="replace") as f:
                print("\n".join(f.read().splitlines()[-40:]))
            print(f"[tracking-display] failed status={child.returncode}")
            return 1
        if not os.path.exists(capture):
            print("[tracking-display] failed reason=no-frames")
            return 1
        from PIL import Image
        captures = os.path.join(os.getcwd(), "captures")
        os.makedirs(captures, exist_ok=True)
        variant = ".validation" if os.environ.get("VK_INSTANCE_LAYERS") else ""
        Image.open(capture).convert("RGB").save(
            os.path.join(captures, f"{args.name}{variant}.png"))
        passed, details = check(capture)
        print(f"[tracking-display] {'passed' if passed else 'failed'} {details}")
        return 0 if passed else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
