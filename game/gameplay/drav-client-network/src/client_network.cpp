/*
 * Runs the one network role a client has at a time: a search for LAN servers, a LAN session or an
 * official session, held as alternatives of one state variant. configure() tears down the old role
 * and opens the transport for the new one. update() then drives that role once per frame, passing
 * on the requests gathered since the last call and the event queue to fill. health() and servers()
 * only read the state. transport_open_ remembers whether the next configure() has a transport to
 * shut down.
 */
#include "drav_client_network/client_network.h"

#include "drav_client_network/network_event.h"
#include "drav_client_network/official_client.h"
#include "drav_client_network/trusted_client.h"

#include "drav_protocol/constants.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace drav_client_network::client_network {

namespace {

using drav_host_api::HostNetworkError;
using drav_host_api::NetworkEndpoint;

// Caps the polls of one update, failed ones included, so that a flood of datagrams cannot hold up
// the frame.
constexpr std::size_t kDatagramsPerDiscoveryUpdate = 64;
constexpr float kQueryInterval = 1.0f;
// With one query a second, 3.5 seconds lets a server miss two answers in a row and still stay
// listed if it answers the third in time.
constexpr float kServerExpiry = 3.5f;
constexpr float kStalledSilence = 3.0f;

// Indexed by the LAN client's stop reason, so the order matters; health() gives no text for a
// reason past the end.
constexpr std::string_view kResetReasons[] = {"UNKNOWN_OR_EXPIRED_IDENTITY", "PROTOCOL_MISMATCH",
                                              "BUILD_MISMATCH", "SERVER_FULL",
                                              "JOIN_TICKET_REJECTED"};

// The type of the detail selects the alternative of the error, so a failure path passes its detail
// and nothing else.
template <class Detail>
std::unexpected<RenderedNetworkError> fail(Detail detail) noexcept {
    return std::unexpected(RenderedNetworkError{std::move(detail)});
}

bool admitted(const drav_protocol::ServerConfig& config) noexcept {
    return config.fields().map_admission == drav_protocol::MapAdmission::Admitted;
}

}  // namespace

bool is_loopback_address(std::string_view address) noexcept {
    return address == "::1" || address.starts_with("127.");
}

std::ostream& operator<<(std::ostream& out, const RenderedNetworkError& error) {
    switch (error.kind()) {
        case RenderedNetworkError::Kind::Transport:
            return out << "Transport("
                       << drav_host_api::debug_string(std::get<HostNetworkError>(error.detail))
                       << ")";
        case RenderedNetworkError::Kind::InvalidConfiguration:
            return out << "InvalidConfiguration";
        case RenderedNetworkError::Kind::Discovery:
            return out << "Discovery";
        case RenderedNetworkError::Kind::LanClient:
            return out << "LanClient(" << std::get<TrustedClientError>(error.detail) << ")";
        case RenderedNetworkError::Kind::OfficialClient:
            return out << "OfficialClient(" << std::get<OfficialClientError>(error.detail) << ")";
    }
    return out;
}

// --- configuration and retirement --------------------------------------------------------------

RenderedClientNetwork::RenderedClientNetwork() = default;
// The state owns its clients through unique_ptr, whose deleter needs the complete types; the
// headers included above provide them.
RenderedClientNetwork::RenderedClientNetwork(RenderedClientNetwork&&) noexcept = default;
RenderedClientNetwork& RenderedClientNetwork::operator=(RenderedClientNetwork&&) noexcept = default;
RenderedClientNetwork::~RenderedClientNetwork() = default;

// The state is Idle before the official client retires, so nothing can reach a client that is
// going away. Only the official client has a retire step; a LAN client or a search is simply
// destroyed when `previous` leaves scope.
void RenderedClientNetwork::retire_state(drav_host_api::PacketCrypto& host) noexcept {
    State previous = std::exchange(state_, Idle{});
    if (auto* official = std::get_if<std::unique_ptr<OfficialRenderedClient>>(&previous)) {
        if (*official) std::move(**official).retire(host);
    }
}

