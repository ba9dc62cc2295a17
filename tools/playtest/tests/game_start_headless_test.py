"""Self-tests of the headless start's sector residency check: made-up logs with their verdicts.
Prints each fault and exits 1, or "ok"."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import game_start_headless  # noqa: E402

FAULTS = []


def trace(admitted, active=0, issued=0, completed=0, groups=13):
    return (f"[sector-residency] admitted={admitted} groups={groups} active={active} "
            f"issued={issued} completed={completed} cancelled=0 pressure=0 maxActive=2")


SOUND = ["[arena] loaded rift-crucible: 37 modules", trace("false"),
         "[title-residency] state=ready", trace("true"), trace("true", 1, 1),
         trace("true", 0, 1, 1)]

# (name, log, the verdict's start; None for a sound log)
CASES = [
    ("a sound run", SOUND, None),
    ("other lines between traces", SOUND[:2] + ["[sector-residencyx] other"] + SOUND[2:], None),
    ("no trace at all", SOUND[:1], "no sector trace"),
    ("never admitted", [trace("false"), trace("false", 1, 1)], "never admitted"),
    ("the same trace twice in a row", SOUND + [SOUND[-1]], "repeated line="),
    ("a repeat after another line is still a repeat", SOUND + ["[arena] x", SOUND[-1]],
     "repeated line="),
    ("the prefetch reported unavailable",
     SOUND + ["[sector-residency] prefetch=unavailable error=SourceDenied visibleDemand=active"],
     "unavailable line="),
    ("maxActive other than 2",
     SOUND + [trace("true", 2, 2, 1).replace("maxActive=2", "maxActive=3")], "malformed line="),
    ("a missing field", SOUND + [trace("true", 2, 2, 1).replace(" pressure=0", "")],
     "malformed line="),
    ("a negative counter", SOUND + [trace("true", -1, 2, 1)], "malformed line="),
    ("admitted neither true nor false", SOUND + [trace("yes")], "malformed line="),
    ("trailing text", SOUND + [trace("true", 1, 2, 1) + " extra"], "malformed line="),
    ("an unknown error spelling", SOUND + [
        "[sector-residency] prefetch=unavailable error= visibleDemand=active"], "malformed line="),
]

for name, log, verdict in CASES:
    got = game_start_headless.sector_residency_fault(log)
    if verdict is None:
        if got is not None:
            FAULTS.append(f"{name}: expected sound, got {got}")
    elif got is None or not got.startswith(verdict):
        FAULTS.append(f"{name}: expected {verdict!r}, got {got!r}")

for fault in FAULTS:
    print("FAULT:", fault)
print("ok" if not FAULTS else f"{len(FAULTS)} faults")
sys.exit(1 if FAULTS else 0)
