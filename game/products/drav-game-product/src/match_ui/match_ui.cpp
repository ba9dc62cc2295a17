/*
 * Chooses which screen the overlay paints each frame and supplies the cards and banners around it.
 * MatchUi::publish paints the main layer first, picked from the overlay mode or, when that is 0,
 * from the lobby phase, and then puts the operator panel or a notice on top. Painting only reads
 * the MatchUi state, which apply_live_inputs fills beforehand, so the inputs must be applied
 * first. The outcome of a push that is not accepted travels up and ends the layer, leaving what
 * was already pushed in the list.
 */
#include "drav_game_product/match_ui/match_ui.h"

#include "../draw_push.h"
#include "drav_core/numeric.h"
#include "drav_core/utf8.h"
#include "drav_game_product/match_ui/lobby.h"
#include "drav_game_product/match_ui/scoreboard.h"
#include "drav_presentation/store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace drav_game_product::match_ui {
namespace {

using drav_presentation::PixelRect;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;
using namespace primitives;

constexpr PushOutcome kMatchAccepted = PushOutcome::accepted();

PushOutcome publish_match_layer(UiPaintList& list, const MatchUi& ui,
                                const arena_data::PreparedArenaData* arena) {
    // A launch status takes over the whole layer: neither the combat panels nor the connection
    // banner are drawn with it.
    if (ui.tracking.launch_status) {
        return ui.tracking.publish(list);
    }
    const auto facts = facts::combat_facts(ui);
    // Without combat facts there is no ship to describe, so the waiting card replaces the panels
    // that need them; tracking is still drawn.
    if (!facts) {
        if (auto card = publish_waiting_card(list, ui); !card.is_accepted()) return card;
        return ui.tracking.publish(list);
    }
    const auto banner = [&] {
        return publish_connection_interruption(list, ui.canvas_width, ui.canvas_height, ui);
    };
    // The cockpit view leaves out the strip, objective, vitals and energy line, but keeps the
    // connection banner so that a lost link is still noticed.
    if (ui.tracking.camera == MatchUiSceneControl::Cockpit) {
        DRAV_PUSH(banner());
        return ui.tracking.publish(list);
    }
    DRAV_PUSH(combat::publish_match_strip(list, ui));
    DRAV_PUSH(combat::publish_objective_banner(list, ui, arena, *facts));
    DRAV_PUSH(banner());
    DRAV_PUSH(combat::publish_vitals(list, ui, *facts));
    // The energy line sits at the foot of the vitals card: drawn after it, the card is its
    // backing instead of a veil over it.
    DRAV_PUSH(combat::publish_energy_line(list, ui, arena, *facts));
    return ui.tracking.publish(list);
}

PushOutcome publish_main_layer(UiPaintList& list, const MatchUi& ui,
                               const arena_data::PreparedArenaData* arena) {
    std::uint8_t mode = ui.overlay_mode;
    // Mode 0 leaves the choice to the lobby phase: Playing acts as 3, Gameover as 4 and any other
    // phase as 1. Without a lobby nothing is drawn.
    if (mode == 0) {
        if (!ui.lobby_state) return kMatchAccepted;
        switch (ui.lobby_state->phase()) {
            case drav_protocol::LobbyPhase::Playing:
                mode = 3;
                break;
            case drav_protocol::LobbyPhase::Gameover:
                mode = 4;
                break;
            default:
                mode = 1;
                break;
        }
    }
    switch (mode) {
        case 1:
        case 2:
            if (!ui.lobby_state) return kMatchAccepted;
            // Runs in the lobby and during deployment, before the match layer is needed, and is
            // requested again on each of these frames.
            DRAV_PUSH(publish_glyph_prewarm(list, ui));
            if (ui.lobby_state->phase() == drav_protocol::LobbyPhase::Deploying) {
                return lobby::publish_countdown_pane(list, ui);
            }
            return lobby::publish_lobby_screen(list, ui);
        case 3:
            // The held scoreboard replaces the match layer instead of covering it, so the
            // connection banner is not drawn meanwhile either.
            if (ui.scoreboard_held) return scoreboard::publish(ui, list, false);
            return publish_match_layer(list, ui, arena);
        case 4:
            return scoreboard::publish(ui, list, true);
        default:
            return kMatchAccepted;
    }
}

// An open panel wins over a notice, so a notice that arrives while the panel is open does not get
// the separate banner.
PushOutcome publish_operator_layer(UiPaintList& list, const MatchUi& ui) {
    if (!ui.operator_record) return kMatchAccepted;
    if (ui.operator_record->panel_open) return deployable_operator::publish_panel(list, ui);
    if (ui.operator_record->notice != 0) {
        return publish_notice_banner(list, ui.canvas_width, ui.operator_record->notice);
    }
    return kMatchAccepted;
}

// Indexed by notice - 1, so the order is part of the contract with the status values. The first
// two report success and are drawn green; the rest are rejections in red. A new entry also needs
// the upper limit of 12 in apply_live_inputs raised.
constexpr std::array<std::string_view, 12> kNotices{
    "DEPLOYABLE ACCEPTED // FABRICATION STARTED",
    "DEPLOYABLE RECYCLED",
    "REJECTED // OPERATOR UNKNOWN",
    "REJECTED // SHIP INACTIVE",
    "REJECTED // MATCH INACTIVE",
    "REJECTED // REQUEST STALE // RETRY",
    "REJECTED // REQUEST CONFLICT // RETRY",
    "REJECTED // INVALID POSE",
    "REJECTED // OUTSIDE PLAYABLE AREA",
    "REJECTED // GRID NOT VISIBLE",
    "REJECTED // PLACEMENT OBSTRUCTED",
    "REJECTED // PROTECTED STAGING AREA",
};

}  // namespace

