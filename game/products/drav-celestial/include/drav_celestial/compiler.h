#pragma once
// Turns an arena's presentation seed into a complete sky. Every 64-bit seed, the most negative
// included, normalises into 0 to 9,999,999; an arena without a seed uses 2087.

#include "drav_celestial/model.h"

#include <cstdint>
#include <optional>

namespace drav_celestial::compiler {

inline constexpr std::int64_t kSeedModulus = 10'000'000;
inline constexpr std::int64_t kDefaultSeed = 2087;

// The seed's remainder modulo 10,000,000, made non-negative.
std::int64_t normalise_seed(std::optional<std::int64_t> seed) noexcept;

CelestialEnvironment compile_map_seed(std::optional<std::int64_t> seed);

}  // namespace drav_celestial::compiler
