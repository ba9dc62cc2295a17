// The start-up's last step: the initial arena becomes current, then either the tooling camera
// goes on it (editor, arena-motion fixture) or the front end shows it with the opening lines the
// scripted screens write, after which a gameplay scenario or a playtest starts its local match
// inside the hosted authority.

#include "application_log.h"
#include "application_scenario_hooks.h"
#include "drav_client/client_application.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/fixture_hooks.h"
#include "drav_game_product/frontend/archive.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/game_launch.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/network_support.h"
#include "drav_game_product/scenario_hook.h"
#include "drav_game_product/scenario_runs.h"
#include "drav_game_product/tooling_component.h"
#include "drav_game_settings/settings.h"
#include "drav_host_api/product_host.h"
#include "drav_server/rendered/authority.h"

#include <fmt/core.h>

#include <array>
#include <charconv>
#include <cmath>

namespace drav_game_product {
namespace {

using drav_client_network::RenderedNetworkConfig;
using drav_client_network::RenderedNetworkMode;
using Kind = FrontendScenarioKind;

using game_launch::kLaunchRefused;
// Returned when the tooling camera has no arena to stand on: no candidate was given, or no arena
// is current after the activation.
constexpr std::uint32_t kToolingUnready = 73;
constexpr std::uint32_t kActivationFailed = 74;
constexpr std::uint8_t kTitleShots = 5;
// Used for both the launch spec and the hosted team size, so that the two agree on a packaged
// start.
constexpr std::uint8_t kDefaultPlayersPerTeam = 6;
constexpr std::string_view kDefaultServerName = "Local War";

// A 32-bit float in its shortest form that reads back to it, with ".0" on integral values.
std::string float_text(float value) {
    // 64 bytes are far more than the shortest form of a float needs, which is why the error code
    // of to_chars is not looked at.
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), written.ptr);
    // 1 becomes "1.0", while 0.25 and 1e+10 already carry a point or an exponent and stay as they
    // are. The finite test keeps ".0" off "inf" and "nan".
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Builds the configuration without switching the network; the callers do that with the result. A
// refused player name and a refused configuration both come back as kLaunchRefused.
std::expected<RenderedNetworkConfig, std::uint32_t> local_authority(const LocalLaunchSpec& spec) {
    const auto name = RenderedNetworkConfig::PlayerName::try_new(spec.player_name);
    if (!name) return std::unexpected(kLaunchRefused);
    auto config = RenderedNetworkConfig::local(*name, spec.players_per_team, spec.server_name,
                                               spec.arena_path);
    if (!config) return std::unexpected(kLaunchRefused);
    return std::move(*config);
}

// Call it with a failed result: every value without a case of its own, success included, reads as
// "Presentation".
std::string_view network_error_name(std::uint8_t result) {
    switch (result) {
        case network_result::kConfiguration:
            return "Configuration";
        case network_result::kClient:
            return "Client";
        case network_result::kAuthority:
            return "Authority";
        default:
            return "Presentation";
    }
}

}  // namespace

// The subject and focus indices must be in range, since they index their lists directly. The
// printed focus index counts from one: focus 0 of 4 reads 1/4.
std::string archive_opened_line(const GameFrontend::ArchiveView& view) {
    const auto subjects = frontend::archive::subjects();
    const auto& subject = subjects[view.subject];
    const auto position = frontend::archive::category_position(subject);
    // A subject may have no states, so this index is checked. State 0 of 3 prints its name and
    // 1/3; with an empty list the line says "static" and 0/0.
    const bool stated = view.state < subject.states.size();
    return fmt::format(
        "[systems-archive] event=opened schema=2 category={} subject={} subjectIndex={}/{} "
        "focus={} focusIndex={}/{} state={} stateIndex={}/{} parts={} cleanCapture={}",
        frontend::archive::category_name(subject.category), subject.id, position.position,
        position.size, subject.focuses[view.focus].id, view.focus + 1, subject.focuses.size(),
        stated ? subject.states[view.state].name : std::string_view("static"),
        stated ? view.state + 1 : 0, subject.states.size(), subject.parts,
        view.clean_capture ? "true" : "false");
}

