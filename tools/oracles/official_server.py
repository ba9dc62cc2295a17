"""A stand-in official game server over UDP on 127.0.0.1, written from the server's side of the
official handshake and session: it checks each hello's proof (with the configured packet key,
or a session's reconnect key for a "reconnectToken"), may answer with an address challenge or a
verified session reset, establishes sessions with its own X25519 key (an envelope of kind 3
sealing the "server-config"), and opens the client's sealed kind-1 messages. Built on
official_session.py with cbor2 and python3-cryptography.

usage: official_server.py --packet-key HEX --port-file PATH --log PATH [options]

  --challenge         answer every hello without a valid cookie with an address challenge
  --wrong-keys-first  seal the first establishing packet with keys the client cannot have
  --sc-mismatch       leave "sc" out of the establishing configuration
  --reset N           answer every good hello with a session reset of reason N
  --hint H            with --reset: recovery hint H and its proof
  --silent            never answer
  --silent-after T    stop answering T seconds after the first session was established
  --admitted          the configuration admits the map and assigns player 0
  --duration S        exit after S seconds at the latest (default 60)
  --port N            listen on port N rather than on a free one
  --ticket T          answer only hellos carrying the join ticket T (reconnects aside); the
                      hello's record says "ticket": "issued" or "other"

Writes its port to the port file, then one JSON object per line to the log for every datagram
it took: {"event": "hello" | "sealed" | "unknown", ...} and {"event": "established", ...} for
every session, and {"event": "answered", "replies": N} once it is done with any datagram (a
command too). The datagram b"quit" ends it. Commands to the last session, as datagrams from
anyone: b"frame" seals an empty world frame (kind 2), b"refresh:E" a configuration refresh with
elimination epoch E (kind 2), b"again" the establishing configuration once more (kind 3).
"""
import argparse
import json
import os
import sys
import time

import cbor2
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

import network_peer
import official_session as proto
from official_hello import HINTS, REASONS

HELLO_V1 = b"drav-official-client-hello-v1"
HELLO_V2 = b"drav-official-client-hello-v2"


def raw_public(private: X25519PrivateKey) -> bytes:
    return private.public_key().public_bytes(serialization.Encoding.Raw,
                                             serialization.PublicFormat.Raw)


class Session:
    def __init__(self, token, nonce, block, address, reconnect_key):
        self.token = token
        self.nonce = nonce
        self.block = block
        self.address = address
        self.reconnect_key = reconnect_key
        self.send_sequence = 2  # 1 went to the establishing packet
        self.config = None
        self.server_public = b""
        self.message_sequence = 1  # configurations and replication share one sequence
        self.tick = 0


