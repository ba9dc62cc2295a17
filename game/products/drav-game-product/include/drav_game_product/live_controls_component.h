#pragma once
// LiveControlsComponent: the application's live-controls component. It owns the game controls
// (the target lock and the deployable operator's preview), the tactical designation, the
// deployable placement being edited with its pending request and the server's acknowledgement,
// the aiming camera the last composition saw, the frame's actions, the arena collision query the
// designation sees through, the pilot routing (the block reason and whether the pilot flies), the
// live view a scripted start asks for, and the command the client network sends next. Each frame
// the application routes the pilot before the client's update (route_pilot), composes the live
// command from the client's inputs and what it reads of the rest of the game (compose), and,
// once the scripted steps shaped it, submits it to the hosted server or the client network
// (submit).

// Heavy includes: holds the game controls, designation and pending command by value

#include "drav_game_product/game_controls/game_controls.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/live_frame_records.h"
#include "drav_game_product/relay_view.h"
#include "drav_game_product/tactical_designation.h"
#include "drav_player_input/action.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace drav_host_api {
class ProductHost;
}
namespace arena_data {
class ArenaCollisionQueryScratch;
struct PreparedArenaData;
}  // namespace arena_data
namespace drav_client::client_application {
class ClientApplication;
}
namespace drav_protocol::strategic {
class StrategicState;
}

namespace drav_game_product {

class MatchSession;
class RenderedPresentationRelay;
struct GameArenaCandidate;
struct LiveMatchUiState;
struct OperatorPlacement;

// What the composition reads of the rest of the game in one frame.
struct LiveControlsContext {
    // What the relay received, and the relay's latest lobby, strategic and sampled states.
    const RelayReceivedView* received = nullptr;
    const RenderedPresentationRelay* relay = nullptr;
    // The current arena, none between arenas.
    const GameArenaCandidate* arena = nullptr;
    // The world presentation's match camera and camera view.
    std::optional<drav_presentation::Camera> match_camera;
    std::uint8_t camera_view_mode = 0;
    // In a match, whether the map is ready: at once for a local game and, for a joined one, once
    // the server's offer is the arena shown.
    bool map_ready = false;
};

// The client's pointer and actions of this frame, which the match UI reads; the command's inputs
// add the pilot frame, the one-shot requests (taken from the client) and the UI's viewport.
LiveClientInputs pointer_inputs(drav_client::client_application::ClientApplication& client);
LiveClientInputs command_inputs(drav_client::client_application::ClientApplication& client,
                                std::array<std::uint32_t, 2> viewport);

// The no-live-view word: the world presentation's own normal view.
inline constexpr std::uint8_t kNoLiveView = 255;

class LiveControlsComponent {
  public:
    LiveControlsComponent();
    ~LiveControlsComponent();
    LiveControlsComponent(const LiveControlsComponent&) = delete;
    LiveControlsComponent& operator=(const LiveControlsComponent&) = delete;

    // ---- The pilot routing: the block reason (255 routes to the ship) and whether the pilot
    // flies (reasons 4 and 255); answers the reason for the client.
    std::uint8_t route_pilot(std::uint8_t reason) noexcept;
    std::uint8_t pilot_reason() const noexcept { return pilot_reason_; }
    bool live_pilot() const noexcept { return live_pilot_; }
    // The live-pilot flag that the frame's pilot routing sets, for tests of the composition.
    void set_live_pilot_for_test(bool live) noexcept { live_pilot_ = live; }
    // The view a scripted start asks of the world presentation; kNoLiveView for its own.
    std::uint8_t live_view() const noexcept { return live_view_; }
    void request_live_view(std::uint8_t view) noexcept { live_view_ = view; }

    // ---- The frame's live command: the aiming camera, the combat flag, the target lock, the
    // tactical designation, the deployable's acknowledgements and placement, then the command
    // itself. The inputs' actions are kept for the world presentation (view cycling, targets,
    // zoom).
    LiveCommand compose(const LiveControlsContext& context, const LiveClientInputs& inputs,
                        float delta);
    // The driven command handed on: its lobby requests taken from the match UI's state, then to
    // the client network's requests (with the map control's due report) or to the hosted server.
    // 255 success, or GameNetworkError 2 when the hosted server refused it.
    std::uint8_t submit(drav_host_api::ProductHost& host, LiveCommand command, LiveMatchUiState& ui,
                        MatchSession& session,
                        drav_client::client_application::ClientApplication& client);

    // ---- What the frame and the tests read.
    GameControls& controls() noexcept { return controls_; }
    const GameControls& controls() const noexcept { return controls_; }
    // The placement preview is the game controls' deployable operator.
    game_controls::DeployableOperatorControl& operator_control() noexcept {
        return controls_.deployable;
    }
    tactical_designation::State& designation() noexcept { return designation_; }
    // The actions the frame's composition read; the world presentation's camera sees the same.
    const drav_player_input::ActionSnapshot& actions() const noexcept { return actions_; }
    bool combat_flag() const noexcept { return combat_flag_; }
    // The command the client network sends with its next input message.
    const LiveCommand& pending_command() const noexcept { return pending_command_; }

    // ---- What a scripted run asks of the controls.
    // The operator's preview opened at a placement, its surface published for `viewer`.
    const game_controls::PreviewSurface& place_operator(
        const OperatorPlacement& placement, std::uint8_t viewer,
        const arena_data::PreparedArenaData* arena,
        const drav_protocol::strategic::StrategicState* strategic);
    // The preview's request confirmed as the pending placement; false when it is not clear.
    bool confirm_placement();

    // ---- The match left (the return to the title), and shutdown.
    void leave_match();
    void reset();

  private:
    struct Steps;

    GameControls controls_;
    tactical_designation::State designation_;
    std::optional<drav_presentation::Camera> previous_aim_camera_;
    drav_player_input::ActionSnapshot actions_{};
    const GameArenaCandidate* collision_arena_ = nullptr;
    std::unique_ptr<arena_data::ArenaCollisionQueryScratch> collision_scratch_;
    struct Placement {
        live_controls::PlacementPoint point;
        std::int32_t y = 0;
        std::int32_t yaw = 0;
        std::uint8_t kind = 0;
        std::optional<live_controls::PlacementPoint> anchor;
        bool pointer_used = false;
        std::array<std::int32_t, 2> pointer{};
        std::optional<DeployableRequestRecord> pending;
        std::uint8_t pending_state = kNoDeployableRequest;
        std::uint32_t acknowledged_sequence = 0;
        std::optional<RelayReceivedView::OperatorRecord> acknowledgement;
        float feedback_hold = 0.0f;
    } placement_;
    bool combat_flag_ = false;
    LiveCommand pending_command_;
    std::uint8_t pilot_reason_ = 1;
    bool live_pilot_ = false;
    std::uint8_t live_view_ = kNoLiveView;
};

}  // namespace drav_game_product
