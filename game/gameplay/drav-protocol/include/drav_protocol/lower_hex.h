#pragma once
// Fixed-length lower-case hexadecimal texts: digests, nonces, tokens, keys and proofs on the
// wire. One template holds the rule, so every such text is validated the same way.

#include "drav_core/hex.h"
#include "drav_protocol/text_rules.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace drav_protocol {

template <std::size_t Bytes, class Tag>
class LowerHex {
  public:
    static constexpr std::size_t kBytes = Bytes;
    static constexpr std::size_t kChars = 2 * Bytes;

    // All "0": a valid value, so that records holding one can be default-built.
    constexpr LowerHex() noexcept { chars_.fill('0'); }

    static constexpr std::optional<LowerHex> try_new(std::string_view text) noexcept {
        if (!text_rules::is_lower_hex(text, kChars)) return std::nullopt;
        LowerHex value;
        for (std::size_t i = 0; i < kChars; ++i)
            value.chars_[i] = text[i];
        return value;
    }

    // For constants: refuses to compile with anything but kChars lower-case digits.
    static consteval LowerHex from_literal(const char (&text)[kChars + 1]) {
        const auto value = try_new(std::string_view(text, kChars));
        if (!value) throw "not a lower-case hexadecimal text of the right length";
        return *value;
    }

    static constexpr LowerHex from_bytes(std::span<const std::uint8_t, Bytes> bytes) noexcept {
        constexpr char kDigits[] = "0123456789abcdef";
        LowerHex value;
        for (std::size_t i = 0; i < Bytes; ++i) {
            value.chars_[2 * i] = kDigits[bytes[i] >> 4];
            value.chars_[2 * i + 1] = kDigits[bytes[i] & 0x0F];
        }
        return value;
    }

    constexpr std::array<std::uint8_t, Bytes> to_bytes() const noexcept {
        std::array<std::uint8_t, Bytes> bytes{};
        for (std::size_t i = 0; i < Bytes; ++i)
            bytes[i] =
                static_cast<std::uint8_t>(nibble(chars_[2 * i]) << 4 | nibble(chars_[2 * i + 1]));
        return bytes;
    }

    constexpr std::string_view as_str() const noexcept { return {chars_.data(), kChars}; }

    friend constexpr bool operator==(const LowerHex&, const LowerHex&) = default;

  private:
    // The characters were checked when the value was made.
    static constexpr std::uint8_t nibble(char c) noexcept {
        return static_cast<std::uint8_t>(drav_core::hex::digit_value(c));
    }

    std::array<char, kChars> chars_{};
};

struct Sha256DigestTag;
struct HandshakeNonceTag;
struct SessionTokenTag;

// A SHA-256 digest as 64 characters; the first two are the first byte, high nibble first.
using Sha256Digest = LowerHex<32, Sha256DigestTag>;
// 16 bytes naming one handshake of a session.
using HandshakeNonce = LowerHex<16, HandshakeNonceTag>;
// The token that the server issued to a session.
using SessionToken = LowerHex<16, SessionTokenTag>;

}  // namespace drav_protocol