// The old role is dropped before the new configuration is looked at, so a rejected configuration
// ends the previous session too. After a failure the state is Idle and transport_open_ is false,
// and configure() may be called again.
std::expected<void, RenderedNetworkError> RenderedClientNetwork::configure(
    ClientNetworkServices host, const RenderedNetworkConfig& config,
    const std::optional<drav_protocol::ShipCatalogueIdentity>& ship_catalogue) noexcept {
    retire_state(host.crypto);
    if (transport_open_) {
        host.transport.shutdown_transport();
        transport_open_ = false;
    }
    // Events of the old session must not reach a reader of the new one; clear() also zeroes their
    // contents.
    events_.clear();
    requests_ = {};
    sent_input_frame_ = 0;

    switch (config.mode()) {
        case RenderedNetworkMode::Local:
        case RenderedNetworkMode::Host:
            return fail(RenderedNetworkError::InvalidConfiguration{});
        case RenderedNetworkMode::Offline:
            return {};
        case RenderedNetworkMode::Discovery: {
            if (!host.transport.initialize_transport({})) {
                host.transport.shutdown_transport();
                return fail(RenderedNetworkError::Discovery{});
            }
            const auto broadcast = NetworkEndpoint::try_new("255.255.255.255", kDiscoveryPort);
            const auto loopback = NetworkEndpoint::try_new("127.0.0.1", kDiscoveryPort);
            if (!broadcast || !loopback) {
                host.transport.shutdown_transport();
                return fail(RenderedNetworkError::Discovery{});
            }
            RenderedLanDiscovery discovery{.broadcast_endpoint = *broadcast,
                                           .loopback_endpoint = *loopback};
            // discover() never grows the list past this size, so adding a server later does not
            // reallocate.
            discovery.servers.reserve(kServersKept);
            transport_open_ = true;
            state_ = std::move(discovery);
            return {};
        }
        case RenderedNetworkMode::Trusted:
        case RenderedNetworkMode::Official:
            break;
    }

    const auto& endpoint = config.endpoint();
    const auto& name = config.player_name();
    if (!endpoint || !name) return fail(RenderedNetworkError::InvalidConfiguration{});
    // Checked before the transport opens, so a refused name leaves nothing to undo.
    const auto player_name = drav_protocol::RequestedSession::try_new(name->as_str());
    if (!player_name) return fail(RenderedNetworkError::InvalidConfiguration{});
    if (auto opened = host.transport.initialize_transport({}); !opened) return fail(opened.error());
    transport_open_ = true;
    // From here on the transport is open while the state is still Idle, so a client that fails to
    // construct has to close it on its way out.
    auto close = [&] {
        host.transport.shutdown_transport();
        transport_open_ = false;
    };

    if (config.mode() == RenderedNetworkMode::Trusted) {
        auto client =
            TrustedRenderedClient::try_new(host.transport, *endpoint, *player_name, ship_catalogue);
        if (!client) {
            close();
            return fail(client.error());
        }
        state_ = std::make_unique<TrustedRenderedClient>(std::move(*client));
        return {};
    }
    // The key is passed on as a view, so the array used when none is configured is static and
    // cannot dangle.
    static constexpr std::array<std::uint8_t, 32> kNoKey{};
    const auto key = config.packet_key();
    auto client = OfficialRenderedClient::try_new(
        host, OfficialClientSettings{.server = *endpoint,
                                     .player_name = *player_name,
                                     .join_ticket = config.join_ticket().value_or(""),
                                     .packet_key = key ? *key : std::span(kNoKey),
                                     .quick_play_attempt = config.quick_play_attempt(),
                                     .ship_catalogue = ship_catalogue});
    if (!client) {
        close();
        return fail(client.error());
    }
    state_ = std::make_unique<OfficialRenderedClient>(std::move(*client));
    return {};
}

// --- the update --------------------------------------------------------------------------------

