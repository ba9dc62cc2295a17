#pragma once
// ScriptedLanClient: a LAN client the test scripts message by message. It has a plain UDP socket
// of its own on a 127/8 address (the server holds the process's one host socket), writes every
// message through the protocol codecs (input through ClientInputComposer) and records what
// arrives, decoded by the same codecs.

#include "drav_host_api/transport.h"
#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/discovery_codec.h"
#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/input_message.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/ship_catalogue_identity.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "drav_session/input.h"
#include "drav_test/split_mix.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_lan_test {

// A port that nobody held on `address` a moment ago (the socket that found it is closed again).
std::uint16_t unused_udp_port(std::string_view address = "127.0.0.1");

// A datagram transport over a plain UDP socket of its own, for a game client that runs beside a
// server holding the process's one host socket. It binds where initialize_transport says (a
// 127/8 address), refuses a datagram over 1400 bytes as the host does (Capacity), sends to
// numeric addresses only, confirms a peer only when observed and configured are the same, and
// draws "random" bytes from a fixed seed.
class SocketDatagramTransport final : public drav_host_api::DatagramTransport {
  public:
    explicit SocketDatagramTransport(std::uint64_t random_seed = 0x50cce7) : random_{random_seed} {}
    ~SocketDatagramTransport();
    SocketDatagramTransport(const SocketDatagramTransport&) = delete;
    SocketDatagramTransport& operator=(const SocketDatagramTransport&) = delete;

    // The bound endpoint, once initialized.
    const std::optional<drav_host_api::NetworkEndpoint>& endpoint() const noexcept {
        return endpoint_;
    }

    Status initialize_transport(const drav_host_api::NetworkBind& bind) noexcept override;
    void shutdown_transport() noexcept override;
    std::expected<bool, drav_host_api::HostNetworkError> poll_datagram(
        drav_host_api::NetworkDatagramBuffer& buffer) noexcept override;
    Status send_datagram(const drav_host_api::NetworkEndpoint& destination,
                         std::span<const std::uint8_t> payload) noexcept override;
    std::expected<drav_host_api::NetworkAddress, drav_host_api::HostNetworkError>
    resolve_equivalent_peer(const drav_host_api::NetworkEndpoint& configured,
                            const drav_host_api::NetworkEndpoint& observed) noexcept override;
    Status secure_random(std::span<std::uint8_t> buffer) noexcept override;

  private:
    int socket_ = -1;
    std::optional<drav_host_api::NetworkEndpoint> endpoint_;
    drav_test::SplitMix64 random_;
};

// What arrived, in order of arrival within each list.
struct ScriptedLanClientReceived {
    std::vector<drav_protocol::ServerConfig> configs;
    std::vector<drav_protocol::SessionReset> resets;
    std::vector<drav_protocol::LobbySnapshotChunkPacket> lobby_chunks;
    std::vector<drav_protocol::WorldFramePacket> world_frames;
    std::vector<drav_protocol::WorldFrameChunkPacket> world_chunks;
    std::vector<drav_protocol::EliminationEventsPacket> eliminations;
    std::vector<drav_protocol::DiscoveryAdvertisement> advertisements;
    // Replication kinds recorded only by count: projectile frames and events, strategic chunks.
    std::size_t other_replication = 0;
    // The strategic chunks themselves besides their count.
    std::vector<drav_protocol::StrategicSnapshotChunkPacket> strategic_chunks;
    // Datagrams no codec took.
    std::size_t undecodable = 0;
    std::size_t datagrams = 0;
};

class ScriptedLanClient {
  public:
    // Binds a UDP socket on `address` (127/8) at an ephemeral port; nothing when it cannot.
    static std::optional<ScriptedLanClient> open(std::string_view address,
                                                 const drav_host_api::NetworkEndpoint& server);
    ~ScriptedLanClient();
    ScriptedLanClient(ScriptedLanClient&& other) noexcept;
    ScriptedLanClient& operator=(ScriptedLanClient&& other) noexcept;
    ScriptedLanClient(const ScriptedLanClient&) = delete;
    ScriptedLanClient& operator=(const ScriptedLanClient&) = delete;

