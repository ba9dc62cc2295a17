#pragma once
// The state of every socket during a match (ownership, construction, health, power, relay
// shields) and of the two hangars. Power flows from each hangar root through completed, living
// sockets of the same owner.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "drav_simulation/power_grid/rules.h"
#include "drav_simulation/power_grid/topology.h"
#include "drav_simulation/power_grid/types.h"

namespace drav_simulation::power_grid {

// A structure's construction is complete at this many thousandths.
inline constexpr std::uint16_t kConstructionCompletePermille = 1000;

struct SocketState {
    std::optional<SocketIndex> relay_shield_support{};
    std::uint32_t construction_ticks_remaining = 0;
    std::uint32_t health = 0;
    std::uint32_t cooldown_ticks = 0;
    std::uint32_t relay_shield_health = 0;
    std::uint32_t relay_shield_reboot_ticks = 0;
    std::uint32_t relay_shield_recharge_delay_ticks = 0;
    std::uint16_t construction_permille = 0;
    bool powered = false;
    bool relay_shield_eligible = false;
    std::optional<Team> owner{};
    std::optional<PowerGridStructureKind> structure{};

    // Built to the end; a structure still under construction does nothing of what it is for.
    bool constructed() const noexcept {
        return construction_permille == kConstructionCompletePermille;
    }
    // Built and standing: the socket carries power on to its neighbours.
    bool conducts() const noexcept { return constructed() && health > 0; }

    friend bool operator==(const SocketState&, const SocketState&) = default;
};

struct HangarState {
    std::uint32_t health = 0;
    Team owner = Team::A;
    friend bool operator==(const HangarState&, const HangarState&) = default;
};

enum class HangarDefence : std::uint8_t { Fortified = 0, Vulnerable = 1, Exposed = 2 };

// "fortified", "vulnerable", "exposed"
std::string_view to_string(HangarDefence defence);

struct ConstructionCompletion {
    SocketIndex socket{};
    Team team = Team::A;
    PowerGridStructureKind structure = PowerGridStructureKind::Relay;
    friend bool operator==(const ConstructionCompletion&, const ConstructionCompletion&) = default;
};

enum class RelayShieldTransitionKind : std::uint8_t {
    Screened = 0,
    Exposed = 1,
    Collapsed = 2,
    Recharging = 3,
    Restored = 4,
};

struct RelayShieldTransition {
    SocketIndex socket{};
    RelayShieldTransitionKind kind = RelayShieldTransitionKind::Screened;
    // The relay's owner when the transition happened; none for a relay destroyed in the change.
    std::optional<Team> team{};
    friend bool operator==(const RelayShieldTransition&, const RelayShieldTransition&) = default;
};

struct ConstructionStarted {
    SocketIndex socket{};
    Team team = Team::A;
    PowerGridStructureKind structure = PowerGridStructureKind::Relay;
    std::uint32_t duration_ticks = 0;
    std::uint32_t initial_health = 0;
    friend bool operator==(const ConstructionStarted&, const ConstructionStarted&) = default;
};

enum class StructureDamageLayer : std::uint8_t { RelayShield = 0, Hull = 1 };

struct StructureDamage {
    SocketIndex socket{};
    StructureDamageLayer layer = StructureDamageLayer::RelayShield;
    std::uint32_t absorbed_damage = 0;
    bool shield_collapsed = false;
    bool structure_destroyed = false;
    friend bool operator==(const StructureDamage&, const StructureDamage&) = default;
};

// A structure damage with the relay transitions it caused (borrowed from the network, valid
// until its next change).
struct StructureDamageResult {
    StructureDamage damage{};
    std::span<const RelayShieldTransition> transitions{};
};

enum class NetworkMutationError : std::uint8_t {
    SocketMissing = 0,
    HangarRootImmutable = 1,
    SocketOccupied = 2,
    SocketCoolingDown = 3,
    StructureUnsupported = 4,
    OutOfConstructionReach = 5,
    StructureMissing = 6,
    FriendlyTarget = 7,
    InvalidDamage = 8,
    HangarProtected = 9,
    HangarOperational = 10,
};

std::string_view to_debug_string(NetworkMutationError error);

// One socket as a socket staging left it. Owner and kind 2 mean none.
struct StagedSocketState {
    std::uint32_t remaining_work = 0;
    std::uint32_t health = 0;
    std::uint32_t rebuild_cooldown = 0;
    std::uint16_t progress_permille = 0;
    std::uint8_t owner_team = 2;
    std::uint8_t structure_kind = 2;
    bool powered = false;
    friend bool operator==(const StagedSocketState&, const StagedSocketState&) = default;
};

enum class RelayShieldStatus : std::uint8_t {
    NotRelay = 0,
    Unpowered = 1,
    Unsupported = 2,
    Rebooting = 3,
    Charging = 4,
    Full = 5,
};

struct RelayShieldView {
    std::optional<std::uint32_t> hop_distance{};
    std::optional<SocketIndex> relay_shield_support{};
    std::uint32_t relay_shield_health = 0;
    std::uint32_t relay_shield_reboot_ticks = 0;
    std::uint32_t relay_shield_recharge_delay_ticks = 0;
    bool relay_shield_eligible = false;
    RelayShieldStatus status = RelayShieldStatus::NotRelay;
    friend bool operator==(const RelayShieldView&, const RelayShieldView&) = default;
};

// One strategic tick of the network: borrowed until the network's next change.
struct NetworkTick {
    std::span<const ConstructionCompletion> completions{};
    std::span<const RelayShieldTransition> transitions{};
};

class PowerGridNetwork {
  public:
    // Every socket empty, each hangar root owned by the team holding its side, full hangars.
    static PowerGridNetwork create(PowerGridTopology topology, const PowerGridRules& rules,
                                   SideAssignment side_assignment);

