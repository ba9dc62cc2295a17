#pragma once
// The bot parity run's staging of ship pairs over the hosted runtime: the guided launcher raised
// with its target ahead of it, the plasma attacker with its target ahead of its cannon, and the
// plasma target's vitality refreshed between shots.

#include <expected>

#include "drav_gameplay/player_control.h"

namespace drav_host_api {
class PhysicsWorld;
}

namespace drav_runtime {
class DravRuntime;
struct PhysicalShipWorldUpdateError;
}  // namespace drav_runtime

namespace drav_scenario_hooks::pair_staging {

using drav_runtime::PhysicalShipWorldUpdateError;

// The guided launcher raised 120 units with its target 350 units ahead of it, both at rest;
// MissingPlayer without either ship, InvalidAcceptancePair unless they are two active opposing
// ships with armour, Host when a body refuses (the launcher's is put back).
std::expected<void, PhysicalShipWorldUpdateError> stage_guided_acceptance_pair(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& host,
    drav_gameplay::PlayerId launcher, drav_gameplay::PlayerId target);

// The plasma attacker at rest where it stands and its target 50 units ahead of the attacker's
// cannon at the attacker's height, its vitality refreshed.
std::expected<void, PhysicalShipWorldUpdateError> stage_plasma_acceptance_pair(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& host,
    drav_gameplay::PlayerId attacker, drav_gameplay::PlayerId target);

// An active target with armour gets shield 0 and armour 100.
std::expected<void, PhysicalShipWorldUpdateError> refresh_plasma_acceptance_target_vitality(
    drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player);

}  // namespace drav_scenario_hooks::pair_staging
