#pragma once
// Measuring a block of text with the host's text shaper.

#include <cstdint>
#include <string_view>

namespace drav_host_api {

struct TextMeasurementRequest {
    static constexpr std::size_t kMaxTextBytes = 16384;

    std::string_view text;            // UTF-8, at most 16384 bytes
    float font_size = 0.0f;           // pixels: positive, finite, at most 1024
    float line_height = 0.0f;         // pixels: positive, finite, at most 4096
    std::int32_t maximum_width = 0;   // pixels, not negative
    float letter_spacing = 0.0f;      // pixels: finite, magnitude at most 1024
    std::uint16_t weight = 400;       // 1 to 1000
    std::uint16_t maximum_lines = 1;  // at least 1
    std::uint8_t style = 0;           // 0 upright, 1 italic

    bool is_valid() const noexcept;
};

struct TextMeasurement {
    float width = 0.0f;
    float height = 0.0f;
    std::uint32_t line_count = 0;
    float first_baseline = 0.0f;  // from the top of the block to the first line's baseline

    // Whether a host answer can be true of `request`.
    bool is_valid_for(const TextMeasurementRequest& request) const noexcept;

    friend bool operator==(const TextMeasurement&, const TextMeasurement&) = default;
};

}  // namespace drav_host_api
