#pragma once
// Roster admission and the materialization of every body of the physical world, in the fixed
// order that gives each body its id: arena solids and heightfields from 49, ships and shields,
// strategic bodies, projectiles, then the debris pools.

#include <cstdint>
#include <expected>

#include "drav_host_api/physics.h"

namespace arena_data {
struct PreparedArenaData;
}
namespace drav_ship_data {
class PreparedShip;
}
namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

class AuthoritativePhysicalShipWorld;
class AuthoritativePlayerControlWorld;
struct PhysicalArenaMaterializationError;
struct PhysicalShipWorldStartError;
struct PhysicalWorldResources;

namespace physical_ship_profiles {
// The first 2p control slots must be occupied (p players per team).
std::expected<void, PhysicalShipWorldStartError> validate_roster_products(
    const drav_ship_data::PreparedShip* ship, const AuthoritativePlayerControlWorld& controls);
}  // namespace physical_ship_profiles

std::expected<AuthoritativePhysicalShipWorld, PhysicalShipWorldStartError> materialize_world(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
    const AuthoritativePlayerControlWorld& controls,
    const drav_simulation::power_grid::PowerGridMatch& match, std::uint8_t sides_swapped,
    const drav_ship_data::PreparedShip* ship, PhysicalWorldResources resources, bool hero_debris);

// Steps 4 and 6 of the materialization: the strategic bodies on the world's id counter, and the
// debris pools (empty without hero debris).
std::expected<void, PhysicalArenaMaterializationError> materialize_strategic_bodies(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
    const drav_simulation::power_grid::PowerGridMatch& match,
    AuthoritativePhysicalShipWorld& world);
std::expected<void, PhysicalArenaMaterializationError> materialize_debris(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
    const drav_ship_data::PreparedShip* ship, bool hero_debris,
    AuthoritativePhysicalShipWorld& world);

// Runs twice per physical step (after staging and after the host step); the host's refusal or a
// debris spawn's kind.
std::expected<void, drav_host_api::HostPhysicsError> synchronize_strategic_bodies(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
    const drav_simulation::power_grid::PowerGridMatch& match,
    AuthoritativePhysicalShipWorld& world);

}  // namespace drav_runtime