// Printable ASCII and five further signs: bullet, ellipsis, em dash, minus and degree. The bullet,
// for one, appears in the lobby's status texts.
const std::string_view kPrewarmGlyphs =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
    "abcdefghijklmnopqrstuvwxyz{|}~"
    "\u2022\u2026\u2014\u2212\u00B0";

// Returns to a local session without lobby, world or viewer. The value 2 in pending_ready_request
// means no request, since 0 would ask to cancel ready. The arena pointer is dropped as well, so
// the publish overload that relies on it passes null until it is set again.
void MatchUi::reset() {
    canvas_width = kCanvasWidth;
    canvas_height = kCanvasHeight;
    session_kind = 2;
    lan_host = false;
    link_state = 0;
    rejection_code.reset();
    authority_confirmed = false;
    world_frame.reset();
    strategic_state.reset();
    local_energy_state.reset();
    lobby_state.reset();
    flyby_active = false;
    flyby_remaining_ms.reset();
    flyby_finished_seconds = 0.0f;
    viewer_known = false;
    viewer_player = 0;
    overlay_mode = 0;
    scoreboard_held = false;
    selected_lobby_control = 0;
    pending_team_request.clear();
    pending_ready_request = 2;
    shield_hit_flash = 0.0f;
    armor_hit_flash = 0.0f;
    emp_warhead_selected = false;
    clear_action_prompt = ActionPrompt::of(key_code::kF, 2, kDpadDown);
    scoreboard_prompt = ActionPrompt::of(key_code::kTab, 2, kDpadUp);
    frozen_strategic_state.reset();
    result_reveal_stage = 0;
    propulsion_command = 0;
    operator_record.reset();
    arena = nullptr;
    tracking.reset();
    drawable_width = 0;
    drawable_height = 0;
    drawable_state = 0;
    minimised = false;
    preview = {};
}

// Gives 1 or 2, and 255 for an unknown viewer, a missing lobby, a viewer without a slot or a slot
// on neither team.
std::uint8_t MatchUi::viewer_team() const {
    if (!viewer_known || !lobby_state) return 255;
    for (const auto& slot : lobby_state->slots()) {
        if (slot.player_id != viewer_player) continue;
        switch (slot.team) {
            case drav_protocol::LobbyTeam::TeamA:
                return 1;
            case drav_protocol::LobbyTeam::TeamB:
                return 2;
            default:
                return 255;
        }
    }
    return 255;
}

PushOutcome MatchUi::publish(drav_presentation::PresentationDraft& draft,
                             const arena_data::PreparedArenaData* arena) {
    UiPaintList& list = draft.ui();
    // If the main layer fails, the operator layer is not attempted.
    if (auto main = publish_main_layer(list, *this, arena); !main.is_accepted()) return main;
    return publish_operator_layer(list, *this);
}

// Ignores the frame inputs and uses the stored arena pointer; the detailed outcome is reduced to
// whether everything was accepted.
bool MatchUi::publish(drav_presentation::PresentationDraft& draft,
                      const arena_presentation::ArenaFrameInputs&) {
    return publish(draft, arena).is_accepted();
}

