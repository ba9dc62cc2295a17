"""Self-tests of the thresholds record: measure lines are parsed, tallied per limit (runs,
passes, values) and rendered as the record's rows. Prints each fault and exits 1, or "ok"."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import thresholds  # noqa: E402

FAULTS = []


def expect(condition, text):
    if not condition:
        FAULTS.append(text)


def line(stage, used, limit, unit, outcome):
    return (f"[acceptance-measure] fixture=bot-parity stage={stage} used={used} limit={limit} "
            f"unit={unit} outcome={outcome}")


RUNS = [
    ["[bot-parity] corridor=armed shooter=1 friendly=0 target=6 owner=product-authority",
     line("await-blocked", 2, 9, "decisions", "left"),
     line("await-clear-fire", 40, 121, "decisions", "left"),
     line("plasma-cadence", 300, 900, "ticks", "left"),
     line("plasma-cadence", 500, 900, "ticks", "left")],
    [line("await-blocked", 9, 9, "decisions", "timeout")],
    ["[acceptance-measure] fixture=power-grid-ai failedGates=none stuckRecoveries=12 "
     "minimumDisplacementSquared=30.5"],
    ["[acceptance-measure] fixture=power-grid-ai failedGates=10 stuckRecoveries=241 "
     "minimumDisplacementSquared=2.5"],
    # A short run fails the tower assault; its measures still stand on their own limits.
    ["[acceptance-measure] fixture=power-grid-ai failedGates=4,5 stuckRecoveries=240 "
     "minimumDisplacementSquared=4.0"],
]

tallies = thresholds.tally(thresholds.LIMITS, RUNS)
blocked = tallies["blocked decisions"]
expect((blocked.runs, blocked.passes, blocked.values) == (2, 1, [2.0, 9.0]),
       f"blocked decisions: {blocked}")
cadence = tallies["plasma cadence per pair"]
expect((cadence.runs, cadence.passes, cadence.values) == (1, 1, [300.0, 500.0]),
       f"plasma cadence: {cadence}")
stuck = tallies["stuck recoveries"]
expect((stuck.runs, stuck.passes, stuck.values) == (3, 2, [12.0, 241.0, 240.0]),
       f"stuck recoveries: {stuck}")
moved = tallies["bot displacement squared"]
expect((moved.runs, moved.passes, moved.values) == (3, 2, [30.5, 2.5, 4.0]),
       f"displacement: {moved}")
expect(tallies["guided release"].runs == 0, "a stage no run left is not measured")
expect(thresholds.measures(["[acceptance-measure]fixture=x"]) == [], "a malformed line is skipped")

record = thresholds.render(thresholds.LIMITS, tallies, "tools/playtest/thresholds.py", "abc1234")
expect("| blocked decisions | bot-parity | await-blocked | decisions | 9 | 9 | 2 | 1 | 2 | 5.5 | 9 |"
       in record, "the blocked row:\n" + record)
expect("| stuck recoveries | power-grid-ai | stuckRecoveries | recoveries | 240 | 240 | 3 | 2 | 12 | "
       "240 | 241 |" in record, "the stuck row:\n" + record)
expect("| guided release | bot-parity | fire-guided | ticks | 8 | 8 | 0 | 0 | - | - | - |" in record,
       "an unmeasured row:\n" + record)
expect("Commit: `abc1234`" in record and "Command: `tools/playtest/thresholds.py`" in record,
       "command and commit")

# The plan: ten seeds at 1200 ticks, two at 7200, one bot parity run per generated arena.
original = thresholds.generated_arenas
thresholds.generated_arenas = lambda package: ["iron-meridian", "rift-crucible"]
try:
    runs = thresholds.plan("/nowhere", quick=False)
finally:
    thresholds.generated_arenas = original
expect([r[1:3] for r in runs if r[0] == "ai-stress"] ==
       [("1200", str(s)) for s in range(24024, 24034)] + [("7200", "24024"), ("7200", "24025")],
       f"the AI runs: {runs}")
expect([r[3] for r in runs if r[0] == "bot-parity"] ==
       [("--map", "{package}/Maps/iron-meridian.runtime-arena.json"),
        ("--map", "{package}/Maps/rift-crucible.runtime-arena.json")], f"the parity runs: {runs}")

# The smokes' quantity lines: floors, ceilings, a timeout reached and a tolerance band.
def quantity(fixture, key, value, limit):
    return f"[acceptance-measure] fixture={fixture} quantity={key} value={value} limit={limit}"


SMOKE_RUNS = [
    [quantity("terrain-metal-seam", "retainedRatio", "1.1", "0.72"),
     quantity("wall-impact", "firstImpactFrames", "90", "91"),
     quantity("wall-impact", "damage", "6.04", "6")],
    [quantity("terrain-metal-seam", "retainedRatio", "0.5", "0.72"),
     quantity("wall-impact", "firstImpactFrames", "91", "91"),
     quantity("wall-impact", "damage", "6.06", "6"),
     # Another fixture's key of the same name is not this limit's.
     quantity("hover-glide", "clearanceMin", "1", "3.2")],
]
smoke = thresholds.tally(thresholds.LIMITS, SMOKE_RUNS)
for name, expected in (("seam retained speed", (2, 1, [1.1, 0.5])),
                       ("wall first impact", (2, 1, [90.0, 91.0])),
                       ("wall damage", (2, 1, [6.04, 6.06])),
                       ("seam clearance minimum", (0, 0, [])),
                       ("glide clearance minimum", (1, 0, [1.0]))):
    t = smoke[name]
    expect((t.runs, t.passes, t.values) == expected, f"{name}: {t}")
expect(smoke["stuck recoveries"].runs == 0, "a quantity line is no power-grid AI measure")
expect([r for r in runs if r[0] in thresholds.SMOKES] ==
       [(name, None, None, ()) for name in thresholds.SMOKES], f"the smoke runs: {runs}")
expect(all(name in __import__("scenarios").SCENARIOS for name in thresholds.SMOKES),
       "every smoke run is a scenario")

for fault in FAULTS:
    print("FAULT:", fault)
print("ok" if not FAULTS else f"{len(FAULTS)} faults")
sys.exit(1 if FAULTS else 0)
