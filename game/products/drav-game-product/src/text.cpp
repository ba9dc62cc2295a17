/*
 * Writes floating-point numbers as plain decimal text, without an exponent, into a FloatText's own
 * character array. Each function offers std::to_chars the whole array and stores the number of
 * characters written as the size. If the number does not fit, the size is 0, so a cut-off number
 * is not passed on.
 */
#include "drav_game_product/text.h"

#include <algorithm>
#include <charconv>

namespace drav_game_product::text {

FloatText shortest_float(double value) noexcept {
    FloatText text;
    const auto written = std::to_chars(text.chars_.data(), text.chars_.data() + text.chars_.size(),
                                       value, std::chars_format::fixed);
    text.size_ =
        written.ec == std::errc{} ? static_cast<std::size_t>(written.ptr - text.chars_.data()) : 0;
    return text;
}

// Kept apart from the double overload because the shortest digits depend on the type: 0.1f gives
// 0.1 here, but widened to double it would give 0.10000000149011612.
FloatText shortest_float(float value) noexcept {
    FloatText text;
    const auto written = std::to_chars(text.chars_.data(), text.chars_.data() + text.chars_.size(),
                                       value, std::chars_format::fixed);
    text.size_ =
        written.ec == std::errc{} ? static_cast<std::size_t>(written.ptr - text.chars_.data()) : 0;
    return text;
}

FloatText fixed_float(double value, int decimals) noexcept {
    FloatText text;
    // A negative count acts as 0 and a count above 17 as 17.
    const auto written =
        std::to_chars(text.chars_.data(), text.chars_.data() + text.chars_.size(), value,
                      std::chars_format::fixed, std::clamp(decimals, 0, 17));
    text.size_ =
        written.ec == std::errc{} ? static_cast<std::size_t>(written.ptr - text.chars_.data()) : 0;
    return text;
}

}  // namespace drav_game_product::text
