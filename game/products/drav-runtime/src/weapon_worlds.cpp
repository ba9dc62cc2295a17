// The weapon and combat worlds as the runtime holds them before their rules exist: empty pools,
// zeroed per-player records, steps that change nothing.

#include "drav_runtime/deployable_weapon_world.h"

namespace drav_runtime {

std::string to_string(const DeployableWeaponWorldUpdateError& error) {
    return std::string(drav_host_api::message(error.host));
}

namespace deployable_weapon_world {

std::expected<void, DeployableWeaponWorldUpdateError> step() {
    return {};
}

}  // namespace deployable_weapon_world

}  // namespace drav_runtime
