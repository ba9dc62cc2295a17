/*
 * Seals by XOR-ing each plaintext byte with a key byte and a nonce byte, then tags the key, nonce,
 * associated data and ciphertext. Opening runs the other way round: it rebuilds the tag from the
 * received ciphertext, and only a full match lets the same XOR turn the bytes back. Both
 * directions share one tag routine, so a change there keeps them in step. The class holds no
 * state, so calls need no order and the same inputs give the same output.
 */
#pragma once
// A non-allocating stand-in for the host's cipher: XOR with the key and a tag that sums the
// inputs. Worthless as cryptography; it only lets the envelope's own work be measured and
// checked for allocations without the real cipher's.

#include "drav_host_api/packet_crypto.h"

#include <cstdint>
#include <span>

namespace drav_session_test {

class StandInPacketCrypto : public drav_host_api::PacketCrypto {
  public:
    virtual ~StandInPacketCrypto() = default;

    bool packet_crypto_available() noexcept override { return true; }

    Status aead_seal(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                     std::span<const std::uint8_t> associated_data,
                     std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
                     std::span<std::uint8_t, 16> tag) noexcept override {
        // Writes one byte per plaintext byte, so the ciphertext span must be at least as long as
        // the plaintext. The key and nonce repeat at their own lengths: byte 40 uses key[8] and
        // nonce[4].
        for (std::size_t i = 0; i < plaintext.size(); ++i)
            ciphertext[i] = plaintext[i] ^ key[i % 32] ^ nonce[i % 12];
        // Has to follow the loop, because the tag covers the finished ciphertext and aead_open has
        // only the ciphertext to rebuild it from.
        make_tag(key, nonce, associated_data, ciphertext, tag);
        return {};
    }

    Status aead_open(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                     std::span<const std::uint8_t> associated_data,
                     std::span<const std::uint8_t> ciphertext,
                     std::span<const std::uint8_t, 16> tag,
                     std::span<std::uint8_t> plaintext) noexcept override {
        std::uint8_t expected[16];
        make_tag(key, nonce, associated_data, ciphertext, expected);
        for (int i = 0; i < 16; ++i) {
            // The first differing byte ends the call before anything is decrypted, so a refused
            // packet never puts its plaintext in the output.
            if (expected[i] != tag[i]) {
                zero(plaintext);
                return std::unexpected(drav_host_api::HostPacketCryptoError{
                    drav_host_api::HostPacketCryptoErrorKind::AuthenticationFailed});
            }
        }
        for (std::size_t i = 0; i < ciphertext.size(); ++i)
            plaintext[i] = ciphertext[i] ^ key[i % 32] ^ nonce[i % 12];
        return {};
    }

  private:
    static void make_tag(std::span<const std::uint8_t, 32> key,
                         std::span<const std::uint8_t, 12> nonce, std::span<const std::uint8_t> ad,
                         std::span<const std::uint8_t> ciphertext,
                         std::span<std::uint8_t, 16> tag) {
        std::uint64_t a = 0x9E3779B97F4A7C15u, b = 0xC2B2AE3D27D4EB4Fu;
        // Both words depend on the order of the bytes, and b also takes in the freshly updated a,
        // so the four inputs below must be mixed in this same sequence for seal and open to agree.
        const auto mix = [&](std::uint8_t byte) {
            a = (a ^ byte) * 0x100000001B3u;
            b = (b + byte + (a >> 7)) * 0x9E3779B97F4A7C15u;
        };
        for (auto x : key)
            mix(x);
        for (auto x : nonce)
            mix(x);
        for (auto x : ad)
            mix(x);
        for (auto x : ciphertext)
            mix(x);
        // Lowest byte first, a in tag bytes 0 to 7 and b in 8 to 15. An a ending in 0x0102 gives
        // tag[0] = 0x02 and tag[1] = 0x01.
        for (int i = 0; i < 8; ++i) {
            tag[i] = static_cast<std::uint8_t>(a >> (8 * i));
            tag[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
        }
    }
};

}  // namespace drav_session_test
