"""Reference results for the host's packet cryptography, from Debian's python3-cryptography.

Reads one JSON object per line on standard input and writes one JSON object per line, in order.
Byte strings are lower-case hexadecimal.

  {"op": "seal", "key", "nonce", "ad", "pt"}        -> {"ct", "tag"}
  {"op": "open", "key", "nonce", "ad", "ct", "tag"}  -> {"pt"} or {"error": "authentication"}
  {"op": "hkdf", "ikm", "salt", "info", "length"}    -> {"okm"}
  {"op": "hmac", "key", "msg"}                       -> {"mac"}
  {"op": "x25519", "private", "public"}              -> {"shared"} or {"error": "refused"}
  {"op": "x25519_public", "private"}                 -> {"public"}
"""
import json
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes, hmac, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

TAG_BYTES = 16
RAW = (serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def b(case, name):
    return bytes.fromhex(case[name])


def answer(case):
    op = case["op"]
    if op == "seal":
        sealed = ChaCha20Poly1305(b(case, "key")).encrypt(b(case, "nonce"), b(case, "pt"),
                                                          b(case, "ad"))
        return {"ct": sealed[:-TAG_BYTES].hex(), "tag": sealed[-TAG_BYTES:].hex()}
    if op == "open":
        try:
            opened = ChaCha20Poly1305(b(case, "key")).decrypt(
                b(case, "nonce"), b(case, "ct") + b(case, "tag"), b(case, "ad"))
        except InvalidTag:
            return {"error": "authentication"}
        return {"pt": opened.hex()}
    if op == "hkdf":
        derived = HKDF(algorithm=hashes.SHA256(), length=case["length"], salt=b(case, "salt"),
                       info=b(case, "info")).derive(b(case, "ikm"))
        return {"okm": derived.hex()}
    if op == "hmac":
        mac = hmac.HMAC(b(case, "key"), hashes.SHA256())
        mac.update(b(case, "msg"))
        return {"mac": mac.finalize().hex()}
    if op == "x25519":
        private = X25519PrivateKey.from_private_bytes(b(case, "private"))
        try:
            shared = private.exchange(X25519PublicKey.from_public_bytes(b(case, "public")))
        except ValueError:  # an all-zero shared secret
            return {"error": "refused"}
        return {"shared": shared.hex()}
    if op == "x25519_public":
        private = X25519PrivateKey.from_private_bytes(b(case, "private"))
        return {"public": private.public_key().public_bytes(*RAW).hex()}
    raise ValueError(f"unknown operation {op!r}")


def main() -> int:
    for line in sys.stdin:
        if line.strip():
            print(json.dumps(answer(json.loads(line)), sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
