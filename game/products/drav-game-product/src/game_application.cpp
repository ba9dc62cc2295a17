// GameApplication: construction, the presentation and audio the host pulls, initialize and
// shutdown. The loading states, the arena activation and the frame live in their own files.

#include "drav_game_product/game_application.h"
#include "application_failures.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/fixture_hooks.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_audio_component.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/official_play.h"
#include "drav_game_product/scenario_runs.h"
#include "drav_game_product/tooling_component.h"

#include "drav_game_product/match_ui/cockpit_presentation.h"

#include "drav_client/client_application.h"
#include "drav_core/utf8.h"
#include "drav_entry_abi/application_entry.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_launch.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/model_residency/start.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_game_settings/settings.h"
#include "drav_host_api/product_host.h"
#include "drav_player_input/profile.h"
#include "drav_server/rendered/authority.h"

#include <utility>

namespace drav_game_product {
namespace {

using drav_game_settings::Setting;

using application_failure::kResidencyFailed;
constexpr std::uint32_t kProfileUnreadable = 85;
constexpr std::uint32_t kLoadingFrameFailed = 74;
using game_launch::kLaunchRefused;
constexpr std::uint32_t kScenarioRefused = 84;

}  // namespace

// Order: the evidence switch, the arena presentation, the client, the match session, the lobby's
// buffers, the relay, the front end, the default settings and the rest.
GameApplication::GameApplication()
    : audio_(std::make_unique<GameAudioComponent>(GameAudioComponent::read_beam_evidence())),
      presentation_(std::make_unique<arena_presentation::ArenaPresentation>()),
      world_(std::make_unique<WorldPresentation>()) {
    arena_ = std::make_unique<ArenaSession>();
    front_ = std::make_unique<Frontend>();
    match_ui_ = std::make_unique<MatchUiComponent>();
    client_ = std::make_unique<drav_client::ClientApplication>();
    // The session's relay admits the soundtrack.
    session_ = std::make_unique<MatchSession>();
    tooling_ = std::make_unique<ToolingComponent>();
    scenarios_ = std::make_unique<ScenarioRuns>();
    live_ = std::make_unique<LiveControlsComponent>();
    official_ = std::make_unique<OfficialPlay>();
}

GameApplication::GameApplication(const ScenarioRegistry* registry) : GameApplication() {
    scenarios_ = std::make_unique<ScenarioRuns>(registry);
}

GameApplication::~GameApplication() = default;

const drav_audio::AudioFrame& GameApplication::audio() const noexcept {
    return session_->relay().audio_frame();
}

// The tooling's store first (the asset preview's, then those of the visual fixtures that own
// one), then the arena presentation's.
const drav_presentation::PresentationFrame& GameApplication::presentation() const noexcept {
    if (const auto* tooling = tooling_->presentation()) return *tooling;
    return presentation_->store().front();
}

bool GameApplication::composition(drav_entry_abi::RawRenderCompositionV1& record) {
    drav_entry_abi::write_game_composition(record);
    return true;
}

drav_audio::AudioProfile GameApplication::audio_profile(
    const drav_audio::AudioAssetLocator& locator) const {
    return audio_->profile(locator);
}

drav_entry_abi::AudioResidency GameApplication::audio_residency(
    const drav_audio::AudioSource& source) const {
    return audio_->residency(*presentation_, source);
}

void GameApplication::audio_playback(const drav_audio::AudioSource& source, std::uint32_t state) {
    audio_->accept_playback(session_->relay().music(), source, state);
}

// ---- Initialize.

struct GameApplication::InitializeSteps {
    GameApplication& app;
    drav_host_api::ProductHost& host;

    std::expected<void, std::uint32_t> progressive_scene() {
        // dense-v1 or moving-v1; unset or not UTF-8: none.
        const auto scene = drav_game_settings::choice(Setting::progressive_lod_scene);
        if (!scene) return std::unexpected(kResidencyFailed);
        if (!*scene) return {};
        app.presentation_->arm_stress_scene(**scene == 1);
        return {};
    }

    std::expected<void, std::uint32_t> model_residency() {
        auto residency = model_residency::Bootstrap::start(host);
        if (!residency) return std::unexpected(residency.error());
        app.presentation_->set_model_residency(std::move(*residency));
        return {};
    }

    std::expected<void, std::uint32_t> explosion_fixture() {
        return app.tooling_->read_explosion_fixture();
    }

    // The tooling lines of the launch plan.
    std::expected<void, std::uint32_t> tooling_launch() { return app.tooling_->read_launch(host); }

