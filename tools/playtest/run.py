#!/usr/bin/python3
"""The playtest driver: runs the game windowless with the headless host and judges the run by
its log lines.

    run.py SCENARIO [--preset P] [--clock real|fixed60] [--ticks N] [--seed S] [--timeout SEC]
           [--log PATH] [--repeat 2] [--package DIR] [--executable PATH]

The game (`dravmark` of build/<preset>/package unless --executable names another) runs in the
package folder with DRAV_HEADLESS_HOST=1, a hidden window, OpenAL's null device, temporary HOME
and XDG folders and the scenario's variables; stdout and stderr share one pipe. A run ends on
the pass line (then waits up to 30 s for the exit), a failure line, an unexpected exit or the
timeout (SIGTERM to its process group, SIGKILL 15 s later). Exits 0 only on a pass; otherwise
names the last tagged line. Networked scenarios start several processes that share a run id and
publishes the start file, by rename, once every process wrote its ready line. --repeat 2 runs
the scenario twice and requires the same power-grid AI checkpoint and sample lines.
"""
import argparse
import dataclasses
import os
import queue
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scenarios import SCENARIOS  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BASE_VARIABLES = {"DRAV_HEADLESS_HOST": "1", "TESSERAN_HIDE_WINDOW": "1",
                  "TESSERAN_CANDIDATE": "1", "ALSOFT_DRIVERS": "null"}
PASS_EXIT_WAIT = 30.0
KILL_GRACE = 15.0
LATE_LINES_WAIT = 5.0
START_MAGIC = "drav-network-pilot-start-v1"
TAGGED = re.compile(r"^\[[^\]]+\]")
COMPARED = re.compile(r"^\[power-grid-ai\] (checkpoint|sample) ")


@dataclasses.dataclass
class Outcome:
    passed: bool
    reason: str
    last_tagged: str = ""
    lines: list = dataclasses.field(default_factory=list)
    statuses: list = dataclasses.field(default_factory=list)


class Child:
    """One game process in its own process group, its output read line by line."""

    def __init__(self, index, command, cwd, env):
        self.index = index
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.lines = queue.Queue()
        self.ended = False  # the pipe reached its end
        self.ready = False
        self.passed_at = None
        self.asked_to_stop = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.put(raw.decode("utf-8", errors="replace").rstrip("\r\n"))
        self.lines.put(None)

    def ask_to_stop(self):
        """SIGTERM to the whole group; the game ends its run as on a close request."""
        self.asked_to_stop = True
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    def stop(self, grace):
        """SIGTERM to the whole group, SIGKILL after the grace period."""
        if self.process.poll() is not None:
            return
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            self.process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


def publish_start_file(path, run_id):
    """The whole line appears at once: written beside the target, then renamed over it."""
    folder = os.path.dirname(path) or "."
    handle, temporary = tempfile.mkstemp(prefix=".start-", dir=folder)
    with os.fdopen(handle, "w") as out:
        out.write(f"{START_MAGIC}:{run_id}\n")
        out.flush()
        os.fsync(out.fileno())
    os.rename(temporary, path)


def run_scenario(scenario, command, cwd, environments, timeout, log=None, start_file=None,
                 run_id=None, kill_grace=KILL_GRACE, pass_wait=PASS_EXIT_WAIT, echo=None):
    """Runs one process per environment and judges the run. `echo` receives every line."""
    children = [Child(i, command, cwd, env) for i, env in enumerate(environments)]
    outcome = Outcome(False, "")
    published = False
    deadline = time.monotonic() + timeout

    def finish(passed, reason):
        for child in children:
            child.stop(kill_grace)
        # What a stopped game still wrote on its way out (its deferred lines among them) is kept
        # in the record, though it no longer changes the verdict.
        drain_deadline = time.monotonic() + LATE_LINES_WAIT
        for child in children:
            while not child.ended:
                try:
                    line = child.lines.get(timeout=max(0.0, drain_deadline - time.monotonic()))
                except queue.Empty:
                    break
                if line is None:
                    child.ended = True
                    break
                shown = line if len(children) == 1 else f"<{child.index}> {line}"
                outcome.lines.append(shown)
                if log is not None:
                    log.write(shown + "\n")
                if echo is not None:
                    echo(shown)
        outcome.passed = passed
        outcome.reason = reason
        outcome.statuses = [child.process.returncode for child in children]
        return outcome

    while True:
        now = time.monotonic()
        if now >= deadline:
            return finish(False, "timeout")
        progressed = False
        for child in children:
            while True:
                try:
                    line = child.lines.get_nowait()
                except queue.Empty:
                    break
                progressed = True
                if line is None:
                    child.ended = True
                    break
                shown = line if len(children) == 1 else f"<{child.index}> {line}"
                outcome.lines.append(shown)
                if log is not None:
                    log.write(shown + "\n")
                if echo is not None:
                    echo(shown)
                if TAGGED.match(line):
                    outcome.last_tagged = shown
                if child.passed_at is None and scenario.passes(line):
                    child.passed_at = time.monotonic()
                elif scenario.fails(line):
                    return finish(False, "failure line")
                if scenario.ready_pattern and re.search(scenario.ready_pattern, line):
                    child.ready = True
        if start_file is not None and not published and all(c.ready for c in children):
            publish_start_file(start_file, run_id)
            published = True
        for child in children:
            status = child.process.poll()
            if status is None or not child.ended:
                if scenario.run_after_pass and child.passed_at is not None:
                    # The run goes on for a while after its pass line, then is asked to stop.
                    running = time.monotonic() - child.passed_at
                    if not child.asked_to_stop and running >= scenario.run_after_pass:
                        child.ask_to_stop()
                    if running > scenario.run_after_pass + pass_wait:
                        return finish(False, "no exit after the stop request")
                    continue
                if child.passed_at is not None and time.monotonic() - child.passed_at > pass_wait:
                    return finish(False, "no exit after the pass line")
                continue
            if child.passed_at is None:
                return finish(False, f"unexpected exit status {status}")
            if scenario.run_after_pass and not child.asked_to_stop:
                return finish(False, "exit before the run after the pass line ended")
            if status != scenario.exit_status:
                return finish(False, f"exit status {status}, expected {scenario.exit_status}")
        if all(c.passed_at is not None and c.ended and c.process.poll() is not None
               for c in children):
            for pattern in scenario.required_patterns:
                if not any(re.search(pattern, line) for line in outcome.lines):
                    return finish(False, f"no line matching {pattern}")
            return finish(True, "passed")
        if not progressed:
            time.sleep(0.02)


