"""Runs the packaged dravmark without an audio device and checks that nothing is decoded for it:
600 windowed frames (under host_display_run.py: Xvfb, lavapipe) with DRAV_AUDIO_DISABLED set to
"1" and to "FALSE" (the application context counts only the exact "false" as off), then one
headless run. Each must exit 0 with no "[audio-residency] status=failed" line in its output or
its log and no "[audio-environment]" line (no audio context was made).

    game_audio_disabled.py --executable DRAVMARK [--frames N]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def log_path(state):
    return os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")


def run(executable, frames, extra, scratch, label):
    state = os.path.join(scratch, label)
    env = dict(os.environ)
    env.update({"DRAV_MAX_FRAMES": str(frames), "ALSOFT_DRIVERS": "null",
                "XDG_STATE_HOME": state})
    env.update(extra)
    if "DRAV_HEADLESS_HOST" not in extra:
        env.pop("DRAV_HEADLESS_HOST", None)
        # The windowed stack leaves a leak report with no module to suppress it by.
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    done = subprocess.run([executable], env=env, cwd=os.path.dirname(executable),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=600)
    log = ""
    if os.path.exists(log_path(state)):
        with open(log_path(state), encoding="utf-8", errors="replace") as f:
            log = f.read()
    faults = []
    if done.returncode != 0:
        sys.stdout.write(done.stdout[-4000:])
        sys.stdout.write("\n".join(log.splitlines()[-40:]) + "\n")
        faults.append(f"{label}: exit {done.returncode}")
    for text, where in ((done.stdout, "output"), (log, "log")):
        if "[audio-residency] status=failed" in text:
            faults.append(f"{label}: an audio residency failure in the {where}")
        if "[audio-environment]" in text:
            faults.append(f"{label}: an audio context was made ({where})")
    print(f"[game-audio-disabled] {label} status={done.returncode} faults={len(faults)}")
    return faults


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--frames", type=int, default=600)
    args = parser.parse_args(argv)
    executable = os.path.abspath(args.executable)
    scratch = tempfile.mkdtemp(prefix="drav-game-audio-disabled-")
    faults = []
    try:
        for value, label in (("1", "disabled-1"), ("FALSE", "disabled-FALSE")):
            faults += run(executable, args.frames, {"DRAV_AUDIO_DISABLED": value}, scratch, label)
        faults += run(executable, args.frames,
                      {"DRAV_HEADLESS_HOST": "1", "DRAV_HEADLESS_CLOCK": "fixed60"}, scratch,
                      "headless")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for fault in faults:
        print("FAULT: " + fault)
    print("[game-audio-disabled] " + ("failed" if faults else "passed"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
