// The runtime's entry points into the control slots: the world's start and the submissions of
// the hosted server.

#include "drav_runtime/runtime.h"

namespace drav_runtime {

std::expected<void, PlayerControlStartError> DravRuntime::start_player_control_world(
    std::uint8_t players) {
    if (phase != RuntimePhase::Created) {
        return std::unexpected(
            PlayerControlStartError{PlayerControlStartError::Kind::InvalidLifecycle, phase});
    }
    if (player_control_world) {
        return std::unexpected(
            PlayerControlStartError{PlayerControlStartError::Kind::AlreadyStarted, phase});
    }
    player_control_world = AuthoritativePlayerControlWorld::start(players);
    return {};
}

std::expected<PlayerControlState, RuntimePlayerControlError> DravRuntime::apply_player_control(
    const PlayerControlSubmission& submission) {
    // Controls steer a running match only: before the runtime runs and after shutdown the
    // slots are unavailable.
    if (phase != RuntimePhase::Running || !player_control_world) {
        return std::unexpected(RuntimePlayerControlError::Unavailable);
    }
    return player_control_world->apply(submission);
}

}  // namespace drav_runtime
