"""Runs the packaged dravmark in asset-preview mode with its window (under host_display_run.py:
Xvfb, lavapipe) and checks what the tool that starts it reads and what a person sees.

    asset_preview_display.py --executable DRAVMARK --check cube|ship [--frames N]

cube: a unit cube written here with the model generator's shapes is previewed (protocol 1); the run
prints exactly the expected ready line and its last exported frame holds at least 64 colours.
ship: the packaged ship and its manifest, in the cockpit view with boost-forward, cannon pitch 7.5
and the red team (protocol 3), then in the beauty view with boost-forward and idle. The cockpit
run prints the protocol-3 ready line; its frame differs from the beauty frame in at least 10 % of
the pixels, and the boost frame from the idle one in at least 0.2 % (a boost frame identical to
the idle one is measured once more before it fails). The frames are kept beside the build's other
captures for a person to look at.
"""
import argparse
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "models"))
import shapes  # noqa: E402
import display_capture  # noqa: E402

CUBE_READY = ("[asset-preview] ready protocol=1 models=1 gameplay=false audio=false physics=false "
              "view=beauty team=neutral teamMaterial=authored control=idle cannonPitchDegrees=0 "
              "manifest=none engineeringBounds=false watchPolicy=none")
SHIP_READY_PARTS = ("[asset-preview] ready protocol=3 models=3 ",
                    " control=boost-forward actuators=3 actuatorEmitters=3 "
                    "actuatorFx=manifest-owned mechanicalJoints=1 cannonPitchDegrees=7.5 "
                    "manifest=present ")
MIN_COLOURS = 64
MIN_VIEW_CHANGE = 0.10
# The plumes cover a small part of the frame. Under frame export a frame ages the particles by at
# most one capture interval, so they stretch as far on a loaded machine as on a quiet one.
MIN_PLUME_CHANGE = 0.002


def log_path():
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.environ["HOME"], ".local",
                                                             "state")
    return os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")


def run(executable, arguments, frames, scratch, name):
    """Runs one preview; (exit status, output and log lines, the last frame's path or None)."""
    capture = os.path.join(scratch, name + ".bmp")
    env = dict(os.environ)
    env.pop("DRAV_HEADLESS_HOST", None)
    env.update({"DRAV_MAX_FRAMES": str(frames), "TESSERAN_FRAME_EXPORT": "1",
                "TESSERAN_CAPTURE_PATH": capture, "TESSERAN_CAPTURE_FPS": "30",
                "TESSERAN_CAPTURE_STATUS_PATH": os.path.join(scratch, name + ".txt"),
                "DRAV_WINDOW_WIDTH": "640", "DRAV_WINDOW_HEIGHT": "360",
                "ALSOFT_DRIVERS": "null"})
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    child = subprocess.run([executable, "--mode", "asset-preview"] + arguments, env=env,
                           cwd=os.path.dirname(executable), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, errors="replace", timeout=900)
    lines = child.stdout.splitlines()
    try:
        with open(log_path(), encoding="utf-8", errors="replace") as log:
            lines += log.read().splitlines()
    except OSError:
        pass
    return child.returncode, lines, capture if os.path.exists(capture) else None


def ready_line(lines):
    for line in lines:
        at = line.find("[asset-preview] ready ")
        if at >= 0:
            return line[at:]
    return None


def colours(path):
    from PIL import Image
    found = Image.open(path).convert("RGB").getcolors(1 << 24)
    return len(found) if found else 0


def changed_share(first, second):
    from PIL import Image, ImageChops
    a = Image.open(first).convert("RGB")
    b = Image.open(second).convert("RGB")
    diff = ImageChops.difference(a, b).convert("L")
    return sum(1 for v in diff.getdata() if v != 0) / (a.size[0] * a.size[1])


def keep(path, name):
    return display_capture.keep_file(path, f"asset-preview-{name}")


def fail(reason, lines=()):
    for line in list(lines)[-30:]:
        print(line)
    print(f"[asset-preview-display] failed {reason}")
    return 1


