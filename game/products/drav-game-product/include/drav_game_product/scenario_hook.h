#pragma once
// The seam between the game and the scripted runs that drive it. The application calls its
// installed hooks at fixed points of a frame (the playtest start or the start of the launch
// scenario's match, the player's controls before the live command is composed, the live command
// before it is sent, the step after the relay's, the step after the world presentation, the camera
// choice, the camera placed before the frame's publication, the step after it) and hands them
// read-only views of what it holds; what a run may change goes through `ScenarioActions`. The hooks
// come from a registry the launch gives the application: the runs the launch's scenario parameters
// arm at start-up, the runs a network launch's lobby word arms when the launch is applied, the
// drivers of the scenario a launch names, and the runs a gameplay launch scenario arms when its
// match starts. A normal game installs none, and the application never names a run.

#include "drav_presentation/scene.h"
#include "drav_presentation/store.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace drav_host_api {
class ProductHost;
}
namespace drav_ship_data {
class PreparedShip;
}
namespace drav_client::client_application {
class ClientApplication;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
}

namespace drav_game_product {

struct GameArenaCandidate;
struct LiveCommand;
struct RelayReceivedView;
class FrontendScenario;
class RenderedPresentationRelay;
class WorldPresentation;
namespace arena_presentation {
class ArenaPresentation;
}
namespace frontend {
class GameFrontend;
}
namespace game_controls {
struct GameControls;
struct PreviewSurface;
}  // namespace game_controls
namespace match_ui::tracking {
class TrackingUi;
}
namespace match_ui::cockpit {
class CockpitPresentation;
}

// What a hook reads of the running game at one of its points. Everything is borrowed for the
// call; pointers are null where the game has no such part (no arena presentation, no arena yet, no
// launch scenario, no client, no hosted server, no active ship).
struct RuntimeView {
    const RenderedPresentationRelay& relay;
    // The relay's view of the received states as the frame's live steps read it.
    const RelayReceivedView& received;
    const WorldPresentation& world;
    const match_ui::tracking::TrackingUi& tracking;
    const game_controls::GameControls& controls;
    // The frame the game published last: before the frame's publication, the previous frame's.
    const drav_presentation::PresentationFrame& published;
    // The arena presentation: its model residency, the socket progress it presents and the camera
    // it was given.
    const arena_presentation::ArenaPresentation* presentation = nullptr;
    const GameArenaCandidate* arena = nullptr;
    // The scenario the launch named, which starts the game's own scripted match.
    const FrontendScenario* launch_scenario = nullptr;
    const drav_client::client_application::ClientApplication* client = nullptr;
    const drav_ship_data::PreparedShip* active_ship = nullptr;
    const drav_server::rendered::RenderedServerAuthority* hosted = nullptr;
    // The cockpit's instrument screens, made with the first arena frame; null before.
    const match_ui::cockpit::CockpitPresentation* cockpit = nullptr;
    // The front end's screens: the title map's transition, its fade and the team size.
    const frontend::GameFrontend* screens = nullptr;
    // The match HUD's canvas and the viewport it is drawn into, each width then height.
    std::array<std::int32_t, 2> hud_canvas{};
    std::array<std::uint32_t, 2> hud_viewport{};
    // The frame's step in seconds as the presentation sees it (cut to a tenth of a second); 0 at
    // the points outside a frame's steps (the starts).
    float frame_seconds = 0.0f;
};

// A placement the player's deployable operator is put on: the point and the support height in
// millimetres, the yaw in millidegrees, the configuration, and where the operator's ship stands
// (millimetres).
struct OperatorPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t yaw = 0;
    std::uint8_t configuration = 0;
    std::int32_t operator_x = 0;
    std::int32_t operator_z = 0;
};

