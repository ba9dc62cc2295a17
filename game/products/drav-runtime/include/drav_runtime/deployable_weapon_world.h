#pragma once
// The deployables' weapons, fired inside the physical step. Nothing fires yet.

#include <cstdint>
#include <expected>
#include <string>

#include "drav_host_api/physics.h"

namespace drav_runtime {

struct DeployableWeaponWorldUpdateError {
    enum class Kind : std::uint8_t { Host = 0 };
    Kind kind = Kind::Host;
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;
};

std::string to_string(const DeployableWeaponWorldUpdateError& error);

namespace deployable_weapon_world {

std::expected<void, DeployableWeaponWorldUpdateError> step();

}  // namespace deployable_weapon_world

}  // namespace drav_runtime
