"""Self-tests of the playtest driver against a fake child: pass, failure line, wrong exit status,
unexpected exit, timeout (SIGTERM to the group, SIGKILL after the grace, last tagged line named)
and the start file of networked runs. Prints each fault and exits 1, or prints "ok"."""
import contextlib
import io
import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import run  # noqa: E402
from scenarios import SCENARIOS, Scenario  # noqa: E402

FAKE = os.path.join(HERE, "fake_child.py")
FAULTS = []

SCENARIO = Scenario(name="fake", pass_pattern=r"^\[fake\] done$",
                    failure_patterns=(r"^\[fake\] failed reason=",), timeout=20.0)


def expect(condition, text):
    if not condition:
        FAULTS.append(text)


def single(scratch, mode, scenario=SCENARIO, **extra):
    env = run.clean_environment(scratch, 0, {"FAKE_MODE": mode, **extra})
    return run.run_scenario(scenario, [FAKE], scratch, [env], scenario.timeout, kill_grace=1.0,
                            pass_wait=5.0)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie left for its adopter counts as gone.
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().split(") ")[1][0] != "Z"


def check_outcomes(scratch):
    outcome = single(scratch, "pass")
    expect(outcome.passed and outcome.statuses == [0], f"pass: {outcome}")
    expect(outcome.lines[-1] == "[fake] done", f"pass: lines {outcome.lines}")

    # A run that must also have written other lines passes only with them.
    required = Scenario(name="fake", pass_pattern=r"^\[fake\] done$", timeout=20.0,
                        required_patterns=(r"^\[fake\] working$",))
    outcome = single(scratch, "pass", required)
    expect(outcome.passed, f"required line present: {outcome}")
    missing = Scenario(name="fake", pass_pattern=r"^\[fake\] done$", timeout=20.0,
                       required_patterns=(r"^\[fake\] sample ",))
    outcome = single(scratch, "pass", missing)
    expect(not outcome.passed and outcome.reason.startswith("no line matching"),
           f"required line missing: {outcome}")

    outcome = single(scratch, "failure-line")
    expect(not outcome.passed and outcome.reason == "failure line", f"failure line: {outcome}")
    expect(outcome.last_tagged == "[fake] failed reason=broken", f"failure line: last tagged")
    expect(outcome.statuses[0] is not None and outcome.statuses[0] < 0,
           f"failure line: the child was not stopped: {outcome.statuses}")

    # What the stopped child writes on its way out is recorded but judges nothing.
    outcome = single(scratch, "flush-on-stop")
    expect(not outcome.passed and outcome.reason == "failure line", f"flush on stop: {outcome}")
    expect(outcome.lines[-1] == "[fake] deferred line", f"flush on stop: lines {outcome.lines}")
    expect(outcome.last_tagged == "[fake] failed reason=gate", "flush on stop: last tagged")

    outcome = single(scratch, "wrong-status")
    expect(not outcome.passed and outcome.reason == "exit status 3, expected 0",
           f"wrong status: {outcome}")
    expected_three = Scenario(name="three", pass_pattern=r"^\[fake\] done$", exit_status=3,
                              timeout=20.0)
    outcome = single(scratch, "wrong-status", scenario=expected_three)
    expect(outcome.passed, f"expected status 3: {outcome}")

    outcome = single(scratch, "early-exit")
    expect(not outcome.passed and outcome.reason == "unexpected exit status 0",
           f"early exit: {outcome}")
    expect(outcome.last_tagged == "[fake] leaving early", "early exit: last tagged")


def check_run_after_pass(scratch):
    runs_on = Scenario(name="runs-on", pass_pattern=r"^\[fake\] done$", timeout=20.0,
                       run_after_pass=1.0)
    started = time.monotonic()
    outcome = single(scratch, "runs-on", scenario=runs_on)
    expect(outcome.passed and outcome.statuses == [0], f"run after pass: {outcome}")
    expect(time.monotonic() - started >= 1.0, "run after pass: stopped before its time")
    # A run that ends by itself right after its pass line did not run on.
    outcome = single(scratch, "pass", scenario=runs_on)
    expect(not outcome.passed and outcome.reason == "exit before the run after the pass line ended",
           f"run after pass, early end: {outcome}")