    NetworkTick advance_tick();
    // Recomputes power, active edges, distances and shield eligibility; appends transitions.
    void recompute_network();
    std::expected<ConstructionStarted, NetworkMutationError> begin_construction(
        SocketIndex socket, Team team, PowerGridStructureKind structure);
    std::optional<bool> in_construction_reach(SocketIndex socket, Team team) const;
    std::expected<StructureDamageResult, NetworkMutationError> damage_structure(
        SocketIndex socket, Team attacker, std::uint32_t amount);
    HangarDefence hangar_defence(PhysicalSide hangar, std::uint64_t tick) const;
    std::optional<RelayShieldView> relay_shield(SocketIndex socket) const;

    const PowerGridTopology& topology() const { return topology_; }
    const PowerGridRules& rules() const { return rules_; }
    SideAssignment side_assignment() const { return side_assignment_; }
    std::size_t socket_count() const { return sockets_.size(); }
    std::span<const SocketState> sockets() const { return sockets_; }
    const SocketState& socket(SocketIndex index) const { return sockets_[index.value]; }
    const HangarState& hangar(PhysicalSide side) const { return hangars_[hangar_number(side)]; }
    std::span<const HangarState> hangars() const { return hangars_; }
    // One flag per edge: the edge carries power.
    std::span<const std::uint8_t> edge_active() const { return edge_active_; }
    // Hop count from the nearest powered hangar root over active edges; -1 when unreached.
    std::span<const std::int32_t> distances() const { return distance_; }
    // Relay transitions recorded by the last change.
    std::span<const RelayShieldTransition> relay_transitions() const { return relay_transitions_; }

    // Direct mutators for the match's own operations (hangar damage, captures) and for
    // socket staging; a change of ownership or completion must be followed by
    // recompute_network.
    SocketState& socket_mut(SocketIndex index) { return sockets_[index.value]; }
    HangarState& hangar_mut(PhysicalSide side) { return hangars_[hangar_number(side)]; }
    // Empties the relay transitions; a change that reports none starts with it.
    void clear_relay_transitions() { relay_transitions_.clear(); }

    // --- socket staging (bypasses match commands) ---
    // A completed structure of `kind` for `team` on `socket` (the construction refusals apply),
    // with `damaged` brought down to the rules' warning fraction of its maximum health after
    // any relay shield is knocked out by the other team.
    std::expected<StagedSocketState, NetworkMutationError> stage_damage_warning(
        SocketIndex socket, Team team, PowerGridStructureKind kind, bool damaged);
    // The completed structure on `socket` destroyed by the other team, shield first; the socket
    // must end empty and cooling down.
    std::expected<StagedSocketState, NetworkMutationError> destroy_staged_structure(
        SocketIndex socket);
    // A completed, undamaged structure.
    std::expected<StagedSocketState, NetworkMutationError> stage_commissioned_structure(
        SocketIndex socket, Team team, PowerGridStructureKind kind);
    // The socket's state as the staging operations report it; the index must be in range.
    StagedSocketState staged_socket_state(SocketIndex socket) const;

    // A socket has a neighbour owned by `team` that is powered.
    bool has_powered_neighbour(SocketIndex socket, Team team) const;

  private:
    PowerGridNetwork() = default;
    void push_transition(SocketIndex socket, RelayShieldTransitionKind kind,
                         std::optional<Team> team);

    std::vector<std::uint16_t> queue_{};
    std::vector<ConstructionCompletion> completions_{};
    std::vector<RelayShieldTransition> relay_transitions_{};
    HangarState hangars_[2];
    PowerGridTopology topology_{};
    std::vector<SocketState> sockets_{};
    std::vector<std::uint8_t> edge_active_{};
    std::vector<std::int32_t> distance_{};
    PowerGridRules rules_{};
    SideAssignment side_assignment_ = SideAssignment::Normal;
};

}  // namespace drav_simulation::power_grid