def clean_environment(scratch, index, extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DRAV_", "TESSERAN_"))}
    home = os.path.join(scratch, f"home-{index}")
    env["HOME"] = home
    for name in ("XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env[name] = os.path.join(home, name.lower())
    env.update(BASE_VARIABLES)
    env.update(extra)
    return env


def scenario_run(scenario, args, executable, package, log):
    scratch = tempfile.mkdtemp(prefix="drav-playtest-")
    try:
        variables = dict(scenario.variables)
        if args.clock:
            variables["DRAV_HEADLESS_CLOCK"] = args.clock
        if args.ticks is not None and scenario.ticks_variable:
            variables[scenario.ticks_variable] = args.ticks
        if args.seed is not None and scenario.seed_variable:
            variables[scenario.seed_variable] = args.seed
        start_file = run_id = None
        if scenario.processes > 1:
            run_id = secrets.token_hex(16)
            start_file = os.path.join(scratch, "pilot-start")
            variables["DRAV_HEADLESS_SCRIPTED_PILOT_START_ID"] = run_id
            variables["DRAV_HEADLESS_SCRIPTED_PILOT_START_FILE"] = start_file
            variables["DRAV_NETWORK_BEAM_SCENARIO"] = "owner-contact-v1"
        environments = [clean_environment(scratch, i, variables)
                        for i in range(scenario.processes)]
        # Fixture arenas are generated beside the package folder, never into it.
        fixtures = os.path.join(os.path.dirname(package), "fixture-arenas")
        command = [executable] + [a.replace("{package}", package).replace("{fixtures}", fixtures)
                                  for a in scenario.arguments]
        return run_scenario(scenario, command, package, environments, args.timeout or
                            scenario.timeout, log=log, start_file=start_file, run_id=run_id,
                            echo=print)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--preset", default="ci")
    parser.add_argument("--clock", choices=("real", "fixed60"))
    parser.add_argument("--ticks")
    parser.add_argument("--seed")
    parser.add_argument("--timeout", type=float)
    parser.add_argument("--log")
    parser.add_argument("--repeat", type=int, choices=(1, 2), default=1)
    parser.add_argument("--package")
    parser.add_argument("--executable")
    args = parser.parse_args(argv)
    scenario = SCENARIOS[args.scenario]
    package = os.path.abspath(args.package or os.path.join(ROOT, "build", args.preset, "package"))
    executable = os.path.abspath(args.executable or os.path.join(package, "dravmark"))
    log = open(args.log, "w") if args.log else None
    try:
        outcomes = [scenario_run(scenario, args, executable, package, log)
                    for _ in range(args.repeat)]
    finally:
        if log is not None:
            log.close()
    for i, outcome in enumerate(outcomes):
        if not outcome.passed:
            print(f"[playtest] failed scenario={scenario.name} run={i + 1} "
                  f"reason=\"{outcome.reason}\" last=\"{outcome.last_tagged}\"")
            return 1
    if len(outcomes) == 2:
        first, second = ([l for l in o.lines if COMPARED.match(l)] for o in outcomes)
        if first != second:
            differing = next((a, b) for a, b in zip(first + [""], second + [""]) if a != b)
            print(f"[playtest] failed scenario={scenario.name} reason=\"runs differ\" "
                  f"first=\"{differing[0]}\" second=\"{differing[1]}\"")
            return 1
    print(f"[playtest] passed scenario={scenario.name} runs={len(outcomes)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
