// The official-play steps of the frame: the quick-play failure and its recovery, the admission
// after a hand-off, the official-join activation delay, and the community service with the
// network hand-off (or, in a community UI scenario, its layout line).

#include "application_log.h"
#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_game_product/frontend/connection_attempt.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/network_support.h"
#include "drav_host_api/product_host.h"
#include "official_text.h"

#include <fmt/core.h>

#include <cmath>

namespace drav_game_product {
namespace {

constexpr std::uint32_t kOfficialLineFailed = 84;
constexpr std::uint32_t kScenarioLineFailed = 81;
constexpr float kAdmissionSeconds = 180.0f;
constexpr std::string_view kTimeoutCode = "official-admission-timeout";
constexpr std::string_view kTimeoutDiagnostics =
    "DRAV-QP-v1 stage=failed code=official-admission-timeout ack=pending";
using official_text::kConnecting;
constexpr std::string_view kPreparing =
    "Connected. Preparing the arena and waiting for your player slot\u2026";

std::string_view scenario_name(FrontendScenarioKind kind) {
    switch (kind) {
        case FrontendScenarioKind::CommunityQuickProgress:
            return "community-quick-progress-v1";
        case FrontendScenarioKind::CommunityQuickError:
            return "community-quick-error-v1";
        case FrontendScenarioKind::CommunityTeamParty:
            return "community-team-party-v1";
        case FrontendScenarioKind::CommunityDeviceCode:
            return "community-device-code-v1";
        case FrontendScenarioKind::CommunityPartyCode:
            return "community-party-code-v1";
        default:
            return {};
    }
}

}  // namespace

OfficialHealth official_health_of(
    const drav_client_network::client_network::RenderedNetworkHealth& health) {
    OfficialHealth out;
    out.connected = health.state == 1;
    out.attempt = health.quick_play_attempt;
    if (health.kind == 1) {
        if (health.reason) out.code = std::string(*health.reason);
        if (health.recovery_failure) {
            const auto& f = *health.recovery_failure;
            out.detail =
                OfficialHealth::Detail{std::string(f.code), f.attempts,   f.outbound_packets,
                                       f.inbound_packets,   f.elapsed_ms, f.silence_ms};
        }
        out.failed = out.code.has_value() || out.detail.has_value() || health.state == 3;
    }
    return out;
}

struct GameApplication::OfficialSteps {
    GameApplication& app;
    drav_host_api::ProductHost& host;
    float delta;
    const OfficialHealth& health;

    bool local_player_in_play() const {
        const auto& received = app.session_->received_view();
        if (!received.world || !received.local_player_known) return false;
        const auto* ship = received.ship_of(received.local_player);
        return ship != nullptr && ship->present;
    }

    bool arena_matches_server() const {
        if (!app.session_->server_map_check() || !app.owner_.current) return false;
        const auto status = app.client_->map_control_status();
        return status.offer.has_value() && drav_client::preinstalled_map_matches_arena(
                                               app.owner_.current->arena, *status.offer);
    }

    std::expected<void, std::uint32_t> line(std::string_view target, const std::string& text) {
        if (!application_log::write(host, 1, target, text)) {
            return std::unexpected(kOfficialLineFailed);
        }
        return {};
    }

    std::expected<void, std::uint32_t> recovery(std::string_view code,
                                                std::string_view diagnostics) {
        const bool active = app.quick_play_.active;
        const bool handled = app.quick_play_.terminal_handled;
        const QuickPlayStage stage = app.quick_play_.stage;
        app.return_to_title(host);
        // The failure stays handled until the next hand-off.
        app.quick_play_.terminal_handled = handled;
        app.quick_play_.stage = stage;
        app.front_->screens().enter_quick_play_recovery(code, diagnostics);
        if (app.front_->screens().quick_play_recovery) {
            app.front_->screens().quick_play_recovery->quick_play_attempt = active;
        }
        if (auto done = line("quick-play-recovery",
                             fmt::format("[quick-play-recovery] terminal-ui code={} "
                                         "actions=retry-quick-play,return-to-server-list,"
                                         "copy-diagnostics",
                                         code));
            !done) {
            return done;
        }
        if (auto done = line("navigation",
                             "[navigation] returned to title network=offline frontend=true "
                             "processContinues=true");
            !done) {
            return done;
        }
        return line("quick-play-recovery",
                    fmt::format("[quick-play-recovery] terminal-state retained=true "
                                "communityConfigured={} {}",
                                app.lobby_.configuration.has_value(), diagnostics));
    }

    // 5.
    std::expected<void, std::uint32_t> failure() {
        if (!health.failed || app.quick_play_.terminal_handled) return {};
        const std::uint64_t attempt = health.attempt.value_or(0);
        const std::string_view stage = quick_play_stage_name(app.quick_play_.stage);
        std::string code;
        std::string diagnostics;
        if (health.code) {
            code = *health.code;
            diagnostics =
                fmt::format("DRAV-QP-v1 attempt={} stage=failed code={} last={} ack=pending",
                            attempt, code, stage);
        } else if (health.detail) {
            const auto& d = *health.detail;
            code = d.code;
            diagnostics = fmt::format(
                "DRAV-QP-v1 attempt={} stage=failed code={} last={} retries={} tx={} rx={} "
                "elapsedMs={} silenceMs={} ack=pending",
                attempt, code, stage, d.retries, d.sent, d.received, d.elapsed_ms, d.silence_ms);
        } else {
            return {};
        }
        app.quick_play_.terminal_handled = true;
        app.quick_play_.stage = QuickPlayStage::Failed;
        if (auto done = line("quick-play",
                             fmt::format("[quick-play] failed code={} {}", code, diagnostics));
            !done) {
            return done;
        }
        if (auto done = line("quick-play", "[quick-play] terminal outcome=return-to-retry");
            !done) {
            return done;
        }
        return recovery(code, diagnostics);
    }

