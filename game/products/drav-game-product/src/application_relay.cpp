// The relay's step of the frame: the session's intake of the server's messages, then confirm the
// offered map, sample the relay, reconcile the arena's sounds and write the network lines.

#include "application_failures.h"
#include "application_log.h"
#include "application_music.h"
#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_core/float_text.h"
#include "drav_game_product/arena_library.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/official_play.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/relay_quick_play.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_server/rendered/authority.h"

#include <fmt/format.h>

#include <span>

namespace drav_game_product {

namespace {

// The failing step chooses the code the frame ends with: 61 for sampling, 66 for the music lines,
// 75 for activating an arena or writing its lines, and 90 for sound residency.
constexpr std::uint8_t kRelayError = 61;
using application_failure::kNetworkLine;
constexpr std::uint8_t kMusicLine = 66;
constexpr std::uint8_t kArenaActivation = 75;
constexpr std::uint8_t kSoundResidency = 90;
constexpr std::string_view kLoadingArenaText = "Loading arena — preparing buildings and terrain";

// A present value is wrapped and a missing one is spelled out, so 12 becomes Some(12) and an empty
// optional becomes None. A zero therefore stays distinct from no value.
template <class Unsigned>
std::string optional_text(const std::optional<Unsigned>& value) {
    if (!value) return "None";
    return fmt::format("Some({})", *value);
}

std::string optional_float(const std::optional<double>& value) {
    if (!value) return "None";
    return fmt::format("Some({})", drav_core::text::shortest_float(*value).view());
}

}  // namespace

// The relay's step of one frame, in the order it runs: each step reads what the ones before it
// left here and fails with an application error code.
struct GameApplication::RelaySteps {
    using Step = std::expected<void, std::uint8_t>;

    GameApplication& app;
    drav_host_api::ProductHost& host;
    double time;
    float dt;
    // Passed on to sample_world only; the other steps do not read it.
    std::optional<float> clock_dt;
    RenderedPresentationRelay& relay;
    RelayIntakeRecords& records;
    // The client confirms the server's map itself (a joined match, not a hosted one).
    bool runs_map_control = false;
    // The server's offer is the arena shown.
    bool offer_matches = false;

    bool joined() const { return app.session_->joined(); }

    Step run();
    Step intake();
    Step confirm_map();
    Step hold_for_shown_map(const drav_client::ClientMapStatus& status,
                            const drav_protocol::MapOffer& offer);
    Step prepare_offered_map(const drav_protocol::MapOffer& offer);
    Step activate_requested_map(RequestedReady ready);
    void withdraw_offer();
    void report_map_failure(const drav_protocol::MapOffer& offer, std::string_view step,
                            const GameArenaLibraryError& error);
    Step observe_music_residency();
    Step sample();
    Step reconcile_sounds();
    Step log_interpolation();
    Step log_snapshot_ages();
    Step present_owner();
    Step drain_music_lines();
};

// The table's order is part of the logic. confirm_map sets the two flags that sample uses to
// decide on prediction, and sample comes before the steps that reconcile the relay's sounds and
// log its telemetry. The first error ends the frame's sequence, so the steps after it do not run.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::run() {
    using StepFn = Step (RelaySteps::*)();
    static constexpr StepFn kSteps[] = {
        &RelaySteps::intake,
        &RelaySteps::confirm_map,
        &RelaySteps::observe_music_residency,
        &RelaySteps::sample,
        &RelaySteps::reconcile_sounds,
        &RelaySteps::log_interpolation,
        &RelaySteps::log_snapshot_ages,
        &RelaySteps::present_owner,
        &RelaySteps::drain_music_lines,
    };
    for (const StepFn step : kSteps) {
        if (auto done = (this->*step)(); !done) return done;
    }
    return {};
}

// The session's intake: the messages queued for the relay and an official match's authenticated
// handle.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::intake() {
    // The session gets a null client until the client is initialised, so messages are still taken
    // without one.
    return app.session_->take_messages(host, time,
                                       app.client_initialised_ ? app.client_.get() : nullptr);
}

// Only an offer handed to the library is withdrawn, so that a frame without an offer never
// disturbs the library's other work.
void GameApplication::RelaySteps::withdraw_offer() {
    if (app.arena_->library() && records.requested_offer)
        app.arena_->library()->withdraw_requested();
    // The record is cleared even without a library, so an offer that returns later counts as new.
    records.requested_offer.reset();
}

