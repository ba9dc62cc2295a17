#pragma once
// What a staging of the launch-origin run answers: where the pair was put and the launch frame
// the client half checks each launch against. Kept apart from the server half's report so the
// client half can hold it without the runtime's event records.

#include "drav_gameplay/player_control.h"

#include <array>

namespace drav_scenario_hooks::weapon_launch_origin {

using Vec3f = std::array<float, 3>;

// What a staging answers: the two positions and the expected launch frame, with the pair.
struct WeaponLaunchOriginGeometry {
    Vec3f owner_position{};
    Vec3f target_position{};
    Vec3f origin{};
    Vec3f forward{};
    Vec3f up{};
    drav_gameplay::PlayerId owner{};
    drav_gameplay::PlayerId target{};
    friend bool operator==(const WeaponLaunchOriginGeometry&,
                           const WeaponLaunchOriginGeometry&) = default;
};

}  // namespace drav_scenario_hooks::weapon_launch_origin