// What a hook may do to the game, each a request the application carries out.
class ScenarioActions {
  public:
    virtual ~ScenarioActions() = default;
    // The host: the run's log lines and the hosted server's services.
    virtual drav_host_api::ProductHost& host() = 0;
    // The hosted server, whose acceptance fixtures a run stages and relocates; null when this
    // game hosts none.
    virtual drav_server::rendered::RenderedServerAuthority* hosted_server() = 0;
    // The world presentation's acceptance affordances: the previewed ordnance, the view override,
    // the replay seek and the admitted effects.
    virtual WorldPresentation& world_presentation() = 0;
    // The presentation relay's acceptance affordances: the combat audio evidence and the damage
    // suppression of the local ship's vitality.
    virtual RenderedPresentationRelay& presentation_relay() = 0;
    // The arena presentation's acceptance affordances: the camera a run places on it and the
    // sector evidence it reads; null when the game has none.
    virtual arena_presentation::ArenaPresentation* arena_presentation() = 0;
    // The presentation relay's interpolation restarted from the latest complete authoritative
    // world frame, and the received view refreshed from it; false when the relay refuses.
    virtual bool rebase_presentation() = 0;
    // The local ship keeps its lock or takes the best enemy ahead, without a press; the locked
    // player, none without a lock.
    virtual std::optional<std::uint8_t> acquire_target() = 0;
    // The local ship's lock put on `player`; false when that player cannot be locked.
    virtual bool retain_target(std::uint8_t player) = 0;
    // The player's deployable operator opened on `placement` as the player's own placement would
    // open it (the live composition keeps the point, the yaw and the configuration from then on),
    // its support height taken from the arena; answers the preview surface it then publishes for
    // `viewer`.
    virtual const game_controls::PreviewSurface& place_operator(const OperatorPlacement& placement,
                                                                std::uint8_t viewer) = 0;
    // The operator's placement confirmed through the player's control: its request travels in the
    // next commands as the player's ordinary deployable request. False when the control refuses.
    virtual bool confirm_placement() = 0;
    // The view the live match shows from (the live command's view, 4 for the cockpit), in place
    // of the player's preference; it holds until the next request.
    virtual void request_live_view(std::uint8_t view) = 0;
    // The title map's next (+1) or previous (-1) admitted arena queued, as the player's own step
    // on the map selector queues it.
    virtual void request_arena(std::int32_t step) = 0;
    // The front end's local match started for the screens' team size and run as the local
    // deployment scenario (its drivers installed); the application's code when it cannot start.
    virtual std::expected<void, std::uint32_t> start_local_match() = 0;
    // The one lobby ready the game's scripted steps share (a launch scenario's automatic ready,
    // the teammate-label ready, the ready of a run that took the command): whether one was asked
    // for already, and the mark that one now is.
    virtual bool lobby_ready_marked() = 0;
    virtual void mark_lobby_ready() = 0;
};

// The code a failed run or a hook the application cannot carry out ends the game with.
inline constexpr std::uint32_t kScenarioFailed = 84;

// Whether a hook took the frame's live command: a taken command is sent as the hook left it,
// after the one ready the lobby needs; the other hooks and the scripted drivers do not see it.
enum class CommandUse : std::uint8_t { Passed, Taken };

// What a run needs of the start-up besides its hook.
struct ScenarioTraits {
    // The run has a match of its own: only a playtest launch, or a launch without tooling, may
    // run it.
    bool playtest_only = false;
    // The playtest start arms the run's fixture on the hosted server (`ScenarioHook::arm_hosted`).
    bool hosted_fixture = false;
    // The run rides the match a gameplay launch scenario starts, whose fixture the scenario arms:
    // `arm_hosted` is called once that match starts, and `shape_command` once the scenario's
    // automatic ready lets its steps run, in place of the scenario's own command.
    bool launch_run = false;
    // The run rides the lobby of the network launch whose word armed it: its `shape_command` comes
    // first in the frame's command, before the game's own readies, and never takes the command;
    // it waits while the network's activation is delayed.
    bool lobby_run = false;
    // The run works the game's own title screen: any tooling launch refuses it.
    bool without_tooling = false;
    // The run drives the launch scenario itself (its phase line, its ready, its scripted
    // controls): installed whenever the launch names its scenario, match or not, its
    // `shape_command` comes before the launch runs' (a taken command ends the frame's command
    // there, the launch runs waiting) and its `on_tick` before the other hooks'.
    bool launch_driver = false;
};

