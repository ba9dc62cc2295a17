/*
 * Holds any failure of a sustained beam update as one value: a kind and, beside it, one payload
 * field for each lower-level source. `of` sets the kind alone and leaves every payload at its
 * default, so a payload has to be filled in separately. Readers pick the payload by the kind.
 */
#pragma once
// The sustained beam world's update error, apart from the world so that the runtime's error
// record and the deployable turrets' error can hold it without the world's records.

#include <cstdint>
#include <string>

#include "arena_data/collision_query.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/combat_world.h"
#include "drav_simulation/power_grid/deployable/field.h"
#include "drav_simulation/power_grid/fleet.h"
#include "drav_simulation/power_grid/match_errors.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_runtime {

struct SustainedBeamWorldUpdateError {
    // The first four kinds stand alone; each kind from Simulation on has the payload field of the
    // same name below.
    enum class Kind : std::uint8_t {
        MissingPlayer = 0,
        MissingStrategicShip = 1,
        InvalidMuzzleFrame = 2,
        TimelineOverflow = 3,
        Simulation = 4,
        Arena = 5,
        Fleet = 6,
        Match = 7,
        DeployableDamage = 8,
        Combat = 9,
        Host = 10,
    };
    Kind kind = Kind::MissingPlayer;
    drav_simulation::SimulationInputError simulation{};
    arena_data::ArenaCollisionQueryError arena{};
    drav_simulation::power_grid::FleetMutationError fleet{};
    drav_simulation::power_grid::MatchCommandRejection match{};
    drav_simulation::power_grid::DeployableDamageRejection deployable_damage{};
    CombatWorldError combat{};
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;

    static SustainedBeamWorldUpdateError of(Kind kind) {
        SustainedBeamWorldUpdateError error;
        error.kind = kind;
        return error;
    }
    // Compares every payload, also those the kind does not select, so unused payloads should stay
    // at their defaults.
    friend bool operator==(const SustainedBeamWorldUpdateError&,
                           const SustainedBeamWorldUpdateError&) = default;
};

std::string to_string(const SustainedBeamWorldUpdateError& error);

}  // namespace drav_runtime
