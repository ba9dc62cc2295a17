// The tracking HUD's frame: the inputs the application assembles from the client, the relay's
// received states, the arena and the camera, handed to the match UI, which runs the HUD with the
// live-match layer and writes its "[teammate-labels]" report to the log.

#include "drav_game_product/arena_session.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/official_play.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"

#include <utility>

namespace drav_game_product {

void GameApplication::update_tracking_hud(drav_host_api::ProductHost& host, float delta) {
    const auto& received = session_->received_view();
    const auto& receiver = session_->relay().receiver();
    match_ui::tracking::TrackingInputs in;
    in.relay = &session_->relay();
    in.client = client_.get();
    if (const auto& lobby = receiver.latest_lobby_state()) in.lobby = &*lobby;
    if (const auto& strategic = receiver.latest_strategic_state()) in.strategic = &*strategic;
    if (arena_->owner().current) {
        in.arena = &arena_->owner().current->arena.data;
        in.arena_id = arena_->owner().current->arena.arena_id;
    }
    // The ships as this frame presents them, the same sample the camera and the cockpit follow;
    // the relay's own frame only when the world presentation holds none.
    in.ship_frame = world_->sampled_world_ptr();
    in.step = delta;
    in.viewer_known = received.local_player_known;
    in.viewer = received.local_player;
    if (const auto* frame = session_->relay().sampled_world().has_value()
                                ? &*session_->relay().sampled_world()
                                : nullptr) {
        for (const auto& ship : frame->ships()) {
            if (in.viewer_known && ship.player.value == in.viewer) {
                in.plasma_selected = !ship.status_flag_17;  // bit 17: the beam is selected
                break;
            }
        }
    }
    in.target_locked = live_->controls().lock_present;
    in.target = live_->controls().lock_target;
    in.minimap_enabled = true;
    const TrackingView view{world_->match_camera ? &*world_->match_camera : nullptr,
                            world_->camera_view_mode, official_->teammate_label()};
    match_ui_->update_tracking(host, std::move(in), view);
}

}  // namespace drav_game_product
