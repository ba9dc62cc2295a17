#pragma once
// Checks of invariants that earlier validation guarantees. A failure is a programming error, never
// bad input, so it stops the program in every build type with "invariant violated: <invariant>"
// on standard error.

namespace drav_core {

[[noreturn]] void invariant_violated(const char* invariant) noexcept;

inline void check_invariant(bool holds, const char* invariant) noexcept {
    if (!holds) [[unlikely]]
        invariant_violated(invariant);
}

}  // namespace drav_core