class ScenarioHook {
  public:
    virtual ~ScenarioHook() = default;
    virtual ScenarioTraits traits() const noexcept = 0;
    // At start-up, once the hooks are installed and before any frame: what the run prepares with
    // the host (its armed lines). An application error code refuses the start.
    virtual std::expected<void, std::uint32_t> start(drav_host_api::ProductHost&) { return {}; }
    // At the playtest start, once the hosted server runs: the run's fixture on it; for a launch
    // run, once the launch scenario's match starts with its fixture armed. False when the server
    // refuses it or the run cannot start.
    virtual bool arm_hosted(const RuntimeView&, ScenarioActions&) { return true; }
    // Before the frame's live command is composed: what the run puts into the player's own
    // controls, which the composition then reads. An application error code on failure.
    virtual std::expected<void, std::uint32_t> prepare_command(const RuntimeView&,
                                                               ScenarioActions&) {
        return {};
    }
    // Between the live command's composition and its submission. An application error code on
    // failure.
    virtual std::expected<CommandUse, std::uint32_t> shape_command(const RuntimeView&,
                                                                   ScenarioActions&, LiveCommand&) {
        return CommandUse::Passed;
    }
    // Once a frame, after the relay's step and before the world presentation samples it. An
    // application error code on failure.
    virtual std::expected<void, std::uint32_t> on_relay(const RuntimeView&, ScenarioActions&) {
        return {};
    }
    // Once a frame, after the world presentation. An application error code on failure.
    virtual std::expected<void, std::uint32_t> on_tick(const RuntimeView&, ScenarioActions&) {
        return {};
    }
    // Once a frame, after the tooling's step and before the frame's publication: the camera the
    // run places on the arena presentation itself (`ScenarioActions::arena_presentation`),
    // whatever camera the frame chose. An application error code on failure.
    virtual std::expected<void, std::uint32_t> place_camera(const RuntimeView&, ScenarioActions&) {
        return {};
    }
    // Once a frame, after the frame's publication: `RuntimeView::published` is this frame's. An
    // application error code on failure.
    virtual std::expected<void, std::uint32_t> on_published(const RuntimeView&, ScenarioActions&) {
        return {};
    }
    // The camera the run imposes on the match, while it does.
    virtual std::optional<drav_presentation::Camera> camera() const { return std::nullopt; }
    // Whether the arena is published alone, without the front end or the match interface over
    // it, while the run holds its camera.
    virtual bool shows_arena_alone() const { return false; }
};

using ScenarioHooks = std::vector<std::unique_ptr<ScenarioHook>>;

// Where the launch's hooks come from: `install` reads the launch's scenario parameters and
// answers the hooks they arm (none for a normal game) or the start-up's error code for a refused
// parameter; `for_launch` answers the launch runs a gameplay launch scenario arms when its match
// starts (none for most scenarios); `for_lobby` answers the lobby runs a network launch's lobby
// word arms (none for word 0); `drivers` answers the drivers of the scenario the launch names;
// `network_drivers` answers the drivers a network launch's whole acceptance word arms (none for
// most words), which step right after the game's own quick-play ready.
struct ScenarioRegistry {
    std::expected<ScenarioHooks, std::uint32_t> (*install)() = nullptr;
    std::expected<ScenarioHooks, std::uint32_t> (*for_launch)(const FrontendScenario&) = nullptr;
    std::expected<ScenarioHooks, std::uint32_t> (*for_lobby)(std::uint8_t) = nullptr;
    std::expected<ScenarioHooks, std::uint32_t> (*drivers)(const FrontendScenario&) = nullptr;
    std::expected<ScenarioHooks, std::uint32_t> (*network_drivers)(std::uint32_t) = nullptr;
};

}  // namespace drav_game_product
