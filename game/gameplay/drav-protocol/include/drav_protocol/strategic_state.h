#pragma once
// The replicated picture of one power-grid match at one server tick: the rules and arena
// identities, timeline and outcome, scores, sockets, edges, hangars, ships, deployables,
// designations and objective focus. Fixed capacity, validated, copied whole.
//
// Team codes: 0 none, 1 team A, 2 team B.

#include "drav_gameplay/shared_enums.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/protocol_text.h"
#include "drav_protocol/strategic.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace drav_protocol::strategic {

enum class StrategicStateValueError : std::uint8_t {
    Capacity,
    Timeline,
    Counter,
    Team,
    Identity,
    Enum,
};

// The fixed message, e.g. "strategic actor identity is invalid".
std::string_view to_string(StrategicStateValueError error) noexcept;
// The kind's name, e.g. "Identity".
std::string_view debug_name(StrategicStateValueError error) noexcept;
std::ostream& operator<<(std::ostream& out, StrategicStateValueError error);

inline constexpr std::size_t kMaxSockets = 32;
inline constexpr std::size_t kMaxEdges = 48;
inline constexpr std::size_t kMaxShips = 24;
inline constexpr std::size_t kMaxDeployables = 36;

struct StrategicSocketState {
    std::uint8_t owner = 0;          // team code
    std::uint8_t structure = 0;      // 0 none, 1 relay, 2 power core
    std::uint16_t construction = 0;  // permille
    std::int32_t health = 0;
    bool powered = false;
    std::int32_t cooldown_ticks = 0;
    bool relay_shield_eligible = false;
    std::int32_t relay_shield_health = 0;
    std::int32_t relay_shield_reboot_ticks = 0;
    std::int32_t relay_shield_recharge_delay_ticks = 0;
    std::optional<std::uint16_t> relay_shield_support_socket;

    friend bool operator==(const StrategicSocketState&, const StrategicSocketState&) = default;
};

struct StrategicHangarState {
    std::uint8_t owner = 1;  // team code, never 0
    std::int32_t health = 0;
    std::uint8_t capture_team = 0;       // team code
    std::uint16_t capture_progress = 0;  // permille

    friend bool operator==(const StrategicHangarState&, const StrategicHangarState&) = default;
};

// A team's tactical designation; all empty (tick 0) when the team has none.
struct StrategicDesignation {
    std::optional<std::uint32_t> request_revision;  // never 0
    std::uint64_t issued_tick = 0;
    std::optional<std::uint16_t> socket;
    std::optional<StrategicActorId> issuer;  // an actor, never a deployable reference

    friend bool operator==(const StrategicDesignation&, const StrategicDesignation&) = default;
};

// The outcome of a ship's latest deployable request. Status 1 placed (first: the placed
// deployable, second: the replaced one), 2 cancelled (first only), 3 and above a refusal with
// reason status − 3 (no identifier), 0 nothing to report.
struct StrategicDeployableControlResult {
    std::uint32_t revision = 1;  // 1 to 2^31 − 1
    std::uint8_t status = 0;
    std::optional<std::uint64_t> first_deployable;   // 1 to 2^63 − 1
    std::optional<std::uint64_t> second_deployable;  // 1 to 2^63 − 1

    friend bool operator==(const StrategicDeployableControlResult&,
                           const StrategicDeployableControlResult&) = default;
};

class StrategicShip {
  public:
    // The defaults are the placeholder ship: actor "empty", team A, not alive, nothing else.
    struct Fields {
        StrategicActorId actor = placeholder_actor();
        std::uint8_t team = 1;
        std::int32_t x = 0;  // millimetres
        std::int32_t z = 0;
        std::int32_t energy = 0;
        bool alive = false;
        std::int32_t respawn_ticks = 0;
        std::array<std::int32_t, 3> ordnance_cells{};
        std::uint8_t ordnance_service_mode = 0;  // 0 to 3
        std::int32_t reserved_energy = 0;
        std::optional<std::uint8_t> committed_cell;
        std::optional<std::uint64_t> pending_launch_sequence;
        std::optional<std::uint64_t> pending_launch_requested_tick;
        std::optional<std::uint64_t> pending_launch_commit_tick;
        std::optional<std::uint64_t> pending_launch_expiry_tick;
        std::optional<std::uint64_t> last_guided_launch_sequence;
        std::optional<std::uint64_t> last_destruction_tick;
        std::optional<drav_gameplay::GuidedPayload> pending_launch_payload;
        std::optional<std::uint64_t> last_flare_sequence;
        std::optional<std::uint64_t> last_flare_commit_tick;
        std::optional<std::uint64_t> active_flare_sequence;
        std::optional<std::uint64_t> active_flare_expiry_tick;
        std::optional<StrategicDeployableControlResult> deployable_control;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    static StrategicActorId placeholder_actor() noexcept;

    StrategicShip() noexcept = default;

    // First failure wins: Team (0 or above 2), Identity (not an actor), Enum (service mode,
    // payload), Counter (a negative amount), Timeline (a launch or flare value above
    // 2^63 − 1), then the control result: Timeline (revision 0, identifier 0 or above
    // 2^63 − 1), Counter (revision above 2^31 − 1), Enum (the status rule).
    static std::expected<StrategicShip, StrategicStateValueError> try_new(
        const Fields& fields) noexcept;

    const Fields& fields() const noexcept { return fields_; }
    const StrategicActorId& actor() const noexcept { return fields_.actor; }

    friend bool operator==(const StrategicShip&, const StrategicShip&) = default;

