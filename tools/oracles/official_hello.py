"""The server's side of an official hello, and the plain answers a server sends before a session
exists, built on official_session.py's proofs with cbor2.

usage: official_hello.py MODE < REQUEST.json

  check-hello  {"packet_key", "message"}: decodes the "handshake" message, checks its "ap" with
               the packet key (label "-v1" over four fields, "-v2" over five when "sc" is there)
               and prints "proof ok" or "proof bad", "label v1|v2", "bytes N" and one line per
               key: integers in decimal, texts and byte strings in hexadecimal.
  challenge    {"packet_key", "nonce", "client_key", "cookie", "sequence"}: an
               "address-challenge" with its server proof, printed as "datagram <hex>".
  reset        {"packet_key", "nonce", "reason", "hint" (optional), "sequence", "proof"
               (default true), "recovery_proof" (default true)}: a "session-reset" whose "sp"
               and, with a hint, "rp" are the server's proofs; printed as "datagram <hex>".
"""
import json
import sys

import cbor2

from official_session import authenticated

REASONS = ["UNKNOWN_OR_EXPIRED_IDENTITY", "PROTOCOL_MISMATCH", "BUILD_MISMATCH", "SERVER_FULL",
           "JOIN_TICKET_REJECTED"]
HINTS = ["OPERATOR_SESSION_ACTIVE", "OPERATOR_RECONNECT_LEASE_ACTIVE"]


def check_hello(req):
    key = bytes.fromhex(req["packet_key"])
    raw = bytes.fromhex(req["message"])
    kind, body = cbor2.loads(raw)
    assert kind == "handshake", kind
    identity = body.get("jt", body.get("reconnectToken", "")).encode()
    fields = [identity, body["hn"].encode(), body["ck"].encode(), body.get("ac", "").encode()]
    if "sc" in body:
        label, version = b"drav-official-client-hello-v2", "v2"
        fields.append(body["sc"])
    else:
        label, version = b"drav-official-client-hello-v1", "v1"
    good = authenticated(key, label, fields) == body["ap"]
    lines = [f"proof {'ok' if good else 'bad'}", f"label {version}", f"bytes {len(raw)}"]
    for name, value in body.items():
        if isinstance(value, int):
            lines.append(f"{name} {value}")
        elif isinstance(value, bytes):
            lines.append(f"{name} {value.hex()}")
        else:
            lines.append(f"{name} {value.encode().hex()}")
    return lines


def challenge(req):
    key = bytes.fromhex(req["packet_key"])
    nonce, cookie = req["nonce"], req["cookie"]
    proof = authenticated(key, b"drav-official-server-challenge-v1",
                          [nonce.encode(), req["client_key"].encode(), cookie.encode()])
    body = {"sequence": req["sequence"], "hn": nonce, "ac": cookie, "sp": proof}
    return [f"datagram {cbor2.dumps(['address-challenge', body]).hex()}"]


def reset(req):
    key = bytes.fromhex(req["packet_key"])
    nonce = req["nonce"]
    reason = REASONS[req["reason"]]
    body = {"sequence": req["sequence"], "hn": nonce, "reason": reason}
    if req.get("proof", True):
        body["sp"] = authenticated(key, b"drav-official-server-reset-v1",
                                   [nonce.encode(), reason.encode()])
    if "hint" in req:
        hint = HINTS[req["hint"]]
        body["rh"] = hint
        if req.get("recovery_proof", True):
            body["rp"] = authenticated(key, b"jxss-dgzjmyge-odnmih-vnqre-ingcjbhn-a5",
                                       [nonce.encode(), reason.encode(), hint.encode()])
    return [f"datagram {cbor2.dumps(['session-reset', body]).hex()}"]


def main() -> int:
    req = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    modes = {"check-hello": check_hello, "challenge": challenge, "reset": reset}
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode not in modes:
        print(f"unknown mode {mode}", file=sys.stderr)
        return 2
    sys.stdout.write("".join(line + "\n" for line in modes[mode](req)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