    // Where the server sees this client's datagrams come from.
    const drav_host_api::NetworkEndpoint& endpoint() const noexcept { return endpoint_; }
    const drav_host_api::NetworkEndpoint& server() const noexcept { return server_; }

    // --- raw datagrams ---
    bool send(std::span<const std::uint8_t> payload);
    bool send_to(const drav_host_api::NetworkEndpoint& destination,
                 std::span<const std::uint8_t> payload);

    // --- through the codecs; false when encoding or sending failed, or no session is known ---
    // A "handshake" with the name, the token of the session it held (to get its player back)
    // and the ship catalogue. Until a configuration or a reset answers it, a handshake is a
    // retransmission (the same nonce and sequence), as the server confirms a retry; once
    // answered, the next handshake starts a new series with a new nonce and sequence.
    bool handshake(std::string_view name,
                   std::optional<drav_protocol::ProtocolText<32>> preferred_team = std::nullopt,
                   bool reconnect = false);
    // "map-status" verified for the offer of the latest configuration.
    bool verify_map();
    bool lobby_command(
        std::optional<bool> ready, bool preferred_ship_frame = false,
        std::optional<drav_protocol::ProtocolText<32>> preferred_team = std::nullopt);
    bool heartbeat();
    bool elimination_ack(std::uint64_t epoch, std::uint64_t cursor);
    // An "input" carrying the newest of `frames` (at most four go), composed for the session.
    bool input(std::span<const drav_protocol::InputFrame> frames,
               std::int64_t last_received_snapshot_tick = 0);
    bool discovery_query(std::uint32_t nonce, std::int32_t protocol_version,
                         std::string_view build_id);

    // Reads every datagram waiting now; the number read.
    std::size_t receive();
    // Reads until `count` more datagrams arrived or `limit` passed; the number read.
    std::size_t receive_until(std::size_t count, std::chrono::milliseconds limit);

    const ScriptedLanClientReceived& received() const noexcept { return received_; }
    void clear_received() { received_ = {}; }

    // The newest configuration that echoes this client's current nonce, if any.
    const std::optional<drav_protocol::ServerConfig>& session() const noexcept { return session_; }
    std::optional<std::uint8_t> assigned_player() const noexcept;
    const drav_protocol::HandshakeNonce& nonce() const noexcept { return nonce_; }
    void set_ship_catalogue(std::optional<drav_protocol::ShipCatalogueIdentity> sc) {
        ship_catalogue_ = sc;
    }

    // World frames: the ticks of which anything arrived, and those that arrived whole (a
    // "world-frame", or every chunk of the tick).
    std::set<std::uint64_t> world_ticks_seen() const;
    std::set<std::uint64_t> world_ticks_complete() const;
    // The lobby states whose chunks all arrived, decoded, in order of publication.
    std::vector<drav_protocol::LobbyState> lobby_states() const;
    // Elimination sequences of `epoch` in order of first arrival, each once.
    std::vector<std::uint64_t> elimination_sequences(std::uint64_t epoch) const;
    // Every elimination sequence arrival of `epoch`, repeats included.
    std::size_t elimination_arrivals(std::uint64_t epoch) const;

  private:
    ScriptedLanClient(int socket, const drav_host_api::NetworkEndpoint& endpoint,
                      const drav_host_api::NetworkEndpoint& server);
    std::optional<drav_protocol::ControlHeader> header();
    void record(std::span<const std::uint8_t> datagram);

    int socket_ = -1;
    drav_host_api::NetworkEndpoint endpoint_;
    drav_host_api::NetworkEndpoint server_;
    drav_protocol::HandshakeNonce nonce_{};
    std::uint32_t nonce_counter_ = 0;
    bool nonce_answered_ = true;
    drav_protocol::MessageSequence handshake_sequence_ = drav_protocol::MessageSequence::first();
    // One counter for handshakes, control messages and inputs, as a LAN client keeps it.
    drav_protocol::MessageSequence next_sequence_ = drav_protocol::MessageSequence::first();
    std::optional<drav_protocol::ShipCatalogueIdentity> ship_catalogue_;
    std::optional<drav_protocol::ServerConfig> session_;
    ScriptedLanClientReceived received_;
};

}  // namespace drav_lan_test
