"""The sustained beam picture run seen through the capture harness: the packaged dravmark
(visual_fixture.py: Xvfb, lavapipe, a 640 x 360 window) hosts a rift-crucible duel, holds its
shield beam on the staged target (or past it) and passes on "phase=passed". The fourth frame
published after the projection line, the first certainly drawn after it, is kept (frames still on
their way when the line was written were drawn with the camera before the proof camera and showed
no beam; the hold keeps the proof camera for 90 frames). In the contact profile the beam must
show in it: along the segment from the projected muzzle to the projected beam end the mean
luminance must exceed that of the parallel segment 24 pixels to the side by at least 20 (of 255).

    sustained_beam_display.py --executable DRAVMARK [--profile contact|no-contact]
                              [--timeout SEC]
"""
import argparse
import math
import os
import re
import sys
import tempfile

import display_capture
import visual_fixture


OFFSET = 24.0
MIN_CONTRAST = 20.0
TAG = "[sustained-beam-visual]"
PROJECTION = re.compile(
    r"^\[sustained-beam-visual\] phase=projection profile=\S+ view=\S+ "
    r"source=([^\s,]+),([^\s,]+) contact=([^\s,]+),([^\s,]+) shipCentre=")


def segment_luminance(image, start, end, offset):
    """The mean luminance of the pixels along start-end, moved `offset` pixels along its normal;
    samples outside the picture are skipped. None without a sample inside."""
    (x0, y0), (x1, y1) = start, end
    length = math.hypot(x1 - x0, y1 - y0)
    if length < 1.0:
        return None
    nx, ny = -(y1 - y0) / length, (x1 - x0) / length
    width, height = image.size
    values = []
    for step in range(int(length) + 1):
        t = step / length
        x = x0 + (x1 - x0) * t + nx * offset
        y = y0 + (y1 - y0) * t + ny * offset
        px, py = int(round(x)), int(round(y))
        if 0 <= px < width and 0 <= py < height:
            values.append(image.getpixel((px, py)))
    return sum(values) / len(values) if values else None


def beam_contrast(path, source, contact):
    """Mean luminance on the beam minus the larger of the two parallel segments 24 px away."""
    from PIL import Image
    image = Image.open(path).convert("L")
    on = segment_luminance(image, source, contact, 0.0)
    beside = [v for v in (segment_luminance(image, source, contact, OFFSET),
                          segment_luminance(image, source, contact, -OFFSET)) if v is not None]
    if on is None or not beside:
        return None, on, None
    return on - max(beside), on, max(beside)


def keep(path, name):
    return display_capture.keep_file(path, f"sustained-beam-{name}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--profile", default="contact", choices=("contact", "no-contact"))
    parser.add_argument("--timeout", type=float, default=600.0)
    args = parser.parse_args(argv)
    executable = os.path.abspath(args.executable)
    arena = os.path.join(os.path.dirname(executable), "Maps", "rift-crucible.runtime-arena.json")
    with tempfile.TemporaryDirectory(prefix="drav-sustained-beam-display-") as out:
        # Windowed: a game launch is borderless full screen (the private display's whole screen)
        # unless told otherwise, and lavapipe draws the 640 x 360 window faster than the screen.
        status, lines = visual_fixture.run(
            executable, out, args.timeout,
            env=[("DRAV_SUSTAINED_BEAM_VISUAL_SCENARIO", "1"),
                 ("DRAV_SUSTAINED_BEAM_VISUAL_PROFILE", args.profile),
                 ("DRAV_PLAYERS_PER_TEAM", "1")],
            saves=[("projection+3", r"^\[sustained-beam-visual\] phase=projection ")],
            until=rf"^\[sustained-beam-visual\] phase=passed profile={args.profile} ",
            game_arguments=["--mode", "game", "--windowed", "--map", arena])
        if status != 0:
            # The run's own lines first: the driver's interpolation lines crowd out the rest.
            print("\n".join([line for line in lines if line.startswith(TAG)][-20:]))
            print("\n".join(lines[-10:]))
            print(f"[sustained-beam-display] failed harness={status}")
            return 1
        projected = [m for m in map(PROJECTION.match, lines) if m]
        if not projected:
            print("[sustained-beam-display] failed reason=no-projection-line")
            return 1
        values = [float(v) for v in projected[0].groups()]
        if not all(math.isfinite(v) for v in values):
            print(f"[sustained-beam-display] failed reason=projection-not-finite {projected[0].group(0)}")
            return 1
        source, contact = (values[0], values[1]), (values[2], values[3])
        frame = os.path.join(out, "projection.bmp")
        kept = keep(frame, args.profile)
        stats = f"source={source[0]:.1f},{source[1]:.1f} contact={contact[0]:.1f},{contact[1]:.1f}"
        if args.profile == "contact":
            contrast, on, beside = beam_contrast(frame, source, contact)
            if contrast is None:
                print(f"[sustained-beam-display] failed reason=beam-off-picture {stats}")
                return 1
            stats += f" beam={on:.2f} beside={beside:.2f} contrast={contrast:.2f}"
            if contrast < MIN_CONTRAST:
                print(f"[sustained-beam-display] failed reason=beam-not-seen {stats}")
                return 1
        print(f"[sustained-beam-display] passed profile={args.profile} {stats} capture={kept}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
