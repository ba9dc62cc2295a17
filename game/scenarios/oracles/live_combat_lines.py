#!/usr/bin/python3
"""The power-grid live combat run's lines, from a JSON list of requests on stdin.

Each request names its line with "kind" and carries the line's fields; one line per request is
written to stdout. The heading is given as the hexadecimal bit pattern of a 32-bit float.
"""

import json
import struct
import sys

from acceptance_lines import debug_float


def f32(bits):
    return struct.unpack("<f", struct.pack("<I", int(bits, 16)))[0]


def line(r):
    k = r["kind"]
    if k == "active":
        return ("[relay-shield-scenario] active socket=%d support=%d health=%d "
                "frontierEligible=false hull=%d fieldVisible=false"
                % (r["socket"], r["support"], r["health"], r["hull"]))
    if k == "impact":
        return ("[relay-shield-scenario] impact socket=%d shieldBefore=%d shieldAfter=%d "
                "hullBefore=%d hullAfter=%d physics=sphere-sensor projectileRetired=true "
                "shotReveal=true"
                % (r["socket"], r["shieldBefore"], r["shieldAfter"], r["hullBefore"],
                   r["hullAfter"]))
    if k == "fortified":
        return "[power-grid-live-combat] fortified hangar=%d" % r["hangar"]
    if k == "destroyed":
        return "[power-grid-live-combat] destroyed ship=player:%d" % r["player"]
    if k == "respawned":
        return ("[power-grid-live-combat] respawned ship=player:%d heading=%s bay=%d,%d "
                "facingDot=1 tick=%d"
                % (r["player"], debug_float(f32(r["heading"]), True), r["bay"][0], r["bay"][1],
                   r["tick"]))
    if k == "collapse":
        return ("[relay-shield-scenario] collapse socket=%d shield=0 hull=%d "
                "overflowDiscarded=true" % (r["socket"], r["hull"]))
    if k == "exposed":
        return "[power-grid-live-combat] exposed hangar=%d" % r["hangar"]
    if k == "contact":
        return ("[power-grid-live-combat] core projectile contact hangar=%d health=%d contacts=%d"
                % (r["hangar"], r["health"], r["contacts"]))
    if k == "disabled":
        return ("[power-grid-live-combat] disabled hangar=%d projectileContacts=%d "
                "defenderPlasmaLaunches=0" % (r["hangar"], r["contacts"]))
    if k == "capture":
        return ("[power-grid-live-combat] automatic capture active actor=player:%d hangar=%d "
                "bot=false finalHangarFinisher=false diversionBlocks=0"
                % (r["player"], r["hangar"]))
    if k == "complete":
        return ("[power-grid-live-combat] complete winner=team_a territory=team_a tick=%d "
                "strategicHash=%s" % (r["tick"], r["hash"]))
    if k == "failed":
        return "[power-grid-live-combat] failed stage=%s reason=%s" % (r["stage"], r["reason"])
    raise ValueError("unknown line kind %r" % k)


def main():
    requests = json.load(sys.stdin)
    sys.stdout.write("".join(line(r) + "\n" for r in requests))


if __name__ == "__main__":
    main()