    std::expected<void, std::uint32_t> scenarios() {
        const auto tooling_mode = app.tooling_->mode();
        const std::optional<std::uint8_t> mode =
            tooling_mode ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*tooling_mode))
                         : std::nullopt;
        return app.scenarios_->install(host, mode);
    }

    // The stored profile line gives the player's settings; no line, bytes that are not UTF-8 or
    // a refused version tag leave the defaults. A host error stops a start that runs the game
    // network.
    std::expected<void, std::uint32_t> player_profile(bool game_network) {
        const auto key =
            drav_host_api::PreferenceKey::try_new(drav_player_input::profile::kProfileKey);
        auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(
            drav_player_input::profile::kProfileLineBytes);
        std::optional<std::string_view> line;
        if (key) {
            const auto read = host.read_preference(*key, buffer);
            if (!read && game_network) return std::unexpected(kProfileUnreadable);
            if (read && *read == drav_host_api::PreferenceRead::Found) {
                const std::string_view text(reinterpret_cast<const char*>(buffer.data()),
                                            buffer.size());
                if (drav_core::utf8::is_valid(text)) line = text;
            }
        }
        auto decoded = PlayerSettings::decode(line);
        app.front_->player_settings() = decoded ? std::move(*decoded) : PlayerSettings{};
        app.session_->relay().accept_audio_settings(app.front_->player_settings().encode());
        return {};
    }

    std::expected<void, std::uint32_t> game_network() {
        if (auto initialized = app.client_->initialize(host); !initialized) return initialized;
        app.client_initialised_ = true;
        const auto& controller = app.front_->player_settings().selected_controller;
        app.client_->apply_player_input_settings(
            app.front_->player_settings().bindings,
            controller ? std::optional<std::string_view>(*controller) : std::nullopt);
        auto launch =
            game_launch::load_network(host, host, app.front_->player_settings().local_name, host);
        if (!launch) return std::unexpected(launch.error());
        // A gameplay scenario starts its own match; a playtest fixture would switch the network
        // a second time under it.
        if (launch->scenario && launch->scenario->is_gameplay() &&
            app.scenarios_->hosted_fixture()) {
            return std::unexpected(kScenarioRefused);
        }
        if (app.configure_game_network_launch(host, std::move(*launch)) != 0) {
            return std::unexpected(kLaunchRefused);
        }
        return {};
    }

    std::expected<void, std::uint32_t> first_loading_frame() {
        app.arena_->set_loading_state(StartupLoadingState::ModelBootstrap);
        if (!app.presentation_->publish_startup_loading()) {
            return std::unexpected(kLoadingFrameFailed);
        }
        return {};
    }
};

std::expected<void, std::uint32_t> GameApplication::initialize(drav_host_api::ProductHost& host) {
    started_ = true;
    InitializeSteps steps{*this, host};
    for (auto step : {&InitializeSteps::progressive_scene, &InitializeSteps::model_residency,
                      &InitializeSteps::explosion_fixture, &InitializeSteps::tooling_launch,
                      &InitializeSteps::scenarios}) {
        if (auto done = (steps.*step)(); !done) return done;
    }
    // The game network runs without a tooling launch and in a playtest that is not the
    // arena-motion fixture's.
    const bool game_network = tooling_->runs_game_network();
    if (auto profile = steps.player_profile(game_network); !profile) return profile;
    if (game_network) {
        if (auto network = steps.game_network(); !network) return network;
    }
    return steps.first_loading_frame();
}

// ---- Shutdown.

// Shutdown's parts, in the order it runs them.
struct GameApplication::ShutdownSteps {
    GameApplication& app;
    drav_host_api::ProductHost& host;

    void arenas();
    void match();
};

void GameApplication::shutdown(drav_host_api::ProductHost& host) {
    // A match left by quitting the game ends here.
    if (session_) log_interpolation_summary(host);
    ShutdownSteps steps{*this, host};
    steps.arenas();
    // The content server, then the hosted server: it stops while the relay and the match UI
    // still hold the match it served.
    session_->stop_servers(host);
    steps.match();
    if (client_initialised_) {
        client_->shutdown(host);
        client_initialised_ = false;
    }
}

// The arena preparation, the community lobby, the presentation with its model residency, the
// arena owner, catalogue, launch and library (their workers stopped by the drops).
void GameApplication::ShutdownSteps::arenas() {
    app.arena_->stop_catalogue_read();
    app.scenarios_->reset_full_match();
    app.official_->lobby().shutdown(host);
    app.presentation_->reset();
    if (auto* residency = app.presentation_->model_residency(); residency != nullptr) {
        residency->shutdown(host);
        app.presentation_->set_model_residency(nullptr);
    }
    app.arena_->reset();
    app.front_->prepared_arena().reset();
}

// The relay, the match UI, the controls, front end and settings, the match and network
// bookkeeping, the acceptance scenarios, the world presentation (its cosmetic world released
// through the host's physics) and the tooling.
void GameApplication::ShutdownSteps::match() {
    app.session_->reset_relay();
    app.match_ui_->overlay().reset();
    app.live_->reset();
    app.front_->screens() = GameFrontend{};
    app.front_->player_settings() = PlayerSettings{};
    app.arena_->local_launch().reset();
    app.session_->leave();
    app.arena_->hosted_team_size().reset();
    app.official_->reset();
    app.last_title_ready_.reset();
    app.hold_ = false;
    app.running_frames_ = 0;
    app.scenarios_->clear();
    if (app.started_) app.world_->retire(host);
    app.world_->reset();
    app.started_ = false;
    app.tooling_->reset();
}

}  // namespace drav_game_product
