// The network launch and every network switch: applying the launch plan's GameLaunch at start,
// tearing down what the previous configuration left running and starting the next one (a client
// of a LAN, direct or official server, or a match hosted in this process, whose side the match
// session takes), the joined LAN War's end, and the scripted frontend screens the launch names.

#include "application_log.h"
#include "drav_client/client_application.h"
#include "drav_core/utf8.h"
#include "drav_core/utf8_case.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/game_audio_component.h"
#include "drav_game_product/game_launch.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/official_play.h"
#include "drav_game_product/scenario_runs.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_server/rendered/authority.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace drav_game_product {
namespace {

using drav_client_network::RenderedNetworkConfig;
using drav_client_network::RenderedNetworkMode;
namespace result = network_result;

// The endpoint as the direct-connect screen shows it: bracketed when the host has a colon, so
// that it validates back to itself.
std::string endpoint_text(const DirectEndpoint& endpoint) {
    return frontend::endpoint_text(endpoint.address_text(), endpoint.port);
}

}  // namespace

// ---- The launch.

// The scripted front-end screens the launch names, each true on failure.
struct GameApplication::LaunchSteps {
    GameApplication& app;
    drav_host_api::ProductHost& host;

    bool frontend_scenario(const FrontendScenario& scenario);
    bool direct_screen_ready();
};

// Returns 0 on success and 1 on failure, without undoing the steps already taken. A Network launch
// arms the scenarios and official play, then performs the network switch before returning. Any
// other kind switches nothing here: it shows the title and leaves the local spec with the arena.
std::uint8_t GameApplication::configure_game_network_launch(drav_host_api::ProductHost& host,
                                                            GameLaunch launch) {
    constexpr std::uint8_t kFailed = 1;
    LaunchSteps steps{*this, host};
    if (launch.kind == GameLaunch::Kind::Network) {
        // One word carries several launch settings: the lobby kind, the delay, the teammate label
        // and the network drivers are each taken from it.
        const std::uint32_t word = launch.acceptance;
        const std::uint8_t lobby_kind = launch_acceptance::lobby_kind(word);
        if (!scenarios_->arm_lobby_runs(lobby_kind)) return kFailed;
        const std::uint16_t delay = launch_acceptance::delay_ms(word);
        const auto& config = *launch.network;
        // The second argument is true only in Official mode, and then only for lobby kinds 2 to 4
        // or with a quick-play attempt. Official with kind 3 gives true, Official with kind 1 and
        // no attempt gives false, and any other mode gives false whatever the kind.
        official_->arm_network_launch(
            delay,
            config.mode() == RenderedNetworkMode::Official &&
                ((lobby_kind >= 2 && lobby_kind <= 4) || config.quick_play_attempt().has_value()),
            launch_acceptance::teammate_label(word));
        if (!scenarios_->set_network_drivers(word)) return kFailed;
        arena_->hosted_team_size().reset();
        // The title is set before the scenario runs, so that a scenario can replace it with its
        // own screen.
        front_->screens().set_screen(FrontendScreen::Title);
        if (launch.scenario && steps.frontend_scenario(*launch.scenario)) return kFailed;
        if (launch.scenario && launch.scenario->kind() == FrontendScenarioKind::DirectConnect) {
            if (steps.direct_screen_ready()) return kFailed;
            const auto& endpoint = launch.scenario->endpoint();
            // Must follow frontend_scenario, which leaves its typing prompt in the same status
            // line for a DirectConnect scenario.
            front_->screens().status_line = fmt::format(
                "CONNECTING TO {}:{}", drav_core::utf8::to_upper_ascii(endpoint.address_text()),
                endpoint.port);
            const std::string line =
                fmt::format("[frontend] direct connect accepted endpoint={}:{}",
                            endpoint.address_text(), endpoint.port);
            if (!application_log::write(host, 1, "frontend", line)) return kFailed;
        }
        if (configure_rendered_network(host, config) != result::kSuccess) return kFailed;
        // With an activation delay armed, the screen chosen above stays up after the switch;
        // without one the player goes straight to the match screen.
        if (!official_->activation_delay()) front_->screens().set_screen(FrontendScreen::InMatch);
        // A network launch leaves no local spec behind, so the arena has none to start from.
        arena_->local_launch().reset();
        if (!scenarios_->set_launch_scenario(launch.scenario)) return kFailed;
        return 0;
    }

    official_->arm_local_launch(std::move(launch.community));
    // Zero stands in for the acceptance word's settings here and in the next call, because a local
    // launch does not read that word.
    if (!scenarios_->arm_lobby_runs(0)) return kFailed;
    if (!scenarios_->set_network_drivers(0)) return kFailed;
    if (launch.spec) {
        const std::string& name = front_->player_settings().local_name;
        // The limit counts bytes, not characters, so a name with non-ASCII letters reaches it
        // sooner. A name of exactly kMaxPlayerNameBytes is accepted; a longer one fails the launch
        // instead of being cut.
        if (name.size() > LocalLaunchSpec::kMaxPlayerNameBytes) return kFailed;
        launch.spec->player_name = name;
        // The team size has to be copied here, because the spec is moved into the arena further
        // down.
        arena_->hosted_team_size() = launch.spec->players_per_team;
    } else {
        arena_->hosted_team_size().reset();
    }
    front_->screens().set_screen(FrontendScreen::Title);
    if (launch.scenario) {
        if (steps.frontend_scenario(*launch.scenario)) return kFailed;
        // A DirectScreen scenario only reports that its screen is ready. Connecting at launch
        // belongs to DirectConnect, which is handled in the Network branch above.
        if (launch.scenario->kind() == FrontendScenarioKind::DirectScreen &&
            steps.direct_screen_ready()) {
            return kFailed;
        }
    }
    arena_->local_launch() = std::move(launch.spec);
    if (!scenarios_->set_launch_scenario(launch.scenario)) return kFailed;
    return 0;
}

