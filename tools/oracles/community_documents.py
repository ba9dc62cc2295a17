#!/usr/bin/env python3
"""An independent checker of the official service's documents.

Reads each body with Python's json module (duplicate keys refused through object_pairs_hook,
numbers kept as their source text) and applies the record rules: exact key sets, integers as
digits only within their width, and every value check. Prints "ok" or "mismatch" per case.

Usage: community_documents.py CASES
  CASES holds one case per line: "<kind> <required slots> <body in hex>". Kinds 0 to 7 are the
  request kinds (their success document); kind 255 reads a problem document.
"""

import json
import sys

PROTOCOL = 19
BUILD = "drav-alpha-0.1.7-p18"
RULESET = "power-grid-v1"

WHITE = set([0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F,
             0x205F, 0x3000] + list(range(0x2000, 0x200B)))


class Bad(Exception):
    pass


class IntText(str):
    pass


class FloatText(str):
    pass


def refuse_duplicates(pairs):
    out = {}
    for key, value in pairs:
        if key in out:
            raise Bad("duplicate key")
        out[key] = value
    return out


def refuse_constant(name):
    raise Bad("not JSON: " + name)


def parse(body):
    try:
        text = body.decode("utf-8")
    except UnicodeDecodeError:
        raise Bad("utf-8")
    try:
        value = json.loads(text, object_pairs_hook=refuse_duplicates, parse_int=IntText,
                           parse_float=FloatText, parse_constant=refuse_constant)
    except ValueError:
        raise Bad("syntax")
    check_strings(value)
    return value


def check_strings(value):
    """Lone surrogates from escapes are not UTF-8 texts."""
    if isinstance(value, str) and not isinstance(value, (IntText, FloatText)):
        try:
            value.encode("utf-8")
        except UnicodeEncodeError:
            raise Bad("surrogate")
    elif isinstance(value, dict):
        for key, item in value.items():
            check_strings(key)
            check_strings(item)
    elif isinstance(value, list):
        for item in value:
            check_strings(item)


def record(value, keys, optional=()):
    if not isinstance(value, dict):
        raise Bad("not an object")
    for key in value:
        if key not in keys:
            raise Bad("extra key " + key)
    for key in keys:
        if key not in value and key not in optional:
            raise Bad("missing key " + key)
    return value


def text(value):
    if not isinstance(value, str) or isinstance(value, (IntText, FloatText)):
        raise Bad("not a text")
    return value


def integer(value, bits):
    if not isinstance(value, IntText) or not value.isdigit() or not value.isascii():
        raise Bad("not an unsigned integer")
    number = int(value)
    if number >= (1 << bits):
        raise Bad("out of range")
    return number


def boolean(value):
    if value is not True and value is not False:
        raise Bad("not a boolean")
    return value


def array(value):
    if not isinstance(value, list):
        raise Bad("not an array")
    return value


# ---- text rules


def is_identifier(s):
    b = s.encode()
    if not 1 <= len(b) <= 64:
        return False
    first_ok = 97 <= b[0] <= 122 or 48 <= b[0] <= 57
    return bool(first_ok and all(
        (97 <= c <= 122) or (48 <= c <= 57) or c in b".-_" for c in b))


def is_handle(s):
    b = s.encode()
    if not 3 <= len(b) <= 24:
        return False

    def alnum(c):
        return 65 <= c <= 90 or 97 <= c <= 122 or 48 <= c <= 57

    return alnum(b[0]) and all(alnum(c) or c in b"_-" for c in b)


def is_display(s, low=2, high=80):
    if not low <= len(s.encode()) <= high:
        return False
    if s and (ord(s[0]) in WHITE or ord(s[-1]) in WHITE):
        return False
    return all(ord(ch) >= 32 and not 127 <= ord(ch) <= 159 for ch in s)


def is_timestamp(s):
    b = s.encode()
    return 20 <= len(b) <= 40 and b"T" in b and (b.endswith(b"Z") or b"+" in b)


def is_hex_hash(s):
    return 8 <= len(s.encode()) <= 128 and all(ch in "0123456789abcdefABCDEF" for ch in s)


def is_packet_key(s):
    return len(s) == 64 and all(ch in "0123456789abcdef" for ch in s)


def is_ticket(s):
    b = s.encode()
    return 32 <= len(b) <= 768 and all(c < 128 and c not in b"\t\n\v\f\r " for c in b)


def is_token(s):
    b = s.encode()
    return 32 <= len(b) <= 512 and all(0x21 <= c <= 0x7E for c in b)


def short_code(s):
    stripped = s
    while stripped and ord(stripped[0]) in WHITE:
        stripped = stripped[1:]
    while stripped and ord(stripped[-1]) in WHITE:
        stripped = stripped[:-1]
    b = stripped.encode()
    if len(b) != 8:
        return None
    out = "".join(chr(c).upper() if 97 <= c <= 122 else chr(c) for c in b)
    if not all("A" <= ch <= "Z" or "2" <= ch <= "9" for ch in out):
        return None
    return out


def is_endpoint_host(s):
    b = s.encode()
    return 1 <= len(b) <= 63 and not any(ord(ch) in WHITE for ch in s) and "\0" not in s


def require(condition):
    if not condition:
        raise Bad("check")


# ---- records


def timestamp(value):
    require(is_timestamp(text(value)))


def player(value):
    v = record(value, ["operatorId", "handle", "createdAt"])
    require(is_identifier(text(v["operatorId"])))
    require(is_handle(text(v["handle"])))
    timestamp(v["createdAt"])
    return v


