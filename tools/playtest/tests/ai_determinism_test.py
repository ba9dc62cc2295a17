"""Self-tests of the power-grid AI determinism judge over made-up outcomes: equal runs pass;
a differing sample line, a different ending, a repeated stateHash or repeated position rows at
tick 600, and a failed run under --require-pass are each named. Prints each fault and exits 1,
or "ok"."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import ai_determinism  # noqa: E402
from run import Outcome  # noqa: E402

FAULTS = []


def expect(condition, text):
    if not condition:
        FAULTS.append(text)


def checkpoint(tick, digest, rows):
    return (f"[power-grid-ai] checkpoint schema=power-grid-ai-authoritative-v17 tick={tick} "
            f"final=0 stateHash={digest} botAttackRows=0:8:-1:-1:0:0:0:0 botPositionRows={rows}")


ROWS = "0:1.000:2.000:3.000,1:4.000:5.000:6.000"


def outcome(digest="aa", rows=ROWS, sample="aa", passed=False,
            gate="both teams did not complete a tower assault", later=ROWS):
    lines = ["[power-grid-ai] armed scenario=power-grid-ai-v2 seed=24024",
             checkpoint(600, digest, rows), f"[power-grid-ai] sample tick=600 stateHash={sample}",
             checkpoint(1200, digest + "2", later)]
    if not passed:
        lines.insert(1, f"[rendered-authority] update failed: {gate}")
    return Outcome(passed, "passed" if passed else "failure line", lines=lines)


other = outcome(digest="bb", rows="0:1.000:2.000:3.000,1:4.500:5.000:6.000")
judge = ai_determinism.judge
expect(judge(outcome(), outcome(), other, False) is None, "equal runs of one seed")
expect("differ" in (judge(outcome(), outcome(sample="ab"), other, False) or ""),
       "a differing sample line")
expect("end differently" in (judge(outcome(), outcome(gate="another gate"), other, False) or ""),
       "a different gate message")
expect("repeats stateHash" in (judge(outcome(), outcome(), outcome(), False) or ""),
       "the other seed's stateHash")
expect("botPositionRows" in (judge(outcome(), outcome(), outcome(digest="bb"), False) or ""),
       "the other seed's position rows")
# The seeds may agree while nobody fights; a later checkpoint that parts them is enough.
parted_later = outcome(digest="bb", later="0:1.000:2.000:3.000,1:4.250:5.000:6.000")
expect(judge(outcome(), outcome(), parted_later, False) is None, "rows parting at tick 1200")
expect("did not pass" in (judge(outcome(), outcome(), other, True) or ""),
       "a failed run under --require-pass")
passing = outcome(passed=True)
expect(judge(passing, outcome(passed=True),
             outcome(passed=True, digest="bb", rows="0:0.000:2.000:3.000,1:4.000:5.000:6.000"),
             True) is None, "three passing runs under --require-pass")
expect("no checkpoint" in (judge(Outcome(False, "x"), Outcome(False, "x"), other, False) or ""),
       "runs without lines")

if FAULTS:
    print("\n".join(FAULTS))
    sys.exit(1)
print("ok")
