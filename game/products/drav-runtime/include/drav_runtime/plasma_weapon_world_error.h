/*
 * Describes a failure as a kind tag beside one field for each nested error. A reader checks the
 * kind first, then reads the field that belongs to it. The update error's factories begin with a
 * default object and fill in at most one nested error, so the remaining fields hold defaults that
 * carry no information. The start error works the same way with a single nested error.
 */
#pragma once
// The plasma weapon world's update and start errors, apart from the world so that the runtime's
// error record and the deployable turrets' error can hold them without the world's records.

#include <cstdint>
#include <string>

#include "drav_host_api/physics.h"
#include "drav_runtime/combat_world.h"
#include "drav_simulation/power_grid/fleet.h"
#include "drav_simulation/power_grid/match_errors.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_runtime {

struct PlasmaWeaponWorldUpdateError {
    enum class Kind : std::uint8_t {
        MissingPlayer = 0,
        MissingStrategicShip = 1,
        PoolExhausted = 2,
        UnrepresentableMuzzleFrame = 3,
        InvalidProjectileBody = 4,
        TimelineOverflow = 5,
        Simulation = 6,
        Fleet = 7,
        Match = 8,
        Combat = 9,
        Host = 10,
    };
    // This default matters: of_host sets only the host field and relies on the kind already being
    // Host.
    Kind kind = Kind::Host;
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;
    drav_simulation::SimulationInputError simulation{};
    drav_simulation::power_grid::FleetMutationError fleet{};
    drav_simulation::power_grid::MatchCommandRejection match{};
    CombatWorldError combat{};

    // Suits kinds that have no nested error; with Simulation or Fleet the matching field would
    // stay at its default.
    static PlasmaWeaponWorldUpdateError of(Kind kind) {
        PlasmaWeaponWorldUpdateError error;
        error.kind = kind;
        return error;
    }
    static PlasmaWeaponWorldUpdateError of_host(drav_host_api::HostPhysicsError host) {
        PlasmaWeaponWorldUpdateError error;
        error.host = host;
        return error;
    }
    static PlasmaWeaponWorldUpdateError of_simulation(drav_simulation::SimulationInputError e) {
        PlasmaWeaponWorldUpdateError error;
        error.kind = Kind::Simulation;
        error.simulation = e;
        return error;
    }
    static PlasmaWeaponWorldUpdateError of_fleet(
        drav_simulation::power_grid::FleetMutationError e) {
        PlasmaWeaponWorldUpdateError error;
        error.kind = Kind::Fleet;
        error.fleet = e;
        return error;
    }
};

std::string to_string(const PlasmaWeaponWorldUpdateError& error);

struct PlasmaWeaponWorldStartError {
    enum class Kind : std::uint8_t {
        MissingPlayerFrame = 0,
        MissingPlasmaMuzzle = 1,
        MissingCannonPitchJoint = 2,
        InvalidCannonPitchJoint = 3,
    };
    Kind kind = Kind::MissingPlayerFrame;
    drav_simulation::SimulationInputError simulation{};  // InvalidCannonPitchJoint
    // Compares the nested error whatever the kind is, so two errors of the same kind are equal
    // only if that field matches too.
    friend bool operator==(const PlasmaWeaponWorldStartError&,
                           const PlasmaWeaponWorldStartError&) = default;
};

}  // namespace drav_runtime
