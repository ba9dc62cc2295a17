#pragma once
// Builders of control frames, input submissions and bot commands for tests of the control
// world and of everything that reads applied controls.
//
//   ControlFrame().forward().primary_fire().pitch(250).frame()

#include <cstdint>

#include "drav_runtime/player_control_world.h"
#include "drav_simulation_ai/bot_executor/commands.h"

namespace drav_runtime_test {

class ControlFrame {
  public:
    ControlFrame() = default;

    ControlFrame& forward(drav_gameplay::ControlAxis axis = drav_gameplay::ControlAxis::Positive);
    ControlFrame& strafe(drav_gameplay::ControlAxis axis);
    ControlFrame& yaw(drav_gameplay::ControlAxis axis);
    ControlFrame& boost();
    ControlFrame& vertical_thrust();
    ControlFrame& pitch(std::int16_t permille);
    ControlFrame& primary_fire(
        drav_gameplay::PrimaryWeaponMode mode = drav_gameplay::PrimaryWeaponMode::Plasma);
    ControlFrame& weapon_mode(drav_gameplay::PrimaryWeaponMode mode);
    ControlFrame& rocket(drav_gameplay::GuidedPayload warhead, std::uint8_t target);
    ControlFrame& countermeasure();
    ControlFrame& designate(std::uint32_t socket, std::int32_t revision);
    ControlFrame& clear_designation(std::int32_t revision);
    ControlFrame& place(const drav_gameplay::DeployablePlacementAction& action,
                        std::uint32_t revision);
    ControlFrame& cancel_deployable(std::uint32_t revision);
    ControlFrame& counter(std::int32_t value);
    ControlFrame& deploy_power_node();
    ControlFrame& capture_hangar();

    const drav_runtime::PlayerControlFrame& frame() const { return frame_; }
    operator drav_runtime::PlayerControlFrame() const { return frame_; }

  private:
    drav_runtime::PlayerControlFrame frame_{};
};

// A player's frame on an input stream.
drav_runtime::PlayerControlSubmission control(std::uint8_t player, std::uint64_t stream,
                                              std::uint64_t tick,
                                              const drav_runtime::PlayerControlFrame& frame);
drav_runtime::PlayerControlSubmission release(std::uint8_t player);

// A bot command that holds still and fires nothing.
drav_simulation_ai::BotCommand idle_bot_command(std::uint64_t sequence);

}  // namespace drav_runtime_test
