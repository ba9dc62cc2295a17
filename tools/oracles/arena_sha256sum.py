"""Digests of files as coreutils' sha256sum prints them: "<64 hex digits>  <path>" per line.

    arena_sha256sum.py PATH...
"""
import subprocess
import sys


def main():
    run = subprocess.run(["sha256sum", "--", *sys.argv[1:]], capture_output=True, text=True)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    return run.returncode


if __name__ == "__main__":
    sys.exit(main())
