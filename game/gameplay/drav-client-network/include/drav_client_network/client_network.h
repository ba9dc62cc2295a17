#pragma once
// The client side of every connection a game has when it does not host: idle, looking for LAN
// servers, joined to a LAN server, or joined to an official server. It owns the host's datagram
// transport while it uses it, the queue of checked server messages for the game and the slot of
// the frame's requests. Main thread only.

// Heavy includes: its error and LAN directory hold both clients' errors and the advertisements by
// value

#include "drav_client_network/event_queue.h"
#include "drav_client_network/network_config.h"
#include "drav_client_network/official_client_error.h"
#include "drav_client_network/official_recovery.h"
#include "drav_client_network/requests.h"
#include "drav_client_network/trusted_client_error.h"
#include "drav_host_api/transport.h"
#include "drav_protocol/discovery_codec.h"
#include "drav_protocol/ship_catalogue_identity.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace drav_client_network::official_client {
class OfficialRenderedClient;
}
namespace drav_client_network::trusted_client {
class TrustedRenderedClient;
}

namespace drav_client_network::client_network {

inline constexpr std::uint16_t kDiscoveryPort = 47070;
inline constexpr std::size_t kQueryNoncesKept = 4;
inline constexpr std::size_t kServersKept = 64;

struct RenderedLanServer {
    float age = 0.0f;  // seconds since its last advertisement, never above 3.5
    drav_protocol::DiscoveryAdvertisement advertisement;
    drav_host_api::NetworkEndpoint endpoint;  // the sender's address, the advertised join port
};

struct RenderedLanDiscovery {
    std::array<std::uint32_t, kQueryNoncesKept> query_nonces{};  // oldest first
    std::size_t query_nonce_count = 0;
    std::vector<RenderedLanServer> servers{};  // room for 64, never more
    drav_protocol::MessageSequence next_query_sequence = drav_protocol::MessageSequence::first();
    float query_timer = 1.0f;  // full, so the first update queries at once
    drav_host_api::NetworkEndpoint broadcast_endpoint;
    drav_host_api::NetworkEndpoint loopback_endpoint;
};

struct RenderedNetworkHealth {
    std::optional<std::uint64_t> quick_play_attempt;
    std::optional<OfficialRecoveryFailure> recovery_failure;
    std::optional<std::string_view> reason;
    std::uint8_t kind = 2;   // 0 LAN session, 1 official, 2 none
    std::uint8_t state = 0;  // Connecting, Live, Stalled, Interrupted, AwaitingMapAdmission
    // Interrupted because the LAN server reset the open session (its host left), not because it
    // fell silent.
    bool closed_by_server = false;

    friend bool operator==(const RenderedNetworkHealth&, const RenderedNetworkHealth&) = default;
};

struct RenderedNetworkError {
    enum class Kind : std::uint8_t {
        Transport,
        InvalidConfiguration,
        Discovery,
        LanClient,
        OfficialClient
    };
    struct InvalidConfiguration {
        friend bool operator==(InvalidConfiguration, InvalidConfiguration) = default;
    };
    struct Discovery {
        friend bool operator==(Discovery, Discovery) = default;
    };
    // In the order of Kind.
    using Detail = std::variant<drav_host_api::HostNetworkError, InvalidConfiguration, Discovery,
                                TrustedClientError, OfficialClientError>;
    Detail detail;

    Kind kind() const noexcept { return static_cast<Kind>(detail.index()); }
    friend bool operator==(const RenderedNetworkError&, const RenderedNetworkError&) = default;
};

std::ostream& operator<<(std::ostream& out, const RenderedNetworkError& error);

struct RenderedClientNetworkUpdate {
    bool map_status_sent = false;
};

class RenderedClientNetwork {
  public:
    struct Idle {};
    // The two connections are only declared here; whoever looks into one includes its header.
    using State = std::variant<Idle, RenderedLanDiscovery,
                               std::unique_ptr<trusted_client::TrustedRenderedClient>,
                               std::unique_ptr<official_client::OfficialRenderedClient>>;

    RenderedClientNetwork();
    RenderedClientNetwork(RenderedClientNetwork&&) noexcept;
    RenderedClientNetwork& operator=(RenderedClientNetwork&&) noexcept;
    ~RenderedClientNetwork();

    std::expected<void, RenderedNetworkError> configure(
        ClientNetworkServices host, const RenderedNetworkConfig& config,
        const std::optional<drav_protocol::ShipCatalogueIdentity>& ship_catalogue) noexcept;

    // Takes the frame's requests and runs the current connection for one frame.
    std::expected<RenderedClientNetworkUpdate, RenderedNetworkError> update(
        ClientNetworkServices host, float frame_seconds) noexcept;

    RenderedNetworkHealth health() const noexcept;

    // Back to Idle; an official client's secrets are cleansed through the host first. The
    // transport, the queue and the requests stay as they are.
    void retire_state(drav_host_api::PacketCrypto& host) noexcept;

    // Shuts the host's transport down when the network opened it. Retiring callers pair it with
    // retire_state.
    void close_transport(drav_host_api::DatagramTransport& transport) noexcept {
        if (!transport_open_) return;
        transport.shutdown_transport();
        transport_open_ = false;
    }

    // The discovered servers while looking for them; empty in every other state.
    std::span<const RenderedLanServer> servers() const noexcept;
    RenderedNetworkRequests& requests() noexcept { return requests_; }
    std::uint64_t take_sent_input_frame() noexcept {
        const std::uint64_t frame = sent_input_frame_;
        sent_input_frame_ = 0;
        return frame;
    }
    RenderedNetworkEventQueue& events() noexcept { return events_; }
    const State& state() const noexcept { return state_; }
    bool transport_open() const noexcept { return transport_open_; }

  private:
    std::expected<RenderedClientNetworkUpdate, RenderedNetworkError> discover(
        ClientNetworkServices host, float frame_seconds) noexcept;

    RenderedNetworkEventQueue events_;
    State state_;
    RenderedNetworkRequests requests_;
    std::uint64_t sent_input_frame_ = 0;
    bool transport_open_ = false;
};

// "::1", or any address text that begins with "127.".
bool is_loopback_address(std::string_view address) noexcept;

}  // namespace drav_client_network::client_network

namespace drav_client_network {
using client_network::RenderedClientNetwork;
using client_network::RenderedClientNetworkUpdate;
using client_network::RenderedLanDiscovery;
using client_network::RenderedLanServer;
using client_network::RenderedNetworkError;
using client_network::RenderedNetworkHealth;
}  // namespace drav_client_network
