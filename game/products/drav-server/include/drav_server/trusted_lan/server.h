#pragma once
// TrustedLanServerRuntime: what the LAN side of the hosted server knows about remote players
// and the match cycle; the simulation itself is the authority's DravRuntime. Main thread only;
// every list has its capacity from construction.

// Heavy includes: TrustedLanServerRuntime holds its publisher, sessions, lobby lifecycle, journal
// and configuration by value.

#include <span>
#include "arena_data/arena.h"
#include "drav_host_api/clock.h"
#include "drav_host_api/log.h"
#include "drav_host_api/physics.h"
#include "drav_host_api/transport.h"
#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/client_id.h"
#include "drav_protocol/discovery_codec.h"
#include "drav_protocol/input_codec.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/trusted_handshake_codec.h"
#include "drav_runtime/physical_ship_records.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/retained_power_grid_match.h"
#include "drav_server/elimination_journal.h"
#include "drav_server/server_configuration_policy.h"
#include "drav_server/trusted_lan/admission.h"
#include "drav_server/trusted_lan/error.h"
#include "drav_server/trusted_lan/lifecycle.h"
#include "drav_server/trusted_lan/match_clock.h"
#include "drav_server/trusted_lan/publisher.h"
#include "drav_server/trusted_lan/ship_selection.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_runtime {
class DravRuntime;
struct RuntimeUpdateReport;
}  // namespace drav_runtime
namespace drav_host_api {
class ProductHost;
}

namespace drav_server::trusted_lan {

using drav_gameplay::PlayerId;
using drav_host_api::NetworkEndpoint;
using drav_protocol::ClientId;
using drav_protocol::HandshakeNonce;
using drav_protocol::LobbyDisplayName;
using drav_protocol::SessionToken;

// The host parts the LAN server uses. The update needs physics for the runtime's ticks; the
// handlers only log, send and draw random bytes.
struct TrustedLanHost {
    drav_host_api::Clock& clock;
    drav_host_api::DatagramTransport& transport;
    drav_host_api::LogSink& log;
    drav_host_api::PhysicsWorld& physics;

    static TrustedLanHost of(drav_host_api::ProductHost& host) noexcept;
};

// "network" information line; a line that breaks the log rules fails like a refused one.
std::expected<void, TrustedLanServerError> write_info(drav_host_api::LogSink& log,
                                                      std::string_view message) noexcept;

// The runtime's form of one tick of a player's controls, as the protocol carries them: the LAN
// server's sessions and the game's own local pilot map them alike.
drav_runtime::PlayerControlFrame control_frame_of(
    const drav_protocol::InputControlState& in) noexcept;

enum class TrustedLanTeam : std::uint8_t { A, B };

struct TrustedLanTeamPreference {
    // "a", "team-a", "friendly" / "b", "team-b", "enemy", ASCII letters without case.
    static std::optional<TrustedLanTeam> from_preference(std::string_view text) noexcept;
};

// Frames waiting for the runtime: a ring of 8 in tick order.
struct TrustedLanInputQueue {
    static constexpr std::size_t kSlots = 8;
    std::array<std::optional<drav_protocol::InputFrame>, kSlots> slots{};
    std::uint64_t newest_tick = 0;  // 0: nothing queued since the last clear
    std::uint8_t head = 0;
    std::uint8_t count = 0;

    void clear() noexcept;
    // Skips a frame not after the newest queued tick; a ninth frame evicts the oldest.
    void push(const drav_protocol::InputFrame& frame) noexcept;
    std::optional<drav_protocol::InputFrame> pop() noexcept;
};

struct OwnerMotionCheckpoint {
    drav_runtime::PhysicalPlayerShipSnapshot ship{};
    std::uint64_t input_tick = 0;
    float plasma_cannon_pitch = 0.0f;
    std::uint8_t player = 0;
};

enum class MapAdmissionState : std::uint8_t { Pending = 0, Admitted = 1, Rejected = 2 };

struct TrustedLanSession {
    TrustedLanSession(const NetworkEndpoint& endpoint_in, const ClientId& client_in) noexcept
        : endpoint(endpoint_in), client_id(client_in) {}

