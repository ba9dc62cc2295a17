#pragma once
// The on/off switches the host reads from its environment.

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

}  // namespace drav_native
