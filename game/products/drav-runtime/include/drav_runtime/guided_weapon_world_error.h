/*
 * Carries one failure out of the guided rocket code as a plain value: a kind that says what went
 * wrong, beside one field for each lower layer's own error. The static makers set the kind and its
 * matching field together, and the rest keep their defaults. A reader must therefore look at the
 * kind first and then only at the field belonging to it.
 */
#pragma once
// The guided rocket world's update error of the step, the commit and the detonation, apart from
// the world's records so that the runtime's error record can hold it without them.

#include <cstdint>
#include <string>

#include "arena_data/collision_query.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/decoy_flare_events.h"
#include "drav_runtime/physical_ship_world_error.h"
#include "drav_simulation/power_grid/fleet.h"
#include "drav_simulation/power_grid/match_errors.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_runtime {

// Only the fields of the kind are meaningful. `kind` and `host` lead so that a host failure
// reads {Kind::Host, error}.
struct GuidedWeaponWorldUpdateError {
    // Values 0 to 4 say everything by themselves; 5 to 13 each have a detail field, with
    // DecoyFlare using `flare`.
    enum class Kind : std::uint8_t {
        MissingPlayer = 0,
        MissingStrategicShip = 1,
        InvalidLaunchFrame = 2,
        InvalidProjectileBody = 3,
        TimelineOverflow = 4,
        Simulation = 5,
        Arena = 6,
        Fleet = 7,
        Match = 8,
        Guided = 9,
        Combat = 10,
        DecoyFlare = 11,
        Physical = 12,
        Host = 13,
    };
    Kind kind = Kind::Host;
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;
    drav_simulation::SimulationInputError simulation{};
    arena_data::ArenaCollisionQueryError arena{};
    drav_simulation::power_grid::FleetMutationError fleet{};
    drav_simulation::power_grid::MatchCommandRejection match{};
    // This default is a real rejection value, so an error of kind Arena also holds ActorMissing
    // here; it means something only under Kind::Guided.
    drav_simulation::power_grid::GuidedLaunchRejection guided =
        drav_simulation::power_grid::GuidedLaunchRejection::ActorMissing;
    CombatWorldError combat{};
    DecoyFlareWorldUpdateError flare{};
    PhysicalShipWorldUpdateError physical{};

    // Enough alone for kinds without detail. For Fleet, Match, Combat and Physical, which have no
    // maker here, the caller must fill the field afterwards.
    static GuidedWeaponWorldUpdateError of(Kind kind) {
        GuidedWeaponWorldUpdateError error;
        error.kind = kind;
        return error;
    }
    // Positional initialisation: it depends on `kind` and `host` staying the first two members, in
    // that order.
    static GuidedWeaponWorldUpdateError of_host(drav_host_api::HostPhysicsError host) {
        return {Kind::Host, host};
    }
    static GuidedWeaponWorldUpdateError of_simulation(drav_simulation::SimulationInputError e) {
        GuidedWeaponWorldUpdateError error = of(Kind::Simulation);
        error.simulation = e;
        return error;
    }
    static GuidedWeaponWorldUpdateError of_arena(arena_data::ArenaCollisionQueryError e) {
        GuidedWeaponWorldUpdateError error = of(Kind::Arena);
        error.arena = e;
        return error;
    }
    static GuidedWeaponWorldUpdateError of_guided(
        drav_simulation::power_grid::GuidedLaunchRejection e) {
        GuidedWeaponWorldUpdateError error = of(Kind::Guided);
        error.guided = e;
        return error;
    }
    static GuidedWeaponWorldUpdateError of_flare(const DecoyFlareWorldUpdateError& e) {
        GuidedWeaponWorldUpdateError error = of(Kind::DecoyFlare);
        error.flare = e;
        return error;
    }
};

std::string to_string(const GuidedWeaponWorldUpdateError& error);

}  // namespace drav_runtime
