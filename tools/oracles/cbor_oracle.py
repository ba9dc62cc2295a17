"""Independent check of the protocol's CBOR samples with python3-cbor2.

Reads lines "<kind> <minimal|maximal> <hex>" on stdin; "lobby-state" and "strategic-state"
are bare documents, every other kind a message.
  check      decodes every sample, requires that it uses all of its bytes and that its
             structure matches the message's schema below (kind, keys, value types, and for
             the replication messages their cross-field rules: ordering, pairing, windows,
             lane lengths); the maximal form must carry every optional key. Prints
             "ok <count>" or the faults.
  definite   writes each sample back as cbor2 re-encodes it (definite lengths throughout),
             in the same line format.

cbor2 is no strictness oracle (it ignores trailing bytes, keeps the last duplicate key and
has no depth limit); the C++ decoders are tested for those rules on their own.
"""
import io
import re
import sys

import cbor2

HEX32 = re.compile(r"^[0-9a-f]{32}$")
HEX64 = re.compile(r"^[0-9a-f]{64}$")


def seq(v):
    return isinstance(v, int) and not isinstance(v, bool) and 1 <= v <= 0xFFFFFFFF


def integer(v):
    return isinstance(v, int) and not isinstance(v, bool)


def uint(v):
    return integer(v) and v >= 0


def text(v):
    return isinstance(v, str)


def nonempty(v):
    return isinstance(v, str) and 0 < len(v.encode()) <= 128


def hex32(v):
    return isinstance(v, str) and HEX32.match(v) is not None


def hex64(v):
    return isinstance(v, str) and HEX64.match(v) is not None


def boolean(v):
    return isinstance(v, bool)


def one_of(*values):
    return lambda v: v in values


def byte_string(*lengths):
    return lambda v: isinstance(v, bytes) and len(v) in lengths


def record(required, optional=None, all_optional=False):
    """A map with these required keys and these optional keys, nothing else."""
    optional = optional or {}

    def check(v, maximal=False, path=""):
        faults = []
        if not isinstance(v, dict):
            return [f"{path}: not a map"]
        for key in v:
            if not isinstance(key, str):
                faults.append(f"{path}: key {key!r} is not text")
            elif key not in required and key not in optional:
                faults.append(f"{path}: unknown key {key}")
        for key, rule in required.items():
            if key not in v:
                faults.append(f"{path}: missing {key}")
            else:
                faults += apply(rule, v[key], maximal, f"{path}.{key}")
        for key, rule in optional.items():
            if key in v:
                faults += apply(rule, v[key], maximal, f"{path}.{key}")
            elif maximal and all_optional:
                faults.append(f"{path}: maximal form lacks {key}")
        return faults

    check.is_record = True
    return check


def array_of(rule, low, high):
    def check(v, maximal=False, path=""):
        if not isinstance(v, list) or not low <= len(v) <= high:
            return [f"{path}: not an array of {low} to {high}"]
        faults = []
        for i, item in enumerate(v):
            faults += apply(rule, item, maximal, f"{path}[{i}]")
        return faults

    check.is_record = True
    return check


def apply(rule, value, maximal, path):
    if getattr(rule, "is_record", False):
        return rule(value, maximal, path)
    return [] if rule(value) else [f"{path}: unexpected value {value!r}"]



# ---- Replication messages ----

U63 = (1 << 63) - 1


def u63(v):
    return uint(v) and v <= U63


def positive63(v):
    return u63(v) and v >= 1


def i32(v):
    return integer(v) and -(1 << 31) <= v < (1 << 31)


def u32(v):
    return uint(v) and v < (1 << 32)


def u16(v):
    return uint(v) and v < (1 << 16)


def permille(v):
    return uint(v) and v <= 1000


def between(low, high):
    return lambda v: integer(v) and low <= v <= high


def checked(rule, check):
    """`rule`, then `check(value)` on a value that passed it."""

    def run(v, maximal=False, path=""):
        faults = apply(rule, v, maximal, path)
        return faults or [f"{path}: {fault}" for fault in check(v)]

    run.is_record = True
    return run


def rising(rule, key):
    """An array whose items' `key` values rise strictly."""

    def check(items):
        values = [item[key] for item in items]
        return [] if all(a < b for a, b in zip(values, values[1:])) else [f"{key} not rising"]

    return checked(rule, check)


