#pragma once
// The command of a frame a camera run holds the ship in: every control released, the lock
// target kept.

#include "drav_game_product/game_controls/game_controls.h"
#include "drav_game_product/live_command_shape.h"
#include "drav_game_product/live_controls.h"

namespace drav_scenario_hooks {

inline void neutral_with_target(drav_game_product::LiveCommand& command,
                                const drav_game_product::GameControls& controls) noexcept {
    drav_game_product::release_all(command);
    command.has_target = controls.lock_present;
    command.target = controls.lock_target;
    if (controls.lock_present) {
        command.pilot.target_player = drav_gameplay::PlayerId{controls.lock_target};
    }
}

}  // namespace drav_scenario_hooks
