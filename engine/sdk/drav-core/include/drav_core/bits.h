#pragma once
// std::bit_cast with its operand taken by value.
//
// The standard function binds its operand to a reference. Under the address sanitizer that makes
// every value passed through it an addressable stack slot, poisoned and unpoisoned on each call
// and, with stack-use-after-return detection, a frame allocated on the side: the exhaustive
// conversion test ran four times slower for it. Taken by value, the operand stays in a register;
// the optimised build gives the same code either way.

#include <type_traits>

namespace drav_core {

// A value whose bits make a To. Pointers are refused: an array argument decays to one, and would
// then be cast as an address.
template <class From, class To>
concept BitsOf = sizeof(To) == sizeof(From) && !std::is_pointer<From>::value
                 && std::is_trivially_copyable<From>::value
                 && std::is_trivially_copyable<To>::value;

template <class To, BitsOf<To> From>
[[nodiscard]] constexpr To bit_cast(From from) noexcept {
    return __builtin_bit_cast(To, from);
}

}  // namespace drav_core
