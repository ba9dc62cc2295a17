#pragma once
// Where a defender of a socket walks: five points on the half circle that faces the front, or,
// without a front, eight points around the socket; each held for three patrol periods, and
// defenders of neighbouring patrol slots stand apart.

#include <cstdint>
#include <optional>

#include "drav_simulation_ai/navigation.h"

namespace drav_simulation_ai {

// The patrol radius around a defended socket, world units.
inline constexpr float kDefencePatrolRadius = 62.0F;

struct DefencePatrolPolicy {
    // On the half circle around `socket` facing `facing`; none when the two coincide.
    static std::optional<NavigationPoint> frontline_target(NavigationPoint socket,
                                                           NavigationPoint facing,
                                                           std::uint64_t tick, std::uint32_t period,
                                                           std::uint8_t patrol_slot);
    // On the full circle of `radius` around `socket`, counter-clockwise from +x.
    static std::optional<NavigationPoint> circle_target(NavigationPoint socket, float radius,
                                                        std::uint64_t tick, std::uint32_t period,
                                                        std::uint8_t patrol_slot);
};

}  // namespace drav_simulation_ai
