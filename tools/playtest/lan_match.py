#!/usr/bin/python3
"""A LAN match of one server and three clients, one drav-headless-peer process each, inside a
network namespace of its own, judged from the peers' JSON-lines reports.

    lan_match.py lossless|impaired --executable PEER --package DIR [--seconds S] [--keep DIR]
    lan_match.py ROW --executable PEER --game DRAVMARK --package DIR [--keep DIR]

The script runs itself again under `unshare -rn`, brings the loopback up and starts the peers
through the playtest driver (process groups, timeouts, the pass and failure lines). The server
records every datagram it sends before any impairment; the world frames it sent to a client's
session, decoded here with cbor2, are that client's reference: at each sample's render tick the
presented ships must match the reference's interpolation between the bracketing sent frames. A
client predicts the heading of its own ship: that ship's rotation is judged instead against the
latest replicated heading the client reports beside it, which it may lead by at most 45 degrees,
and the client's owner-presentation line must come once in each replication epoch.

A ROW (network-beam, network-ram, lobby-ready-team, vu-r2-fleet) runs the packaged game as a
client of one serving peer instead, in the same kind of namespace: the peer serves rift-crucible
(the client's default arena) with its test script and team size, the game connects to it with
--connect on the real clock and must write the row's pass line. For the beam row the driver
publishes the scripted pilot's start file once the game's pilot is armed.
"""
import argparse
import json
import math
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "oracles"))

import cbor2  # noqa: E402
from binary32 import f32  # noqa: E402
from client_presentation import lerp, n32  # noqa: E402
from run import BASE_VARIABLES, clean_environment, run_scenario  # noqa: E402
from scenarios import Scenario  # noqa: E402

IN_NAMESPACE = "DRAV_LAN_MATCH_NAMESPACE"
ARENA = "Maps/iron-meridian.runtime-arena.json"
CLIENTS = 3
TICKS_PER_SECOND = 60
# Health states of the client network.
CONNECTING, LIVE, AWAITING_MAP = 0, 1, 4
RUNNING = 2
# How far the predicted heading of a client's own ship may lead the replicated one.
OWNER_HEADING_LEAD = 45.0
# From its first Running sample a client's clock may take this much render time to settle on its
# delay; underruns after it are faults of the buffer.
STARTUP_SECONDS = 5.0

# What each run must show.
MODES = {
    "lossless": dict(seconds=36.0, window=10.0, completion=0.99, position_max=0.01,
                     rotation_max=0.1, lobby_order=True, owner=True, underruns=0),
    # Lasts until 10 s after the first elimination as well: the hosting seat hunts and is set
    # behind its prey until it scores, so the first kill comes within a bounded but not a fixed
    # time.
    # Under loss a burst of lost frames may empty the buffer now and then: measured 3 to 10
    # underruns after the start-up of a 45 s run; 40 would be one every second or so.
    "impaired": dict(seconds=45.0, window=20.0, completion=0.85, p95=0.5, p99=2.0,
                     rotation_p95=3.0, running=0.90, eliminations=True, underruns=40),
}


# --- running ---------------------------------------------------------------------------------

