#pragma once
// One case of the launch-origin run as its staging and its client half share it: the weapon, the
// ordnance cell or muzzle it fires from and the cannon pitch it is fired at.

#include <cstdint>

namespace drav_scenarios {

// kind 0 plasma (any value other than 1), 1 rocket.
struct WeaponLaunchOriginCase {
    std::uint8_t kind = 0;
    std::uint8_t cell = 0;
    std::int32_t muzzle = 0;
    float cannon_pitch = 0.0f;
};

}  // namespace drav_scenarios
