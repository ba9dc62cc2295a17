"""Runs the packaged dravmark with its window (under host_display_run.py: Xvfb, lavapipe) until
30 frames after its title's models are resident (at the most --frames in all) and checks its
start: exit status 0, and the start-up lines in their order in the run's log. The frames are
counted from the residency, not from the arena's adoption: the game's clock is fixed, but the
models load on the host's workers in real time, so a fast machine reached "60 frames after the
adoption" with the sky and the terrain still loading. Frames are exported: the last
one must show the arena (a lit scene of many colours, most of its pixels changed from the first
loading frame), and it is kept beside the build's other captures for a person to look at. The
check holds at any frame size (a 960 x 540 arena frame has thousands of colours, a flat one a
handful).

    game_start_display.py --executable DRAVMARK [--frames N] [--frames-after N] [--map PATH]
                          [--arena ID]
"""
import argparse
import sys

import display_capture as display

RESIDENT = r"^\[title-residency\] state=ready"
RESIDENT_FRAMES = 30


def expected_lines(arena):
    return ("[arena-catalogue-v3] authorized ",
            "[arena-startup] state=preparing owner=worker",
            f"[arena] loaded {arena}: ",
            "[arena-startup] state=adopted owner=application")


# The adopted arena's frame: a shaded floor, structures and lights give thousands of colours, where
# a clear or a flat frame has a handful; and the scene covers most of the loading frame.
MIN_COLOURS = 1000
MIN_CHANGED_SHARE = 0.5


def frame_stats(a, b):
    """(colour count of RGB frame b, share of pixels that differ between frames a and b)."""
    from PIL import ImageChops
    colours = b.getcolors(1 << 24)
    diff = ImageChops.difference(a, b).convert("L")
    changed = sum(1 for v in diff.getdata() if v != 0)
    return len(colours) if colours else 0, changed / (a.size[0] * a.size[1])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--frames-after", type=int, default=RESIDENT_FRAMES,
                        help="frames exported after the title's residency before the run ends")
    parser.add_argument("--map")
    parser.add_argument("--arena", default="rift-crucible")
    args = parser.parse_args(argv)
    run = display.run_game(args.executable, args.frames, until=RESIDENT,
                           frames_after=args.frames_after,
                           arguments=["--map", args.map] if args.map else [], first_frame=True)
    if display.failed("game-start-display", run):
        return 1
    at = 0
    for expected in expected_lines(args.arena):
        found = next((i for i in range(at, len(run.log)) if run.log[i].startswith(expected)),
                     None)
        if found is None:
            print(f"[game-start-display] failed missing=\"{expected}\" after line {at}")
            return 1
        at = found + 1
    if any(line.startswith("[arena-startup] state=failed") for line in run.log):
        print("[game-start-display] failed reason=arena-startup-failed")
        return 1
    if run.first is None:
        print("[game-start-display] failed reason=no-frames")
        return 1
    display.keep(run.image, f"game-start-{args.arena}")
    colours, changed = frame_stats(run.first, run.image)
    stats = f"colours={colours} changedShare={changed:.3f}"
    if colours < MIN_COLOURS or changed < MIN_CHANGED_SHARE:
        print(f"[game-start-display] failed reason=arena-not-drawn {stats}")
        return 1
    print(f"[game-start-display] passed {stats}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
