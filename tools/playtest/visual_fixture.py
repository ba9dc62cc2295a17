#!/usr/bin/python3
"""The visual fixtures' capture harness: runs the packaged dravmark with its window inside
host_display_run.py (Xvfb, lavapipe), follows its log and keeps the frames the fixture asks for.

    visual_fixture.py --executable DRAVMARK --out DIR [--save NAME=REGEX]... [--until REGEX]
                      [--timeout SEC] [--env NAME=VALUE]... [-- GAME ARGUMENTS...]

The harness starts itself again inside host_display_run.py; that inner run starts the game and
follows its log file (standard output is block-buffered in a pipe). The game runs with
TESSERAN_CANDIDATE=1, TESSERAN_FRAME_EXPORT=1, TESSERAN_CAPTURE_FPS=60,
DRAV_RENDER_QUALITY=low, display_capture's fixed clock (DRAV_HOST_CLOCK) and a 640 x 360 window,
plus the given variables and arguments. For each
--save NAME=REGEX the first frame published after the first log line matching REGEX is copied to
DIR/NAME.bmp; NAME+K=REGEX skips K more publications. The frames exported before the line may
still be on their way: the publication queue holds two and a third may be in its copy, and while
its writer is held up (a loaded disk) the frames drawn meanwhile are refused, so the first frames
published after the line can be ones drawn well before it. The fourth publication after the line
(NAME+3) was drawn after it; a row whose scene moves on within a few frames of its line (an
explosion's cooling burst) keeps the first one. Publications are counted as the status file's
frame number changes; one the harness did not see between two looks only makes it wait for
another. The run stops at the first line matching --until, or at a fixture's "passed" line,
once every save is taken; it fails on a time-out, on an exit before that, or on a save never
taken. Exits 0 on success.
"""
import argparse
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from display_capture import FIXED_CLOCK, published_frame

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DISPLAY_RUN = os.path.join(ROOT, "tools", "oracles", "host_display_run.py")
PASSED = re.compile(r"^\[[a-z0-9-]+\] passed ")
STOP_GRACE = 15.0
VALIDATION_ERROR = "Validation Error"


def parse_pairs(values, what):
    pairs = []
    for value in values:
        name, sep, rest = value.partition("=")
        if not sep or not name:
            raise SystemExit(f"visual_fixture: {what} needs NAME=VALUE, got {value!r}")
        pairs.append((name, rest))
    return pairs


class Save:
    def __init__(self, name, pattern):
        name, plus, later = name.partition("+")
        if plus and not later.isdigit():
            raise SystemExit(f"visual_fixture: --save NAME+K needs a whole K, got {later!r}")
        self.name = name
        self.later = int(later) if plus else 0
        self.pattern = re.compile(pattern)
        self.after = None  # the frame number published when the line matched
        self.published = 0  # publications seen since
        self.taken = False

    def take(self, frame):
        """Counts a publication of `frame` seen after the line; whether this one is to be kept."""
        if frame > self.after:
            self.after = frame
            self.published += 1
        return self.published > self.later


def stop(child):
    if child.poll() is not None:
        return
    try:
        os.killpg(child.pid, signal.SIGTERM)
        child.wait(STOP_GRACE)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        child.wait()


def log_path():
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.environ["HOME"], ".local",
                                                             "state")
    return os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")


def follow(path, lines, done):
    """Puts the log file's complete lines into `lines` as they appear, None once `done` is set
    and the file has nothing more."""
    handle = None
    pending = ""
    while True:
        if handle is None and os.path.exists(path):
            handle = open(path, encoding="utf-8", errors="replace")
        chunk = handle.read() if handle is not None else ""
        if chunk:
            pending += chunk
            *complete, pending = pending.split("\n")
            for line in complete:
                lines.put(line)
            continue
        if done.is_set():
            lines.put(None)
            return
        time.sleep(0.02)