def compatibility(value):
    v = record(value, ["protocolVersion", "buildId", "rulesetId", "rulesetHash"])
    protocol = integer(v["protocolVersion"], 16)
    build, ruleset, hash_ = text(v["buildId"]), text(v["rulesetId"]), text(v["rulesetHash"])
    require(protocol != 0 and is_identifier(build) and is_identifier(ruleset) and
            is_hex_hash(hash_))
    return protocol, build, ruleset


def server(value):
    v = record(value, ["workerId", "displayName", "region", "endpoint", "phase", "arena",
                       "humanPlayers", "maximumPlayers", "availableSlots", "compatibility",
                       "configFingerprint", "official", "updatedAt", "leaseExpiresAt"])
    endpoint = record(v["endpoint"], ["host", "port"])
    host, port = text(endpoint["host"]), integer(endpoint["port"], 16)
    arena = record(v["arena"], ["id", "name", "hash"])
    humans = integer(v["humanPlayers"], 8)
    maximum = integer(v["maximumPlayers"], 8)
    slots = integer(v["availableSlots"], 8)
    official = boolean(v["official"])
    phase = text(v["phase"])
    arena_id, arena_name, arena_hash = text(arena["id"]), text(arena["name"]), text(arena["hash"])
    worker, display, region = text(v["workerId"]), text(v["displayName"]), text(v["region"])
    fingerprint = text(v["configFingerprint"])
    updated, lease = text(v["updatedAt"]), text(v["leaseExpiresAt"])
    protocol, build, ruleset = compatibility(v["compatibility"])
    require(is_identifier(worker) and is_display(display) and is_identifier(region))
    require(port != 0 and is_endpoint_host(host))
    require(phase in ("lobby", "battle", "draining", "intermission"))
    require(is_identifier(arena_id) and is_display(arena_name) and is_hex_hash(arena_hash))
    require(1 <= maximum <= 24 and humans <= maximum and slots <= maximum)
    require(is_hex_hash(fingerprint) and is_timestamp(updated) and is_timestamp(lease))
    compatible = (official and phase != "draining" and protocol == PROTOCOL and build == BUILD
                  and ruleset == RULESET)
    return worker, compatible, slots


def device_session(doc):
    v = record(doc, ["apiVersion", "player", "accessToken", "expiresAt"])
    require(text(v["apiVersion"]) == "v1")
    player(v["player"])
    require(is_token(text(v["accessToken"])))
    timestamp(v["expiresAt"])


def party_document(doc):
    v = record(doc, ["apiVersion", "party"], optional=["party"])
    require(text(v["apiVersion"]) == "v1")
    party = v.get("party")
    if party is None:
        return
    p = record(party, ["partyId", "inviteCode", "revision", "members", "createdAt", "expiresAt"])
    require(is_identifier(text(p["partyId"])))
    require(short_code(text(p["inviteCode"])) is not None)
    require(integer(p["revision"], 64) >= 1)
    members = array(p["members"])
    seen = set()
    leaders = 0
    for m in members:
        mv = record(m, ["operatorId", "handle", "leader", "joinedAt"])
        op = text(mv["operatorId"])
        require(is_identifier(op) and is_handle(text(mv["handle"])))
        timestamp(mv["joinedAt"])
        leaders += 1 if boolean(mv["leader"]) else 0
        require(op not in seen)
        seen.add(op)
    require(1 <= len(members) <= 6 and leaders == 1)
    timestamp(p["createdAt"])
    timestamp(p["expiresAt"])


def directory(doc):
    v = record(doc, ["apiVersion", "generatedAt", "servers"])
    require(text(v["apiVersion"]) == "v1")
    timestamp(v["generatedAt"])
    servers = array(v["servers"])
    workers = [server(s)[0] for s in servers]
    require(len(servers) <= 256 and len(set(workers)) == len(workers))


def placement_document(doc, required):
    v = record(doc, ["apiVersion", "placement"], optional=["placement"])
    require(text(v["apiVersion"]) == "v1")
    placement = v.get("placement")
    if placement is None:
        return
    p = record(placement, ["placementId", "partyId", "server", "tickets", "expiresAt"])
    require(is_identifier(text(p["placementId"])) and is_identifier(text(p["partyId"])))
    _, compatible, slots = server(p["server"])
    tickets = array(p["tickets"])
    for t in tickets:
        tv = record(t, ["operatorId", "ticket", "packetKey", "expiresAt"])
        require(is_identifier(text(tv["operatorId"])) and is_ticket(text(tv["ticket"])))
        require(is_packet_key(text(tv["packetKey"])))
        timestamp(tv["expiresAt"])
    require(len(tickets) == 1)
    timestamp(p["expiresAt"])
    require(compatible and slots >= required)


def problem(doc):
    v = record(doc, ["code", "detail", "type", "title", "status"])
    code, detail = text(v["code"]), text(v["detail"])
    text(v["type"])
    text(v["title"])
    integer(v["status"], 16)
    require(is_identifier(code) and is_display(detail, 1, 240))


def verdict(kind, required, body):
    if kind == 4:
        return "ok"
    try:
        doc = parse(body)
        if not isinstance(doc, dict):
            raise Bad("not an object")
        if kind == 0:
            device_session(doc)
        elif kind in (1, 2, 3):
            party_document(doc)
        elif kind == 5:
            directory(doc)
        elif kind in (6, 7):
            placement_document(doc, required)
        elif kind == 255:
            problem(doc)
        else:
            raise Bad("unknown kind")
    except Bad:
        return "mismatch"
    return "ok"


def main():
    with open(sys.argv[1], "r", encoding="ascii") as cases:
        for line in cases:
            line = line.strip()
            if not line:
                continue
            parts = line.split(" ")
            body = bytes.fromhex(parts[2]) if len(parts) > 2 else b""
            print(verdict(int(parts[0]), int(parts[1]), body))


if __name__ == "__main__":
    main()
