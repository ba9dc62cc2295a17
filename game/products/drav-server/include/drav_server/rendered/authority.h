#pragma once
// RenderedServerAuthority: the match server inside the hosting player's game. It owns the
// authoritative runtime and the LAN server whose local peer is the hosting player, applies that
// player's command without encoding, and publishes to the player's own client, through an
// in-process queue, the very messages a LAN client receives. Main thread only.

// Heavy includes: RenderedServerAuthority holds the runtime and the LAN server runtime by value,
// and the hooks and scenario runs reach both as members.

#include "arena_data/arena.h"
#include "drav_host_api/content.h"
#include "drav_host_api/resources.h"
#include "drav_protocol/server_config.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/rendered_debris.h"
#include "drav_runtime/runtime.h"
#include "drav_server/projectile_event_stream.h"
#include "drav_server/rendered/authority_hook.h"
#include "drav_server/rendered/client_ledgers.h"
#include "drav_server/rendered/error.h"
#include "drav_server/rendered/stress_arming.h"
#include "drav_server/replication_publication_failures.h"
#include "drav_server/trusted_lan/server.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_host_api {
class ProductHost;
}

namespace drav_server::rendered {

using drav_protocol::MapTransfer;

// Names a hosted game: local (no transport, port 0, no bind host) or on the LAN.
struct RenderedServerSpec {
    std::optional<std::string> bind_host;
    std::string player_name;
    std::string server_name;
    std::string arena_locator;
    MapTransfer map_transfer;
    std::uint16_t port = 0;
    std::uint8_t players_per_team = 1;
    bool lan = false;

    bool is_valid() const noexcept;
    RenderedServerSpec clone() const { return *this; }

    friend bool operator==(const RenderedServerSpec&, const RenderedServerSpec&) = default;
};

inline constexpr std::uint16_t kLocalGamePort = 47070;
inline constexpr std::uint32_t kRuntimeArenaResource = 12;
inline constexpr std::uint64_t kRuntimeArenaReadLimit = 33'554'432;
inline constexpr std::size_t kEventQueueCapacity = 256;
inline constexpr std::size_t kLargestEvent = 1200;
inline constexpr std::uint8_t kConfigurationEvent = 0;
inline constexpr std::uint8_t kReplicationEvent = 1;
inline constexpr std::string_view kLocalClientId = "rendered-local";

// Per-bot marks of the liveness lines and the switch of every evidence line.
struct BotLivenessTelemetry {
    std::array<std::uint64_t, 24> marks{};
    bool event_logs = true;

    // DRAV_POWER_GRID_EVENT_LOGS "1" on, "0" off, anything else (or unset, or not UTF-8) on;
    // off whenever DRAV_COMBAT_STRESS is exactly "power-grid-ai-v2".
    static BotLivenessTelemetry from_environment();
};

// One encoded message for the hosting player's client: kind 0 a "server-config", kind 1 a
// replication message. The consumer reads the kind's lowest bit.
struct RenderedServerEvent {
    std::uint8_t kind = kConfigurationEvent;
    std::vector<std::uint8_t> bytes;
};

// First in, first out; its slots are reserved once and it never grows. Dropped events have
// their bytes overwritten with zeros first.
class RenderedServerEventQueue {
  public:
    explicit RenderedServerEventQueue(std::size_t capacity = kEventQueueCapacity);

    // EventCapacity when full, or for 0 or more than 1200 bytes; nothing is queued then.
    std::expected<void, RenderedServerAuthorityError> push(std::uint8_t kind,
                                                           std::span<const std::uint8_t> bytes);
    std::optional<RenderedServerEvent> pop();
    // Every queued byte zeroed, then every event dropped.
    void clear_zeroed() noexcept;

    std::size_t size() const noexcept { return count_; }
    std::size_t capacity() const noexcept { return slots_.size(); }
    // The queued event `index` places behind the oldest.
    const RenderedServerEvent& at(std::size_t index) const noexcept;

  private:
    std::vector<RenderedServerEvent> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// The host parts the authority uses; a ProductHost gives all of them.
struct RenderedAuthorityHost {
    trusted_lan::TrustedLanHost lan;
    drav_host_api::LogicalResourceSource& resources;
    drav_host_api::ContentSource& content;
    // The whole host when there is one.
    drav_host_api::ProductHost* product = nullptr;

