"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) paced at
10 frames a second and taps keys with xdotool as a quick hand does (press and release 10 ms apart,
well inside one frame): Down and then Up on the title menu, every tap of which must move the
selection (the game logs each change of it); a tapped Return on QUICK WAR, which must start the
match; and in its lobby a tapped r, which must ready the player.

    title_taps_display.py --executable DRAVMARK [--taps N] [--hz HZ]
"""
import argparse
import os
import re
import subprocess
import sys
import time

import display_capture as display

READY = re.compile(r"^\[arena-startup\] state=adopted owner=application")
MOVED = re.compile(r"^\[frontend\] selection screen=title option=(\d+)$")
FAILED = re.compile(r"^\[product-application-error\]|^\[arena-startup\] state=failed")
IN_MATCH = re.compile(r"^\[frontend\] screen=in-match from=title ")
LOBBY = re.compile(r"^\[lobby\] phase=lobby .* local=\d+ ")
LOCAL_READY = re.compile(r"^\[lobby\] phase=lobby .* local=(\d+) (.* )?\1:[AB]:human:ready:")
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


def wait_for_line(pattern, seconds):
    """The first log line matching, or None after the seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for line in read_log():
            if pattern.search(line):
                return line
        time.sleep(0.25)
    return None


def tap_through(args):
    """The taps on the title, the Return and the r; the verdict."""
    before = sum(1 for line in read_log() if MOVED.search(line))
    # Down to option N, then Up back to QUICK WAR (option 0): 2N moves.
    for key in ["Down"] * args.taps + ["Up"] * args.taps:
        tap(key)
        time.sleep(TAP_GAP_SECONDS)
    time.sleep(1.0)
    moved = [m.group(1) for m in (MOVED.search(line) for line in read_log()) if m][before:]
    wanted = [str(n) for n in range(1, args.taps + 1)] + \
        [str(n) for n in range(args.taps - 1, -1, -1)]
    figures = f"taps={2 * args.taps} moves={len(moved)} options={','.join(moved)}"
    if moved != wanted:
        return f"failed reason=menu-taps {figures}"
    tap("Return")
    if wait_for_line(IN_MATCH, 120) is None:
        return f"failed reason=return-tap-started-no-match {figures}"
    if wait_for_line(LOBBY, 600) is None:
        return f"failed reason=no-lobby {figures}"
    # The lobby answers a moment after its roster shows.
    time.sleep(2.0)
    tap("r")
    if wait_for_line(LOCAL_READY, 60) is None:
        return f"failed reason=r-tap-did-not-ready {figures}"
    return f"passed {figures} quickWar=started ready=yes"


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
                verdict = tap_through(args)
    finally:
        display.stop(child)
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
