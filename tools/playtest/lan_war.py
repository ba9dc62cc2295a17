#!/usr/bin/python3
"""Two players play a LAN War with the packaged game, each in a windowless dravmark of its own, in
a network namespace of their own (the script runs itself again under `unshare -rn` and brings its
loopback up). Everything goes through the front end's own menus, as people at two machines would:

  host:   title -> LAN WAR -> HOST LAN WAR; its lobby opens with the host on a team;
  client: title -> LAN WAR, finds the host's match in the list (or DIRECT CONNECT with the host's
          address, with --direct) and joins it; both players see each other in the roster;
  both:   ready up (R) and, once the match plays, fly for --seconds: passes of throttle, fire,
          strafing and turning, every key released at the end of a pass as a person's hands are.
          Each player's shots must reach the host's authority (the host's are also presented,
          replicated, by the client); each game must show the other player's ship, and the
          client's ship must travel at least half as far on the host's screen as the host's
          ship on the client's;
  then, with --leaver client (the default):
          the client quits from its system menu; the host's roster gives the seat back to a bot;
          the host quits from its system menu;
  or, with --leaver host:
          the host quits from its system menu; the client's match ends with a NETWORK status on
          its title; the client quits from the title.

    lan_war.py --executable DRAVMARK [--direct] [--leaver client|host] [--seconds 60] [--echo]

Prints "[lan-war] passed ..." with the join time, the shots and travel of both players, the
median age of the newest snapshot when the client presents a frame, and how the client heard of
the host's leaving; exits 0, or prints "[lan-war] failed reason=..." and exits 1.
"""
import argparse
import os
import re
import subprocess
import sys
import time

from player import TITLE_READY, Player, PlayerError

IN_NAMESPACE = "DRAV_LAN_WAR_NAMESPACE"
LAN_PORT = 47070


def screen(name, source=None):
    return rf"^\[frontend\] screen={name} " + (rf"from={source} " if source else "")


def lobby_with(humans):
    return rf"^\[lobby\] phase=lobby .* humans={humans} "


LOCAL_READY = r"^\[lobby\] phase=lobby .* local=(\d+) (.* )?\1:[AB]:human:ready:"
PLAYING = r"^\[lobby\] phase=playing "
# What a game presents of each ship, every few seconds of play (player, position).
PRESENCE = re.compile(r"^\[match-presence\] player=(\d+) human=(true|false) "
                      r"position=(-?[\d.]+),(-?[\d.]+),(-?[\d.]+)")


# The client's periodic line on the age of the newest world snapshot at presentation.
SNAPSHOT_AGE = re.compile(r"^\[network\] snapshot-age .*\bnewestMedianMs=([\d.]+) "
                          r".*\bpresentedMedianMs=([\d.]+)\b")
# The client's title after the host left: the front end's status line.
HOST_GONE = (r'^\[frontend\] screen=title from=\S+ status="(NETWORK SESSION ENDED // THE HOST '
             r'LEFT THE MATCH|NETWORK SESSION LOST // THE HOST STOPPED ANSWERING)"')


def median(values):
    ordered = sorted(values)
    if not ordered:
        return None
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def snapshot_ages(lines):
    """The medians of the snapshot-age lines: (newest, presented), in ms, or None."""
    found = [m for m in map(SNAPSHOT_AGE.search, lines) if m]
    if not found:
        return None
    return (median([float(m.group(1)) for m in found]),
            median([float(m.group(2)) for m in found]))


def travel(lines, player):
    """The largest distance along one axis between two presented positions of `player`."""
    points = [tuple(float(v) for v in m.groups()[2:]) for m in map(PRESENCE.search, lines)
              if m and int(m.group(1)) == player]
    return max((max(abs(a[i] - b[i]) for i in range(3)) for a in points for b in points),
               default=0.0)


def ready_up(player):
    player.tap("R")
    return int(re.search(LOCAL_READY, player.wait_for(LOCAL_READY, 30)).group(1))


def quit_from_system_menu(player):
    player.tap("ESCAPE")
    player.wait_for(screen("system-menu"), 30)
    # RESUME, SETTINGS, RETURN TO TITLE, QUIT TO DESKTOP.
    player.tap("DOWN", "DOWN", "DOWN", "ENTER")
    expect_clean_exit(player)


