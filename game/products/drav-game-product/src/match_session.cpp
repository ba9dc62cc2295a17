// The match session: the hosted side of a network switch (the authority and the map offer it
// announces), the map-package content server, the hosted server's frame, the relay's intake, the
// power-grid AI run's ledgers and the joined LAN War's watch.

#include "drav_game_product/match_session.h"

#include "application_log.h"
#include "drav_client/client_application.h"
#include "drav_client_network/client_network.h"
#include "drav_client_network/network_config.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_audio.h"
#include "drav_game_product/hosted_world_publication.h"
#include "drav_game_product/music/catalogue.h"
#include "drav_game_product/power_grid_ai_ledgers.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_host_api/content_transfer.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_server/rendered/authority.h"

#include <fmt/format.h>

#include <cmath>
#include <span>

namespace drav_game_product {
namespace {

using drav_client_network::RenderedNetworkMode;
using drav_protocol::MapTransfer;
using drav_protocol::MapTransferPolicy;
namespace result = network_result;

// Handed to poll_content_server on each pump, so one frame's share of the content server's work is
// bounded by the same figure every time.
constexpr std::uint64_t kContentServerBudget = 262144;
// Counted as consecutive failures: a successful poll puts the count back to zero, so two failures,
// a success and two more failures do not end the content server.
constexpr std::uint8_t kTransientPollFailures = 3;
// The IPv4 wildcard address, so the server listens on every interface and other machines on the
// network can reach it.
constexpr std::string_view kContentBindAddress = "0.0.0.0";
// The only error update_hosted hands back; the authority's own description of the failure goes to
// the log instead.
constexpr std::uint32_t kHostedUpdateFailed = 60;
// The hosted server queued an entry that is not replication and does not decode as a server
// configuration.
constexpr std::uint8_t kUndecodableConfiguration = 62;
// A configuration arrived for a joined match while either the remembered endpoint or the client
// was absent.
constexpr std::uint8_t kUnknownClientIdentity = 63;
// The log refused one of the two intake lines that count as required, client connected or
// authenticated handle. Other log writes in this code discard their result.
constexpr std::uint8_t kRefusedNetworkLine = 65;
// Compared with network_kind_; the authenticated handle line is written for this kind alone.
constexpr std::uint8_t kOfficialKind = 3;
// A refused message's accept line is repeated after this long with the same error.
constexpr double kAcceptRepeatSeconds = 10.0;

using drav_client_network::RenderedNetworkEventKind;

// Turns the session's offer record into the protocol's form. Mode 1 becomes LanHttpV1, 2 becomes
// Disabled, and any other value falls to Preinstalled. The digest is filled in only for a record
// marked present, while the size and port are copied either way.
MapTransfer offer_transfer(const MapOfferRecord& offer) {
    MapTransfer transfer;
    transfer.package_bytes = offer.package_bytes;
    transfer.content_port = offer.port;
    if (offer.present)
        transfer.package_digest = drav_protocol::Sha256Digest::try_new(offer.package_digest);
    transfer.transfer_policy = offer.mode == 1   ? MapTransferPolicy::LanHttpV1
                               : offer.mode == 2 ? MapTransferPolicy::Disabled
                                                 : MapTransferPolicy::Preinstalled;
    return transfer;
}

// Goes from the hex text kept in the offer to the raw bytes the content server request takes. Text
// that does not parse as a SHA-256 digest gives nullopt, which replace_content_server reports as a
// configuration error.
std::optional<drav_host_api::ContentPackageHash> package_digest_bytes(std::string_view hex) {
    const auto digest = drav_protocol::Sha256Digest::try_new(hex);
    if (!digest) return std::nullopt;
    return digest->to_bytes();
}

}  // namespace

// The soundtrack is admitted once; a rejected catalogue leaves the director silent.
MatchSession::MatchSession()
    : relay_(std::make_unique<RenderedPresentationRelay>(music::catalogue::admitted_catalogue())) {}
MatchSession::~MatchSession() = default;

// Clears the previous attempt's failure text before the new one can set its own. The servers and
// the relay are untouched here; stop_servers and reset_relay deal with those.
void MatchSession::begin_switch(std::uint8_t kind) noexcept {
    network_failure_.clear();
    network_kind_ = kind;
    server_map_check_ = false;
}

// Forgetting the endpoint matters to the intake: without it, accept_configuration refuses a joined
// match's configuration. The failure text is kept, so it can still be read until the next
// begin_switch.
void MatchSession::leave() noexcept {
    network_kind_ = static_cast<std::uint8_t>(RenderedNetworkMode::Offline);
    server_map_check_ = false;
    remembered_endpoint_.reset();
}

// ---- A match hosted here.

std::uint8_t MatchSession::host_match(drav_host_api::ProductHost& host,
                                      const drav_client_network::RenderedNetworkConfig& config) {
    // The steps run in a fixed order: check the configuration, build the offer, bring up or
    // reconfigure the authority, then start the content server. The last step needs the authority
    // for the artifact identity and for announcing the port.
    const auto& offer = config.map_offer_settings();
    // Set ahead of the checks so that each early configuration return below leaves this text
    // behind.
    network_failure_ = "the match configuration is incomplete";
    if (!offer) return result::kConfiguration;

    std::optional<ContentServerSource> source;
    // Naming a package source means this process will serve the package itself. That is accepted
    // only in Host mode, with a package in the offer, LAN HTTP transfer and a content port of 0,
    // because the real port is known only once the server has started.
    if (!config.package_source().empty()) {
        if (config.mode() != RenderedNetworkMode::Host || !offer->has_package ||
            offer->transfer != drav_client_network::kTransferLanHttpV1 ||
            offer->content_port != 0) {
            return result::kConfiguration;
        }
        // The source doubles as the key for reuse: locator, path, digest and size are compared
        // with those of the running server further down.
        source = ContentServerSource{
            std::string(config.arena_locator()), std::string(config.package_source()),
            std::string(offer->package_sha256.as_str()), offer->package_bytes};
    }
    if (!config.player_name()) return result::kConfiguration;

    // Starts as the configured offer; port, presence and mode may be overwritten below before it
    // goes into the spec.
    MapOfferRecord announced{
        offer->package_bytes, offer->content_port, offer->has_package,
        offer->has_package ? std::string(offer->package_sha256.as_str()) : std::string(),
        offer->transfer};
    // A running content server is kept only if it was started from an equal source. Without a
    // source this is false, so a server left from an earlier match is stopped below.
    const bool keep_content_server =
        content_server_ && source && content_server_->source == *source;
    // The port is already known here, so the spec can announce the package as served at once.
    // Otherwise, LAN HTTP with port 0 is announced as disabled, while a configured non-zero port
    // goes out unchanged.
    if (keep_content_server) {
        announced.port = content_server_->port;
        announced.present = true;
        announced.mode = drav_client_network::kTransferLanHttpV1;
    } else if (announced.mode == drav_client_network::kTransferLanHttpV1 && announced.port == 0) {
        // Served here once the content server runs; until then announced as not served.
        announced.mode = drav_client_network::kTransferDisabled;
    }

    drav_server::RenderedServerSpec spec;
    // Without an endpoint the spec keeps its default bind host and port.
    if (config.endpoint()) {
        spec.bind_host = std::string(config.endpoint()->address().as_str());
        spec.port = config.endpoint()->port();
    }
    spec.players_per_team = config.players_per_team().value_or(0);
    spec.player_name = std::string(config.player_name()->as_str());
    spec.server_name = std::string(config.server_name());
    spec.arena_locator = std::string(config.arena_locator());
    spec.map_transfer = offer_transfer(announced);
    spec.lan = config.mode() == RenderedNetworkMode::Host;

    // An authority that is already running is reconfigured in place with the same spec instead of
    // being replaced; a new one is stored only after prepare succeeds.
    if (!hosted_) {
        auto prepared = drav_server::RenderedServerAuthority::prepare(host, spec);
        if (!prepared) {
            (void)application_log::write(host, 3, "network",
                                         "[network] rendered authority preparation failed: " +
                                             drav_server::rendered::to_string(prepared.error()));
            network_failure_ = "the match server could not start: " +
                               drav_server::rendered::to_string(prepared.error());
            return result::kAuthority;
        }
        hosted_ = std::move(*prepared);
    } else if (auto reconfigured = hosted_->reconfigure(host, spec); !reconfigured) {
        (void)application_log::write(host, 3, "network",
                                     "[network] rendered authority reconfiguration failed: " +
                                         drav_server::rendered::to_string(reconfigured.error()));
        return result::kAuthority;
    }
    // Runs after the authority is up because it reads the map offer from hosted_ and announces the
    // result through it. If it fails, hosted_ stays as it is.
    if (!keep_content_server) {
        const auto replaced = replace_content_server(host, std::move(source));
        if (replaced != result::kSuccess) {
            network_failure_ = "the map package server could not start";
            return replaced;
        }
    }
    return result::kSuccess;
}

// The content server goes first, and no withdrawn offer is announced since the authority follows
// it. Calling this with nothing running only resets state.
void MatchSession::stop_servers(drav_host_api::ProductHost& host) {
    if (content_server_) {
        content_server_.reset();
        host.stop_content_server();
    }
    content_failures_ = 0;
    hosted_world_.reset();
    if (hosted_) {
        // Moved out first, so hosted_ is already null while shutdown runs, and the authority is
        // destroyed at the end of this block.
        auto server = std::move(hosted_);
        server->shutdown(host);
    }
}

std::expected<void, std::uint32_t> MatchSession::update_hosted(drav_host_api::ProductHost& host,
                                                               float delta) {
    // With no hosted server there is nothing to step, and that counts as success, so a joined or
    // offline session may call this each frame.
    if (!hosted_) return {};
    if (const auto updated = hosted_->update(host, delta); !updated) {
        (void)application_log::write(host, 3, "rendered-authority",
                                     "[rendered-authority] phase=update error=" +
                                         drav_server::rendered::debug_string(updated.error()));
        return std::unexpected(kHostedUpdateFailed);
    }
    return {};
}

std::expected<const HostedWorldView*, drav_server::rendered::RenderedServerAuthorityError>
MatchSession::publish_hosted_world() {
    // A null pointer without an error means no match is hosted here. On success the pointer refers
    // to hosted_world_ itself: the next call rewrites what it shows, and stop_servers or a failed
    // read ends its life.
    if (!hosted_) {
        hosted_world_.reset();
        return nullptr;
    }
    auto state = hosted_->world_presentation_state();
    if (!state) {
        // The old view is dropped so that a failed read cannot leave a stale world behind.
        hosted_world_.reset();
        return std::unexpected(std::move(state.error()));
    }
    // The view is created once and then laid over again on later calls, so its storage is reused
    // from frame to frame.
    if (!hosted_world_) hosted_world_.emplace();
    lay_hosted_world(*state, *hosted_world_);
    return &*hosted_world_;
}

void MatchSession::deliver_power_grid_ai_ledgers(
    const game_audio::AudioEvidence& evidence,
    const arena_presentation::PowerGridAiObserver& observer) {
    // Ledgers go only to an authority that is carrying out a stress run; in an ordinary match this
    // returns before building anything.
    if (!hosted_ || !hosted_->stress_run) return;
    std::optional<drav_server::rendered::ClientAudioLedger> audio;
    std::optional<drav_server::rendered::ClientPresentationLedger> presentation;
    // Each side is built only when its collector is enabled. One may be missing, in which case the
    // authority is given a null pointer for it; with both missing nothing is delivered.
    if (evidence.enabled) audio = power_grid_ai_ledgers::audio(evidence);
    if (observer.enabled) presentation = power_grid_ai_ledgers::presentation(observer);
    if (!audio && !presentation) return;
    // The pointers refer to locals of this function, so they are good only for the length of this
    // call.
    hosted_->deliver_client_ledgers(audio ? &*audio : nullptr,
                                    presentation ? &*presentation : nullptr);
}

// ---- The content server.

std::uint8_t MatchSession::replace_content_server(drav_host_api::ProductHost& host,
                                                  std::optional<ContentServerSource> source) {
    // The old server is stopped before anything about the new one is checked, so every return
    // below, errors included, leaves the old one gone.
    if (content_server_) {
        content_server_.reset();
        host.stop_content_server();
    }
    content_failures_ = 0;
    // No source is the way to ask for a plain stop.
    if (!source) return result::kSuccess;
    if (!hosted_) return result::kConfiguration;
    // The identity comes from the authority's current map offer, so the authority must already
    // hold the new configuration when this runs.
    const auto identity = hosted_->map_offer().fields().artifact.to_bytes();
    const auto digest = package_digest_bytes(source->package_digest);
    if (!digest) return result::kConfiguration;
    // Port 0 asks for a free port. The one actually bound comes back from start_content_server and
    // is what gets announced.
    const auto request = drav_host_api::ContentServerRequest::try_new(
        kContentBindAddress, 0, identity, *digest, source->package_path);
    if (!request) return result::kConfiguration;
    const auto authority_host = drav_server::rendered::RenderedAuthorityHost::of(host);
    const auto started = host.start_content_server(*request);
    if (started) {
        // The offer is switched to served only now that the port exists; host_match announced it
        // as disabled until this point.
        const MapOfferRecord served{source->package_bytes, *started, true, source->package_digest,
                                    drav_client_network::kTransferLanHttpV1};
        if (!hosted_->update_map_acquisition(authority_host, offer_transfer(served))) {
            // content_server_ is not set yet, so stop_servers would not know to stop this server;
            // it has to be stopped here.
            host.stop_content_server();
            return result::kAuthority;
        }
        // The offer to fall back on is prepared now and stored with the server, so
        // pump_content_server can announce it if the server dies. It keeps the size and digest but
        // has port 0 and transfer disabled.
        MapOfferRecord withdrawn = served;
        withdrawn.port = 0;
        withdrawn.mode = drav_client_network::kTransferDisabled;
        content_server_ = ContentServerState{std::move(withdrawn), std::move(*source), *started};
        return result::kSuccess;
    }
    // A server that fails to start does not fail the match: the package is announced with its
    // digest but without a download, and the result is success unless the authority refuses that
    // offer.
    const MapOfferRecord unserved{source->package_bytes, 0, true, source->package_digest,
                                  drav_client_network::kTransferDisabled};
    if (!hosted_->update_map_acquisition(authority_host, offer_transfer(unserved))) {
        return result::kAuthority;
    }
    return result::kSuccess;
}

// Polls the content server and, once it is judged dead, withdraws the download from the offer. The
// match itself goes on, so success is returned both for a tolerated failure and for a completed
// withdrawal.
std::uint8_t MatchSession::pump_content_server(drav_host_api::ProductHost& host) {
    if (!content_server_) return result::kSuccess;
    const auto polled = host.poll_content_server(kContentServerBudget);
    if (polled) {
        content_failures_ = 0;
        return result::kSuccess;
    }
    // Stops at 255 so the 8-bit count cannot wrap back to zero.
    if (content_failures_ < 255) ++content_failures_;
    const bool not_running =
        polled.error().kind == drav_host_api::HostContentTransferError::Kind::NotRunning;
    // NotRunning ends the server at the first failure. Other errors are tolerated twice: counts 1
    // and 2 return here, and count 3 goes on to the withdrawal.
    if (!not_running && content_failures_ < kTransientPollFailures) return result::kSuccess;
    // Copied because the record lives inside content_server_, which the next line destroys.
    const MapOfferRecord withdrawn = content_server_->withdrawn;
    content_server_.reset();
    host.stop_content_server();
    content_failures_ = 0;
    if (!hosted_) return result::kConfiguration;
    const auto authority_host = drav_server::rendered::RenderedAuthorityHost::of(host);
    if (!hosted_->update_map_acquisition(authority_host, offer_transfer(withdrawn))) {
        return result::kAuthority;
    }
    return result::kSuccess;
}

// ---- The relay.

void MatchSession::refresh_received_view(const arena_data::PreparedArenaData* arena) {
    // Code that reads received_, such as local_team, sees newly taken messages only after this has
    // run.
    read_received_view(received_, *relay_, arena);
}

// Both are cleared together, so the received view cannot go on showing a match the relay has
// forgotten.
void MatchSession::reset_relay() noexcept {
    relay_->reset();
    received_.clear();
}

// The relay's intake of one pump, in the order it runs; each step fails with an application
// error code.
struct MatchSession::Intake {
    using Step = std::expected<void, std::uint8_t>;

