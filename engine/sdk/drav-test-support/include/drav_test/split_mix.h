#pragma once
// SplitMix64, a fixed-seed generator: every run of a randomised test feeds the same inputs.

#include <concepts>
#include <cstdint>

namespace drav_test {

struct SplitMix64 {
    std::uint64_t state;

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // In [0, n) for n > 0, as next() % n.
    template <std::integral T>
    T below(T n) {
        return static_cast<T>(next() % static_cast<std::uint64_t>(n));
    }
    // In [lo, hi], both ends included.
    template <std::integral T>
    T between(T lo, T hi) {
        return static_cast<T>(lo + below<T>(static_cast<T>(hi - lo + 1)));
    }
};

}  // namespace drav_test
