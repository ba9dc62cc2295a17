// The relay's step of the frame: drain the server's messages into the presentation relay, confirm
// the offered map, sample the relay, reconcile the arena's sounds and write the network lines.

#include "application_log.h"
#include "application_music.h"
#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/relay_quick_play.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_scenarios/text.h"
#include "drav_server/rendered/authority.h"

#include <fmt/format.h>

#include <span>

namespace drav_game_product {

namespace {

constexpr std::uint8_t kRelayError = 61;
constexpr std::uint8_t kConfigurationUndecodable = 62;
constexpr std::uint8_t kNoClientIdentity = 63;
constexpr std::uint8_t kNetworkLine = 65;
constexpr std::uint8_t kMusicLine = 66;
constexpr std::uint8_t kArenaActivation = 75;
constexpr std::uint8_t kSoundResidency = 90;
constexpr double kRepeatSeconds = 10.0;
constexpr std::string_view kLoadingArenaText = "Loading arena — preparing buildings and terrain";

constexpr std::uint8_t kOfficialClient = 3;

using drav_client_network::RenderedNetworkEventKind;

std::string_view kind_name(RenderedNetworkEventKind kind) noexcept {
    return kind == RenderedNetworkEventKind::Configuration ? "Configuration" : "Replication";
}

template <class Unsigned>
std::string optional_text(const std::optional<Unsigned>& value) {
    if (!value) return "None";
    return fmt::format("Some({})", *value);
}

std::string optional_float(const std::optional<double>& value) {
    if (!value) return "None";
    return fmt::format("Some({})", text::shortest_float(*value).view());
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
    std::optional<float> clock_dt;
    RenderedPresentationRelay& relay;
    RelayIntakeRecords& records;
    // The client confirms the server's map itself (a joined match, not a hosted one).
    bool runs_map_control = false;
    // The server's offer is the arena shown.
    bool offer_matches = false;

    bool joined() const { return app.session_->joined(); }

    Step run();
    Step drain();
    Step accept_configuration(std::span<const std::uint8_t> bytes,
                              const drav_client_network::RenderedNetworkEvent* checked);
    Step log_client_connected(const drav_protocol::ServerConfig& decoded);
    void accept_replication(std::span<const std::uint8_t> bytes,
                            const drav_client_network::RenderedNetworkEvent* checked);
    Step log_authenticated_handle();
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

GameApplication::RelaySteps::Step GameApplication::RelaySteps::run() {
    using StepFn = Step (RelaySteps::*)();
    static constexpr StepFn kSteps[] = {
        &RelaySteps::drain,
        &RelaySteps::log_authenticated_handle,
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

// Every message the hosted server or the client network has queued goes into the relay.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::drain() {
    while (true) {
        std::vector<std::uint8_t> hosted_bytes;
        std::optional<drav_client_network::RenderedNetworkEvent> client_event;
        std::span<const std::uint8_t> bytes;
        RenderedNetworkEventKind kind = RenderedNetworkEventKind::Replication;
        if (auto* hosted = app.session_->hosted()) {
            auto event = hosted->pop_event();
            if (!event || event->bytes.empty()) break;
            kind = hosted_entry_kind(event->kind);
            hosted_bytes = std::move(event->bytes);
            bytes = hosted_bytes;
        } else if (app.client_initialised_ && app.client_) {
            client_event = app.client_->pop_rendered_network_event();
            if (!client_event || client_event->bytes.empty()) break;
            kind = client_event->kind;
            bytes = {client_event->bytes.data(), client_event->bytes.size()};
        } else {
            break;
        }
        ++app.relay_events_;

        // The client network hands on what it decoded when it checked the message, and with a
        // strategic or lobby chunk what its assembler made of it and the document it completed,
        // decoded; the hosted server's queue carries bytes alone, decoded and assembled here.
        // Either way each message and each document is decoded once.
        const drav_client_network::RenderedNetworkEvent* checked =
            client_event ? &*client_event : nullptr;
        if (kind == RenderedNetworkEventKind::Configuration) {
            if (auto accepted = accept_configuration(bytes, checked); !accepted) return accepted;
        } else {
            accept_replication(bytes, checked);
        }
    }
    return {};
}

GameApplication::RelaySteps::Step GameApplication::RelaySteps::accept_configuration(
    std::span<const std::uint8_t> bytes, const drav_client_network::RenderedNetworkEvent* checked) {
    std::optional<drav_protocol::ServerConfig> decoded_here;
    const drav_protocol::ServerConfig* decoded = checked ? checked->configuration() : nullptr;
    if (!decoded) {
        auto from_bytes = drav_protocol::ServerConfigPacketCodec::decode(bytes);
        if (!from_bytes) return std::unexpected(kConfigurationUndecodable);
        decoded = &decoded_here.emplace(*from_bytes);
    }
    if (!app.session_->hosted()) {
        const auto& endpoint = app.session_->remembered_endpoint();
        if (!endpoint) return std::unexpected(kNoClientIdentity);
        (void)app.client_->accept_server_configuration(host, *decoded, *endpoint, time);
    }
    (void)relay.accept_decoded_configuration(*decoded);
    return log_client_connected(*decoded);
}

// The client-connected line, once per client id and replication epoch.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::log_client_connected(
    const drav_protocol::ServerConfig& decoded) {
    const auto& fields = decoded.fields();
    if (!fields.assigned_player || relay.replication_epoch() == 0) return {};
    const std::string_view id = fields.client_id.as_str();
    const bool logged = records.client_connected && records.client_connected->client_id == id &&
                        records.client_connected->epoch == relay.replication_epoch();
    if (logged) return {};
    const std::string line = fmt::format(
        "[network] client connected id={} player={} tickRate={} snapshotRate={} "
        "playersPerTeam={} phase={} protocol={}",
        id, *fields.assigned_player, fields.tick_rate, fields.snapshot_rate,
        fields.players_per_team, fields.phase.as_str(), drav_protocol::kProtocolVersion);
    if (!application_log::write(host, 1, "network", line)) return std::unexpected(kNetworkLine);
    records.client_connected =
        RelayIntakeRecords::ClientConnected{std::string(id), relay.replication_epoch()};
    return {};
}

void GameApplication::RelaySteps::accept_replication(
    std::span<const std::uint8_t> bytes, const drav_client_network::RenderedNetworkEvent* checked) {
    const auto* message = checked ? checked->replication() : nullptr;
    const auto assembled = checked ? checked->assembled_chunk() : std::nullopt;
    const auto accepted = !message    ? relay.accept_replication(bytes)
                          : assembled ? relay.accept_replication(*message, *assembled)
                                      : relay.accept_replication(*message);
    if (accepted) return;
    // A refused message is dropped; the line is repeated only when the error changes or after
    // 10 s, so a server refusing every message cannot flood the log.
    std::string text = debug_text(accepted.error());
    const bool repeat = !records.last_accept_time || text != records.last_accept_error ||
                        time - *records.last_accept_time >= kRepeatSeconds;
    if (!repeat) return;
    const std::string line =
        fmt::format("[presentation-relay] phase=accept kind={} bytes={} error={}",
                    kind_name(RenderedNetworkEventKind::Replication), bytes.size(), text);
    (void)application_log::write(host, 3, "presentation-relay", line);
    records.last_accept_error = std::move(text);
    records.last_accept_time = time;
}

// The authenticated handle of an official match, once per replication epoch.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::log_authenticated_handle() {
    const auto& configuration = relay.configuration();
    const auto& lobby = relay.receiver().latest_lobby_state();
    if (relay.replication_epoch() == 0 ||
        records.authenticated_handle_epoch == relay.replication_epoch() ||
        app.session_->network_kind() != kOfficialClient || !configuration ||
        !configuration->fields().assigned_player || !lobby) {
        return {};
    }
    const std::uint8_t player = *configuration->fields().assigned_player;
    for (const auto& slot : lobby->slots()) {
        if (slot.player_id != player) continue;
        const std::string_view name = slot.display_name.as_str();
        if (name.empty()) break;
        const std::string line =
            fmt::format("[network-lobby] authenticated-handle applied playerId={} displayName={}",
                        player, name);
        if (!application_log::write(host, 1, "network-lobby", line)) {
            return std::unexpected(kNetworkLine);
        }
        records.authenticated_handle_epoch = relay.replication_epoch();
        break;
    }
    return {};
}

// Only an offer handed to the library is withdrawn, so that a frame without an offer never
// disturbs the library's other work.
void GameApplication::RelaySteps::withdraw_offer() {
    if (app.library_ && records.requested_offer) app.library_->withdraw_requested();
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
    runs_map_control =
        !app.session_->hosted() && app.client_initialised_ && app.client_ && joined();
    if (!app.client_initialised_ || !app.client_) return {};
    const auto status = app.client_->map_control_status();
    const auto& offer = status.offer;
    if (!offer ||
        offer->fields().transfer_policy != drav_protocol::MapTransferPolicy::Preinstalled) {
        withdraw_offer();
        return {};
    }
    if (app.owner_.current &&
        drav_client::preinstalled_map_matches_arena(app.owner_.current->arena, *offer)) {
        offer_matches = true;
        withdraw_offer();
        return hold_for_shown_map(status, *offer);
    }
    if (status.action.kind == drav_client::ClientMapAction::Kind::Refused) return {};
    if (!app.library_) {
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
        if (confirmed && status.action.kind == drav_client::ClientMapAction::Kind::Preinstalled &&
            !application_log::write(host, 1, "arena",
                                    "[arena] admission-ready geometry=complete "
                                    "world=withheld")) {
            return std::unexpected(kArenaActivation);
        }
    } else if (app.loading_status_) {
        app.loading_status_->text = kLoadingArenaText;
        app.loading_status_->stage = 3;
    }
    return {};
}

// The offer is queued once with the library, which is polled every frame until the arena is
// ready.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::prepare_offered_map(
    const drav_protocol::MapOffer& offer) {
    if (records.requested_offer != offer) {
        if (auto started = app.library_->queue_requested(offer); !started) {
            report_map_failure(offer, "queue", started.error());
            return {};
        }
        records.requested_offer = offer;
    }
    auto polled = app.library_->poll();
    if (!polled) {
        report_map_failure(offer, "prepare", polled.error());
        return {};
    }
    if (!*polled) return {};
    return activate_requested_map(std::move(**polled));
}

GameApplication::RelaySteps::Step GameApplication::RelaySteps::activate_requested_map(
    RequestedReady ready) {
    GameArenaCandidate& candidate = app.owner_.adopt_pending(std::move(ready.candidate));
    if (!app.activate_arena_for_runtime(host, &candidate)) {
        return std::unexpected(kArenaActivation);
    }
    const GameArenaCandidate* active = app.owner_.current ? app.owner_.current.get() : &candidate;
    if (auto configured = app.configure_arena_presentation(active, {}); !configured) {
        return std::unexpected(static_cast<std::uint8_t>(configured.error()));
    }
    std::string digest;
    for (const std::uint8_t byte : active->arena.artifact_sha256) {
        digest += fmt::format("{:02x}", byte);
    }
    const std::string line = fmt::format("[arena] activated preinstalled id={} artifact={}",
                                         active->arena.arena_id, digest);
    if (!application_log::write(host, 1, "arena", line)) {
        return std::unexpected(kArenaActivation);
    }
    records.requested_offer.reset();
    return {};
}

GameApplication::RelaySteps::Step GameApplication::RelaySteps::observe_music_residency() {
    relay.music().observe_residency(
        application_music::PresentationResidency(app.presentation_.get()));
    return {};
}

// The local command of this frame, then the world sampled from the relay.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::sample() {
    std::uint64_t input_frame = 0;
    LivePilotControls controls{};
    bool boost_cue = false;
    if (app.client_initialised_ && app.client_) {
        const std::uint64_t latest = app.client_->latest_input_frame();
        if (latest != records.last_input_frame) input_frame = latest;
        records.last_input_frame = latest;
        controls = app.client_->pilot_controls().flight;
        const auto& actions = app.client_->input_runtime().snapshot().actions;
        boost_cue = actions[static_cast<std::size_t>(drav_player_input::DravAction::Boost)].pressed;
    }
    relay.set_local_command(input_frame, controls);
    const bool predict = runs_map_control && offer_matches;