    static RenderedAuthorityHost of(drav_host_api::ProductHost& host) noexcept;
};

enum class ReconfigureOutcome : std::uint8_t {
    Unchanged = 0,
    MapTransferUpdated = 1,
    ArenaReplaced = 2,
};

// The hosting player's command of one frame.
struct RenderedLocalCommand {
    drav_runtime::PlayerControlFrame control{};
    std::optional<drav_protocol::ProtocolText<32>> preferred_team;
    bool preferred_ship_frame = false;
    std::optional<bool> ready;
    std::optional<bool> admission_open;
    // Elimination epoch and cursor the client has applied.
    std::optional<std::array<std::uint64_t, 2>> elimination_ack;
};

// --- presentation -------------------------------------------------------------------------

// The debris records are the runtime's, shared with a remote client's cosmetic world.
using drav_runtime::RenderedBodyMotion;
using drav_runtime::RenderedDebrisLists;
using drav_runtime::RenderedDeployableDebrisState;
using drav_runtime::RenderedShipDebrisState;
using drav_runtime::RenderedShipWreckState;
using drav_runtime::RenderedTowerDebrisState;

struct RenderedShipState {
    std::optional<std::uint64_t> acknowledged_input_tick;
    std::array<float, 4> rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::optional<std::uint16_t> charge;
    std::uint8_t charge_flag = 0;
    float beam_presentation_length = 0.0f;
    std::uint16_t bb = 0;
    std::uint8_t player_reference_flag = 0;
    std::uint8_t player_reference = 0;
    std::array<std::uint8_t, 2> flags{};
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    float shield = 0.0f;
    float armor = 0.0f;
    float net_energy = 0.0f;
    float cannon_pitch = 0.0f;
    std::uint16_t index = 0;
    std::uint8_t visible = 0;
    std::array<std::uint8_t, 4> status_flags{0, 1, 0, 0};
    drav_gameplay::PlayerId player{};
};

// Fixed lists inside the value: building one allocates nothing. The debris lists, with their
// counts and read-outs, are the runtime's.
struct RenderedWorldPresentationState : drav_runtime::RenderedDebrisLists {
    std::array<RenderedShipState, 24> ship_records{};
    std::uint8_t ship_count = 0;
    std::uint8_t advanced_ticks = 0;

    std::span<const RenderedShipState> ships() const { return {ship_records.data(), ship_count}; }
};

// The shown hero debris and wrecks of the three pools, each pool walked in body order; a body
// is shown while it is in use and its destruction slot is still the one that spawned it.
// EventCapacity when a list would overflow (its fixed text, whatever list overflowed).
std::expected<void, RenderedServerAuthorityError> walk_hero_debris(
    const drav_runtime::PhysicalTowerHeroDebris& towers,
    const drav_runtime::PhysicalDeployableHeroDebris& deployables,
    const drav_runtime::PhysicalShipHeroDebris& ships, RenderedWorldPresentationState& out);

// The first ship of `player`, in list order; none when no ship carries it.
const RenderedShipState* first_ship_of(std::span<const RenderedShipState> ships,
                                       drav_gameplay::PlayerId player) noexcept;

// One ship of the runtime's replication snapshot, unquantised.
RenderedShipState rendered_ship_state(const drav_runtime::RuntimeShipReplicationRecord& ship);

// --- preparation steps ----------------------------------------------------------------------

// The runtime arena `locator` names, admitted; the read buffer is freed before returning.
std::expected<arena_data::PreparedArena, RenderedServerAuthorityError> read_rendered_arena(
    drav_host_api::LogicalResourceSource& resources, std::string_view locator);

// A running runtime on the arena with the control world, the match and the bots started.
std::expected<drav_runtime::DravRuntime, RenderedServerAuthorityError>
prepare_rendered_server_runtime(arena_data::PreparedArena arena, std::uint8_t players_per_team,
                                drav_runtime::RuntimeShipProducts catalogue,
                                std::optional<std::uint64_t> match_seed);

// Starts the physical world and stands every ship at its spawn pose, both bodies at rest and
// inactive. A failure leaves no physical world behind.
std::expected<void, RenderedServerAuthorityError> stage_initial_world(
    drav_host_api::PhysicsWorld& physics, drav_runtime::DravRuntime& runtime);

class RenderedServerAuthority {
  public:
    using Status = std::expected<void, RenderedServerAuthorityError>;