// ---- The switch.

std::uint8_t GameApplication::configure_rendered_network(drav_host_api::ProductHost& host,
                                                         const RenderedNetworkConfig& config) {
    // The previous session's presentation side. The cosmetic world goes first: it holds the
    // host's one physics world, which a hosted match's authority takes next.
    world_->release_cosmetic_physics(host);
    world_->reset();
    session_->reset_relay();

    // The session's switch: a client configuration stops the servers and configures the client
    // network, any other retires it and hosts the match here.
    std::optional<std::string> endpoint;
    // The address is copied into an owned string, which can later be moved into the session. Only
    // the remote branch hands it over; hosting a match clears the remembered endpoint.
    if (config.endpoint()) endpoint = std::string(config.endpoint()->address().as_str());
    session_->begin_switch(static_cast<std::uint8_t>(config.mode()));

    if (session_->remote()) {
        session_->stop_servers(host);
        host.stop_content_download();
        // The endpoint is remembered only after the client accepts the configuration; a refusal
        // returns before that call.
        if (!client_->configure_rendered_network(host, config)) {
            session_->fail("the client network refused the configuration");
            return result::kClient;
        }
        session_->remember_endpoint(std::move(endpoint));
    } else {
        session_->remember_endpoint(std::nullopt);
        host.stop_content_download();
        client_->retire_rendered_network(host);
        // host_match's own code is returned unchanged, so callers should compare with kSuccess and
        // not expect only kClient or kPresentation.
        if (const auto hosted = session_->host_match(host, config); hosted != result::kSuccess) {
            return hosted;
        }
    }

    // Statistics of a server that asks for them, then one step of the relay.
    auto* hosted = session_->hosted();
    // Either a stress run or the full-match measurement starts the cue statistics, and the flag
    // tells which one it is. The power-grid observer is turned on for stress runs alone.
    if (hosted && (hosted->stress_run.has_value() || hosted->full_match_performance)) {
        audio_->begin_cue_statistics(session_->relay(), hosted->stress_run.has_value());
        if (hosted->stress_run) presentation_->enable_power_grid_ai_observer();
    }
    // Time and delta are both zero, so this runs the whole relay sequence once without advancing
    // the clock. The received view is then refreshed before the result is checked, so it is
    // brought up to date even when the step failed.
    const auto pumped = pump_presentation_relay(host, 0.0, 0.0f);
    refresh_received_view();
    if (!pumped) {
        session_->fail("the match presentation failed");
        return result::kPresentation;
    }
    // Reached only when every part of the switch succeeded, so a failure recorded above is never
    // wiped by the same switch.
    session_->clear_failure();
    return result::kSuccess;
}

// ---- The joined LAN War's end.

std::expected<void, std::uint32_t> GameApplication::watch_lan_session(
    drav_host_api::ProductHost& host, float delta) {
    // The end of a LAN session is handled here and is not an error: this method returns success
    // whether or not the session ended.
    const auto end = session_->watch_lan(host, client_->rendered_network_health(), delta);
    if (end == LanSessionEnd::None) return {};
    return_to_title(host);
    // Written after the return to the title, so that nothing done on the way there can replace the
    // notice. Any end other than HostLeft shows the host-silent text.
    front_->screens().status_line =
        std::string(end == LanSessionEnd::HostLeft ? kHostLeftStatus : kHostSilentStatus);
    return {};
}

// ---- The launch's front-end screens.

