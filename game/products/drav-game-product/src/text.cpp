#include "drav_game_product/text.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace drav_game_product::text {

std::string shortest_float(float value) {
    // The largest finite float has 39 integral digits; the smallest subnormal needs 149 decimals.
    std::array<char, 192> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed);
    return std::string(buffer.data(), written.ptr);
}

std::string shortest_float(float value, int decimals) {
    std::array<char, 192> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, std::clamp(decimals, 0, 48));
    return std::string(buffer.data(), written.ptr);
}

}  // namespace drav_game_product::text
