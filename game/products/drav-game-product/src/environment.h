#pragma once
// The process environment as the application reads it: directly, never through the host. A
// variable is absent, set to bytes that are not UTF-8, or set to text; comparisons are exact.

#include <string>
#include <string_view>

namespace drav_game_product::environment {

enum class VariableKind : unsigned char { Absent, InvalidUtf8, Text };

struct Variable {
    VariableKind kind = VariableKind::Absent;
    std::string text;  // Text only

    bool absent() const noexcept { return kind == VariableKind::Absent; }
    bool is(std::string_view value) const noexcept {
        return kind == VariableKind::Text && text == value;
    }
};

Variable read(const char* name);

// A switch is on only for the exact text "1".
inline bool switch_on(const char* name) {
    return read(name).is("1");
}

}  // namespace drav_game_product::environment
