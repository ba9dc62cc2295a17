#!/usr/bin/python3
"""The suite's test times kept with the sources, so that a fresh build directory's ctest starts
the longest tests first.

ctest orders a parallel run by the times of earlier runs (Testing/Temporary/CTestCostData.txt);
a fresh clone has none, and then ctest starts the tests in the order they are declared: the
two-minute display rows, declared last, started at the end of the run and drew it out by minutes
after everything else had finished.

    test_costs.py seed BUILD_DIR TABLE    give a build directory without a cost record the table's
                                          times (one earlier run each); one that has its own
                                          record keeps it
    test_costs.py write BUILD_DIR TABLE [--min-seconds S]
                                          write the times of the build directory's last run
                                          (every test of at least S seconds, 1 by default) into
                                          the table

The table holds a line "NAME SECONDS" per test, longest first, after comment lines starting
with "#". A name ctest does not know is passed over by ctest itself.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_times  # noqa: E402

HEADER = """# Seconds each test took in a whole run of the suite on 8 cores (tools/checks/test_costs.py
# write build/ci tests/test_costs.txt after ./test.sh). ./test.sh hands them to a build directory
# without a record of its own, so that ctest starts the longest tests first.
"""


def cost_record(build_dir):
    return os.path.join(build_dir, "Testing", "Temporary", "CTestCostData.txt")


def read_table(path):
    """[(name, seconds)] of the table, in its order."""
    rows = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split()
            if len(parts) != 2:
                raise ValueError(f"{path}:{number}: expected NAME SECONDS, got {line!r}")
            try:
                seconds = float(parts[1])
            except ValueError:
                raise ValueError(f"{path}:{number}: {parts[1]!r} is not a number of seconds")
            if not seconds >= 0.0:
                raise ValueError(f"{path}:{number}: {parts[1]!r} is not a number of seconds")
            rows.append((parts[0], seconds))
    return rows


def seed(build_dir, table_path):
    """Writes the build directory's cost record from the table unless it has one; the line said."""
    record = cost_record(build_dir)
    if os.path.exists(record):
        return f"test costs: {record} kept (ctest's record of earlier runs)"
    rows = read_table(table_path)
    os.makedirs(os.path.dirname(record), exist_ok=True)
    with open(record + ".tmp", "w", encoding="utf-8") as out:
        # ctest's own layout: name, runs so far, mean seconds; then "---" and the tests that
        # failed last (none: a failed test would be started before every other).
        for name, seconds in rows:
            out.write(f"{name} 1 {seconds:g}\n")
        out.write("---\n")
    os.replace(record + ".tmp", record)
    return f"test costs: {len(rows)} tests' times from {table_path} (longest first)"


def write(build_dir, table_path, min_seconds):
    """Writes the table from the times of the build directory's last run."""
    log_path = os.path.join(build_dir, "Testing", "Temporary", "LastTest.log")
    if not os.path.exists(log_path):
        raise ValueError(f"no run on record in {build_dir} ({log_path} is missing)")
    times = test_times.read_times(log_path)
    rows = sorted(((name, seconds) for name, seconds in times.items() if seconds >= min_seconds),
                  key=lambda row: (-row[1], row[0]))
    with open(table_path + ".tmp", "w", encoding="utf-8") as out:
        out.write(HEADER)
        for name, seconds in rows:
            out.write(f"{name} {seconds:.1f}\n")
    os.replace(table_path + ".tmp", table_path)
    return f"test costs: {len(rows)} of {len(times)} tests written to {table_path}"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    seeding = commands.add_parser("seed")
    seeding.add_argument("build_dir")
    seeding.add_argument("table")
    writing = commands.add_parser("write")
    writing.add_argument("build_dir")
    writing.add_argument("table")
    writing.add_argument("--min-seconds", type=float, default=1.0)
    args = parser.parse_args(argv)
    try:
        if args.command == "seed":
            print(seed(args.build_dir, args.table))
        else:
            print(write(args.build_dir, args.table, args.min_seconds))
    except (OSError, ValueError) as error:
        print(f"test_costs.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