std::expected<RenderedClientNetworkUpdate, RenderedNetworkError> RenderedClientNetwork::update(
    ClientNetworkServices host, float frame_seconds) noexcept {
    // Taken out before the role runs, so a request is handed over once, even if this update then
    // fails.
    const RenderedNetworkRequests requests = std::exchange(requests_, RenderedNetworkRequests{});
    RenderedClientNetworkUpdate result;
    // Stays 0 for a search and for an idle network, which has nothing to update and succeeds.
    std::uint64_t input_frame = 0;
    if (std::holds_alternative<RenderedLanDiscovery>(state_)) {
        auto discovered = discover(host, frame_seconds);
        if (!discovered) return discovered;
    } else if (auto* lan = std::get_if<std::unique_ptr<TrustedRenderedClient>>(&state_)) {
        const auto r = (*lan)->update(host.transport, events_, requests, frame_seconds);
        if (!r) return fail(r.error());
        result.map_status_sent = r->map_status_sent;
        input_frame = r->input_frame;
    } else if (auto* official = std::get_if<std::unique_ptr<OfficialRenderedClient>>(&state_)) {
        const auto r = (*official)->update(host, events_, requests, frame_seconds);
        if (!r) return fail(r.error());
        result.map_status_sent = r->map_status_sent;
        input_frame = r->input_frame;
    }
    // Reached only on success: a failed update keeps the value of the one before.
    sent_input_frame_ = input_frame;
    return result;
}

// One step of the search: age the list, send a query when it is due, then read the answers. Ageing
// comes first, so a server that expires in this very frame can be listed again by an answer
// already waiting, as a new entry at the end.
std::expected<RenderedClientNetworkUpdate, RenderedNetworkError> RenderedClientNetwork::discover(
    ClientNetworkServices host, float frame_seconds) noexcept {
    auto& d = std::get<RenderedLanDiscovery>(state_);
    // A NaN would stick in the ages and the timer, and as it compares false with every limit,
    // servers would never expire and queries would stop. Negative time counts as zero.
    if (!std::isfinite(frame_seconds)) return fail(RenderedNetworkError::Discovery{});
    const float dt = frame_seconds > 0.0f ? frame_seconds : 0.0f;

    for (auto& server : d.servers)
        server.age = std::min(server.age + dt, kServerExpiry);
    std::erase_if(d.servers, [](const RenderedLanServer& s) { return s.age >= kServerExpiry; });

    d.query_timer += dt;
    if (d.query_timer >= kQueryInterval) {
        // Keeps the fraction and drops whole missed intervals: a timer at 2.3 seconds becomes 0.3
        // and sends one query, not two.
        d.query_timer = std::fmod(d.query_timer, kQueryInterval);
        std::array<std::uint8_t, 4> random{};
        if (!host.transport.secure_random(random)) return fail(RenderedNetworkError::Discovery{});
        const std::uint32_t nonce = std::uint32_t{random[0]} << 24 |
                                    std::uint32_t{random[1]} << 16 | std::uint32_t{random[2]} << 8 |
                                    random[3];
        // When the list is full the oldest nonce is shifted out, and from then on an answer to
        // that query is ignored.
        if (d.query_nonce_count == kQueryNoncesKept) {
            std::copy(d.query_nonces.begin() + 1, d.query_nonces.end(), d.query_nonces.begin());
            --d.query_nonce_count;
        }
        d.query_nonces[d.query_nonce_count++] = nonce;
        const auto query = drav_protocol::DiscoveryPacketCodec::encode_query(
            {.sequence = d.next_query_sequence,
             .nonce = nonce,
             .build_id = *drav_protocol::ProtocolText<64>::try_new(drav_protocol::kBuildId)});
        d.next_query_sequence = d.next_query_sequence.next();
        if (!query) return fail(RenderedNetworkError::Discovery{});
        // A LAN without broadcast still finds a server on this machine.
        (void)host.transport.send_datagram(d.broadcast_endpoint, query->as_bytes());
        (void)host.transport.send_datagram(d.loopback_endpoint, query->as_bytes());
    }

    drav_host_api::NetworkDatagramBuffer buffer;
    for (std::size_t taken = 0; taken < kDatagramsPerDiscoveryUpdate; ++taken) {
        const auto polled = host.transport.poll_datagram(buffer);
        if (!polled) {
            // Without a running transport every further poll would fail the same way, so the loop
            // ends here instead of using up its limit.
            if (polled.error().kind == HostNetworkError::Kind::NotInitialized) break;
            continue;  // an unreadable datagram from anyone; the next one waits
        }
        if (!*polled) break;
        if (buffer.source().port() == 0) continue;
        const auto advertisement =
            drav_protocol::DiscoveryPacketCodec::decode_advertisement(buffer.payload());
        if (!advertisement) continue;
        // The port to join comes from these fields but the address from the datagram's source, so
        // a server need not know under which address it is reached.
        const auto& fields = advertisement->fields();
        const auto answers = std::span(d.query_nonces.data(), d.query_nonce_count);
        // An answer must carry the nonce of a query still remembered, which keeps late and
        // unrequested advertisements out of the list.
        if (std::ranges::find(answers, fields.nonce) == answers.end()) continue;
        // A sender or port that cannot be joined is skipped: it must not end the search.
        const auto endpoint =
            NetworkEndpoint::try_new(buffer.source().address().as_str(), fields.join_port);
        if (!endpoint) continue;
        // Matched by server id and not by address, because a server on this machine may answer
        // both the broadcast and the loopback query.
        const auto listed = std::ranges::find_if(d.servers, [&](const RenderedLanServer& s) {
            return s.advertisement.fields().server_id == fields.server_id;
        });
        if (listed == d.servers.end()) {
            // A full list ignores new servers until one expires; those already listed are still
            // refreshed.
            if (d.servers.size() < kServersKept)
                d.servers.push_back(
                    {.age = 0.0f, .advertisement = *advertisement, .endpoint = *endpoint});
            continue;
        }
        listed->age = 0.0f;
        // A LAN address is not replaced by a loopback one: such an answer only resets the age. The
        // other way round, an entry first found over loopback takes the LAN address, so the result
        // does not depend on which answer comes first.
        const bool keeps_lan_address = !is_loopback_address(listed->endpoint.address().as_str()) &&
                                       is_loopback_address(endpoint->address().as_str());
        if (!keeps_lan_address) {
            listed->advertisement = *advertisement;
            listed->endpoint = *endpoint;
        }
    }
    buffer.clear();
    return RenderedClientNetworkUpdate{};
}

