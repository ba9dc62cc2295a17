/*
 * Measures text through the host and falls back to the deterministic measurer when the host cannot
 * serve. The constructor probes the host once and remembers the outcome. Each measurement is
 * converted to host pixels with pixel_ratio, checked against limits, sent, checked again on return
 * and converted back. Failing either check leads to the fallback with the original arguments.
 */
#include "drav_ui/host_text.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_host_api/product_host.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace drav_ui {

namespace numeric = drav_core::numeric;

namespace {

// floor(v + 0.5) saturated, back to f32 exactly.
float rounded_pixels(float v) {
    return numeric::i32_to_f32(numeric::f32_to_i32_saturating(std::floor(v + 0.5f)));
}

bool finite_in(float v, float low_exclusive, float high) {
    return std::isfinite(v) && v > low_exclusive && v <= high;
}

}  // namespace

HostUiTextMeasurer::HostUiTextMeasurer(drav_host_api::ProductHost& host) : host_(host) {
    drav_host_api::TextMeasurementRequest probe;
    probe.text = std::string_view("", 0);  // a real pointer: the host refuses a null text
    probe.font_size = 14.0f;
    probe.line_height = 18.0f;
    probe.maximum_width = 1;
    probe.letter_spacing = 0.0f;
    probe.weight = 400;
    probe.maximum_lines = 1;
    probe.style = 0;
    available_ = host_.measure_text(probe).has_value();
}

std::uint64_t HostUiTextMeasurer::metrics_revision() const noexcept {
    // Doubling leaves the lowest bit for availability, and the 33 bits fit in 64. A ratio of 1 has
    // the bits 0x3F800000, giving 2130706433 when the host is available.
    return 2 * std::uint64_t{drav_core::bit_cast<std::uint32_t>(pixel_ratio)} +
           (available_ ? 1 : 0);
}

UiTextMetrics HostUiTextMeasurer::measure(std::string_view text, const UiTextStyle& style,
                                          std::int32_t max_width, std::int32_t max_lines,
                                          float scale, float text_scale) const noexcept {
    const DeterministicUiTextMeasurer fallback;
    if (!available_) return fallback.measure(text, style, max_width, max_lines, scale, text_scale);

    // Rounding comes before the ratio, so size 14 at scale 1.25 becomes 18 pixels and then 36 at
    // ratio 2, not 35.
    float size = rounded_pixels(style.size * scale * text_scale) * pixel_ratio;
    float line_height = rounded_pixels(style.line_height * scale * text_scale) * pixel_ratio;
    // Letter spacing follows the display scale but not the text scale.
    float spacing = rounded_pixels(style.letter_spacing * scale) * pixel_ratio;
    const std::uint32_t weight = style.weight < 65536 ? style.weight : 0;
    const std::int32_t host_max_width =
        numeric::f32_to_i32_saturating(std::floor(numeric::i32_to_f32(max_width) * pixel_ratio));
    // No limit (a negative count) and zero both become 0, which the check below refuses, so the
    // fallback handles these cases.
    const std::uint32_t host_max_lines =
        max_lines < 0 ? 0 : static_cast<std::uint32_t>(std::min(max_lines, 65535));

    // A zero or non-finite pixel_ratio fails the size test, so the divisions further down do not
    // see one.
    const bool request_ok = text.size() <= drav_host_api::TextMeasurementRequest::kMaxTextBytes &&
                            finite_in(size, 0.0f, 1024.0f) &&
                            finite_in(line_height, 0.0f, 4096.0f) && host_max_lines != 0 &&
                            weight >= 1 && weight <= 1000 && host_max_width >= 0 &&
                            std::isfinite(spacing) && std::fabs(spacing) <= 1024.0f;
    if (request_ok) {
        drav_host_api::TextMeasurementRequest request;
        // An empty view may hold a null pointer, which the host refuses.
        request.text = text.data() != nullptr ? text : std::string_view("", 0);
        request.font_size = size;
        request.line_height = line_height;
        request.maximum_width = host_max_width;
        request.letter_spacing = spacing;
        request.weight = static_cast<std::uint16_t>(weight);
        request.maximum_lines = static_cast<std::uint16_t>(host_max_lines);
        request.style = style.italic ? 1 : 0;
        const auto answer = host_.measure_text(request);
        const std::uint32_t line_limit = std::min<std::uint32_t>(host_max_lines, 512);
        // An answer counts only if each value is finite and within the request. The width is
        // compared as double, which holds a 32-bit integer exactly, while float could round the
        // limit.
        if (answer && std::isfinite(answer->width) && answer->width >= 0.0f &&
            static_cast<double>(answer->width) <= static_cast<double>(host_max_width) &&
            std::isfinite(answer->height) && answer->height >= 0.0f &&
            answer->height <= 2097152.0f && answer->line_count >= 1 &&
            answer->line_count <= line_limit && std::isfinite(answer->first_baseline) &&
            answer->first_baseline >= 0.0f && answer->first_baseline <= answer->height) {
            UiTextMetrics m;
            // Rounds up in host pixels and again after the division, so the text is not given less
            // room than it needs: 100.2 at ratio 2 becomes 101, then 50.5, then 51.
            m.width =
                numeric::f32_to_i32_saturating(std::ceil(std::ceil(answer->width) / pixel_ratio));
            m.height =
                numeric::f32_to_i32_saturating(std::ceil(std::ceil(answer->height) / pixel_ratio));
            m.baseline =
                numeric::f32_to_i32_saturating(std::ceil(answer->first_baseline / pixel_ratio));
            m.line_count = answer->line_count;
            check_invariant(m.width >= 0 && m.height >= 0, "validated host metrics");
            return m;
        }
    }
    return fallback.measure(text, style, max_width, max_lines, scale, text_scale);
}

}  // namespace drav_ui