def peer_environment(scratch, index, role, report, arena, seed, impaired, seconds, await_kill):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DRAV_", "TESSERAN_"))}
    home = os.path.join(scratch, f"home-{index}")
    env["HOME"] = home
    for name in ("XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env[name] = os.path.join(home, name.lower())
    env.update(BASE_VARIABLES)
    env.update({"DRAV_HEADLESS_CLOCK": "real", "DRAV_TEST_PEER_ROLE": role,
                "DRAV_TEST_PEER_REPORT": report, "DRAV_TEST_PEER_ARENA": arena,
                "DRAV_TEST_PEER_SEED": str(seed), "DRAV_TEST_PEER_IMPAIRED": impaired,
                "DRAV_TEST_PEER_SECONDS": str(seconds),
                "DRAV_TEST_PEER_AWAIT_ELIMINATION": "1" if await_kill else "0"})
    return env


def staged_package(executable, package):
    """The launch wants the map catalogue beside the executable: a folder beside the peer with
    the peer linked in and the package's entries linked to. The caller removes it."""
    folder = tempfile.mkdtemp(prefix="lan-match-", dir=os.path.dirname(executable))
    for name in os.listdir(package):
        path = os.path.join(package, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            continue
        os.symlink(path, os.path.join(folder, name))
    staged = os.path.join(folder, os.path.basename(executable))
    try:
        os.link(executable, staged)
    except OSError:
        shutil.copy2(executable, staged)
    return folder, staged


def run_match(args, mode, scratch):
    """Runs the four peers; the driver's outcome and the report paths (server first)."""
    executable = os.path.abspath(args.executable)
    package, executable = staged_package(executable, os.path.abspath(args.package))
    try:
        return run_peers(args, mode, scratch, package, executable)
    finally:
        shutil.rmtree(package, ignore_errors=True)


def run_peers(args, mode, scratch, package, executable):
    arena = os.path.join(package, ARENA)
    impaired = "1" if args.mode == "impaired" else "0"
    seconds = args.seconds or mode["seconds"]
    reports = [os.path.join(scratch, "server.jsonl")]
    reports += [os.path.join(scratch, f"client-{n}.jsonl") for n in range(1, CLIENTS + 1)]
    # The server runs on a little after the clients, so that they close while it still sends.
    await_kill = bool(mode.get("eliminations"))
    environments = [peer_environment(scratch, 0, "serve", reports[0], arena, 101, impaired,
                                     seconds + 3.0, await_kill)]
    environments += [peer_environment(scratch, n, "join", reports[n], arena, 101 + n, impaired,
                                      seconds, await_kill) for n in range(1, CLIENTS + 1)]
    scenario = Scenario(
        name=f"lan-match-{args.mode}",
        pass_pattern=(r"^\[runtime-exit\] reason=product-exit-request .* applicationStatus=0 "),
        failure_patterns=(r"^\[product-application-error\]", r"^\[product-product-error\]",
                          r"^\[runtime-exit\] reason=(?!product-exit-request)"),
        timeout=seconds + (180.0 if await_kill else 90.0))
    command = [executable, "--mode", "game", "--map", arena]
    log = open(os.path.join(scratch, "peers.log"), "w")
    try:
        outcome = run_scenario(scenario, command, package, environments, scenario.timeout,
                               log=log)
    finally:
        log.close()
    return outcome, reports


# --- client rows -----------------------------------------------------------------------------

ROW_ARENA = "Maps/rift-crucible.runtime-arena.json"
ROW_FAILURES = (r"^\[product-application-error\]", r"^\[product-product-error\]",
                r"^\[arena-startup\] state=failed")
CLIENT_ROWS = {
    "network-beam": dict(
        script="beam-target", players_per_team=1,
        variables={"DRAV_NETWORK_BEAM_SCENARIO": "owner-contact-v1",
                   "DRAV_HEADLESS_SCRIPTED_PILOT_WEAPON_POLICY": "network-beam-contact"},
        passed=r"^\[network-beam\] observer-passed ",
        failures=(r"^\[network-beam\] (observer|pilot)-failed ",), start_file=True),
    "network-ram": dict(
        script="ram", players_per_team=1,
        variables={"DRAV_NETWORK_RAMMING_SCENARIO": "ram-reconciliation-v1"},
        passed=r"^\[network-ramming\] observer-passed ",
        failures=(r"^\[network-ramming\] observer-failed ",)),
    "lobby-ready-team": dict(
        script="lobby", players_per_team=2, variables={"DRAV_LOBBY_SCENARIO": "ready-team-v1"},
        passed=r"^\[lobby-scenario\] replicated phase=initial",
        # Joined after the match began: there is no lobby left to change team in.
        failures=(r"^\[network-lobby\] local-control mode=bot-held ",)),
    "vu-r2-fleet": dict(
        script="lobby", players_per_team=2, variables={"DRAV_LOBBY_SCENARIO": "vu-r2-fleet"},
        passed=r"^\[vu-r2-fleet\] published phase=complete", failures=()),
}
ROW_TIMEOUT = 600.0


def stop_process(process, grace=15.0):
    """SIGTERM to the process group, SIGKILL after the grace period."""
    if process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=grace)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def run_client_row(args, scratch):
    """The serving peer in the background and the game as its client; the client's outcome."""
    row = CLIENT_ROWS[args.mode]
    peer_package, peer = staged_package(os.path.abspath(args.executable),
                                        os.path.abspath(args.package))
    package = os.path.abspath(args.package)
    server_log = open(os.path.join(scratch, "server.log"), "w")
    server = None
    try:
        arena = os.path.join(peer_package, ROW_ARENA)
        env = peer_environment(scratch, 0, "serve", os.path.join(scratch, "server.jsonl"), arena,
                               101, "0", ROW_TIMEOUT, False)
        env["DRAV_TEST_PEER_PLAYERS_PER_TEAM"] = str(row["players_per_team"])
        env["DRAV_TEST_PEER_SCRIPT"] = row["script"]
        server = subprocess.Popen([peer, "--mode", "game", "--map", arena], cwd=peer_package,
                                  env=env, stdin=subprocess.DEVNULL, stdout=server_log,
                                  stderr=subprocess.STDOUT, start_new_session=True)
        variables = dict(row["variables"], DRAV_HEADLESS_CLOCK="real")
        start_file = run_id = None
        if row.get("start_file"):
            run_id = secrets.token_hex(16)
            start_file = os.path.join(scratch, "pilot-start")
            variables["DRAV_HEADLESS_SCRIPTED_PILOT_START_ID"] = run_id
            variables["DRAV_HEADLESS_SCRIPTED_PILOT_START_FILE"] = start_file
        scenario = Scenario(
            name=args.mode, pass_pattern=row["passed"],
            failure_patterns=tuple(row["failures"]) + ROW_FAILURES, timeout=ROW_TIMEOUT,
            ready_pattern=r"^\[headless-scripted-pilot-v1\] phase=armed " if start_file else "",
            run_after_pass=1.0)
        command = [os.path.abspath(args.game), "--mode", "game", "--map",
                   os.path.join(package, ROW_ARENA), "--connect", "127.0.0.1", "47070"]
        log = open(os.path.join(scratch, "client.log"), "w")
        try:
            return run_scenario(scenario, command, package,
                                [clean_environment(scratch, 1, variables)], ROW_TIMEOUT, log=log,
                                start_file=start_file, run_id=run_id, echo=print)
        finally:
            log.close()
    finally:
        if server is not None:
            stop_process(server)
        server_log.close()
        shutil.rmtree(peer_package, ignore_errors=True)


def client_row(args):
    scratch = tempfile.mkdtemp(prefix="drav-lan-row-")
    try:
        started = time.monotonic()
        outcome = run_client_row(args, scratch)
        seconds = time.monotonic() - started
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for name in os.listdir(scratch):
                path = os.path.join(scratch, name)
                if os.path.isfile(path):
                    shutil.copy(path, args.keep)
        if not outcome.passed:
            print(f"[lan-match] failed row={args.mode} reason={outcome.reason} "
                  f"last={outcome.last_tagged}")
            with open(os.path.join(scratch, "server.log")) as f:
                tail = f.readlines()[-20:]
            for line in tail:
                print(f"[lan-match] server: {line.rstrip()}")
            return 1
        print(f"[lan-match] passed row={args.mode} seconds={seconds:.1f}")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# --- reading ---------------------------------------------------------------------------------

def read_report(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def decode(hex_bytes):
    kind, body = cbor2.loads(bytes.fromhex(hex_bytes))
    return kind, body


def sent_world_frames(server_lines):
    """Per session token, {tick: {player: ship}} of the world frames sent whole (every chunk)."""
    frames, chunks = {}, {}
    for line in server_lines:
        if line["kind"] != "sent":
            continue
        try:
            kind, body = decode(line["bytes"])
        except Exception:  # noqa: BLE001 - datagrams other than CBOR messages
            continue
        if kind not in ("world-frame", "world-frame-chunk") or not isinstance(body, dict):
            continue
        token = body["st"]
        token = token.hex() if isinstance(token, bytes) else token
        frame = body["frame"]
        tick = frame["t"]
        if kind == "world-frame":
            frames.setdefault(token, {})[tick] = {s["i"]: s for s in frame["s"]}
            continue
        parts = chunks.setdefault(token, {}).setdefault(tick, {})
        parts[frame["c"]] = (frame["n"], frame["s"])
    for token, ticks in chunks.items():
        for tick, parts in ticks.items():
            count = next(iter(parts.values()))[0]
            if len(parts) == count:
                ships = {}
                for _, part in sorted(parts.items()):
                    ships.update({s["i"]: s for s in part[1]})
                frames.setdefault(token, {})[tick] = ships
    return frames


# --- the reference ---------------------------------------------------------------------------

def quaternion(ship):
    return [f32(n32(ship.get(k, 0)) / 32767.0) for k in ("qw", "qx", "qy", "qz")]


def reference_ship(a, b, t):
    """Position and rotation of one ship between two sent frames: positions linear, rotations
    blended and normalised after the sign flip."""
    position = [f32(lerp(n32(a[k]), n32(b[k]), t) / 100.0) for k in ("x", "y", "z")]
    qa, qb = quaternion(a), quaternion(b)
    dot = 0.0
    for i in range(4):
        dot = f32(dot + f32(qa[i] * qb[i]))
    if dot < 0.0:
        qb = [-c for c in qb]
    r = [lerp(qa[i], qb[i], t) for i in range(4)]
    length = max(f32(math.sqrt(f32(sum(f32(c * c) for c in r)))), f32(0.0001))
    return position, [f32(c / length) for c in r]


def rotation_degrees(p, q):
    dot = abs(sum(x * y for x, y in zip(p, q)))
    length = math.sqrt(sum(x * x for x in p)) * math.sqrt(sum(y * y for y in q))
    if length == 0.0:
        return 180.0
    return math.degrees(2.0 * math.acos(min(1.0, dot / length)))


def percentile(values, fraction):
    if not values:
        return 0.0
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, math.ceil(fraction * len(ordered)) - 1))]


