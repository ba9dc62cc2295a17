"""Runs the packaged dravmark without an audio device and checks that nothing is decoded for it:
two windowed runs (under host_display_run.py: Xvfb, lavapipe) with DRAV_AUDIO_DISABLED set to
"1" and to "FALSE" (the application context counts only the exact "false" as off), each until 60
frames after the title flight first has its models resident (600 frames at the most), then 600
frames of one headless run. Each must exit 0 with no "[audio-residency] status=failed" line in
its output or its log and no "[audio-environment]" line (no audio context was made).

    game_audio_disabled.py --executable DRAVMARK [--frames N]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import display_capture as display

# A windowed run ends this many exported frames after the title's first "ready" line: by then
# the title has asked for everything it plays.
TITLE_READY = r"^\[title-residency\] state=ready"
FRAMES_AFTER_READY = 60


def log_path(state):
    return os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")


def run(executable, frames, extra, scratch, label):
    state = os.path.join(scratch, label)
    env = dict(os.environ)
    env.update({"DRAV_MAX_FRAMES": str(frames), "ALSOFT_DRIVERS": "null",
                "XDG_STATE_HOME": state})
    env.update(extra)
    until = status = None
    if "DRAV_HEADLESS_HOST" not in extra:
        env.pop("DRAV_HEADLESS_HOST", None)
        # The windowed stack leaves a leak report with no module to suppress it by.
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        # Exported frames are counted after the title's ready line.
        until = TITLE_READY
        status = os.path.join(scratch, label + ".capture.txt")
        env.update({"TESSERAN_FRAME_EXPORT": "1", "TESSERAN_CAPTURE_FPS": "60",
                    "TESSERAN_CAPTURE_PATH": os.path.join(scratch, label + ".bmp"),
                    "TESSERAN_CAPTURE_STATUS_PATH": status})
    with tempfile.TemporaryFile("w+", encoding="utf-8", errors="replace") as output:
        child = subprocess.Popen([executable], env=env, cwd=os.path.dirname(executable),
                                 stdout=output, stderr=subprocess.STDOUT)
        display.watch(child, 600, until, FRAMES_AFTER_READY, status, log=log_path(state))
        output.seek(0)
        done = subprocess.CompletedProcess(child.args, child.returncode, output.read())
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
