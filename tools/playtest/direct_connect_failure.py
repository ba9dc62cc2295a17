#!/usr/bin/python3
"""A player asks DIRECT CONNECT for an address where no game is hosted (a closed port on the
loopback), in a windowless dravmark of its own, through the front end's own menus:

  title -> DIRECT CONNECT, the field cleared and typed, ENTER;
  the screen says "CONNECTING TO ..." with the address and the seconds spent, and within 12 s of
  the ENTER a failure text that names the address; ESC then leads back to the title.

    direct_connect_failure.py --executable DRAVMARK [--echo]

Prints "[direct-connect-failure] passed seconds=S" with the seconds from ENTER to the failure
text and exits 0, or prints "[direct-connect-failure] failed reason=..." and exits 1.
"""
import argparse
import socket
import sys
import time

from player import TITLE_READY, Player, PlayerError

# The failure must be on the screen this long after the ENTER at the latest.
FAILURE_WITHIN_SECONDS = 12.0


def closed_port():
    """A loopback UDP port nothing listens on: one the system just handed out and took back."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def status_line(screen, text):
    return rf'^\[frontend\] screen={screen} from=\S+ status="{text}"'


def play(executable, echo):
    port = closed_port()
    address = f"127.0.0.1:{port}"
    with Player(executable, name="player", echo=echo) as player:
        player.wait_for(TITLE_READY, 600)
        # DIRECT CONNECT is the title's fourth row; its field is cleared, then typed.
        player.tap("DOWN", "DOWN", "DOWN", "ENTER")
        player.wait_for(r"^\[frontend\] screen=direct-connect from=title ", 30)
        player.tap(*["BACKSPACE"] * 40, gap_frames=1)
        player.send(f"text {address}", "wait 2")
        player.tap("ENTER")
        asked = time.monotonic()
        player.wait_for(status_line("direct-connect",
                                    rf"CONNECTING TO {address} // \d+ S // ESC BACK"), 30)
        # The seconds count on while the host stays silent.
        player.wait_for(status_line("direct-connect",
                                    rf"CONNECTING TO {address} // [1-9]\d* S // ESC BACK"), 30)
        failed = player.wait_for(status_line("direct-connect",
                                             rf"NO ANSWER FROM {address} AFTER \d+ S // [^\"]+"),
                                 FAILURE_WITHIN_SECONDS + 30)
        seconds = time.monotonic() - asked
        if seconds > FAILURE_WITHIN_SECONDS:
            raise PlayerError(f"the failure text came {seconds:.1f} s after ENTER: {failed}")
        if any(line.startswith("[frontend] screen=in-match") for line in player.lines):
            raise PlayerError("the game entered the match without an answer from the host")
        player.tap("ESCAPE")
        player.wait_for(r"^\[frontend\] screen=title from=direct-connect ", 30)
        if player.errors():
            raise PlayerError(f"error line: {player.errors()[0]}")
        return f"seconds={seconds:.1f} port={port}"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--executable", required=True)
    parser.add_argument("--echo", action="store_true", help="print the game's lines")
    args = parser.parse_args(argv)
    try:
        summary = play(args.executable, args.echo)
    except (PlayerError, OSError) as error:
        print(f"[direct-connect-failure] failed reason={error}")
        return 1
    print(f"[direct-connect-failure] passed {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
