#pragma once
// The runtime half of the wall impact run: the choice of the boundary wall the hosting player's
// ship is launched at, and the launch transform in front of it.

#include "drav_host_api/physics.h"
#include "drav_runtime/physical_ship_world.h"

#include <array>
#include <cstdint>
#include <expected>

namespace arena_data {
struct PreparedArenaData;
class ArenaCollisionQueryScratch;
}  // namespace arena_data

namespace drav_runtime {

// The chosen wall: its collision box index and owning chunk, the unit normal (x, z) from the wall
// into the arena, the contact point (x, z) on its face, the heading towards it in degrees, the
// support top under the launch spot and the case (0 straight boost, 1 rift south wall slope).
struct WallImpactStaging {
    std::uint32_t wall = 0;
    std::uint32_t chunk = 0;
    std::array<float, 2> normal{};
    std::array<float, 2> contact{};
    float heading = 0.0f;
    float support = 0.0f;
    std::uint8_t case_index = 0;

    friend bool operator==(const WallImpactStaging&, const WallImpactStaging&) = default;
};

inline constexpr float kWallImpactLaunchDistance = 33.4f;
inline constexpr float kWallImpactSupportHalfExtent = 7.75f;
inline constexpr float kWallImpactHoverHeight = 3.75f;
// The launch spot of the slope case along the south wall.
inline constexpr float kWallImpactSlopeContactX = 147.08284f;

// Case 0: the boundary body with the smallest name whose vertical half extent is above 9, facing
// into the arena;
// case 1: "gen-boundary-south-0/body" facing north. InvalidAcceptancePosition without the box,
// without support under the launch spot or without its owning chunk; Arena for a failing query.
std::expected<WallImpactStaging, PhysicalShipWorldUpdateError> select_wall_impact_staging(
    const arena_data::PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
    std::uint8_t case_index);

// The vitality of a staged ship: shield and armour finite within 0 to 100, a positive shield
// only with armour 100, a zero shield only with armour above 0 (InvalidAcceptancePair
// otherwise); a full vitality after (100 − shield) to the shield and (100 − armour) to the hull.
std::expected<drav_simulation::ShipVitalityState, PhysicalShipWorldUpdateError>
combat_feel_vitality(float shield, float armor);

// The ship record takes the transform's pose and velocity, flying straight ahead at its
// horizontal speed with its yaw from the rotation; lateral speed, yaw rate, boost timers, hover
// and surface attitude cleared, boost input armed as given; with `clear_contact` the pending
// contact impulse too. Simulation for a non-finite yaw or speed; the record is unchanged then.
std::expected<void, PhysicalShipWorldUpdateError> reset_wall_impact_ship(
    PhysicalPlayerShip& ship, const drav_host_api::PhysicsTransform& transform, bool clear_contact,
    bool boost_armed);

// `distance` in front of the wall at hover height over the support, facing the wall and moving
// towards it at `speed`; InvalidAcceptancePosition for a non-finite or negative input or result.
std::expected<drav_host_api::PhysicsTransform, PhysicalShipWorldUpdateError> wall_impact_transform(
    const WallImpactStaging& staging, float distance, float speed);

}  // namespace drav_runtime
