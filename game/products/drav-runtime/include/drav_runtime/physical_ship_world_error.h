/*
 * Carries one failure of a world update as a kind plus separate payload members, one for each
 * inner error type. Eight kinds have a payload, such as Fleet with `fleet` or Combat with
 * `combat`; the other nine say everything through the kind alone. The two factories start from the
 * defaults and overwrite only what they are given, and `to_string` turns the result into text.
 */
#pragma once
// The physical ship world's update error, apart from the world so that the runtime's error
// record and the other worlds' errors can hold it without the world's records.

#include <cstdint>
#include <string>
#include <string_view>

#include "arena_data/collision_query.h"
#include "drav_host_api/physics.h"
#include "drav_simulation/power_grid/match_errors.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_runtime {

enum class PhysicalShipWorldUpdateErrorKind : std::uint8_t {
    MissingPlayer = 0,
    InvalidAcceptancePair = 1,
    InvalidAcceptancePosition = 2,
    MissingStrategicActor = 3,
    MissingStrategicShip = 4,
    MissingSpawnHeight = 5,
    InvalidSpawnFacing = 6,
    Simulation = 7,
    Arena = 8,
    Fleet = 9,
    Match = 10,
    DeployableDamage = 11,
    Combat = 12,
    ArenaMaterialization = 13,
    ExplosionHistoryLost = 14,
    ExplosionCapacity = 15,
    Host = 16,
};

enum class PhysicalDeployableDamageError : std::uint8_t {
    Missing = 0,
    Friendly = 1,
    Inactive = 2,
    ZeroDamage = 3,
    StateConflict = 4,
};

enum class PhysicalCombatError : std::uint8_t {
    MissingPlayer = 0,
    InvalidRelation = 1,
    TimelineOverflow = 2,
    CounterOverflow = 3,
};

// Only the fields of the kind are meaningful.
struct PhysicalShipWorldUpdateError {
    PhysicalShipWorldUpdateErrorKind kind = PhysicalShipWorldUpdateErrorKind::MissingPlayer;
    drav_simulation::SimulationInputError simulation{};
    arena_data::ArenaCollisionQueryError arena{};
    drav_simulation::power_grid::FleetMutationError fleet{};
    drav_simulation::power_grid::MatchCommandRejection match{};
    PhysicalDeployableDamageError deployable_damage = PhysicalDeployableDamageError::Missing;
    PhysicalCombatError combat = PhysicalCombatError::MissingPlayer;
    // ArenaMaterialization: the materialization's own fixed text.
    std::string_view arena_materialization{};
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;

    // For a kind with a payload the caller must fill that member afterwards: `of(Combat)` alone
    // reads as a combat error of MissingPlayer, the default.
    static PhysicalShipWorldUpdateError of(PhysicalShipWorldUpdateErrorKind kind) {
        PhysicalShipWorldUpdateError error;
        error.kind = kind;
        return error;
    }
    static PhysicalShipWorldUpdateError of_host(drav_host_api::HostPhysicsError host) {
        PhysicalShipWorldUpdateError error;
        error.kind = PhysicalShipWorldUpdateErrorKind::Host;
        error.host = host;
        return error;
    }
};

std::string to_string(const PhysicalShipWorldUpdateError& error);

}  // namespace drav_runtime
