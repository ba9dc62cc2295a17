// The relay's step of the frame: drain the server's messages into the presentation relay, confirm
// the offered map, sample the relay, reconcile the arena's sounds and write the network lines.

#include "application_log.h"
#include "application_music.h"
#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_application.h"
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

constexpr std::uint8_t kTrustedClient = 2;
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

std::expected<void, std::uint8_t> GameApplication::pump_presentation_relay(
    drav_host_api::ProductHost& host, double time, float dt, std::optional<float> clock_dt) {
    RenderedPresentationRelay& relay = *relay_;
    RelayIntakeRecords& records = relay_records_;

    // ---- The drain.
    while (true) {
        std::vector<std::uint8_t> hosted_bytes;
        std::optional<drav_client_network::RenderedNetworkEvent> client_event;
        std::span<const std::uint8_t> bytes;
        RenderedNetworkEventKind kind = RenderedNetworkEventKind::Replication;
        if (hosted_) {
            auto event = hosted_->pop_event();
            if (!event || event->bytes.empty()) break;
            kind = hosted_entry_kind(event->kind);
            hosted_bytes = std::move(event->bytes);
            bytes = hosted_bytes;
        } else if (client_initialised_ && client_) {
            client_event = client_->pop_rendered_network_event();
            if (!client_event || client_event->bytes.empty()) break;
            kind = client_event->kind;
            bytes = {client_event->bytes.data(), client_event->bytes.size()};
        } else {
            break;
        }
        ++relay_events_;

        // The client network hands on what it decoded when it checked the message, and with a
        // strategic or lobby chunk what its assembler made of it and the document it completed,
        // decoded; the hosted server's queue carries bytes alone, decoded and assembled here.
        // Either way each message and each document is decoded once.
        const drav_client_network::RenderedNetworkEvent* checked =
            client_event ? &*client_event : nullptr;
        std::optional<PresentationRelayError> error;
        if (kind == RenderedNetworkEventKind::Configuration) {
            std::optional<drav_protocol::ServerConfig> decoded_here;
            const drav_protocol::ServerConfig* decoded =
                checked ? checked->configuration() : nullptr;
            if (!decoded) {
                auto from_bytes = drav_protocol::ServerConfigPacketCodec::decode(bytes);
                if (!from_bytes) return std::unexpected(kConfigurationUndecodable);
                decoded = &decoded_here.emplace(*from_bytes);
            }
            if (!hosted_) {
                if (!remembered_endpoint_) return std::unexpected(kNoClientIdentity);
                (void)client_->accept_server_configuration(host, *decoded, *remembered_endpoint_,
                                                           time);
            }
            (void)relay.accept_decoded_configuration(*decoded);
            // The client-connected line, once per client id and replication epoch.
            const auto& fields = decoded->fields();
            if (fields.assigned_player && relay.replication_epoch() != 0) {
                const std::string_view id = fields.client_id.as_str();
                const bool logged = records.client_connected &&
                                    records.client_connected->client_id == id &&
                                    records.client_connected->epoch == relay.replication_epoch();
                if (!logged) {
                    const std::string line = fmt::format(
                        "[network] client connected id={} player={} tickRate={} snapshotRate={} "
                        "playersPerTeam={} phase={} protocol={}",
                        id, *fields.assigned_player, fields.tick_rate, fields.snapshot_rate,
                        fields.players_per_team, fields.phase.as_str(),
                        drav_protocol::kProtocolVersion);
                    if (!application_log::write(host, 1, "network", line)) {
                        return std::unexpected(kNetworkLine);
                    }
                    records.client_connected = RelayIntakeRecords::ClientConnected{
                        std::string(id), relay.replication_epoch()};
                }
            }
        } else {
            const auto* message = checked ? checked->replication() : nullptr;
            const auto assembled = checked ? checked->assembled_chunk() : std::nullopt;
            const auto accepted = !message    ? relay.accept_replication(bytes)
                                  : assembled ? relay.accept_replication(*message, *assembled)
                                              : relay.accept_replication(*message);
            if (!accepted) error = accepted.error();
        }
        if (error) {
            // A refused message is dropped; the line is repeated only when the error changes or
            // after 10 s, so a server refusing every message cannot flood the log.
            std::string text = debug_text(*error);
            const bool repeat = !records.last_accept_time || text != records.last_accept_error ||
                                time - *records.last_accept_time >= kRepeatSeconds;
            if (repeat) {
                const std::string line =
                    fmt::format("[presentation-relay] phase=accept kind={} bytes={} error={}",
                                kind_name(kind), bytes.size(), text);
                (void)application_log::write(host, 3, "presentation-relay", line);
                records.last_accept_error = std::move(text);
                records.last_accept_time = time;
            }
        }
    }

    // ---- After the drain.
    const auto& configuration = relay.configuration();
    const auto& lobby = relay.receiver().latest_lobby_state();

    // 1. The authenticated handle.
    if (relay.replication_epoch() != 0 &&
        records.authenticated_handle_epoch != relay.replication_epoch() &&
        network_kind_ == kOfficialClient && configuration &&
        configuration->fields().assigned_player && lobby) {
        const std::uint8_t player = *configuration->fields().assigned_player;
        for (const auto& slot : lobby->slots()) {
            if (slot.player_id != player) continue;
            const std::string_view name = slot.display_name.as_str();
            if (name.empty()) break;
            const std::string line = fmt::format(
                "[network-lobby] authenticated-handle applied playerId={} displayName={}", player,
                name);
            if (!application_log::write(host, 1, "network-lobby", line)) {
                return std::unexpected(kNetworkLine);
            }
            records.authenticated_handle_epoch = relay.replication_epoch();
            break;
        }
    }

    // 2. Map confirmation.
    const bool runs_map_control =
        !hosted_ && client_initialised_ && client_ &&
        (network_kind_ == kTrustedClient || network_kind_ == kOfficialClient);
    bool offer_matches = false;
    if (client_initialised_ && client_) {
        const auto status = client_->map_control_status();
        const auto& offer = status.offer;
        // Only an offer handed to the library is withdrawn, so that a frame without an offer
        // never disturbs the library's other work.
        auto withdraw = [&] {
            if (library_ && records.requested_offer) library_->withdraw_requested();
            records.requested_offer.reset();
        };
        // The server hears the reason; the player's log keeps the arena, the step and the error.
        auto report_failed = [&](std::string_view step, const GameArenaLibraryError& error) {
            (void)application_log::write(
                host, 3, "arena",
                fmt::format("[arena] requested map preparation failed id={} step={} error={}",
                            offer->fields().arena_id.as_str(), step, debug_string(error)));
            drav_client::ClientMapReport report;
            report.kind = drav_protocol::MapStatusKind::Failed;
            report.reason = map_status_reason(error);
            report.gameplay = offer->fields().gameplay;
            report.artifact = offer->fields().artifact;
            (void)client_->submit_rendered_map_report(report);
        };
        if (!offer ||
            offer->fields().transfer_policy != drav_protocol::MapTransferPolicy::Preinstalled) {
            withdraw();
        } else if (owner_.current &&
                   drav_client::preinstalled_map_matches_arena(owner_.current->arena, *offer)) {
            offer_matches = true;
            withdraw();
            if (runs_map_control) {
                // The server's map is the one shown: the scene is held only until the map
                // control reports it ready, and the pilot may fly.
                server_map_check_ = true;
                const bool confirmed = client_->confirm_active_map(host, *offer);
                if (confirmed &&
                    status.action.kind == drav_client::ClientMapAction::Kind::Preinstalled &&
                    !application_log::write(host, 1, "arena",
                                            "[arena] admission-ready geometry=complete "
                                            "world=withheld")) {
                    return std::unexpected(kArenaActivation);
                }
            } else if (loading_status_) {
                loading_status_->text = kLoadingArenaText;
                loading_status_->stage = 3;
            }
        } else if (status.action.kind != drav_client::ClientMapAction::Kind::Refused) {
            if (!library_) {
                report_failed("library",
                              GameArenaLibraryError::of(GameArenaLibraryErrorKind::Unavailable));
            } else {
                bool queued = true;
                if (records.requested_offer != *offer) {
                    if (auto started = library_->queue_requested(*offer); !started) {
                        report_failed("queue", started.error());
                        queued = false;
                    } else {
                        records.requested_offer = *offer;
                    }
                }
                if (queued) {
                    auto polled = library_->poll();
                    if (!polled) {
                        report_failed("prepare", polled.error());
                    } else if (*polled) {
                        auto ready = std::move(**polled);
                        GameArenaCandidate& candidate =
                            owner_.adopt_pending(std::move(ready.candidate));
                        if (!activate_arena_for_runtime(host, &candidate)) {
                            return std::unexpected(kArenaActivation);
                        }
                        const GameArenaCandidate* active =
                            owner_.current ? owner_.current.get() : &candidate;
                        if (auto configured = configure_arena_presentation(active, {});
                            !configured) {
                            return std::unexpected(static_cast<std::uint8_t>(configured.error()));
                        }
                        std::string digest;
                        for (const std::uint8_t byte : active->arena.artifact_sha256) {
                            digest += fmt::format("{:02x}", byte);
                        }
                        const std::string line =
                            fmt::format("[arena] activated preinstalled id={} artifact={}",
                                        active->arena.arena_id, digest);
                        if (!application_log::write(host, 1, "arena", line)) {
                            return std::unexpected(kArenaActivation);
                        }
                        records.requested_offer.reset();
                    }
                }
            }
        }
    }

    // 3. Music residency.
    relay.music().observe_residency(application_music::PresentationResidency(presentation_.get()));

    // 4. Prepare sampling.
    std::uint64_t input_frame = 0;
    LivePilotControls controls{};
    bool boost_cue = false;
    if (client_initialised_ && client_) {
        const std::uint64_t latest = client_->latest_input_frame();
        if (latest != records.last_input_frame) input_frame = latest;
        records.last_input_frame = latest;
        controls = client_->pilot_controls().flight;
        const auto& actions = client_->input_runtime().snapshot().actions;
        boost_cue = actions[static_cast<std::size_t>(drav_player_input::DravAction::Boost)].pressed;
    }
    relay.set_local_command(input_frame, controls);
    const bool predict = runs_map_control && offer_matches;

    // 5. Sample.
    std::optional<RelayArena> arena;
    if (owner_.current) {
        arena =
            RelayArena{&owner_.current->arena.data, owner_.current->arena.source_gameplay_sha256};
    }
    if (auto sampled =
            relay.sample_world(arena ? &*arena : nullptr, time, dt, boost_cue, predict, clock_dt);
        !sampled) {
        const std::string line =
            "[presentation-relay] phase=sample error=" + debug_text(sampled.error());
        (void)application_log::write(host, 3, "presentation-relay", line);
        return std::unexpected(kRelayError);
    }

    // 6. Sound residency.
    if (presentation_ && !presentation_->reconcile_audio(relay.audio_frame().sources())) {
        return std::unexpected(kSoundResidency);
    }

    // 7. The interpolation line.
    {
        const auto telemetry = relay.interpolator().telemetry();
        auto& log = relay.interpolation_log();
        const auto phase = static_cast<std::uint8_t>(telemetry.phase);
        if (telemetry.phase != drav_client_network::WorldInterpolationPhase::Empty &&
            (phase != log.phase || telemetry.underruns != log.underruns ||
             telemetry.discontinuities != log.discontinuities || log.timer >= 10.0f)) {
            log.phase = phase;
            log.underruns = telemetry.underruns;
            log.discontinuities = telemetry.discontinuities;
            log.timer = 0.0f;
            if (!application_log::write(host, 1, "network", interpolation_line(telemetry))) {
                return std::unexpected(kNetworkLine);
            }
        }
    }

    // 7b. The snapshot-age line of a joined match, every few seconds of a running
    // interpolation; a game that hosts presents its own authority and writes none.
    {
        auto& ages = relay.snapshot_age_log();
        if (ages.timer >= SnapshotAgeLogState::kPeriodSeconds) {
            const bool joined = network_kind_ == kTrustedClient || network_kind_ == kOfficialClient;
            const auto line = ages.line();
            ages = SnapshotAgeLogState{};
            if (joined && line && !application_log::write(host, 1, "network", *line)) {
                return std::unexpected(kNetworkLine);
            }
        }
    }

    // 8. Owner presentation, and the quick-play attempt's control confirmation.
    if (const auto announced = relay.take_owner_announcement()) {
        const std::uint64_t epoch = relay.replication_epoch();
        if (quick_play_.active && epoch != 0) {
            drav_client_network::RenderedNetworkHealth health{};
            if (client_initialised_ && client_) health = client_->rendered_network_health();
            if (auto confirmed =
                    confirm_quick_play_control(quick_play_, host, relay, health, epoch,
                                               announced->first, announced->second.value);
                !confirmed) {
                return std::unexpected(confirmed.error());
            }
        }
        const std::string line = fmt::format(
            "[network] owner presentation active player={} ack={} "
            "mode=authoritative-interpolation",
            announced->second.value, announced->first);
        if (!application_log::write(host, 1, "network", line)) {
            return std::unexpected(kNetworkLine);
        }
    }

    // 9. Music events.
    if (!application_music::drain_lines(host, relay.music())) return std::unexpected(kMusicLine);
    return {};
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