  private:
    explicit StrategicShip(const Fields& fields) noexcept : fields_(fields) {}

    Fields fields_{};
};

class StrategicDeployable {
  public:
    // The defaults are the placeholder deployable: id 1, operator "empty", team A, required
    // fabrication, maximum health and capacity 1.
    struct Fields {
        std::int64_t id = 1;
        StrategicActorId operator_actor = StrategicShip::placeholder_actor();
        std::uint8_t team = 1;
        std::uint8_t configuration = 0;          // 0 to 3
        std::array<std::int32_t, 3> position{};  // millimetres
        std::int32_t yaw = 0;                    // millidegrees
        std::uint16_t supporting_node = 0;
        std::uint16_t efficiency = 0;  // permille
        std::uint8_t lifecycle = 0;    // 0 to 4
        std::uint8_t pause = 0;        // 0 to 2
        std::int32_t fabrication = 0;
        std::int32_t fabrication_required = 1;
        std::int32_t health = 0;
        std::int32_t maximum_health = 1;
        bool collision = false;
        std::int32_t commissioning = 0;
        std::int32_t charge = 0;
        std::int32_t capacity = 1;
        std::int32_t cadence = 0;
        std::optional<StrategicActorId> target;
        std::int32_t aim_yaw = 0;    // millidegrees
        std::int32_t aim_pitch = 0;  // millidegrees
        std::uint64_t fire_sequence = 0;
        std::int32_t cooldown = 0;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    StrategicDeployable() noexcept = default;

    // First failure wins: Timeline (id below 1), Team (0 or above 2), Identity (operator not an
    // actor, target not a valid target), Enum (configuration, lifecycle, pause, efficiency,
    // angles), Timeline (fire sequence), Counter (amounts and their bounds).
    static std::expected<StrategicDeployable, StrategicStateValueError> try_new(
        const Fields& fields) noexcept;

    const Fields& fields() const noexcept { return fields_; }
    std::int64_t id() const noexcept { return fields_.id; }

    friend bool operator==(const StrategicDeployable&, const StrategicDeployable&) = default;

  private:
    explicit StrategicDeployable(const Fields& fields) noexcept : fields_(fields) {}

    Fields fields_{};
};

// What resolve_target finds: a ship, a deployable or nothing.
using StrategicTarget =
    std::variant<std::monostate, const StrategicShip*, const StrategicDeployable*>;

class StrategicState {
  public:
    // Everything but the four tables.
    struct Match {
        ProtocolText<128> ruleset_version;
        Sha256Digest ruleset_digest;
        Sha256Digest arena_gameplay;
        std::uint64_t tick = 0;
        std::uint64_t last_command_sequence = 0;
        std::uint8_t phase = 0;            // 0 running, 1 over
        std::uint8_t winner = 0;           // team code
        std::uint8_t victory_reason = 0;   // 0 none, 1 hangar capture, 2 timeout
        std::uint8_t territory_owner = 0;  // team code
        std::int64_t team_a_score = 0;     // thousandths of a point
        std::int64_t team_b_score = 0;
        std::array<StrategicHangarState, 2> hangars{};                  // team A's slot first
        std::array<StrategicDesignation, 2> designations{};             // team A first
        std::array<std::optional<std::uint16_t>, 2> objective_focus{};  // team A first

        friend bool operator==(const Match&, const Match&) = default;
    };

    // First failure wins: Capacity (tables, focus sockets), Identity (repeated actors or
    // deployable ids), Timeline (tick, command sequence, a score of −2^63), then sockets, the
    // match enumerations, hangars and designations.
    static std::expected<StrategicState, StrategicStateValueError> try_new(
        const Match& match, std::span<const StrategicSocketState> sockets,
        std::span<const bool> edges, std::span<const StrategicShip> ships,
        std::span<const StrategicDeployable> deployables) noexcept;

    const Match& match() const noexcept { return match_; }
    std::span<const StrategicSocketState> sockets() const noexcept {
        return {sockets_.data(), socket_count_};
    }
    std::span<const bool> edges() const noexcept { return {edges_.data(), edge_count_}; }
    std::span<const StrategicShip> ships() const noexcept { return {ships_.data(), ship_count_}; }
    std::span<const StrategicDeployable> deployables() const noexcept {
        return {deployables_.data(), deployable_count_};
    }

    // The ship whose actor text equals an actor identity, or the deployable that a
    // "deployable-" reference names; nothing otherwise.
    StrategicTarget resolve_target(const StrategicActorId& identity) const noexcept;

    friend bool operator==(const StrategicState& a, const StrategicState& b) noexcept;

  private:
    explicit StrategicState(const Match& match) noexcept : match_(match) {}

    Match match_;
    std::array<StrategicSocketState, kMaxSockets> sockets_{};
    std::array<bool, kMaxEdges> edges_{};
    std::array<StrategicShip, kMaxShips> ships_{};
    std::array<StrategicDeployable, kMaxDeployables> deployables_{};
    std::uint8_t socket_count_ = 0;
    std::uint8_t edge_count_ = 0;
    std::uint8_t ship_count_ = 0;
    std::uint8_t deployable_count_ = 0;
};

}  // namespace drav_protocol::strategic

namespace drav_protocol {
using strategic::StrategicDeployable;
using strategic::StrategicDeployableControlResult;
using strategic::StrategicDesignation;
using strategic::StrategicHangarState;
using strategic::StrategicShip;
using strategic::StrategicSocketState;
using strategic::StrategicState;
using strategic::StrategicStateValueError;
using strategic::StrategicTarget;
}  // namespace drav_protocol