def run(executable, out, timeout, env=(), saves=(), until=None, game_arguments=()):
    """Runs this harness as a fixture script does: `env` pairs and `saves` pairs (NAME, REGEX),
    the frames kept under `out`, the game's log lines kept in `out`/run.log. Returns the
    harness's exit status and the log's lines (empty when the game wrote none)."""
    log = os.path.join(out, "run.log")
    command = [sys.executable, os.path.abspath(__file__), "--executable",
               os.path.abspath(executable), "--out", out, "--log", log, "--timeout", str(timeout)]
    for name, value in env:
        command += ["--env", f"{name}={value}"]
    for name, pattern in saves:
        command += ["--save", f"{name}={pattern}"]
    if until is not None:
        command += ["--until", until]
    if game_arguments:
        command += ["--", *game_arguments]
    status = subprocess.run(command).returncode
    lines = []
    if os.path.exists(log):
        with open(log, encoding="utf-8") as handle:
            lines = handle.read().splitlines()
    return status, lines


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--save", action="append", default=[])
    parser.add_argument("--until")
    parser.add_argument("--timeout", type=float, default=300.0)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--log", help="keep the run's output here")
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("arguments", nargs="*")
    args = parser.parse_args(argv)
    saves = [Save(name, pattern) for name, pattern in parse_pairs(args.save, "--save")]
    until = re.compile(args.until) if args.until else None
    os.makedirs(args.out, exist_ok=True)
    if not args.inner:
        # Once more inside the private display, whose fresh folders hold the game's log.
        inner = [sys.executable, DISPLAY_RUN, "--", sys.executable, os.path.abspath(__file__),
                 "--inner"] + (argv if argv is not None else sys.argv[1:])
        return subprocess.run(inner).returncode

    scratch = tempfile.mkdtemp(prefix="drav-visual-fixture-")
    capture = os.path.join(scratch, "latest.bmp")
    status = os.path.join(scratch, "capture.txt")
    env = dict(os.environ)
    env.pop("DRAV_HEADLESS_HOST", None)
    env.update({"TESSERAN_CANDIDATE": "1", "TESSERAN_FRAME_EXPORT": "1",
                "TESSERAN_CAPTURE_FPS": "60", "DRAV_RENDER_QUALITY": "low",
                "TESSERAN_CAPTURE_PATH": capture, "TESSERAN_CAPTURE_STATUS_PATH": status,
                "DRAV_WINDOW_WIDTH": "640", "DRAV_WINDOW_HEIGHT": "360",
                "DRAV_HOST_CLOCK": FIXED_CLOCK,
                "ALSOFT_DRIVERS": "null"})
    # The windowed stack leaves a leak report with no module to suppress it by; the game's own
    # leaks are checked by the headless runs.
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    env.update(dict(parse_pairs(args.env, "--env")))
    executable = os.path.abspath(args.executable)
    log_file = log_path()
    output = open(os.path.join(scratch, "output.txt"), "w", encoding="utf-8")
    child = subprocess.Popen([executable] + args.arguments, cwd=os.path.dirname(executable),
                             env=env, stdin=subprocess.DEVNULL, stdout=output,
                             stderr=subprocess.STDOUT, start_new_session=True)
    lines = queue.Queue()
    exited = threading.Event()
    threading.Thread(target=follow, args=(log_file, lines, exited), daemon=True).start()
    threading.Thread(target=lambda: (child.wait(), exited.set()), daemon=True).start()
    log = []
    deadline = time.monotonic() + args.timeout
    stopping = False
    outcome = "timeout"
    try:
        while time.monotonic() < deadline:
            # Frames published after their line.
            for save in saves:
                if save.after is not None and not save.taken:
                    if save.take(published_frame(status)) and os.path.exists(capture):
                        shutil.copyfile(capture, os.path.join(args.out, save.name + ".bmp"))
                        save.taken = True
            if stopping and all(save.taken for save in saves):
                outcome = "passed"
                break
            try:
                line = lines.get(timeout=0.01)
            except queue.Empty:
                continue
            if line is None:
                outcome = "passed" if stopping and all(s.taken for s in saves) else "exited"
                break
            log.append(line)
            for save in saves:
                if save.after is None and save.pattern.search(line):
                    save.after = published_frame(status)
            if (until is not None and until.search(line)) or (until is None and
                                                               PASSED.search(line)):
                stopping = True
    finally:
        stop(child)
        output.close()
        if args.log:
            with open(args.log, "w", encoding="utf-8") as out:
                out.write("\n".join(log) + "\n")
        with open(os.path.join(scratch, "output.txt"), encoding="utf-8",
                  errors="replace") as out:
            output_lines = out.readlines()
        if outcome != "passed":
            sys.stderr.write("".join(output_lines[-20:]))
        # The validation layer reports on the game's standard output: pass its findings on
        # whatever the outcome, so that a run under it fails on them.
        sys.stderr.write("".join(line for line in output_lines if VALIDATION_ERROR in line))
        shutil.rmtree(scratch, ignore_errors=True)
    missing = [save.name for save in saves if not save.taken]
    if outcome != "passed" or missing:
        tagged = [line for line in log if line.startswith("[")]
        print(f"visual_fixture: {outcome}; frames not taken: {', '.join(missing) or 'none'}; "
              f"last line: {tagged[-1] if tagged else '(none)'}", file=sys.stderr)
        return 1
    for save in saves:
        print(f"visual_fixture: saved {os.path.join(args.out, save.name + '.bmp')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
