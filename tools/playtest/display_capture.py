"""What the display checks share: running the packaged dravmark with its window until it has
exported its last frame, reading the host log it wrote, keeping the capture under captures/ for a
person to look at, and placing the 2048 x 1152 design canvas in a frame.

    run = display_capture.run_game(executable, frames, {"DRAV_FRONTEND_SCENARIO": "..."})
    if display_capture.failed("lobby-display", run):
        return 1
    display_capture.keep(run.image, "local-lobby")
"""
import os
import shutil
import subprocess
import sys
import tempfile

TEAL = (0x49, 0xE7, 0xC0)
TOLERANCE = 24
CANVAS = (2048.0, 1152.0)


def log_path():
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.environ["HOME"], ".local",
                                                             "state")
    return os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")


def near(pixel, colour, tolerance=TOLERANCE):
    return all(abs(pixel[i] - colour[i]) <= tolerance for i in range(3))


def mapping(width, height):
    """Scale and offsets of the design canvas in a frame of this size."""
    scale = min(width / CANVAS[0], height / CANVAS[1])
    return scale, (width - CANVAS[0] * scale) / 2.0, (height - CANVAS[1] * scale) / 2.0


class Run:
    """A finished run: its exit status, the host log's lines and the last exported frame (an RGB
    image, or None when no frame was exported)."""

    def __init__(self, status, log, image):
        self.status = status
        self.log = log
        self.image = image


def run_game(executable, frames, extra_env=None, timeout=900):
    """Runs the game for `frames` frames with frame export on and answers its Run."""
    scratch = tempfile.mkdtemp(prefix="drav-display-")
    try:
        capture = os.path.join(scratch, "latest.bmp")
        env = dict(os.environ)
        env.update({"DRAV_MAX_FRAMES": str(frames), "TESSERAN_FRAME_EXPORT": "1",
                    "TESSERAN_CAPTURE_PATH": capture, "TESSERAN_CAPTURE_FPS": "30",
                    "ALSOFT_DRIVERS": "null"})
        env.update(extra_env or {})
        env.pop("DRAV_HEADLESS_HOST", None)
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        executable = os.path.abspath(executable)
        child = subprocess.run([executable], env=env, cwd=os.path.dirname(executable),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               timeout=timeout)
        sys.stdout.write(child.stdout)
        try:
            with open(log_path(), encoding="utf-8", errors="replace") as f:
                log = f.read().splitlines()
        except FileNotFoundError:
            log = []
        image = None
        if os.path.exists(capture):
            from PIL import Image
            with Image.open(capture) as opened:
                image = opened.convert("RGB")
        return Run(child.returncode, log, image)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def failed(tag, run):
    """Prints why the run cannot be checked ("[tag] failed ...") and answers True, or answers
    False for a clean exit with a frame."""
    if run.status != 0:
        print("\n".join(run.log[-40:]))
        print(f"[{tag}] failed status={run.status}")
        return True
    if run.image is None:
        print(f"[{tag}] failed reason=no-frames")
        return True
    return False


def keep(image, name):
    """Saves the frame as captures/NAME.png (NAME.validation.png under the validation layer)."""
    captures = os.path.join(os.getcwd(), "captures")
    os.makedirs(captures, exist_ok=True)
    variant = ".validation" if os.environ.get("VK_INSTANCE_LAYERS") else ""
    path = os.path.join(captures, f"{name}{variant}.png")
    image.save(path)
    return path


def keep_file(path, name):
    """Saves an exported frame file (any format PIL reads) as keep() does, in RGB."""
    from PIL import Image
    with Image.open(path) as image:
        return keep(image.convert("RGB"), name)
