"""Self-tests of the bot match's criteria check on made-up runner output: a match that meets
every criterion passes, and each single shortfall is named. Prints each fault and exits 1, or
prints "ok"."""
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


def main():
    with tempfile.TemporaryDirectory() as directory:
        test_criteria(directory)
    for fault in FAULTS:
        print(fault)
    if FAULTS:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
