#pragma once
// The geometry of a guided launch: the rocket cell's world frame, lock range and line of sight
// to the target, the launch velocity, and the point a target-homing rocket steers for.

#include <cstdint>
#include <expected>
#include <optional>

#include "arena_data/collision_query.h"
#include "drav_gameplay/player_control.h"
#include "drav_simulation/float3.h"
#include "drav_simulation/guided_projectile.h"
#include "drav_simulation/power_grid/fleet.h"

namespace drav_ship_data {
class PreparedShip;
}
namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

struct PhysicalPlayerShip;
struct GuidedWeaponWorldUpdateError;
class AuthoritativePhysicalShipWorld;

struct GuidedLaunchSolution {
    drav_simulation::Float3 position{};
    drav_simulation::Float3 forward{};
    drav_simulation::Float3 up{};
    std::uint8_t target_handle = 0;
    friend bool operator==(const GuidedLaunchSolution&, const GuidedLaunchSolution&) = default;
};

namespace guided_weapon_targeting {

// None: the target cannot be engaged from the transaction's rocket cell.
std::expected<std::optional<GuidedLaunchSolution>, GuidedWeaponWorldUpdateError> launch_solution(
    const PhysicalPlayerShip& launcher, drav_gameplay::PlayerId target,
    const drav_simulation::power_grid::GuidedLaunchTransaction& transaction,
    const AuthoritativePhysicalShipWorld& ships,
    const drav_simulation::power_grid::PowerGridMatch& match,
    const arena_data::PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
    const drav_ship_data::PreparedShip& ship);

std::expected<drav_simulation::Float3, GuidedWeaponWorldUpdateError> composed_launch_velocity(
    drav_simulation::Float3 forward, drav_simulation::Float3 launcher_velocity,
    std::uint32_t speed);

std::optional<drav_simulation::GuidedTargetMotion> original_guidance_target(
    std::uint8_t target_handle, const AuthoritativePhysicalShipWorld& ships);

std::expected<drav_simulation::Float3, GuidedWeaponWorldUpdateError> projectile_vector(
    drav_simulation::Float3 v);
std::expected<drav_simulation::Float3, GuidedWeaponWorldUpdateError> physics_vector(
    drav_simulation::Float3 v);

}  // namespace guided_weapon_targeting

}  // namespace drav_runtime
