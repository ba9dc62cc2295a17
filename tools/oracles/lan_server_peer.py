"""A stand-in LAN match server over UDP on 127.0.0.1 for the LAN client's tests, written from the
server's side of the trusted handshake with cbor2: it answers each "handshake" with a
"server-config" echoing its "hn" (a reconnect token resumes its session's token, anything else
opens a new one), or with a "session-reset"; it can send scripted replication datagrams, and
falls silent or resets on command.

usage: lan_server_peer.py --port-file PATH --log PATH [options]

  --reset N         answer every handshake with a session reset of reason N
  --reset-first N   answer only the first handshake with a reset of reason N
  --sc-mismatch     leave "sc" out of every configuration
  --admitted        admit the map and assign player 0
  --phase P         the configuration's phase (default "active")
  --replication K   after the first configuration: K world frames, one elimination-events
                    message, a stale world-frame chunk, then one world frame under another
                    session token
  --duration S      exit after S seconds at the latest (default 60)

Commands are datagrams from anyone: b"quit" ends it, b"silence" stops every answer, b"speak"
resumes them, b"reset:N" sends a reset of reason N for the last handshake, b"frame" sends the
last session one more (empty) world frame. Writes its port to
the port file, then one JSON object per line to the log: {"event": "got", "kind", "fields",
"hex"} for every message it took, {"event": "sent", "kind", "hex"} for everything it sent and,
once it is done with a datagram (a command too), {"event": "answered", "replies": N}.
"""
import argparse
import json
import os
import sys

import cbor2

import network_peer

REASONS = ["UNKNOWN_OR_EXPIRED_IDENTITY", "PROTOCOL_MISMATCH", "BUILD_MISMATCH", "SERVER_FULL",
           "JOIN_TICKET_REJECTED"]


def plain(value):
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


class Peer:
    def __init__(self, args, sock, log):
        self.args = args
        self.sock = sock
        self.log = log
        self.silent = False
        self.handshakes = 0
        self.config_sequence = 0
        self.replication_sequence = 100
        self.tokens = set()
        self.last = None  # (hn, address) of the last handshake
        self.replicated = False
        self.session = None  # (token, address) of the last configuration
        self.tick = 100

    def write(self, **record):
        self.log.write(json.dumps(record) + "\n")
        self.log.flush()

    def send(self, kind, body, address):
        data = cbor2.dumps([kind, body])
        self.sock.sendto(data, address)
        self.write(event="sent", kind=kind, hex=data.hex(), bytes=len(data))

    def reset(self, reason, hn, address):
        self.send("session-reset", {"sequence": 1, "hn": hn, "reason": REASONS[reason]}, address)

    def take(self, data, address):
        if data.startswith(b"reset:"):
            if self.last:
                self.reset(int(data[6:]), *self.last)
            return
        if data == b"frame":
            if self.session:
                token, address = self.session
                self.tick += 1
                self.replication_sequence += 1
                self.send("world-frame", {"sequence": self.replication_sequence, "ack": 0,
                                          "ackBits": 0, "st": token,
                                          "frame": {"t": self.tick, "s": []}}, address)
            return
        if data in (b"silence", b"speak"):
            self.silent = data == b"silence"
            return
        try:
            kind, body = cbor2.loads(data)
        except Exception:  # noqa: BLE001 - a stranger's bytes
            self.write(event="unknown", bytes=len(data))
            return
        self.write(event="got", kind=kind, fields=plain(body), hex=data.hex(), bytes=len(data))
        if kind == "handshake" and not self.silent:
            self.handshake(body, address)

    def handshake(self, body, address):
        self.handshakes += 1
        hn = body["hn"]
        self.last = (hn, address)
        if self.args.reset is not None:
            self.reset(self.args.reset, hn, address)
            return
        if self.args.reset_first is not None and self.handshakes == 1:
            self.reset(self.args.reset_first, hn, address)
            return
        token = body.get("reconnectToken")
        if token not in self.tokens:
            token = os.urandom(16).hex()
            self.tokens.add(token)
        self.config_sequence += 1
        config = {"sequence": self.config_sequence, "tickRate": 60, "snapshotRate": 20,
                  "playersPerTeam": 4, "clientId": "lan-client", "sessionToken": token, "hn": hn,
                  "phase": self.args.phase, "ee": 1, "ec": 0}
        if "sc" in body and not self.args.sc_mismatch:
            config["sc"] = body["sc"]
        if self.args.admitted:
            config["assignedPlayerId"] = 0
            config["mapAdmission"] = "admitted"
        self.send("server-config", config, address)
        self.session = (token, address)
        if self.args.replication and not self.replicated:
            self.replicated = True
            self.replicate(token, address)

    def replicate(self, token, address):
        def frame(kind, payload, st=token):
            self.replication_sequence += 1
            self.send(kind, {"sequence": self.replication_sequence, "ack": 0, "ackBits": 0,
                             "st": st, "frame": payload}, address)

        for tick in range(1, self.args.replication + 1):
            frame("world-frame", {"t": tick, "s": []})
        frame("elimination-events", {"e": 1, "f": 1, "w": 1, "v": [
            {"e": 1, "q": 1, "t": self.args.replication, "r": 0, "w": 1, "vi": 3,
             "vn": "Victim"}]})
        # A chunk of a tick older than the newest frame: stale, and still this session's.
        frame("world-frame-chunk", {"e": 1, "t": 2, "c": 0, "n": 1, "s": []})
        frame("world-frame", {"t": 50, "s": []}, st=os.urandom(16).hex())


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--reset", type=int)
    parser.add_argument("--reset-first", type=int)
    parser.add_argument("--sc-mismatch", action="store_true")
    parser.add_argument("--admitted", action="store_true")
    parser.add_argument("--phase", default="active")
    parser.add_argument("--replication", type=int, default=0)
    parser.add_argument("--duration", type=float, default=60.0)
    args = parser.parse_args()

    sock = network_peer.bound_socket()
    with open(args.log, "w", encoding="utf-8") as log:
        peer = Peer(args, sock, log)
        network_peer.serve(sock, args.port_file, args.duration, peer.take,
                           lambda replies: peer.write(event="answered", replies=replies))
    return 0


if __name__ == "__main__":
    sys.exit(main())