    // Built from a brace list in take_messages, so the order of these fields must match that list.
    // The references borrow from the session and last for one call only; client may be null.
    MatchSession& session;
    drav_host_api::ProductHost& host;
    double time;
    drav_client::client_application::ClientApplication* client;
    RenderedPresentationRelay& relay;
    RelayIntakeRecords& records;

    Step drain();
    Step take_hosted(std::uint8_t kind, std::span<const std::uint8_t> bytes);
    Step take_checked(const drav_client_network::RenderedNetworkEvent& event);
    Step accept_configuration(const drav_protocol::ServerConfig& decoded);
    Step log_client_connected(const drav_protocol::ServerConfig& decoded);
    void report_replication(const std::expected<void, PresentationRelayError>& accepted,
                            std::size_t bytes);
    Step log_authenticated_handle();
};

std::expected<void, std::uint8_t> MatchSession::take_messages(
    drav_host_api::ProductHost& host, double time,
    drav_client::client_application::ClientApplication* client) {
    // The queue is drained first so that the handle check sees a lobby state that arrived in this
    // same pump. A failed drain skips the check.
    Intake intake{*this, host, time, client, *relay_, relay_records_};
    if (auto drained = intake.drain(); !drained) return drained;
    return intake.log_authenticated_handle();
}

// Every message the hosted server or the client network has queued goes into the relay, each
// decoded once on its way: the client network decoded what it queued when it checked it (and
// with a strategic or lobby chunk assembled and decoded the document it completed), so its events
// are taken as they are; the hosted server's queue carries bytes alone, decoded here or by the
// relay, once.
MatchSession::Intake::Step MatchSession::Intake::drain() {
    while (true) {
        // The hosted server takes precedence: while one exists, the client's queue is not read at
        // all. With neither present the drain ends at once.
        if (auto* hosted = session.hosted_.get()) {
            const auto event = hosted->pop_event();
            // An event without bytes ends the drain just as an empty queue does; whatever is
            // queued behind it waits for the next pump.
            if (!event || event->bytes.empty()) break;
            // Counted before the event is taken, so one whose step fails is included. That failure
            // ends the drain and leaves later events queued.
            ++session.relay_events_;
            if (auto taken = take_hosted(event->kind, event->bytes); !taken) return taken;
        } else if (client) {
            const auto event = client->pop_rendered_network_event();
            if (!event || event->bytes.empty()) break;
            ++session.relay_events_;
            if (auto taken = take_checked(*event); !taken) return taken;
        } else {
            break;
        }
    }
    return {};
}

MatchSession::Intake::Step MatchSession::Intake::take_hosted(std::uint8_t kind,
                                                             std::span<const std::uint8_t> bytes) {
    // Whatever does not map to Replication is decoded as a server configuration. A replication
    // message the relay refuses is only reported, whereas an undecodable configuration stops the
    // intake.
    if (hosted_entry_kind(kind) == RenderedNetworkEventKind::Replication) {
        report_replication(relay.accept_replication(bytes), bytes.size());
        return {};
    }
    const auto decoded = drav_protocol::ServerConfigPacketCodec::decode(bytes);
    if (!decoded) return std::unexpected(kUndecodableConfiguration);
    return accept_configuration(*decoded);
}

MatchSession::Intake::Step MatchSession::Intake::take_checked(
    const drav_client_network::RenderedNetworkEvent& event) {
    // An event holds either a configuration or a replication message, and the code below relies on
    // that when it dereferences the latter without a check.
    if (const auto* configuration = event.configuration())
        return accept_configuration(*configuration);
    const auto& message = *event.replication();
    // Present only when this message completed a chunked document. Passing it along spares the
    // relay from assembling and decoding that document again.
    const auto assembled = event.assembled_chunk();
    report_replication(assembled ? relay.accept_replication(message, *assembled)
                                 : relay.accept_replication(message),
                       event.bytes.size());
    return {};
}

MatchSession::Intake::Step MatchSession::Intake::accept_configuration(
    const drav_protocol::ServerConfig& decoded) {
    // Only a joined match passes the configuration to the client, and it needs the endpoint
    // remembered from joining to do so. The hosting side has no such step and goes straight to the
    // relay.
    if (!session.hosted_) {
        const auto& endpoint = session.remembered_endpoint_;
        if (!endpoint || !client) return std::unexpected(kUnknownClientIdentity);
        (void)client->accept_server_configuration(host, decoded, *endpoint, time);
    }
    (void)relay.accept_configuration(decoded);
    // Comes after the relay has taken the configuration, because the line is keyed by the relay's
    // replication epoch.
    return log_client_connected(decoded);
}

// The client-connected line, once per client id and replication epoch.
MatchSession::Intake::Step MatchSession::Intake::log_client_connected(
    const drav_protocol::ServerConfig& decoded) {
    const auto& fields = decoded.fields();
    // Before a player is assigned, or while the epoch is still 0, nothing is logged or recorded,
    // so a later configuration can still produce the line.
    if (!fields.assigned_player || relay.replication_epoch() == 0) return {};
    const std::string_view id = fields.client_id.as_str();
    // Only the last logged pair is remembered. Repeats of the same id in epoch 4 are silent, while
    // the same id in epoch 5 is logged again.
    const bool logged = records.client_connected && records.client_connected->client_id == id &&
                        records.client_connected->epoch == relay.replication_epoch();
    if (logged) return {};
    const std::string line = fmt::format(
        "[network] client connected id={} player={} tickRate={} snapshotRate={} "
        "playersPerTeam={} phase={} protocol={}",
        id, *fields.assigned_player, fields.tick_rate, fields.snapshot_rate,
        fields.players_per_team, fields.phase.as_str(), drav_protocol::kProtocolVersion);
    if (!application_log::write(host, 1, "network", line))
        return std::unexpected(kRefusedNetworkLine);
    // Recorded only after the write succeeded, so a refused line is not taken for a logged one.
    // The id is copied because the view points into the decoded configuration.
    records.client_connected =
        RelayIntakeRecords::ClientConnected{std::string(id), relay.replication_epoch()};
    return {};
}

// A refused message is dropped; the line is repeated only when the error changes or after 10 s,
// so a server refusing every message cannot flood the log.
void MatchSession::Intake::report_replication(
    const std::expected<void, PresentationRelayError>& accepted, std::size_t bytes) {
    if (accepted) return;
    std::string text = debug_text(accepted.error());
    // The interval runs from the last line written, not from the last refusal. An error logged at
    // 5 s is silent at 12 s and logged again at 15 s, while a different text is logged at once and
    // restarts the interval.
    const bool repeat = !records.last_accept_time || text != records.last_accept_error ||
                        time - *records.last_accept_time >= kAcceptRepeatSeconds;
    if (!repeat) return;
    const std::string line = fmt::format(
        "[presentation-relay] phase=accept kind={} bytes={} error={}", "Replication", bytes, text);
    (void)application_log::write(host, 3, "presentation-relay", line);
    // The text is moved only after the line above has been formatted from it.
    records.last_accept_error = std::move(text);
    records.last_accept_time = time;
}

// The authenticated handle of an official match, once per replication epoch.
MatchSession::Intake::Step MatchSession::Intake::log_authenticated_handle() {
    const auto& configuration = relay.configuration();
    const auto& lobby = relay.receiver().latest_lobby_state();
    // All of these must hold before the lobby is searched: a running epoch not yet logged, an
    // official match, an assigned player and a received lobby state. Anything missing is not an
    // error, since the check runs again on the next pump.
    if (relay.replication_epoch() == 0 ||
        records.authenticated_handle_epoch == relay.replication_epoch() ||
        session.network_kind_ != kOfficialKind || !configuration ||
        !configuration->fields().assigned_player || !lobby) {
        return {};
    }
    const std::uint8_t player = *configuration->fields().assigned_player;
    for (const auto& slot : lobby->slots()) {
        if (slot.player_id != player) continue;
        const std::string_view name = slot.display_name.as_str();
        // The slot is found but has no name yet. Leaving without recording the epoch lets a later
        // lobby state supply it.
        if (name.empty()) break;
        const std::string line =
            fmt::format("[network-lobby] authenticated-handle applied playerId={} displayName={}",
                        player, name);
        if (!application_log::write(host, 1, "network-lobby", line)) {
            return std::unexpected(kRefusedNetworkLine);
        }
        // Set only once the line is written, which is what keeps later pumps in this epoch quiet.
        records.authenticated_handle_epoch = relay.replication_epoch();
        break;
    }
    return {};
}

// ---- The joined LAN War's end.

LanSessionEnd LanSessionWatch::advance(
    const drav_client_network::client_network::RenderedNetworkHealth& health,
    float delta) noexcept {
    // These values are matched against the numeric kind and state in the health record, so they
    // must stay in step with whatever fills it.
    constexpr std::uint8_t kLan = 0, kInterrupted = 3;
    // A stopped client (a refused join) carries its reason and stays for the overlay to show.
    if (health.kind != kLan || health.state != kInterrupted || health.reason) {
        // The count covers one unbroken interruption: a single update in any other state starts it
        // again from zero.
        interrupted_seconds = 0.0f;
        return LanSessionEnd::None;
    }
    // A server that closed the session ends it at once, without waiting out the rejoin time.
    if (health.closed_by_server) return LanSessionEnd::HostLeft;
    // A NaN, infinite, zero or negative delta adds nothing; a single NaN added to the sum would
    // stop it from ever reaching the limit.
    if (std::isfinite(delta) && delta > 0.0f) interrupted_seconds += delta;
    return interrupted_seconds >= kLanRejoinSeconds ? LanSessionEnd::HostSilent
                                                    : LanSessionEnd::None;
}

LanSessionEnd MatchSession::watch_lan(
    drav_host_api::LogSink& log,
    const drav_client_network::client_network::RenderedNetworkHealth& health, float delta) {
    // Only the Trusted mode is watched. Resetting here keeps seconds counted in an earlier match
    // from shortening the wait in the next.
    if (network_kind_ != static_cast<std::uint8_t>(RenderedNetworkMode::Trusted)) {
        lan_watch_ = {};
        return LanSessionEnd::None;
    }
    const auto end = lan_watch_.advance(health, delta);
    if (end == LanSessionEnd::None) return end;
    const bool left = end == LanSessionEnd::HostLeft;
    (void)application_log::write(
        log, 1, "network",
        left ? "[network] lan session ended reason=host-left"
             : fmt::format("[network] lan session ended reason=host-silent rejoinSeconds={:.1f}",
                           lan_watch_.interrupted_seconds));
    // Reset after the line is written, since the line reports interrupted_seconds. If the caller
    // keeps watching with unchanged health, a host that left is reported again on the next call,
    // and a silent one after another full wait.
    lan_watch_ = {};
    return end;
}

// Returns 255 when the team is not known: no lobby yet, local player unknown, no roster entry, or
// an entry whose team is 0. Callers must test for 255 before using the result as a team number.
std::uint8_t MatchSession::local_team() const noexcept {
    if (!received_.lobby || !received_.local_player_known) return 255;
    const auto* entry = received_.roster_entry_of(received_.local_player);
    if (entry == nullptr || entry->team == 0) return 255;
    return entry->team;
}

}  // namespace drav_game_product