def replication(frame):
    return record({"sequence": seq, "ack": u32, "ackBits": u32, "st": hex32, "frame": frame})


def packed_impact(v):
    # sequence in bits 32..62, the two impulses as 16-bit patterns below
    return u63(v) and (v >> 32) >= 1


def checkpoint(v):
    return (isinstance(v, list) and len(v) == 10 and all(i32(x) for x in v)
            and all(-32767 <= x <= 32767 for x in v[3:7]))


SHIP = checked(record(
    {"i": between(0, 23), "sf": one_of(1), "x": i32, "y": i32, "z": i32,
     "qw": between(-32767, 32767), "qx": between(-32767, 32767), "qy": between(-32767, 32767),
     "qz": between(-32767, 32767), "vx": i32, "vy": i32, "vz": i32,
     "s": permille, "a": permille, "e": permille},
    {"v": one_of(False), "u": u63, "uc": checkpoint, "r": packed_impact,
     "m": lambda v: uint(v) and v < (1 << 31), "pc": permille, "ps": one_of(True),
     "bb": lambda v: permille(v) and v != 0, "bl": lambda v: uint(v) and 0 < v <= 30000,
     "o": lambda v: u63(v) and v != 0x3E8FA3E8,
     "k": lambda v: uint(v) and 0 < v < (1 << 31), "d": lambda v: uint(v) and 0 < v < (1 << 31),
     "f": lambda v: uint(v) and 0 < v < (1 << 31), "p": lambda v: uint(v) and 0 < v < (1 << 31)},
    all_optional=True),
    lambda v: [] if ("u" in v) == ("uc" in v) else ["u and uc not paired"])

IDENTITY_RANGES = {0: (0, 99), 1: (1000, 1071), 2: (1000, 1071), 3: (2000, 2023)}


def identity_in_kind(v):
    low, high = IDENTITY_RANGES[v["k"]]
    return [] if low <= v["i"] <= high else ["identity outside its kind's pool"]


PROJECTILE = checked(record(
    {"i": i32, "k": between(0, 3), "o": between(-1, 23), "m": between(0, 2),
     "x": i32, "y": i32, "z": i32, "vx": i32, "vy": i32, "vz": i32},
    {"c": lambda v: uint(v) and 0 < v <= 1000}, all_optional=True), identity_in_kind)

EVENT = checked(record(
    {"q": positive63, "t": u63, "i": i32, "k": between(0, 3), "e": between(1, 4),
     "x": i32, "y": i32, "z": i32},
    {"p": between(0, 23), "s": u16, "c": lambda v: uint(v) and 0 < v <= 1000},
    all_optional=True), identity_in_kind)


def impact_array(v):
    if not (isinstance(v, list) and len(v) == 7 and all(integer(x) for x in v)):
        return False
    direction = v[3:6]
    return (all(i32(x) for x in v[:3]) and all(-1000 <= x <= 1000 for x in direction)
            and 900000 <= sum(x * x for x in direction) <= 1100000 and 1 <= v[6] < (1 << 32))


def display_name(v):
    return isinstance(v, str) and 0 < len(v.encode()) <= 64 and v == v.strip()


def relation_rule(v):
    attacker = v.get("ai")
    if ("ai" in v) != ("an" in v):
        return ["attacker id and name not paired"]
    if attacker is None:
        return [] if v["r"] == 0 else ["relation without an attacker"]
    if v["r"] == 0 or (v["r"] == 3) != (attacker == v["vi"]):
        return ["relation conflicts with the identities"]
    return []


ELIMINATION = checked(record(
    {"e": positive63, "q": positive63, "t": u63, "r": between(0, 3), "w": between(1, 6),
     "vi": between(0, 23), "vn": display_name},
    {"s": lambda v: uint(v) and 0 < v < (1 << 32), "i": impact_array, "ai": between(0, 23),
     "an": display_name}, all_optional=True), relation_rule)


def elimination_window(v):
    faults = []
    if not 1 <= v["f"] <= v["w"] + 1:
        faults.append("retained window")
    sequences = [event["q"] for event in v["v"]]
    if any(event["e"] != v["e"] for event in v["v"]):
        faults.append("event of another epoch")
    if sequences[0] < v["f"] or sequences[-1] > v["w"]:
        faults.append("events outside the window")
    if any(b != a + 1 for a, b in zip(sequences, sequences[1:])):
        faults.append("events not consecutive")
    return faults


