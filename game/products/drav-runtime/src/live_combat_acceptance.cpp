/*
 * Chooses the set-up of a live combat run: the sockets and players that take part, a staging point
 * beside a socket, and a launch frame aimed down at a target. plan() goes from the hangar root to
 * its frontier relays and on to a support socket, then sorts the active roster into defenders and
 * one attacker. The staging and launch functions do not depend on the plan. Nothing is kept
 * between calls, and ties fall to the lowest socket or slot, so equal input gives equal output.
 */
#include "drav_runtime/live_combat_acceptance.h"

#include "drav_core/bits.h"
#include "drav_core/math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace drav_runtime::live_combat_acceptance {

namespace {

namespace pg = drav_simulation::power_grid;
using Kind = LiveCombatRefusal::Kind;

std::unexpected<LiveCombatRefusal> refuse(Kind kind, std::uint32_t index = 0) {
    return std::unexpected(LiveCombatRefusal{kind, index});
}

// The other ends of the socket's incident edges that pass `keep`, ascending; none when the
// adjacency range is broken.
template <class Keep>
std::optional<std::vector<pg::SocketIndex>> neighbours(const pg::PowerGridTopology& topology,
                                                       pg::SocketIndex socket, Keep keep) {
    const auto offsets = topology.adjacency_offsets();
    const auto edges = topology.adjacency_edges();
    // Two neighbouring offsets bound a socket's edges: with offsets 0, 2, 5 socket 1 owns edges 2,
    // 3 and 4. The last offset only closes a range, hence the + 1.
    if (std::size_t{socket.value} + 1 >= offsets.size()) return std::nullopt;
    const std::uint64_t begin = offsets[socket.value];
    const std::uint64_t end = offsets[socket.value + 1];
    if (begin > end || end > edges.size()) return std::nullopt;
    std::vector<pg::SocketIndex> found;
    for (std::uint64_t i = begin; i < end; ++i) {
        const pg::EdgeIndex edge = edges[i];
        if (edge.value >= topology.edge_count()) continue;
        const pg::PowerGridEdgeSpec& e = topology.edge(edge);
        if (e.from != socket && e.to != socket) continue;
        const pg::SocketIndex other = e.from == socket ? e.to : e.from;
        if (other.value >= topology.socket_count() || !keep(other)) continue;
        found.push_back(other);
    }
    // Callers take the front element, so the order makes their choice independent of how the edges
    // are stored.
    std::sort(found.begin(), found.end());
    return found;
}

// The sum is formed in 64 bits, where it cannot overflow, and then clamped: 2147483647 + 5 stays
// 2147483647.
std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::expected<PowerGridLiveCombatPlan, LiveCombatRefusal> plan(
    const pg::PowerGridTopology& topology, std::uint8_t hangar, std::uint8_t defence_requirement,
    std::span<const LiveCombatRosterSlot> roster) {
    PowerGridLiveCombatPlan result;
    result.hangar = hangar;
    result.hangar_root =
        topology.hangar(hangar == 0 ? pg::PhysicalSide::A : pg::PhysicalSide::B).root;
    const pg::SocketIndex root = result.hangar_root;
    auto frontier = neighbours(topology, root, [&topology](pg::SocketIndex s) {
        return topology.socket(s).kind == pg::PowerGridSocketKind::Relay;
    });
    if (!frontier) return refuse(Kind::BrokenAdjacency);
    // Refusing zero also keeps front() below from reading an empty list.
    if (defence_requirement == 0 || frontier->size() < defence_requirement)
        return refuse(Kind::FewFrontierSockets);
    // This only ever shortens the list. With relays 4, 7 and 9 and a requirement of 2, the
    // frontier is 4 and 7, and 4 leads it.
    frontier->resize(defence_requirement);
    result.frontier_sockets = *frontier;
    result.frontier_socket = frontier->front();
    // Searched from the leading frontier socket only. A relay cut off by the resize, such as 9
    // above, may still serve as support if it adjoins 4.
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
        // A vacant slot anywhere refuses the whole roster, while an occupied but inactive one is
        // merely passed over.
        if (!s.occupied) return refuse(Kind::EmptySlot, static_cast<std::uint32_t>(slot));
        if (!s.active) continue;
        const drav_gameplay::PlayerId player{static_cast<std::uint8_t>(slot)};
        if (s.team_b)
            result.defenders.push_back(player);
        else if (!attacker)
            attacker = player;
    }
    // There must be one defender more than the requirement: 2 needs at least 3.
    if (result.defenders.size() <= defence_requirement) return refuse(Kind::FewDefenders);
    if (!attacker) return refuse(Kind::MissingAttacker);
    result.attacker = *attacker;
    return result;
}

