#pragma once
// Fixed-length lower-case hexadecimal texts: digests, nonces, tokens, keys and proofs on the
// wire. One template holds the rule, so every such text is validated the same way.

#include "drav_core/hex.h"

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
        if (!drav_core::hex::is_text(text, kChars)) return std::nullopt;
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
        LowerHex value;
        drav_core::hex::lower_into(bytes, value.chars_.data());
        return value;
    }

    // The characters were checked when the value was made, so they always decode.
    constexpr std::array<std::uint8_t, Bytes> to_bytes() const noexcept {
        std::array<std::uint8_t, Bytes> bytes{};
        drav_core::hex::decode_into(as_str(), bytes);
        return bytes;
    }

    constexpr std::string_view as_str() const noexcept { return {chars_.data(), kChars}; }

    friend constexpr bool operator==(const LowerHex&, const LowerHex&) = default;

  private:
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
