#pragma once
// Small values and conversions that several of the runtime's world files share, each written once
// (the files of the library share compile batches): the fixed step, the exact-float range of
// integer coordinates, the line-of-sight probe, and conversions between the simulation's,
// the host's and the gameplay's forms of a vector, a team and a counter.

#include "drav_core/bits.h"
#include "drav_gameplay/shared_enums.h"
#include "drav_host_api/physics.h"
#include "drav_simulation/float3.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace drav_runtime::detail {

// One simulation tick, 1/60 s.
inline constexpr float kFixedStepSeconds = 0.016666668f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFixedStepSeconds) == 0x3C888889u);
inline constexpr float kDegreesToRadians = 0.017453292f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDegreesToRadians) == 0x3C8EFA35u);
// Integers up to 2^24 in magnitude convert to float exactly.
inline constexpr std::int64_t kExactFloatLimit = 16'777'216;

// The line-of-sight probe: a box of this half extent swept from this far above the ground,
// against the collision groups of the mask.
inline constexpr float kSightLift = 1.25f;
static_assert(drav_core::bit_cast<std::uint32_t>(kSightLift) == 0x3FA00000u);
inline constexpr float kSightHalfExtent = 0.35f;
static_assert(drav_core::bit_cast<std::uint32_t>(kSightHalfExtent) == 0x3EB33333u);
inline constexpr std::uint32_t kSightMask = 15;

inline std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

inline bool finite(drav_simulation::Float3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline std::array<float, 3> array_of(drav_simulation::Float3 v) {
    return {v.x, v.y, v.z};
}

inline drav_simulation::Float3 vector_of(const drav_host_api::PhysicsVector3& v) {
    return {v.x(), v.y(), v.z()};
}

// A team byte's low bit names the team.
inline drav_gameplay::Team team_of(std::uint8_t byte) {
    return (byte & 1u) != 0 ? drav_gameplay::Team::B : drav_gameplay::Team::A;
}

inline std::uint8_t team_bit(drav_gameplay::Team team) {
    return team == drav_gameplay::Team::B ? 1 : 0;
}

}  // namespace drav_runtime::detail