// --- health ------------------------------------------------------------------------------------

RenderedNetworkHealth RenderedClientNetwork::health() const noexcept {
    // The states as set below: 0 before a first session is set up, 1 a session with recent
    // traffic, 2 one silent for three seconds or more, 3 ended, 4 a map that is not admitted. An
    // idle network or a search returns the defaults.
    RenderedNetworkHealth health;
    if (const auto* lan = std::get_if<std::unique_ptr<TrustedRenderedClient>>(&state_)) {
        const auto& client = **lan;
        health.kind = 0;
        // Checked first, because a stop outranks whatever the session would still report.
        if (client.stopped()) {
            health.state = 3;
            if (client.stop_reason() < std::size(kResetReasons))
                health.reason = kResetReasons[client.stop_reason()];
        } else if (!client.session()) {
            // Without a session the count decides: none accepted yet means still connecting, one
            // or more means the session was lost.
            health.state = client.configurations_accepted() != 0 ? 3 : 0;
            health.closed_by_server = client.closed_by_server();
        } else if (client.configurations_accepted() == 0) {
            // A session can be there before its configuration is accepted, so this test comes
            // before the one that reads the configuration.
            health.state = 0;
        } else if (!admitted(client.session()->configuration)) {
            health.state = 4;
        } else {
            health.state = client.session()->silence >= kStalledSilence ? 2 : 1;
        }
        return health;
    }
    if (const auto* official = std::get_if<std::unique_ptr<OfficialRenderedClient>>(&state_)) {
        const auto& client = **official;
        health.kind = 1;
        health.quick_play_attempt = client.quick_play_attempt();
        health.recovery_failure = client.recovery_failure();
        health.reason = client.reject_reason();
        if (!client.session()) {
            health.state = client.sessions_established() != 0 ? 3 : 0;
        } else if (client.sessions_established() == 0) {
            health.state = 0;
        } else if (!admitted(client.session()->config)) {
            health.state = 4;
        } else {
            health.state = client.session()->silence_timer >= kStalledSilence ? 2 : 1;
        }
        // A reject reason overrides each state worked out above, so this stays last.
        if (health.reason) health.state = 3;
        return health;
    }
    return health;
}

// The view points into the search state: the next update() may remove or move entries, and
// configure() destroys them.
std::span<const RenderedLanServer> RenderedClientNetwork::servers() const noexcept {
    if (const auto* d = std::get_if<RenderedLanDiscovery>(&state_)) return d->servers;
    return {};
}

}  // namespace drav_client_network::client_network