bool GameApplication::LaunchSteps::frontend_scenario(const FrontendScenario& scenario) {
    using Kind = FrontendScenarioKind;
    // Shared by the community cases. It must run first in each of them, because later calls fill
    // in or replace parts of the screen it sets up.
    const auto official = [&] {
        app.front_->screens().set_screen(FrontendScreen::OfficialPlay);
        app.front_->screens().status_line = "OPENING OFFICIAL ONLINE PLAY";
    };
    switch (scenario.kind()) {
        case Kind::CommunityScreen: {
            official();
            // The real lobby: opened (its first request goes out when a service is
            // configured) and shown as it stands.
            auto& lobby = app.official_->lobby();
            lobby.open(host);
            const bool http = host.community_http_supported();
            app.front_->screens().synchronize_community(lobby.snapshot(http));
            const auto& configuration = lobby.configuration;
            // A lobby without a configuration counts as a failed scenario, though the screen has
            // already been synchronized with its snapshot.
            if (!configuration) return true;
            using Source = CommunityConfiguration::Source;
            const std::string line = fmt::format(
                "[community-lobby] opened configured=true mode=official-control-plane "
                "httpSupported={} configurationSource={} origin={}",
                http ? "true" : "false",
                configuration->source == Source::PackagedProduction ? "packaged-production"
                                                                    : "explicit",
                configuration->base_address);
            // write returns true on success while these steps return true on failure, hence the
            // negation.
            return !application_log::write(host, 1, "community-lobby", line);
        }
        case Kind::CommunityQuickProgress:
            official();
            app.front_->screens().official_message =
                "Connecting securely to your game server\xe2\x80\xa6";
            // This case and the two after it show a fixed snapshot chosen by index and do not open
            // the lobby, so no lobby request is started from here.
            app.front_->screens().synchronize_community(CommunityLobby::visual_snapshot(0));
            return false;
        case Kind::CommunityQuickError:
            official();
            app.front_->screens().enter_quick_play_recovery(
                "secure-bootstrap-timeout",
                "DRAV-QP-v1 stage=failed code=secure-bootstrap-timeout retries=4 tx=4 rx=0");
            app.front_->screens().synchronize_community(CommunityLobby::visual_snapshot(1));
            return false;
        case Kind::CommunityTeamParty:
            official();
            app.front_->screens().synchronize_community(CommunityLobby::visual_snapshot(2));
            return false;
        case Kind::CommunityDeviceCode:
        case Kind::CommunityPartyCode:
            official();
            // The flag picks between the two cases that share this branch: true for the party
            // code, false for the device code.
            app.front_->screens().configure_code_entry_fixture(scenario.kind() ==
                                                               Kind::CommunityPartyCode);
            return false;
        case Kind::DirectScreen:
        case Kind::DirectConnect:
            // The endpoint is stored in its displayed form; direct_screen_ready later logs this
            // same string.
            app.front_->screens().direct_endpoint = endpoint_text(scenario.endpoint());
            app.front_->screens().set_screen(FrontendScreen::DirectConnect);
            app.front_->screens().status_line = "TYPE SERVER ADDRESS AND OPTIONAL PORT";
            return false;
        case Kind::SystemsArchiveView: {
            const auto& view = scenario.archive_view();
            // A view without a subject fails the launch, and the check has to come before the
            // reference below is formed.
            if (view.subject == nullptr) return true;
            const auto& subject = *view.subject;
            return !app.front_->screens().open_archive_scenario(
                frontend::archive::subject_index(subject), view.focus_index, view.state_index,
                view.clean_capture);
        }
        case Kind::TitleCinematicShowcase:
            app.front_->screens().showcase =
                GameFrontend::Showcase{scenario.showcase().time_scale, scenario.showcase().reduced};
            app.front_->screens().set_screen(FrontendScreen::Title);
            return false;
        case Kind::SettingsScreen:
            app.front_->screens().open_settings(app.front_->player_settings(), {}, false);
            app.front_->screens().accept_graphics_settings(host.graphics_settings());
            // The page is entered after open_settings and after the host's graphics settings are
            // accepted, so the menu already holds its values when the requested page appears.
            app.front_->screens().settings_menu.enter(
                static_cast<settings::SettingsScreen>(scenario.page()));
            app.front_->screens().accept_recording_snapshot(host.gameplay_recording_snapshot(),
                                                            0.0f);
            return false;
        default:
            return false;
    }
}

bool GameApplication::LaunchSteps::direct_screen_ready() {
    // Being on another screen is not a failure: nothing is logged and the launch goes on. Only a
    // refused log line returns true.
    if (app.front_->screens().current_screen() != FrontendScreen::DirectConnect) return false;
    return !application_log::write(
        host, 1, "frontend",
        "[frontend] direct connect screen ready endpoint=" + app.front_->screens().direct_endpoint);
}

}  // namespace drav_game_product