std::expected<std::array<std::int32_t, 2>, LiveCombatRefusal> staging_position(
    const pg::PowerGridTopology& topology, pg::SocketIndex socket,
    std::uint32_t construction_reach) {
    if (socket.value >= topology.socket_count())
        return refuse(Kind::SocketOutOfRange, socket.value);
    // A reach beyond the signed range turns negative in the cast and is refused on the next line.
    const auto reach = static_cast<std::int32_t>(construction_reach);
    if (reach < 0) return refuse(Kind::NegativeReach);
    // One unit short of the reach, but never less than 1: reach 0 to 2 gives 1, reach 3 gives 2,
    // reach 10 gives 9.
    const std::int32_t d = (reach >= 3 ? reach : 2) - 1;
    const pg::PowerGridSocketSpec& spec = topology.socket(socket);
    const std::array<std::array<std::int32_t, 2>, 4> candidates = {{
        {saturating_add(spec.x, -d), spec.z},
        {saturating_add(spec.x, d), spec.z},
        {spec.x, saturating_add(spec.z, -d)},
        {spec.x, saturating_add(spec.z, d)},
    }};
    if (!spec.deployment_exclusion) return candidates[0];
    for (const auto& [px, pz] : candidates) {
        // The offset is taken from the candidate after saturation, so the point tested is the
        // point returned. An offset of 9 is tested as 9000 mm.
        const std::int64_t rx = (std::int64_t{px} - spec.x) * 1000;
        const std::int64_t rz = (std::int64_t{pz} - spec.z) * 1000;
        if (!spec.deployment_exclusion->contains_relative_mm(rx, rz))
            return std::array<std::int32_t, 2>{px, pz};
    }
    return refuse(Kind::StagingBlocked);
}

}  // namespace drav_runtime::live_combat_acceptance

namespace drav_runtime {

namespace {

constexpr float kDiagonal = 0.43413538f;
// Together with the drop this makes a direction of unit length (2 × 0.1885 + 0.6231 ≈ 1), so the
// launch distance is a true length. The asserts pin the exact bits.
static_assert(drav_core::bit_cast<std::uint32_t>(kDiagonal) == 0x3ede46feu);
constexpr float kDrop = 0.789337f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDrop) == 0x3f4a11fdu);
constexpr float kLaunchDistance = 48.0f;

}  // namespace

std::optional<LiveCombatLaunchFrame> live_combat_launch_frame(const std::array<float, 3>& target) {
    using drav_core::math::f32_fma;
    LiveCombatLaunchFrame frame;
    frame.direction = {kDiagonal, -kDrop, kDiagonal};
    frame.up = {0.0f, 1.0f, 0.0f};
    // Steps back 48 units against the direction: for a target at 0, 0, 0 the origin is about
    // -20.84, 37.89, -20.84. Each fused operation rounds once.
    frame.origin = {f32_fma(kLaunchDistance, -kDiagonal, target[0]),
                    f32_fma(kLaunchDistance, kDrop, target[1]),
                    f32_fma(kLaunchDistance, -kDiagonal, target[2])};
    // Catches a target that is not finite as well as a sum that overflows.
    for (const float v : frame.origin)
        if (!std::isfinite(v)) return std::nullopt;
    return frame;
}

}  // namespace drav_runtime
