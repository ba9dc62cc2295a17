"""Reference builder of the power-grid match document and its checkpoint digest.

The document is built from a plain JSON dump of a match's raw fields (enumerations as their
numbers, optional values as null, ship positions in whole units, hangar captures in ticks), with
nothing shared with the C++ writer: the texts, the derived values and the canonical form are
all made here, the form by the json module itself.

Commands:
  document   stdin: the dump; stdout: the document's bytes (no line break after them)
  check      stdin: a document; stdout: "canonical yes|no" (re-encoding the parsed document
             gives back exactly its bytes), "sorted yes|no" (every object's keys in ascending
             byte order as written), "sha256 <hex>"

Dump (keys of the top-level object):
  arenaSha256Bytes [32 bytes], tick, lastCommandSequence, complete (bool), winner, victoryReason
  (null, 0 hangar capture, 1 timeout), territoryOwner, scores [a, b], captureTicks (the rules'
  capture duration), edges [0/1 ...], sockets [{support, health, cooldown, shieldHealth,
  shieldReboot, shieldRecharge, construction, powered, eligible, owner, structure (null, 0 relay,
  1 power core)}], hangars [{health, owner, progress, captureTeam, defence (0 fortified,
  1 vulnerable, 2 exposed)}], ships [{handle, actor, team, x, z, energy, reserved, cells [3],
  respawn, cadence, recovery, active, mode, friendly, lastFlareTick, activeFlare {sequence,
  expiry} or null, pending {sequence, payload, cell, reserved, requested, commit, expiry} or
  null}], events [{tick, sequence, absorbed, kind, team, actor (a ship handle or null), socket
  (or null), hangar (or null)}], designations [{revision, issued, designated, socket, issuer (a
  ship handle or null)}] for team A then team B. Teams are 0 (A), 1 (B) or null.
"""
import hashlib
import json
import sys

RULESET_VERSION = "power-grid-v1"
RULESET_SHA256 = "96214816b61d7bcc603234e73685fdd90781214c9406565f68190c5889678d65"
SCHEMA_VERSION = 8

EVENT_KINDS = [
    "ship-registered", "ship-destroyed", "ship-respawned", "construction-started",
    "construction-complete", "socket-damaged", "socket-destroyed", "relay-shield-screened",
    "relay-shield-exposed", "relay-shield-damaged", "relay-shield-collapsed",
    "relay-shield-recharging", "relay-shield-restored", "hangar-damaged", "hangar-disabled",
    "capture-started", "capture-interrupted", "hangar-reclaimed", "match-timed-out",
    "battle-complete",
]
DEFENCE = ["fortified", "vulnerable", "exposed"]
STRUCTURE = ["relay", "power-core"]
SERVICE_MODE = ["none", "ship-charge", "shared-charge", "ordnance-charge"]
PAYLOAD = ["kinetic", "emp"]
VICTORY = ["hangar-capture", "timeout"]
I32_MIN, I32_MAX = -(2 ** 31), 2 ** 31 - 1


def team_text(team):
    return ["team-a", "team-b"][team]


def optional_team_text(team):
    return "neutral" if team is None else team_text(team)


def team_code(team):
    return 0 if team is None else team + 1


def millimetres(units):
    return min(max(units * 1000, I32_MIN), I32_MAX)