def check_timeout(scratch):
    marker = os.path.join(scratch, "hang")
    short = Scenario(name="short", pass_pattern=r"^\[fake\] done$", timeout=1.5)
    started = time.monotonic()
    outcome = single(scratch, "hang", scenario=short, FAKE_MARKER=marker)
    elapsed = time.monotonic() - started
    expect(not outcome.passed and outcome.reason == "timeout", f"timeout: {outcome}")
    expect(outcome.last_tagged == "[fake] stuck", f"timeout: last tagged {outcome.last_tagged}")
    expect(os.path.exists(marker + ".sigterm"), "timeout: no SIGTERM reached the child")
    expect(outcome.statuses == [-9], f"timeout: not killed: {outcome.statuses}")
    # The grace of 1 s passes between SIGTERM and SIGKILL.
    expect(2.4 <= elapsed < 10, f"timeout: took {elapsed:.2f} s")
    grandchild = int(open(marker + ".grandchild").read())
    deadline = time.monotonic() + 5
    while alive(grandchild) and time.monotonic() < deadline:
        time.sleep(0.05)
    expect(not alive(grandchild), "timeout: the process group survived")

    # The driver's own verdict names the last tagged line.
    printed = io.StringIO()
    real_run = run.scenario_run
    try:
        run.scenario_run = lambda *a, **k: outcome
        with contextlib.redirect_stdout(printed):
            status = run.main(["headless-smoke", "--executable", FAKE, "--package", scratch])
    finally:
        run.scenario_run = real_run
    expect(status == 1, f"main: status {status}")
    expect(printed.getvalue() == '[playtest] failed scenario=headless-smoke run=1 '
           'reason="timeout" last="[fake] stuck"\n', f"main: {printed.getvalue()!r}")


def check_repeat(scratch):
    def outcome(state_hash):
        return run.Outcome(True, "passed", "", [
            "[power-grid-ai] armed scenario=power-grid-ai-v2",
            f"[power-grid-ai] checkpoint schema=1 tick=600 stateHash={state_hash}",
            "[power-grid-ai] sample tick=600 x=1", "[runtime] shutdown complete"])
    for hashes, status, text in (
            (("aa", "aa"), 0, "[playtest] passed scenario=ai-stress runs=2\n"),
            (("aa", "bb"), 1, '[playtest] failed scenario=ai-stress reason="runs differ" '
             'first="[power-grid-ai] checkpoint schema=1 tick=600 stateHash=aa" '
             'second="[power-grid-ai] checkpoint schema=1 tick=600 stateHash=bb"\n')):
        queue = [outcome(h) for h in hashes]
        printed = io.StringIO()
        real_run = run.scenario_run
        try:
            run.scenario_run = lambda *a, **k: queue.pop(0)
            with contextlib.redirect_stdout(printed):
                got = run.main(["ai-stress", "--repeat", "2", "--executable", FAKE,
                                "--package", scratch])
        finally:
            run.scenario_run = real_run
        expect(got == status and printed.getvalue() == text, f"repeat {hashes}: "
               f"{got} {printed.getvalue()!r}")


def check_start_file(scratch):
    networked = Scenario(name="networked", pass_pattern=r"^\[fake\] done$",
                         failure_patterns=(r"^\[fake\] failed reason=",), timeout=30.0,
                         processes=2, ready_pattern=r"^\[headless-scripted-pilot-v1\] phase=armed ")
    run_id = "0123456789abcdef0123456789abcdef"
    start_file = os.path.join(scratch, "pilot-start")
    envs = [run.clean_environment(scratch, i, {
        "FAKE_MODE": "ready", "FAKE_READY_DELAY": delay,
        "DRAV_HEADLESS_SCRIPTED_PILOT_START_FILE": start_file,
        "DRAV_HEADLESS_SCRIPTED_PILOT_START_ID": run_id}) for i, delay in enumerate(("0", "1.0"))]
    outcome = run.run_scenario(networked, [FAKE], scratch, envs, networked.timeout,
                               start_file=start_file, run_id=run_id, kill_grace=1.0)
    expect(outcome.passed and outcome.statuses == [0, 0], f"start file: {outcome}")
    expect(open(start_file, "rb").read() ==
           b"drav-network-pilot-start-v1:0123456789abcdef0123456789abcdef\n",
           "start file: text")
    expect(os.listdir(scratch).count("pilot-start") == 1 and
           not [n for n in os.listdir(scratch) if n.startswith(".start-")],
           f"start file: leftovers {os.listdir(scratch)}")
    ready = [i for i, line in enumerate(outcome.lines) if "phase=armed" in line]
    expect(len(ready) == 2, f"start file: ready lines {ready}")


