"""The explosion visual fixture seen through the capture harness: a kinetic run of the packaged
dravmark (visual_fixture.py: Xvfb, lavapipe, a 640 x 360 window) keeps the frame after the
"baseline" line, the frames after the first and second bursts' "expanded" lines, the frames after
the first burst's "cooling" and "retired" lines, and frames of the second and third bursts one,
two and three published frames after their requests. Every "expanded" frame must brighten the
central quarter of the picture, and so must the brightest of the early frames; the cooling burst
must still change it and the retired one must have left it as it was. The frames are kept beside
the build's other captures.

The fixture counts frames (a burst expands twelve frames after its request) and under the frame
export the renderer ages its explosions by at most one capture interval a frame, so the burst is
twelve sixtieths of a second old in the "expanded" frame however slowly lavapipe draws it.

    explosion_display.py --executable DRAVMARK [--profile kinetic] [--timeout SEC]
"""
import argparse
import os
import subprocess
import sys
import tempfile

import display_capture

HERE = os.path.dirname(os.path.abspath(__file__))


# The burst must raise the central quarter's mean luminance by this much (a kinetic fireball
# early in its life covers about 2 % of the quarter) and light this many of its pixels by at least
# BRIGHTER levels.
MIN_GAIN = 1.0
MIN_LIT = 100
BRIGHTER = 40
# A pixel of the central quarter counts as changed when it differs by this many levels: the
# cooling burst's fading smoke changes thousands of them, a settled picture none.
CHANGED = 4


def central_values(path):
    """The luminance values (0 to 255) of the picture's central quarter."""
    from PIL import Image
    image = Image.open(path).convert("L")
    width, height = image.size
    box = image.crop((width // 4, height // 4, width - width // 4, height - height // 4))
    return list(box.getdata())


def central_brightness(path):
    """The mean luminance (0 to 255) of the picture's central quarter."""
    values = central_values(path)
    return sum(values) / len(values)


def lit_pixels(before, after):
    """How many pixels of the central quarter are at least BRIGHTER levels brighter after."""
    return sum(b - a >= BRIGHTER for a, b in zip(central_values(before), central_values(after)))


def changed_pixels(before, after):
    """How many pixels of the central quarter differ by at least CHANGED levels."""
    return sum(abs(b - a) >= CHANGED for a, b in zip(central_values(before), central_values(after)))


def keep(path, name):
    return display_capture.keep_file(path, f"explosion-{name}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--profile", default="kinetic")
    parser.add_argument("--timeout", type=float, default=600.0)
    args = parser.parse_args(argv)
    executable = os.path.abspath(args.executable)
    arena = os.path.join(os.path.dirname(executable), "Maps", "rift-crucible.runtime-arena.json")
    with tempfile.TemporaryDirectory(prefix="drav-explosion-display-") as out:
        log = os.path.join(out, "run.log")
        requested = r"^\[explosion-visual\] requested case={} frame={} burst={} "
        expanded = [(f"expanded{burst}",
                     rf"^\[explosion-visual\] expanded case={args.profile} frame={frame} "
                     rf"burst={burst} ") for burst, frame in ((1, 133), (2, 313))]
        candidates = [(f"burst{burst}-{later}", f"burst{burst}-{later}+{later - 1}",
                       requested.format(args.profile, frame, burst))
                      for burst, frame in ((2, 301), (3, 481)) for later in (1, 2, 3)]
        until = rf"^\[explosion-visual\] expanded case={args.profile} frame=493 burst=3 "
        command = [sys.executable, os.path.join(HERE, "visual_fixture.py"), "--executable",
                   executable, "--out", out, "--log", log, "--timeout", str(args.timeout),
                   "--env", f"DRAV_EXPLOSION_VISUAL_FIXTURE={args.profile}",
                   "--save", r"baseline=^\[explosion-visual\] baseline ",
                   "--until", until]
        for name, pattern in expanded:
            command += ["--save", f"{name}={pattern}"]
        for phase, frame in (("cooling", 169), ("retired", 286)):
            command += ["--save", rf"{phase}=^\[explosion-visual\] {phase} case={args.profile} "
                        rf"frame={frame} burst=1 "]
        for _, save, pattern in candidates:
            command += ["--save", f"{save}={pattern}"]
        status = subprocess.run(command + ["--", "--mode", "playtest", "--map", arena]).returncode
        if status != 0:
            if os.path.exists(log):
                with open(log, encoding="utf-8") as lines:
                    print("".join(lines.readlines()[-30:]))
            print(f"[explosion-display] failed harness={status}")
            return 1
        baseline = os.path.join(out, "baseline.bmp")
        before = central_brightness(baseline)
        measured = []
        for name, _, _ in candidates:
            path = os.path.join(out, name + ".bmp")
            measured.append((central_brightness(path) - before, lit_pixels(baseline, path), name,
                             path))
        gain, lit, name, best = max(measured)
        grown = []
        for expanded_name, _ in expanded:
            path = os.path.join(out, expanded_name + ".bmp")
            grown.append((expanded_name, central_brightness(path) - before,
                          lit_pixels(baseline, path)))
            keep(path, f"{args.profile}-{expanded_name}")
        cooling = changed_pixels(baseline, os.path.join(out, "cooling.bmp"))
        retired = changed_pixels(baseline, os.path.join(out, "retired.bmp"))
        for label, path in (("baseline", baseline), ("burst", best),
                            ("cooling", os.path.join(out, "cooling.bmp"))):
            keep(path, f"{args.profile}-{label}")
        frames = " ".join(f"{n}={g:.2f}/{c}" for g, c, n, _ in measured)
        expanded_stats = " ".join(f"{n}Gain={g:.2f}/{c}" for n, g, c in grown)
        stats = (f"baseline={before:.2f} best={name} gain={gain:.2f} litPixels={lit} "
                 f"{expanded_stats} coolingChanged={cooling} retiredChanged={retired} "
                 f"frames={frames}")
        if not (gain >= MIN_GAIN and lit >= MIN_LIT):
            print(f"[explosion-display] failed reason=no-brighter-burst {stats}")
            return 1
        if not all(g >= MIN_GAIN and c >= MIN_LIT for _, g, c in grown):
            print(f"[explosion-display] failed reason=no-expanded-burst {stats}")
            return 1
        if cooling < MIN_LIT:
            print(f"[explosion-display] failed reason=no-cooling-burst {stats}")
            return 1
        if retired >= MIN_LIT:
            print(f"[explosion-display] failed reason=burst-not-retired {stats}")
            return 1
        print(f"[explosion-display] passed profile={args.profile} {stats}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
