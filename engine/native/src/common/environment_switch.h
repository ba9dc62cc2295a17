#pragma once
// How a switch's text reads as on or off. The host's switches are read once at launch into the
// settings snapshot (launch/settings.h); code below the launch asks that, never the environment.

#include <cstddef>
#include <string_view>

namespace drav_native {

// A switch's text: on when given, not empty and none of "0", "false", "FALSE".
inline bool switch_text_on(const char* value) noexcept {
    if (value == nullptr || value[0] == '\0') return false;
    const std::string_view text(value);
    return text != "0" && text != "false" && text != "FALSE";
}

// The switch named `name` read from the environment now. Only for the launch and for tests of
// these readings: the host's code reads host_settings().
bool environment_switch_on(const char* name) noexcept;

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

bool environment_switch_on_any_case_false(const char* name) noexcept;

// Switches that count only the exact "false" as off ("FALSE" turns them on).
inline bool switch_text_on_exact_false(const char* value) noexcept {
    if (value == nullptr || value[0] == '\0') return false;
    const std::string_view text(value);
    return text != "0" && text != "false";
}

bool environment_switch_on_exact_false(const char* name) noexcept;

}  // namespace drav_native
