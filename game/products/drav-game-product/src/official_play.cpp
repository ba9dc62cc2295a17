// The official-play component: the frame's official-play steps (the quick-play failure and its
// recovery, the admission after a hand-off, the official-join activation delay, and the community
// service with the network hand-off or, in a community UI scenario, its layout line), the
// quick-play automatic ready, and the launch's acceptance settings.

#include "drav_game_product/official_play.h"
#include "application_log.h"
#include "drav_client_network/network_config.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/frontend/connection_attempt.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_game_product/frontend_scenario.h"
#include "drav_game_product/live_command_shape.h"
#include "drav_game_product/network_support.h"
#include "drav_host_api/product_host.h"
#include "official_text.h"

#include <fmt/core.h>

#include <cmath>

namespace drav_game_product {
namespace {

// The values returned to the caller when a step cannot go on. 84 and 81 stand for a refused log
// line; 65 stands for a refused line or a true result from the pending control's confirmation.
constexpr std::uint32_t kOfficialLineFailed = 84;
constexpr std::uint32_t kQuickPlayReadyFailed = 65;
constexpr std::uint32_t kScenarioLineFailed = 81;
// Compared with the sum of the frame deltas, not with a clock, so time in which no update runs
// does not count.
constexpr float kAdmissionSeconds = 180.0f;
constexpr std::string_view kTimeoutCode = "official-admission-timeout";
// Fixed text, so unlike the diagnostics built in failure() it carries no attempt number and no
// last stage.
constexpr std::string_view kTimeoutDiagnostics =
    "DRAV-QP-v1 stage=failed code=official-admission-timeout ack=pending";
using official_text::kConnecting;
constexpr std::string_view kPreparing =
    "Connected. Preparing the arena and waiting for your player slot\u2026";

// The empty result for other kinds is a signal: community() takes it to mean that the normal
// community service runs and not a layout scenario.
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

// One update's working set, built on the stack by update(). It holds references to the component,
// the host and the caller's arguments, so it must not be kept beyond that call.
struct OfficialPlay::Steps {
    OfficialPlay& play;
    drav_host_api::ProductHost& host;
    OfficialPlayActions& app;
    float delta;
    const OfficialHealth& health;

    // Turns a refused write into error 84. The steps pass it straight up, which ends the frame's
    // remaining steps.
    std::expected<void, std::uint32_t> line(std::string_view target, const std::string& text) {
        if (!application_log::write(host, 1, target, text)) {
            return std::unexpected(kOfficialLineFailed);
        }
        return {};
    }

    // The common end of a failed attempt, reached from failure() and from the admission's timeout.
    // It leaves for the title first and then opens the recovery screen over it, so the order of
    // the two calls matters. Both views point into strings the caller keeps alive until the
    // return.
    std::expected<void, std::uint32_t> recovery(std::string_view code,
                                                std::string_view diagnostics) {
        // Read before return_to_title(), so what follows does not depend on what that call leaves
        // in the quick-play state. The handled mark and the stage are written back; the active
        // flag goes to the recovery screen.
        const bool active = play.quick_play_.active;
        const bool handled = play.quick_play_.terminal_handled;
        const QuickPlayStage stage = play.quick_play_.stage;
        app.return_to_title();
        // The failure stays handled until the next hand-off.
        play.quick_play_.terminal_handled = handled;
        play.quick_play_.stage = stage;
        app.screens().enter_quick_play_recovery(code, diagnostics);
        // The recovery entry is optional and is tested again here before it is told whether a
        // quick-play attempt was running.
        if (app.screens().quick_play_recovery) {
            app.screens().quick_play_recovery->quick_play_attempt = active;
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
                                play.lobby_.configuration.has_value(), diagnostics));
    }

