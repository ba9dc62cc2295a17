// The overlay's per-frame inputs from the live match.

#include "drav_game_product/match_ui/live_inputs.h"

#include "drav_game_product/game_controls/deployable_operator.h"
#include "drav_game_product/match_ui/match_ui.h"

namespace drav_game_product::match_ui {

// Every pointer input is optional: a null one clears the matching state in ui, so nothing from an
// earlier frame survives it. Fields not assigned here, such as the pending lobby requests, keep
// their values.
void apply_live_inputs(MatchUi& ui, const LiveOverlayInputs& in) {
    const bool match_layer = in.overlay_mode == 3 && !in.scoreboard_held;
    // The live canvas size is taken only for the shown match layer and only with both sides above
    // zero. Otherwise the layout falls back to the fixed canvas, and the drawable is reported as 0
    // by 0 with state 0.
    if (match_layer && in.overlay_shown && in.logical_canvas && (*in.logical_canvas)[0] > 0 &&
        (*in.logical_canvas)[1] > 0) {
        ui.canvas_width = (*in.logical_canvas)[0];
        ui.canvas_height = (*in.logical_canvas)[1];
        ui.drawable_width = static_cast<std::uint32_t>(ui.canvas_width);
        ui.drawable_height = static_cast<std::uint32_t>(ui.canvas_height);
        ui.drawable_state = 3;
    } else {
        ui.canvas_width = kCanvasWidth;
        ui.canvas_height = kCanvasHeight;
        ui.drawable_width = 0;
        ui.drawable_height = 0;
        ui.drawable_state = 0;
    }
    ui.minimised = false;
    ui.session_kind = in.session_kind;
    ui.lan_host = in.session_kind == 2 && in.lan_host;
    ui.link_state = in.link_state;
    if (in.rejection_code) {
        ui.rejection_code = std::string(*in.rejection_code);
    } else {
        ui.rejection_code.reset();
    }
    ui.viewer_known = in.viewer_known;
    ui.viewer_player = in.viewer;
    // Derived here rather than supplied: link state 1 is not enough until the viewer is known as
    // well.
    ui.authority_confirmed = in.link_state == 1 && in.viewer_known;
    if (in.lobby != nullptr) {
        ui.lobby_state = *in.lobby;
    } else {
        ui.lobby_state.reset();
    }
    if (in.world != nullptr) {
        ui.world_frame = *in.world;
    } else {
        ui.world_frame.reset();
    }
    if (in.strategic != nullptr) {
        ui.strategic_state = *in.strategic;
    } else {
        ui.strategic_state.reset();
    }
    // Compared before ui.overlay_mode is overwritten below; after that assignment it could never
    // be true.
    const bool entering_results = in.overlay_mode == 4 && ui.overlay_mode != 4;
    if (in.overlay_mode != 4) {
        ui.frozen_strategic_state.reset();
    } else if (entering_results || !ui.frozen_strategic_state) {
        // The results keep the strategic state of their first frame. If none was present on entry,
        // the first one to arrive later is taken, and further updates do not replace it.
        if (ui.strategic_state) ui.frozen_strategic_state = ui.strategic_state;
    }
    ui.overlay_mode = in.overlay_mode;
    ui.scoreboard_held = in.scoreboard_held;
    ui.selected_lobby_control = in.selected_control;
    ui.shield_hit_flash = in.shield_hit_flash;
    ui.armor_hit_flash = in.armor_hit_flash;
    ui.result_reveal_stage = in.reveal_stage;
    ui.flyby_active = in.flyby_active;
    ui.flyby_remaining_ms = in.flyby_remaining_ms;
    ui.flyby_finished_seconds = in.flyby_finished_seconds;
    ui.clear_action_prompt = in.clear_action_prompt;
    ui.scoreboard_prompt = in.scoreboard_prompt;

    // Cleared before the null check, so that a missing preview leaves no stale ghost or panel.
    ui.operator_record.reset();
    ui.preview = {};
    if (in.preview == nullptr) return;
    const auto& s = *in.preview;
    // The open placement preview is drawn in the world: heat map and turret ghost.
    if (s.active != 0) {
        ui.preview.tag = 0;
        ui.preview.active = true;
        ui.preview.has_supporting_node = s.grid_node_present != 0;
        ui.preview.supporting_node = s.grid_node;
        ui.preview.x = s.x;
        ui.preview.y = s.y;
        ui.preview.z = s.z;
        ui.preview.yaw = s.yaw;
        ui.preview.mount_kind = s.configuration;
        ui.preview.verdict = s.status;
    }
    OperatorRecord r;
    r.panel_open = s.active != 0;
    r.kind = s.configuration;
    r.status = s.status;
    r.request_pending = s.request_pending;
    r.request_number = s.request_sequence;
    r.node_present = s.grid_node_present;
    r.node = s.grid_node;
    r.x = s.x;
    r.y = s.y;
    r.z = s.z;
    r.yaw = s.yaw;
    r.build_ticks = s.build_ticks;
    r.range = s.range;
    r.recharge_ticks = s.recharge_ticks;
    r.service = s.service;
    r.personal_used = s.personal_count;
    r.personal_capacity = s.personal_capacity;
    r.team_used = s.team_count;
    r.team_capacity = s.team_capacity;
    // A notice needs a running timer and a status from 1 to 12, the range that kNotices has texts
    // for.
    if (s.feedback && in.feedback_timer > 0.0f && s.feedback->status >= 1 &&
        s.feedback->status <= 12) {
        r.notice = s.feedback->status;
    }
    // With the panel closed and no notice the record stays empty, and publish_operator_layer then
    // draws nothing.
    if (r.panel_open || r.notice != 0) ui.operator_record = r;
}

}  // namespace drav_game_product::match_ui
