#pragma once
// The refusal of an arena document: a kind and one fixed message text.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace arena_data {

enum class ArenaErrorKind : std::uint8_t {
    InvalidJson = 0,
    UnsupportedSchema = 1,
    ValidationFailed = 2,
    AllocationFailed = 3,
};

struct ArenaError {
    ArenaErrorKind kind = ArenaErrorKind::ValidationFailed;
    // Always a string literal: the texts are part of the interface.
    std::string_view message;

    friend bool operator==(const ArenaError&, const ArenaError&) = default;
};

std::string_view to_string(ArenaErrorKind kind) noexcept;
// ArenaError { kind: ValidationFailed, message: "runtime arena id is invalid" }
std::string to_debug_string(const ArenaError& error);
std::ostream& operator<<(std::ostream& out, ArenaErrorKind kind);
std::ostream& operator<<(std::ostream& out, const ArenaError& error);

}  // namespace arena_data
