#pragma once
// The targeting and placement state of the player's command: the turret placement preview, the
// pending tactical designation and the lock on an enemy ship. The lock is a plain player id that
// is checked again every frame against the roster and the interpolated ships.

#include "drav_game_product/game_controls/deployable_operator.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace drav_client_network::world_interpolation {
struct InterpolatedWorldFrame;
struct InterpolatedShipFrame;
}  // namespace drav_client_network::world_interpolation

namespace drav_protocol::lobby {
class LobbyState;
}

namespace drav_game_product::game_controls {

using drav_client_network::world_interpolation::InterpolatedWorldFrame;
using drav_protocol::lobby::LobbyState;

inline constexpr std::uint32_t kDesignationPending = 1;
inline constexpr std::uint32_t kDesignationNone = 2;

// The best enemy ahead of the viewer: valid lock targets with F · d above 0.001, the nearest
// first, then the lower player id. None without enabled, a lobby or a frame.
std::optional<std::uint8_t> acquire_target(bool enabled, std::uint8_t viewer,
                                           const LobbyState* lobby,
                                           const InterpolatedWorldFrame* frame) noexcept;
// Whether the lock stays: the target is still a valid lock target, wherever it is.
bool retain_target(bool lock_present, std::uint8_t lock_target, bool enabled, std::uint8_t viewer,
                   const LobbyState* lobby, const InterpolatedWorldFrame* frame) noexcept;
// Whether `ship` may be locked by `viewer`: active, a positive finite hull, both on the roster
// on different teams, and not the viewer's own ship.
bool valid_lock_target(const drav_client_network::world_interpolation::InterpolatedShipFrame& ship,
                       std::uint8_t viewer, const LobbyState& lobby) noexcept;

struct GameControls {
    GameControls();
    ~GameControls();
    GameControls(GameControls&&) noexcept;
    GameControls& operator=(GameControls&&) noexcept;

    DeployableOperatorControl deployable;
    std::unique_ptr<arena_data::ArenaCollisionQueryScratch> designation_scratch;
    const arena_data::PreparedArenaData* designation_arena = nullptr;
    float designation_age = 0.0f;
    std::uint32_t designation_state = kDesignationNone;
    std::uint32_t designation_socket = 0;
    std::uint32_t designation_sequence = 0;
    bool lock_present = false;
    std::uint8_t lock_target = 0;
    bool presentation_flag = false;
    bool controls_active = false;

    // Keeps the retained lock, or else takes the best new target, without a press.
    void acquire_acceptance_target(bool enabled, std::uint8_t viewer, const LobbyState* lobby,
                                   const InterpolatedWorldFrame* frame) noexcept;
    // Locks `player` when it is a valid lock target; answers whether a lock is present.
    bool retain_named_acceptance_target(bool enabled, std::uint8_t viewer, const LobbyState* lobby,
                                        const InterpolatedWorldFrame* frame,
                                        std::uint8_t player) noexcept;
    // Places a request from a clear preview: action place, the next sequence, the preview point
    // and the surface's grid node. False, changing nothing, in any other state; false with no
    // request pending for a yaw outside [−180000, 180000).
    bool confirm_deployable_visual_acceptance() noexcept;
    // The state after a return to the title.
    void reset();
};

}  // namespace drav_game_product::game_controls

namespace drav_game_product {
using game_controls::GameControls;
}
