// The tracking HUD's frame: the inputs the application assembles from the client, the relay's
// received states, the arena and the camera, the HUD's activation with the live-match layer,
// and the "[teammate-labels]" report written to the log.

#include "application_log.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_ui/surface.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_host_api/product_host.h"

#include <algorithm>

namespace drav_game_product {

void GameApplication::update_tracking_hud(drav_host_api::ProductHost& host, float delta) {
    auto& tracking = match_ui_.tracking;
    const auto& ui = match_ui_state_;
    // The HUD starts clean whenever the live-match layer comes or goes.
    const bool live = ui.mode == 3;
    if (live != (ui.previous_mode == 3)) tracking.deactivate();
    if (!live) return;

    const auto& received = received_;
    const auto& receiver = relay_->receiver();
    match_ui::tracking::TrackingInputs in;
    in.relay = relay_.get();
    in.client = client_.get();
    if (const auto& lobby = receiver.latest_lobby_state()) in.lobby = &*lobby;
    if (const auto& strategic = receiver.latest_strategic_state()) in.strategic = &*strategic;
    if (owner_.current) {
        in.arena = &owner_.current->arena.data;
        in.arena_id = owner_.current->arena.arena_id;
    }
    // The HUD draws into the match layer's paint list, on the overlay's canvas (the design
    // canvas that the presentation scales to the window), not in window units.
    in.canvas_width = static_cast<std::uint32_t>(std::max(match_ui_.canvas_width, 0));
    in.canvas_height = static_cast<std::uint32_t>(std::max(match_ui_.canvas_height, 0));
    if (world_.match_camera) {
        match_ui::current_camera_surface(in.camera_surface,
                                         match_ui::pack_viewport(ui.viewport[0], ui.viewport[1]),
                                         *world_.match_camera);
    }
    // The ships as this frame presents them, the same sample the camera and the cockpit follow;
    // the relay's own frame only when the world presentation holds none.
    in.ship_frame = world_.sampled_world_ptr();
    in.step = delta;
    in.viewer_known = received.local_player_known;
    in.viewer = received.local_player;
    if (const auto* frame =
            relay_->sampled_world().has_value() ? &*relay_->sampled_world() : nullptr) {
        for (const auto& ship : frame->ships()) {
            if (in.viewer_known && ship.player.value == in.viewer) {
                in.plasma_selected = !ship.status_flag_17;  // bit 17: the beam is selected
                break;
            }
        }
    }
    in.target_locked = controls_.lock_present;
    in.target = controls_.lock_target;
    in.minimap_enabled = true;
    tracking.camera = static_cast<match_ui::MatchUiSceneControl>(world_.camera_view_mode);
    tracking.teammate_label_report = teammate_label_;
    tracking.update(in);

    if (tracking.report_line) {
        (void)application_log::write(host, 1, "teammate-labels", *tracking.report_line);
        tracking.report_line.reset();
    }
}

}  // namespace drav_game_product
