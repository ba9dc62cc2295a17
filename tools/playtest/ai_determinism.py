#!/usr/bin/python3
"""The power-grid AI run's determinism on the fixed clock.

    ai_determinism.py [--ticks 2400] [--package DIR] [--executable PATH] [--require-pass]

Runs `ai-stress` twice at seed 24024 and once at seed 24025. The two runs of one seed must
write the same checkpoint and sample lines and end the same way (passed, or failed with the same
gate message); the other seed must give another stateHash at observed tick 600 and another
botPositionRows entry at some checkpoint both seeds wrote. The seed steers only the bots' fire
cadence and evasion, so their positions part once they fight (no bolt flies in the first 600
observed ticks). --require-pass also asks every run to pass (the complete line and exit 0).
Exits 0 when all holds, else prints the first fault and exits 1.
"""
import argparse
import os
import re
import sys
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402
from scenarios import SCENARIOS  # noqa: E402

# How a failing run ended: the runtime's gate message or the publisher's failure.
ENDING = re.compile(r"^\[(rendered-authority|power-grid-ai)\] update failed: ")
CHECKPOINT = re.compile(r"^\[power-grid-ai\] checkpoint .*?\btick=(\d+)\b")


def compared(outcome):
    return [line for line in outcome.lines if run.COMPARED.match(line)]


def ending(outcome):
    return (outcome.passed, [line for line in outcome.lines if ENDING.match(line)])


def checkpoints(outcome):
    """Per observed tick: stateHash and the botPositionRows entries of its checkpoint line."""
    out = {}
    for line in outcome.lines:
        match = CHECKPOINT.match(line)
        if match:
            fields = dict(part.split("=", 1) for part in line.split(" ") if "=" in part)
            out[int(match.group(1))] = (fields.get("stateHash"),
                                        fields.get("botPositionRows", "").split(","))
    return out


def judge(first, second, other, require_pass):
    """The first fault of three outcomes (seed A twice, seed B once), or None."""
    if require_pass:
        for name, outcome in (("first", first), ("second", second), ("other seed", other)):
            if not outcome.passed:
                return f"the {name} run did not pass: {outcome.reason} ({outcome.last_tagged})"
    a, b = compared(first), compared(second)
    if not a:
        return "the first run wrote no checkpoint or sample line"
    if a != b:
        differing = next((x, y) for x, y in zip(a + [""], b + [""]) if x != y)
        return f"the runs of one seed differ: \"{differing[0]}\" against \"{differing[1]}\""
    if ending(first) != ending(second):
        return f"the runs of one seed end differently: {ending(first)} against {ending(second)}"
    mine, theirs = checkpoints(first), checkpoints(other)
    if 600 not in mine or 600 not in theirs:
        return "a run wrote no checkpoint at observed tick 600"
    if mine[600][0] == theirs[600][0]:
        return f"the other seed repeats stateHash {mine[600][0]} at tick 600"
    common = sorted(set(mine) & set(theirs))
    if not any(mine[tick][1] != theirs[tick][1] for tick in common):
        ticks = ",".join(str(tick) for tick in common)
        return f"the other seed repeats every botPositionRows entry at ticks {ticks}"
    return None


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preset", default="ci")
    parser.add_argument("--package")
    parser.add_argument("--executable")
    parser.add_argument("--ticks", default="2400")
    parser.add_argument("--require-pass", action="store_true")
    args = parser.parse_args(argv)
    package = os.path.abspath(args.package or os.path.join(run.ROOT, "build", args.preset,
                                                           "package"))
    executable = os.path.abspath(args.executable or os.path.join(package, "dravmark"))
    scenario = SCENARIOS["ai-stress"]

    def one(seed):
        options = types.SimpleNamespace(clock="fixed60", ticks=args.ticks, seed=seed,
                                        timeout=None)
        outcome = run.scenario_run(scenario, options, executable, package, None)
        print(f"[ai-determinism] run seed={seed} passed={int(outcome.passed)} "
              f"reason=\"{outcome.reason}\" last=\"{outcome.last_tagged}\"")
        return outcome

    fault = judge(one("24024"), one("24024"), one("24025"), args.require_pass)
    if fault:
        print(f"[ai-determinism] failed: {fault}")
        return 1
    print("[ai-determinism] passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
