"""Independent check of the protocol's CBOR samples with python3-cbor2.

Reads lines "<kind> <minimal|maximal> <hex>" on stdin.
  check      decodes every sample, requires that it uses all of its bytes and that its
             structure matches the message's schema below (kind, keys, value types); the
             maximal form must carry every optional key. Prints "ok <count>" or the faults.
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
}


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
    if kind == "lobby-state":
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
