#pragma once
// Stand-in for the UI text shaper's measureHostText: the same refusals, and a deterministic
// layout, or scripted answers.

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>
#include <optional>

namespace drav_test_product {

// Given as the group's context to answer from a script; a null context lays the text out.
struct ScriptedTextMeasurement {
    std::optional<std::int32_t> status;                                // answered as is when set
    std::optional<drav_entry_abi::RawTextMeasurementResultV1> result;  // written when set
    int calls = 0;
    drav_entry_abi::RawTextMeasurementRequestV1 last_request{};
};

// 1 for a null pointer or text, a text above 16384 bytes, a weight outside 1 to 1000, a style
// above 1 or maximum lines outside 1 to 65535. Otherwise every byte advances half the font size
// plus the letter spacing, lines break at the maximum width (above 999999999 means unbounded),
// and at most the smaller of the maximum lines and 512 lines are laid out.
std::int32_t fake_measure_host_text(void* context,
                                    const drav_entry_abi::RawTextMeasurementRequestV1* request,
                                    drav_entry_abi::RawTextMeasurementResultV1* result);

}  // namespace drav_test_product
