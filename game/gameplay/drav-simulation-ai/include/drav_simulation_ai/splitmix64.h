#pragma once
// The SplitMix64 finaliser: the bots' one source of variation, mixing identities, salts and
// seeds into well-spread bits without any random state.

#include <cstdint>

namespace drav_simulation_ai {

constexpr std::uint64_t splitmix64_finalise(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

}  // namespace drav_simulation_ai