class Server:
    def __init__(self, args, sock, log):
        self.args = args
        self.sock = sock
        self.log = log
        self.packet_key = bytes.fromhex(args.packet_key)
        self.sessions = {}  # token -> Session
        self.by_nonce = {}  # handshake nonce -> Session
        self.cookies = set()
        self.established = 0
        self.first_established_at = None
        self.wrong_keys_sent = False
        self.counter = 0
        self.last = None  # the last session established

    def write(self, **record):
        self.log.write(json.dumps(record) + "\n")
        self.log.flush()

    def answering(self) -> bool:
        if self.args.silent:
            return False
        if self.args.silent_after is not None and self.first_established_at is not None:
            return time.monotonic() - self.first_established_at < self.args.silent_after
        return True

    def fresh(self, length: int) -> bytes:
        return os.urandom(length)

    def seal(self, session, kind, plaintext):
        sequence = session.send_sequence
        session.send_sequence += 1
        head = proto.header(kind, sequence, session.nonce, session.server_public)
        body = ChaCha20Poly1305(session.block[32:64]).encrypt(
            proto.envelope_nonce(kind, sequence), plaintext, head)
        self.sock.sendto(head + body, session.address)
        self.write(event="server-sent", kind=kind, plaintext=plaintext.hex())

    def command(self, data) -> bool:
        session = self.last
        if data == b"frame" and session:
            session.message_sequence += 1
            session.tick += 1
            self.seal(session, 2, cbor2.dumps(["world-frame", {
                "sequence": session.message_sequence, "ack": 0, "ackBits": 0,
                "st": session.token, "frame": {"t": session.tick, "s": []}}]))
            return True
        if data.startswith(b"refresh:") and session:
            session.message_sequence += 1
            session.config["sequence"] = session.message_sequence
            session.config["ee"] = int(data[8:])
            session.config["ec"] = 0
            self.seal(session, 2, cbor2.dumps(["server-config", session.config]))
            return True
        if data == b"again" and session:
            self.seal(session, 3, cbor2.dumps(["server-config", session.config]))
            return True
        return False

    def take(self, data: bytes, address):
        if self.command(data):
            return
        if data[:4] == b"DRAV":
            self.take_sealed(data, address)
            return
        try:
            kind, body = cbor2.loads(data)
        except Exception:  # noqa: BLE001 - a stranger's bytes
            self.write(event="unknown", bytes=len(data))
            return
        if kind != "handshake" or "pp" not in body:
            self.write(event="unknown", kind=str(kind), bytes=len(data))
            return
        self.take_hello(body, data, address)

    def take_hello(self, body, raw, address):
        reconnect = "reconnectToken" in body
        identity = body.get("reconnectToken") if reconnect else body.get("jt", "")
        key = self.packet_key
        if reconnect:
            session = self.sessions.get(identity)
            key = session.reconnect_key if session else None
        fields = [identity.encode(), body["hn"].encode(), body["ck"].encode(),
                  body.get("ac", "").encode()]
        label = HELLO_V1
        if "sc" in body:
            label = HELLO_V2
            fields.append(body["sc"])
        proof_ok = key is not None and proto.authenticated(key, label, fields) == body["ap"]
        ticket_ok = reconnect or self.args.ticket is None or identity == self.args.ticket
        checked = {} if self.args.ticket is None else {"ticket": "issued" if ticket_ok else "other"}
        self.write(event="hello", proof="ok" if proof_ok else "bad", **checked,
                   label="v2" if label == HELLO_V2 else "v1", bytes=len(raw),
                   sequence=body["sequence"], identity="reconnect" if reconnect else "ticket",
                   hn=body["hn"], ac=body.get("ac"), sc=body["sc"].hex() if "sc" in body else None,
                   buildId=body.get("buildId"), pp=body.get("pp"),
                   requestedSession=body.get("requestedSession"))
        if not proof_ok or not ticket_ok or not self.answering():
            return
        nonce = body["hn"]
        if self.args.reset is not None:
            reason = REASONS[self.args.reset]
            reply = {"sequence": 1, "hn": nonce, "reason": reason,
                     "sp": proto.authenticated(key, b"drav-official-server-reset-v1",
                                               [nonce.encode(), reason.encode()])}
            if self.args.hint is not None:
                hint = HINTS[self.args.hint]
                reply["rh"] = hint
                reply["rp"] = proto.authenticated(key, b"jxss-dgzjmyge-odnmih-vnqre-ingcjbhn-a5",
                                                  [nonce.encode(), reason.encode(), hint.encode()])
            self.sock.sendto(cbor2.dumps(["session-reset", reply]), address)
            return
        if self.args.challenge and body.get("ac") not in self.cookies:
            cookie = self.fresh(32).hex()
            self.cookies.add(cookie)
            proof = proto.authenticated(key, b"drav-official-server-challenge-v1",
                                        [nonce.encode(), body["ck"].encode(), cookie.encode()])
            self.sock.sendto(cbor2.dumps(["address-challenge", {"sequence": 1, "hn": nonce,
                                                                "ac": cookie, "sp": proof}]),
                             address)
            return
        self.establish(body, identity, key, address)

    def establish(self, body, identity, key, address):
        nonce = body["hn"]
        server_private = X25519PrivateKey.generate()
        server_public = raw_public(server_private)
        client_public = bytes.fromhex(body["ck"])
        shared = server_private.exchange(X25519PublicKey.from_public_bytes(client_public))
        script = proto.transcript(identity.encode(), nonce, client_public, server_public)
        salt = proto.hmac.new(key, b"drav-official-aead-v1-salt\x00" + script,
                              proto.hashlib.sha256).digest()
        block = proto.HKDF(proto.hashes.SHA256(), 96, salt,
                           b"drav-official-aead-v1-keys\x00" + script).derive(shared)
        token = self.fresh(16).hex()
        config = {"sequence": 1, "tickRate": 60, "snapshotRate": 20, "playersPerTeam": 4,
                  "clientId": "official-client", "sessionToken": token, "hn": nonce}
        if "sc" in body and not self.args.sc_mismatch:
            config["sc"] = body["sc"]
        if self.args.admitted:
            config["assignedPlayerId"] = 0
            config["mapAdmission"] = "admitted"
        plaintext = cbor2.dumps(["server-config", config])
        seal_key = block[32:64]
        wrong = self.args.wrong_keys_first and not self.wrong_keys_sent
        if wrong:
            self.wrong_keys_sent = True
            seal_key = self.fresh(32)
        head = proto.header(3, 1, nonce, server_public)
        sealed = head + ChaCha20Poly1305(seal_key).encrypt(proto.envelope_nonce(3, 1), plaintext,
                                                           head)
        self.sock.sendto(sealed, address)
        if wrong:
            self.write(event="wrong-keys", hn=nonce)
            return
        session = Session(token, nonce, block, address, block[64:96])
        session.config = config
        session.server_public = server_public
        self.last = session
        self.sessions[token] = session
        self.by_nonce[nonce] = session
        self.established += 1
        if self.first_established_at is None:
            self.first_established_at = time.monotonic()
        self.write(event="established", sessions=self.established, token=token, hn=nonce,
                   identity="reconnect" if "reconnectToken" in body else "ticket",
                   reconnect_key=block[64:96].hex(), config=plaintext.hex())

    def take_sealed(self, data, address):
        head, body = data[:64], data[64:]
        kind, sequence = head[6], int.from_bytes(head[8:16], "big")
        nonce = head[16:32].hex()
        session = self.by_nonce.get(nonce)
        record = {"event": "sealed", "kind": kind, "envelope_sequence": sequence, "header_nonce": nonce,
                  "bytes": len(data)}
        if session is None or kind != 1:
            self.write(**record, opened=False)
            return
        try:
            plaintext = ChaCha20Poly1305(session.block[0:32]).decrypt(
                proto.envelope_nonce(1, sequence), body, head)
        except Exception:  # noqa: BLE001 - a forged or damaged datagram
            self.write(**record, opened=False)
            return
        message, fields = cbor2.loads(plaintext)
        summary = {k: v for k, v in fields.items() if isinstance(v, (int, str, bool))}
        if message == "input":
            payload = fields["payload"]
            summary["frames"] = [frame.get("tick", frame.get("t")) if isinstance(frame, dict)
                                 else None for frame in payload["frames"]]
            summary["ack"] = payload.get("lastReceivedSnapshotTick")
        self.write(**record, opened=True, message=message, fields=summary, token=session.token)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--packet-key", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--challenge", action="store_true")
    parser.add_argument("--wrong-keys-first", action="store_true")
    parser.add_argument("--sc-mismatch", action="store_true")
    parser.add_argument("--reset", type=int)
    parser.add_argument("--hint", type=int)
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--silent-after", type=float)
    parser.add_argument("--admitted", action="store_true")
    parser.add_argument("--duration", type=float, default=60.0)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ticket")
    args = parser.parse_args()

    sock = network_peer.bound_socket(args.port)
    with open(args.log, "w", encoding="utf-8") as log:
        server = Server(args, sock, log)
        network_peer.serve(sock, args.port_file, args.duration, server.take,
                           lambda replies: server.write(event="answered", replies=replies))
    return 0


if __name__ == "__main__":
    sys.exit(main())
