#pragma once
// Structure and hangar damage from a projectile, issued as a sequenced match command in the
// shooter's name.

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

#include "drav_gameplay/shared_enums.h"
#include "drav_simulation/power_grid/commands.h"
#include "drav_simulation/power_grid/types.h"

namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

struct PlasmaWeaponWorldUpdateError;

namespace plasma_strategic_contacts {

using StrategicDamageCommand = std::variant<drav_simulation::power_grid::command::DamageStructure,
                                            drav_simulation::power_grid::command::DamageHangar>;

// A rejected command yields no outcome; a shooter missing from the fleet is
// MissingStrategicShip.
std::expected<std::optional<drav_simulation::power_grid::MatchCommandOutcome>,
              PlasmaWeaponWorldUpdateError>
apply_damage(drav_simulation::power_grid::PowerGridMatch& match,
             drav_simulation::power_grid::ActorHandle shooter, drav_gameplay::Team team,
             StrategicDamageCommand command);

}  // namespace plasma_strategic_contacts

}  // namespace drav_runtime