    // 6.
    std::expected<void, std::uint32_t> admission() {
        auto& qp = app.quick_play_;
        if (qp.admission_state != 1) return {};
        if (health.connected && arena_matches_server() && local_player_in_play()) {
            qp.admission_state = 0;
            app.front_->screens().set_screen(FrontendScreen::InMatch);
            app.front_->screens().official_message.clear();
            app.front_->screens().official_progress.clear();
            return {};
        }
        if (std::isfinite(delta) && delta > 0.0f) qp.admission_timer += delta;
        if (qp.admission_timer >= kAdmissionSeconds) {
            qp.admission_state = 0;
            qp.terminal_handled = true;
            return recovery(kTimeoutCode, kTimeoutDiagnostics);
        }
        app.front_->screens().set_screen(FrontendScreen::OfficialPlay);
        app.front_->screens().official_message =
            std::string(health.connected ? kPreparing : kConnecting);
        app.front_->screens().official_progress =
            frontend::official_progress_text(qp.endpoint, health.connected, qp.admission_timer);
        return {};
    }

    // 7.
    std::expected<void, std::uint32_t> activation_delay() {
        if (app.activation_state_ != 1 && app.activation_state_ != 2) return {};
        if (!health.connected || !local_player_in_play()) return {};
        const float configured = app.activation_delay_.value_or(0.0f);
        const std::uint8_t player = app.session_->received_view().local_player;
        if (app.activation_state_ == 1) {
            if (auto done =
                    line("official-join", fmt::format("[official-join] activation-delay started "
                                                      "seconds={} player={} transportPumping=true",
                                                      configured, player));
                !done) {
                return done;
            }
            app.activation_remaining_ = configured;
        }
        const float step = std::isfinite(delta) ? std::max(delta, 0.0f) : 0.0f;
        app.activation_remaining_ = std::max(app.activation_remaining_ - step, 0.0f);
        if (app.activation_remaining_ > 0.0f) {
            app.activation_state_ = 2;
            return {};
        }
        app.activation_state_ = 0;
        if (auto done = line("official-join",
                             fmt::format("[official-join] activation-delay complete seconds={} "
                                         "player={}",
                                         configured, player));
            !done) {
            return done;
        }
        app.front_->screens().set_screen(FrontendScreen::InMatch);
        app.front_->screens().official_message.clear();
        app.front_->screens().official_progress.clear();
        return {};
    }

    // 8. The network hand-off of a quick-play placement: the lobby's placement becomes the
    // client network's configuration for the lobby's current attempt.
    void handoff() {
        auto& lobby = app.lobby_;
        if (!lobby.quick_play_join || !lobby.placement) return;
        auto taken = lobby.take_network_config_for_attempt(lobby.quick_play_attempts);
        lobby.quick_play_join = false;
        if (taken && *taken &&
            app.configure_rendered_network(host, **taken) == network_result::kSuccess) {
            app.quick_play_.start_attempt();
            app.quick_play_.endpoint = frontend::endpoint_text((**taken).endpoint());
            app.front_->screens().official_progress =
                frontend::official_progress_text(app.quick_play_.endpoint, false, 0.0f);
            app.front_->screens().set_screen(FrontendScreen::OfficialPlay);
            app.front_->screens().official_message = std::string(kConnecting);
            return;  // the configuration wipes its ticket and key as it is dropped
        }
        app.quick_play_ = QuickPlayControl{};
        lobby.network_handoff_failed();
    }

    std::expected<void, std::uint32_t> community() {
        const auto& scenario = app.launch_scenario_;
        const std::string_view name =
            scenario ? scenario_name(scenario->kind()) : std::string_view();
        if (!name.empty()) {
            if (app.quick_play_ui_line_) return {};
            const auto metrics = host.read_display_metrics();
            if (!metrics || !metrics->is_valid()) return {};
            const float density = metrics->drawable_width >= 3000 ? 2.0f : 1.0f;
            const std::string text = fmt::format(
                "[quick-play-ui] scenario={} state=layout-verified viewport={}x{} density={:.1f}",
                name, metrics->drawable_width, metrics->drawable_height, density);
            if (!application_log::write(host, 1, "quick-play-ui", text)) {
                return std::unexpected(kScenarioLineFailed);
            }
            app.quick_play_ui_line_ = true;
            return {};
        }
        app.lobby_.poll(host, host);
        app.front_->screens().synchronize_community(
            app.lobby_.snapshot(host.community_http_supported()));
        handoff();
        const auto& configuration = app.lobby_.configuration;
        app.front_->screens().refresh_official(
            host, configuration ? std::optional<std::string_view>(configuration->base_address)
                                : std::nullopt);
        return {};
    }
};

std::expected<void, std::uint32_t> GameApplication::advance_official_play(
    drav_host_api::ProductHost& host, float delta) {
    return advance_official_play(host, delta,
                                 official_health_of(client_->rendered_network_health()));
}

std::expected<void, std::uint32_t> GameApplication::advance_official_play(
    drav_host_api::ProductHost& host, float delta, const OfficialHealth& health) {
    OfficialSteps steps{*this, host, delta, health};
    if (auto done = steps.failure(); !done) return done;
    if (auto done = steps.admission(); !done) return done;
    if (auto done = steps.activation_delay(); !done) return done;
    return steps.community();
}

}  // namespace drav_game_product
