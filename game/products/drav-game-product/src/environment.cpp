/*
 * Looks up a process variable with getenv and sorts the result into absent, invalid UTF-8 or text,
 * keeping an empty value distinct from absent.
 */
#include "environment.h"

#include "drav_core/utf8.h"

#include <cstdlib>

namespace drav_game_product::environment {

Variable read(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return {};
    const std::string_view text(value);
    if (!drav_core::utf8::is_valid(text)) return {VariableKind::InvalidUtf8, {}};
    return {VariableKind::Text, std::string(text)};
}

}  // namespace drav_game_product::environment
