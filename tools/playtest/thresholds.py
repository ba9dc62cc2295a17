#!/usr/bin/python3
"""Measures the acceptance limits and writes their record.

    thresholds.py [--preset P] [--package DIR] [--executable PATH] [--output FILE] [--quick]

Every run uses the fixed clock and DRAV_ACCEPTANCE_MEASURE=1, under which the fixtures add
"[acceptance-measure]" lines: the power-grid AI run at seeds 24024 to 24033 for 1200 ticks and at
two seeds for 7200 ticks, the bot parity run on each generated arena of the package, and each
server-staged smoke once ("quantity=<key> value=<v> limit=<l>" lines). The
record (docs/acceptance/thresholds.md by default) gives per limit its described and project
values, the runs, the passes, the measured minimum, median and maximum, the command and the
commit. --quick makes one run of each kind (for trying the tool, not for the record).

A limit changes only when the record shows the project's worst case missing it with the cause
traced to physics; the new value keeps a 1.5x margin and its comment names the record row.
"""
import argparse
import dataclasses
import os
import re
import statistics
import subprocess
import sys
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402
from scenarios import SCENARIOS  # noqa: E402

MEASURE = re.compile(r"^\[acceptance-measure\] fixture=(?P<fixture>\S+) (?P<rest>.*)$")
FIELD = re.compile(r"(\w+)=(\S+)")


@dataclasses.dataclass(frozen=True)
class Limit:
    """One limit: where its measure comes from and its two values."""
    name: str
    fixture: str
    key: str  # the stage (bot parity) or the counter (power-grid AI)
    unit: str
    described: float
    project: float
    physics_bound: bool = True
    # A power-grid AI measure is a floor (the value must reach the limit) or a ceiling.
    at_least: bool = False
    # A ceiling the value must stay below (a timeout that fails on reaching it).
    below: bool = False
    # Above 0: the value must lie within this distance of the limit.
    tolerance: float = 0.0

    def holds(self, value):
        if self.tolerance > 0:
            return abs(value - self.project) <= self.tolerance
        if self.below:
            return value < self.project
        return value >= self.project if self.at_least else value <= self.project


