"""What the display checks share: running the packaged dravmark with its window until it has
exported its last frame, reading the host log it wrote, keeping the capture under captures/ for a
person to look at, and placing the 2048 x 1152 design canvas in a frame.

    run = display_capture.run_game(executable, frames, {"DRAV_FRONTEND_SCENARIO": "..."},
                                   until=r"phase=lobby ", frames_after=60)
    if display_capture.failed("lobby-display", run):
        return 1
    display_capture.keep(run.image, "local-lobby")
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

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
    """A finished run: its exit status, the host log's lines, the last exported frame (an RGB
    image, or None when no frame was exported) and, when asked for, the first one."""

    def __init__(self, status, log, image, first=None):
        self.status = status
        self.log = log
        self.image = image
        self.first = first


# The checks read the last exported frame only: a few exports a second keep it within a fraction
# of a second of the run's end without copying back every frame. A run that stops after a log
# line counts the frames exported since, so it exports at the most the host allows: lavapipe never
# draws 60 frames a second, so every export is a frame of its own (about every other frame).
CAPTURE_FPS = "4"
FIXED_CLOCK = "fixed30"
# The rows that wait on a match (its lobby's ready time and countdown, the deployment, a scripted
# flight) step it 1/15 s a frame: the same seconds of match in half the drawn frames. The hosted
# server runs four of its ticks a frame, and the particles still age by at most one capture
# interval a frame under the export.
MATCH_CLOCK = "fixed15"
COUNTED_CAPTURE_FPS = "60"
FRAME_NUMBER = re.compile(r"^frame number: (-?\d+)$", re.M)


def published_frame(status_path):
    """The frame number of the last published frame ("capture passed"), or -1 before the first."""
    try:
        with open(status_path, encoding="utf-8") as status:
            text = status.read()
    except OSError:
        return -1
    if not text.startswith("capture passed\n"):
        return -1
    match = FRAME_NUMBER.search(text)
    return int(match.group(1)) if match else -1


def run_game(executable, frames, extra_env=None, timeout=900, until=None, frames_after=0,
             arguments=(), first_frame=False, clock=FIXED_CLOCK):
    """Runs the game for `frames` frames with frame export on, on the fixed clock `clock`, and
    answers its Run.

    With `until` (a regular expression) the frame count is only the bound: once a line of the
    host log matches it and `frames_after` more frames have been exported (as many frames at the
    least), the game is asked to stop (SIGTERM, after which it exits as after its last frame) and
    the run ends there. A run whose line never comes ends at the bound as without `until`.
    `arguments` follow the executable on its command line; with `first_frame` the Run also holds
    the first exported frame (one of the loading frames)."""
    scratch = tempfile.mkdtemp(prefix="drav-display-")
    try:
        capture = os.path.join(scratch, "latest.bmp")
        first = os.path.join(scratch, "first.bmp")
        status = os.path.join(scratch, "capture.txt")
        env = dict(os.environ)
        # The product's clock advances a fixed step a frame (1/30 s unless the row asks for
        # MATCH_CLOCK): what a picture shows follows the run's scenario, not how fast lavapipe
        # draws on a busy machine.
        env.update({"DRAV_MAX_FRAMES": str(frames), "TESSERAN_FRAME_EXPORT": "1",
                    "DRAV_HOST_CLOCK": clock, "TESSERAN_CAPTURE_PATH": capture,
                    "TESSERAN_CAPTURE_FPS": COUNTED_CAPTURE_FPS if until else CAPTURE_FPS,
                    "TESSERAN_CAPTURE_STATUS_PATH": status, "ALSOFT_DRIVERS": "null"})
        env.update(extra_env or {})
        env.pop("DRAV_HEADLESS_HOST", None)
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        executable = os.path.abspath(executable)
        with open(os.path.join(scratch, "output.txt"), "w+", encoding="utf-8",
                  errors="replace") as output:
            child = subprocess.Popen([executable, *arguments], env=env,
                                     cwd=os.path.dirname(executable), stdout=output,
                                     stderr=subprocess.STDOUT)
            keep_first = None
            if first_frame:
                def keep_first():
                    if not os.path.exists(first) and published_frame(status) >= 0:
                        shutil.copyfile(capture, first)
            watch(child, timeout, until, frames_after, status, keep_first)
            output.seek(0)
            sys.stdout.write(output.read())
        try:
            with open(log_path(), encoding="utf-8", errors="replace") as f:
                log = f.read().splitlines()
        except FileNotFoundError:
            log = []
        return Run(child.returncode, log, read_image(capture),
                   read_image(first) if first_frame else None)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def watch(child, timeout, until=None, frames_after=0, status=None, each=None, log=None):
    """Waits for the game to exit, calling `each` (if given) every tenth of a second. With `until`
    (a regular expression) and the capture status file `status`, asks it to stop (SIGTERM) once a
    line of the host log (`log`, by default the one under this process's state folder) matches
    and `frames_after` more frames have been published. Kills it and raises
    subprocess.TimeoutExpired after `timeout` seconds."""
    pattern = re.compile(until) if until else None
    deadline = time.monotonic() + timeout
    try:
        read = 0
        seen_at = None  # the frame published when the line came
        asked = False
        while child.poll() is None:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(child.args, timeout)
            time.sleep(0.1)
            if each:
                each()
            if pattern is None or asked:
                continue
            if seen_at is None:
                lines, read = new_log_lines(read, log)
                if any(pattern.search(line) for line in lines):
                    seen_at = published_frame(status)
            if seen_at is not None and published_frame(status) >= seen_at + frames_after:
                child.send_signal(signal.SIGTERM)
                asked = True
    except BaseException:
        child.kill()
        child.wait()
        raise


def stop(child, timeout=60):
    """Asks a running game to stop (SIGTERM, after which it exits as after its last frame) and
    waits; kills it if it has not exited after `timeout` seconds. True when it stopped when
    asked (or had already exited)."""
    if child.poll() is not None:
        return True
    child.send_signal(signal.SIGTERM)
    try:
        child.wait(timeout=timeout)
        return True
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        return False


def read_image(path):
    """The frame file at `path` in RGB, or None when there is none."""
    if not os.path.exists(path):
        return None
    from PIL import Image
    with Image.open(path) as opened:
        return opened.convert("RGB")


def new_log_lines(read, log=None):
    """The host log's (or `log`'s) complete lines after its first `read` bytes, and the bytes
    read so far."""
    try:
        with open(log or log_path(), "rb") as f:
            f.seek(read)
            data = f.read()
    except OSError:
        return [], read
    complete = data.rfind(b"\n") + 1
    return data[:complete].decode("utf-8", "replace").splitlines(), read + complete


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
