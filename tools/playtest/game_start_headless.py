"""Runs the packaged dravmark on the headless host for a number of frames (600 unless --frames
says otherwise) on the fixed 60 Hz clock or the real one, and checks its start: exit status 0, the
start-up lines in their order in its output, the arena's loaded line with its module, box and
terrain counts, and no failed start. The fixed clock does not wait for the loading workers: its
frames can all pass before a sanitized build on a busy machine has bootstrapped its models, so the
tests use the real clock.

    game_start_headless.py --executable DRAVMARK [--clock fixed60|real] [--frames N] [--map PATH]
                           [--arena ID] [--resource-trace]

Without --map the game opens the default arena its launch names. With --resource-trace the game
runs with DRAV_RENDER_RESOURCE_TRACE=1 and its sector residency lines are checked as well: each has
one of its two forms, the trace line is written only when a value changed, the arena's sector
residency is admitted, and nothing reports the prefetch unavailable.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What the arena generator reports for the packaged arenas.
LOADED_COUNTS = {
    "rift-crucible": ("37 modules, 43 collision boxes; terrain=12513v/24576t; "
                      "terrainProducts=2 terrainTotal=12802v/25088t"),
    "iron-meridian": ("81 modules, 93 collision boxes; terrain=4257v/8192t; terrainProducts=1 "
                      "terrainTotal=4257v/8192t"),
}


def expected_lines(arena):
    return ("[arena-catalogue-v3] authorized 7 packaged arena read grants manifest=",
            "[arena-startup] state=preparing owner=worker",
            f"[arena] loaded {arena}: {LOADED_COUNTS[arena]}",
            "[arena-startup] state=adopted owner=application",
            "[runtime-exit] reason=maximum-frame-count ")


SECTOR_TRACE = re.compile(r"\[sector-residency\] admitted=(true|false) groups=\d+ active=\d+ "
                          r"issued=\d+ completed=\d+ cancelled=\d+ pressure=\d+ maxActive=2")
SECTOR_UNAVAILABLE = re.compile(r"\[sector-residency\] prefetch=unavailable error=[A-Za-z]+ "
                                r"visibleDemand=active")


def sector_residency_fault(log):
    """None when the sector residency lines of a traced run are sound, else what is wrong."""
    traces = []
    for line in log:
        if not line.startswith("[sector-residency]"):
            continue
        if SECTOR_UNAVAILABLE.fullmatch(line):
            return f"unavailable line=\"{line}\""
        match = SECTOR_TRACE.fullmatch(line)
        if match is None:
            return f"malformed line=\"{line}\""
        if traces and traces[-1] == line:
            return f"repeated line=\"{line}\""
        traces.append(line)
    if not traces:
        return "no sector trace"
    if not any(SECTOR_TRACE.fullmatch(line).group(1) == "true" for line in traces):
        return "never admitted"
    return None


def environment(scratch, clock, frames):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("DRAV_", "TESSERAN_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    home = os.path.join(scratch, "home")
    env["HOME"] = home
    for name in ("XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env[name] = os.path.join(home, name.lower())
    # No Vulkan driver either: the headless host must not need one.
    env["VK_ICD_FILENAMES"] = "/nonexistent/icd.json"
    env["VK_DRIVER_FILES"] = "/nonexistent/icd.json"
    env.update({"DRAV_HEADLESS_HOST": "1", "DRAV_HEADLESS_CLOCK": clock,
                "DRAV_MAX_FRAMES": str(frames), "TESSERAN_HIDE_WINDOW": "1",
                "ALSOFT_DRIVERS": "null"})
    return env


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--clock", choices=("fixed60", "real"), default="fixed60")
    parser.add_argument("--frames", type=int, default=600)
    parser.add_argument("--map")
    parser.add_argument("--arena", default="rift-crucible", choices=sorted(LOADED_COUNTS))
    parser.add_argument("--resource-trace", action="store_true")
    args = parser.parse_args(argv)
    scratch = tempfile.mkdtemp(prefix="drav-game-headless-")
    try:
        env = environment(scratch, args.clock, args.frames)
        if args.resource_trace:
            env["DRAV_RENDER_RESOURCE_TRACE"] = "1"
        executable = os.path.abspath(args.executable)
        command = [executable] + (["--map", args.map] if args.map else [])
        child = subprocess.run(command, env=env, cwd=os.path.dirname(executable),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               timeout=600)
        sys.stdout.write(child.stdout)
        # The headless host keeps the inherited streams; a launch that moved them wrote the log.
        log = child.stdout.splitlines()
        log_file = os.path.join(env["XDG_STATE_HOME"], "Dravmark", "Logs",
                                "runtime-latest.log")
        if os.path.exists(log_file):
            with open(log_file, encoding="utf-8", errors="replace") as f:
                log += f.read().splitlines()
        if child.returncode != 0:
            print("\n".join(log[-40:]))
            print(f"[game-start-headless] failed status={child.returncode}")
            return 1
        at = 0
        for expected in expected_lines(args.arena):
            found = next((i for i in range(at, len(log)) if log[i].startswith(expected)), None)
            if found is None:
                print("\n".join(log[-40:]))
                print(f"[game-start-headless] failed missing=\"{expected}\" after line {at}")
                return 1
            at = found + 1
        for refused in ("[arena-startup] state=failed", "[product-product-error]",
                        "[product-application-error]"):
            if any(line.startswith(refused) for line in log):
                print(f"[game-start-headless] failed line=\"{refused}\"")
                return 1
        if args.resource_trace:
            fault = sector_residency_fault(log)
            if fault is not None:
                print(f"[game-start-headless] failed sector-residency {fault}")
                return 1
        print(f"[game-start-headless] passed arena={args.arena}")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
