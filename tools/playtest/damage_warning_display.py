"""The tower damage-warning picture seen through the capture harness: the packaged dravmark
(visual_fixture.py: Xvfb, lavapipe, a 640 x 360 window) hosts a rift-crucible match twice, once
with the default relay staged healthy and once critical; each run passes on its "passed" line and
the frame published after its "capture" line is kept. Both runs look at the same tower through the
same fixed camera, so what the critical tower adds is its warning: its particle field and its
tinted lights. Against the healthy capture, the critical one must differ (one channel by more
than 24 levels) in at least four times as large a share of the pixels of the frame's central
third (the middle third across and down, where the camera puts the tower) as of the rest.
The match steps 1/15 s a frame (display_capture.MATCH_CLOCK): the lobby's ready time and
countdown before the staging take half the frames they took at 1/30 s; the scenario's own waits
count frames and are unchanged. The captures and a picture of the differing pixels are kept beside
the build's other captures.

    damage_warning_display.py --executable DRAVMARK [--timeout SEC]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import display_capture

HERE = os.path.dirname(os.path.abspath(__file__))

PROFILES = ("healthy", "critical")
# A pixel differs when one of its channels moves by more than this many levels.
CHANNEL_DIFFERENCE = 24
# The central third's share of differing pixels must be at least this many times the rest's.
CENTRE_RATIO = 4.0
CAPTURE = re.compile(r"^\[damage-warning-visual\] capture profile=(\S+) socket=(\d+) .*"
                     r" anchor=(\S+) frame=(\d+)$")


def differing(first, second):
    """The two pictures' differing pixels as a row-major list of flags."""
    from PIL import Image
    a = Image.open(first).convert("RGB")
    b = Image.open(second).convert("RGB")
    if a.size != b.size:
        raise ValueError(f"captures of different sizes: {a.size} and {b.size}")
    return a.size, [max(abs(p - q) for p, q in zip(x, y)) > CHANNEL_DIFFERENCE
                    for x, y in zip(a.getdata(), b.getdata())]


def central_box(size):
    """The frame's central third: from a third to two thirds across and down (right and bottom
    edges excluded)."""
    width, height = size
    return width // 3, height // 3, width - width // 3, height - height // 3


def shares(size, flags):
    """The share of differing pixels inside the central third and outside it."""
    left, top, right, bottom = central_box(size)
    width, _ = size
    inside = outside = inside_total = outside_total = 0
    for index, flag in enumerate(flags):
        x, y = index % width, index // width
        if left <= x < right and top <= y < bottom:
            inside_total += 1
            inside += flag
        else:
            outside_total += 1
            outside += flag
    return inside / inside_total, outside / outside_total


def judge(centre, rest):
    """Whether the critical tower's change stands out: something differs in the centre and the
    centre's share is at least four times the rest's."""
    return centre > 0.0 and centre >= CENTRE_RATIO * rest


def region_means(path):
    """The mean colour of the picture's central third and of the rest, as "r,g,b/r,g,b": a failed
    run says whether one capture shows another scene (a camera elsewhere, a ship in front)."""
    from PIL import Image
    picture = Image.open(path).convert("RGB")
    width, height = picture.size
    left, top, right, bottom = central_box(picture.size)
    sums = [[0, 0, 0, 0], [0, 0, 0, 0]]
    for index, pixel in enumerate(picture.getdata()):
        x, y = index % width, index // width
        total = sums[0] if left <= x < right and top <= y < bottom else sums[1]
        for channel in range(3):
            total[channel] += pixel[channel]
        total[3] += 1
    return "/".join(",".join(str(round(t[c] / max(t[3], 1))) for c in range(3)) for t in sums)


def keep(path, name):
    return display_capture.keep_file(path, f"damage-warning-{name}")


def keep_difference(size, flags, name):
    from PIL import Image
    picture = Image.new("L", size)
    picture.putdata([255 if flag else 0 for flag in flags])
    captures = os.path.join(os.getcwd(), "captures")
    os.makedirs(captures, exist_ok=True)
    variant = ".validation" if os.environ.get("VK_INSTANCE_LAYERS") else ""
    target = os.path.join(captures, f"damage-warning-{name}{variant}.png")
    picture.save(target)
    return target


def run_profile(executable, arena, out, profile, timeout):
    """One harness run of a profile; the capture line's match, or a failure text."""
    log = os.path.join(out, f"{profile}.log")
    command = [sys.executable, os.path.join(HERE, "visual_fixture.py"), "--executable",
               executable, "--out", out, "--log", log, "--timeout", str(timeout),
               "--env", f"DRAV_DAMAGE_WARNING_VISUAL_SCENARIO={profile}-v1",
               "--env", "DRAV_PLAYERS_PER_TEAM=1",
               "--env", f"DRAV_HOST_CLOCK={display_capture.MATCH_CLOCK}",
               "--save", rf"{profile}=^\[damage-warning-visual\] capture profile={profile} ",
               "--until", rf"^\[damage-warning-visual\] passed profile={profile} ",
               # A game launch fills the screen unless told otherwise; the harness's window is
               # 640 x 360.
               "--", "--mode", "game", "--windowed", "--map", arena]
    status = subprocess.run(command).returncode
    lines = []
    if os.path.exists(log):
        with open(log, encoding="utf-8") as handle:
            lines = handle.read().splitlines()
    if status != 0:
        print("\n".join(lines[-30:]))
        return None, f"harness={status}"
    captured = [m for m in map(CAPTURE.match, lines) if m]
    if not captured:
        return None, "no-capture-line"
    return captured[0], None


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--timeout", type=float, default=600.0)
    args = parser.parse_args(argv)
    executable = os.path.abspath(args.executable)
    arena = os.path.join(os.path.dirname(executable), "Maps", "rift-crucible.runtime-arena.json")
    with tempfile.TemporaryDirectory(prefix="drav-damage-warning-display-") as out:
        captured = {}
        for profile in PROFILES:
            match, failure = run_profile(executable, arena, out, profile, args.timeout)
            if failure:
                print(f"[damage-warning-display] failed profile={profile} reason={failure}")
                return 1
            captured[profile] = match
        healthy, critical = captured["healthy"], captured["critical"]
        # The same socket and anchor give the same camera.
        if healthy.group(2, 3) != critical.group(2, 3):
            print(f"[damage-warning-display] failed reason=different-towers "
                  f"healthy={healthy.group(2)}@{healthy.group(3)} "
                  f"critical={critical.group(2)}@{critical.group(3)}")
            return 1
        frames = {p: os.path.join(out, p + ".bmp") for p in PROFILES}
        kept = [keep(frames[p], p) for p in PROFILES]
        size, flags = differing(frames["healthy"], frames["critical"])
        kept.append(keep_difference(size, flags, "difference"))
        centre, rest = shares(size, flags)
        stats = (f"socket={critical.group(2)} anchor={critical.group(3)} "
                 f"centreShare={centre:.5f} restShare={rest:.5f} captures={','.join(kept)}")
        if not judge(centre, rest):
            means = " ".join(f"{p}Means={region_means(frames[p])}" for p in PROFILES)
            print(f"[damage-warning-display] failed reason=warning-not-central {stats} {means}")
            return 1
        print(f"[damage-warning-display] passed {stats}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