LIMITS = (
    # Checked against each ship's own counter; no stage measures it.
    Limit("materialisation ticks before the corridor", "bot-parity", "materialization", "ticks",
          300, 300),
    Limit("wait for the corridor's ships", "bot-parity", "arm-corridor", "ticks", 3600, 3600,
          physics_bound=False),
    Limit("blocked decisions", "bot-parity", "await-blocked", "decisions", 9, 9),
    Limit("clear-fire decisions", "bot-parity", "await-clear-fire", "decisions", 121, 121),
    Limit("guided release", "bot-parity", "fire-guided", "ticks", 8, 8),
    Limit("guided threat", "bot-parity", "await-guided-launch", "ticks", 120, 120),
    Limit("flare defence", "bot-parity", "await-flare-defence", "ticks", 300, 300),
    Limit("graph evidence", "bot-parity", "await-graph-evidence", "ticks", 1800, 1800),
    Limit("plasma cadence per pair", "bot-parity", "plasma-cadence", "ticks", 900, 900),
    Limit("stuck recoveries", "power-grid-ai", "stuckRecoveries", "recoveries", 240, 240),
    Limit("bot displacement squared", "power-grid-ai", "minimumDisplacementSquared", "units^2",
          4.0, 4.0, at_least=True),
) + (
    # The server-staged smokes' "quantity=" lines.
    Limit("wall first impact", "wall-impact", "firstImpactFrames", "ticks", 91, 91, below=True),
    Limit("wall inward speed, straight boost", "wall-impact", "inward-straight-boost", "units/s",
          450, 450, at_least=True),
    Limit("wall inward speed, slope", "wall-impact", "inward-rift-south-wall-slope", "units/s",
          100, 100, at_least=True),
    Limit("wall bounce speed", "wall-impact", "bounce", "units/s", 16.01, 16.01),
    Limit("wall damage", "wall-impact", "damage", "points", 6, 6, tolerance=0.05),
    Limit("wall shield damage", "wall-impact", "shieldDamage", "points", 4, 4, tolerance=0.05),
    Limit("wall armour damage", "wall-impact", "armorDamage", "points", 2, 2, tolerance=0.05),
    Limit("glide start support", "hover-glide", "startSupport", "units", -15, -15,
          physics_bound=False),
    Limit("glide highest support", "hover-glide", "highestSupport", "units", 9, 9,
          physics_bound=False, at_least=True),
    Limit("glide clearance minimum", "hover-glide", "clearanceMin", "units", 3.2, 3.2,
          at_least=True),
    Limit("glide clearance maximum", "hover-glide", "clearanceMax", "units", 10.51573, 10.51573),
    Limit("glide distance", "hover-glide", "distance", "units", 300, 300, at_least=True),
    Limit("seam traversal", "terrain-metal-seam", "traversalFrames", "ticks", 240, 240),
    Limit("seam retained speed", "terrain-metal-seam", "retainedRatio", "ratio", 0.72, 0.72,
          at_least=True),
    Limit("seam stall", "terrain-metal-seam", "stallMax", "ticks", 6, 6),
    Limit("seam clearance minimum", "terrain-metal-seam", "clearanceMin", "units", 3.2, 3.2,
          at_least=True),
) + tuple(
    limit for route in ("hangar", "underpass") for limit in (
        Limit(f"{route} visible tilt", "ship-surface-attitude", f"{route}-maxTilt", "radians",
              0.13962634, 0.13962634, physics_bound=False, at_least=True),
        Limit(f"{route} angular speed", "ship-surface-attitude", f"{route}-maxAngularSpeed",
              "radians/s", 1.222, 1.222),
        Limit(f"{route} angular acceleration", "ship-surface-attitude",
              f"{route}-maxAngularAcceleration", "radians/s^2", 3.86, 3.86),
        Limit(f"{route} angular step", "ship-surface-attitude", f"{route}-maxAngularStep",
              "radians", 0.022333335, 0.022333335),
        Limit(f"{route} hull clearance", "ship-surface-attitude", f"{route}-minHullClearance",
              "units", -0.05, -0.05, at_least=True),
        Limit(f"{route} yaw error", "ship-surface-attitude", f"{route}-maxYawError", "degrees",
              0.01, 0.01)))

# The smoke runs measured once each.
SMOKES = ("wall-impact-straight-boost", "wall-impact-slope", "hover-glide",
          "ship-surface-attitude", "terrain-metal-seam")


def measures(lines):
    """The measure lines as (fixture, fields) pairs, in order."""
    out = []
    for line in lines:
        match = MEASURE.match(line)
        if match:
            out.append((match.group("fixture"), dict(FIELD.findall(match.group("rest")))))
    return out


@dataclasses.dataclass
class Tally:
    runs: int = 0
    passes: int = 0
    values: list = dataclasses.field(default_factory=list)


def tally(limits, runs):
    """Per limit: the runs that measured it, those that stayed within it, and the values.

    `runs` holds one list of measure lines per run. A bot parity stage counts as passed when it
    was left (not timed out); a power-grid AI measure when it is within its limit, whatever other
    gate the run failed (a short run cannot complete a tower assault, yet its bots moved)."""
    out = {limit.name: Tally() for limit in limits}
    for lines in runs:
        found = measures(lines)
        for limit in limits:
            t = out[limit.name]
            values = []
            passed = True
            for fixture, fields in found:
                if fixture != limit.fixture:
                    continue
                if limit.fixture == "bot-parity":
                    if fields.get("stage") != limit.key or "used" not in fields:
                        continue
                    values.append(float(fields["used"]))
                    passed = passed and fields.get("outcome") == "left"
                elif "quantity" in fields:
                    if fields["quantity"] != limit.key or "value" not in fields:
                        continue
                    value = float(fields["value"])
                    values.append(value)
                    passed = passed and limit.holds(value)
                elif limit.key in fields:
                    value = float(fields[limit.key])
                    values.append(value)
                    passed = passed and limit.holds(value)
            if values:
                t.runs += 1
                t.passes += 1 if passed else 0
                t.values.extend(values)
    return out


