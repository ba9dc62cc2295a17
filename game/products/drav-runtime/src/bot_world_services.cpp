// Patrol targets, the deployment-bay detour and energy anchors of the bot pilot.

#include "drav_runtime/bot_world_services.h"
#include "world_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_gameplay/shared_enums.h"
#include "drav_simulation/power_grid/match_state.h"
#include "drav_simulation/power_grid/rules.h"
#include "drav_simulation_ai/defence_patrol.h"

namespace drav_runtime::bot_world {

namespace {

namespace ai = drav_simulation_ai;
namespace pg = drav_simulation::power_grid;
using drav_core::math::f32_fma;
using drav_core::numeric::i32_to_f32;

using detail::kExactFloatLimit;

// Shared error for coordinates that came out infinite or NaN. Socket positions, mirrored patrol
// points and hangar approaches all report it, so they carry the same Navigation kind and text.
BotWorldUpdateError non_finite() {
    return BotWorldUpdateError::of(BotWorldUpdateErrorKind::Navigation,
                                   ai::to_string(ai::NavigationError::NonFinitePoint));
}

// A socket's position as floats; outside the exact range is a composition fault.
std::expected<ai::NavigationPoint, BotWorldUpdateError> socket_point(
    const pg::PowerGridMatch& match, std::size_t socket) {
    if (socket >= match.topology().socket_count())
        return std::unexpected(BotWorldUpdateError::composition());
    const auto& spec = match.topology().sockets()[socket];
    // The range test has to come before the conversion below, because a float cannot hold every
    // larger whole number and the point would shift without notice.
    if (std::llabs(spec.x) > kExactFloatLimit || std::llabs(spec.z) > kExactFloatLimit)
        return std::unexpected(BotWorldUpdateError::composition());
    const ai::NavigationPoint point{i32_to_f32(spec.x), i32_to_f32(spec.z)};
    if (!std::isfinite(point.x) || !std::isfinite(point.z)) return std::unexpected(non_finite());
    return point;
}

// Every kind except HangarRoot counts as a structure socket. The index is used without a bounds
// check, so callers must have validated it first, as the functions below do.
bool has_structure_kind(const pg::PowerGridMatch& match, std::size_t socket) {
    return match.topology().sockets()[socket].kind != pg::PowerGridSocketKind::HangarRoot;
}

}  // namespace

namespace mission_navigation {

// Returns the position of the first neighbour of the wanted kind, in the order the topology lists
// the incident edges; distance plays no part. An empty optional means that no neighbour matched,
// which is a normal result, while an error means that an index or a coordinate was out of range.
std::expected<std::optional<ai::NavigationPoint>, BotWorldUpdateError> adjacent_socket(
    const pg::PowerGridMatch& match, std::uint16_t socket, AdjacentKind wanted) {
    const pg::PowerGridTopology& topology = match.topology();
    if (socket >= topology.socket_count())
        return std::unexpected(BotWorldUpdateError::composition());
    for (const pg::EdgeIndex edge : topology.incident_edges(pg::SocketIndex{socket})) {
        // The edge index is checked before neighbour() receives it, and the socket it returns is
        // checked before has_structure_kind indexes with it.
        if (edge.value >= topology.edge_count())
            return std::unexpected(BotWorldUpdateError::composition());
        const pg::SocketIndex other = topology.neighbour(pg::SocketIndex{socket}, edge);
        if (other.value >= topology.socket_count())
            return std::unexpected(BotWorldUpdateError::composition());
        const bool structure = has_structure_kind(match, other.value);
        // Both sides are booleans: a hangar root gives false on the left, which matches only when
        // the caller asked for WithoutStructure.
        if (structure != (wanted == AdjacentKind::WithStructure)) continue;
        auto point = socket_point(match, other.value);
        if (!point) return std::unexpected(point.error());
        return std::optional(*point);
    }
    return std::optional<ai::NavigationPoint>{};
}

// Works out which way the defended socket faces, then asks the patrol policy for a frontline point
// on that side. The match tick and the patrol slot go into both policies, so the target depends on
// when it is asked and for which slot.
std::expected<std::optional<ai::NavigationPoint>, BotWorldUpdateError> defence_patrol_target(
    const pg::PowerGridMatch& match, std::uint16_t socket, std::uint8_t patrol_slot) {
    auto centre = socket_point(match, socket);
    if (!centre) return std::unexpected(centre.error());
    // A period of zero is refused here, before either patrol policy receives it.
    const std::uint32_t period = match.rules().strategic_ticks_per_second;
    if (period == 0) return std::unexpected(BotWorldUpdateError::composition());
    std::optional<ai::NavigationPoint> facing;
    if (has_structure_kind(match, socket)) {
        auto root = adjacent_socket(match, socket, AdjacentKind::WithoutStructure);
        if (!root) return std::unexpected(root.error());
        if (*root) {
            // Reflects the hangar root through the socket, so the facing point lies on the side
            // away from the hangar. With the socket at x = 100 and the root at x = 40, the result
            // is 2 * 100 - 40 = 160.
            const ai::NavigationPoint mirrored{2.0F * centre->x - (*root)->x,
                                               2.0F * centre->z - (*root)->z};
            if (!std::isfinite(mirrored.x) || !std::isfinite(mirrored.z))
                return std::unexpected(non_finite());
            facing = mirrored;
        }
    } else {
        // A hangar root has no hangar behind it to mirror, so it faces its first structure
        // neighbour directly. Without such a neighbour, facing stays empty.
        auto neighbour = adjacent_socket(match, socket, AdjacentKind::WithStructure);
        if (!neighbour) return std::unexpected(neighbour.error());
        facing = *neighbour;
    }
    // Circling the socket is the fallback in two cases: no facing point was found, or the
    // frontline policy returned no target.
    if (facing) {
        if (const auto front = ai::DefencePatrolPolicy::frontline_target(
                *centre, *facing, match.tick(), period, patrol_slot)) {
            return front;
        }
    }
    return ai::DefencePatrolPolicy::circle_target(*centre, ai::kDefencePatrolRadius, match.tick(),
                                                  period, patrol_slot);
}

// Converts each axis on its own. A value outside the 32-bit range becomes 0 instead of being
// clamped to the limit: 3e9 fits in 64 bits but exceeds 2147483647, so that axis yields 0 while
// the other keeps its value.
WholePosition truncated_world_position(float x, float z) {
    const auto whole = [](float v) -> std::int32_t {
        const std::int64_t t = drav_core::numeric::f32_to_i64_saturating(v);
        if (t < std::numeric_limits<std::int32_t>::min() ||
            t > std::numeric_limits<std::int32_t>::max()) {
            return 0;
        }
        return static_cast<std::int32_t>(t);
    };
    return {whole(x), whole(z)};
}

// Gives a ship inside a socket's deployment exclusion a point to move to. The optional is empty
// when the socket has no exclusion, when the ship is already outside it, or when no clear position
// is found, so callers cannot tell these cases apart.
std::expected<std::optional<ai::NavigationPoint>, BotWorldUpdateError> clear_deployment_goal(
    const pg::PowerGridMatch& match, const ai::NavigationGrid& grid, std::uint16_t socket, float x,
    float z) {
    if (socket >= match.topology().socket_count())
        return std::unexpected(BotWorldUpdateError::composition());
    const auto& spec = match.topology().sockets()[socket];
    if (!spec.deployment_exclusion) return std::optional<ai::NavigationPoint>{};
    const WholePosition ship = truncated_world_position(x, z);
    // The exclusion test takes offsets from the socket in thousandths: a ship at 105 and a socket
    // at 100 give 5000. Widening to 64 bits first keeps the subtraction and the multiplication
    // from overflowing.
    const std::int64_t dx = (std::int64_t{ship.x} - spec.x) * 1000;
    const std::int64_t dz = (std::int64_t{ship.z} - spec.z) * 1000;
    if (!spec.deployment_exclusion->contains_relative_mm(dx, dz))
        return std::optional<ai::NavigationPoint>{};
    // The map's size in world units, tile size times tile count. It must fit in 32 signed bits
    // because both extents are narrowed for the search below.
    const std::uint64_t extent_x = std::uint64_t{grid.tile_size} * grid.width;
    const std::uint64_t extent_z = std::uint64_t{grid.tile_size} * grid.height;
    if (extent_x > std::uint64_t(std::numeric_limits<std::int32_t>::max()) ||
        extent_z > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
        return std::unexpected(BotWorldUpdateError::composition());
    }
    const auto clear = spec.deployment_exclusion->nearest_clear_position(
        spec.x, spec.z, static_cast<std::int32_t>(extent_x), static_cast<std::int32_t>(extent_z),
        match.rules().construction_range);
    if (!clear) return std::optional<ai::NavigationPoint>{};
    if (std::llabs(clear->x) > kExactFloatLimit || std::llabs(clear->z) > kExactFloatLimit)
        return std::unexpected(BotWorldUpdateError::composition());
    return std::optional(ai::NavigationPoint{i32_to_f32(clear->x), i32_to_f32(clear->z)});
}

}  // namespace mission_navigation

namespace energy_recovery {

// Applies the per-axis rule of truncated_world_position to a single value, so an out-of-range
// input gives 0 here too.
std::int32_t whole_coordinate(float value) {
    return mission_navigation::truncated_world_position(value, 0.0F).x;
}

// Places a point factor tiles from the hangar root, along the line towards the middle of the grid.
// For a root at (500, 0) on a 100 by 100 grid with tile size 10, the middle is (500, 500), and a
// factor of 3 gives (500, 30).
std::expected<ai::NavigationPoint, BotWorldUpdateError> hangar_approach(
    const ai::NavigationGrid& grid, std::int32_t root_x, std::int32_t root_z, float factor) {
    // llabs works in long long, so even the lowest 32-bit value has a magnitude it can represent.
    if (std::llabs(root_x) > kExactFloatLimit || std::llabs(root_z) > kExactFloatLimit)
        return std::unexpected(BotWorldUpdateError::composition());
    if (grid.width > kExactFloatLimit || grid.height > kExactFloatLimit ||
        grid.tile_size > kExactFloatLimit) {
        return std::unexpected(BotWorldUpdateError::composition());
    }
    const float rx = i32_to_f32(root_x);
    const float rz = i32_to_f32(root_z);
    const float tile = drav_core::numeric::u64_to_f32(grid.tile_size);
    const float cx = drav_core::numeric::u64_to_f32(grid.width) * tile * 0.5F;
    const float cz = drav_core::numeric::u64_to_f32(grid.height) * tile * 0.5F;
    const float dx = cx - rx;
    const float dz = cz - rz;
    // The floor of 1 prevents a division by zero when the root sits exactly at the middle; both
    // offsets are then 0 and the result is the root itself.
    const float length = std::max(std::sqrt(dx * dx + dz * dz), 1.0F);
    const ai::NavigationPoint point{rx + factor * tile * (dx / length),
                                    rz + factor * tile * (dz / length)};
    if (!std::isfinite(point.x) || !std::isfinite(point.z)) return std::unexpected(non_finite());
    return point;
}

// Searches in two stages: first the nearest powered socket of the team that has energy flow, then,
// only if there is none, an approach point at one of the team's hangars. An empty optional means
// that neither stage found flow.
std::expected<std::optional<EnergyAnchor>, BotWorldUpdateError> select_anchor(
    const pg::PowerGridMatch& match, const ai::NavigationGrid& grid, drav_gameplay::Team team,
    float x, float z) {
    const pg::PowerGridTopology& topology = match.topology();
    const auto states = match.network().sockets();
    std::optional<EnergyAnchor> best;
    for (std::size_t socket = 0; socket < topology.socket_count(); ++socket) {
        // Socket states are read with the topology's index, so a shorter state list is an error.
        // This is tested before ownership and therefore applies to every socket visited.
        if (socket > 65535 || socket >= states.size())
            return std::unexpected(BotWorldUpdateError::composition());
        const pg::SocketState& state = states[socket];
        if (state.owner != team || !state.powered) continue;
        const auto& spec = topology.sockets()[socket];
        // A hangar root is represented by a point three tiles towards the middle, not by its own
        // position. A failure here ends the whole search, even if an earlier socket already
        // qualified.
        std::expected<ai::NavigationPoint, BotWorldUpdateError> point =
            has_structure_kind(match, socket) ? socket_point(match, socket)
                                              : hangar_approach(grid, spec.x, spec.z, 3.0F);
        if (!point) return std::unexpected(point.error());
        const float dx = point->x - x;
        const float dz = point->z - z;
        // Comparing squared distances gives the same order as real distances without a square
        // root; offsets of 3 and 4 give 25.
        const float squared = f32_fma(dx, dx, dz * dz);
        // Only a strictly nearer socket can replace the best; the flow is asked only then.
        if (best && !(squared < best->distance_squared)) continue;
        const auto whole = mission_navigation::truncated_world_position(point->x, point->z);
        // A nearer socket without positive flow is skipped and leaves the previous best in place.
        if (match.energy_flow_at(team, whole.x, whole.z) <= 0) continue;
        best = EnergyAnchor{*point, squared};
    }
    if (best) return best;
    // The fallback takes the first owned hangar with flow, in topology order, without comparing
    // distances. It stands two tiles out instead of three and does not look at the powered state.
    for (const pg::PowerGridHangarSpec& hangar : topology.hangars()) {
        if (match.network().hangar(hangar.side).owner != team) continue;
        const auto& root = topology.socket(hangar.root);
        auto point = hangar_approach(grid, root.x, root.z, 2.0F);
        if (!point) return std::unexpected(point.error());
        const auto whole = mission_navigation::truncated_world_position(point->x, point->z);
        if (match.energy_flow_at(team, whole.x, whole.z) <= 0) continue;
        const float dx = point->x - x;
        const float dz = point->z - z;
        return std::optional(EnergyAnchor{*point, f32_fma(dx, dx, dz * dz)});
    }
    return std::optional<EnergyAnchor>{};
}

}  // namespace energy_recovery

namespace planning {

FlareReactionValues flare_reaction_values(
    const drav_simulation::power_grid::PowerGridRules& rules) {
    return {rules.decoy_flare_diversion_radius, rules.decoy_flare_rise_ticks, rules.guided_speed};
}

// Splits 1000 milliseconds over 60 calls without drift by keeping the remainder in carry. Starting
// from 0, three calls return 16, 17 and 17, with carry going to 40, 20 and 0, which makes exactly
// 50. The caller must pass the same carry each time.
std::uint32_t elapsed_milliseconds(std::uint32_t& carry) {
    constexpr std::uint32_t kMaximum = std::numeric_limits<std::uint32_t>::max();
    // A call leaves carry below 60, so this clamp matters only for a starting value within 1000 of
    // the maximum, where the addition would wrap.
    const std::uint32_t carried = carry > kMaximum - 1000 ? kMaximum : carry + 1000;
    carry = carried % 60;
    return carried / 60;
}

// Saturates twice: the 64-bit sum first, since a wrapped sum could look small, and then the result
// at 255. Totals of 200 and 100 therefore give 255.
std::uint8_t capacity_violation_total(std::uint64_t team_a, std::uint64_t team_b) {
    const std::uint64_t sum = team_a > std::numeric_limits<std::uint64_t>::max() - team_b
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : team_a + team_b;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(sum, 255));
}

}  // namespace planning

}  // namespace drav_runtime::bot_world
