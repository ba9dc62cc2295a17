"""Self-tests of the bot match's checks on made-up runner output: a match that meets every
criterion passes, and each single shortfall is named; the determinism check tells repeated,
diverging and drifting seeds apart and runs seed 43 only as far as it compares it. Prints each
fault and exits 1, or prints "ok"."""
import argparse
import os
import stat
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import headless_match_check  # noqa: E402

FAULTS = []


def expect(condition, text):
    if not condition:
        FAULTS.append(text)


def line(tick, **changes):
    fields = {"tick": str(tick), "digest": "ab" * 32}
    for team in "AB":
        fields.update({f"{team}.score": "1000", f"{team}.constructions": "3",
                       f"{team}.socketDamage": "40", f"{team}.socketsDestroyed": "2",
                       f"{team}.eliminations": "9", f"{team}.planRevision": "30"})
    fields.update({"activePilots": "24", "commandsApplied": "1000", "capacityViolations": "0",
                   "poolExhaustions": "0", "pendingDeployables": "0", "pilotShortfalls": "0",
                   "movedFromPads": "24"})
    fields.update({key.replace("_", "."): str(value) for key, value in changes.items()})
    return " ".join(f"{key}={value}" for key, value in fields.items())


def judge(directory, lines, code=0):
    runner = os.path.join(directory, "runner.py")
    with open(runner, "w", encoding="utf-8") as out:
        out.write("#!/usr/bin/python3\nimport sys\n")
        out.write(f"print({chr(10).join(lines + ['timing tick_mean_us=1'])!r})\n")
        out.write(f"sys.exit({code})\n")
    os.chmod(runner, os.stat(runner).st_mode | stat.S_IEXEC)
    args = argparse.Namespace(runner=runner, arena="a", ship="s", ticks=1200, seed=42)
    return headless_match_check.criteria(args)


def test_criteria(directory):
    good = [line(600), line(1200)]
    expect(judge(directory, good) is None, "a match meeting every criterion failed")
    rows = [
        ([line(600), line(1200, A_socketsDestroyed=0)], "team A never destroys an enemy socket"),
        ([line(600), line(1200, B_eliminations=0)], "team B never eliminates an enemy ship"),
        ([line(600), line(1200, A_constructions=0)], "team A never completes a construction"),
        ([line(600), line(1200, B_socketDamage=1)], "team B destroyed more sockets than it"),
        ([line(600), line(1200, pilotShortfalls=3)], "fewer than 24 active pilots"),
        ([line(600), line(1200, movedFromPads=23)], "only 23 of 24 bots left their pads"),
        ([line(600, capacityViolations=1), line(1200)], "capacity violations at tick 600"),
        ([line(600), line(1200, poolExhaustions=2)], "pool exhaustion at tick 1200"),
    ]
    for lines, wanted in rows:
        failure = judge(directory, lines)
        expect(failure is not None and wanted in failure, f"not named: {wanted} ({failure!r})")
    failed = judge(directory, good, code=1)
    expect(failed is not None and "the match failed" in failed, "a failed run passed")


# A runner whose digest at each 600th tick is the expression KIND of seed, tick and run (the
# count of the runner's starts); it records the --ticks of every start in ticks.txt beside itself.
DETERMINISM_RUNNER = """#!/usr/bin/python3
import os, sys
here = os.path.dirname(os.path.abspath(__file__))
argv = sys.argv[1:]
seed = int(argv[argv.index("--seed") + 1])
ticks = int(argv[argv.index("--ticks") + 1])
with open(os.path.join(here, "ticks.txt"), "a") as out:
    out.write(f"{seed}:{ticks}\\n")
with open(os.path.join(here, "ticks.txt")) as done:
    run = len(done.read().splitlines())
for tick in range(600, ticks + 1, 600):
    digest = KIND
    print(f"tick={tick} digest={digest}")
print("timing tick_mean_us=1")
"""


def determinism(directory, kind):
    runner = os.path.join(directory, "runner.py")
    record = os.path.join(directory, "ticks.txt")
    if os.path.exists(record):
        os.remove(record)
    with open(runner, "w", encoding="utf-8") as out:
        out.write(DETERMINISM_RUNNER.replace("KIND", kind))
    os.chmod(runner, os.stat(runner).st_mode | stat.S_IEXEC)
    args = argparse.Namespace(runner=runner, arena="a", ship="s", ticks=7200, seed=42)
    failure = headless_match_check.determinism(args)
    with open(record, encoding="utf-8") as f:
        return failure, f.read().split()


def test_determinism(directory):
    failure, starts = determinism(directory, "seed * tick")
    expect(failure is None, f"diverging seeds failed: {failure!r}")
    expect(starts == ["42:7200", "42:7200", "43:1200"],
           f"seed 43 not run to tick 1200 only: {starts}")
    rows = [("tick", "seed 43 repeats seed 42 up to tick 1200"),
            ("tick + (seed == 43) * (tick > 1200)", "seed 43 repeats seed 42 up to tick 1200"),
            ("tick * run", "seed 42 differs between runs")]
    for kind, wanted in rows:
        failure, _ = determinism(directory, kind)
        expect(failure is not None and wanted in failure, f"not named: {wanted} ({failure!r})")


def main():
    with tempfile.TemporaryDirectory() as directory:
        test_criteria(directory)
        test_determinism(directory)
    for fault in FAULTS:
        print(fault)
    if FAULTS:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
