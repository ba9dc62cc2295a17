// The live-combat run's plan over a topology and a roster, and over the hosted runtime.
#include "drav_scenario_hooks/live_combat_plan.h"

#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/match_state.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace drav_scenario_hooks::live_combat {

namespace {

namespace pg = drav_simulation::power_grid;
using Kind = LiveCombatPlanRefusal::Kind;

// The index carries a slot or socket number for the kinds that have one and stays 0 for the
// others.
std::unexpected<LiveCombatPlanRefusal> refuse(Kind kind, std::uint32_t index = 0) {
    return std::unexpected(LiveCombatPlanRefusal{kind, index});
}

// The other ends of the socket's incident edges that pass `keep`, ascending; none when the
// adjacency range is broken.
template <class Keep>
std::optional<std::vector<pg::SocketIndex>> neighbours(const pg::PowerGridTopology& topology,
                                                       pg::SocketIndex socket, Keep keep) {
    // The edges of socket i lie between offsets[i] and offsets[i + 1]. With offsets 0, 3, 5 socket
    // 1 owns the entries 3 and 4.
    const auto offsets = topology.adjacency_offsets();
    const auto edges = topology.adjacency_edges();
    // The last socket also needs an offset after it. The index is widened before the addition so
    // that the largest value cannot wrap to 0.
    if (std::size_t{socket.value} + 1 >= offsets.size()) return std::nullopt;
    const std::uint64_t begin = offsets[socket.value];
    const std::uint64_t end = offsets[socket.value + 1];
    if (begin > end || end > edges.size()) return std::nullopt;
    std::vector<pg::SocketIndex> found;
    for (std::uint64_t i = begin; i < end; ++i) {
        const pg::EdgeIndex edge = edges[i];
        // An edge index out of range, or an edge that does not touch the socket, is passed over
        // and does not make the whole range broken.
        if (edge.value >= topology.edge_count()) continue;
        const pg::PowerGridEdgeSpec& e = topology.edge(edge);
        if (e.from != socket && e.to != socket) continue;
        const pg::SocketIndex other = e.from == socket ? e.to : e.from;
        // The range is checked before keep is called, because the filters look the socket up in
        // the topology.
        if (other.value >= topology.socket_count() || !keep(other)) continue;
        found.push_back(other);
    }
    // Sorting makes the choice independent of the edge order, so the same topology gives the same
    // frontier and support sockets.
    std::sort(found.begin(), found.end());
    return found;
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    // The sum of two 32-bit values fits in 64 bits, so it is exact before it is clamped.
    const std::int64_t sum = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Chooses the sockets first and the players afterwards. power_grid_live_combat_plan depends on
// that order: it calls this with an empty roster and takes EmptyRoster to mean that the sockets
// were found.
std::expected<PowerGridLiveCombatPlan, LiveCombatPlanRefusal> plan(
    const pg::PowerGridTopology& topology, std::uint8_t hangar, std::uint8_t defence_requirement,
    std::span<const LiveCombatRosterSlot> roster) {
    PowerGridLiveCombatPlan result;
    result.hangar = hangar;
    // Hangar 0 is side A; any other number is taken as side B.
    result.hangar_root =
        topology.hangar(hangar == 0 ? pg::PhysicalSide::A : pg::PhysicalSide::B).root;
    const pg::SocketIndex root = result.hangar_root;
    auto frontier = neighbours(topology, root, [&topology](pg::SocketIndex s) {
        return topology.socket(s).kind == pg::PowerGridSocketKind::Relay;
    });
    if (!frontier) return refuse(Kind::BrokenAdjacency);
    // A requirement of 0 is refused because the code below takes the first frontier socket and
    // needs one to exist.
    if (defence_requirement == 0 || frontier->size() < defence_requirement)
        return refuse(Kind::FewFrontierSockets);
    // The lowest sockets are kept. Neighbours 3, 5 and 9 with a requirement of 2 leave 3 and 5,
    // and 3 becomes the frontier socket.
    frontier->resize(defence_requirement);
    result.frontier_sockets = *frontier;
    result.frontier_socket = frontier->front();
    // The search starts from the first frontier socket and leaves out the root and the trimmed
    // frontier. A relay cut off by the resize can therefore still serve as support if it is
    // adjacent.
    const auto support = neighbours(topology, result.frontier_socket, [&](pg::SocketIndex s) {
        return s != root && std::find(frontier->begin(), frontier->end(), s) == frontier->end() &&
               topology.socket(s).kind != pg::PowerGridSocketKind::HangarRoot;
    });
    if (!support) return refuse(Kind::BrokenAdjacency);
    if (support->empty()) return refuse(Kind::MissingSupportSocket);
    result.support_socket = support->front();

    if (roster.empty()) return refuse(Kind::EmptyRoster);
    std::optional<drav_gameplay::PlayerId> attacker;
    for (std::size_t slot = 0; slot < roster.size(); ++slot) {
        const LiveCombatRosterSlot& s = roster[slot];
        // An unoccupied slot refuses the whole plan and reports its index, while an occupied one
        // without an active ship is merely skipped.
        if (!s.occupied) return refuse(Kind::EmptySlot, static_cast<std::uint32_t>(slot));
        if (!s.active) continue;
        const drav_gameplay::PlayerId player{static_cast<std::uint8_t>(slot)};
        // Active players of team B all become defenders in slot order; of the others, the first
        // active one is the attacker.
        if (s.team_b)
            result.defenders.push_back(player);
        else if (!attacker)
            attacker = player;
    }
    // One defender more than the requirement is needed, since the build uses one for each frontier
    // socket and another for the support socket. A requirement of 2 takes 3 defenders.
    if (result.defenders.size() <= defence_requirement) return refuse(Kind::FewDefenders);
    if (!attacker) return refuse(Kind::MissingAttacker);
    result.attacker = *attacker;
    return result;
}

std::expected<std::array<std::int32_t, 2>, LiveCombatPlanRefusal> staging_position(
    const pg::PowerGridTopology& topology, pg::SocketIndex socket,
    std::uint32_t construction_reach) {
    if (socket.value >= topology.socket_count())
        return refuse(Kind::SocketOutOfRange, socket.value);
    // A reach above the signed 32-bit range turns negative in this cast and is refused on the next
    // line.
    const auto reach = static_cast<std::int32_t>(construction_reach);
    if (reach < 0) return refuse(Kind::NegativeReach);
    // One unit inside the reach, and at least 1: a reach of 5 gives 4, 3 gives 2, and 0 to 2 give
    // 1.
    const std::int32_t d = (reach >= 3 ? reach : 2) - 1;
    const pg::PowerGridSocketSpec& spec = topology.socket(socket);
    const std::array<std::array<std::int32_t, 2>, 4> candidates = {{
        {saturating_add(spec.x, -d), spec.z},
        {saturating_add(spec.x, d), spec.z},
        {spec.x, saturating_add(spec.z, -d)},
        {spec.x, saturating_add(spec.z, d)},
    }};
    // Without an exclusion zone the first candidate is taken; otherwise the four are tried in
    // their listed order and the first one outside the zone wins.
    if (!spec.deployment_exclusion) return candidates[0];
    for (const auto& [px, pz] : candidates) {
        // The offset is taken in 64 bits and scaled by 1000 to millimetres, the unit the zone is
        // asked in. A candidate 4 units below the socket's x gives -4000.
        const std::int64_t rx = (std::int64_t{px} - spec.x) * 1000;
        const std::int64_t rz = (std::int64_t{pz} - spec.z) * 1000;
        if (!spec.deployment_exclusion->contains_relative_mm(rx, rz))
            return std::array<std::int32_t, 2>{px, pz};
    }
    return refuse(Kind::StagingBlocked);
}

std::expected<PowerGridLiveCombatPlan, LiveCombatPlanRefusal> power_grid_live_combat_plan(
    const drav_runtime::DravRuntime& runtime) {
    if (!runtime.power_grid_match) return refuse(Kind::MissingMatch);
    const pg::PowerGridMatch& match = *runtime.power_grid_match;
    // The plan is aimed at the hangar of team B, whose players become the defenders.
    const auto hangar =
        static_cast<std::uint8_t>(pg::hangar_number(match.hangar_of_team(drav_gameplay::Team::B)));
    const std::uint8_t requirement = match.rules().required_defence_branches;
    // The topology steps come first; the roster is read only for a plan that has its sockets.
    auto sockets = plan(match.topology(), hangar, requirement, {});
    // An empty roster cannot produce a plan, so this call is bound to fail; EmptyRoster is the one
    // refusal that says the socket steps passed.
    if (!sockets && sockets.error().kind != Kind::EmptyRoster) return sockets;
    if (!runtime.player_control_world) return refuse(Kind::MissingControlWorld);
    if (!runtime.physical_ship_world) return refuse(Kind::MissingPhysicalWorld);
    const std::size_t players = std::size_t{runtime.player_control_world->players_per_team()} * 2;
    // Both teams are counted, but no more than the runtime's ship slots.
    std::vector<LiveCombatRosterSlot> roster(std::min(players, drav_runtime::kShipSlots));
    for (std::size_t i = 0; i < roster.size(); ++i) {
        const drav_gameplay::PlayerId player{static_cast<std::uint8_t>(i)};
        const auto& slot = runtime.player_control_world->slot(player);
        const auto ship = runtime.physical_player_ship(player);
        // A slot without a ship is recorded as occupied but inactive, so plan skips it. A missing
        // control slot is recorded as unoccupied and refuses the plan.
        roster[i] = {slot.has_value(), ship && ship->active,
                     slot && slot->team == drav_gameplay::Team::B};
    }
    return plan(match.topology(), hangar, requirement, roster);
}

std::expected<std::array<std::int32_t, 2>, LiveCombatPlanRefusal>
power_grid_live_combat_staging_position(const drav_runtime::DravRuntime& runtime,
                                        pg::SocketIndex socket) {
    if (!runtime.power_grid_match) return refuse(Kind::MissingMatch);
    // The construction range of the match's rules serves as the reach, so the builder stands where
    // the rules of this match let it build.
    return staging_position(runtime.power_grid_match->topology(), socket,
                            runtime.power_grid_match->rules().construction_range);
}

}  // namespace drav_scenario_hooks::live_combat
