"""A stand-in LAN client over UDP from 127.0.0.1, for the LAN match server's tests, written from
the client's side of the trusted protocol with cbor2. It finds the server through a discovery
query, joins it with a "handshake", verifies the offered map with a "map-status" naming the
offer's digests, and then listens; it never decodes anything with the project's own codecs.

usage: lan_client_peer.py --server-port N --port-file PATH --log PATH [--listen S]

Steps, each at most --step-timeout seconds:
  1. "discovery-query" with nonce 4660 and protocol 19 (build id left out, the current one), then
     one with nonce 4661 and "protocolVersion" 18; every "discovery-advertisement" is logged;
  2. "handshake" with a fresh "hn" and "requestedSession" "Python Pilot", repeated every 0.5 s
     until a "server-config" echoes the "hn";
  3. "map-status" "verified" with the offer's "g" and "a", repeated every 0.5 s until
     a "server-config" carries "assignedPlayerId";
  4. --listen seconds of listening, with a "heartbeat" every 0.5 s.

Writes its port to the port file, then one JSON object per line to the log: {"event": "got",
"kind", "fields", "at"} for every message it took ("at": seconds since the start; byte strings
as hexadecimal), {"event": "sent", "kind", "fields"} for each message it sent, and a last
{"event": "done", "step"} naming the step reached ("assigned" when all went through).
"""
import argparse
import json
import os
import select
import socket
import sys
import time

import cbor2

LOOPBACK = "127.0.0.1"


def plain(value):
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


class Client:
    def __init__(self, args, sock, log):
        self.args = args
        self.sock = sock
        self.log = log
        self.start = time.monotonic()
        self.server = (LOOPBACK, args.server_port)
        self.sequence = 0
        self.hn = os.urandom(16).hex()
        self.config = None

    def write(self, **record):
        self.log.write(json.dumps(record) + "\n")
        self.log.flush()

    def next_sequence(self):
        self.sequence += 1
        return self.sequence

    def send(self, kind, body):
        self.sock.sendto(cbor2.dumps([kind, body]), self.server)
        self.write(event="sent", kind=kind, fields=plain(body))

    def pump(self, seconds):
        """Takes every datagram for `seconds`; the configurations echoing our nonce are kept."""
        deadline = time.monotonic() + seconds
        while True:
            wait = deadline - time.monotonic()
            if wait <= 0:
                return
            ready, _, _ = select.select([self.sock], [], [], wait)
            if not ready:
                continue
            data, _ = self.sock.recvfrom(4096)
            try:
                kind, body = cbor2.loads(data)
            except Exception:  # noqa: BLE001 - whatever the server sent, it is logged
                self.write(event="unknown", hex=data.hex(), at=time.monotonic() - self.start)
                continue
            self.write(event="got", kind=kind, fields=plain(body),
                       at=round(time.monotonic() - self.start, 4))
            if kind == "server-config" and body.get("hn") == self.hn:
                self.config = body

    def header(self):
        return {"sequence": self.next_sequence(), "clientId": self.config["clientId"],
                "st": self.config["sessionToken"]}

    def until(self, send, done):
        deadline = time.monotonic() + self.args.step_timeout
        while time.monotonic() < deadline:
            send()
            self.pump(0.5)
            if done():
                return True
        return False

    def run(self):
        self.send("discovery-query", {"sequence": 1, "nonce": 4660})
        self.send("discovery-query", {"sequence": 2, "nonce": 4661, "protocolVersion": 18})
        self.pump(0.5)

        def handshake():
            self.send("handshake", {"sequence": self.next_sequence(),
                                    "buildId": "drav-alpha-0.1.7-p18", "hn": self.hn,
                                    "requestedSession": "Python Pilot"})

        if not self.until(handshake, lambda: self.config is not None):
            return "handshake"

        def verify():
            offer = self.config["mapOffer"]
            body = self.header()
            body.update({"gameplaySha256": offer["g"], "artifactSha256": offer["a"],
                         "status": "verified"})
            self.send("map-status", body)

        if not self.until(verify, lambda: "assignedPlayerId" in self.config):
            return "map-status"

        deadline = time.monotonic() + self.args.listen
        while time.monotonic() < deadline:
            self.send("heartbeat", self.header())
            self.pump(min(0.5, max(0.0, deadline - time.monotonic())))
        return "assigned"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--server-port", type=int, required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--listen", type=float, default=2.0)
    parser.add_argument("--step-timeout", type=float, default=20.0)
    args = parser.parse_args()

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((LOOPBACK, 0))
    temporary = args.port_file + ".part"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(f"{sock.getsockname()[1]}\n")
    os.rename(temporary, args.port_file)
    print(f"port {sock.getsockname()[1]}", flush=True)
    with open(args.log, "w", encoding="utf-8") as log:
        client = Client(args, sock, log)
        step = client.run()
        client.write(event="done", step=step)
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