    std::optional<std::uint64_t> first_lobby_state;
    bool logged_first_input = false;
    bool logged_guided_input = false;
    bool logged_first_strategic = false;
    TrustedLanInputQueue input{};
    std::optional<OwnerMotionCheckpoint> owner_motion;
    std::uint64_t generation = 0;
    std::uint64_t elimination_epoch = 0;
    std::uint64_t elimination_cursor = 0;
    SessionToken session_token{};
    HandshakeNonce client_nonce{};
    std::uint64_t last_applied_input_tick = 0;
    std::uint32_t highest_client_sequence = 0;
    std::uint32_t last_input_sequence = 0;
    std::uint32_t control_sequence = 0;
    std::uint32_t outbound_sequence = 1;
    float silence_timer = 0.0f;
    float inactivity_timer = 0.0f;
    float configuration_timer = 1.0f;
    std::uint32_t last_lobby_command_sequence = 0;
    std::optional<PlayerId> player;
    std::optional<drav_protocol::ProtocolText<32>> team_preference;
    NetworkEndpoint endpoint;
    bool ship_frame_choice = false;
    bool ready = false;
    bool restored_from_lease = false;
    MapAdmissionState map_admission = MapAdmissionState::Pending;
    drav_protocol::MapStatusReason map_reason = drav_protocol::MapStatusReason::None;
    ClientId client_id;
    LobbyDisplayName display_name;

    bool playing() const noexcept {
        return map_admission == MapAdmissionState::Admitted && player.has_value();
    }
};

struct TrustedLanReconnectLease {
    TrustedLanSession session;
    float elapsed = 0.0f;
};

struct TrustedLanLocalPeer {
    std::uint64_t generation = 0;
    std::uint64_t elimination_epoch = 0;
    std::uint64_t elimination_cursor = 0;
    SessionToken session_token{};
    HandshakeNonce client_nonce{};
    std::uint64_t last_applied_input_tick = 0;
    std::uint32_t highest_client_sequence = 1;
    bool ship_frame_choice = false;
    bool ready = false;
    LobbyDisplayName display_name;
    PlayerId player{0};
    // The hosting player's last team wish of the lobby, as given.
    std::optional<drav_protocol::ProtocolText<32>> team_preference;
};

struct TrustedLanIngressStatistics {
    std::uint64_t receive_passes = 0;
    std::uint64_t datagrams_received = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t datagrams_admitted = 0;
    std::uint64_t bytes_admitted = 0;
    std::uint64_t datagrams_refused = 0;
    std::uint64_t bytes_refused = 0;
    std::uint64_t stopped_at_datagram_limit = 0;
    std::uint64_t stopped_at_byte_budget = 0;
    std::uint64_t stopped_at_time_budget = 0;
    std::uint64_t transport_failures = 0;
    std::uint64_t longest_pass_ns = 0;
    std::uint32_t largest_pass_bytes = 0;
    std::uint16_t largest_pass_datagrams = 0;
    std::array<std::uint64_t, 4> refusals{};
    std::uint64_t codec_failures = 0;
    std::uint64_t unrecognized = 0;
    std::uint64_t stale_client_messages = 0;
    std::uint64_t input_without_player = 0;
    std::uint64_t accepted_client_messages = 0;
    // Polls that met an empty datagram or a failure and read on.
    std::uint64_t empty_or_failed_polls = 0;
    // Session resets held back because the source had one within the last second.
    std::uint64_t suppressed_resets = 0;
    // Datagrams the transport refused to send; the next message still goes.
    std::uint64_t datagrams_lost_on_send = 0;
    // Input frames the runtime refused as stale or replayed (possible after a round reset).
    std::uint64_t stale_input_frames = 0;
};

struct LobbyPublication {
    std::uint64_t last_seen_tick = 0;
    std::uint64_t next_due_tick = 12;
    std::uint64_t sequence = 0;
    bool publishing = false;
};

enum class RoundRestartState : std::uint8_t {
    RoundIdle = 0,
    MaintenanceRequested = 1,
    MaintenanceDone = 2,
    RoundFailed = 3,
};

inline constexpr std::size_t kSessionLimit = 24;
inline constexpr float kSessionSilenceLease = 5.0f;
inline constexpr float kSessionInactivityDrop = 90.0f;
inline constexpr float kLeaseLifetime = 30.0f;
inline constexpr float kConfigurationResend = 1.0f;
inline constexpr std::uint64_t kResetPacingNs = 1'000'000'000;

struct ReceivePassLimits {
    std::uint16_t admitted_datagrams = 64;
    std::uint32_t admitted_bytes = 65'536;
    std::uint16_t taken_datagrams = 1024;
    std::uint64_t time_budget_ns = 1'999'999;
};

class TrustedLanServerRuntime {
  public:
    using Status = std::expected<void, TrustedLanServerError>;

