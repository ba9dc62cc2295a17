"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) for a
bounded number of frames and checks its start: exit status 0, and the start-up lines in their
order in the run's log. Frames are exported: the last one must show the arena (a lit scene of many
colours, most of its pixels changed from the first loading frame), and it is kept beside the
build's other captures for a person to look at. The check holds at any frame size (a 960 x 540
arena frame has thousands of colours, a flat one a handful).

    game_start_display.py --executable DRAVMARK [--frames N] [--map PATH] [--arena ID]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

def expected_lines(arena):
    return ("[arena-catalogue-v3] authorized ",
            "[arena-startup] state=preparing owner=worker",
            f"[arena] loaded {arena}: ",
            "[arena-startup] state=adopted owner=application")


def log_path():
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.environ["HOME"], ".local",
                                                             "state")
    return os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")


# The adopted arena's frame: a shaded floor, structures and lights give thousands of colours, where
# a clear or a flat frame has a handful; and the scene covers most of the loading frame.
MIN_COLOURS = 1000
MIN_CHANGED_SHARE = 0.5


def frame_stats(first, last):
    """(colour count, share of pixels that differ between the two frames)."""
    from PIL import Image, ImageChops
    a = Image.open(first).convert("RGB")
    b = Image.open(last).convert("RGB")
    colours = b.getcolors(1 << 24)
    diff = ImageChops.difference(a, b).convert("L")
    changed = sum(1 for v in diff.getdata() if v != 0)
    return len(colours) if colours else 0, changed / (a.size[0] * a.size[1])


def keep_capture(last, arena):
    from PIL import Image
    captures = os.path.join(os.getcwd(), "captures")
    os.makedirs(captures, exist_ok=True)
    variant = ".validation" if os.environ.get("VK_INSTANCE_LAYERS") else ""
    Image.open(last).convert("RGB").save(os.path.join(captures,
                                                      f"game-start-{arena}{variant}.png"))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--map")
    parser.add_argument("--arena", default="rift-crucible")
    args = parser.parse_args(argv)
    scratch = tempfile.mkdtemp(prefix="drav-game-display-")
    try:
        capture = os.path.join(scratch, "latest.bmp")
        loading = os.path.join(scratch, "loading.bmp")
        env = dict(os.environ)
        # The first frame is exported at once, whatever the rate; a few a second keep the last
        # one within a fraction of a second of the run's end.
        env.update({"DRAV_MAX_FRAMES": str(args.frames), "TESSERAN_FRAME_EXPORT": "1",
                    "TESSERAN_CAPTURE_PATH": capture, "TESSERAN_CAPTURE_FPS": "4",
                    "ALSOFT_DRIVERS": "null"})
        env.pop("DRAV_HEADLESS_HOST", None)
        # The windowed stack (a driver library unloaded before exit) leaves a leak report with no
        # module to suppress it by; the game's own leaks are checked by the headless runs.
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        executable = os.path.abspath(args.executable)
        command = [executable] + (["--map", args.map] if args.map else [])
        child = subprocess.Popen(command, env=env, cwd=os.path.dirname(executable),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # The first exported frame is one of the loading frames.
        while child.poll() is None and not os.path.exists(loading):
            if os.path.exists(capture):
                shutil.copyfile(capture, loading)
            time.sleep(0.05)
        output, _ = child.communicate(timeout=600)
        sys.stdout.write(output)
        with open(log_path(), encoding="utf-8", errors="replace") as f:
            log = f.read().splitlines()
        if child.returncode != 0:
            print("\n".join(log[-40:]))
            print(f"[game-start-display] failed status={child.returncode}")
            return 1
        at = 0
        for expected in expected_lines(args.arena):
            found = next((i for i in range(at, len(log)) if log[i].startswith(expected)), None)
            if found is None:
                print(f"[game-start-display] failed missing=\"{expected}\" after line {at}")
                return 1
            at = found + 1
        if any(line.startswith("[arena-startup] state=failed") for line in log):
            print("[game-start-display] failed reason=arena-startup-failed")
            return 1
        if not (os.path.exists(loading) and os.path.exists(capture)):
            print("[game-start-display] failed reason=no-frames")
            return 1
        keep_capture(capture, args.arena)
        colours, changed = frame_stats(loading, capture)
        stats = f"colours={colours} changedShare={changed:.3f}"
        if colours < MIN_COLOURS or changed < MIN_CHANGED_SHARE:
            print(f"[game-start-display] failed reason=arena-not-drawn {stats}")
            return 1
        print(f"[game-start-display] passed {stats}")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
