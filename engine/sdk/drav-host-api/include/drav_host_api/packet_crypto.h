#pragma once
// Packet cryptography done by the host: AEAD, X25519, HKDF and HMAC.

namespace drav_host_api {

// Its operations arrive with the service that backs them.
class PacketCrypto {
  protected:
    ~PacketCrypto() = default;
};

}  // namespace drav_host_api
