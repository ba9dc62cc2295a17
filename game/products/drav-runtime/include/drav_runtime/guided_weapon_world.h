#pragma once
// The guided rocket world. For now only the rocket pool the replication reads; each rocket's
// tags carry its warhead, state byte, owner fleet handle and source byte.

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "drav_host_api/physics.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_simulation/guided_projectile.h"

namespace drav_runtime {

// Indices into GuidedProjectileSpec::tags.
inline constexpr std::size_t kGuidedTagWarhead = 0;
inline constexpr std::size_t kGuidedTagState = 1;
inline constexpr std::size_t kGuidedTagOwner = 2;
inline constexpr std::size_t kGuidedTagSource = 3;

struct GuidedWeaponWorldUpdateError {
    // Host: the host's text; InvalidLaunchFrame: "guided launch frame is invalid".
    enum class Kind : std::uint8_t { Host = 0, InvalidLaunchFrame = 1 };
    Kind kind = Kind::Host;
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;
};

std::string to_string(const GuidedWeaponWorldUpdateError& error);

class AuthoritativeGuidedWeaponWorld {
  public:
    static AuthoritativeGuidedWeaponWorld new_world(std::size_t ship_count);

    std::expected<void, GuidedWeaponWorldUpdateError> step();

    drav_simulation::GuidedProjectilePool pool{};

    std::array<bool, drav_simulation::kGuidedProjectileCapacity> pending_deactivation{};
};

}  // namespace drav_runtime