def number(value):
    return f"{value:g}"


def render(limits, tallies, command, commit):
    rows = ["# Acceptance limits", "",
            "Measured with the fixed clock by `tools/playtest/thresholds.py`. A limit changes only "
            "when its worst case below misses it with the cause traced to physics; the new value "
            "keeps a 1.5x margin.", "",
            f"Command: `{command}`", "", f"Commit: `{commit}`", "",
            "| Limit | Fixture | Measure | Unit | Described | Project | Runs | Passes | Min | "
            "Median | Max |",
            "|---|---|---|---|---|---|---|---|---|---|---|"]
    for limit in limits:
        t = tallies[limit.name]
        if t.values:
            low, mid, high = (number(min(t.values)), number(statistics.median(t.values)),
                              number(max(t.values)))
        else:
            low = mid = high = "-"
        rows.append(f"| {limit.name} | {limit.fixture} | {limit.key} | {limit.unit} | "
                    f"{number(limit.described)} | {number(limit.project)} | {t.runs} | "
                    f"{t.passes} | {low} | {mid} | {high} |")
    return "\n".join(rows) + "\n"


def generated_arenas(package):
    maps = os.path.join(package, "Maps")
    suffix = ".runtime-arena.json"
    return sorted(name[:-len(suffix)] for name in os.listdir(maps) if name.endswith(suffix))


def plan(package, quick):
    """(scenario, ticks, seed, extra arguments) of every run."""
    seeds = [24024] if quick else list(range(24024, 24034))
    runs = [("ai-stress", "1200", str(seed), ()) for seed in seeds]
    runs += [("ai-stress", "7200", str(seed), ()) for seed in ([24024] if quick else
                                                                   [24024, 24025])]
    arenas = generated_arenas(package)
    for arena in arenas[:1] if quick else arenas:
        runs.append(("bot-parity", None, None,
                     ("--map", f"{{package}}/Maps/{arena}.runtime-arena.json")))
    runs += [(name, None, None, ()) for name in SMOKES]
    return runs


def measured_run(name, ticks, seed, arguments, executable, package):
    scenario = SCENARIOS[name]
    scenario = dataclasses.replace(
        scenario,
        arguments=tuple(a for a in scenario.arguments if a not in ("--map",) and
                        not a.endswith(".runtime-arena.json")) + tuple(arguments)
        if arguments else scenario.arguments,
        variables=scenario.variables + (("DRAV_ACCEPTANCE_MEASURE", "1"),))
    args = types.SimpleNamespace(clock="fixed60", ticks=ticks, seed=seed, timeout=None)
    return run.scenario_run(scenario, args, executable, package, None)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preset", default="ci")
    parser.add_argument("--package")
    parser.add_argument("--executable")
    parser.add_argument("--output", default=os.path.join(run.ROOT, "docs", "acceptance",
                                                         "thresholds.md"))
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args(argv)
    package = os.path.abspath(args.package or os.path.join(run.ROOT, "build", args.preset,
                                                           "package"))
    executable = os.path.abspath(args.executable or os.path.join(package, "dravmark"))
    lines = []
    for name, ticks, seed, arguments in plan(package, args.quick):
        outcome = measured_run(name, ticks, seed, arguments, executable, package)
        print(f"[thresholds] run scenario={name} ticks={ticks} seed={seed} "
              f"passed={int(outcome.passed)} reason=\"{outcome.reason}\"")
        lines.append(outcome.lines)
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=run.ROOT,
                            capture_output=True, text=True).stdout.strip() or "unknown"
    command = "tools/playtest/thresholds.py" + (" --quick" if args.quick else "")
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w") as out:
        out.write(render(LIMITS, tally(LIMITS, lines), command, commit))
    print(f"[thresholds] written {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
