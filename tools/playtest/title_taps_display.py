"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) paced at
10 frames a second and taps keys with xdotool as a quick hand does (press and release 10 ms apart,
well inside one frame): Down and then Up on the title menu, every tap of which must move the
selection (the game logs each change of it); a tapped Return on QUICK WAR, which must start the
match; and in its lobby a tapped r, which must ready the player.

On the way the hand opens three screens and a frame of each is judged by regions on the 2048 x 1152
design canvas scaled to the frame (menu_frames.py):
  LAN WAR, with no match on the network: "NO LAN MATCHES FOUND" and the search's state under it,
          each centred in the panel;
  DIRECT CONNECT: the typed endpoint ends on the text cursor "_";
  the system menu (Escape in the lobby): its "LIVE MATCH // NO PAUSE" badge drawn whole, and
          no line through its text where the pill's halves meet.
The LAN list sends its query to the broadcast address, so the script runs itself again under
`unshare -rn` (a network namespace of its own, its loopback up) unless it already is in one. The
frames are kept under captures/ for a person to look at.

    title_taps_display.py --executable DRAVMARK [--taps N] [--hz HZ]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import display_capture as display
import menu_frames

READY = re.compile(r"^\[arena-startup\] state=adopted owner=application")
MOVED = re.compile(r"^\[frontend\] selection screen=title option=(\d+)$")
FAILED = re.compile(r"^\[product-application-error\]|^\[arena-startup\] state=failed")
IN_MATCH = re.compile(r"^\[frontend\] screen=in-match from=title ")
LOBBY = re.compile(r"^\[lobby\] phase=lobby .* local=\d+ ")
LOCAL_READY = re.compile(r"^\[lobby\] phase=lobby .* local=(\d+) (.* )?\1:[AB]:human:ready:")
# Between taps: longer than a frame at 10 Hz, so that each tap falls in a frame of its own.
TAP_GAP_SECONDS = 0.35
MOVES_SECONDS = 30.0
IN_NAMESPACE = "DRAV_TITLE_TAPS_NAMESPACE"
# Frames exported after a screen's opened line before its frame is kept: the screen has been drawn
# for half a second by then.
FRAMES_AFTER_SCREEN = 5


def screen_line(name, source):
    return re.compile(rf"^\[frontend\] screen={name} from={source} ")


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


class Frames:
    """The exported frames: keeps the one drawn a few frames after a log line, and judges it."""

    def __init__(self, scratch):
        self.capture = os.path.join(scratch, "latest.bmp")
        self.status = os.path.join(scratch, "capture.txt")
        self.kept = os.path.join(scratch, "kept.bmp")
        self.verdicts = []

    def environment(self):
        return {"TESSERAN_FRAME_EXPORT": "1", "TESSERAN_CAPTURE_PATH": self.capture,
                "TESSERAN_CAPTURE_FPS": display.COUNTED_CAPTURE_FPS,
                "TESSERAN_CAPTURE_STATUS_PATH": self.status}

    def judge(self, line, name, judge, seconds=60):
        """Waits for `line`, keeps a frame drawn FRAMES_AFTER_SCREEN frames later as
        captures/NAME.png and records the judge's verdict; False when the line or the frame never
        came."""
        if wait_for_line(line, seconds) is None:
            self.verdicts.append((name, False, "screen-not-opened"))
            return False
        seen = display.published_frame(self.status)
        deadline = time.monotonic() + seconds
        while display.published_frame(self.status) < seen + FRAMES_AFTER_SCREEN:
            if time.monotonic() > deadline:
                self.verdicts.append((name, False, "no-frame"))
                return False
            time.sleep(0.1)
        shutil.copyfile(self.capture, self.kept)
        image = display.read_image(self.kept)
        display.keep(image, name)
        passed, details = judge(image)
        self.verdicts.append((name, passed, details))
        return True

    def summary(self):
        return " ".join(f"{name}={'passed' if passed else 'failed'}[{details}]"
                        for name, passed, details in self.verdicts)

    def passed(self):
        return len(self.verdicts) == 3 and all(passed for _, passed, _ in self.verdicts)


