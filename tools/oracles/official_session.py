"""Independent reference of an official session's client-visible cryptography.

Built only from python3-cryptography and the standard library: the length-prefixed proofs,
the key transcript, the salt and key schedule, and the sealed envelope (64-byte header,
ChaCha20-Poly1305). Reads one JSON object on stdin and writes "name value" lines on stdout (values in hex, the
sealed datagrams as sealed0, sealed1, ...).

Modes (first argument):
  authenticated_hex  {"key", "label", "fields": [hex...]} -> {"mac"}
  session            {"packet_key", "identity", "nonce", "client_private", "server_private",
                      "cookie", "sc", "reason", "hint", "seal": [{"kind", "sequence",
                      "plaintext"}]} -> proofs, transcript, salt, key block, sealed datagrams
  open               the session input plus {"datagram"} -> {"plaintext"} of a kind-1 datagram
"""
import hashlib
import hmac
import json
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def field(data: bytes) -> bytes:
    return b"\x00" + str(len(data)).encode() + b"\x00" + data


def authenticated(key: bytes, label: bytes, fields) -> str:
    message = label + b"".join(field(f) for f in fields)
    assert len(message) <= 1280
    return hmac.new(key, message, hashlib.sha256).hexdigest()


def public_of(private: bytes) -> bytes:
    return X25519PrivateKey.from_private_bytes(private).public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def transcript(identity: bytes, nonce: str, client_public: bytes, server_public: bytes) -> bytes:
    out = b"lchz-ydnqxecd-ibx-kmxtogbdwa-f7"
    for f in (b"19", b"official-aead-v1", identity, nonce.encode(), client_public.hex().encode(),
              server_public.hex().encode()):
        out += field(f)
    assert len(out) <= 1024
    return out


def schedule(req):
    packet_key = bytes.fromhex(req["packet_key"])
    client_private = bytes.fromhex(req["client_private"])
    server_private = bytes.fromhex(req["server_private"])
    client_public = public_of(client_private)
    server_public = public_of(server_private)
    # The server's side of the exchange: its private key, the client's public key.
    shared = X25519PrivateKey.from_private_bytes(server_private).exchange(
        X25519PublicKey.from_public_bytes(client_public))
    script = transcript(req["identity"].encode(), req["nonce"], client_public, server_public)
    salt = hmac.new(packet_key, b"drav-official-aead-v1-salt\x00" + script, hashlib.sha256).digest()
    block = HKDF(hashes.SHA256(), 96, salt, b"drav-official-aead-v1-keys\x00" + script).derive(shared)
    return client_public, server_public, shared, script, salt, block


def header(kind: int, sequence: int, nonce: str, server_public: bytes) -> bytes:
    out = b"DRAV" + bytes([19, 1, kind, 1 if kind == 3 else 0]) + sequence.to_bytes(8, "big")
    if kind == 3:
        out += bytes(16) + server_public
    else:
        out += bytes.fromhex(nonce) + bytes(32)
    assert len(out) == 64
    return out


def envelope_nonce(kind: int, sequence: int) -> bytes:
    return b"DRA" + bytes([kind]) + sequence.to_bytes(8, "big")


def session(req):
    client_public, server_public, shared, script, salt, block = schedule(req)
    key = bytes.fromhex(req["packet_key"])
    identity = req["identity"].encode()
    nonce = req["nonce"].encode()
    share = client_public.hex().encode()
    cookie = req["cookie"].encode()
    sc = bytes.fromhex(req["sc"])
    v1 = b"drav-official-client-hello-v1"
    v2 = b"drav-official-client-hello-v2"
    out = {
        "client_public": client_public.hex(),
        "server_public": server_public.hex(),
        "hello_v1": authenticated(key, v1, [identity, nonce, share, b""]),
        "hello_v1_cookie": authenticated(key, v1, [identity, nonce, share, cookie]),
        "hello_v2": authenticated(key, v2, [identity, nonce, share, b"", sc]),
        "hello_v2_cookie": authenticated(key, v2, [identity, nonce, share, cookie, sc]),
        "challenge": authenticated(key, b"drav-official-server-challenge-v1", [nonce, share, cookie]),
        "reset": authenticated(key, b"drav-official-server-reset-v1",
                               [nonce, req["reason"].encode()]),
        "recovery": authenticated(key, b"jxss-dgzjmyge-odnmih-vnqre-ingcjbhn-a5",
                                  [nonce, req["reason"].encode(), req["hint"].encode()]),
        "shared": shared.hex(),
        "transcript": script.hex(),
        "salt": salt.hex(),
        "key_block": block.hex(),
        "sealed": [],
    }
    server_to_client = ChaCha20Poly1305(block[32:64])
    for item in req.get("seal", []):
        kind, sequence = item["kind"], item["sequence"]
        head = header(kind, sequence, req["nonce"], server_public)
        body = server_to_client.encrypt(envelope_nonce(kind, sequence),
                                        bytes.fromhex(item["plaintext"]), head)
        out["sealed"].append((head + body).hex())
    return out


def open_kind1(req):
    _, _, _, _, _, block = schedule(req)
    datagram = bytes.fromhex(req["datagram"])
    head, body = datagram[:64], datagram[64:]
    assert head[:4] == b"DRAV" and head[4] == 19 and head[5] == 1 and head[6] == 1 and head[7] == 0
    assert head[16:32] == bytes.fromhex(req["nonce"]) and head[32:] == bytes(32)
    sequence = int.from_bytes(head[8:16], "big")
    plaintext = ChaCha20Poly1305(block[0:32]).decrypt(envelope_nonce(1, sequence), body, head)
    return {"plaintext": plaintext.hex(), "sequence": sequence}


def main() -> int:
    req = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    mode = sys.argv[1]
    if mode == "authenticated_hex":
        out = {"mac": authenticated(bytes.fromhex(req["key"]), req["label"].encode(),
                                    [bytes.fromhex(f) for f in req["fields"]])}
    elif mode == "session":
        out = session(req)
    elif mode == "open":
        out = open_kind1(req)
    else:
        print(f"unknown mode {mode}", file=sys.stderr)
        return 2
    for name, value in out.items():
        if isinstance(value, list):
            for index, item in enumerate(value):
                print(f"{name}{index} {item}")
        else:
            print(f"{name} {value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
