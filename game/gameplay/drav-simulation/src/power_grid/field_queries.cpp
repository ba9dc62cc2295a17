// Friendly and hostile power fields, the energy flow they give, the hangars' emergency supply
// and the hostile envelopes along a path. Exact integer arithmetic throughout.

#include "drav_simulation/power_grid/field_queries.h"

#include <algorithm>
#include <span>

#include "drav_simulation/power_grid/match_state.h"
#include "exact_math.h"

namespace drav_simulation::power_grid {

namespace {

// Values above 2147483647 become that maximum. A plain narrowing cast could instead turn a large
// supply into a negative flow.
std::int32_t clamp_to_i32(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(exact::kI32Max) ? exact::kI32Max
                                                              : static_cast<std::int32_t>(value);
}

}  // namespace

// Efficiency falls linearly in the squared distance, not in the distance itself. With inner radius
// 10 and outer radius 20, a position 15 away gives (400 - 225) * 1000 / 300 = 583, where a falloff
// linear in distance would give 500.
std::uint16_t grid_service_efficiency_permille(std::uint64_t distance_sq,
                                               std::uint32_t inner_radius,
                                               std::uint32_t outer_radius) {
    const std::uint64_t inner_sq = exact::radius_sq(inner_radius);
    const std::uint64_t outer_sq = exact::radius_sq(outer_radius);
    // Exactly at the outer radius the result is already 0. An inner radius not below the outer one
    // gives 0 everywhere, which also keeps the divisor below from being zero.
    if (distance_sq >= outer_sq || inner_sq >= outer_sq) return 0;
    if (distance_sq <= inner_sq) return 1000;
    const exact::u128 q =
        static_cast<exact::u128>(outer_sq - distance_sq) * 1000 / (outer_sq - inner_sq);
    // Strictly inside the outer radius the efficiency never rounds down to 0. With inner radius 0
    // and outer radius 100, a squared distance of 9999 gives 1000 / 10000 = 0, which becomes 1.
    if (q == 0) return 1;
    return static_cast<std::uint16_t>(std::min<exact::u128>(q, 1000));
}

// A single field acts alone: the friendly one gives its flow, the hostile one its negated drain.
// Where both reach the position, the nearer one picks the bound on their difference, and a tie
// goes to the friendly side.
std::int32_t resolve_power_grid_energy_flow(std::int32_t contested_drain_limit_milli,
                                            std::uint16_t contested_floor_permille,
                                            std::optional<FriendlyField> friendly,
                                            std::optional<HostileField> hostile) {
    if (!friendly) return hostile ? -hostile->drain_milli : 0;
    const std::int32_t f = friendly->flow_milli;
    if (!hostile) return f;
    const std::int64_t diff = static_cast<std::int64_t>(f) - hostile->drain_milli;
    // A strictly nearer hostile field may pull the flow below zero, but not past the drain limit.
    // Flow 100 against drain 400 with a limit of 150 gives -300, raised to -150.
    if (hostile->distance_sq < friendly->distance_sq) {
        return static_cast<std::int32_t>(
            std::max<std::int64_t>(diff, -static_cast<std::int64_t>(contested_drain_limit_milli)));
    }
    std::int64_t floor = 0;
    // With the friendly field at least as near, the flow cannot drop below this share of it. Flow
    // 100 at 200 permille keeps 20, and a share that rounds to 0 still counts as 1. A friendly
    // flow of 0 leaves the floor at 0.
    if (f > 0 && contested_floor_permille > 0) {
        const std::uint64_t share = static_cast<std::uint64_t>(contested_floor_permille) *
                                    static_cast<std::uint64_t>(f) / 1000;
        floor = std::max<std::int64_t>(1, clamp_to_i32(share));
    }
    return static_cast<std::int32_t>(std::max(diff, floor));
}

std::optional<FriendlyField> PowerGridMatch::friendly_from(
    std::optional<std::uint64_t> nearest_sq) const {
    if (!nearest_sq) return std::nullopt;
    // No supply is not the same as no field: the result still carries a distance, so the position
    // counts as supplied and the field can still win the nearness test against a hostile one.
    if (rules_.field_supply_milli == 0) return FriendlyField{*nearest_sq, 0};
    const std::uint64_t permille = grid_service_efficiency_permille(
        *nearest_sq, rules_.field_full_radius, rules_.field_outer_radius);
    const std::uint64_t flow = permille * rules_.field_supply_milli / 1000;
    return FriendlyField{*nearest_sq, std::max(clamp_to_i32(flow), 1)};
}

// The drain grows from the base towards base times peak factor as the structure gets nearer, with
// the square of a linear term in squared distance. For falloff radius 10, squared distance 50,
// base 200 and factor 3: t = 500, q = 250, rise = 200 * 250 * 2 / 1000 = 100, drain = 300. At
// distance 0 the drain is 600.
std::optional<HostileField> PowerGridMatch::hostile_from(
    std::optional<std::uint64_t> nearest_sq) const {
    if (!nearest_sq) return std::nullopt;
    const std::uint64_t falloff_sq = exact::radius_sq(rules_.hostile_falloff_radius);
    exact::u128 t = 0;
    // Beyond the falloff radius t stays 0 and only the base drain remains. The test also keeps the
    // unsigned subtraction from wrapping and the division from meeting a zero radius.
    if (*nearest_sq < falloff_sq) {
        t = std::min<exact::u128>(
            static_cast<exact::u128>(falloff_sq - *nearest_sq) * 1000 / falloff_sq, 1000);
    }
    const exact::u128 q = t * t / 1000;
    const exact::u128 base = rules_.hostile_drain_milli;
    const std::uint8_t factor = rules_.hostile_drain_peak_factor;
    // Factor 0 is handled apart because factor - 1u would wrap to a huge value. It acts like
    // factor 1, with no rise.
    const exact::u128 rise = factor == 0 ? 0 : base * q * (factor - 1u) / 1000;
    const exact::u128 drain = std::min<exact::u128>(base + rise, exact::kI32Max);
    return HostileField{*nearest_sq, static_cast<std::int32_t>(drain)};
}

namespace {

// Nearest of the points strictly inside `reach` (friendly) or at most `reach` away (hostile);
// the earlier point keeps a tie.
std::optional<std::uint64_t> nearest_sq(std::span<const PlanarPosition> points, std::int32_t x,
                                        std::int32_t z, std::uint32_t reach, bool strict) {
    std::optional<std::uint64_t> nearest;
    const std::uint64_t reach_sq = exact::radius_sq(reach);
    for (const PlanarPosition& point : points) {
        const auto d_sq = exact::distance_sq_within(x, z, point.x, point.z, reach);
        // distance_sq_within accepts a point exactly at `reach`, so friendly points on the
        // boundary have to be dropped here.
        if (!d_sq || (strict && *d_sq >= reach_sq)) continue;
        if (!nearest || *d_sq < *nearest) nearest = d_sq;
    }
    return nearest;
}

}  // namespace

// Scans the live network. Index i must mean the same socket in the states and in the topology.
// Hangar roots supply as well, though they never drain.
std::optional<FriendlyField> PowerGridMatch::friendly_field(Team team, std::int32_t x,
                                                            std::int32_t z) const {
    const std::uint32_t outer = rules_.field_outer_radius;
    std::optional<std::uint64_t> nearest;
    const auto states = network_.sockets();
    const auto specs = topology().sockets();
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i].owner != team || !states[i].powered) continue;
        const auto d_sq = exact::distance_sq_within(x, z, specs[i].x, specs[i].z, outer);
        // Strictly inside the outer radius; the lower index keeps a tie.
        if (d_sq && *d_sq < exact::radius_sq(outer) && (!nearest || *d_sq < *nearest)) {
            nearest = d_sq;
        }
    }
    return friendly_from(nearest);
}