bool MatchUi::push_label_pill(drav_presentation::PresentationDraft& draft, std::uint64_t fill_key,
                              std::uint64_t text_key, float x, float y, float width, float height,
                              const arena_presentation::LabelPillText& text, std::uint32_t fill,
                              std::uint32_t outline, std::uint32_t text_color) {
    using drav_core::numeric::f32_to_i32_saturating;
    LabelPill pill;
    // Saturating conversion keeps a coordinate beyond the integer range at its limit, where a
    // plain cast would be undefined.
    pill.rect = {f32_to_i32_saturating(x), f32_to_i32_saturating(y), f32_to_i32_saturating(width),
                 f32_to_i32_saturating(height)};
    pill.text = text.text;
    pill.fill_key = fill_key;
    pill.text_key = text_key;
    pill.style = text_style("ui", text.size, text.line_height,
                            static_cast<std::int16_t>(text.weight), 1, 0, text.tracking);
    pill.fill = fill;
    pill.outline = outline;
    pill.text_color = text_color;
    // The qualification is needed: inside this class the unqualified name finds the member
    // function and hides the free one.
    return primitives::push_label_pill(draft.ui(), pill).is_accepted();
}

PushOutcome publish_glyph_prewarm(UiPaintList& list, const MatchUi& ui) {
    struct Size {
        float size;
        float line;
        std::int16_t weight;
    };
    // The six entries take the keys 100800 to 100805 and the image below takes 100806, so a
    // seventh size would collide with it unless that key moves.
    constexpr std::array<Size, 6> kSizes{{{9.0f, 13.0f, 600},
                                          {10.0f, 14.0f, 600},
                                          {11.0f, 15.0f, 600},
                                          {12.0f, 16.0f, 400},
                                          {14.0f, 18.0f, 400},
                                          {21.0f, 26.0f, 400}}};
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        const auto style = text_style("ui", kSizes[i].size, kSizes[i].line, kSizes[i].weight);
        if (auto done = list.push_ui_text_prewarm(100800 + i, ui.canvas_width, ui.canvas_height,
                                                  kPrewarmGlyphs, style);
            !done.is_accepted()) {
            return done;
        }
    }
    // The minimap picture of the viewer's team, so that the first match frames do not wait.
    if (!ui.viewer_known || !ui.lobby_state) return kMatchAccepted;
    const std::uint8_t team = ui.viewer_team();
    // The picture depends on the side, so nothing is requested until the viewer has a team; 255
    // ends here.
    if (team != 1 && team != 2) return kMatchAccepted;
    const std::string_view arena = ui.lobby_state->arena_id().as_str();
    const auto image = tracking::support::minimap_asset(
        drav_core::utf8::is_valid(arena) ? arena : std::string_view{}, team == 1);
    if (!image) return kMatchAccepted;
    return list.push_ui_image_prewarm(100806, *image);
}

PushOutcome publish_waiting_card(UiPaintList& list, const MatchUi& ui) {
    const std::int64_t w_canvas = std::min<std::int64_t>(ui.canvas_width, INT32_MAX);
    const std::int64_t h_canvas = ui.canvas_height;
    // The card keeps 24 free on each side and is between 280 and 560 wide; both branches meet at
    // 328, where 328 - 48 is 280. A canvas 2048 wide gives 560 with x at 744.
    const std::int64_t w = w_canvas < 328 ? 280 : std::min<std::int64_t>(w_canvas - 48, 560);
    const auto x = static_cast<std::int32_t>((w_canvas - w) / 2);
    // Centred vertically but never above 96: a height of 1152 gives 516, and a low canvas gives
    // 96.
    const auto y = static_cast<std::int32_t>(std::max<std::int64_t>(96, (h_canvas - 120) / 2));
    const auto width = static_cast<std::int32_t>(w);
    if (auto card =
            push_outlined(list, 300500, {x, y, width, 120}, palette::kCard, palette::kFrame, 8.0f);
        !card.is_accepted()) {
        return card;
    }
    if (auto title =
            push_text(list, 300501, {x + 32, y + 30, width - 64, 30}, palette::kAmber,
                      "AWAITING AUTHORITATIVE SHIP", text_style("ui-display", 22.0f, 28.0f, 700));
        !title.is_accepted()) {
        return title;
    }
    return push_text(list, 300502, {x + 32, y + 76, width - 64, 20}, palette::kMuted,
                     ui.lobby_state ? "FORMATION ASSIGNED  //  LAUNCH BAY SYNCHRONISING"
                                    : "SESSION SYNCHRONISING",
                     text_style("ui", 13.0f, 18.0f, 600));
}

