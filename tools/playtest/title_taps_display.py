"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) paced at
10 frames a second and taps Down on the title menu with xdotool as a quick hand does (press and
release 10 ms apart, well inside one frame). Every tap must move the title menu's selection: the
game logs each change of it, and the run passes when it wrote one line per tap.

    title_taps_display.py --executable DRAVMARK [--taps N] [--hz HZ]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import time

import display_capture as display

READY = re.compile(r"^\[arena-startup\] state=adopted owner=application")
MOVED = re.compile(r"^\[frontend\] selection screen=title option=(\d+)$")
FAILED = re.compile(r"^\[product-application-error\]|^\[arena-startup\] state=failed")
# Between taps: longer than a frame at 10 Hz, so that each tap falls in a frame of its own.
TAP_GAP_SECONDS = 0.35


def read_log():
    try:
        with open(display.log_path(), encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def xdotool(*args):
    return subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=30)


def focus_window():
    """Gives the game's window the keyboard; the window id, or None."""
    found = xdotool("search", "--sync", "--onlyvisible", "--pid", str(focus_window.pid))
    ids = found.stdout.split()
    if found.returncode != 0 or not ids:
        return None
    xdotool("windowfocus", "--sync", ids[0])
    return ids[0]


def tap(key):
    """Press and release 10 ms apart, as two separate events on the X server."""
    xdotool("keydown", key)
    time.sleep(0.01)
    xdotool("keyup", key)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--taps", type=int, default=6)
    parser.add_argument("--hz", default="10")
    parser.add_argument("--timeout", type=float, default=600.0)
    args = parser.parse_args(argv)
    executable = os.path.abspath(args.executable)
    env = dict(os.environ)
    env.update({"DRAV_TARGET_FRAME_HZ": args.hz, "ALSOFT_DRIVERS": "null"})
    env.pop("DRAV_HEADLESS_HOST", None)
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    child = subprocess.Popen([executable], env=env, cwd=os.path.dirname(executable),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    focus_window.pid = child.pid
    verdict = "failed reason=timeout"
    try:
        deadline = time.monotonic() + args.timeout
        while time.monotonic() < deadline and child.poll() is None:
            log = read_log()
            if any(FAILED.search(line) for line in log):
                verdict = "failed reason=failure-line"
                break
            if any(READY.search(line) for line in log):
                break
            time.sleep(0.5)
        else:
            verdict = "failed reason=" + ("exit" if child.poll() is not None else "timeout")
        if child.poll() is None and not verdict.startswith("failed reason=failure"):
            # The title menu answers once the arena is in place; a second more for its fade.
            time.sleep(2.0)
            if focus_window() is None:
                verdict = "failed reason=no-window"
            else:
                before = sum(1 for line in read_log() if MOVED.search(line))
                for _ in range(args.taps):
                    tap("Down")
                    time.sleep(TAP_GAP_SECONDS)
                time.sleep(1.0)
                moved = [m.group(1) for m in (MOVED.search(line) for line in read_log()) if m]
                taps_seen = len(moved) - before
                ok = taps_seen == args.taps
                verdict = (f"{'passed' if ok else 'failed'} taps={args.taps} moves={taps_seen} "
                           f"options={','.join(moved[before:])}")
    finally:
        if child.poll() is None:
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(timeout=60)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
    log = read_log()
    frames = [line for line in log if line.startswith("[frame-pacer]")]
    if frames:
        print(frames[0])
    if not verdict.startswith("passed"):
        print("\n".join(log[-30:]))
    print(f"[title-taps-display] {verdict}")
    return 0 if verdict.startswith("passed") else 1


if __name__ == "__main__":
    sys.exit(main())