std::string title_opened_line(float time_scale, bool reduced) {
    return fmt::format("[title-cinematic] opened schema=2 reducedMotion={} shots={} timeScale={}",
                       reduced ? "true" : "false", kTitleShots, float_text(time_scale));
}

// The launch scenario's local match started inside the hosted authority, its fixture armed.
struct GameApplication::StartSteps {
    GameApplication& app;
    drav_host_api::ProductHost& host;

    std::expected<void, std::uint32_t> gameplay_scenario();
    bool arm_hook(const FrontendScenario& scenario);
};

// Each stage relies on the one before: the arena is activated, its presentation configured, the
// front end reset to it, the local launch filled in, and then a match may start. A null candidate
// is accepted and leaves the current arena in place, except on the tooling camera path. The first
// failure ends the start with its code, and earlier stages are not rolled back.
std::expected<void, std::uint32_t> GameApplication::finish_initial_arena(
    drav_host_api::ProductHost& host, std::unique_ptr<GameArenaCandidate> candidate) {
    const bool tooling_camera_path = tooling_->camera_path();
    if (candidate) {
        // Ownership moves to the arena owner here; the reference it returns serves both the
        // activation and the presentation step below.
        const GameArenaCandidate& pending = arena_->owner().adopt_pending(std::move(candidate));
        if (!activate_arena_for_runtime(host, &pending)) {
            return std::unexpected(kActivationFailed);
        }
        PresentationSettings settings;
        // The same options that the tooling bridge sets when it presents the editor, so the first
        // picture and later ones are configured alike.
        if (tooling_camera_path) settings.options = {0, 0, 0, 2};
        const auto configured = configure_arena_presentation(&pending, settings);
        if (!configured) return std::unexpected(configured.error());
    } else if (tooling_camera_path) {
        return std::unexpected(kToolingUnready);
    }

    // This path ends here: the front end reset, the scenario start and the playtest below do not
    // run for the tooling camera.
    if (tooling_camera_path) {
        if (!arena_->owner().current) return std::unexpected(kToolingUnready);
        return tooling_->place_on_initial_arena(host, *arena_->owner().current);
    }

    front_->screens().reset_arena_transition(
        arena_->owner().current
            ? std::optional<std::string>(arena_->owner().current->arena.arena_id)
            : std::nullopt);
    // The optional opening lines of the scripted screens.
    const auto optional_line = [&](const std::string& line) {
        (void)application_log::write(host, 1, "visual-scenario", line);
    };
    if (front_->screens().current_screen() == FrontendScreen::SystemsArchive) {
        optional_line(archive_opened_line(front_->screens().archive));
    }
    if (front_->screens().current_screen() == FrontendScreen::Title && front_->screens().showcase) {
        optional_line(title_opened_line(front_->screens().showcase->time_scale,
                                        front_->screens().showcase->reduced));
    }
    if (const auto opened = front_->screens().settings_acceptance_opened_log())
        optional_line(*opened);

    // A packaged start names no hosted arena; the local match then plays the arena shown.
    if (!arena_->local_launch() && session_->network_kind() == 0 && arena_->owner().current &&
        arena_->catalogue() &&
        front_->player_settings().local_name.size() <= LocalLaunchSpec::kMaxPlayerNameBytes) {
        // The catalogue is searched by arena id for the path the hosted authority needs. If no
        // entry matches, the launch spec stays empty; a gameplay scenario then fails, and a
        // playtest start keeps the network it has.
        for (const auto& entry : arena_->catalogue()->entries()) {
            if (entry.arena_id != arena_->owner().current->arena.arena_id) continue;
            arena_->local_launch() =
                LocalLaunchSpec{entry.path, std::string(kDefaultServerName),
                                front_->player_settings().local_name, kDefaultPlayersPerTeam};
            arena_->hosted_team_size() = kDefaultPlayersPerTeam;
            break;
        }
    }

    const auto& launch_scenario = scenarios_->launch_scenario();
    if (launch_scenario && launch_scenario->is_gameplay()) {
        // Comes before the playtest checks, so a failed scenario start returns its error before
        // any playtest is tried.
        if (auto started = StartSteps{*this, host}.gameplay_scenario(); !started) return started;
    }
    if (tooling_->playtest()) return start_playtest(host);
    // Without a tooling launch the playtest start runs for what asks for a match of its own.
    if (!tooling_->active()) {
        // A gameplay scenario has already started its match above, so the performance settings do
        // not start another. Hosted fixtures are not held back by this and still go through
        // start_playtest.
        const bool gameplay = launch_scenario && launch_scenario->is_gameplay();
        const bool fixtures = scenarios_->hosted_fixture();
        const bool performance =
            !gameplay &&
            (drav_game_settings::switch_on(drav_game_settings::Setting::full_match_performance) ||
             drav_game_settings::read(drav_game_settings::Setting::combat_stress).given());
        if (fixtures || performance) return start_playtest(host);
    }
    return {};
}