// The server hears the reason; the player's log keeps the arena, the step and the error.
void GameApplication::RelaySteps::report_map_failure(const drav_protocol::MapOffer& offer,
                                                     std::string_view step,
                                                     const GameArenaLibraryError& error) {
    (void)application_log::write(
        host, 3, "arena",
        fmt::format("[arena] requested map preparation failed id={} step={} error={}",
                    offer.fields().arena_id.as_str(), step, debug_string(error)));
    // Gameplay and artifact are taken from the offer, not from the arena shown, so the server can
    // tell which map failed.
    drav_client::ClientMapReport report;
    report.kind = drav_protocol::MapStatusKind::Failed;
    report.reason = map_status_reason(error);
    report.gameplay = offer.fields().gameplay;
    report.artifact = offer.fields().artifact;
    (void)app.client_->submit_rendered_map_report(report);
}

// The server's offered map: the arena shown is confirmed, another preinstalled one is prepared
// by the library, and anything else withdraws what the library was asked for.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::confirm_map() {
    // Computed before the early returns, so the flag is right even on a frame without an offer. A
    // hosted match leaves it false, which also turns prediction off in sample.
    runs_map_control =
        !app.session_->hosted() && app.client_initialised_ && app.client_ && joined();
    if (!app.client_initialised_ || !app.client_) return {};
    const auto status = app.client_->map_control_status();
    const auto& offer = status.offer;
    // An offer with any other transfer policy is treated like no offer at all: a request made
    // earlier is withdrawn and the frame goes on.
    if (!offer ||
        offer->fields().transfer_policy != drav_protocol::MapTransferPolicy::Preinstalled) {
        withdraw_offer();
        return {};
    }
    // The shown arena is tested before anything is prepared, so an offer it already satisfies
    // never reaches the library. A request still open is withdrawn, since its result is no longer
    // needed.
    if (app.arena_->owner().current &&
        drav_client::preinstalled_map_matches_arena(app.arena_->owner().current->arena, *offer)) {
        offer_matches = true;
        withdraw_offer();
        return hold_for_shown_map(status, *offer);
    }
    // A refused offer is neither queued nor polled; the step ends without an error.
    if (status.action.kind == drav_client::ClientMapAction::Kind::Refused) return {};
    if (!app.arena_->library()) {
        // A map that cannot be prepared is reported to the server and returns success, so the rest
        // of the frame still runs. The same holds for the queue and prepare failures below.
        report_map_failure(*offer, "library",
                           GameArenaLibraryError::of(GameArenaLibraryErrorKind::Unavailable));
        return {};
    }
    return prepare_offered_map(*offer);
}

// The server's map is the one shown: the scene is held only until the map control reports it
// ready, and the pilot may fly.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::hold_for_shown_map(
    const drav_client::ClientMapStatus& status, const drav_protocol::MapOffer& offer) {
    if (runs_map_control) {
        app.session_->confirm_server_map();
        const bool confirmed = app.client_->confirm_active_map(host, offer);
        // The line needs both a successful confirmation and the Preinstalled action. A frame that
        // fails either condition writes nothing and still succeeds; only a refused line is an
        // error.
        if (confirmed && status.action.kind == drav_client::ClientMapAction::Kind::Preinstalled &&
            !application_log::write(host, 1, "arena",
                                    "[arena] admission-ready geometry=complete "
                                    "world=withheld")) {
            return std::unexpected(kArenaActivation);
        }
    } else if (auto& loading = app.official_->loading_status()) {
        // Reached when this process does not run the map control itself. The text and stage change
        // only if official play has a loading status to show.
        loading->text = kLoadingArenaText;
        loading->stage = 3;
    }
    return {};
}

// The offer is queued once with the library, which is polled every frame until the arena is
// ready.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::prepare_offered_map(
    const drav_protocol::MapOffer& offer) {
    // An empty record compares unequal to any offer, so the first one is queued. While the same
    // offer stands, later frames skip to the poll; a different offer is queued in its place.
    if (records.requested_offer != offer) {
        if (auto started = app.arena_->library()->queue_requested(offer); !started) {
            report_map_failure(offer, "queue", started.error());
            return {};
        }
        records.requested_offer = offer;
    }
    auto polled = app.arena_->library()->poll();
    if (!polled) {
        report_map_failure(offer, "prepare", polled.error());
        return {};
    }
    // Two results are nested here: the outer one carries the library's error, the inner one is
    // empty while preparation is still going on. Only a filled inner value leads to activation.
    if (!*polled) return {};
    return activate_requested_map(std::move(**polled));
}

