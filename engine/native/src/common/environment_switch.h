#pragma once
// The on/off switches the host reads from its environment.

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace drav_native {

// A switch's text: on when given, not empty and none of "0", "false", "FALSE".
inline bool switch_text_on(const char* value) noexcept {
    if (value == nullptr || value[0] == '\0') return false;
    const std::string_view text(value);
    return text != "0" && text != "false" && text != "FALSE";
}

// The switch named `name` in the environment.
inline bool environment_switch_on(const char* name) noexcept {
    return switch_text_on(std::getenv(name));
}

// The audio device's switches: "false" in any letter case is off as well.
inline bool switch_text_on_any_case_false(const char* value) noexcept {
    if (!switch_text_on(value)) return false;
    const std::string_view text(value);
    if (text.size() != 5) return true;
    constexpr std::string_view kFalse = "false";
    for (std::size_t i = 0; i < 5; ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != kFalse[i]) return true;
    }
    return false;
}

inline bool environment_switch_on_any_case_false(const char* name) noexcept {
    return switch_text_on_any_case_false(std::getenv(name));
}

// Switches that count only the exact "false" as off ("FALSE" turns them on).
inline bool switch_text_on_exact_false(const char* value) noexcept {
    if (value == nullptr || value[0] == '\0') return false;
    const std::string_view text(value);
    return text != "0" && text != "false";
}

inline bool environment_switch_on_exact_false(const char* name) noexcept {
    return switch_text_on_exact_false(std::getenv(name));
}

}  // namespace drav_native
