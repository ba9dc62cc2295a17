#pragma once
// Commands driven into the current match in a player's name: strategic ticks run on their own,
// match commands sent as the player's fleet ship, and a fully charged plasma bolt dropped onto a
// structure from a fixed frame above it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "drav_host_api/physics.h"
#include "drav_simulation/power_grid/match_errors.h"
#include "drav_simulation/power_grid/topology.h"

namespace drav_runtime {

// Why a live-combat command refused; one kind per condition.
struct LiveCombatRefusal {
    enum class Kind : std::uint8_t {
        MissingMatch,
        MissingControlWorld,
        Tick,         // a strategic tick failed
        MissingSlot,  // the player's slot is empty or holds no fleet actor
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
    std::uint32_t index = 0;  // MissingSlot, MissingFleetShip, InactiveShip: the player
    drav_simulation::power_grid::MatchAdvanceError tick{};
    drav_simulation::power_grid::MatchCommandRejection rejection{};  // Rejected
    std::uint8_t launch = 0;  // Launch: the plasma weapon world's error kind
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;  // Launch

    bool operator==(const LiveCombatRefusal&) const = default;
};

inline constexpr std::size_t kLiveCombatMaxPlayers = 24;

// A match command sent in a player's name; the team is the player's own.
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

// What a dropped plasma bolt aims at: a socket's relay shield, or a hangar by its index.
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

// The launch frame of a dropped bolt: 48 units up and back along the fixed diagonal from the
// target point, pointing down at it. None when the origin is not finite.
struct LiveCombatLaunchFrame {
    std::array<float, 3> origin{};
    std::array<float, 3> direction{};
    std::array<float, 3> up{};
};
std::optional<LiveCombatLaunchFrame> live_combat_launch_frame(const std::array<float, 3>& target);

}  // namespace drav_runtime
