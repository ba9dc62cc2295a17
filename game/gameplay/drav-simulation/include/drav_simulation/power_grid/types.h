#pragma once
// Small value types that every power-grid module shares: indices, sides, kinds and handles.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "drav_gameplay/shared_enums.h"

namespace drav_simulation::power_grid {

using drav_gameplay::DeployableConfiguration;
using drav_gameplay::GuidedPayload;
using drav_gameplay::Team;

// Index into the topology's socket table.
struct SocketIndex {
    std::uint16_t value = 0;
    friend constexpr auto operator<=>(SocketIndex, SocketIndex) = default;
};

// Index into the topology's edge table.
struct EdgeIndex {
    std::uint16_t value = 0;
    friend constexpr auto operator<=>(EdgeIndex, EdgeIndex) = default;
};

// Fleet handle of a ship: the number of ships registered before it.
struct ActorHandle {
    std::uint8_t value = 0;
    friend constexpr auto operator<=>(ActorHandle, ActorHandle) = default;
};

// Identifier of a deployable; issued from 1, never reused within a match.
struct DeployableId {
    std::uint64_t value = 0;
    friend constexpr auto operator<=>(DeployableId, DeployableId) = default;
};

// The side of the arena a hangar stands on; also the hangar's index in the match.
enum class PhysicalSide : std::uint8_t { A = 0, B = 1 };

// Which team holds physical side A; its number is that team's number.
enum class SideAssignment : std::uint8_t { Normal = 0, Swapped = 1 };

enum class PowerGridStructureKind : std::uint8_t { Relay = 0, PowerCore = 1 };

enum class PowerGridSocketKind : std::uint8_t { Relay = 0, PowerCore = 1, HangarRoot = 2 };

enum class CardinalFacing : std::uint8_t {
    NegativeX = 0,
    PositiveX = 1,
    NegativeZ = 2,
    PositiveZ = 3
};

enum class Registration : std::uint8_t { Added = 0, Refreshed = 1 };

constexpr std::uint8_t team_number(Team team) {
    return static_cast<std::uint8_t>(team);
}

constexpr std::size_t hangar_number(PhysicalSide side) {
    return static_cast<std::size_t>(side);
}

constexpr PhysicalSide hangar_at(std::size_t index) {
    return index == 0 ? PhysicalSide::A : PhysicalSide::B;
}

// The hangar a team holds under an assignment: team number XOR the assignment's number.
constexpr PhysicalSide hangar_of(Team team, SideAssignment assignment) {
    return hangar_at(team_number(team) ^ static_cast<std::uint8_t>(assignment));
}

// The team holding a side under an assignment.
constexpr Team team_holding(PhysicalSide side, SideAssignment assignment) {
    return (static_cast<std::uint8_t>(side) ^ static_cast<std::uint8_t>(assignment)) == 0 ? Team::A
                                                                                          : Team::B;
}

std::string to_debug_string(SocketIndex index);
std::string to_debug_string(EdgeIndex index);
std::string to_debug_string(ActorHandle handle);
std::string to_debug_string(DeployableId id);
std::string_view to_debug_string(PhysicalSide side);
std::string_view to_debug_string(SideAssignment assignment);
std::string_view to_debug_string(PowerGridStructureKind kind);
std::string_view to_debug_string(PowerGridSocketKind kind);
std::string_view to_debug_string(CardinalFacing facing);
std::string_view to_debug_string(Registration registration);

}  // namespace drav_simulation::power_grid