// The caller must have checked that a launch scenario is set. The steps run in a fixed order:
// switch to the local authority, arm the fixture on it, start the runs, then show the match and
// choose its live view. The success line is written last, so it appears only when everything
// before it has worked.
std::expected<void, std::uint32_t> GameApplication::StartSteps::gameplay_scenario() {
    // A copy, because an action such as start_local_match can replace the stored launch scenario
    // while the runs start; the steps below must keep working from the scenario they began with.
    const FrontendScenario scenario = *app.scenarios_->launch_scenario();
    if (!app.arena_->local_launch()) return std::unexpected(kScenarioFailed);
    {
        auto config = local_authority(*app.arena_->local_launch());
        if (!config) return std::unexpected(config.error());
        // A failed switch is reported as a failed scenario, whereas start_playtest logs the cause
        // and returns kLaunchRefused.
        if (app.configure_rendered_network(host, *config) != network_result::kSuccess) {
            return std::unexpected(kScenarioFailed);
        }
    }
    // Must stand before arm_hook, which dereferences the hosted authority without a test of its
    // own.
    if (!app.session_->hosted()) return std::unexpected(kScenarioFailed);
    if (!arm_hook(scenario)) return std::unexpected(kScenarioFailed);
    {
        // The view is taken after the network switch and the arming, so the runs start from the
        // hosted authority now in place. No frame has passed, so frame_seconds keeps its default
        // of 0.
        HookActions actions{app, host};
        if (auto started = app.scenarios_->start_launch_runs(scenario, actions.view(), actions);
            !started) {
            return started;
        }
    }
    app.front_->screens().set_screen(FrontendScreen::InMatch);
    // The lobby and deployment kinds ask for no live view, local gameplay asks for the view it
    // names or none, and the other kinds get view 0.
    switch (scenario.kind()) {
        case Kind::LocalLobby:
        case Kind::LocalDeployment:
        case Kind::LocalDeploymentRoundReset:
            app.live_->request_live_view(kNoLiveView);
            break;
        case Kind::LocalGameplay:
            app.live_->request_live_view(scenario.gameplay_view()
                                             ? static_cast<std::uint8_t>(*scenario.gameplay_view())
                                             : kNoLiveView);
            break;
        default:
            app.live_->request_live_view(0);
            break;
    }
    // The menu is entered after the screen was set to InMatch, so the settings page opens over the
    // running match. Its opening line is required here, though the same line is optional in
    // finish_initial_arena.
    if (scenario.kind() == Kind::SettingsAudioLive) {
        app.front_->screens().settings_menu.enter(
            static_cast<settings::SettingsScreen>(scenario.page()));
        if (const auto opened = app.front_->screens().settings_acceptance_opened_log()) {
            if (!application_log::write(host, 1, "visual-scenario", *opened)) {
                return std::unexpected(kScenarioFailed);
            }
        }
    }
    const std::string line =
        fmt::format("[product-visual-scenario] scenario={} event=local-match-started owner=product",
                    scenario.wire_value());
    // Unlike the optional opening lines, this one must reach the log: a failed write fails the
    // start, although the match is already running.
    if (!application_log::write(host, 1, "visual-scenario", line)) {
        return std::unexpected(kScenarioFailed);
    }
    return {};
}

