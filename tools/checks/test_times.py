#!/usr/bin/python3
"""Prints where the suite's time went after a ctest run: per label the number of tests, the
summed seconds of their processes and the longest test, then the slowest tests overall.

    test_times.py BUILD_DIR [--top N]

The times are ctest's own (Testing/Temporary/LastTest.log, "Test time" of every test run last);
the labels come from `ctest --show-only=json-v1`. A test run without a label is counted as
"(none)". Prints nothing and exits 0 when no run is on record, so a failed build does not hide
its own error behind this one.
"""
import argparse
import json
import os
import re
import subprocess
import sys

TEST_START = re.compile(r'^\d+/\d+ Testing: (.+)$')


def read_times(log_path):
    """{test name: seconds} from ctest's LastTest.log."""
    times = {}
    current = None
    with open(log_path, encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            started = TEST_START.match(line)
            if started:
                current = started.group(1)
                continue
            if current and line.startswith("Test time ="):
                times[current] = float(line.split("=", 1)[1].split()[0])
                current = None
    return times


def read_labels(build_dir):
    """({test name: first label}, {names of the tests that take no core}) of every test ctest
    knows in `build_dir`; a test takes a core through a "cores" requirement of its RESOURCE_GROUPS
    (a LAN match's groups name only other resources)."""
    # Listing the tests rewrites ctest's log of the last run as an empty run: keep the log of the
    # tests that ran (their output, the record of a failure) as it was.
    log_path = os.path.join(build_dir, "Testing", "Temporary", "LastTest.log")
    kept = None
    if os.path.exists(log_path):
        with open(log_path, "rb") as log:
            kept = log.read()
    try:
        shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build_dir,
                               capture_output=True, text=True, check=True)
    finally:
        if kept is not None:
            with open(log_path, "wb") as log:
                log.write(kept)
    labels = {}
    waiting = set()
    for test in json.loads(shown.stdout).get("tests", []):
        label = "(none)"
        takes_core = False
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS" and prop.get("value"):
                label = prop["value"][0]
            if prop.get("name") == "RESOURCE_GROUPS":
                takes_core = takes_core or any(
                    need.get(".type") == "cores" for group in prop.get("value") or []
                    for need in group.get("requirements", []))
        labels[test["name"]] = label
        if not takes_core:
            waiting.add(test["name"])
    return labels, waiting


def summary(times, labels, top, waiting=frozenset()):
    """The report's lines."""
    per_label = {}
    for name, seconds in times.items():
        entry = per_label.setdefault(labels.get(name, "(none)"), [0, 0.0, ("", 0.0)])
        entry[0] += 1
        entry[1] += seconds
        if seconds > entry[2][1]:
            entry[2] = (name, seconds)
    lines = ["test times: label, tests, process-seconds, longest"]
    for label, (count, total, (name, longest)) in sorted(per_label.items(),
                                                         key=lambda item: -item[1][1]):
        lines.append(f"  {label:<9} {count:>5} {total:>9.1f} s  {name} {longest:.1f} s")
    lines.append(f"  {'all':<9} {len(times):>5} {sum(times.values()):>9.1f} s")
    waited = [seconds for name, seconds in times.items() if name in waiting]
    if waited:
        lines.append(f"  of which {len(waited)} tests took no core (they wait on the clock or the "
                     f"network): {sum(waited):.1f} s")
    lines.append(f"slowest {top}:")
    for name, seconds in sorted(times.items(), key=lambda item: -item[1])[:top]:
        lines.append(f"  {seconds:>7.1f} s  {name} ({labels.get(name, '(none)')})")
    return lines


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--top", type=int, default=15)
    args = parser.parse_args(argv)
    log_path = os.path.join(args.build_dir, "Testing", "Temporary", "LastTest.log")
    if not os.path.exists(log_path):
        return 0
    times = read_times(log_path)
    if not times:
        return 0
    labels, waiting = read_labels(args.build_dir)
    print("\n".join(summary(times, labels, args.top, waiting)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