GameApplication::RelaySteps::Step GameApplication::RelaySteps::activate_requested_map(
    RequestedReady ready) {
    // The owner takes the candidate over before activation and gives back a reference to it, so
    // the candidate outlives the ready value passed in.
    GameArenaCandidate& candidate = app.arena_->owner().adopt_pending(std::move(ready.candidate));
    if (!app.activate_arena_for_runtime(host, &candidate)) {
        return std::unexpected(kArenaActivation);
    }
    // Once activated, the arena is read from the owner's current slot; the adopted candidate
    // serves only when that slot is empty. The presentation and the log line then describe the
    // same arena.
    const GameArenaCandidate* active =
        app.arena_->owner().current ? app.arena_->owner().current.get() : &candidate;
    if (auto configured = app.configure_arena_presentation(active, {}); !configured) {
        return std::unexpected(static_cast<std::uint8_t>(configured.error()));
    }
    std::string digest;
    // Two digits per byte with a leading zero, so 10 becomes 0a and the digest's length does not
    // depend on its values.
    for (const std::uint8_t byte : active->arena.artifact_sha256) {
        digest += fmt::format("{:02x}", byte);
    }
    const std::string line = fmt::format("[arena] activated preinstalled id={} artifact={}",
                                         active->arena.arena_id, digest);
    if (!application_log::write(host, 1, "arena", line)) {
        return std::unexpected(kArenaActivation);
    }
    // Cleared only after activation, presentation and the log line have all succeeded. The library
    // is not asked to withdraw, as it has already delivered the candidate.
    records.requested_offer.reset();
    return {};
}

GameApplication::RelaySteps::Step GameApplication::RelaySteps::observe_music_residency() {
    // Runs after confirm_map, which may have configured the presentation for another arena in this
    // same frame, and before the world is sampled. A missing presentation makes the residency
    // answer Pending.
    relay.music().observe_residency(
        application_music::PresentationResidency(app.presentation_.get()));
    return {};
}

// The local command of this frame, then the world sampled from the relay.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::sample() {
    // Zero tells the relay that there is no new input. If the last frame seen was 41 and the
    // client is at 42, 42 is passed; if the client is still at 42 next time, 0 is passed.
    std::uint64_t input_frame = 0;
    LivePilotControls controls{};
    bool boost_cue = false;
    if (app.client_initialised_ && app.client_) {
        const std::uint64_t latest = app.client_->latest_input_frame();
        if (latest != records.last_input_frame) input_frame = latest;
        records.last_input_frame = latest;
        // The controls are read whether or not the input frame is new, so held controls still
        // reach the relay on a frame that passes 0.
        controls = app.client_->pilot_controls().flight;
        const auto& actions = app.client_->input_runtime().snapshot().actions;
        boost_cue = actions[static_cast<std::size_t>(drav_player_input::DravAction::Boost)].pressed;
    }
    relay.set_local_command(input_frame, controls);
    // Prediction needs a joined match whose offered map is the arena shown. Predicting in a
    // different arena would move the ship through geometry the server does not have.
    const bool predict = runs_map_control && offer_matches;

    std::optional<RelayArena> arena;
    if (app.arena_->owner().current) {
        // This holds a pointer into the owner's current arena, so that arena must not be replaced
        // before sample_world returns.
        arena = RelayArena{&app.arena_->owner().current->arena.data,
                           app.arena_->owner().current->arena.source_gameplay_sha256};
    }
    if (auto sampled =
            relay.sample_world(arena ? &*arena : nullptr, time, dt, boost_cue, predict, clock_dt);
        !sampled) {
        const std::string line =
            "[presentation-relay] phase=sample error=" + debug_text(sampled.error());
        (void)application_log::write(host, 3, "presentation-relay", line);
        return std::unexpected(kRelayError);
    }
    return {};
}

GameApplication::RelaySteps::Step GameApplication::RelaySteps::reconcile_sounds() {
    // Without a presentation there is nothing to reconcile, and the step succeeds.
    if (app.presentation_ && !app.presentation_->reconcile_audio(relay.audio_frame().sources())) {
        return std::unexpected(kSoundResidency);
    }
    return {};
}

