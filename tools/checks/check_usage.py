"""dravmark answers --help and -h with the ten-line usage and refuses an unknown option with exit
status 2. Both go to the diagnostic log, which the first line names; the answer also reaches the
terminal that started the program, and a refusal ends with the failure notice naming the log."""
import os
import subprocess
import sys
import tempfile


def main() -> int:
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as state:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": state,
               "XDG_STATE_HOME": state}
        log = os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")
        first = (f"Usage: {exe} [--mode game|forge|editor|playtest] [--map PATH] "
                 "[--watch PATH] [--selection PATH]")
        last = f"       {exe} --tooling-capabilities"
        for args in (["--help"], ["-h"]):
            run = subprocess.run([exe, *args], capture_output=True, text=True, env=env)
            lines = run.stdout.splitlines()
            logged = open(log, encoding="utf-8").read().splitlines() if os.path.exists(log) else []
            if run.returncode != 0 or len(lines) != 10 or run.stderr:
                failures.append(f"{args}: status {run.returncode}, {len(lines)} lines, "
                                f"stderr {run.stderr!r}")
            elif lines[0] != first or lines[9] != last:
                failures.append(f"{args}: unexpected usage text {lines[0]!r} ... {lines[9]!r}")
            elif len(logged) != 11 or not logged[0].startswith("[windows-runtime] executable=") \
                    or logged[1:] != lines:
                failures.append(f"{args}: the log holds {logged!r}")
        bogus = subprocess.run([exe, "--bogus"], capture_output=True, text=True, env=env)
        notice = ("[windows-runtime-error] Dravmark could not start correctly.\n\n"
                  f"Diagnostic log:\n{log}\n\nExit code: 2\n")
        if bogus.returncode != 2 or bogus.stderr != "Unknown option: --bogus\n" + notice:
            failures.append(f"--bogus: status {bogus.returncode}, stderr {bogus.stderr!r}")
        logged = open(log, encoding="utf-8").read().splitlines() if os.path.exists(log) else []
        if logged[1:2] != ["Unknown option: --bogus"] or len(logged) != 12:
            failures.append(f"--bogus: the log holds {logged!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
