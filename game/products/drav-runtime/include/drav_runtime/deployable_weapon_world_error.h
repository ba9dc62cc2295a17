#pragma once
// The deployable turrets' update error, which wraps the plasma, beam and guided worlds' errors of
// a turret shot; apart from the step so that the runtime's error record can hold it.

// Heavy includes: the error holds the plasma, beam and guided errors by value, and those hold the
// match's command and fleet errors.

#include <cstdint>
#include <string>

#include "arena_data/collision_query.h"
#include "drav_runtime/guided_weapon_world_error.h"
#include "drav_runtime/plasma_weapon_world_error.h"
#include "drav_runtime/sustained_beam_world_error.h"
#include "drav_simulation/power_grid/deployable/field.h"

namespace drav_runtime {

struct DeployableWeaponWorldUpdateError {
    // Kinds in the order of their texts; a turret without an operator is skipped, never an
    // error, so there is no missing-operator kind.
    enum class Kind : std::uint8_t {
        InvalidMuzzleFrame = 1,
        Arena = 2,
        Rejected = 3,
        Plasma = 4,
        Beam = 5,
        Guided = 6,
    };
    Kind kind = Kind::InvalidMuzzleFrame;
    arena_data::ArenaCollisionQueryError arena{};
    drav_simulation::power_grid::DeployableWeaponRejection rejected =
        drav_simulation::power_grid::DeployableWeaponRejection::EntityMissing;
    PlasmaWeaponWorldUpdateError plasma{};
    SustainedBeamWorldUpdateError beam{};
    GuidedWeaponWorldUpdateError guided{};
};

std::string to_string(const DeployableWeaponWorldUpdateError& error);

}  // namespace drav_runtime
