/*
 * Builds control input for tests by chaining: each setter writes into the one frame the builder
 * holds and returns the builder itself. Fields that no call touches keep the frame's defaults, and
 * where two calls write the same field the later one wins. The finished frame goes to control,
 * which wraps it with its player, stream and tick.
 */
#include "control_frames.h"

namespace drav_runtime_test {

using drav_runtime::TacticalDesignationRequest;

ControlFrame& ControlFrame::forward(drav_gameplay::ControlAxis axis) {
    frame_.flight.forward = axis;
    return *this;
}

ControlFrame& ControlFrame::strafe(drav_gameplay::ControlAxis axis) {
    frame_.flight.strafe = axis;
    return *this;
}

ControlFrame& ControlFrame::yaw(drav_gameplay::ControlAxis axis) {
    frame_.flight.yaw = axis;
    return *this;
}

ControlFrame& ControlFrame::boost() {
    frame_.flight.boost = true;
    return *this;
}

ControlFrame& ControlFrame::vertical_thrust() {
    frame_.flight.vertical_thrust = true;
    return *this;
}

// Stored as given, with no clamping, so tests can pass values outside the usual range.
ControlFrame& ControlFrame::pitch(std::int16_t permille) {
    frame_.weapons.cannon_pitch.permille = permille;
    return *this;
}

// Sets the mode along with the trigger, so order matters: a weapon_mode call after this one
// changes the mode and keeps firing, while one before it is overwritten.
ControlFrame& ControlFrame::primary_fire(drav_gameplay::PrimaryWeaponMode mode) {
    frame_.weapons.primary_fire = true;
    frame_.weapons.primary_weapon = mode;
    return *this;
}

ControlFrame& ControlFrame::weapon_mode(drav_gameplay::PrimaryWeaponMode mode) {
    frame_.weapons.primary_weapon = mode;
    return *this;
}

// The target belongs to the frame and not to its weapons part, and the index is not checked here.
ControlFrame& ControlFrame::rocket(drav_gameplay::GuidedPayload warhead, std::uint8_t target) {
    frame_.weapons.guided_ordnance = true;
    frame_.weapons.rocket_warhead = warhead;
    frame_.target_player = drav_gameplay::PlayerId{target};
    return *this;
}

ControlFrame& ControlFrame::countermeasure() {
    frame_.weapons.countermeasure = true;
    return *this;
}

ControlFrame& ControlFrame::designate(std::uint32_t socket, std::int32_t revision) {
    frame_.designation = {TacticalDesignationRequest::Tag::Designate, socket, revision};
    return *this;
}

// Replaces any earlier designate call, as both write the same request. The socket is set to 0 as a
// filler.
ControlFrame& ControlFrame::clear_designation(std::int32_t revision) {
    frame_.designation = {TacticalDesignationRequest::Tag::Clear, 0, revision};
    return *this;
}

ControlFrame& ControlFrame::place(const drav_gameplay::DeployablePlacementAction& action,
                                  std::uint32_t revision) {
    frame_.deployable = drav_runtime::DeployableActionRequest{
        drav_gameplay::DeployableControlAction::placement(action), revision};
    return *this;
}

// Shares one request with place, so a frame carries a placement or a cancellation, not both.
ControlFrame& ControlFrame::cancel_deployable(std::uint32_t revision) {
    frame_.deployable = drav_runtime::DeployableActionRequest{
        drav_gameplay::DeployableControlAction::cancellation(), revision};
    return *this;
}

ControlFrame& ControlFrame::counter(std::int32_t value) {
    frame_.control_counter = value;
    return *this;
}

ControlFrame& ControlFrame::deploy_power_node() {
    frame_.deploy_power_node = true;
    return *this;
}

ControlFrame& ControlFrame::capture_hangar() {
    frame_.capture_hangar = true;
    return *this;
}

// Stream and tick are both 64-bit integers, so swapping them still compiles.
drav_runtime::PlayerControlSubmission control(std::uint8_t player, std::uint64_t stream,
                                              std::uint64_t tick,
                                              const drav_runtime::PlayerControlFrame& frame) {
    return drav_runtime::PlayerControlInput{stream, tick, frame, drav_gameplay::PlayerId{player}};
}

drav_runtime::PlayerControlSubmission release(std::uint8_t player) {
    return drav_runtime::PlayerControlRelease{drav_gameplay::PlayerId{player}};
}

// Only the sequence is set; everything else rests on BotCommand's defaults.
drav_simulation_ai::BotCommand idle_bot_command(std::uint64_t sequence) {
    drav_simulation_ai::BotCommand command;
    command.sequence = sequence;
    return command;
}

}  // namespace drav_runtime_test
