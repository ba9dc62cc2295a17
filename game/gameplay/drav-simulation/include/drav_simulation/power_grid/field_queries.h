#pragma once
// Power fields: the supply of a team's powered sockets and the drain of powered enemy
// structures, and the net energy flow per strategic tick that results at a position.

#include <cstdint>
#include <optional>

namespace drav_simulation::power_grid {

struct FriendlyField {
    std::uint64_t distance_sq = 0;  // to the supplying socket
    std::int32_t flow_milli = 0;
    friend bool operator==(const FriendlyField&, const FriendlyField&) = default;
};

struct HostileField {
    std::uint64_t distance_sq = 0;  // to the draining structure
    std::int32_t drain_milli = 0;
    friend bool operator==(const HostileField&, const HostileField&) = default;
};

// Net flow where fields meet: near enemy ground the drain is capped at
// `contested_drain_limit_milli`; where the friendly socket is at least as near, the ship keeps
// `contested_floor_permille` of its supply.
std::int32_t resolve_power_grid_energy_flow(std::int32_t contested_drain_limit_milli,
                                            std::uint16_t contested_floor_permille,
                                            std::optional<FriendlyField> friendly,
                                            std::optional<HostileField> hostile);

// Field strength in per mille at a squared distance: 1000 within the inner radius, falling to
// at least 1 just inside the outer radius, 0 at or beyond it.
std::uint16_t grid_service_efficiency_permille(std::uint64_t distance_sq,
                                               std::uint32_t inner_radius,
                                               std::uint32_t outer_radius);

}  // namespace drav_simulation::power_grid
