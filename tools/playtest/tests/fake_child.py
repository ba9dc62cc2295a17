#!/usr/bin/python3
"""A stand-in for the game under the playtest driver. FAKE_MODE chooses its behaviour:
pass, runs-on (runs after its pass line until SIGTERM, then exits 0), failure-line,
flush-on-stop (fails, and writes one more line when SIGTERM stops it),
wrong-status, early-exit, hang (ignores SIGTERM, keeps a grandchild in its
process group; FAKE_MARKER names the files it writes) and ready (waits for the start file after
its ready line, FAKE_READY_DELAY seconds late)."""
import os
import signal
import subprocess
import sys
import time


def say(line):
    print(line, flush=True)


def main():
    mode = os.environ["FAKE_MODE"]
    say("[headless-host] application=\"fake\" clock=fixed60")
    if mode == "pass":
        say("[fake] working")
        say("[fake] done")
        return 0
    if mode == "failure-line":
        say("[fake] about to fail")
        say("[fake] failed reason=broken")
        time.sleep(60)
        return 0
    if mode == "flush-on-stop":
        # Fails, then on SIGTERM writes its deferred line on the way out, as the game's
        # shutdown flush does.
        def on_term(number, frame):
            say("[fake] deferred line")
            sys.exit(0)
        signal.signal(signal.SIGTERM, on_term)
        say("[fake] failed reason=gate")
        while True:
            time.sleep(0.05)
    if mode == "runs-on":
        # Passes, then runs until asked to stop, and ends cleanly.
        signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(0))
        say("[fake] done")
        while True:
            time.sleep(0.05)
    if mode == "wrong-status":
        say("[fake] done")
        return 3
    if mode == "early-exit":
        say("[fake] leaving early")
        return 0
    if mode == "hang":
        marker = os.environ["FAKE_MARKER"]
        grandchild = subprocess.Popen(["sleep", "600"])
        with open(marker + ".grandchild", "w") as out:
            out.write(str(grandchild.pid))

        def on_term(number, frame):
            with open(marker + ".sigterm", "w") as out:
                out.write("15")
        signal.signal(signal.SIGTERM, on_term)
        say("[fake] stuck")
        while True:
            time.sleep(1)
    if mode == "ready":
        path = os.environ["DRAV_HEADLESS_SCRIPTED_PILOT_START_FILE"]
        run_id = os.environ["DRAV_HEADLESS_SCRIPTED_PILOT_START_ID"]
        time.sleep(float(os.environ.get("FAKE_READY_DELAY", "0")))
        if os.path.exists(path):
            say("[fake] failed reason=start-file-before-ready")
            return 1
        say("[headless-scripted-pilot-v1] phase=armed enabled=1")
        deadline = time.monotonic() + 30
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                say("[fake] failed reason=no-start-file")
                return 1
            time.sleep(0.01)
        with open(path, "rb") as start:
            text = start.read()
        if text != f"drav-network-pilot-start-v1:{run_id}\n".encode():
            say(f"[fake] failed reason=start-file-text {text!r}")
            return 1
        say("[fake] done")
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