    static std::expected<TrustedLanServerRuntime, TrustedLanServerError> try_new(
        drav_host_api::DatagramTransport& random, const ServerConfigurationPolicy& configuration,
        std::uint16_t port) noexcept;

    Status install_rendered_local_peer(drav_host_api::DatagramTransport& random,
                                       std::string_view display_name) noexcept;
    // The hosting player only watches a bot-only match: its seat counts as ready, and
    // "[power-grid-ai] rendered observer ready ..." goes to "network". Without the seat:
    // "trusted LAN configuration is invalid"; a refused line: the log error.
    Status enable_rendered_bot_only_acceptance(drav_host_api::LogSink& log) noexcept;
    // Automatic readiness for every counted session and the local owner, and a logged hand-off
    // when the rotation moves a round on after `playing_ticks`: the values are stored, then
    // "[rotation-acceptance-v1] phase=enabled ..." goes to "network" (a refused line is the log
    // error; the values stay).
    Status enable_rotation_acceptance(drav_host_api::LogSink& log, std::uint32_t playing_ticks,
                                      std::string_view lane, std::string_view reason) noexcept;

    // Lowest identity in [start, end) and at most 23 that no session, lease or the local peer
    // holds.
    std::optional<PlayerId> available_player_id_in_range(std::uint8_t start,
                                                         std::uint8_t end) const noexcept;

    // One frame of the LAN server; fails only on what ends the hosting game's frame.
    Status update_with_rotation(drav_host_api::ProductHost& host,
                                drav_runtime::DravRuntime& runtime, float delta_seconds) noexcept;
    Status update_with_rotation(const TrustedLanHost& host, drav_runtime::DravRuntime& runtime,
                                float delta_seconds) noexcept;

    // --- handlers (the receive pass calls them; tests drive them directly) ---
    Status handle_handshake(const TrustedLanHost& host, const NetworkEndpoint& source,
                            const drav_protocol::TrustedHandshake& handshake) noexcept;
    Status handle_input(const TrustedLanHost& host, const NetworkEndpoint& source,
                        const drav_protocol::InputPacket& input) noexcept;
    Status handle_control(const TrustedLanHost& host, drav_runtime::DravRuntime& runtime,
                          const NetworkEndpoint& source,
                          const drav_protocol::ClientControlPacket& packet) noexcept;
    Status send_configuration(const TrustedLanHost& host, std::size_t session) noexcept;
    // The host's farewell, before its socket closes: every session hears the reset it would get
    // on its next handshake (UNKNOWN_OR_EXPIRED_IDENTITY, under the nonce that opened it), so its
    // player learns at once that the match is gone instead of after the silence. The protocol
    // has no leave message of its own. Nothing is reported: the host is going either way.
    void close_sessions(const TrustedLanHost& host) noexcept;

    // --- rounds ---
    // Takes the physical ship world out of the runtime and destroys the host's world; does
    // nothing when there is none, so every failure path may call it.
    void tear_down_physical_side(drav_host_api::PhysicsWorld& physics,
                                 drav_runtime::DravRuntime& runtime) noexcept;
    Status start_replacement_round(const TrustedLanHost& host, drav_runtime::DravRuntime& runtime,
                                   const drav_runtime::RetainedPowerGridMatch& binding,
                                   std::uint8_t sides_swapped) noexcept;
    Status perform_round_restart_maintenance(const TrustedLanHost& host,
                                             drav_runtime::DravRuntime& runtime,
                                             float delta_seconds) noexcept;
    Status publish_round_restart_resume(const TrustedLanHost& host,
                                        const drav_runtime::DravRuntime& runtime) noexcept;
    // Only in the lobby: a new arena and its offer, a new round on it with the sides not
    // swapped, and every client asked to verify the new map.
    Status activate_rendered_arena(const TrustedLanHost& host, drav_runtime::DravRuntime& runtime,
                                   arena_data::PreparedArena arena,
                                   const drav_protocol::MapOffer& offer) noexcept;

    // The frame choices of the holders of each identity: sessions and reconnect leases with a
    // player slot, then the local peer.
    ShipSelectionFlags ship_selection_flags() const noexcept;
    // The selected ships built anew before the match. A failed rebuild restarts the round on
    // the same arena (never the rebuild itself), as a failed round start does.
    Status materialize_selected_ships(const TrustedLanHost& host,
                                      drav_runtime::DravRuntime& runtime,
                                      const ShipSelectionFlags& flags) noexcept;

    // Every playing session's unacknowledged eliminations, again at every call.
    Status publish_pending_eliminations(const TrustedLanHost& host) noexcept;