def quit_from_title(player):
    # QUIT TO DESKTOP is the title's eighth row; the title opens at its first.
    player.tap(*["DOWN"] * 7, "ENTER")
    expect_clean_exit(player)


def expect_clean_exit(player):
    status, reasons = player.finish(120)
    if reasons != ["product-exit-request"] or status != 0:
        raise PlayerError(f"{player.name}: exit status {status} reasons {reasons}")


# One pass of a pilot's hands (152 frames, about 2.5 s at 60 Hz): throttle held throughout, a
# burst of fire, strafe left, turn, strafe right; then every key is up for two frames, so that a
# pilot whose controls were held back (a respawn, a key still down when play began) takes the
# ship again at the next pass, as a person letting go of the keys would.
FLIGHT_PASS = ("down W", "down SPACE", "wait 20", "up SPACE", "down A", "wait 40", "up A",
               "down LEFT", "wait 30", "up LEFT", "down D", "wait 60", "up D", "up W", "wait 2")
FLIGHT_PASS_SECONDS = 152 / 60


def fly(players, seconds):
    """Passes for `seconds`; a new pass is sent only once the last one has been played, so that
    a later key (Escape) never waits behind a backlog. The line counts before and after."""
    marks = [len(player.lines) for player in players]
    began = time.monotonic()
    while time.monotonic() - began < seconds:
        for player in players:
            player.send(*FLIGHT_PASS)
        deadline = time.monotonic() + FLIGHT_PASS_SECONDS + 0.5
        while time.monotonic() < deadline:
            for player in players:
                player.watch(0.25)
    return [(mark, len(player.lines)) for mark, player in zip(marks, players)]


def shots_of(lines, owner):
    shot = re.compile(r"^\[projectile-lifecycle\] phase=authority-publish event=launch "
                      rf"kind=plasma source=ship-cannon owner={owner} ")
    return sum(1 for line in lines if shot.search(line))


def join(host, client, direct):
    """The host opens its lobby and the client joins it; the seconds the client took."""
    # The host: LAN WAR is the title's third row, HOST LAN WAR the LAN screen's first.
    host.tap("DOWN", "DOWN", "ENTER")
    host.wait_for(screen("lan-servers", "title"), 30)
    host.tap("ENTER")
    host.wait_for(screen("in-match", "lan-servers"), 60)
    host.wait_for(lobby_with(1), 60)
    asked = time.monotonic()
    if direct:
        # DIRECT CONNECT is the fourth row; its field is cleared, then typed.
        client.tap("DOWN", "DOWN", "DOWN", "ENTER")
        client.wait_for(screen("direct-connect", "title"), 30)
        client.tap(*["BACKSPACE"] * 40, gap_frames=1)
        client.send(f"text 127.0.0.1:{LAN_PORT}", "wait 2")
        client.tap("ENTER")
        client.wait_for(screen("in-match", "direct-connect"), 30)
    else:
        client.tap("DOWN", "DOWN", "ENTER")
        client.wait_for(screen("lan-servers", "title"), 30)
        found = client.wait_for(r"^\[frontend\] lan-servers rows=1 ", 30)
        if f":{LAN_PORT}" not in found or "rift-crucible" not in found:
            raise PlayerError(f"client: the listed match is not the host's: {found}")
        # The first listed match is the third row, under HOST LAN WAR and REFRESH.
        client.tap("DOWN", "DOWN", "ENTER")
        client.wait_for(screen("in-match", "lan-servers"), 30)
    client.wait_for(lobby_with(2), 60)
    joined = time.monotonic() - asked
    host.wait_for(lobby_with(2), 30)
    return joined


