"""dravmark answers --help, -h and no argument with the ten-line usage and refuses other
arguments with exit status 2."""
import subprocess
import sys


def main() -> int:
    exe = sys.argv[1]
    failures = []
    for args in (["--help"], ["-h"], []):
        run = subprocess.run([exe, *args], capture_output=True, text=True)
        lines = run.stdout.splitlines()
        if run.returncode != 0 or len(lines) != 10:
            failures.append(f"{args}: status {run.returncode}, {len(lines)} lines")
            continue
        first = (f"Usage: {exe} [--mode game|forge|editor|playtest] [--map PATH] "
                 "[--watch PATH] [--selection PATH]")
        if lines[0] != first or lines[9] != f"       {exe} --tooling-capabilities":
            failures.append(f"{args}: unexpected usage text {lines[0]!r} ... {lines[9]!r}")
    bogus = subprocess.run([exe, "--bogus"], capture_output=True, text=True)
    if bogus.returncode != 2 or bogus.stderr != "Unknown option: --bogus\n":
        failures.append(f"--bogus: status {bogus.returncode}, stderr {bogus.stderr!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