    static std::expected<std::unique_ptr<RenderedServerAuthority>, RenderedServerAuthorityError>
    prepare(drav_host_api::ProductHost& host, const RenderedServerSpec& spec);
    // `queue_capacity` below 256 only where a test needs a queue that refuses.
    static std::expected<std::unique_ptr<RenderedServerAuthority>, RenderedServerAuthorityError>
    prepare(const RenderedAuthorityHost& host, const RenderedServerSpec& spec,
            std::size_t queue_capacity = kEventQueueCapacity);

    Status update(drav_host_api::ProductHost& host, float delta_seconds);
    Status update(const RenderedAuthorityHost& host, float delta_seconds);

    std::expected<ReconfigureOutcome, RenderedServerAuthorityError> reconfigure(
        drav_host_api::ProductHost& host, const RenderedServerSpec& spec);
    std::expected<ReconfigureOutcome, RenderedServerAuthorityError> reconfigure(
        const RenderedAuthorityHost& host, const RenderedServerSpec& spec);

    void shutdown(drav_host_api::ProductHost& host);
    void shutdown(const RenderedAuthorityHost& host);

    // The input tick the command was given.
    std::expected<std::uint64_t, RenderedServerAuthorityError> submit(
        drav_host_api::ProductHost& host, const RenderedLocalCommand& command);
    std::expected<std::uint64_t, RenderedServerAuthorityError> submit(
        const RenderedAuthorityHost& host, const RenderedLocalCommand& command);

    // --- the in-process queue ---
    Status push(std::uint8_t kind, std::span<const std::uint8_t> bytes);
    std::optional<RenderedServerEvent> pop_event();

    // In the full-match performance run, once a new round has begun: the seat is the bot-only
    // observer again (ready, its line written). Trusted without a seat or with a refused line.
    Status resume_full_match_observer(const RenderedAuthorityHost& host);

    Status publish_configuration();
    Status publish_round_configuration_if_changed();
    Status publish_due(const RenderedAuthorityHost& host);
    Status update_map_acquisition(const RenderedAuthorityHost& host, const MapTransfer& transfer);

    // --- evidence lines (only while the event-log switch is on) ---
    // The liveness line of every bot whose liveness moved on; all marks 0 off the match.
    Status publish_bot_liveness(const RenderedAuthorityHost& host, bool match_running);
    // One bot's step of it: when the pilot's liveness count passed the slot's mark, its liveness
    // line, then its attack line when it plans one, then the new mark; a lower count only
    // lowers the mark. A refused line leaves the mark.
    Status report_bot(const RenderedAuthorityHost& host, std::uint8_t player,
                      const drav_runtime::bot_world::BotPilotSnapshot& pilot);
    // One line per launch and impact the latest frame sent for the first time.
    Status publish_projectile_event_evidence(const RenderedAuthorityHost& host,
                                             const drav_protocol::ProjectileEventFrame& frame);

    // --- scenario hooks ---
    // A scripted run's hook, called at the authority's points from then on. The arming rule
    // first (the hook counts as a filled slot once installed); nothing is installed when it
    // refuses.
    Status install_hook(std::unique_ptr<AuthorityHook> hook);
    // The same for a run that plays every seat itself, the owner's included: only the first part
    // of the rule (`slot_guard`), no local owner needed.
    Status install_seatless_hook(std::unique_ptr<AuthorityHook> hook);
    const AuthorityHooks& hooks() const noexcept { return hooks_; }
    // The installed hooks' frame step, in their order (`AuthorityHook::on_tick`); the first
    // failure ends it with its error.
    Status advance_hooks(const RenderedAuthorityHost& host, bool match_phase);
    // The hosting player's client's ledgers of its frame handed to the installed hooks.
    void deliver_client_ledgers(const ClientAudioLedger* audio,
                                const ClientPresentationLedger* presentation);