def check_cube(executable, frames, scratch):
    cube = os.path.join(scratch, "unit-cube.glb")
    with open(cube, "wb") as out:
        out.write(shapes.model("unit-cube", [shapes.box([-0.5] * 3, [0.5] * 3)],
                               [0.62, 0.64, 0.66, 1.0]))
    status, lines, frame = run(executable, ["--asset", cube, "--asset-view", "beauty"], frames,
                               scratch, "cube")
    if status != 0:
        return fail(f"status={status}", lines)
    line = ready_line(lines)
    if line != CUBE_READY:
        return fail(f"ready={line!r}", lines)
    if frame is None:
        return fail("reason=no-frame", lines)
    keep(frame, "cube")
    count = colours(frame)
    if count < MIN_COLOURS:
        return fail(f"reason=flat-frame colours={count}")
    print(f"[asset-preview-display] passed check=cube colours={count}")
    return 0


def check_ship(executable, frames, scratch):
    package = os.path.dirname(os.path.abspath(executable))
    ship = os.path.join(package, "assets", "models", "ship", "vu-r2-zozerarari")
    common = ["--asset", os.path.join(ship, "ship.glb"), "--asset-manifest",
              os.path.join(ship, "ship.runtime.json"), "--asset-cannon-pitch", "7.5",
              "--asset-team", "red"]
    shots = {}
    for name, extra in (("cockpit", ["--asset-view", "cockpit", "--asset-control",
                                      "boost-forward"]),
                        ("beauty", ["--asset-view", "beauty", "--asset-control",
                                    "boost-forward"]),
                        ("idle", ["--asset-view", "beauty", "--asset-control", "idle"])):
        status, lines, frame = run(executable, common + extra, frames, scratch, name)
        if status != 0:
            return fail(f"run={name} status={status}", lines)
        line = ready_line(lines)
        if line is None:
            return fail(f"run={name} reason=no-ready-line", lines)
        if name == "cockpit" and not all(part in line for part in SHIP_READY_PARTS):
            return fail(f"ready={line!r}", lines)
        if frame is None:
            return fail(f"run={name} reason=no-frame", lines)
        keep(frame, f"ship-{name}")
        shots[name] = frame
    view_change = changed_share(shots["cockpit"], shots["beauty"])
    plume_change = changed_share(shots["beauty"], shots["idle"])
    retried = 0
    if plume_change == 0.0:
        # On a heavily loaded machine a boost run has, rarely, ended without a single plume
        # particle on screen. Say what that run exported and measure the pair once more; a
        # second run without plumes fails.
        print(f"[asset-preview-display] no plume in the boost frame; {capture_status(scratch)}")
        retried = 1
        status, lines, frame = run(executable, common + ["--asset-view", "beauty",
                                                         "--asset-control", "boost-forward"],
                                   frames, scratch, "beauty-again")
        if status != 0 or frame is None:
            return fail(f"run=beauty-again status={status}", lines)
        keep(frame, "ship-beauty")
        plume_change = changed_share(frame, shots["idle"])
    stats = (f"viewChange={view_change:.4f} plumeChange={plume_change:.4f} "
             f"retried={retried}")
    if view_change < MIN_VIEW_CHANGE or plume_change < MIN_PLUME_CHANGE:
        return fail(f"reason=frames-too-alike {stats}")
    print(f"[asset-preview-display] passed check=ship {stats}")
    return 0


def capture_status(scratch):
    """The exported frame number and the detail of the boost run's capture status."""
    try:
        with open(os.path.join(scratch, "beauty.txt"), encoding="utf-8") as status:
            found = dict(line.split(": ", 1) for line in status.read().splitlines()
                         if ": " in line)
    except OSError:
        return "status=missing"
    return (f"frame={found.get('frame number', '?')} "
            f"detail={found.get('detail', '?')!r}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--check", choices=("cube", "ship"), required=True)
    parser.add_argument("--frames", type=int, default=90)
    args = parser.parse_args(argv)
    executable = os.path.abspath(args.executable)
    with tempfile.TemporaryDirectory(prefix="drav-asset-preview-") as scratch:
        if args.check == "cube":
            return check_cube(executable, args.frames, scratch)
        return check_ship(executable, args.frames, scratch)


if __name__ == "__main__":
    sys.exit(main())
