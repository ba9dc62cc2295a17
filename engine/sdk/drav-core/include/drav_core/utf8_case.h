#pragma once
// Full Unicode case mappings (Unicode 14), one code point at a time, so one character may become
// several ("\u00df" upper-cases to "SS"). ASCII takes a fast path; bytes that do not form a
// scalar value are copied unchanged. The project's one upper- and lower-case helper.

#include <string>
#include <string_view>

namespace drav_core::utf8 {

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace drav_core::utf8
