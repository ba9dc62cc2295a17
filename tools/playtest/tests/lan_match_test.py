"""Self-tests of the LAN match's judge on made-up reports: the world frames a session was sent
(whole frames and complete chunk sets only), the interpolated reference, and the faults a
client's report must show. Prints each fault and exits 1, or prints "ok"."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import cbor2  # noqa: E402
import lan_match  # noqa: E402

FAULTS = []
TOKEN = "0123456789abcdef0123456789abcdef"
OTHER = "fedcba9876543210fedcba9876543210"


def expect(condition, text):
    if not condition:
        FAULTS.append(text)


def ship(player, x, qw=32767, qy=0, visible=True):
    s = {"i": player, "sf": 1, "x": x, "y": 1000, "z": 0, "qw": qw, "qx": 0, "qy": qy, "qz": 0,
         "vx": 0, "vy": 0, "vz": 0, "s": 1000, "a": 1000, "e": 1000}
    if not visible:
        s["v"] = False
    return s


def sent(kind, token, frame):
    body = {"sequence": 1, "ack": 0, "ackBits": 0, "st": token, "frame": frame}
    return {"kind": "sent", "frame": 1, "to": "10.0.0.2:5000",
            "bytes": cbor2.dumps([kind, body]).hex()}


def whole(tick, ships, token=TOKEN):
    return sent("world-frame", token, {"t": tick, "s": ships})


def chunk(tick, index, count, ships, token=TOKEN):
    return sent("world-frame-chunk", token, {"e": 1, "t": tick, "c": index, "n": count,
                                             "s": ships})


def test_sent_frames():
    lines = [
        whole(3, [ship(0, 100)]),
        chunk(6, 0, 2, [ship(0, 200)]), chunk(6, 1, 2, [ship(1, 300)]),
        chunk(9, 1, 2, [ship(1, 400)]),  # its first chunk was never sent
        whole(3, [ship(0, 999)], token=OTHER),
        {"kind": "sent", "frame": 1, "to": "x", "bytes": "ff00"},  # not a CBOR message
        {"kind": "feed", "sequence": 1, "line": "x"},
    ]
    frames = lan_match.sent_world_frames(lines)
    expect(sorted(frames[TOKEN]) == [3, 6], f"ticks {sorted(frames[TOKEN])}")
    expect(sorted(frames[TOKEN][6]) == [0, 1], "the two chunks of tick 6 are one frame")
    expect(frames[OTHER][3][0]["x"] == 999, "sessions are kept apart by their token")


def test_reference():
    position, rotation = lan_match.reference_ship(ship(0, 100), ship(0, 300), 0.25)
    expect(abs(position[0] - 1.5) < 1e-6, f"a quarter of the way: {position}")
    # The same attitude written with the opposite sign blends to itself, not through zero.
    _, flipped = lan_match.reference_ship(ship(0, 0, qw=23170, qy=23170),
                                          ship(0, 0, qw=-23170, qy=-23170), 0.5)
    expect(lan_match.rotation_degrees(flipped, [0.70710678, 0, 0.70710678, 0]) < 0.01,
           f"sign flip: {flipped}")
    expect(abs(lan_match.rotation_degrees([1, 0, 0, 0], [0.70710678, 0, 0.70710678, 0]) - 90.0)
           < 1e-3, "a quarter turn is 90 degrees")


def client_report(reference, shift=0.0, missing=(), health=(0, 4, 1), lead=0.0,
                  owner_lines=(1,), underruns_at=()):
    """A client that completed every sent tick but `missing` and presents each sample exactly
    between two frames, one ship moved by `shift` units. With `lead` (degrees), ship 0 is the
    client's own, presented turned by `lead` from the reference and reported with the reference's
    heading as the replicated one; `owner_lines` are the epochs of its owner-presentation lines;
    its interpolation counts one underrun at each sample numbered in `underruns_at`."""
    lines = [{"kind": "session", "token": TOKEN}]
    for n, state in enumerate(health):
        lines.append({"kind": "frame", "frame": n + 1, "health": state, "lobby": None,
                      "phase": 0, "render": None, "completed": [], "ships": [],
                      "underruns": 0, "discontinuities": 0})
    lobbies = ["lobby", "deploying", "playing"]
    ticks = sorted(reference)
    for n, (a, b) in enumerate(zip(ticks, ticks[1:])):
        r = (a + b) / 2.0
        ships = []
        for player in sorted(reference[a]):
            position, rotation = lan_match.reference_ship(reference[a][player],
                                                          reference[b][player], 0.5)
            if player == 1:
                position = [position[0] + shift] + position[1:]
            entry = {"p": player, "v": 1, "x": position, "q": rotation}
            if player == 0 and lead is not None:
                half = math.radians(lead) / 2.0
                turn = [math.cos(half), 0.0, math.sin(half), 0.0]
                entry.update(o=1, ry=lan_match.heading_degrees(rotation), q=multiply(turn, rotation))
            ships.append(entry)
        lines.append({"kind": "frame", "frame": 100 + n, "health": 1,
                      "lobby": lobbies[min(n, 2)], "phase": lan_match.RUNNING, "render": r,
                      "completed": [b] if b not in missing else [], "ships": ships,
                      "underruns": sum(1 for u in underruns_at if u <= n),
                      "discontinuities": 0})
    lines += [{"kind": "owner", "player": 0, "ack": 1, "epoch": e} for e in owner_lines]
    return lines


def multiply(a, b):
    aw, ax, ay, az = a
    bw, bx, by, bz = b
    return [aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw]


def judged(lines, reference, mode):
    failures = []
    lan_match.judge_client("client", lines, {TOKEN: reference}, mode, failures)
    return failures


def test_client_judgement():
    reference = {3 * k: {0: ship(0, 100 + 7 * k), 1: ship(1, 50 * k, qw=32767 - k, qy=k)}
                 for k in range(1, 400)}
    lossless, impaired = lan_match.MODES["lossless"], lan_match.MODES["impaired"]
    expect(judged(client_report(reference), reference, lossless) == [],
           f"a faithful client: {judged(client_report(reference), reference, lossless)}")
    moved = judged(client_report(reference, shift=0.02), reference, lossless)
    expect(any("position error" in f for f in moved), f"a ship 0.02 off: {moved}")
    expect(judged(client_report(reference, shift=0.02), reference, impaired) == [],
           "0.02 units is well inside the impaired bounds")
    far = judged(client_report(reference, shift=3.0), reference, impaired)
    expect(any("position p95" in f for f in far), f"a ship 3 units off: {far}")
    ticks = sorted(reference)
    lost = set(ticks[-30:-20])  # 10 of the last 200 ticks: 95 % completed
    short = judged(client_report(reference, missing=lost), reference, lossless)
    expect(any("world frames" in f for f in short), f"5 % lost: {short}")
    expect(judged(client_report(reference, missing=lost), reference, impaired) == [],
           "5 % lost passes the impaired bound")
    skipped = judged(client_report(reference, health=(0, 1)), reference, lossless)
    expect(any("health" in f for f in skipped), f"no map admission wait: {skipped}")


def test_underruns_after_startup():
    """Samples are 3 ticks apart from render tick 4.5: the start-up's 300 ticks end at sample
    100."""
    reference = {3 * k: {0: ship(0, 100 + 7 * k), 1: ship(1, 50 * k)} for k in range(1, 400)}
    lossless, impaired = lan_match.MODES["lossless"], lan_match.MODES["impaired"]
    cases = (
        ("none", (), lossless, None),
        ("two while the clock settles", (10, 99), lossless, None),
        ("one after the start-up", (10, 101), lossless, "1 interpolation underruns"),
        ("three after it", (200, 201, 390), lossless, "3 interpolation underruns"),
        ("a few under loss", (200, 390), impaired, None),
        ("too many under loss", tuple(range(110, 151)), impaired, "41 interpolation underruns"),
    )
    for name, underruns, mode, expected in cases:
        failures = judged(client_report(reference, underruns_at=underruns), reference, mode)
        if expected is None:
            expect(failures == [], f"{name}: {failures}")
        else:
            expect(any(expected in f for f in failures), f"{name}: {failures}")
    short = {k: v for k, v in reference.items() if k < 270}
    never = judged(client_report(short), short, lossless)
    expect(any("never ran past its start-up" in f for f in never), f"a short clock: {never}")
    expect(lan_match.underruns_after_startup([]) is None, "no frames, no count")


def test_own_ship_heading():
    reference = {3 * k: {0: ship(0, 100 + 7 * k, qw=30000, qy=13000), 1: ship(1, 50 * k)}
                 for k in range(1, 400)}
    lossless = lan_match.MODES["lossless"]
    for lead, passes in ((0.0, True), (30.0, True), (44.9, True), (46.0, False), (-60.0, False)):
        failures = judged(client_report(reference, lead=lead), reference, lossless)
        expect((failures == []) == passes, f"own heading {lead} degrees ahead: {failures}")
    unowned = judged(client_report(reference, lead=None), reference, lossless)
    expect(any("own ship" in f for f in unowned), f"no own ship presented: {unowned}")
    silent = judged(client_report(reference, lead=0.0, owner_lines=()), reference, lossless)
    expect(any("no owner-presentation" in f for f in silent), f"no owner line: {silent}")
    twice = judged(client_report(reference, lead=0.0, owner_lines=(1, 1)), reference, lossless)
    expect(any("more than one" in f for f in twice), f"two owner lines in an epoch: {twice}")
    again = judged(client_report(reference, lead=0.0, owner_lines=(1, 2)), reference, lossless)
    expect(again == [], f"one owner line in each of two epochs: {again}")


def test_debris_judgement():
    """(frames' debris sizes and cosmetic states, fed, output lines, mode, expected failure or
    None)."""
    impaired, lossless = lan_match.MODES["impaired"], lan_match.MODES["lossless"]
    ready = "[cosmetic-physics] phase=ready arena=iron-meridian"
    cases = (
        ("debris after a kill", [([0, 0, 0, 0], "ready"), ([3, 1, 0, 0], "ready")], True, [ready],
         impaired, None),
        ("no debris after a kill", [([0, 0, 0, 0], "ready")] * 3, True, [ready], impaired,
         "no debris list"),
        ("no kill, no debris", [([0, 0, 0, 0], "ready")], False, [ready], impaired, None),
        ("lossless needs no debris", [([0, 0, 0, 0], "ready")], True, [ready], lossless, None),
        ("fallback line", [([1, 1, 0, 0], "ready")], True,
         [ready, "[cosmetic-physics] phase=fallback arena=iron-meridian error=x"], impaired,
         "fell back"),
        ("fallback state", [([0, 0, 0, 0], "ready"), ([0, 0, 0, 0], "fallback")], False, [],
         lossless, "fell back"),
        ("never built", [([0, 0, 0, 0], None)], False, [], lossless, "never ready"),
    )
    for name, frames, fed, output, mode, expected in cases:
        lines = [{"kind": "frame", "debris": d, "cosmetic": c} for d, c in frames]
        if fed:
            lines.append({"kind": "feed", "sequence": 1, "line": "A destroyed B"})
        failures = []
        lan_match.judge_debris("client", lines, output, mode, failures)
        if expected is None:
            expect(failures == [], f"{name}: {failures}")
        else:
            expect(any(expected in f for f in failures), f"{name}: {failures}")


def test_feed_judgement():
    """(published sequences at server frames, fed sequences, expected failure or None); the
    server's last frame is 1000, so an elimination published after frame 700 may still be on its
    way."""
    cases = (
        ("every one, in order", [(1, 100), (2, 400)], [1, 2], None),
        ("none published, none fed", [], [], None),
        ("an old one missing", [(1, 100), (2, 400)], [1], "eliminations [2] never reached"),
        ("all missing", [(1, 100), (2, 400)], [], "eliminations [1, 2] never reached"),
        ("a recent one still on its way", [(1, 100), (2, 710)], [1], None),
        ("one just over 5 s old", [(1, 100), (2, 690)], [1], "eliminations [2] never reached"),
        ("one shown twice", [(1, 100), (2, 400)], [1, 1, 2], "in order, once each"),
        ("out of order", [(1, 100), (2, 400)], [2, 1], "in order, once each"),
        ("one the server never published", [(1, 100)], [1, 7], "in order, once each"),
    )
    line = {1: "A destroyed B", 2: "C destroyed D", 7: "E destroyed F"}
    for name, published, fed, expected in cases:
        failures = lan_match.judge_feed(
            "client-1", [(q, line[q], frame) for q, frame in published],
            [(q, line[q]) for q in fed], 1000)
        if expected is None:
            expect(failures == [], f"{name}: {failures}")
        else:
            expect(len(failures) == 1 and expected in failures[0], f"{name}: {failures}")


def main():
    for test in (test_sent_frames, test_reference, test_client_judgement,
                 test_underruns_after_startup, test_own_ship_heading, test_debris_judgement,
                 test_feed_judgement):
        test()
    for fault in FAULTS:
        print(f"FAULT: {fault}")
    if FAULTS:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