def check_scenarios():
    expect(set(SCENARIOS) >= {"headless-smoke", "ai-stress", "bot-parity", "local-match"},
           "scenario names")
    local = SCENARIOS["local-match"]
    expect(local.arguments == () and dict(local.variables) == {
        "DRAV_FRONTEND_SCENARIO": "local-lobby-v1"}, "local-match runs the packaged start")
    expect(local.passes("[product-visual-scenario] scenario=local-lobby-v1 "
                        "event=local-match-started owner=product"), "local-match pass line")
    expect(local.run_after_pass == 10.0, "local-match runs 600 frames after its line")
    ai = SCENARIOS["ai-stress"]
    expect(ai.arguments == ("--mode", "playtest", "--map",
                            "{package}/Maps/rift-crucible.runtime-arena.json"), "ai-stress args")
    expect(dict(ai.variables) == {"DRAV_COMBAT_STRESS": "power-grid-ai-v2", "DRAV_BOT_ONLY": "1",
                                  "DRAV_PLAYERS_PER_TEAM": "12"}, "ai-stress variables")
    parity = SCENARIOS["bot-parity"]
    expect("--mode" in parity.arguments and "playtest" not in parity.arguments,
           "bot-parity must not combine playtest mode with a frontend scenario")
    expect(dict(parity.variables) == {"DRAV_FRONTEND_SCENARIO": "bot-parity-v1"},
           "bot-parity variables")
    expect(ai.passes("[power-grid-ai] complete tick=1200 x=1"), "ai-stress pass line")
    expect(ai.fails("[power-grid-ai] update failed: x"), "ai-stress failure line")
    smoke = SCENARIOS["headless-smoke"]
    line = ('[runtime-exit] reason=maximum-frame-count signal=0 senderPid=0 senderUid=0 '
            'senderPath="unavailable" windowClose=false applicationStatus=0 frames=600')
    expect(smoke.passes(line), "smoke pass line")
    expect(not smoke.passes(line.replace("applicationStatus=0", "applicationStatus=1")),
           "smoke pass line with status 1")
    expect(smoke.fails(line.replace("maximum-frame-count", "signal")), "smoke failure line")
    profiles = ("kinetic", "emp", "ship", "structure", "spread-16", "spread-64", "overlap-64",
                "overflow-65")
    for profile in profiles:
        row = SCENARIOS.get(f"explosion-{profile}")
        expect(row is not None, f"explosion-{profile} row")
        if row is None:
            continue
        expect(row.arguments[:2] == ("--mode", "playtest") and
               dict(row.variables) == {"DRAV_EXPLOSION_VISUAL_FIXTURE": profile,
                                       "DRAV_HEADLESS_CLOCK": "fixed60"},
               f"explosion-{profile} arguments and variables")
        expect(row.passes(f"[explosion-visual] finished case={profile} frame=690 burst=3 "
                          "requestedPerBurst=1 scope=synthetic-renderer"),
               f"explosion-{profile} pass line")
        others = [other for other in profiles if other != profile and profile not in other]
        expect(not any(row.passes(f"[explosion-visual] finished case={other} frame=690 burst=3 "
                                  "requestedPerBurst=1") for other in others),
               f"explosion-{profile} passes on another profile's line")
        expect(not row.passes(f"[explosion-visual] retired case={profile} frame=646 burst=3 "),
               f"explosion-{profile} passes before the finished line")
        expect(row.fails("[product-product-error] code=79"), f"explosion-{profile} failure line")
    # Each detonation review profile has its smoke: armed by its own value, passing on the rocket
    # smoke's line only once the review's hold has completed.
    for profile in ("emp", "kinetic"):
        row = SCENARIOS.get(f"detonation-review-{profile}")
        expect(row is not None, f"detonation-review-{profile} row")
        if row is None:
            continue
        variables = dict(row.variables)
        expect(variables.get("DRAV_ROCKET_SMOKE") == "1" and
               variables.get("DRAV_ROCKET_DETONATION_REVIEW") == profile and
               "DRAV_ORDNANCE_REPLAY_SCENARIO" not in variables,
               f"detonation-review-{profile} variables")
        expect(row.passes("[rocket-smoke] passed x") and
               any(re.search(p, "[detonation-review] phase=complete camera=impact-hold")
                   for p in row.required_patterns),
               f"detonation-review-{profile} pass and required lines")
    env = run.clean_environment("/tmp/x", 3, {"A": "b"})
    expect(env["DRAV_HEADLESS_HOST"] == "1" and env["TESSERAN_HIDE_WINDOW"] == "1" and
           env["TESSERAN_CANDIDATE"] == "1" and env["ALSOFT_DRIVERS"] == "null" and
           env["HOME"] == "/tmp/x/home-3" and env["XDG_STATE_HOME"].startswith("/tmp/x/home-3"),
           "environment")


def main():
    scratch = tempfile.mkdtemp(prefix="drav-playtest-test-")
    try:
        check_scenarios()
        check_outcomes(scratch)
        check_run_after_pass(scratch)
        check_timeout(scratch)
        check_repeat(scratch)
        check_start_file(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if FAULTS:
        print("\n".join("FAULT: " + f for f in FAULTS))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
