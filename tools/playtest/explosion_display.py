"""The explosion visual fixture seen through the capture harness: a kinetic run of the packaged
dravmark (visual_fixture.py: Xvfb, lavapipe, a 640 x 360 window) keeps the frame after the
"baseline" line and the frame after the first burst's "expanded" line; the burst must brighten the
central quarter of the picture. The frames are kept beside the build's other captures.

    explosion_display.py --executable DRAVMARK [--profile kinetic] [--timeout SEC]
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def central_brightness(path):
    """The mean luminance (0 to 255) of the picture's central quarter."""
    from PIL import Image
    image = Image.open(path).convert("L")
    width, height = image.size
    box = image.crop((width // 4, height // 4, width - width // 4, height - height // 4))
    values = list(box.getdata())
    return sum(values) / len(values)


def keep(path, name):
    from PIL import Image
    captures = os.path.join(os.getcwd(), "captures")
    os.makedirs(captures, exist_ok=True)
    variant = ".validation" if os.environ.get("VK_INSTANCE_LAYERS") else ""
    Image.open(path).convert("RGB").save(os.path.join(captures,
                                                      f"explosion-{name}{variant}.png"))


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
        expanded = rf"^\[explosion-visual\] expanded case={args.profile} frame=133 burst=1 "
        status = subprocess.run(
            [sys.executable, os.path.join(HERE, "visual_fixture.py"), "--executable", executable,
             "--out", out, "--log", log, "--timeout", str(args.timeout),
             "--env", f"DRAV_EXPLOSION_VISUAL_FIXTURE={args.profile}",
             "--save", r"baseline=^\[explosion-visual\] baseline ",
             "--save", f"expanded={expanded}", "--until", expanded,
             "--", "--mode", "playtest", "--map", arena]).returncode
        if status != 0:
            if os.path.exists(log):
                with open(log, encoding="utf-8") as lines:
                    print("".join(lines.readlines()[-30:]))
            print(f"[explosion-display] failed harness={status}")
            return 1
        baseline = os.path.join(out, "baseline.bmp")
        burst = os.path.join(out, "expanded.bmp")
        keep(baseline, f"{args.profile}-baseline")
        keep(burst, f"{args.profile}-expanded")
        before = central_brightness(baseline)
        after = central_brightness(burst)
        stats = f"baseline={before:.2f} expanded={after:.2f}"
        if not after > before:
            print(f"[explosion-display] failed reason=no-brighter-burst {stats}")
            return 1
        print(f"[explosion-display] passed profile={args.profile} {stats}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