    // --- the record ---
    TrustedLanSnapshotPublisher publisher;
    SourceAdmissionLimiter limiter;
    LobbyPublication lobby_publication{};
    std::string rotation_acceptance_reason = "disabled";
    std::string rotation_acceptance_lane = "disabled";
    TrustedLanIngressStatistics statistics{};
    std::optional<TrustedLanLocalPeer> local_peer;
    std::vector<TrustedLanSession> sessions;
    std::vector<TrustedLanReconnectLease> leases;
    std::uint32_t rotation_acceptance_tag = 0;
    std::uint32_t rotation_acceptance_count = 0;
    OfficialLobbyLifecycle lifecycle{};
    std::uint64_t next_session_generation = 1;
    OfficialEliminationJournal journal{};
    std::uint64_t last_collected_elimination = 0;
    std::uint64_t round_generation = 0;
    ServerConfigurationPolicy configuration;
    std::uint32_t next_reset_sequence = 1;
    std::uint32_t next_client_number = 1;
    std::uint32_t rotation_acceptance_limit = 0;
    std::uint16_t port = 0;
    bool admission_open = true;
    bool local_only = false;
    RoundRestartState round_restart = RoundRestartState::RoundIdle;
    std::uint8_t session_limit = kSessionLimit;
    drav_protocol::ProtocolText<128> server_id;
    ReceivePassLimits pass_limits{};
    // The match a failed round restart retired; kept so the next attempt starts the same one.
    std::optional<drav_runtime::RetainedPowerGridMatch> retired_binding;
    std::uint64_t maintenance_started_ns = 0;
    MatchClock match_clock{};

  private:
    struct ControlSteps;

    TrustedLanServerRuntime(SourceAdmissionLimiter limiter, const ServerConfigurationPolicy& config,
                            std::uint16_t port, const drav_protocol::ProtocolText<128>& server_id);

    Status refresh_existing_session(const TrustedLanHost& host, std::size_t session,
                                    const drav_protocol::TrustedHandshake& handshake) noexcept;
    Status send_reset(const TrustedLanHost& host, const NetworkEndpoint& source,
                      const drav_protocol::TrustedHandshake& handshake,
                      drav_protocol::SessionResetReason reason) noexcept;
    // Tears the physical side down and retires the match, keeping its binding; nothing when a
    // binding is already kept.
    Status retire_current_match(const TrustedLanHost& host,
                                drav_runtime::DravRuntime& runtime) noexcept;
    // Starts the retired binding's round again, up to five attempts, each failure logged and
    // torn down; the fifth failure leaves RoundFailed.
    Status restart_retired_round(const TrustedLanHost& host,
                                 drav_runtime::DravRuntime& runtime) noexcept;
    Status send_to(const TrustedLanHost& host, const NetworkEndpoint& destination,
                   std::span<const std::uint8_t> payload) noexcept;
    std::optional<std::size_t> matching_session(const NetworkEndpoint& source,
                                                const ClientId& client,
                                                const SessionToken& token) const noexcept;
    std::uint64_t take_generation() noexcept;
    std::uint32_t take_reset_sequence() noexcept;

    Status age_sessions(const TrustedLanHost& host, drav_runtime::DravRuntime& runtime,
                        float delta) noexcept;
    Status receive_pass(const TrustedLanHost& host, drav_runtime::DravRuntime& runtime) noexcept;
    Status handle_datagram(const TrustedLanHost& host, drav_runtime::DravRuntime& runtime,
                           const NetworkEndpoint& source,
                           std::span<const std::uint8_t> payload) noexcept;
    Status answer_discovery(const TrustedLanHost& host, const NetworkEndpoint& source,
                            const drav_protocol::DiscoveryQuery& query) noexcept;
    Status drain_inputs(const TrustedLanHost& host, drav_runtime::DravRuntime& runtime) noexcept;
    Status run_ticks(const TrustedLanHost& host, drav_runtime::DravRuntime& runtime,
                     float delta) noexcept;
    // The backlog a stall dropped, and the match clock's line when one is due.
    Status report_match_clock(const TrustedLanHost& host,
                              const drav_runtime::RuntimeUpdateReport& update,
                              std::uint64_t now_ns) noexcept;
    Status collect_eliminations(const drav_runtime::DravRuntime& runtime) noexcept;
    Status publish_lobby(const TrustedLanHost& host,
                         const drav_runtime::DravRuntime& runtime) noexcept;
    void check_match_complete(const drav_runtime::DravRuntime& runtime) noexcept;
};

}  // namespace drav_server::trusted_lan
