/*
 * Answers text measurement requests with a fixed advance per text unit, so expected sizes can be
 * worked out by hand. A context, when given, is a script: it counts the call and keeps a copy of
 * the request before any validation, and can then answer in place of the layout.
 */
#include "drav_test_product/fake_text_measurement.h"

#include <algorithm>

namespace drav_test_product {

using drav_entry_abi::RawTextMeasurementRequestV1;
using drav_entry_abi::RawTextMeasurementResultV1;

namespace {

std::int32_t lay_out(const RawTextMeasurementRequestV1& request,
                     RawTextMeasurementResultV1& result) {
    const float advance = request.font_size * 0.5f + request.letter_spacing;
    const bool unbounded = request.maximum_width > 999'999'999;
    const std::uint32_t line_limit = std::min<std::uint32_t>(request.maximum_lines, 512);
    std::uint32_t lines = 1;
    float line_width = 0.0f;
    float widest = 0.0f;
    for (std::uint32_t i = 0; i < request.text_length; ++i) {
        // The width test lets one unit onto an empty line even when it is wider than the maximum.
        // With font size 20, no spacing and maximum width 25 the advance is 10, so five units wrap
        // as 2, 2 and 1: three lines, widest 20. At the line limit the remaining text is dropped.
        if (!unbounded && line_width > 0.0f &&
            line_width + advance > static_cast<float>(request.maximum_width)) {
            if (lines == line_limit) break;
            ++lines;
            line_width = 0.0f;
        }
        line_width += advance;
        widest = std::max(widest, line_width);
    }
    if (!unbounded) widest = std::min(widest, static_cast<float>(request.maximum_width));
    result.width = widest;
    result.line_count = lines;
    result.height = static_cast<float>(lines) * request.line_height;
    result.first_baseline = std::min(request.line_height, 0.8f * request.font_size);
    return 0;
}

}  // namespace

std::int32_t fake_measure_host_text(void* context, const RawTextMeasurementRequestV1* request,
                                    RawTextMeasurementResultV1* result) {
    auto* script = static_cast<ScriptedTextMeasurement*>(context);
    if (script != nullptr) {
        ++script->calls;
        if (request != nullptr) script->last_request = *request;
        // Either scripted field skips validation and layout. A result alone answers 0; a status
        // alone leaves the caller's result untouched.
        if (script->status || script->result) {
            if (script->result && result != nullptr) *result = *script->result;
            return script->status.value_or(0);
        }
    }
    if (request == nullptr || result == nullptr || request->text == nullptr ||
        request->text_length > 16384 || request->weight < 1 || request->weight > 1000 ||
        request->style > 1 || request->maximum_lines < 1 || request->maximum_lines > 65535)
        return 1;
    return lay_out(*request, *result);
}

}  // namespace drav_test_product
