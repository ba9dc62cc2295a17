#pragma once
// The in-match overlay: an immediate-mode layer drawn again every frame from the state the
// application copies into it. It owns the connection banners, the waiting card, the notice
// banner and the glyph prewarm, and dispatches to the lobby, the scoreboard, the combat HUD and
// the tracking HUD in a fixed order; the first refused push ends the frame's drawing.

// Heavy includes: MatchUi derives from arena_presentation::MatchUi and holds the tracking HUD and
// the protocol states by value.

#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/match_ui/combat.h"
#include "drav_game_product/match_ui/input_copy.h"
#include "drav_game_product/match_ui/primitives.h"
#include "drav_game_product/match_ui/surface.h"
#include "drav_game_product/match_ui/tracking_hud.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/protocol_text.h"
#include "drav_protocol/snapshot.h"
#include "drav_protocol/strategic_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace drav_game_product::match_ui {

using arena_presentation::MatchUiSceneControl;

// The deployable-operator panel's record: the panel's state, the preview's summary and the last
// deployable notice (kind 1 to 12, 0 for none).
struct OperatorRecord {
    bool panel_open = false;
    std::uint8_t notice = 0;
    std::uint8_t kind = 0;    // 0 cannon, 1 laser, 2 ballistic, 3 EMP
    std::uint8_t status = 0;  // placement status 0 to 10
    std::uint32_t request_pending = 0;
    std::uint32_t request_number = 0;
    std::uint16_t node_present = 0;
    std::uint16_t node = 0;
    std::int32_t x = 0;  // millimetres
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t yaw = 0;  // millidegrees
    std::uint32_t build_ticks = 0;
    std::uint32_t range = 0;
    std::uint32_t recharge_ticks = 0;
    std::uint16_t service = 0;  // permille
    std::uint8_t personal_used = 0;
    std::uint8_t personal_capacity = 3;
    std::uint8_t team_used = 0;
    std::uint8_t team_capacity = 18;
};

using tracking::TrackingUi;

class MatchUi final : public arena_presentation::MatchUi {
  public:
    MatchUi() { reset(); }

    // Canvas.
    std::int32_t canvas_width = kCanvasWidth;
    std::int32_t canvas_height = kCanvasHeight;
    // Network: session kind 2 none (local play), 0 LAN host, 1 official game server; link state
    // 0 connecting, 1 connected, 2 not responding, 3 lost and reconnecting, 4 rejoining.
    std::uint8_t session_kind = 2;
    // Local play whose authority hosts a LAN War that other players can join.
    bool lan_host = false;
    std::uint8_t link_state = 0;
    std::optional<std::string> rejection_code;
    bool authority_confirmed = false;
    // Match.
    std::optional<drav_protocol::WorldFrame> world_frame;
    std::optional<drav_protocol::strategic::StrategicState> strategic_state;
    std::optional<EnergyBlock> local_energy_state;
    // Lobby.
    std::optional<drav_protocol::LobbyState> lobby_state;
    bool flyby_active = false;
    std::optional<float> flyby_remaining_ms;
    float flyby_finished_seconds = 0.0f;
    // Viewer.
    bool viewer_known = false;
    std::uint8_t viewer_player = 0;
    // Mode: 0 automatic, 1 lobby, 2 countdown, 3 match, 4 results.
    std::uint8_t overlay_mode = 0;
    bool scoreboard_held = false;
    // Selection.
    std::uint8_t selected_lobby_control = 0;
    std::string pending_team_request;  // "team-a", "team-b" or empty; at most 32 bytes
    std::uint8_t pending_ready_request = 2;
    // Combat.
    float shield_hit_flash = 0.0f;
    float armor_hit_flash = 0.0f;
    bool emp_warhead_selected = false;
    ActionPrompt clear_action_prompt;
    ActionPrompt scoreboard_prompt;
    // Results: the final strategic state and which teams the results board lists (0 both, 1
    // neither, 2 team A, 3 both).
    std::optional<drav_protocol::strategic::StrategicState> frozen_strategic_state;
    std::uint8_t result_reveal_stage = 0;
    // Controls: the propulsion command of the frame's command, -1, 0 or 1.
    std::int8_t propulsion_command = 0;
    // The prepared arena the combat HUD reads, set by the application with the arena it shows.
    const arena_data::PreparedArenaData* arena = nullptr;
    // Operator and tracking.
    std::optional<OperatorRecord> operator_record;
    TrackingUi tracking;

    void reset();
    // The team (1 or 2) of the viewer's roster slot; 255 when it cannot tell.
    std::uint8_t viewer_team() const;
    // Turns the activation of the focused lobby control into a pending team or ready request.
    void activate_selection();
    drav_presentation::PushOutcome publish(drav_presentation::PresentationDraft& draft,
                                           const arena_data::PreparedArenaData* arena);

    // The arena frame's seam.
    bool publish(drav_presentation::PresentationDraft& draft,
                 const arena_presentation::ArenaFrameInputs& inputs) override;
    bool push_label_pill(drav_presentation::PresentationDraft& draft, std::uint64_t fill_key,
                         std::uint64_t text_key, float x, float y, float width, float height,
                         const arena_presentation::LabelPillText& text, std::uint32_t fill,
                         std::uint32_t outline, std::uint32_t text_color) override;
};

// The six glyph-prewarm texts' content: printable ASCII, then • … — − °.
extern const std::string_view kPrewarmGlyphs;

drav_presentation::PushOutcome publish_glyph_prewarm(drav_presentation::UiPaintList& list,
                                                     const MatchUi& ui);
drav_presentation::PushOutcome publish_waiting_card(drav_presentation::UiPaintList& list,
                                                    const MatchUi& ui);
drav_presentation::PushOutcome publish_connection_interruption(drav_presentation::UiPaintList& list,
                                                               std::int32_t canvas_width,
                                                               std::int32_t canvas_height,
                                                               const MatchUi& ui);
drav_presentation::PushOutcome publish_notice_banner(drav_presentation::UiPaintList& list,
                                                     std::int32_t canvas_width,
                                                     std::uint8_t notice);

}  // namespace drav_game_product::match_ui

namespace drav_game_product {
using match_ui::MatchUi;
}
