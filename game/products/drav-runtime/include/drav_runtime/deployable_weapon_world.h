#pragma once
// The placed turrets' weapons. Every fixed tick each operational turret aims at the nearest enemy
// it may engage, the match rules decide from its charge and cooldown whether it fires, and each
// shot goes into the weapon world of its kind, credited to the player who placed the turret.
// Turrets are handled one after another, so a later turret sees what an earlier one did.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "drav_gameplay/player_control.h"
#include "drav_simulation/power_grid/deployable/field.h"

namespace arena_data {
struct PreparedArenaData;
}
namespace drav_host_api {
class PhysicsWorld;
}
namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

class AuthoritativeCombatWorld;
class AuthoritativeGuidedWeaponWorld;
class AuthoritativePhysicalShipWorld;
class AuthoritativePlasmaWeaponWorld;
class AuthoritativeSustainedBeamWorld;
struct DeployableWeaponWorldUpdateError;

namespace deployable_weapon_world {

// What one fixed tick of the turrets reads and changes.
struct DeployableWeaponStepContext {
    drav_host_api::PhysicsWorld& host;
    AuthoritativePhysicalShipWorld& ships;
    drav_simulation::power_grid::PowerGridMatch& match;
    const arena_data::PreparedArenaData& arena;
    AuthoritativePlasmaWeaponWorld& plasma;
    AuthoritativeSustainedBeamWorld& beam;
    AuthoritativeGuidedWeaponWorld& guided;
    AuthoritativeCombatWorld& combat;
    std::uint64_t server_tick = 0;
    // Turrets passed over (or shots dropped) because their operator has left the roster;
    // saturating.
    std::uint64_t& operatorless_turret_skips;
};

// The player of the first present ship (slots 0 to 23) flown by `handle`, or none.
std::optional<drav_gameplay::PlayerId> player_for_actor(
    const AuthoritativePhysicalShipWorld& ships, drav_simulation::power_grid::ActorHandle handle);

// The match rules' fire decision, asked again without a target when the target went inactive.
std::expected<drav_simulation::power_grid::DeployableWeaponStep,
              drav_simulation::power_grid::DeployableWeaponRejection>
resolve_weapon_step(drav_simulation::power_grid::PowerGridMatch& match,
                    drav_simulation::power_grid::DeployableId id,
                    const drav_simulation::power_grid::DeployableWeaponSolution& request);

std::expected<void, DeployableWeaponWorldUpdateError> step(
    const DeployableWeaponStepContext& context);

}  // namespace deployable_weapon_world

}  // namespace drav_runtime
