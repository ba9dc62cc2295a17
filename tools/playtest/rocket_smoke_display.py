"""The rocket smoke on the desktop host, seen through the capture harness: the packaged dravmark
(visual_fixture.py: Xvfb, lavapipe, a 640 x 360 window, low quality) hosts a rift-crucible match
with two players a team, runs the rocket smoke with the kinetic detonation review and stops once
the review's camera hold has completed. The frame two published frames after the review is armed
(its camera set on the impact) is kept and checked:
- at least a quarter of the picture is lit: the arena is drawn under the hold camera, not a black
  screen;
- the review's damage lines came in their order (enemy, ally, launcher), and the hostile target
  lost shield or armor to the blast.
The frame is kept beside the build's other captures.

    rocket_smoke_display.py --executable DRAVMARK [--timeout SEC]
"""
import argparse
import os
import re
import sys
import tempfile

import display_capture
import visual_fixture

MIN_LIT = 0.25
DARK = 16
DAMAGE = re.compile(
    r"^\[detonation-review\] phase=damage profile=kinetic-rocket projectile=\d+ actor=(\w+) "
    r"shieldBefore=(\S+) armorBefore=(\S+) shieldAfter=(\S+) armorAfter=(\S+)$")


def lit_share(image):
    values = list(image.convert("L").getdata())
    return sum(v > DARK for v in values) / len(values)


def damage_faults(lines):
    """What the review's damage lines lack: their order, or a blast that cost the enemy nothing."""
    damage = [m for m in map(DAMAGE.match, lines) if m]
    actors = [m.group(1) for m in damage]
    if actors != ["enemy", "ally", "launcher"]:
        return [f"damage-lines={','.join(actors) or 'none'}"]
    shield_before, armor_before, shield_after, armor_after = map(float, damage[0].groups()[1:])
    if not (shield_after < shield_before or armor_after < armor_before):
        return ["enemy-undamaged"]
    return []


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--timeout", type=float, default=900.0)
    args = parser.parse_args(argv)
    from PIL import Image
    executable = os.path.abspath(args.executable)
    arena = os.path.join(os.path.dirname(executable), "Maps", "rift-crucible.runtime-arena.json")
    with tempfile.TemporaryDirectory(prefix="drav-rocket-smoke-display-") as out:
        # Windowed: a game launch is borderless full screen unless told otherwise.
        status, lines = visual_fixture.run(
            executable, out, args.timeout,
            env=[("DRAV_ROCKET_SMOKE", "1"), ("DRAV_ROCKET_DETONATION_REVIEW", "kinetic"),
                 ("DRAV_PLAYERS_PER_TEAM", "2")],
            saves=[("hold+2", r"^\[detonation-review\] phase=armed ")],
            until=r"^\[detonation-review\] phase=complete ",
            game_arguments=["--mode", "game", "--windowed", "--map", arena])
        if status != 0:
            tagged = [line for line in lines
                      if line.startswith(("[rocket-smoke]", "[detonation-review]",
                                          "[flare-smoke]", "[targeting-smoke]"))]
            print("\n".join(tagged[-20:]))
            print("\n".join(lines[-10:]))
            print(f"[rocket-smoke-display] failed harness={status}")
            return 1
        with Image.open(os.path.join(out, "hold.bmp")) as opened:
            hold = opened.convert("RGB")
        kept = display_capture.keep(hold, "rocket-smoke-impact-hold")
        lit = lit_share(hold)
        faults = damage_faults(lines)
        if lit < MIN_LIT:
            faults.append("dark-impact-hold")
        stats = f"lit={lit:.3f} capture={kept}"
        if faults:
            print(f"[rocket-smoke-display] failed reason={','.join(faults)} {stats}")
            return 1
        print(f"[rocket-smoke-display] passed {stats}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
