/*
 * Range checks for a text measurement request and for the measurement that answers it, which is
 * judged against the limits of that same request.
 */
#include "drav_host_api/text_measurement.h"

#include "drav_core/utf8.h"

#include <algorithm>
#include <cmath>

namespace drav_host_api {

bool TextMeasurementRequest::is_valid() const noexcept {
    // Comparisons are written so that NaN fails each of them.
    return text.size() <= kMaxTextBytes && drav_core::utf8::is_valid(text) && font_size > 0.0f &&
           font_size <= 1024.0f && line_height > 0.0f && line_height <= 4096.0f &&
           maximum_width >= 0 && std::fabs(letter_spacing) <= 1024.0f && weight >= 1 &&
           weight <= 1000 && maximum_lines >= 1 && style <= 1;
}

// The width may not exceed the requested maximum, and the first baseline must lie within the
// height. Lines are capped twice: a request for 2000 lines still admits at most 512, and one for 3
// admits 3.
bool TextMeasurement::is_valid_for(const TextMeasurementRequest& request) const noexcept {
    constexpr double kMaxHeight = 2097152.0;  // 2^21
    const std::uint32_t max_lines = std::min<std::uint32_t>(request.maximum_lines, 512);
    return std::isfinite(width) && width >= 0.0f &&
           static_cast<double>(width) <= static_cast<double>(request.maximum_width) &&
           std::isfinite(height) && height >= 0.0f && static_cast<double>(height) <= kMaxHeight &&
           line_count >= 1 && line_count <= max_lines && std::isfinite(first_baseline) &&
           first_baseline >= 0.0f && first_baseline <= height;
}

}  // namespace drav_host_api
