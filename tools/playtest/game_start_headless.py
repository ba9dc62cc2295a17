"""Runs the packaged dravmark on the headless host for a number of frames (600 unless --frames
says otherwise) on the fixed 60 Hz clock or the real one, and checks its start: exit status 0, the
start-up lines in their order in its output, the arena's loaded line with its module, box and
terrain counts, and no failed start. The fixed clock does not wait for the loading workers: its
frames can all pass before a sanitized build on a busy machine has bootstrapped its models, so the
tests use the real clock.

    game_start_headless.py --executable DRAVMARK [--clock fixed60|real] [--frames N] [--map PATH]
                           [--arena ID]

Without --map the game opens the default arena its launch names.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# What the arena generator reports for the packaged arenas.
LOADED_COUNTS = {
    "rift-crucible": ("37 modules, 43 collision boxes; terrain=12513v/24576t; "
                      "terrainProducts=2 terrainTotal=12802v/25088t"),
    "iron-meridian": ("25 modules, 29 collision boxes; terrain=none; terrainProducts=0 "
                      "terrainTotal=0v/0t"),
}


def expected_lines(arena):
    return ("[arena-catalogue-v3] authorized 7 packaged arena read grants manifest=",
            "[arena-startup] state=preparing owner=worker",
            f"[arena] loaded {arena}: {LOADED_COUNTS[arena]}",
            "[arena-startup] state=adopted owner=application",
            "[runtime-exit] reason=maximum-frame-count ")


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
    args = parser.parse_args(argv)
    scratch = tempfile.mkdtemp(prefix="drav-game-headless-")
    try:
        env = environment(scratch, args.clock, args.frames)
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
        print(f"[game-start-headless] passed arena={args.arena}")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
