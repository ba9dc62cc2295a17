#pragma once
// Bounded protocol texts (names, phases, versions, arena identifiers): 1 to N bytes of UTF-8,
// no blank at either end and no control character.

#include "drav_protocol/text_rules.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_protocol {

template <std::size_t N>
class ProtocolText {
    static_assert(N == 32 || N == 64 || N == 128, "protocol texts hold 32, 64 or 128 bytes");

  public:
    static std::optional<ProtocolText> try_new(std::string_view text) noexcept {
        if (!text_rules::is_bounded_text(text, N)) return std::nullopt;
        ProtocolText value;
        for (std::size_t i = 0; i < text.size(); ++i)
            value.bytes_[i] = text[i];
        value.length_ = static_cast<std::uint8_t>(text.size());
        return value;
    }

    std::string_view as_str() const noexcept { return {bytes_.data(), length_}; }

    friend bool operator==(const ProtocolText&, const ProtocolText&) = default;

  private:
    ProtocolText() = default;

    std::array<char, N> bytes_{};  // zero past the length
    std::uint8_t length_ = 0;
};

}  // namespace drav_protocol
