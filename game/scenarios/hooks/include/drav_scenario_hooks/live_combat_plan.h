#pragma once
// The live-combat run's plan: which sockets team B's hangar depends on, who builds and who
// attacks, and where a builder stands to start construction on a socket; read from a topology and
// a roster, or from the hosted runtime's current match.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "drav_gameplay/player_control.h"
#include "drav_simulation/power_grid/topology.h"

namespace drav_runtime {
class DravRuntime;
}  // namespace drav_runtime

namespace drav_scenario_hooks::live_combat {

// Why the plan or a staging position was refused; one kind per condition.
struct LiveCombatPlanRefusal {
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
    };
    Kind kind = Kind::MissingMatch;
    std::uint32_t index = 0;  // EmptySlot: the slot; SocketOutOfRange: the socket

    bool operator==(const LiveCombatPlanRefusal&) const = default;
};

struct PowerGridLiveCombatPlan {
    std::vector<drav_gameplay::PlayerId> defenders{};
    std::vector<drav_simulation::power_grid::SocketIndex> frontier_sockets{};
    drav_simulation::power_grid::SocketIndex hangar_root{};
    drav_simulation::power_grid::SocketIndex frontier_socket{};
    drav_simulation::power_grid::SocketIndex support_socket{};
    drav_gameplay::PlayerId attacker{};
    std::uint8_t hangar = 0;
};

// One roster slot as the plan sees it.
struct LiveCombatRosterSlot {
    bool occupied = false;
    bool active = false;  // its ship has a snapshot and is active
    bool team_b = false;
};

// The plan against the hangar `hangar` (its root socket taken from the topology), with the
// rules' hangar defence requirement and the slots 0 to 2n - 1 of the roster.
std::expected<PowerGridLiveCombatPlan, LiveCombatPlanRefusal> plan(
    const drav_simulation::power_grid::PowerGridTopology& topology, std::uint8_t hangar,
    std::uint8_t defence_requirement, std::span<const LiveCombatRosterSlot> roster);

// The point one unit inside the construction reach from which a builder can start on the
// socket, avoiding the socket's keep-out box.
std::expected<std::array<std::int32_t, 2>, LiveCombatPlanRefusal> staging_position(
    const drav_simulation::power_grid::PowerGridTopology& topology,
    drav_simulation::power_grid::SocketIndex socket, std::uint32_t construction_reach);

// The plan against team B's hangar in the runtime's current match and roster; the topology's
// steps come first, the roster is read only for a plan that has its sockets.
std::expected<PowerGridLiveCombatPlan, LiveCombatPlanRefusal> power_grid_live_combat_plan(
    const drav_runtime::DravRuntime& runtime);

// The staging position with the current match's construction reach.
std::expected<std::array<std::int32_t, 2>, LiveCombatPlanRefusal>
power_grid_live_combat_staging_position(const drav_runtime::DravRuntime& runtime,
                                        drav_simulation::power_grid::SocketIndex socket);

}  // namespace drav_scenario_hooks::live_combat
