#pragma once
// Number texts of the launch plan's lines.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_game_product::launch_text {

// A decimal floating-point text as a 32-bit float: one optional sign, the general syntax with an
// optional exponent; the whole text must be read. Infinities and NaN are read too; callers check
// finiteness.
inline std::optional<float> parse_float(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    float value = 0.0f;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace drav_game_product::launch_text