def visible(ship):
    return ship.get("v", True) is not False


def heading_degrees(q):
    """The heading of a rotation (w, x, y, z) about the vertical axis, in degrees."""
    w, x, y, z = q
    return math.degrees(math.atan2(2.0 * (w * y + x * z), 1.0 - 2.0 * (x * x + y * y)))


def heading_difference(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0)


def underruns_after_startup(frames):
    """The underruns a client counted after its start-up (STARTUP_SECONDS of render time from its
    first Running sample), or None when its clock never ran that long."""
    running = [l["render"] for l in frames if l["phase"] == RUNNING and l["render"] is not None]
    if not running:
        return None
    settled = running[0] + STARTUP_SECONDS * TICKS_PER_SECOND
    for before, line in zip(frames, frames[1:]):
        if line["render"] is not None and line["render"] >= settled:
            return frames[-1]["underruns"] - before["underruns"]
    return None


def judge_client(name, lines, sent, mode, failures):
    """Checks one client's report against the frames sent to its session; returns figures."""
    tokens = [l["token"] for l in lines if l["kind"] == "session"]
    frames = [l for l in lines if l["kind"] == "frame"]
    if not tokens or not frames:
        failures.append(f"{name}: no session or no frames")
        return {}
    reference = sent.get(tokens[-1], {})
    if not reference:
        failures.append(f"{name}: the server sent no world frame to its session")
        return {}

    # Health: Connecting, then awaiting the map admission, then Live.
    order = []
    for line in frames:
        if not order or order[-1] != line["health"]:
            order.append(line["health"])
    try:
        order.index(LIVE, order.index(AWAITING_MAP, order.index(CONNECTING)))
    except ValueError:
        failures.append(f"{name}: health went {order}, not Connecting, AwaitingMapAdmission, Live")
    lobbies = []
    for line in frames:
        if line["lobby"] is not None and (not lobbies or lobbies[-1] != line["lobby"]):
            lobbies.append(line["lobby"])
    if "playing" not in lobbies:
        failures.append(f"{name}: never playing (lobby states {lobbies})")
    elif mode.get("lobby_order"):
        wanted = ["lobby", "deploying", "playing"]
        if [s for s in lobbies if s in wanted][:3] != wanted:
            failures.append(f"{name}: lobby states {lobbies}, not lobby, deploying, playing")

    # The window: the last seconds of the ticks this client completed.
    completed = set()
    for line in frames:
        completed.update(line["completed"])
    if not completed:
        failures.append(f"{name}: no world frame completed")
        return {}
    end = max(completed)
    start = end - int(mode["window"] * TICKS_PER_SECOND)
    window = [t for t in reference if start < t <= end]
    done = sum(1 for t in window if t in completed)
    completion = done / len(window) if window else 0.0
    if completion < mode["completion"]:
        failures.append(f"{name}: completed {done} of {len(window)} world frames "
                        f"({completion:.1%}) over the last {mode['window']:.0f} s")

    # Every sample of the window against the interpolated reference.
    ticks = sorted(reference)
    positions, rotations, leads = [], [], []
    samples = running = 0
    worst = None
    for line in frames:
        r = line["render"]
        if r is None or not (start < r <= end):
            continue
        samples += 1
        running += line["phase"] == RUNNING
        below = [t for t in ticks if t <= r]
        above = [t for t in ticks if t >= r]
        if not below or not above:
            continue
        a, b = below[-1], above[0]
        t = f32(min(max((r - a) / (b - a), 0.0), 1.0)) if b != a else f32(0.0)
        fa, fb = reference[a], reference[b]
        for ship in line["ships"]:
            p = ship["p"]
            if p not in fa or p not in fb or not visible(fa[p]) or not visible(fb[p]):
                continue
            position, rotation = reference_ship(fa[p], fb[p], t)
            error = math.dist(position, ship["x"])
            positions.append(error)
            if ship.get("o"):
                # The own ship's heading is predicted: judged against the replicated heading.
                if "ry" in ship:
                    leads.append(heading_difference(heading_degrees(ship["q"]), ship["ry"]))
            else:
                rotations.append(rotation_degrees(rotation, ship["q"]))
            if worst is None or error > worst[0]:
                worst = (error, line["frame"], p, r)
    figures = {
        "completion": completion, "frames": len(window), "samples": samples,
        "running": running / samples if samples else 0.0, "compared": len(positions),
        "position_p50": percentile(positions, 0.50), "position_p95": percentile(positions, 0.95),
        "position_p99": percentile(positions, 0.99), "position_max": max(positions, default=0.0),
        "rotation_p95": percentile(rotations, 0.95), "rotation_max": max(rotations, default=0.0),
        "owner_samples": len(leads), "owner_lead_max": max(leads, default=0.0),
        "underruns": frames[-1]["underruns"], "discontinuities": frames[-1]["discontinuities"],
        "underruns_after_startup": underruns_after_startup(frames), "worst": worst,
    }
    if "underruns" in mode:
        late = figures["underruns_after_startup"]
        if late is None:
            failures.append(f"{name}: its interpolation never ran past its start-up")
        elif late > mode["underruns"]:
            failures.append(f"{name}: {late} interpolation underruns after its start-up, more "
                            f"than {mode['underruns']}")
    if not positions:
        failures.append(f"{name}: no presented ship to compare")
        return figures
    if "position_max" in mode and figures["position_max"] > mode["position_max"]:
        failures.append(f"{name}: position error {figures['position_max']:.4g} above "
                        f"{mode['position_max']} (frame, player, render tick {worst[1:]})")
    if "rotation_max" in mode and figures["rotation_max"] > mode["rotation_max"]:
        failures.append(f"{name}: rotation error {figures['rotation_max']:.4g} degrees above "
                        f"{mode['rotation_max']}")
    if "p95" in mode and figures["position_p95"] > mode["p95"]:
        failures.append(f"{name}: position p95 {figures['position_p95']:.4g} above {mode['p95']}")
    if "p99" in mode and figures["position_p99"] > mode["p99"]:
        failures.append(f"{name}: position p99 {figures['position_p99']:.4g} above {mode['p99']}")
    if "rotation_p95" in mode and figures["rotation_p95"] > mode["rotation_p95"]:
        failures.append(f"{name}: rotation p95 {figures['rotation_p95']:.4g} degrees above "
                        f"{mode['rotation_p95']}")
    if "running" in mode and figures["running"] < mode["running"]:
        failures.append(f"{name}: Running in {figures['running']:.1%} of the samples")
    if figures["owner_lead_max"] > OWNER_HEADING_LEAD + 1e-3:
        failures.append(f"{name}: own heading {figures['owner_lead_max']:.4g} degrees from the "
                        f"replicated one")
    if mode.get("owner") and not leads:
        failures.append(f"{name}: its own ship was never presented with a replicated heading")
    epochs = [l["epoch"] for l in lines if l["kind"] == "owner"]
    if mode.get("owner") and not epochs:
        failures.append(f"{name}: no owner-presentation line")
    if len(set(epochs)) != len(epochs):
        failures.append(f"{name}: owner-presentation lines {epochs}, more than one in an epoch")
    return figures