def actor_id(v):
    return isinstance(v, str) and 0 < len(v.encode()) <= 64 and v == v.strip()


def lane(rule, low, high):
    return lambda v: isinstance(v, list) and low <= len(v) <= high and all(rule(x) for x in v)


def pair_lane(rule):
    return lane(rule, 2, 2)


def flag(v):
    return isinstance(v, bool)


def nullable(rule):
    return lambda v: v is None or rule(v)


STRATEGIC_SHIP = record(
    {"a": lambda v: actor_id(v) and not v.startswith("deployable-"), "t": between(1, 2),
     "x": i32, "z": i32, "e": u32, "l": flag, "r": u32, "oc": lane(u32, 3, 3)},
    {"om": between(1, 3), "er": lambda v: u32(v) and v != 0, "ci": lambda v: uint(v) and v < 256,
     "ls": u63, "lp": between(0, 1), "lr": u63, "lc": u63, "lx": u63, "ll": u63, "lo": u63,
     "fl": u63, "fc": u63, "fa": u63, "fx": u63,
     "dc": lambda v: (isinstance(v, list) and len(v) == 4 and all(uint(x) for x in v)
                      and 1 <= v[0] < (1 << 31) and v[1] < 256 and all(x <= U63 for x in v[2:]))},
    all_optional=True)

# The 26 elements of a deployable array, in order.
DEPLOYABLE_ELEMENTS = [
    positive63, actor_id, between(1, 2), between(0, 3), i32, i32, i32,
    between(-180000, 179999), u16, between(0, 1000), between(0, 4), between(0, 2),
    u32, u32, u32, u32, flag, u32, u32, u32, u32, nullable(actor_id),
    between(-180000, 179999), between(-90000, 90000), u63, u32,
]


def deployable(v):
    return (isinstance(v, list) and len(v) == len(DEPLOYABLE_ELEMENTS)
            and all(rule(x) for rule, x in zip(DEPLOYABLE_ELEMENTS, v))
            and v[12] <= v[13] and v[14] <= v[15] and v[18] <= v[19])


SOCKET_LANES = ["so", "ss", "sc", "sh", "sp", "sd", "se", "sg", "sr", "sx", "su"]


def strategic_rules(v):
    faults = []
    if len({len(v[key]) for key in SOCKET_LANES}) != 1:
        faults.append("socket lanes of different lengths")
    actors = [ship["a"] for ship in v["s"]]
    if len(set(actors)) != len(actors):
        faults.append("repeated ship actor")
    ids = [d[0] for d in v.get("d", [])]
    if len(set(ids)) != len(ids):
        faults.append("repeated deployable id")
    if v.get("of") and any(f >= len(v["so"]) for f in v["of"] if f != -1):
        faults.append("objective focus outside the sockets")
    return faults


STRATEGIC = checked(record(
    {"r": nonempty, "rh": hex64, "a": hex64, "t": u63, "q": u63, "p": between(0, 1),
     "w": between(0, 2), "x": between(0, 2), "o": between(0, 2),
     "so": lane(between(0, 2), 0, 32), "ss": lane(between(0, 2), 0, 32),
     "sc": lane(permille, 0, 32), "sh": lane(u32, 0, 32), "sp": lane(flag, 0, 32),
     "sd": lane(u32, 0, 32), "se": lane(flag, 0, 32), "sg": lane(u32, 0, 32),
     "sr": lane(u32, 0, 32), "sx": lane(u32, 0, 32), "su": lane(between(-1, 65535), 0, 32),
     "e": lane(flag, 0, 48), "ho": pair_lane(between(1, 2)), "hh": pair_lane(u32),
     "ht": pair_lane(between(0, 2)), "hc": pair_lane(permille),
     "s": array_of(STRATEGIC_SHIP, 0, 24)},
    {"d": lane(deployable, 1, 36), "sa": lambda v: integer(v) and v != 0 and abs(v) <= U63,
     "sb": lambda v: integer(v) and v != 0 and abs(v) <= U63,
     "of": pair_lane(between(-1, 65535)), "dt": pair_lane(between(-1, 65535)),
     "dr": pair_lane(lambda v: u32(v)), "di": pair_lane(u63),
     "du": pair_lane(nullable(lambda v: actor_id(v) and not v.startswith("deployable-")))},
    all_optional=True), strategic_rules)

