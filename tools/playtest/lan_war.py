#!/usr/bin/python3
"""Two players play a LAN War with the packaged game, each in a windowless dravmark of its own, in
a network namespace of their own (the script runs itself again under `unshare -rn` and brings its
loopback up). Everything goes through the front end's own menus, as people at two machines would:

  host:   title -> LAN WAR -> HOST LAN WAR; its lobby opens with the host on a team;
  client: title -> LAN WAR, finds the host's match in the list (or DIRECT CONNECT with the host's
          address, with --direct) and joins it; both players see each other in the roster;
  both:   ready up (R) and play the match for --seconds: throttle, strafing, turning and fire.
          The host's shots must reach its authority and be presented, replicated, by the client,
          and each game must show the other player's ship; how far each ship travelled on the
          other's screen and how many of the client's shots reached the host are reported;
  client: quits from its system menu; the host's roster gives the seat back to a bot;
  host:   quits from its system menu.

    lan_war.py --executable DRAVMARK [--direct] [--seconds 60] [--echo]

Prints "[lan-war] passed ..." with the join time and exits 0, or "[lan-war] failed reason=...".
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
PLAYING = r"^\[lobby\] phase=(deploying|playing) "
# What a game presents of each ship, every few seconds of play (player, position).
PRESENCE = re.compile(r"^\[match-presence\] player=(\d+) human=(true|false) "
                      r"position=(-?[\d.]+),(-?[\d.]+),(-?[\d.]+)")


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
    status, reasons = player.finish(120)
    if reasons != ["product-exit-request"] or status != 0:
        raise PlayerError(f"{player.name}: exit status {status} reasons {reasons}")


# One pass of a pilot's hands: fire, strafe left, turn, strafe right (150 frames, 2.5 s at 60 Hz).
FLIGHT_PASS = ("down SPACE", "wait 20", "up SPACE", "down A", "wait 40", "up A", "down LEFT",
               "wait 30", "up LEFT", "down D", "wait 60", "up D")
FLIGHT_PASS_SECONDS = 150 / 60


def fly(players, seconds):
    """Throttle held for `seconds`; a new pass is sent only once the last one has been played, so
    that a later key (Escape) never waits behind a backlog."""
    for player in players:
        player.send("down W")
    began = time.monotonic()
    while time.monotonic() - began < seconds:
        for player in players:
            player.send(*FLIGHT_PASS)
        deadline = time.monotonic() + FLIGHT_PASS_SECONDS + 0.5
        while time.monotonic() < deadline:
            for player in players:
                player.watch(0.25)
    for player in players:
        player.send("up W")


def play(executable, direct, seconds, echo):
    with Player(executable, name="host", echo=echo) as host, \
            Player(executable, name="client", echo=echo) as client:
        host.wait_for(TITLE_READY, 600)
        client.wait_for(TITLE_READY, 600)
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
        host_id = ready_up(host)
        client_id = ready_up(client)
        host.wait_for(PLAYING, 180)
        client.wait_for(PLAYING, 180)
        fly((host, client), seconds)
        # The host's shots reach its authority and are replicated to the client, which presents
        # their launches.
        host_shot = re.compile(r"^\[projectile-lifecycle\] phase=authority-publish event=launch "
                               rf"kind=plasma source=ship-cannon owner={host_id} ")
        if not any(host_shot.search(line) for line in host.lines):
            raise PlayerError(f"host: no shot of its player {host_id} reached the match")
        presented = re.compile(r"^\[world-presentation\] arena=\S+ event=projectile-launch "
                               r"kind=plasma ")
        if not any(presented.search(line) for line in client.lines):
            raise PlayerError("client: no replicated shot was presented")
        client_shot = re.compile(r"^\[projectile-lifecycle\] phase=authority-publish event=launch "
                                 rf"kind=plasma source=ship-cannon owner={client_id} ")
        client_shots = sum(1 for line in host.lines if client_shot.search(line))
        # Each game presents the other player's ship; how far each moved is reported.
        for viewer, other in ((host, client_id), (client, host_id)):
            if not any((m := PRESENCE.search(line)) and int(m.group(1)) == other
                       for line in viewer.lines):
                raise PlayerError(f"{viewer.name}: the other player's ship {other} is not shown")
        quit_from_system_menu(client)
        # The host's roster gives the client's seat back to a bot.
        host.wait_for(rf"^\[lobby\] phase=\w+ .* humans=1 .* {client_id}:[AB]:bot:", 60)
        quit_from_system_menu(host)
        for player in (host, client):
            if player.errors():
                raise PlayerError(f"{player.name}: error line: {player.errors()[0]}")
        return (f"joinSeconds={joined:.1f} host={host_id} client={client_id} "
                f"clientShotsAtHost={client_shots} "
                f"clientTravelAtHost={travel(host.lines, client_id):.0f}m "
                f"hostTravelAtClient={travel(client.lines, host_id):.0f}m")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--direct", action="store_true", help="join by DIRECT CONNECT")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--echo", action="store_true", help="print the games' lines")
    args = parser.parse_args(argv)
    if not os.environ.get(IN_NAMESPACE):
        env = dict(os.environ, **{IN_NAMESPACE: "1"})
        command = ["unshare", "-rn", sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
        return subprocess.run(command, env=env).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    try:
        summary = play(args.executable, args.direct, args.seconds, args.echo)
    except (PlayerError, OSError) as error:
        print(f"[lan-war] failed reason={error}")
        return 1
    print(f"[lan-war] passed {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