PushOutcome publish_connection_interruption(UiPaintList& list, std::int32_t canvas_width,
                                            std::int32_t canvas_height, const MatchUi& ui) {
    // Session kind 2 has no remote authority to lose, so it gets no banner.
    if (ui.session_kind == 2) return kMatchAccepted;
    const std::string_view target = ui.session_kind == 1 ? "GAME SERVER" : "LAN HOST";
    std::string title;
    std::string_view detail;
    // A rejection is tested before the link state because it explains more than the broken link
    // that may go with it.
    if (ui.rejection_code) {
        if (*ui.rejection_code == "BUILD_MISMATCH" || *ui.rejection_code == "PROTOCOL_MISMATCH") {
            title = "GAME VERSION MISMATCH";
            detail = "INSTALL THE SAME GAME BUILD AS THE HOST // ESC MENU";
        } else {
            title = "JOIN REJECTED";
            detail = "GAMEPLAY CONTROLS PAUSED // ESC NETWORK OPTIONS";
        }
    } else {
        switch (ui.link_state) {
            case 2:
                title = std::string(target) + " NOT RESPONDING";
                detail = "GAMEPLAY TRAFFIC INTERRUPTED // CHECK HOST OR NETWORK";
                break;
            case 3:
                title = std::string(target) + " CONNECTION LOST";
                detail = "GAMEPLAY CONTROLS PAUSED // RECONNECTING // ESC MENU";
                break;
            case 4:
                title = "REJOINING " + std::string(target);
                detail = "GAMEPLAY CONTROLS PAUSED // RESTORING AUTHORITATIVE STATE";
                break;
            // The remaining states, among them the connected state 1, draw nothing.
            default:
                return kMatchAccepted;
        }
    }
    // Limits the banner to a width of 280 to 640: a canvas 2048 wide gives l = 688, m = 640 and x
    // = 704. The 64-bit arithmetic below keeps the subtraction from overflowing.
    const std::int32_t l = std::clamp(canvas_width, 328, 688);
    const std::int32_t m = l - 48;
    const auto x = static_cast<std::int32_t>((std::int64_t{canvas_width} - m) / 2);
    const auto y = static_cast<std::int32_t>(
        std::max<std::int64_t>(136, (std::int64_t{canvas_height} - 116) / 2));
    if (auto outer =
            push_outlined(list, 300350, {x, y, m, 116}, palette::kRed, palette::kFrame, 8.0f);
        !outer.is_accepted()) {
        return outer;
    }
    // Inset by 4 on each side, so the red box beneath shows as a thick border; it has to be pushed
    // after that box.
    if (auto inner = push_outlined(list, 300351, {x + 4, y + 4, m - 8, 108}, palette::kCard,
                                   palette::kFrame, 6.0f);
        !inner.is_accepted()) {
        return inner;
    }
    if (auto t = push_text(list, 300352, {x + 32, y + 28, m - 64, 28}, palette::kRed, title,
                           text_style("ui-display", 20.0f, 25.0f, 700));
        !t.is_accepted()) {
        return t;
    }
    return push_text(list, 300353, {x + 32, y + 72, m - 64, 20}, palette::kAmber, detail,
                     text_style("ui", 12.0f, 16.0f, 700));
}

PushOutcome publish_notice_banner(UiPaintList& list, std::int32_t canvas_width,
                                  std::uint8_t notice) {
    // Also guards the table access below, where notice 0 would index before the first entry.
    if (notice == 0 || notice > kNotices.size()) return kMatchAccepted;
    const std::uint32_t color = notice <= 2 ? palette::kGreen : palette::kRed;
    // At most 520 wide and at least 280; a canvas 2048 wide gives 520 with x at 764, and x never
    // drops below 24.
    const std::int32_t w = std::min(std::max(canvas_width, 328) - 48, 520);
    const auto x =
        static_cast<std::int32_t>(std::max<std::int64_t>(24, (std::int64_t{canvas_width} - w) / 2));
    if (auto box = push_rect(list, 500020, {x, 132, w, 54}, palette::kRow, 7.0f);
        !box.is_accepted()) {
        return box;
    }
    if (auto outline = push_rect(list, 500020 | kOutlineBit, {x, 132, w, 54}, color, 7.0f, 1.0f);
        !outline.is_accepted()) {
        return outline;
    }
    return push_text(list, 500021, {x + 18, 149, w - 36, 22}, color, kNotices[notice - 1],
                     text_style("ui", 14.0f, 20.0f, 650, 1, 1));
}

}  // namespace drav_game_product::match_ui
