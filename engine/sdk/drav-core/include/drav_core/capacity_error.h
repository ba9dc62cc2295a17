#pragma once
// The one error both bounded containers report: an operation would have exceeded a fixed bound.

#include <fmt/core.h>

#include <cstdint>
#include <string>

namespace drav_core {

struct CapacityError {
    std::uint64_t capacity;  // the bound that the operation would have exceeded

    friend bool operator==(const CapacityError&, const CapacityError&) = default;
};

// Diagnostic form, e.g. "CapacityError { capacity: 4 }".
std::string debug_string(const CapacityError& error);

}  // namespace drav_core

template <>
struct fmt::formatter<drav_core::CapacityError> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <class Context>
    auto format(const drav_core::CapacityError& error, Context& ctx) const {
        return fmt::format_to(ctx.out(), "CapacityError {{ capacity: {} }}", error.capacity);
    }
};