// The interpolation line, whenever its phase, underruns or discontinuities change and every
// 10 s.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::log_interpolation() {
    const auto telemetry = relay.interpolator().telemetry();
    auto& log = relay.interpolation_log();
    const auto phase = static_cast<std::uint8_t>(telemetry.phase);
    // An Empty phase writes nothing, whatever else changed. Otherwise one difference is enough, or
    // a timer that has reached 10: with equal values, 9.9 stays silent and 10.0 writes.
    if (telemetry.phase == drav_client_network::WorldInterpolationPhase::Empty ||
        (phase == log.phase && telemetry.underruns == log.underruns &&
         telemetry.discontinuities == log.discontinuities && !(log.timer >= 10.0f))) {
        return {};
    }
    log.phase = phase;
    log.underruns = telemetry.underruns;
    log.discontinuities = telemetry.discontinuities;
    // The timer restarts on each line, including one caused by a change, so the 10 seconds count
    // from the last line and not from a fixed beat.
    log.timer = 0.0f;
    if (!application_log::write(host, 1, "network", interpolation_line(telemetry))) {
        return std::unexpected(kNetworkLine);
    }
    return {};
}

// The snapshot-age line of a joined match, every few seconds of a running interpolation; a game
// that hosts presents its own authority and writes none.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::log_snapshot_ages() {
    auto& ages = relay.snapshot_age_log();
    if (!(ages.timer >= SnapshotAgeLogState::kPeriodSeconds)) return {};
    const auto line = ages.line();
    // The line has to be built first, because this clears the collected ages. The reset also
    // happens when no line is written, so a hosting game starts a new period as well.
    ages = SnapshotAgeLogState{};
    if (joined() && line && !application_log::write(host, 1, "network", *line)) {
        return std::unexpected(kNetworkLine);
    }
    return {};
}

// The owner presentation's line, and the quick-play attempt's control confirmation.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::present_owner() {
    // The announcement pairs the acknowledged input with the player: first becomes ack in the line
    // below and second becomes player.
    const auto announced = relay.take_owner_announcement();
    if (!announced) return {};
    const std::uint64_t epoch = relay.replication_epoch();
    // Confirmation is skipped while the epoch is 0, but the owner line is still written.
    if (app.official_->quick_play().active && epoch != 0) {
        drav_client_network::RenderedNetworkHealth health{};
        if (app.client_initialised_ && app.client_) health = app.client_->rendered_network_health();
        // Comes before the owner line, so a failed confirmation returns its own code and that line
        // is not written.
        if (auto confirmed =
                confirm_quick_play_control(app.official_->quick_play(), host, relay, health, epoch,
                                           announced->first, announced->second.value);
            !confirmed) {
            return std::unexpected(confirmed.error());
        }
    }
    const std::string line = fmt::format(
        "[network] owner presentation active player={} ack={} "
        "mode=authoritative-interpolation",
        announced->second.value, announced->first);
    if (!application_log::write(host, 1, "network", line)) return std::unexpected(kNetworkLine);
    return {};
}

// Last in the table, so a refused music line cannot keep the world, the sounds or the owner from
// being handled in this frame.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::drain_music_lines() {
    if (!application_music::drain_lines(host, relay.music())) return std::unexpected(kMusicLine);
    return {};
}

std::expected<void, std::uint8_t> GameApplication::pump_presentation_relay(
    drav_host_api::ProductHost& host, double time, float dt, std::optional<float> clock_dt) {
    // The initializers follow the members' declaration order. The two map flags are left out and
    // start false on every call, while the relay and its records belong to the session and carry
    // over between frames.
    RelaySteps steps{*this, host, time, dt, clock_dt, session_->relay(), session_->relay_records()};
    return steps.run();
}

// Ticks and buffer measures that are not known yet print as None, so a latest tick of 120 reads
// latestTick=Some(120), and an absent one keeps its field in the line.
std::string interpolation_line(const drav_client_network::WorldInterpolationTelemetry& t) {
    return fmt::format(
        "[network] interpolation phase={} retainedFrames={} oldestTick={} latestTick={} "
        "renderTick={} bufferedTicks={} underruns={} discontinuities={} playbackRate={} "
        "filteredBufferedTicks={}",
        drav_client_network::world_interpolation::debug_name(t.phase), t.retained_frames,
        optional_text(t.oldest_tick), optional_text(t.latest_tick), optional_float(t.render_tick),
        optional_float(t.buffered_ticks), t.underruns, t.discontinuities,
        drav_core::text::fixed_float(t.playback_rate, 6).view(),
        optional_float(t.filtered_buffered_ticks));
}

}  // namespace drav_game_product