// True means the start may go on, either because the kind needs nothing armed here or because the
// installed hooks armed it. A kind outside the list fails when no fixture hooks are installed.
// With AuthorityFixtureHooks that leaves LocalDeploymentRoundReset as the one such kind that can
// succeed.
bool GameApplication::StartSteps::arm_hook(const FrontendScenario& scenario) {
    switch (scenario.kind()) {
        case Kind::SettingsAudioLive:
        case Kind::LocalLobby:
        case Kind::LocalDeployment:
        case Kind::LocalGameplay:
        // The camera suites' runs and the hover glide, wall impact, terrain/metal seam, surface
        // attitude, bot parity, combat-feel and live-combat runs arm what they need of the server
        // themselves.
        case Kind::CameraRigSuite:
        case Kind::UnderpassCameraViewSuite:
        case Kind::HoverGlide:
        case Kind::WallImpact:
        case Kind::TerrainMetalSeam:
        case Kind::ShipSurfaceAttitudeRampTraversal:
        case Kind::BotParity:
        case Kind::CombatFeel:
        case Kind::CockpitLifecycle:
        case Kind::PowerGridLiveCombat:
        case Kind::PostRoundLifecycle:
            return true;
        default:
            return app.scenarios_->fixture_hooks() &&
                   app.scenarios_->fixture_hooks()->arm(host, *app.session_->hosted(), scenario);
    }
}

// Without a launch spec the network is left as it is, so there may be no hosted authority. That is
// accepted unless hosted fixtures are asked for. The match screen is set last, after every step
// that can fail.
std::expected<void, std::uint32_t> GameApplication::start_playtest(
    drav_host_api::ProductHost& host) {
    if (arena_->local_launch()) {
        auto config = local_authority(*arena_->local_launch());
        if (!config) return std::unexpected(config.error());
        const auto switched = configure_rendered_network(host, *config);
        if (switched != network_result::kSuccess) {
            (void)application_log::write(host, 3, "game-tooling",
                                         fmt::format("[playtest] local authority start failed: {}",
                                                     network_error_name(switched)));
            return std::unexpected(kLaunchRefused);
        }
    }
    // Fixtures need an authority to be armed on, so its absence is an error here. The fixture
    // hooks arm first, and the scenario runs then arm theirs with a view taken after that.
    if (scenarios_->hosted_fixture()) {
        auto* fixtures = scenarios_->fixture_hooks();
        if (!session_->hosted()) return std::unexpected(kScenarioFailed);
        if (!fixtures || !fixtures->arm_playtest(host, *session_->hosted())) {
            return std::unexpected(kScenarioFailed);
        }
        HookActions actions{*this, host};
        if (!scenarios_->arm_hosted_fixtures(actions.view(), actions)) {
            return std::unexpected(kScenarioFailed);
        }
    }
    // A default-constructed command is submitted before the match screen is shown. If the
    // authority refuses it, the start ends with kLaunchRefused; with no hosted authority the step
    // is skipped.
    if (auto* hosted = session_->hosted()) {
        drav_server::rendered::RenderedLocalCommand neutral;
        if (!hosted->submit(host, neutral)) return std::unexpected(kLaunchRefused);
    }
    front_->screens().set_screen(FrontendScreen::InMatch);
    return {};
}

}  // namespace drav_game_product

namespace drav_game_product {

// The error value of enable_quick_rotation is reduced to false, which gameplay_scenario reports as
// kScenarioFailed. A new kind that is not in arm_hook's list needs a case here, or its start
// fails.
bool AuthorityFixtureHooks::arm(drav_host_api::ProductHost& host,
                                drav_server::rendered::RenderedServerAuthority& server,
                                const FrontendScenario& scenario) {
    switch (scenario.kind()) {
        case Kind::LocalDeploymentRoundReset:
            return server.enable_quick_rotation(host).has_value();
        default:
            return false;
    }
}

// The true result lets start_playtest go on to arm_hosted_fixtures; false would end the start with
// kScenarioFailed.
bool AuthorityFixtureHooks::arm_playtest(drav_host_api::ProductHost&,
                                         drav_server::rendered::RenderedServerAuthority&) {
    // The close-terrain station is placed by the application; the installed scenario hooks arm
    // their own fixtures.
    return true;
}

}  // namespace drav_game_product