    // The quick-play failure: its lines, then the recovery.
    std::expected<void, std::uint32_t> failure() {
        // The health can stay failed for many frames. The handled mark lets the failure through
        // once, and later frames leave here.
        if (!health.failed || play.quick_play_.terminal_handled) return {};
        const std::uint64_t attempt = health.attempt.value_or(0);
        // Taken before the stage becomes Failed below, so that "last=" names the stage the attempt
        // had reached.
        const std::string_view stage = quick_play_stage_name(play.quick_play_.stage);
        std::string code;
        std::string diagnostics;
        // A plain code wins over the detailed record. With neither, the step returns without
        // setting the handled mark, so a later frame that brings a code or a detail can still
        // report the failure.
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
        // Set before the first write, so a refused line does not make the next frame report the
        // same failure again, and before recovery(), which saves this mark and restores it.
        play.quick_play_.terminal_handled = true;
        play.quick_play_.stage = QuickPlayStage::Failed;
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

    // The admission after a hand-off, until the local player is in play or its time runs out.
    std::expected<void, std::uint32_t> admission() {
        auto& qp = play.quick_play_;
        // State 1 is an admission in progress. Success and timeout both set it to 0, so the step
        // then does nothing until the state is 1 again.
        if (qp.admission_state != 1) return {};
        // A connection alone is not enough: the server's map must be shown and the local player in
        // play before the screen changes to the match.
        if (health.connected && app.server_map_shown() && app.local_player_in_play()) {
            qp.admission_state = 0;
            app.screens().set_screen(FrontendScreen::InMatch);
            app.screens().official_message.clear();
            app.screens().official_progress.clear();
            return {};
        }
        // A NaN added here would stay in the timer and make the comparison below false for good,
        // so the time would never run out. Infinite, zero and negative deltas are left out as
        // well.
        if (std::isfinite(delta) && delta > 0.0f) qp.admission_timer += delta;
        // The limit itself counts as run out: a timer at 179.5 and a delta of 0.5 give 180.0,
        // which ends the admission.
        if (qp.admission_timer >= kAdmissionSeconds) {
            qp.admission_state = 0;
            // Set before recovery(), which carries the mark across the return to the title.
            // Without it, a failed health in a later frame would start a second recovery through
            // failure().
            qp.terminal_handled = true;
            return recovery(kTimeoutCode, kTimeoutDiagnostics);
        }
        // Written again on each waiting frame, so the message moves from connecting to preparing
        // as soon as the session connects, and the progress text follows the timer.
        app.screens().set_screen(FrontendScreen::OfficialPlay);
        app.screens().official_message = std::string(health.connected ? kPreparing : kConnecting);
        app.screens().official_progress =
            frontend::official_progress_text(qp.endpoint, health.connected, qp.admission_timer);
        return {};
    }

    // The official-join activation delay, once the local player is in play.
    std::expected<void, std::uint32_t> activation_delay() {
        // State 0 is idle, 1 is armed but not started, and 2 is counting down.
        if (play.activation_state_ != 1 && play.activation_state_ != 2) return {};
        if (!health.connected || !app.local_player_in_play()) return {};
        const float configured = play.activation_delay_.value_or(0.0f);
        const std::uint8_t player = app.local_player();
        // The start line belongs to state 1 alone. If its write is refused, the state stays 1 and
        // the countdown is not loaded, so the next call begins the start again.
        if (play.activation_state_ == 1) {
            if (auto done =
                    line("official-join", fmt::format("[official-join] activation-delay started "
                                                      "seconds={} player={} transportPumping=true",
                                                      configured, player));
                !done) {
                return done;
            }
            play.activation_remaining_ = configured;
        }
        // The frame that starts the delay also spends its own delta. With 1.5 seconds and deltas
        // of 0.5, the remaining time goes 1.0, 0.5, 0.0, and the third call completes it. A delta
        // that is negative or not finite counts as zero.
        const float step = std::isfinite(delta) ? std::max(delta, 0.0f) : 0.0f;
        play.activation_remaining_ = std::max(play.activation_remaining_ - step, 0.0f);
        // A configured delay of zero never gets past this test, so it starts and completes within
        // one call.
        if (play.activation_remaining_ > 0.0f) {
            play.activation_state_ = 2;
            return {};
        }
        play.activation_state_ = 0;
        if (auto done = line("official-join",
                             fmt::format("[official-join] activation-delay complete seconds={} "
                                         "player={}",
                                         configured, player));
            !done) {
            return done;
        }
        app.screens().set_screen(FrontendScreen::InMatch);
        app.screens().official_message.clear();
        app.screens().official_progress.clear();
        return {};
    }

    // The network hand-off of a quick-play placement: the lobby's placement becomes the
    // client network's configuration for the lobby's current attempt.
    void handoff() {
        // Runs after the poll and needs both a quick-play join and a placement; until the two are
        // there it leaves the lobby untouched.
        auto& lobby = play.lobby_;
        if (!lobby.quick_play_join || !lobby.placement) return;
        // The result can be an error or hold no configuration. Both cases, and a network switch
        // that is refused, end in the reset at the bottom.
        auto taken = lobby.take_network_config_for_attempt(lobby.quick_play_attempts);
        // Cleared before the result is looked at, so one join leads to one hand-off whether or not
        // it succeeds.
        lobby.quick_play_join = false;
        if (taken && *taken && app.switch_network(**taken)) {
            play.quick_play_.start_attempt();
            // Written after start_attempt(), so that starting the attempt cannot overwrite the new
            // endpoint. admission() reads it later for the progress text.
            play.quick_play_.endpoint = frontend::endpoint_text((**taken).endpoint());
            // The first texts of the attempt, for no connection and zero elapsed time. admission()
            // has already run in this frame, so it takes over from the next update.
            app.screens().official_progress =
                frontend::official_progress_text(play.quick_play_.endpoint, false, 0.0f);
            app.screens().set_screen(FrontendScreen::OfficialPlay);
            app.screens().official_message = std::string(kConnecting);
            return;  // the configuration wipes its ticket and key as it is dropped
        }
        // Drops the whole quick-play state, its active flag included, and then tells the lobby,
        // which keeps its own record of the hand-off.
        play.quick_play_ = QuickPlayControl{};
        lobby.network_handoff_failed();
    }

    // Does one of two jobs. In a named UI scenario it writes a single layout line and leaves the
    // lobby unpolled; otherwise it polls the lobby, shows its state and tries the hand-off.
    std::expected<void, std::uint32_t> community() {
        const auto* scenario = app.launch_scenario();
        const std::string_view name =
            scenario ? scenario_name(scenario->kind()) : std::string_view();
        if (!name.empty()) {
            // The line is written once. Until the display metrics can be read and are valid, the
            // step returns success and tries again in the next frame.
            if (play.quick_play_ui_line_) return {};
            const auto metrics = host.read_display_metrics();
            if (!metrics || !metrics->is_valid()) return {};
            // The density comes from the drawable width alone: 3840 pixels give 2.0, and 2560 give
            // 1.0.
            const float density = metrics->drawable_width >= 3000 ? 2.0f : 1.0f;
            const std::string text = fmt::format(
                "[quick-play-ui] scenario={} state=layout-verified viewport={}x{} density={:.1f}",
                name, metrics->drawable_width, metrics->drawable_height, density);
            if (!application_log::write(host, 1, "quick-play-ui", text)) {
                return std::unexpected(kScenarioLineFailed);
            }
            play.quick_play_ui_line_ = true;
            return {};
        }
        // The order matters: the poll brings in new lobby state, the snapshot puts it on the
        // screens, and the hand-off then uses up the placement. The screens therefore see the
        // lobby as it was before the hand-off.
        play.lobby_.poll(host, host);
        app.screens().synchronize_community(play.lobby_.snapshot(host.community_http_supported()));
        handoff();
        const auto& configuration = play.lobby_.configuration;
        // Passes a view of the lobby's own string, or nothing when no community service is
        // configured.
        app.screens().refresh_official(
            host, configuration ? std::optional<std::string_view>(configuration->base_address)
                                : std::nullopt);
        return {};
    }
};

OfficialPlay::OfficialPlay() = default;
OfficialPlay::~OfficialPlay() = default;

// Prepares for a launch into a network game. The community settings and the other quick-play
// fields stay as they are.
void OfficialPlay::arm_network_launch(std::uint16_t delay_ms, bool quick_play,
                                      bool teammate_label) {
    // Cleared first, because a delay of 0 ms arms nothing and an earlier launch's delay would
    // otherwise remain. A delay of 1500 ms becomes 1.5 seconds.
    activation_delay_.reset();
    activation_state_ = 0;
    if (delay_ms > 0) arm_activation_delay(static_cast<float>(delay_ms) / 1000.0f);
    quick_play_.active = quick_play;
    teammate_label_ = teammate_label;
}

// Prepares for a launch without a network game. The lobby is configured either way: with no
// community launch it gets an empty configuration, which replaces an earlier one.
void OfficialPlay::arm_local_launch(std::optional<CommunityLaunch> community) {
    community_ = std::move(community);
    if (community_) {
        lobby_.configure(CommunityConfiguration{
            community_->base_url, community_->packaged
                                      ? CommunityConfiguration::Source::PackagedProduction
                                      : CommunityConfiguration::Source::Explicit});
    } else {
        lobby_.configure(std::nullopt);
    }
    activation_delay_.reset();
    activation_state_ = 0;
    quick_play_.active = false;
    teammate_label_ = false;
}

// Arms the delay without starting it. The remaining time stays zero until activation_delay() sees
// a connected session with the local player in play, so time spent joining is not taken off the
// delay.
void OfficialPlay::arm_activation_delay(float seconds) noexcept {
    activation_delay_ = seconds;
    activation_state_ = 1;
    activation_remaining_ = 0.0f;
}

// Runs the frame's steps in a fixed order and stops at the first error; a step with nothing to do
// returns success. The failure comes first, so its recovery precedes the other steps. The
// community step comes last, so an attempt it starts is first judged in the next update, with that
// update's health.
std::expected<void, std::uint32_t> OfficialPlay::update(drav_host_api::ProductHost& host,
                                                        OfficialPlayActions& actions, float delta,
                                                        const OfficialHealth& health) {
    Steps steps{*this, host, actions, delta, health};
    if (auto done = steps.failure(); !done) return done;
    if (auto done = steps.admission(); !done) return done;
    if (auto done = steps.activation_delay(); !done) return done;
    return steps.community();
}

// Feeds one observation to the automatic ready and carries out what it asks for. The ready request
// goes into the command before the line is written, so the command may already be changed when an
// error is returned.
std::expected<void, std::uint32_t> OfficialPlay::quick_play_ready(
    drav_host_api::ProductHost& host, const QuickPlayReadyObservation& seen, LiveCommand& command) {
    const auto step = quick_play_ready_.observe(seen);
    if (step.ready) request_ready(command);
    if (step.line && !application_log::write(host, 1, "quick-play", *step.line)) {
        return std::unexpected(kQuickPlayReadyFailed);
    }
    // The confirmation is called only when the step asks for it, and here a true result means an
    // error.
    if (step.confirm &&
        quick_play_.confirm_pending_control(host, seen.epoch, seen.slot_occupied, seen.player)) {
        return std::unexpected(kQuickPlayReadyFailed);
    }
    return {};
}

// Shutdown: back to a launch without a community service, a delay or an attempt. The lobby
// itself stops with the arenas, through the host.
void OfficialPlay::reset() {
    community_.reset();
    activation_delay_.reset();
    teammate_label_ = false;
    quick_play_ = QuickPlayControl{};
    // The remaining time needs no reset: state 0 keeps it from being read, and the next start from
    // state 1 loads it again.
    activation_state_ = 0;
}

}  // namespace drav_game_product
