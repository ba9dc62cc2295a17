#pragma once
// The wall impact run's staging of the hosted match: the choice of the boundary wall the hosting
// player's ship is launched at, the launch transform in front of it, and the ship's launch and
// later placements, each moving its bodies through the host's physics.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"

#include <array>
#include <cstdint>
#include <expected>

namespace arena_data {
struct PreparedArenaData;
class ArenaCollisionQueryScratch;
}  // namespace arena_data
namespace drav_runtime {
class DravRuntime;
struct PhysicalPlayerShip;
struct PhysicalShipWorldUpdateError;
}  // namespace drav_runtime

namespace drav_scenario_hooks::wall_impact {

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

namespace staging_limits {
// The launch spot's distance in front of the face, where the support is looked for.
inline constexpr float kSpotDistance = 33.4f;
inline constexpr float kSupportHalfExtent = 7.75f;
inline constexpr float kHoverHeight = 3.75f;
// The launch spot of the slope case along the south wall.
inline constexpr float kSlopeContactX = 147.08284f;
// The staged ship's vitality at the launch (shield, armour).
inline constexpr float kLaunchShield = 4.0f;
inline constexpr float kLaunchArmor = 100.0f;
}  // namespace staging_limits

// Case 0: the boundary body with the smallest name whose vertical half extent is above 9, facing
// into the arena;
// case 1: "gen-boundary-south-0/body" facing north. InvalidAcceptancePosition without the box,
// without support under the launch spot or without its owning chunk; Arena for a failing query.
std::expected<WallImpactStaging, drav_runtime::PhysicalShipWorldUpdateError>
select_wall_impact_staging(const arena_data::PreparedArenaData& arena,
                           arena_data::ArenaCollisionQueryScratch& scratch,
                           std::uint8_t case_index);

// The ship record takes the transform's pose and velocity, flying straight ahead at its
// horizontal speed with its yaw from the rotation; lateral speed, yaw rate, boost timers, hover
// and surface attitude cleared, boost input armed as given; with `clear_contact` the pending
// contact impulse too. Simulation for a non-finite yaw or speed; the record is unchanged then.
std::expected<void, drav_runtime::PhysicalShipWorldUpdateError> reset_wall_impact_ship(
    drav_runtime::PhysicalPlayerShip& ship, const drav_host_api::PhysicsTransform& transform,
    bool clear_contact, bool boost_armed);

// `distance` in front of the wall at hover height over the support, facing the wall and moving
// towards it at `speed`; InvalidAcceptancePosition for a non-finite or negative input or result.
std::expected<drav_host_api::PhysicsTransform, drav_runtime::PhysicalShipWorldUpdateError>
wall_impact_transform(const WallImpactStaging& staging, float distance, float speed);

// The launch: the active ship (with armour; MissingPlayer otherwise) reset onto
// wall_impact_transform(staging, distance, speed) with its pending contact cleared and boost
// armed as given, at shield 4 and armour 100, its bodies moved through the host and its wall
// telemetry cleared. Nothing changes on an error.
std::expected<void, drav_runtime::PhysicalShipWorldUpdateError> launch_wall_impact_ship(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& host,
    drav_gameplay::PlayerId player, const WallImpactStaging& staging, float distance, float speed,
    bool boost_armed);

// The ship placed again in front of the wall: its pose and straight flight as at the launch,
// the vitality, cooldowns and telemetry kept.
std::expected<void, drav_runtime::PhysicalShipWorldUpdateError> place_wall_impact_ship(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& host,
    drav_gameplay::PlayerId player, const WallImpactStaging& staging, float distance, float speed);

}  // namespace drav_scenario_hooks::wall_impact
