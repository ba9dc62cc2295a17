"""Whole runs of the headless host through the real launch with the test product, without a
display server or a Vulkan driver.

    headless_run.py PRODUCT PACKAGE_DIR

Prints each fault and exits 1, or prints "ok".
"""
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

FAULTS = []
PRODUCT = ""
PACKAGE = ""
FIXED_DELTA = struct.unpack("<f", bytes.fromhex("8988883c"))[0]


def fault(text):
    FAULTS.append(text)


def expect(condition, text):
    if not condition:
        fault(text)


def environment(scratch, **extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("DRAV_", "TESSERAN_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    # No device either: a Vulkan or GLFW call would fail the run.
    env["VK_ICD_FILENAMES"] = "/nonexistent/icd.json"
    env["VK_DRIVER_FILES"] = "/nonexistent/icd.json"
    env["HOME"] = os.path.join(scratch, "home")
    env["XDG_STATE_HOME"] = os.path.join(scratch, "state")
    env["XDG_CONFIG_HOME"] = os.path.join(scratch, "config")
    env.update({"DRAV_HEADLESS_HOST": "1", "TESSERAN_HIDE_WINDOW": "1", "TESSERAN_CANDIDATE": "1",
                "ALSOFT_DRIVERS": "null", "DRAV_TEST_PRODUCT_UPDATES": "0"})
    env.update({k: v for k, v in extra.items() if v is not None})
    return env


def run(env, timeout=120, cwd=None):
    done = subprocess.run([PRODUCT, "--mode", "forge"], cwd=cwd or PACKAGE, env=env,
                          capture_output=True, text=True, timeout=timeout)
    sys.stdout.write(done.stdout)
    sys.stdout.write(done.stderr)
    return done


def transcript(path):
    with open(path) as lines:
        return [json.loads(line) for line in lines]


def exit_line(reason, status, frames, signal_number=0):
    return (f"[runtime-exit] reason={reason} signal={signal_number} senderPid=0 senderUid=0 "
            f'senderPath="unavailable" windowClose=false applicationStatus={status} '
            f"frames={frames}\n")


def in_order(text, lines, what):
    at = 0
    for line in lines:
        found = text.find(line, at)
        if found < 0:
            fault(f"{what}: missing or out of order: {line!r}")
            return
        at = found + len(line)


def fixed_clock(scratch):
    record = os.path.join(scratch, "fixed.jsonl")
    done = run(environment(scratch, DRAV_HEADLESS_CLOCK="fixed60", DRAV_MAX_FRAMES="600",
                           DRAV_TEST_PRODUCT_RECORD=record))
    expect(done.returncode == 0, f"fixed60: exit {done.returncode}")
    in_order(done.stdout, ['[headless-host] application="drav-host-smoke" clock=fixed60\n',
                           "[product-application-v1] application=drav-host-smoke phase=running\n",
                           "[runtime] maximum frame count reached frames=600\n",
                           exit_line("maximum-frame-count", 0, 600),
                           "[runtime] shutdown complete\n"], "fixed60")
    expect("[frame-pacer]" not in done.stdout, "fixed60: the frames are paced")
    entries = transcript(record)
    updates = [e for e in entries if e["entry"] == "update"]
    expect(len(updates) == 600, f"fixed60: {len(updates)} updates")
    for n, e in enumerate(updates, start=1):
        if e["time"] != n / 60 or e["delta"] != FIXED_DELTA:
            fault(f"fixed60: update {n} time {e['time']} delta {e['delta']}")
            break
    expect([e["entry"] for e in entries[-2:]] == ["shutdown", "destroy"], "fixed60: ends")


def real_clock(scratch):
    record = os.path.join(scratch, "real.jsonl")
    started = time.monotonic()
    done = run(environment(scratch, DRAV_MAX_FRAMES="30", DRAV_TEST_PRODUCT_RECORD=record))
    elapsed = time.monotonic() - started
    expect(done.returncode == 0, f"real: exit {done.returncode}")
    in_order(done.stdout, ['[headless-host] application="drav-host-smoke" clock=real\n',
                           "[frame-pacer] mode=absolute-deadline targetHz=60.000 intervalMs=16.667\n",
                           "[frame-pacer] applicationDelta=deadline-slots source=absolute-deadline\n",
                           exit_line("maximum-frame-count", 0, 30)], "real")
    # 30 frames paced at 60 Hz take at least 29 intervals.
    expect(elapsed >= 29 / 60, f"real: 30 frames in {elapsed:.3f} s")
    updates = [e for e in transcript(record) if e["entry"] == "update"]
    expect(len(updates) == 30, f"real: {len(updates)} updates")
    times = [e["time"] for e in updates]
    expect(times == sorted(times), "real: times go back")
    expect(all(0.0 <= e["delta"] <= 0.10000000149011612 for e in updates), "real: deltas")


def scripted(scratch):
    done = run(environment(scratch, DRAV_HEADLESS_CLOCK="fixed60",
                           DRAV_TEST_PRODUCT_SCRIPT="update@10=exit",
                           DRAV_TEST_PRODUCT_FLAGS="0x40"))
    expect(done.returncode == 0, f"exit request: exit {done.returncode}")
    expect(exit_line("product-exit-request", 0, 10) in done.stdout, "exit request: exit line")

    record = os.path.join(scratch, "fail.jsonl")
    done = run(environment(scratch, DRAV_HEADLESS_CLOCK="fixed60",
                           DRAV_TEST_PRODUCT_SCRIPT="update@5=fail:7",
                           DRAV_TEST_PRODUCT_RECORD=record))
    expect(done.returncode == 1, f"update failure: exit {done.returncode}")
    expect("[product-application-error] phase=update application=drav-host-smoke status=4\n"
           in done.stderr, "update failure: error line")
    expect(exit_line("product-application-update-failure", 1, 5) in done.stdout,
           "update failure: exit line")
    expect([e["entry"] for e in transcript(record)][-2:] == ["shutdown", "destroy"],
           "update failure: shutdown recorded")

    done = run(environment(scratch, DRAV_TEST_PRODUCT_SCRIPT="initialize=fail:7"))
    expect(done.returncode == 1, f"initialize failure: exit {done.returncode}")
    expect(exit_line("product-application-initialize-failure", 1, 0) in done.stdout,
           "initialize failure: exit line")


def signalled(scratch):
    env = environment(scratch)
    child = subprocess.Popen([PRODUCT, "--mode", "forge"], cwd=PACKAGE, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seen = ""
    deadline = time.monotonic() + 60
    while "phase=running\n" not in seen and time.monotonic() < deadline:
        line = child.stdout.readline()
        if not line:
            break
        seen += line
    expect("phase=running\n" in seen, "signal: no running line")
    time.sleep(0.2)
    child.send_signal(signal.SIGTERM)
    rest, err = child.communicate(timeout=60)
    out = seen + rest
    sys.stdout.write(out + err)
    expect(child.returncode == 0, f"signal: exit {child.returncode}")
    expect("[runtime-exit] reason=signal signal=15 senderPid=0 senderUid=0 " in out,
           "signal: exit line")
    in_order(out, ["[runtime-exit] reason=signal", "[runtime] shutdown complete\n"], "signal")


def refused(scratch):
    done = run(environment(scratch, DRAV_HEADLESS_CLOCK="fast"))
    expect(done.returncode == 2, f"clock fast: exit {done.returncode}")
    expect("[headless-host]" not in done.stdout, "clock fast: the run started")
    done = run(environment(scratch, DRAV_HEADLESS_CLOCK=""))
    expect(done.returncode == 2, f"empty clock: exit {done.returncode}")
    # An installed run still wins over the headless host.
    folder = os.path.join(scratch, "recorded")
    os.makedirs(folder)
    done = run(environment(scratch, DRAV_LAUNCH_TEST_RUN_RECORD=folder,
                           DRAV_LAUNCH_TEST_RUN_STATUS="0"))
    expect(done.returncode == 0, f"installed run: exit {done.returncode}")
    expect("[headless-host]" not in done.stdout, "installed run: the headless host ran")
    expect(os.path.exists(os.path.join(folder, "record")), "installed run: not recorded")


def residency(scratch):
    # A package folder of its own, holding the one file the product opens its session on.
    package = os.path.join(scratch, "residency-package")
    os.makedirs(os.path.join(package, "assets", "models"))
    with open(os.path.join(package, "assets", "models", "probe.glb"), "wb") as probe:
        probe.write(b"bytes of the residency probe")
    for flags, opened in (("0x10000", "ok"), ("0", "Unavailable")):
        record = os.path.join(scratch, f"residency-{flags}.jsonl")
        # Paced frames: a second of them gives the worker ample time to read the file.
        done = run(environment(scratch, DRAV_MAX_FRAMES="60",
                               DRAV_TEST_PRODUCT_FLAGS=flags, DRAV_TEST_PRODUCT_RECORD=record,
                               DRAV_TEST_PRODUCT_SCRIPT="initialize=open-residency:models/probe.glb"),
                   cwd=package)
        what = f"residency flags={flags}"
        expect(done.returncode == 0, f"{what}: exit {done.returncode}")
        expect(exit_line("maximum-frame-count", 0, 60) in done.stdout, f"{what}: exit line")
        expect("[residency]" not in done.stderr, f"{what}: a residency line")
        entries = transcript(record)
        actions = [a for e in entries for a in e.get("actions", [])]
        expect({"action": "open-residency", "result": opened} in actions,
               f"{what}: open answered {actions[:1]}")
        resident = [a for a in actions if a.get("action") == "residency"]
        if opened == "ok":
            expect(len(resident) == 1, f"{what}: resident {resident}")
        else:
            expect(not resident, f"{what}: resident without a session")


def main():
    global PRODUCT, PACKAGE
    PRODUCT, PACKAGE = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="drav-headless-run-")
    try:
        for check in (fixed_clock, real_clock, scripted, signalled, refused, residency):
            check(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if FAULTS:
        print("\n".join("FAULT: " + f for f in FAULTS))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