HEADER = {"sequence": seq, "clientId": nonempty, "st": hex32}
COMPAT = record({"p": uint, "s": uint, "c": nonempty, "r": nonempty, "g": nonempty, "m": hex64})
OFFER = record({"i": nonempty, "g": hex64, "a": hex64, "c": COMPAT},
               {"q": hex64, "b": uint, "t": one_of("lan-http-v1", "disabled"), "p": uint},
               all_optional=True)
CONTROLS = record(
    {"thrust": boolean, "firePrimary": boolean, "yaw": one_of(-1, 0, 1), "strafe": one_of(-1, 0, 1),
     "forward": one_of(-1, 0, 1), "boost": boolean, "deployPowerNode": boolean},
    {"captureHangar": one_of(True), "fireRocket": one_of(True), "fireCountermeasure": one_of(True),
     "wm": one_of(1), "rocketWarhead": one_of(1), "targetPlayerId": lambda v: uint(v) and v < 24,
     "tacticalDesignationSocketIndex": uint, "tacticalDesignationRevision": uint,
     "d": byte_string(5, 23), "cp": lambda v: integer(v) and -1000 <= v <= 1000, "fc": uint},
    all_optional=True)
FRAME = record({"tick": lambda v: uint(v) and v >= 1, "controlState": CONTROLS})
SLOT = record({"playerId": lambda v: uint(v) and v < 24, "team": one_of("none", "team-a", "team-b"),
               "displayName": nonempty, "controller": one_of("human", "bot"), "ready": boolean,
               "sf": one_of(1)})

SCHEMAS = {
    "server-config": record(
        {"sequence": seq, "tickRate": uint, "snapshotRate": uint, "playersPerTeam": uint,
         "clientId": nonempty, "sessionToken": hex32, "hn": hex32},
        {"sc": byte_string(12), "assignedPlayerId": uint, "serverName": nonempty, "phase": nonempty,
         "mapOffer": OFFER, "mapAdmission": one_of("admitted", "rejected"),
         "mapAdmissionReason": text, "ee": uint, "ec": uint}, all_optional=True),
    "handshake/lan": record(
        {"sequence": seq, "buildId": nonempty, "hn": hex32},
        {"sc": byte_string(12), "requestedSession": text, "protocolVersion": integer,
         "reconnectToken": hex32, "preferredTeam": nonempty}, all_optional=True),
    "handshake/official": record(
        {"sequence": seq, "buildId": nonempty, "hn": hex32, "pp": one_of("official-aead-v1"),
         "ck": hex64, "ap": hex64},
        {"sc": byte_string(12), "requestedSession": text, "protocolVersion": integer,
         "reconnectToken": hex32, "preferredTeam": nonempty,
         "jt": lambda v: text(v) and 32 <= len(v.encode()) <= 768, "ac": hex64}),
    "discovery-query": record({"sequence": seq, "nonce": uint},
                              {"protocolVersion": integer, "buildId": nonempty}, all_optional=True),
    "discovery-advertisement": record(
        {"sequence": seq, "nonce": uint, "protocolVersion": integer, "buildId": nonempty,
         "serverId": nonempty, "serverName": nonempty, "joinPort": lambda v: uint(v) and 0 < v < 65536,
         "phase": nonempty, "arenaId": nonempty, "arenaGameplaySha256": hex64,
         "humanPlayers": uint, "maxPlayers": lambda v: uint(v) and 0 < v < 256},
        {"mapOffer": OFFER}, all_optional=True),
    "address-challenge": record({"sequence": seq, "hn": hex32, "ac": hex64, "sp": hex64}),
    "session-reset": record(
        {"sequence": seq, "hn": hex32,
         "reason": one_of("UNKNOWN_OR_EXPIRED_IDENTITY", "PROTOCOL_MISMATCH", "BUILD_MISMATCH",
                          "SERVER_FULL", "JOIN_TICKET_REJECTED")},
        {"sp": hex64, "rh": one_of("OPERATOR_SESSION_ACTIVE", "OPERATOR_RECONNECT_LEASE_ACTIVE"),
         "rp": hex64}, all_optional=True),
    "input": record({"sequence": seq, "st": hex32, "payload": record(
        {"clientId": nonempty, "frames": array_of(FRAME, 1, 4),
         "lastReceivedSnapshotTick": integer})}),
    "lobby-state": record(
        {"phase": one_of("lobby", "playing", "gameover", "deploying"),
         "countdownMillis": lambda v: uint(v) and v <= 0x7FFFFFFF, "arenaId": nonempty,
         "slots": array_of(SLOT, 2, 24)},
        {"arenaGameplaySha256": hex64,
         "intermissionState": one_of("autonomous", "lock-in", "map-preparing", "forced-start"),
         "arenaSideAssignment": one_of("swapped")}, all_optional=True),
    "lobby-state-chunk": record({"sequence": seq, "st": hex32, "frame": record(
        {"e": uint, "t": uint, "c": uint, "n": lambda v: uint(v) and 1 <= v <= 11,
         "p": lambda v: isinstance(v, bytes) and 1 <= len(v) <= 768})}),
    "map-status": record(dict(HEADER, gameplaySha256=hex64, artifactSha256=hex64,
                              status=one_of("verified", "failed", "declined")),
                         {"reason": text}, all_optional=True),
    "heartbeat": record(HEADER),
    "lobby-command": record(HEADER, {"ready": boolean, "preferredTeam": nonempty,
                                     "preferredShipFrame": one_of(1)}, all_optional=True),
    "elimination-ack": record(dict(HEADER, e=lambda v: uint(v) and v >= 1, q=uint)),
    "world-frame": replication(record({"t": u63, "s": rising(array_of(SHIP, 0, 24), "i")})),
    "world-frame-chunk": replication(checked(
        record({"e": u63, "t": u63, "c": uint, "n": lambda v: uint(v) and 1 <= v <= 4,
                "s": rising(array_of(SHIP, 0, 7), "i")}),
        lambda v: [] if v["c"] < v["n"] else ["chunk index not below its count"])),
    "projectile-frame": replication(checked(
        record({"t": u63, "c": uint, "n": lambda v: uint(v) and 1 <= v <= 11,
                "p": rising(array_of(PROJECTILE, 0, 18), "i")}),
        lambda v: [] if v["c"] < v["n"] else ["chunk index not below its count"])),
    "projectile-events": replication(record({"t": u63, "e": array_of(EVENT, 0, 8)})),
    "elimination-events": replication(checked(
        record({"e": positive63, "f": u63, "w": u63, "v": array_of(ELIMINATION, 1, 4)},
               {"r": one_of(True)}, all_optional=True),
        elimination_window)),
    "strategic-snapshot-chunk": replication(checked(
        record({"e": u63, "t": u63, "c": uint, "n": lambda v: uint(v) and 1 <= v <= 11,
                "p": lambda v: isinstance(v, bytes) and 1 <= len(v) <= 768}),
        lambda v: [] if v["c"] < v["n"] and (v["c"] + 1 == v["n"] or len(v["p"]) == 768)
        else ["slice coordinates"])),
    "strategic-state": STRATEGIC,
}

