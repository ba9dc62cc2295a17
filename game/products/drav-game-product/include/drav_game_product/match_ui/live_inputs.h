#pragma once
// What the application copies into the overlay each frame of a live match: the network's view
// (session, link, rejection), the latest replicated lobby, world and strategic states, the viewer,
// the overlay's mode and selection, and the placement preview's surface as the operator record.

#include "drav_game_product/match_ui/input_copy.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_protocol::lobby {
class LobbyState;
}
namespace drav_protocol::snapshot {
class WorldFrame;
}
namespace drav_protocol::strategic {
class StrategicState;
}
namespace drav_game_product::game_controls {
struct PreviewSurface;
}

namespace drav_game_product::match_ui {

class MatchUi;

struct LiveOverlayInputs {
    // The window's logical canvas (its size over the UI density), when known, and whether the
    // frame shows the overlay (the front end is on its in-match screen).
    std::optional<std::array<std::int32_t, 2>> logical_canvas;
    bool overlay_shown = true;
    std::uint8_t session_kind = 2;  // 0 LAN, 1 official, 2 local play
    bool lan_host = false;          // local play that hosts a LAN War
    std::uint8_t link_state = 0;
    std::optional<std::string_view> rejection_code;
    const drav_protocol::lobby::LobbyState* lobby = nullptr;
    const drav_protocol::snapshot::WorldFrame* world = nullptr;
    const drav_protocol::strategic::StrategicState* strategic = nullptr;
    bool viewer_known = false;
    std::uint8_t viewer = 0;
    std::uint8_t overlay_mode = 0;
    bool scoreboard_held = false;
    std::uint8_t selected_control = 0;
    float shield_hit_flash = 0.0f;
    float armor_hit_flash = 0.0f;
    std::uint8_t reveal_stage = 0;
    const game_controls::PreviewSurface* preview = nullptr;
    float feedback_timer = 0.0f;
    // The deployment flyby of the launch countdown: running, and its remaining time when it
    // reports one.
    bool flyby_active = false;
    std::optional<float> flyby_remaining_ms;
    // How long the flyby's clock has shown zero while the match has not begun (seconds).
    float flyby_finished_seconds = 0.0f;
    // The prompts of the player's bindings for clearing a team order and holding the scoreboard.
    ActionPrompt clear_action_prompt = ActionPrompt::of(key_code::kF, 2, kDpadDown);
    ActionPrompt scoreboard_prompt = ActionPrompt::of(key_code::kTab, 2, kDpadUp);
};

// Copies the frame's inputs. The match layer and the tracking HUD draw on the logical canvas,
// which then becomes the frame's own (the drawable fields, ready); the lobby, the countdown pane
// and the scoreboards are laid out on the fixed design canvas, which the frame keeps and scales
// to the window. The same holds while the front end draws over the match or the size is unknown.
// The results copy of the strategic state is taken when the overlay
// enters its results mode and kept until it leaves it; the authority counts as confirmed while
// the link is live with a known viewer; the operator record follows the open preview, and
// otherwise holds the notice of the latest feedback while it is shown.
void apply_live_inputs(MatchUi& ui, const LiveOverlayInputs& in);

}  // namespace drav_game_product::match_ui