def judge_debris(name, lines, output, mode, failures):
    """A client's world presentation: its cosmetic world is built and never falls back, and
    once the match has destroyed something the debris lists it fills are not all empty."""
    frames = [l for l in lines if l["kind"] == "frame" and "debris" in l]
    states = {l.get("cosmetic") for l in frames}
    fed = any(l["kind"] == "feed" for l in lines)
    filled = max((sum(l["debris"]) for l in frames), default=0)
    if any("[cosmetic-physics] phase=fallback" in l for l in output) or "fallback" in states:
        failures.append(f"{name}: the cosmetic world fell back")
    if "ready" not in states:
        failures.append(f"{name}: the cosmetic world was never ready ({sorted(map(str, states))})")
    if mode.get("eliminations") and fed and filled == 0:
        failures.append(f"{name}: eliminations reached the feed but no debris list was filled")
    return {"debris_max": filled}


def judge(args, mode, outcome, reports):
    failures = []
    if not outcome.passed:
        failures.append(f"peers: {outcome.reason} ({outcome.last_tagged}); statuses "
                        f"{outcome.statuses}")
    server_lines = outcome_lines(outcome, 0)
    for n in range(1, CLIENTS + 1):
        admitted = any(re.match(rf"^\[network\] map admitted client=client-{n} ", l)
                       for l in server_lines)
        assigned = any(re.match(rf"^\[network\] assigned client-{n} to team \S+ \(playerId=\d+\)",
                                l) for l in server_lines)
        if not admitted or not assigned:
            failures.append(f"server: client-{n} map admitted {admitted}, assigned {assigned}")
    if not all(os.path.exists(r) for r in reports):
        failures.append("a peer wrote no report")
        return failures, {}
    server = read_report(reports[0])
    sent = sent_world_frames(server)
    server_end = max((l["frame"] for l in server if l["kind"] == "sent"), default=0)
    # (sequence, line, the server's frame) of every elimination the hosting seat's feed shows.
    published = []
    frame = 0
    for line in server:
        if line["kind"] == "sent":
            frame = line["frame"]
        elif line["kind"] == "feed":
            published.append((line["sequence"], line["line"], frame))
    figures = {}
    for n in range(1, CLIENTS + 1):
        name = f"client-{n}"
        lines = read_report(reports[n])
        figures[name] = judge_client(name, lines, sent, mode, failures)
        figures[name].update(judge_debris(name, lines, outcome_lines(outcome, n), mode, failures))
        fed = [(l["sequence"], l["line"]) for l in lines if l["kind"] == "feed"]
        failures.extend(judge_feed(name, published, fed, server_end))
    if mode.get("eliminations") and not published:
        failures.append("the server published no elimination")
    figures["eliminations"] = len(published)
    # A server not scheduled for the silence lease returns every session to a bot and takes it
    # back: the lines tell a stalled machine from a fault of the network.
    figures["session_timeouts"] = [l for l in server_lines
                                   if l.startswith("[network] session timed out ")]
    return failures, figures


