#pragma once
// The live-combat fixture's planning operations: which sockets team B's hangar depends on, who
// builds and who attacks, and where a builder stands to start construction on a socket.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"
#include "drav_simulation/power_grid/match_errors.h"
#include "drav_simulation/power_grid/topology.h"

namespace drav_runtime {

// Why a live-combat operation refused; one kind per condition.
struct LiveCombatRefusal {
    enum class Kind : std::uint8_t {
        MissingMatch,
        BrokenAdjacency,     // an adjacency range out of order or beyond the edge list
        FewFrontierSockets,  // fewer relay neighbours of the root than the requirement, or 0
        MissingSupportSocket,
        MissingControlWorld,
        MissingPhysicalWorld,
        EmptyRoster,  // no players per team
        EmptySlot,    // a roster slot below twice the players per team
        FewDefenders,
        MissingAttacker,
        SocketOutOfRange,
        NegativeReach,
        StagingBlocked,  // every candidate lies in the socket's keep-out box
        Tick,            // a strategic tick failed
        MissingSlot,     // the player's slot is empty or holds no fleet actor
        MissingFleetShip,
        Rejected,  // the match rejected the command
        MissingStrategicWorld,
        MissingTargetPoint,  // the target names nothing in the arena, or its lookup failed
        NonFiniteOrigin,
        InactiveShip,  // the player has no snapshot or it is inactive
        MissingPlasmaWorld,
        Launch,  // the plasma weapon world refused the projectile
    };
    Kind kind = Kind::MissingMatch;
    std::uint32_t index = 0;  // EmptySlot, MissingSlot: the slot; SocketOutOfRange: the socket
    drav_simulation::power_grid::MatchAdvanceError tick{};
    drav_simulation::power_grid::MatchCommandRejection rejection{};  // Rejected
    std::uint8_t launch = 0;  // Launch: the plasma weapon world's error kind
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;  // Launch

    bool operator==(const LiveCombatRefusal&) const = default;
};

inline constexpr std::size_t kLiveCombatMaxPlayers = 24;

struct PowerGridLiveCombatPlan {
    std::vector<drav_gameplay::PlayerId> defenders{};
    std::vector<drav_simulation::power_grid::SocketIndex> frontier_sockets{};
    drav_simulation::power_grid::SocketIndex hangar_root{};
    drav_simulation::power_grid::SocketIndex frontier_socket{};
    drav_simulation::power_grid::SocketIndex support_socket{};
    drav_gameplay::PlayerId attacker{};
    std::uint8_t hangar = 0;
};

// A match command the fixture sends in a player's name; the team is the player's own.
struct LiveCombatAction {
    enum class Kind : std::uint8_t { MoveShip, BeginConstruction, DamageStructure };
    Kind kind = Kind::MoveShip;
    std::int32_t x = 0;  // MoveShip
    std::int32_t z = 0;  // MoveShip
    drav_simulation::power_grid::SocketIndex
        socket{};              // BeginConstruction (a relay), DamageStructure
    std::uint32_t amount = 0;  // DamageStructure

    static LiveCombatAction move_ship(std::int32_t x, std::int32_t z) {
        return {Kind::MoveShip, x, z, {}, 0};
    }
    static LiveCombatAction begin_relay(drav_simulation::power_grid::SocketIndex socket) {
        return {Kind::BeginConstruction, 0, 0, socket, 0};
    }
    static LiveCombatAction damage_structure(drav_simulation::power_grid::SocketIndex socket,
                                             std::uint32_t amount) {
        return {Kind::DamageStructure, 0, 0, socket, amount};
    }
    bool operator==(const LiveCombatAction&) const = default;
};

// What a fixture plasma shot aims at: a socket's relay shield, or a hangar by its index.
struct LiveCombatPlasmaTarget {
    enum class Kind : std::uint8_t { RelayShield, Hangar };
    Kind kind = Kind::RelayShield;
    drav_simulation::power_grid::SocketIndex socket{};  // RelayShield
    std::uint8_t hangar = 0;                            // Hangar: 0 or 1

    static LiveCombatPlasmaTarget relay_shield(drav_simulation::power_grid::SocketIndex socket) {
        return {Kind::RelayShield, socket, 0};
    }
    static LiveCombatPlasmaTarget hangar_of(std::uint8_t hangar) {
        return {Kind::Hangar, {}, hangar};
    }
};

// The launch frame of a fixture shot: 48 units up and back along the fixed diagonal from the
// target point, pointing down at it. None when the origin is not finite.
struct LiveCombatLaunchFrame {
    std::array<float, 3> origin{};
    std::array<float, 3> direction{};
    std::array<float, 3> up{};
};
std::optional<LiveCombatLaunchFrame> live_combat_launch_frame(const std::array<float, 3>& target);

// One roster slot as the plan sees it.
struct LiveCombatRosterSlot {
    bool occupied = false;
    bool active = false;  // its ship has a snapshot and is active
    bool team_b = false;
};

namespace live_combat_acceptance {

// The plan against the hangar `hangar` (its root socket taken from the topology), with the
// rules' hangar defence requirement and the slots 0 to 2n - 1 of the roster.
std::expected<PowerGridLiveCombatPlan, LiveCombatRefusal> plan(
    const drav_simulation::power_grid::PowerGridTopology& topology, std::uint8_t hangar,
    std::uint8_t defence_requirement, std::span<const LiveCombatRosterSlot> roster);

// The point one unit inside the construction reach from which a builder can start on the
// socket, avoiding the socket's keep-out box.
std::expected<std::array<std::int32_t, 2>, LiveCombatRefusal> staging_position(
    const drav_simulation::power_grid::PowerGridTopology& topology,
    drav_simulation::power_grid::SocketIndex socket, std::uint32_t construction_reach);

}  // namespace live_combat_acceptance

}  // namespace drav_runtime