// `team` is the side that suffers the field, not the owner. A socket qualifies only when the other
// team owns it and it has a structure, conducts and is powered.
bool PowerGridMatch::hostile_structure(Team team, std::size_t socket) const {
    const SocketState& state = network_.sockets()[socket];
    return state.owner && *state.owner != team && state.structure && state.conducts() &&
           state.powered && topology().sockets()[socket].kind != PowerGridSocketKind::HangarRoot;
}

std::optional<HostileField> PowerGridMatch::hostile_power_field_at(Team team, std::int32_t x,
                                                                   std::int32_t z) const {
    std::optional<std::uint64_t> nearest;
    const auto specs = topology().sockets();
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (!hostile_structure(team, i)) continue;
        const auto d_sq =
            exact::distance_sq_within(x, z, specs[i].x, specs[i].z, rules_.hostile_field_radius);
        if (d_sq && (!nearest || *d_sq < *nearest)) nearest = d_sq;
    }
    return hostile_from(nearest);
}

// Rebuilds both point lists from the network. It has to run again after a change of ownership,
// power or structure, before gathered_energy_flow is used, or that method works from old
// positions.
void PowerGridMatch::gather_field_points() {
    for (std::size_t team = 0; team < 2; ++team) {
        supply_points_[team].clear();
        drain_points_[team].clear();
    }
    const auto states = network_.sockets();
    const auto specs = topology().sockets();
    for (std::size_t i = 0; i < states.size(); ++i) {
        const SocketState& state = states[i];
        if (!state.owner || !state.powered) continue;
        const PlanarPosition point{specs[i].x, specs[i].z};
        const std::size_t owner = team_number(*state.owner);
        supply_points_[owner].push_back(point);
        // supply_points_ is indexed by the owner, drain_points_ by the team that is drained, hence
        // the swap to 1 - owner. This relies on team numbers being 0 and 1.
        if (hostile_structure(opposing(*state.owner), i)) drain_points_[1 - owner].push_back(point);
    }
}