def visit_screen(frames, screen, capture, judge):
    """Opens `screen` from the title's selected row, judges its frame and leaves it with Escape.
    False when the screen did not open, its frame failed or the title did not come back."""
    tap("Return")
    if not frames.judge(screen_line(screen, "title"), capture, judge):
        return False
    tap("Escape")
    return wait_for_line(screen_line("title", screen), 30) is not None


def visit_screens(frames):
    """From LAN WAR on the title (option 2): the empty LAN list and Direct Connect, each left
    with Escape; back on QUICK WAR. False when a screen did not open or close."""
    if not visit_screen(frames, "lan-servers", "title-taps-lan-empty", menu_frames.lan_notice):
        return False
    # Escape leaves each screen on the title row that opened it: DIRECT CONNECT is the next.
    time.sleep(TAP_GAP_SECONDS)
    tap("Down")
    time.sleep(TAP_GAP_SECONDS)
    if not visit_screen(frames, "direct-connect", "title-taps-direct-connect",
                        menu_frames.endpoint_cursor):
        return False
    for key in ["Up"] * 3:
        time.sleep(TAP_GAP_SECONDS)
        tap(key)
    time.sleep(TAP_GAP_SECONDS)
    return True


def tap_through(args, frames):
    """The taps on the title, the screens on the way, the Return and the r, and the system menu;
    the verdict."""
    before = sum(1 for line in read_log() if MOVED.search(line))
    # Down to option N, then Up back to QUICK WAR (option 0): 2N moves.
    for key in ["Down"] * args.taps + ["Up"] * args.taps:
        tap(key)
        time.sleep(TAP_GAP_SECONDS)
    wanted = [str(n) for n in range(1, args.taps + 1)] + \
        [str(n) for n in range(args.taps - 1, -1, -1)]
    # A frame slowed by a loaded machine takes the taps made during it one a frame afterwards:
    # the moves are counted once as many as the taps have come, or after MOVES_SECONDS.
    deadline = time.monotonic() + MOVES_SECONDS
    while True:
        moved = [m.group(1) for m in (MOVED.search(line) for line in read_log()) if m][before:]
        if len(moved) >= len(wanted) or time.monotonic() > deadline:
            break
        time.sleep(0.25)
    figures = f"taps={2 * args.taps} moves={len(moved)} options={','.join(moved)}"
    if moved != wanted:
        return f"failed reason=menu-taps {figures}"
    for key in ["Down"] * 2:
        tap(key)
        time.sleep(TAP_GAP_SECONDS)
    if not visit_screens(frames):
        return f"failed reason=menu-screens {figures} {frames.summary()}"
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
    tap("Escape")
    frames.judge(screen_line("system-menu", "in-match"), "title-taps-system-menu",
                 menu_frames.badge)
    if not frames.passed():
        return f"failed reason=menu-frames {figures} {frames.summary()}"
    return f"passed {figures} quickWar=started ready=yes {frames.summary()}"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--taps", type=int, default=6)
    parser.add_argument("--hz", default="10")
    parser.add_argument("--timeout", type=float, default=600.0)
    args = parser.parse_args(argv)
    if not os.environ.get(IN_NAMESPACE):
        env = dict(os.environ, **{IN_NAMESPACE: "1"})
        command = ["unshare", "-rn", sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
        return subprocess.run(command, env=env).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    scratch = tempfile.mkdtemp(prefix="drav-title-taps-")
    try:
        return play(args, Frames(scratch))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def play(args, frames):
    executable = os.path.abspath(args.executable)
    env = dict(os.environ)
    env.update({"DRAV_TARGET_FRAME_HZ": args.hz, "ALSOFT_DRIVERS": "null"})
    env.update(frames.environment())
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
                verdict = tap_through(args, frames)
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
