#!/usr/bin/python3
"""Plays the packaged game as a player starts it: windowless on the real clock, from the title,
through the front end's own menus. The player waits for the title, starts QUICK WAR against bots
with Enter, readies up in the lobby, flies and fires for the match seconds asked, opens the system
menu with Escape and quits to the desktop from it. Any product error line, a failed start, an exit
other than the one requested or a missing title or match line fails the run.

    quick_war.py --executable DRAVMARK [--seconds 30] [--timeout 900] [--echo]

Exits 0 when the run passed; prints "[quick-war] passed ..." or "[quick-war] failed reason=...".
"""
import argparse
import os
import re
import sys
import time

from player import TITLE_READY, Player, PlayerError

MATCH_STARTED = r"^\[frontend\] screen=in-match from=title"
SYSTEM_MENU = r"^\[frontend\] screen=system-menu from=in-match"
LOBBY = r"^\[lobby\] phase=lobby "
# The local player's own slot, marked ready.
LOCAL_READY = r"^\[lobby\] phase=lobby .* local=(\d+) (.* )?\1:[AB]:human:ready:"
MATCH_PLAYING = r"^\[lobby\] phase=(deploying|playing) "


def play(executable, seconds, timeout, echo):
    if not os.path.isfile(executable):
        raise PlayerError(f"no game at {executable}: build it with "
                          "'cmake --build --preset release --target game' (./test.sh does)")
    began = time.monotonic()
    with Player(executable, name="player", echo=echo) as player:
        player.wait_for(TITLE_READY, timeout)
        title_seconds = time.monotonic() - began
        # QUICK WAR is the title menu's first row, selected when the title opens.
        player.tap("ENTER")
        player.wait_for(MATCH_STARTED, 60)
        # The lobby's roster arrives; ready up there (R), then wait for the match to begin.
        player.wait_for(LOBBY, 60)
        player.tap("R")
        local = re.search(LOCAL_READY, player.wait_for(LOCAL_READY, 30)).group(1)
        ready_at = time.monotonic()
        player.wait_for(MATCH_PLAYING, 180)
        lobby_seconds = time.monotonic() - ready_at
        # Fly: throttle held, strafing, firing now and then.
        played = time.monotonic()
        player.send("down W")
        while time.monotonic() - played < seconds:
            player.send("down SPACE", "wait 20", "up SPACE", "down A", "wait 30", "up A")
            player.watch(1.0)
        player.send("up W")
        # The player's own shots reached the hosted match.
        own_shot = re.compile(r"^\[projectile-lifecycle\] phase=authority-publish event=launch "
                              rf"kind=plasma source=ship-cannon owner={local} ")
        shots = sum(1 for line in player.lines if own_shot.search(line))
        if shots == 0:
            raise PlayerError(f"no shot of player {local} reached the match")
        player.tap("ESCAPE")
        player.wait_for(SYSTEM_MENU, 30)
        # RESUME, SETTINGS, RETURN TO TITLE, QUIT TO DESKTOP.
        player.tap("DOWN", "DOWN", "DOWN", "ENTER")
        status, reasons = player.finish(120)
        errors = player.errors()
        if errors:
            raise PlayerError(f"error line: {errors[0]}")
        if reasons != ["product-exit-request"]:
            raise PlayerError(f"exit reasons {reasons}, expected the quit request only")
        if status != 0:
            raise PlayerError(f"exit status {status}")
        return (f"titleSeconds={title_seconds:.1f} lobbySeconds={lobby_seconds:.1f} "
                f"matchSeconds={seconds} ownShots={shots} "
                f"lines={len(player.lines)}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--timeout", type=float, default=900.0,
                        help="seconds the title may take to appear")
    parser.add_argument("--echo", action="store_true", help="print the game's lines")
    args = parser.parse_args(argv)
    try:
        summary = play(args.executable, args.seconds, args.timeout, args.echo)
    except (PlayerError, OSError) as error:
        print(f"[quick-war] failed reason={error}")
        return 1
    print(f"[quick-war] passed {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
