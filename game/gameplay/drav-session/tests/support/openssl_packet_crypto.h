#pragma once
// PacketCrypto over OpenSSL 3 libcrypto, for tests and benchmarks until the host's own service
// is reachable. It keeps the host's contract: 4096-byte input limits, outputs zeroed before
// each call and on failure, X25519 refused on an all-zero shared secret.
//
// Test hooks: cleanse_secret can record a copy of every buffer it wipes, the next key pair can
// be injected, and one named operation can be made to fail once.

#include "drav_host_api/packet_crypto.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace drav_session_test {

class OpenSslPacketCrypto : public drav_host_api::PacketCrypto {
  public:
    enum class Operation : std::uint8_t { Hmac, Hkdf, KeyPair, X25519, Seal, Open };

    OpenSslPacketCrypto() = default;
    virtual ~OpenSslPacketCrypto() = default;

    bool packet_crypto_available() noexcept override { return true; }
    Status hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                       std::span<std::uint8_t, 32> output) noexcept override;
    Status hkdf_sha256(std::span<const std::uint8_t> input_key, std::span<const std::uint8_t> salt,
                       std::span<const std::uint8_t> info,
                       std::span<std::uint8_t> output) noexcept override;
    Status generate_x25519_key_pair(std::span<std::uint8_t, 32> private_key,
                                    std::span<std::uint8_t, 32> public_key) noexcept override;
    Status x25519(std::span<const std::uint8_t, 32> private_key,
                  std::span<const std::uint8_t, 32> peer_public_key,
                  std::span<std::uint8_t, 32> shared_secret) noexcept override;
    Status aead_seal(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                     std::span<const std::uint8_t> associated_data,
                     std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
                     std::span<std::uint8_t, 16> tag) noexcept override;
    Status aead_open(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                     std::span<const std::uint8_t> associated_data,
                     std::span<const std::uint8_t> ciphertext,
                     std::span<const std::uint8_t, 16> tag,
                     std::span<std::uint8_t> plaintext) noexcept override;
    std::expected<bool, drav_host_api::HostPacketCryptoError> constant_time_equal(
        std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept override;
    void cleanse_secret(std::span<std::uint8_t> bytes) noexcept override;

    // The next generate_x25519_key_pair answers this private key and its public key.
    void inject_private_key(const std::array<std::uint8_t, 32>& private_key) {
        injected_ = private_key;
    }
    void fail_next(Operation operation) { fail_next_ = operation; }

    // While true, every buffer given to cleanse_secret is copied into `cleansed` first.
    bool record_cleanses = false;
    std::vector<std::vector<std::uint8_t>> cleansed;

  private:
    bool injected_failure(Operation operation) noexcept;

    std::optional<std::array<std::uint8_t, 32>> injected_;
    std::optional<Operation> fail_next_;
};

}  // namespace drav_session_test