// Gives the same answer as energy_flow_at while the gathered lists match the network, but walks
// only the points that matter to `team`.
std::int32_t PowerGridMatch::gathered_energy_flow(Team team, std::int32_t x, std::int32_t z) const {
    const std::size_t t = team_number(team);
    const auto friendly = friendly_from(
        nearest_sq(supply_points_[t], x, z, rules_.field_outer_radius, /*strict=*/true));
    const auto hostile = hostile_from(
        nearest_sq(drain_points_[t], x, z, rules_.hostile_field_radius, /*strict=*/false));
    std::int32_t flow = resolve_power_grid_energy_flow(
        contested_drain_limit_milli_, contested_floor_permille_, friendly, hostile);
    // The emergency supply is a lower bound applied after the contest, not an addition: a flow of
    // -150 with an emergency supply of 50 becomes 50, and a flow of 80 stays 80.
    if (hangar_emergency_supply_active(team, x, z)) {
        flow = std::max(flow, clamp_to_i32(rules_.hangar_emergency_supply_milli));
    }
    return flow;
}

bool PowerGridMatch::hangar_emergency_supply_active(Team team, std::int32_t x,
                                                    std::int32_t z) const {
    if (rules_.hangar_emergency_supply_milli == 0) return false;
    const std::uint64_t radius_sq = exact::radius_sq(rules_.hangar_emergency_radius);
    // Ownership decides, not the physical side, so both hangars are tried. The hangar and its root
    // socket must both belong to the team.
    for (const PhysicalSide side : {PhysicalSide::A, PhysicalSide::B}) {
        const HangarState& hangar = network_.hangar(side);
        const SocketIndex root = topology().hangar(side).root;
        const SocketState& state = network_.socket(root);
        if (hangar.owner != team || hangar.health == 0 || state.owner != team || !state.powered) {
            continue;
        }
        const PowerGridSocketSpec& spec = topology().socket(root);
        // The boundary is included. A saturated distance cannot pass, because the largest possible
        // radius_sq, (2^32 - 1)², is below the 64-bit maximum.
        if (exact::distance_sq(x, z, spec.x, spec.z) <= radius_sq) return true;
    }
    return false;
}

std::int32_t PowerGridMatch::energy_flow_at(Team team, std::int32_t x, std::int32_t z) const {
    std::int32_t flow = resolve_power_grid_energy_flow(
        contested_drain_limit_milli_, contested_floor_permille_, friendly_field(team, x, z),
        hostile_power_field_at(team, x, z));
    if (hangar_emergency_supply_active(team, x, z)) {
        flow = std::max(flow, clamp_to_i32(rules_.hangar_emergency_supply_milli));
    }
    return flow;
}

bool PowerGridMatch::is_position_supplied(Team team, std::int32_t x, std::int32_t z) const {
    return friendly_field(team, x, z).has_value();
}

// Counts the hostile structures whose field touches the segment, boundary included, by comparing
// cross² with reach² * length² so that nothing is divided or rounded. From (0,0) to (10,0) with
// reach 3, a socket at (4,3) has cross 30, and 900 <= 9 * 100 counts as a touch.
std::uint8_t PowerGridMatch::hostile_power_envelope_count_between(Team team, std::int32_t from_x,
                                                                  std::int32_t from_z,
                                                                  std::int32_t to_x,
                                                                  std::int32_t to_z) const {
    const exact::u128 reach_sq = exact::radius_sq(rules_.hostile_field_radius);
    const exact::i128 abx = static_cast<exact::i128>(to_x) - from_x;
    const exact::i128 abz = static_cast<exact::i128>(to_z) - from_z;
    const exact::u128 ab_sq = exact::square_sum(abx, abz);
    const exact::U256 perpendicular_limit = exact::multiply(reach_sq, ab_sq);
    const auto specs = topology().sockets();
    std::uint32_t count = 0;
    // Stopping at 255 keeps the count within the 8-bit result.
    for (std::size_t i = 0; i < specs.size() && count < 255; ++i) {
        if (!hostile_structure(team, i)) continue;
        const exact::i128 asx = static_cast<exact::i128>(specs[i].x) - from_x;
        const exact::i128 asz = static_cast<exact::i128>(specs[i].z) - from_z;
        const exact::i128 projection = asx * abx + asz * abz;
        bool touches = false;
        // A socket behind the start, or a path of zero length, is measured from the start point.
        // Past this branch the projection is positive, so the unsigned cast in the next test keeps
        // its value.
        if (ab_sq == 0 || projection <= 0) {
            touches = exact::square_sum(asx, asz) <= reach_sq;
        } else if (static_cast<exact::u128>(projection) >= ab_sq) {
            touches = exact::square_sum(static_cast<exact::i128>(specs[i].x) - to_x,
                                        static_cast<exact::i128>(specs[i].z) - to_z) <= reach_sq;
        } else {
            const exact::u128 cross = exact::magnitude(abx * asz - abz * asx);
            touches = exact::less_equal(exact::multiply(cross, cross), perpendicular_limit);
        }
        if (touches) ++count;
    }
    return static_cast<std::uint8_t>(count);
}

}  // namespace drav_simulation::power_grid