    std::optional<RelayArena> arena;
    if (app.owner_.current) {
        arena = RelayArena{&app.owner_.current->arena.data,
                           app.owner_.current->arena.source_gameplay_sha256};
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
    if (telemetry.phase == drav_client_network::WorldInterpolationPhase::Empty ||
        (phase == log.phase && telemetry.underruns == log.underruns &&
         telemetry.discontinuities == log.discontinuities && !(log.timer >= 10.0f))) {
        return {};
    }
    log.phase = phase;
    log.underruns = telemetry.underruns;
    log.discontinuities = telemetry.discontinuities;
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
    ages = SnapshotAgeLogState{};
    if (joined() && line && !application_log::write(host, 1, "network", *line)) {
        return std::unexpected(kNetworkLine);
    }
    return {};
}

// The owner presentation's line, and the quick-play attempt's control confirmation.
GameApplication::RelaySteps::Step GameApplication::RelaySteps::present_owner() {
    const auto announced = relay.take_owner_announcement();
    if (!announced) return {};
    const std::uint64_t epoch = relay.replication_epoch();
    if (app.quick_play_.active && epoch != 0) {
        drav_client_network::RenderedNetworkHealth health{};
        if (app.client_initialised_ && app.client_) health = app.client_->rendered_network_health();
        if (auto confirmed = confirm_quick_play_control(app.quick_play_, host, relay, health, epoch,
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

GameApplication::RelaySteps::Step GameApplication::RelaySteps::drain_music_lines() {
    if (!application_music::drain_lines(host, relay.music())) return std::unexpected(kMusicLine);
    return {};
}

std::expected<void, std::uint8_t> GameApplication::pump_presentation_relay(
    drav_host_api::ProductHost& host, double time, float dt, std::optional<float> clock_dt) {
    RelaySteps steps{*this, host, time, dt, clock_dt, *relay_, relay_records_};
    return steps.run();
}

std::string interpolation_line(const drav_client_network::WorldInterpolationTelemetry& t) {
    return fmt::format(
        "[network] interpolation phase={} retainedFrames={} oldestTick={} latestTick={} "
        "renderTick={} bufferedTicks={} underruns={} discontinuities={} playbackRate={} "
        "filteredBufferedTicks={}",
        drav_client_network::world_interpolation::debug_name(t.phase), t.retained_frames,
        optional_text(t.oldest_tick), optional_text(t.latest_tick), optional_float(t.render_tick),
        optional_float(t.buffered_ticks), t.underruns, t.discontinuities,
        text::fixed_float(t.playback_rate, 6).view(), optional_float(t.filtered_buffered_ticks));
}

}  // namespace drav_game_product