def judge_feed(name, published, fed, server_end):
    """The faults of a client's feed `fed` ((sequence, line) in the order shown) against the
    eliminations the server `published` ((sequence, line, the server's frame)): the feed is the
    published ones in order, once each, and every one published more than 5 s before the server's
    last frame `server_end` reached it."""
    failures = []
    if [e[:2] for e in published[:len(fed)]] != fed:
        failures.append(f"{name}: feed {fed} is not the server's "
                        f"{[e[:2] for e in published]} in order, once each")
    late = [e[0] for e in published[len(fed):] if e[2] < server_end - 5 * TICKS_PER_SECOND]
    if late:
        failures.append(f"{name}: eliminations {late} never reached its feed")
    return failures


def outcome_lines(outcome, index):
    prefix = f"<{index}> "
    return [l[len(prefix):] for l in outcome.lines if l.startswith(prefix)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=sorted(MODES) + sorted(CLIENT_ROWS))
    parser.add_argument("--executable", required=True)
    parser.add_argument("--game", help="the packaged game, the client of a row")
    parser.add_argument("--package", required=True)
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--keep", help="copy the reports and the peers' log into this folder")
    args = parser.parse_args()
    if os.environ.get(IN_NAMESPACE) != "1":
        env = dict(os.environ, **{IN_NAMESPACE: "1"})
        command = ["unshare", "-rn", sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
        return subprocess.run(command, env=env).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    if args.mode in CLIENT_ROWS:
        if not args.game:
            parser.error("a row needs --game")
        return client_row(args)

    mode = MODES[args.mode]
    scratch = tempfile.mkdtemp(prefix="drav-lan-match-")
    try:
        outcome, reports = run_match(args, mode, scratch)
        failures, figures = judge(args, mode, outcome, reports)
        print(json.dumps({"mode": args.mode, "figures": figures}, indent=1, default=str))
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for name in os.listdir(scratch):
                path = os.path.join(scratch, name)
                if os.path.isfile(path):
                    shutil.copy(path, args.keep)
        for failure in failures:
            print(f"[lan-match] failed: {failure}")
        if failures:
            return 1
        print(f"[lan-match] passed mode={args.mode}")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
