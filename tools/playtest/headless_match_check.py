#!/usr/bin/env python3
"""Checks drav_headless_match runs.

  headless_match_check.py determinism --runner R --arena A --ship S --ticks T
      Seed 42 twice in separate processes: byte-identical report lines (the timing line aside),
      so the same digest every 600 ticks; seed 43 differs from seed 42 by tick 1200.

  headless_match_check.py criteria --runner R --arena A --ship S --ticks T
      One run of seed 42: exit 0; all 24 bots move more than 2 units from their pads; 24
      active pilots on every tick all ships are live; each team plans, completes a construction,
      lands accepted socket damage, destroys an enemy socket and eliminates an enemy ship, its
      destructions backed by its accepted socket damage; no capacity violation and no pool
      exhaustion.

  headless_match_check.py sockets --runner R --arena A --ship S --ticks T [--seed N]
      One run of seed N (42 by default): exit 0, and some team has destroyed an enemy socket by
      tick T, each destruction backed by accepted socket damage of that team.
"""

import argparse
import subprocess
import sys


DIVERGENCE_TICK = 1200


def run(args, seed, ticks=None):
    command = [args.runner, "--arena", args.arena, "--ship", args.ship, "--seed", str(seed),
               "--ticks", str(ticks or args.ticks)]
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    reports = [line for line in done.stdout.splitlines() if line.startswith("tick=")]
    timing = [line for line in done.stdout.splitlines() if line.startswith("timing ")]
    return done.returncode, reports, timing, done.stderr


def fields(line):
    return dict(part.split("=", 1) for part in line.split(" "))


def determinism(args):
    code_a, first, timing, err_a = run(args, 42)
    code_b, second, _, err_b = run(args, 42)
    if code_a != 0 or code_b != 0:
        return f"seed 42 failed: {err_a or err_b}"
    if not first:
        return "no report line"
    if first != second:
        for a, b in zip(first, second):
            if a != b:
                return f"seed 42 differs between runs:\n{a}\n{b}"
        return "seed 42 runs printed different numbers of report lines"
    # Seed 43 is compared with seed 42 only up to DIVERGENCE_TICK, so its run stops there.
    code_c, third, _, err_c = run(args, 43, min(args.ticks, DIVERGENCE_TICK))
    if code_c != 0:
        return f"seed 43 failed: {err_c}"
    by_tick = {fields(line)["tick"]: fields(line)["digest"] for line in first}
    differs = False
    for line in third:
        f = fields(line)
        tick = f["tick"]
        if int(tick) <= DIVERGENCE_TICK and tick in by_tick and by_tick[tick] != f["digest"]:
            differs = True
    if not differs:
        return f"seed 43 repeats seed 42 up to tick {DIVERGENCE_TICK}"
    print("\n".join(timing))
    return None


def criteria(args):
    code, reports, timing, err = run(args, 42)
    if code != 0:
        return f"the match failed: {err}"
    if not reports:
        return "no report line"
    last = fields(reports[-1])
    failures = []
    for team in "AB":
        for key, what in (("planRevision", "plans"), ("constructions", "completes a construction"),
                          ("socketDamage", "lands accepted socket damage"),
                          ("socketsDestroyed", "destroys an enemy socket"),
                          ("eliminations", "eliminates an enemy ship")):
            if int(last[f"{team}.{key}"]) < 1:
                failures.append(f"team {team} never {what}")
    for team in "AB":
        if int(last[f"{team}.socketsDestroyed"]) > int(last[f"{team}.socketDamage"]):
            failures.append(f"team {team} destroyed more sockets than it damaged")
    if int(last["movedFromPads"]) != 24:
        failures.append(f"only {last['movedFromPads']} of 24 bots left their pads")
    if int(last["pilotShortfalls"]) != 0:
        failures.append(f"fewer than 24 active pilots with every ship live on "
                        f"{last['pilotShortfalls']} ticks")
    for line in reports:
        f = fields(line)
        if int(f["capacityViolations"]) != 0:
            failures.append(f"capacity violations at tick {f['tick']}")
        if int(f["poolExhaustions"]) != 0:
            failures.append(f"pool exhaustion at tick {f['tick']}")
    print("\n".join(timing))
    return "\n".join(failures) or None


def sockets(args):
    code, reports, _, err = run(args, args.seed)
    if code != 0:
        return f"the match failed: {err}"
    if not reports:
        return "no report line"
    last = fields(reports[-1])
    for team in "AB":
        if int(last[f"{team}.socketsDestroyed"]) > int(last[f"{team}.socketDamage"]):
            return f"team {team} destroyed more sockets than it damaged"
    if all(int(last[f"{team}.socketsDestroyed"]) < 1 for team in "AB"):
        return f"no enemy socket destroyed by tick {last['tick']}"
    return None


CHECKS = {"determinism": determinism, "criteria": criteria, "sockets": sockets}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=tuple(CHECKS))
    parser.add_argument("--runner", required=True)
    parser.add_argument("--arena", required=True)
    parser.add_argument("--ship", required=True)
    parser.add_argument("--ticks", type=int, default=36000)
    parser.add_argument("--seed", type=int, default=42)
    args = parser.parse_args()
    failure = CHECKS[args.check](args)
    if failure:
        print(failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