BARE_DOCUMENTS = {"lobby-state", "strategic-state"}


def samples():
    for line in sys.stdin:
        if line.strip():
            kind, form, hexdata = line.split()
            yield kind, form, bytes.fromhex(hexdata)


def check_sample(kind, form, data):
    stream = io.BytesIO(data)
    try:
        value = cbor2.load(stream)
    except Exception as error:  # noqa: BLE001 - any decoding failure is a fault to report
        return [f"does not decode: {error}"]
    faults = []
    if stream.tell() != len(data):
        faults.append(f"used {stream.tell()} of {len(data)} bytes")
    if kind in BARE_DOCUMENTS:
        body, schema = value, SCHEMAS[kind]
    else:
        if not (isinstance(value, list) and len(value) == 2 and value[0] == kind):
            return faults + [f"not [{kind!r}, map]"]
        body = value[1]
        schema = SCHEMAS.get(kind)
        if kind == "handshake":
            schema = SCHEMAS["handshake/official" if "pp" in body else "handshake/lan"]
    return faults + schema(body, form == "maximal", kind)


def main() -> int:
    mode = sys.argv[1]
    if mode == "check":
        faults, count = [], 0
        for kind, form, data in samples():
            count += 1
            faults += [f"{kind} {form}: {f}" for f in check_sample(kind, form, data)]
        for fault in faults:
            print(fault)
        if faults:
            return 1
        print(f"ok {count}")
        return 0
    if mode == "definite":
        for kind, form, data in samples():
            print(kind, form, cbor2.dumps(cbor2.loads(data)).hex())
        return 0
    print(f"unknown mode {mode}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