def build(dump):
    actors = {ship["handle"]: ship["actor"] for ship in dump["ships"]}
    sockets = dump["sockets"]

    def ship_object(ship):
        obj = {
            "actorId": ship["actor"],
            "alive": ship["active"],
            "committedOrdnanceCellIndex": -1,
            "decoyFlareRecoveryTicksRemaining": ship["recovery"],
            "energyMilli": ship["energy"],
            "guidedLaunchCadenceTicksRemaining": ship["cadence"],
            "ordnanceCellChargeMilli": list(ship["cells"]),
            "ordnanceServiceMode": SERVICE_MODE[ship["mode"]],
            "reservedEnergyMilli": ship["reserved"],
            "respawnTicksRemaining": ship["respawn"],
            "supplied": ship["active"] and ship["friendly"],
            "team": team_text(ship["team"]),
            "worldX": millimetres(ship["x"]),
            "worldZ": millimetres(ship["z"]),
        }
        flare = ship["activeFlare"]
        obj["activeDecoyFlare"] = None
        if flare is not None and ship["lastFlareTick"] is not None:
            obj["activeDecoyFlare"] = {
                "committedTick": ship["lastFlareTick"],
                "expiryTick": flare["expiry"],
                "sequence": flare["sequence"],
            }
        if obj["activeDecoyFlare"] is None:
            del obj["activeDecoyFlare"]
        pending = ship["pending"]
        if pending is not None:
            obj["committedOrdnanceCellIndex"] = pending["cell"]
            obj["pendingGuidedLaunch"] = {
                "cellIndex": pending["cell"],
                "commitTick": pending["commit"],
                "expiryTick": pending["expiry"],
                "payload": PAYLOAD[pending["payload"]],
                "requestedTick": pending["requested"],
                "reservedEnergyMilli": pending["reserved"],
                "sequence": pending["sequence"],
            }
        return obj

    def event_object(event):
        obj = {
            "absorbedDamage": event["absorbed"],
            "kind": EVENT_KINDS[event["kind"]],
            "sequence": event["sequence"],
            "team": optional_team_text(event["team"]),
            "tick": event["tick"],
        }
        if event["actor"] is not None and event["actor"] in actors:
            obj["actorId"] = actors[event["actor"]]
        if event["hangar"] is not None:
            obj["hangarIndex"] = event["hangar"]
        if event["socket"] is not None:
            obj["socketIndex"] = event["socket"]
        return obj

    def designation_object(record, team):
        obj = {
            "issuedTick": record["issued"],
            "requestRevision": 0 if record["revision"] is None else record["revision"],
            "socketIndex": record["socket"] if record["designated"] else -1,
            "team": team_text(team),
        }
        if record["issuer"] is not None and record["issuer"] in actors:
            obj["issuerActorId"] = actors[record["issuer"]]
        return obj

    hangars = dump["hangars"]
    duration = dump["captureTicks"]
    reason = dump["victoryReason"]
    return {
        "activeEdges": [bool(flag) for flag in dump["edges"]],
        "arenaGameplaySha256": bytes(dump["arenaSha256Bytes"]).hex(),
        "events": [event_object(event) for event in dump["events"]],
        "hangarCapturePermille": [min(1000, h["progress"] * 1000 // duration) for h in hangars],
        "hangarCaptureTeam": [team_code(h["captureTeam"]) for h in hangars],
        "hangarDefence": [DEFENCE[h["defence"]] for h in hangars],
        "hangarHealth": [h["health"] for h in hangars],
        "hangarOwner": [h["owner"] + 1 for h in hangars],
        "lastCommandSequence": dump["lastCommandSequence"],
        "phase": "post-battle" if dump["complete"] else "active",
        "relayShieldEligible": [s["eligible"] for s in sockets],
        "relayShieldHealth": [s["shieldHealth"] for s in sockets],
        "relayShieldRebootTicks": [s["shieldReboot"] for s in sockets],
        "relayShieldRechargeDelayTicks": [s["shieldRecharge"] for s in sockets],
        "relayShieldSupportSocket": [-1 if s["support"] is None else s["support"] for s in sockets],
        "rulesetSha256": RULESET_SHA256,
        "rulesetVersion": RULESET_VERSION,
        "schemaVersion": SCHEMA_VERSION,
        "ships": [ship_object(ship) for ship in dump["ships"]],
        "socketConstructionPermille": [s["construction"] for s in sockets],
        "socketCooldownTicks": [s["cooldown"] for s in sockets],
        "socketHealth": [s["health"] for s in sockets],
        "socketOwner": [team_code(s["owner"]) for s in sockets],
        "socketPowered": [s["powered"] for s in sockets],
        "socketStructure": [None if s["structure"] is None else STRUCTURE[s["structure"]]
                            for s in sockets],
        "tacticalDesignations": [designation_object(d, team)
                                 for team, d in enumerate(dump["designations"])],
        "teamAScoreMilli": dump["scores"][0],
        "teamBScoreMilli": dump["scores"][1],
        "territoryOwner": optional_team_text(dump["territoryOwner"]),
        "tick": dump["tick"],
        "victoryReason": "none" if reason is None else VICTORY[reason],
        "winner": optional_team_text(dump["winner"]),
    }


def canonical(obj):
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def keys_sorted(document):
    """True when every object's keys, in the order written, ascend by their UTF-8 bytes."""
    ok = True

    def pairs(items):
        nonlocal ok
        keys = [key.encode() for key, _ in items]
        if keys != sorted(keys) or len(set(keys)) != len(keys):
            ok = False
        return dict(items)

    json.loads(document, object_pairs_hook=pairs)
    return ok


def main():
    command = sys.argv[1]
    data = sys.stdin.buffer.read()
    if command == "document":
        sys.stdout.buffer.write(canonical(build(json.loads(data))))
    elif command == "check":
        print("canonical", "yes" if canonical(json.loads(data)) == data else "no")
        print("sorted", "yes" if keys_sorted(data) else "no")
        print("sha256", hashlib.sha256(data).hexdigest())
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
