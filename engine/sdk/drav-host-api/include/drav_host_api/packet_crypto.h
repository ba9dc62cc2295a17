#pragma once
// Packet cryptography done by the host: ChaCha20-Poly1305, X25519, HKDF-SHA256, HMAC-SHA256,
// constant-time comparison and wiping. Every operation validates its arguments, zeroes its
// outputs before it starts and again on failure, and never leaves partial output behind.
//
// Each operation has a body for a host without the service: it clears its outputs and answers
// Unavailable (cleanse_secret still zeroes the bytes itself).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace drav_host_api {

enum class HostPacketCryptoErrorKind : std::uint8_t {
    Unavailable,           // no packet cryptography, or the cipher failed internally
    InvalidArgument,       // empty key or output, mismatched lengths, refused arguments
    AuthenticationFailed,  // aead_open only
    Capacity,              // an input longer than 4096 bytes
    HostRejected,          // any other host result, kept in `status`
};

struct HostPacketCryptoError {
    HostPacketCryptoErrorKind kind;
    std::int32_t status = 0;  // the host's raw result for HostRejected

    friend constexpr bool operator==(const HostPacketCryptoError&,
                                     const HostPacketCryptoError&) = default;
};

inline constexpr std::size_t kPacketCryptoMaxInput = 4096;

class PacketCrypto {
  public:
    using Status = std::expected<void, HostPacketCryptoError>;

    virtual bool packet_crypto_available() noexcept { return false; }

    // Key 1 to 4096 bytes, message at most 4096 bytes.
    virtual Status hmac_sha256(std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> message,
                               std::span<std::uint8_t, 32> output) noexcept {
        (void)key;
        (void)message;
        return unavailable(output);
    }

    // Extract, then expand. Input keying material and output 1 to 4096 bytes; salt and info
    // at most 4096 bytes.
    virtual Status hkdf_sha256(std::span<const std::uint8_t> input_key,
                               std::span<const std::uint8_t> salt,
                               std::span<const std::uint8_t> info,
                               std::span<std::uint8_t> output) noexcept {
        (void)input_key;
        (void)salt;
        (void)info;
        return unavailable(output);
    }

    virtual Status generate_x25519_key_pair(std::span<std::uint8_t, 32> private_key,
                                            std::span<std::uint8_t, 32> public_key) noexcept {
        zero(private_key);
        return unavailable(public_key);
    }

    virtual Status x25519(std::span<const std::uint8_t, 32> private_key,
                          std::span<const std::uint8_t, 32> peer_public_key,
                          std::span<std::uint8_t, 32> shared_secret) noexcept {
        (void)private_key;
        (void)peer_public_key;
        return unavailable(shared_secret);
    }

    // The ciphertext is exactly as long as the plaintext.
    virtual Status aead_seal(std::span<const std::uint8_t, 32> key,
                             std::span<const std::uint8_t, 12> nonce,
                             std::span<const std::uint8_t> associated_data,
                             std::span<const std::uint8_t> plaintext,
                             std::span<std::uint8_t> ciphertext,
                             std::span<std::uint8_t, 16> tag) noexcept {
        (void)key;
        (void)nonce;
        (void)associated_data;
        (void)plaintext;
        zero(tag);
        return unavailable(ciphertext);
    }

    // The plaintext is exactly as long as the ciphertext; a tag that does not authenticate is
    // AuthenticationFailed.
    virtual Status aead_open(std::span<const std::uint8_t, 32> key,
                             std::span<const std::uint8_t, 12> nonce,
                             std::span<const std::uint8_t> associated_data,
                             std::span<const std::uint8_t> ciphertext,
                             std::span<const std::uint8_t, 16> tag,
                             std::span<std::uint8_t> plaintext) noexcept {
        (void)key;
        (void)nonce;
        (void)associated_data;
        (void)ciphertext;
        (void)tag;
        return unavailable(plaintext);
    }

    // In time independent of where the sequences differ; different lengths are unequal.
    virtual std::expected<bool, HostPacketCryptoError> constant_time_equal(
        std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
        (void)a;
        (void)b;
        return std::unexpected(HostPacketCryptoError{HostPacketCryptoErrorKind::Unavailable});
    }

    // Overwrites the bytes with zeros in a way that is not optimised away.
    virtual void cleanse_secret(std::span<std::uint8_t> bytes) noexcept { zero(bytes); }

  protected:
    ~PacketCrypto() = default;

    // Volatile stores: a compiler may not drop them as dead.
    static void zero(std::span<std::uint8_t> bytes) noexcept {
        volatile std::uint8_t* at = bytes.data();
        for (std::size_t i = 0; i < bytes.size(); ++i)
            at[i] = 0;
    }

  private:
    static Status unavailable(std::span<std::uint8_t> output) noexcept {
        zero(output);
        return std::unexpected(HostPacketCryptoError{HostPacketCryptoErrorKind::Unavailable});
    }
};

namespace packet_crypto {
using ::drav_host_api::HostPacketCryptoError;
using ::drav_host_api::HostPacketCryptoErrorKind;
using ::drav_host_api::kPacketCryptoMaxInput;
using ::drav_host_api::PacketCrypto;
}  // namespace packet_crypto

}  // namespace drav_host_api