    // --- hook arming ---
    // Every fixture slot is empty: no hook is installed.
    bool fixture_slots_empty() const noexcept;
    // The rule every arming hook but the quick rotation's shares: Configuration on a LAN-hosted
    // server, with any slot filled or with the full-match observer on; Trusted without the local
    // owner's seat; otherwise the owner's player, the fixture's acceptance ship.
    std::expected<drav_gameplay::PlayerId, RenderedServerAuthorityError> arming_guard() const;
    // The rule's first part: Configuration on a LAN-hosted server, with any slot filled or with
    // the full-match observer on.
    Status slot_guard() const;
    // Automatic readiness and logged round hand-offs for the quick-play rotation (60 playing
    // ticks); Configuration on a LAN-hosted server, Trusted when the LAN runtime refuses.
    Status enable_quick_rotation(drav_host_api::ProductHost& host);
    Status enable_quick_rotation(const RenderedAuthorityHost& host);

    // --- presentation ---
    std::expected<RenderedWorldPresentationState, RenderedServerAuthorityError>
    world_presentation_state() const;
    std::expected<RenderedShipState, RenderedServerAuthorityError> owner_presentation_state() const;

    // --- what the game reads ---
    const RenderedServerSpec& spec() const noexcept { return spec_; }
    const drav_protocol::MapOffer& map_offer() const noexcept {
        return lan_server.configuration.map_offer;
    }
    const RenderedServerEventQueue& event_queue() const noexcept { return queue_; }
    bool transport_open() const noexcept { return transport_open_; }
    bool lan() const noexcept { return spec_.lan; }

    // --- the record ---
    drav_runtime::DravRuntime runtime;
    trusted_lan::TrustedLanServerRuntime lan_server;
    // The bot-only stress run the preparation armed: the hosting seat only watches, and the
    // runtime records the run's evidence for the hook that publishes it.
    std::optional<StressRunArming> stress_run;
    OfficialProjectileEventStream projectile_events;
    ReplicationPublicationFailures failures;
    BotLivenessTelemetry bot_liveness;
    std::uint64_t last_world_tick = 0;
    std::uint64_t last_lobby_tick = 0;
    std::uint64_t lobby_revision = 0;
    std::uint64_t published_round = 0;
    // The local peer's message sequence: starts at 1 and never takes 0.
    std::uint32_t local_sequence = 1;
    bool full_match_performance = false;

    RenderedServerAuthority(drav_runtime::DravRuntime runtime_in,
                            trusted_lan::TrustedLanServerRuntime lan_in, RenderedServerSpec spec,
                            std::size_t queue_capacity);

  private:
    // The command as the authority applies it, after the hooks shaped it.
    std::expected<std::uint64_t, RenderedServerAuthorityError> apply_command(
        const RenderedAuthorityHost& host, const RenderedLocalCommand& command);
    drav_protocol::MessageSequence take_sequence() noexcept;
    Status publish_world(const RenderedAuthorityHost& host, std::uint64_t tick);
    Status publish_lobby(std::uint64_t tick);
    Status publish_eliminations();
    void reset_publication() noexcept;
    // The failure line of a local command, then Trusted.
    RenderedServerAuthorityError local_command_failed(const RenderedAuthorityHost& host,
                                                      std::string_view message);
    // Hands the physics world back, at most once.
    void release_physics(const RenderedAuthorityHost& host) noexcept;
    // At most one skip line a second.
    void report_skip(const RenderedAuthorityHost& host, std::string_view part,
                     const std::string& error) noexcept;

    RenderedServerEventQueue queue_;
    RenderedServerSpec spec_;
    AuthorityHooks hooks_;
    std::unique_ptr<drav_runtime::RuntimeReplicationSnapshot> capture_;
    std::unique_ptr<StrategicSnapshotMapper> strategic_;
    std::optional<std::uint64_t> last_skip_report_ns_;
    bool transport_open_ = false;
};

}  // namespace drav_server::rendered

namespace drav_server {
using rendered::RenderedServerAuthority;
using rendered::RenderedServerEvent;
using rendered::RenderedServerSpec;
}  // namespace drav_server
