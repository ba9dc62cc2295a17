// Target lock and the acceptance hooks of the game controls.

#include "drav_game_product/game_controls/game_controls.h"

#include "drav_client_network/world_interpolation.h"
#include "drav_protocol/lobby.h"

#include <cmath>

namespace drav_game_product::game_controls {
namespace {

// Gives 1 for TeamA, 2 for TeamB and 0 for a player without a team or without a slot. Callers
// treat 0 as no team, so it must never be compared as if it were one.
std::uint8_t roster_team(const LobbyState& lobby, std::uint8_t player) noexcept {
    for (const auto& slot : lobby.slots()) {
        if (slot.player_id != player) continue;
        switch (slot.team) {
            case drav_protocol::LobbyTeam::TeamA:
                return 1;
            case drav_protocol::LobbyTeam::TeamB:
                return 2;
            default:
                return 0;
        }
    }
    return 0;
}

const drav_client_network::InterpolatedShipFrame* ship_of(const InterpolatedWorldFrame& frame,
                                                          std::uint8_t player) noexcept {
    for (const auto& ship : frame.ships()) {
        if (ship.player.value == player) return &ship;
    }
    return nullptr;
}

}  // namespace

// A target must be visible, have a positive finite hull, be someone other than the viewer and sit
// on the opposing team. If either player has no team the answer is false.
bool valid_lock_target(const drav_client_network::InterpolatedShipFrame& ship, std::uint8_t viewer,
                       const LobbyState& lobby) noexcept {
    if (!ship.visible) return false;
    const float hull = ship.armor;
    // The negated comparison also catches NaN, for which hull > 0 is false.
    if (!(hull > 0.0f) || !std::isfinite(hull)) return false;
    if (ship.player.value == viewer) return false;
    const std::uint8_t own = roster_team(lobby, viewer);
    const std::uint8_t theirs = roster_team(lobby, ship.player.value);
    return own != 0 && theirs != 0 && own != theirs;
}

// Picks the nearest valid target in the half space ahead of the viewer's ship. Nullopt covers
// missing inputs, a viewer without a ship or team, and no candidate.
std::optional<std::uint8_t> acquire_target(bool enabled, std::uint8_t viewer,
                                           const LobbyState* lobby,
                                           const InterpolatedWorldFrame* frame) noexcept {
    if (!enabled || lobby == nullptr || frame == nullptr) return std::nullopt;
    const auto* own = ship_of(*frame, viewer);
    if (own == nullptr || roster_team(*lobby, viewer) == 0) return std::nullopt;
    const float w = own->rotation[0];
    const float qx = own->rotation[1];
    const float qy = own->rotation[2];
    const float qz = own->rotation[3];
    // This is the ship's local +z axis turned by its rotation, with w stored first. The identity
    // rotation (1, 0, 0, 0) gives (0, 0, 1). The formula expects a unit quaternion.
    const float fx = 2.0f * (qx * qz + w * qy);
    const float fy = 2.0f * (qy * qz - w * qx);
    const float fz = 1.0f - 2.0f * (qx * qx + qy * qy);
    std::optional<std::uint8_t> best;
    float best_distance = 0.0f;
    for (const auto& ship : frame->ships()) {
        if (!valid_lock_target(ship, viewer, *lobby)) continue;
        const float dx = ship.position[0] - own->position[0];
        const float dy = ship.position[1] - own->position[1];
        const float dz = ship.position[2] - own->position[2];
        const float distance = dx * dx + dy * dy + dz * dz;
        // Distances stay squared, which is enough for ranking. A non-finite position or a ship at
        // practically the same point is skipped, as it has no usable direction.
        if (!std::isfinite(distance) || !(distance > 0.000001f)) continue;
        // A positive dot product means that the target is ahead; one exactly abeam or behind is
        // rejected.
        if (!(fx * dx + fy * dy + fz * dz > 0.001f)) continue;
        const std::uint8_t id = ship.player.value;
        // On equal distance the lower player id wins, so the result does not depend on the order
        // of the ships.
        if (!best || distance < best_distance || (distance == best_distance && id < *best)) {
            best = id;
            best_distance = distance;
        }
    }
    return best;
}

// Checks only that the target is still valid, not that it is ahead, so a lock survives when the
// target passes behind the viewer.
bool retain_target(bool lock_present, std::uint8_t lock_target, bool enabled, std::uint8_t viewer,
                   const LobbyState* lobby, const InterpolatedWorldFrame* frame) noexcept {
    if (!lock_present || !enabled || lobby == nullptr || frame == nullptr) return false;
    const auto* ship = ship_of(*frame, lock_target);
    return ship != nullptr && valid_lock_target(*ship, viewer, *lobby);
}

GameControls::GameControls() = default;
GameControls::~GameControls() = default;
GameControls::GameControls(GameControls&&) noexcept = default;
GameControls& GameControls::operator=(GameControls&&) noexcept = default;

void GameControls::acquire_acceptance_target(bool enabled, std::uint8_t viewer,
                                             const LobbyState* lobby,
                                             const InterpolatedWorldFrame* frame) noexcept {
    // A lock that still holds is kept even if another ship is now nearer. Only a lost lock leads
    // to a new search.
    if (retain_target(lock_present, lock_target, enabled, viewer, lobby, frame)) return;
    const auto target = acquire_target(enabled, viewer, lobby, frame);
    lock_present = target.has_value();
    // Without a target lock_target is 0, which is also a possible player id, so lock_present has
    // to be read first.
    lock_target = target.value_or(0);
}

// Tries to lock the named player only. Missing inputs leave the current lock untouched, while an
// unsuitable player clears lock_present but still overwrites lock_target.
bool GameControls::retain_named_acceptance_target(bool enabled, std::uint8_t viewer,
                                                  const LobbyState* lobby,
                                                  const InterpolatedWorldFrame* frame,
                                                  std::uint8_t player) noexcept {
    if (!enabled || lobby == nullptr || frame == nullptr) return false;
    lock_target = player;
    const auto* ship = ship_of(*frame, player);
    lock_present = ship != nullptr && valid_lock_target(*ship, viewer, *lobby);
    return lock_present;
}

// Turns the current preview into a place request. It trusts the status and the node of the last
// published surface, so publish_surface must have run after the latest change to the position.
bool GameControls::confirm_deployable_visual_acceptance() noexcept {
    auto& control = deployable;
    if (control.surface.grid_node_present == 0 || !control.preview_active ||
        control.request_pending() || control.surface.status != kPreviewClear) {
        return false;
    }
    // Yaw must lie in the half-open range from -180000 up to but not including 180000, which gives
    // each heading one value. A refusal clears the action, and the other request fields stay.
    if (control.yaw < -180000 || control.yaw >= 180000) {
        control.request.action = kActionNone;
        return false;
    }
    control.request = {next_sequence(control.latest_revision),
                       control.x,
                       control.y,
                       control.z,
                       control.yaw,
                       control.surface.grid_node,
                       control.configuration,
                       kActionPlace};
    return true;
}

void GameControls::reset() {
    deployable.reset();
    designation_scratch.reset();
    // The arena pointer is cleared together with the scratch, so neither outlives the other.
    designation_arena = nullptr;
    designation_age = 0.0f;
    designation_state = kDesignationNone;
    designation_socket = 0;
    designation_sequence = 0;
    lock_present = false;
    lock_target = 0;
    presentation_flag = false;
    controls_active = false;
}

}  // namespace drav_game_product::game_controls