def check_play(host, client, host_id, client_id, windows):
    """Shots and ships of the flight; the figures of the summary."""
    (host_from, host_to), (client_from, client_to) = windows
    host_lines, client_lines = host.lines[host_from:host_to], client.lines[client_from:client_to]
    # Each player's shots reach the host's authority; the host's are replicated to the client,
    # which presents their launches.
    host_shots = shots_of(host_lines, host_id)
    if host_shots == 0:
        raise PlayerError(f"host: no shot of its player {host_id} reached the match")
    presented = re.compile(r"^\[world-presentation\] arena=\S+ event=projectile-launch "
                           r"kind=plasma ")
    if not any(presented.search(line) for line in client_lines):
        raise PlayerError("client: no replicated shot was presented")
    client_shots = shots_of(host_lines, client_id)
    if client_shots == 0:
        raise PlayerError(f"host: no shot of the client's player {client_id} reached the match "
                          f"(the host's own: {host_shots})")
    # Each game presents the other player's ship, and the two ships fly alike.
    for viewer, lines, other in ((host, host_lines, client_id), (client, client_lines, host_id)):
        if not any((m := PRESENCE.search(line)) and int(m.group(1)) == other for line in lines):
            raise PlayerError(f"{viewer.name}: the other player's ship {other} is not shown")
    client_travel = travel(host_lines, client_id)
    host_travel = travel(client_lines, host_id)
    if client_travel < host_travel / 2:
        raise PlayerError(f"host: the client's ship travelled {client_travel:.0f} m, less than "
                          f"half the host's {host_travel:.0f} m on the client's screen")
    ages = snapshot_ages(client_lines)
    if ages is None:
        raise PlayerError("client: no snapshot-age line during play")
    return (f"hostShots={host_shots} clientShotsAtHost={client_shots} "
            f"clientTravelAtHost={client_travel:.0f}m hostTravelAtClient={host_travel:.0f}m "
            f"snapshotAgeMedianMs={ages[0]:.0f} presentedAgeMedianMs={ages[1]:.0f}")


def client_leaves(host, client, client_id):
    quit_from_system_menu(client)
    # The host's roster gives the client's seat back to a bot.
    host.wait_for(rf"^\[lobby\] phase=\w+ .* humans=1 .* {client_id}:[AB]:bot:", 60)
    quit_from_system_menu(host)
    return "leaver=client seat=bot"


def host_leaves(host, client):
    quit_from_system_menu(host)
    left = time.monotonic()
    # The client's match ends on its own: the title says why, and the client quits from there.
    notice = client.wait_for(HOST_GONE, 60)
    noticed = time.monotonic() - left
    # The host says goodbye as it quits; only a host that vanishes leaves the client to find
    # out from its silence.
    if "LEFT THE MATCH" not in notice:
        raise PlayerError(f"client: the host's leaving was not heard, only its silence after "
                          f"{noticed:.1f} s: {notice}")
    quit_from_title(client)
    return f"leaver=host clientNotice=host-left clientNoticeSeconds={noticed:.1f}"


def play(executable, direct, leaver, seconds, echo):
    with Player(executable, name="host", echo=echo) as host, \
            Player(executable, name="client", echo=echo) as client:
        host.wait_for(TITLE_READY, 600)
        client.wait_for(TITLE_READY, 600)
        joined = join(host, client, direct)
        host_id = ready_up(host)
        client_id = ready_up(client)
        host.wait_for(PLAYING, 180)
        client.wait_for(PLAYING, 180)
        windows = fly((host, client), seconds)
        figures = check_play(host, client, host_id, client_id, windows)
        if leaver == "client":
            ending = client_leaves(host, client, client_id)
        else:
            ending = host_leaves(host, client)
        for player in (host, client):
            if player.errors():
                raise PlayerError(f"{player.name}: error line: {player.errors()[0]}")
        return f"joinSeconds={joined:.1f} host={host_id} client={client_id} {figures} {ending}"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--direct", action="store_true", help="join by DIRECT CONNECT")
    parser.add_argument("--leaver", choices=("client", "host"), default="client",
                        help="who quits first after the flight")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--echo", action="store_true", help="print the games' lines")
    args = parser.parse_args(argv)
    if not os.environ.get(IN_NAMESPACE):
        env = dict(os.environ, **{IN_NAMESPACE: "1"})
        command = ["unshare", "-rn", sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
        return subprocess.run(command, env=env).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    try:
        summary = play(args.executable, args.direct, args.leaver, args.seconds, args.echo)
    except (PlayerError, OSError) as error:
        print(f"[lan-war] failed reason={error}")
        return 1
    print(f"[lan-war] passed {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
