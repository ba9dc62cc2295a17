"""Configuring refuses an unlabelled test and a forbidden floating-point flag."""
import subprocess
import sys
import tempfile
from pathlib import Path


def configure(source: Path, extra: list[str]) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as build:
        return subprocess.run(["cmake", "-S", str(source), "-B", build, "-G", "Ninja", *extra],
                              capture_output=True, text=True)


def main() -> int:
    root = Path(sys.argv[1])
    fixture = root / "tests" / "fixtures" / "unlabelled"
    failures = []

    unlabelled = configure(fixture, [f"-DDRAV_ROOT={root}", "-DFIXTURE_LABELS="])
    if unlabelled.returncode == 0 or "needs exactly one label" not in unlabelled.stderr:
        failures.append("an unlabelled test was accepted:\n" + unlabelled.stderr)

    two_labels = configure(fixture, [f"-DDRAV_ROOT={root}", "-DFIXTURE_LABELS=unit;slow"])
    if two_labels.returncode == 0 or "needs exactly one label" not in two_labels.stderr:
        failures.append("a test with two labels was accepted:\n" + two_labels.stderr)

    labelled = configure(fixture, [f"-DDRAV_ROOT={root}", "-DFIXTURE_LABELS=unit"])
    if labelled.returncode != 0:
        failures.append("a labelled test was refused:\n" + labelled.stderr)

    fast_math = configure(fixture, [f"-DDRAV_ROOT={root}", "-DFIXTURE_LABELS=unit",
                                    "-DCMAKE_CXX_FLAGS=-O2 -ffast-math"])
    if fast_math.returncode == 0 or "-ffast-math" not in fast_math.stderr:
        failures.append("-ffast-math was accepted:\n" + fast_math.stderr)

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
