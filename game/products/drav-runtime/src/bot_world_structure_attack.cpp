// The structure attack of a bot pilot: resolve the enemy hangar or cut structure it is assigned,
// find its squad place and a firing lane (the hangar assault slots, a breach around the aim point,
// or an affordable one), report a squad the lane cannot serve, ask the attack budget whether to
// stage, approach, fire or withdraw, and turn the decision into claims.

#include <cmath>
#include <limits>

#include "bot_world_errors.h"
#include "bot_world_tactical.h"
#include "drav_core/numeric.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physical_strategic_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_simulation/power_grid/match_state.h"
#include "drav_simulation_ai/attack_lane.h"
#include "world_helpers.h"

namespace drav_runtime::bot_world::structure_attack {

namespace {

using drav_gameplay::PlayerId;
using Kind = BotWorldUpdateErrorKind;
using planning::LanePlan;

// Lane geometry is given in fractions of this distance: side points lie 0.5 back and 0.62 across,
// the aside point 0.72 back and 0.2 across. It also caps the lane-to-aim distance given to the
// budget, so changing it moves lanes and budget together.
constexpr std::uint32_t kStandoff = 240;
// Half extent of both the support probe under a lane and the box swept along the line of fire, so
// a lane needs a clear corridor about 1.6 units wide, not just a clear ray.
constexpr float kProbe = 0.8F;
constexpr std::uint32_t kQueryMask = 14;
// What a hovering ship stands on: the ground (category 1) and the hangar decks (category 2), the
// categories the ship motion's hover support asks for. A lane is a place a ship can hold, so its
// muzzle height comes from the same surfaces; the line-of-fire categories (14) leave out the
// ground.
constexpr std::uint32_t kSupportMask = 3;
using detail::kExactFloatLimit;

BotWorldUpdateError query_error(const arena_data::ArenaCollisionQueryError& error) {
    return BotWorldUpdateError::of(Kind::CollisionQuery, arena_data::to_string(error));
}

// The difference is taken in double and the result capped at the largest 32-bit value. The negated
// comparison sends NaN to 0 along with coinciding points. For example, (0,0) to (3,4) gives 5.
std::uint32_t saturated_distance(float ax, float az, float bx, float bz) {
    const double dx = double(ax) - double(bx);
    const double dz = double(az) - double(bz);
    const double distance = std::sqrt(dx * dx + dz * dz);
    if (!(distance > 0.0)) return 0;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(drav_core::numeric::f64_to_u64_saturating(distance),
                                std::numeric_limits<std::uint32_t>::max()));
}

// Takes the longer of the routed and the straight distance, so a coarse cell count cannot
// understate the way back. With 5 cells of 32 the route is 160; against a straight 200 the answer
// is 200. Without a route the straight distance stands alone. The product is formed in 64 bits and
// then capped.
std::uint32_t return_distance(std::optional<std::uint32_t> cells, std::uint32_t tile,
                              std::uint32_t straight) {
    const std::uint64_t routed = cells ? std::uint64_t{*cells} * tile : 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::max<std::uint64_t>(routed, straight), std::numeric_limits<std::uint32_t>::max()));
}

// Filled by resolve_target and read by every later step. hangar_position is set just for hangars.
// An integrity of 0 can reach the callers for a hangar, but not for a cut, which then resolves to
// nothing. index is the bot's place within members, so it is below members.
struct ResolvedTarget {
    bool hangar = false;
    ai::NavigationPoint hangar_position{};
    ai::StructureAttackTarget key{};
    ai::Vector3 aim{};
    std::uint32_t integrity = 0;
    std::uint8_t members = 0;
    std::uint8_t index = 0;
    std::uint8_t ready = 0;
};

// The budget's view of the pilot's sortie.
struct BudgetQuery {
    // Where the return route and the count of hostile envelopes start. Without it the envelope
    // count stays 0, and budget_plan passes a return distance of 0.
    std::optional<energy_recovery::EnergyAnchor> anchor{};
    LanePlan lane{};
    bool line_clear = false;
    bool lane_reached = false;
};

// The return distance is a parameter because the callers price it differently: budget_plan asks
// for a route between two points, while affordable_search reuses route costs it has already
// prepared. Everything else in the request is gathered here, so both get the same budget rules.
std::expected<ai::AttackBudgetPlan, BotWorldUpdateError> plan_for_return_distance(
    const TacticalContext& c, const BotPilot& pilot, const ResolvedTarget& target,
    const BudgetQuery& query, std::uint32_t distance) {
    const pg::PowerGridMatch& match = c.world.power_grid;
    const auto& rules = match.rules();
    const auto& slot = *c.world.player_control.slot(PlayerId{c.player});
    const auto fleet = slot.bound ? match.fleet().ship_by_handle(slot.fleet_handle) : std::nullopt;
    if (!fleet) return std::unexpected(BotWorldUpdateError::composition());
    const auto whole = [](float x, float z) {
        return mission_navigation::truncated_world_position(x, z);
    };
    // Without a lane the aim point takes its place, so the hostile field and the envelopes are
    // measured at the structure itself.
    const ai::NavigationPoint lane =
        query.lane.kind == 1 ? query.lane.lane : ai::NavigationPoint{target.aim.x, target.aim.z};
    const auto own = whole(c.x, c.z);
    const auto lane_whole = whole(lane.x, lane.z);
    const drav_gameplay::Team team = c.team == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B;
    // A missing field and a drain of zero or less both count as 0, which keeps a negative value
    // from turning into a huge unsigned one.
    const auto positive = [](const std::optional<pg::HostileField>& field) -> std::uint32_t {
        return field && field->drain_milli > 0 ? static_cast<std::uint32_t>(field->drain_milli) : 0;
    };
    // Takes the worse of the drain where the ship is now and the drain at the lane, so a ship in
    // quiet space is still budgeted for the field it is about to enter. Drains of 0 here and 40 at
    // the lane give 40.
    const std::uint32_t hostile =
        std::max(positive(match.hostile_power_field_at(team, own.x, own.z)),
                 positive(match.hostile_power_field_at(team, lane_whole.x, lane_whole.z)));
    std::uint8_t envelopes = 0;
    if (query.anchor) {
        const auto anchor = whole(query.anchor->point.x, query.anchor->point.z);
        envelopes = match.hostile_power_envelope_count_between(team, anchor.x, anchor.z,
                                                               lane_whole.x, lane_whole.z);
    }
    // A zero in one of these rules is reported as a composition error before a request is built.
    // hostile_drain_milli is not in the list, so a base drain of zero passes through to the
    // policy.
    if (rules.initial_energy_milli == 0 || rules.field_full_radius == 0 ||
        rules.hostile_field_radius == 0 || rules.hostile_falloff_radius == 0 ||
        rules.hostile_drain_peak_factor == 0 || rules.strategic_ticks_per_second == 0 ||
        rules.structure_damage_base == 0) {
        return std::unexpected(BotWorldUpdateError::composition());
    }
    // Supply needs both a friendly field over the ship and energy flowing there; a field with no
    // flow does not count.
    const bool supplied = match.friendly_field(team, own.x, own.z).has_value() &&
                          match.energy_flow_at(team, own.x, own.z) > 0;
    // Held between 1 and the standoff: a ship lane on top of the aim gives 1 instead of 0, and a
    // distance of 300 gives 240.
    std::uint32_t lane_to_aim = saturated_distance(lane.x, lane.z, target.aim.x, target.aim.z);
    lane_to_aim = std::min(lane_to_aim == 0 ? 1u : lane_to_aim, kStandoff);

    ai::AttackBudgetRequest r;
    r.target = target.key;
    r.line_clear = query.line_clear ? 1 : 0;
    r.has_lane = query.lane.kind == 1 ? 1 : 0;
    r.lane_reached = query.lane_reached ? 1 : 0;
    r.inside_own_supply = supplied ? 1 : 0;
    r.energy_capacity_milli = rules.initial_energy_milli;
    r.sortie_energy_milli = fleet->available_energy_milli;
    r.standoff_distance_world = kStandoff;
    r.lane_to_aim_distance_world = lane_to_aim;
    r.staging_distance_world = rules.field_full_radius;
    r.target_distance_world = saturated_distance(c.x, c.z, target.aim.x, target.aim.z);
    r.return_distance_world = distance;
    r.drain_radius_world = rules.hostile_field_radius;
    r.pressure_radius_world = rules.hostile_falloff_radius;
    r.pressure_multiplier = rules.hostile_drain_peak_factor;
    r.base_drain_per_tick_milli = rules.hostile_drain_milli;
    r.hostile_field_milli = hostile;
    r.hostile_envelope_count = envelopes;
    r.volley_damage = rules.structure_damage_base;
    // One second's worth of strategic ticks is reserved for breaking off, so the allowance follows
    // the tick rate.
    r.disengage_ticks = rules.strategic_ticks_per_second;
    r.structure_defence = target.integrity;
    // The energy of a volley is fixed here, whereas its damage comes from the match rules. A rule
    // change to weapon energy has to be carried over by hand.
    r.volley_energy_milli = 1000;
    r.role = pilot.role;
    r.squad_size = target.members;
    r.member_index = target.index;
    r.ready_members = target.ready;
    auto plan = ai::AttackBudgetPolicy::plan(r);
    if (!plan) {
        return std::unexpected(
            BotWorldUpdateError::of(Kind::AttackBudget, ai::to_string(plan.error())));
    }
    return *plan;
}

// Prices the way between anchor and lane, then asks the policy. The route is asked for with both
// end points, so the caller need not have prepared route costs from the anchor. If the anchor or
// the lane is absent the distance stays 0.
std::expected<ai::AttackBudgetPlan, BotWorldUpdateError> budget_plan(const TacticalContext& c,
                                                                     BotPilot& pilot,
                                                                     const ResolvedTarget& target,
                                                                     const BudgetQuery& query) {
    std::uint32_t distance = 0;
    if (query.anchor && query.lane.kind == 1) {
        auto cells = pilot.navigator.route_cost_cells_between(c.view, query.anchor->point.x,
                                                              query.anchor->point.z,
                                                              query.lane.lane.x, query.lane.lane.z);
        // An error ends the update, but an empty cell count inside a successful result is passed
        // on, and return_distance then falls back to the straight line.
        if (!cells) return std::unexpected(nav_error(cells.error()));
        distance = return_distance(*cells, c.arena.grid.tile_size,
                                   saturated_distance(query.anchor->point.x, query.anchor->point.z,
                                                      query.lane.lane.x, query.lane.lane.z));
    }
    return plan_for_return_distance(c, pilot, target, query, distance);
}

// --- lanes ------------------------------------------------------------------------------------

std::expected<bool, BotWorldUpdateError> valid_lane(const TacticalContext& c, BotPilot& pilot,
                                                    arena_data::ArenaCollisionQueryScratch& scratch,
                                                    const ResolvedTarget& target,
                                                    ai::NavigationPoint point) {
    // An unreachable spot is an ordinary "no", not an error, and it is settled before the costlier
    // collision queries.
    if (!pilot.navigator.world_point_is_navigable(c.view, point.x, point.z)) return false;
    const float t = drav_core::numeric::u64_to_f32(c.arena.grid.tile_size);
    // Finds the middle of the navigation cell that holds the point. With a tile of 32, x = 70 lies
    // in cell 2 and gives (2 + 0.5) * 32 = 80. A zero tile size skips the division.
    const ai::NavigationPoint centre =
        t == 0.0F ? ai::NavigationPoint{0.0F, 0.0F}
                  : ai::NavigationPoint{(std::floor(point.x / t) + 0.5F) * t,
                                        (std::floor(point.z / t) + 0.5F) * t};
    if (!std::isfinite(centre.x) || !std::isfinite(centre.z))
        return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
    auto from_centre =
        planned_cannon_solution(c.world.arena.data, c.world.ship, scratch, target.aim, centre);
    if (!from_centre) return from_centre;
    // The cell centre is tried first and the exact point only when the centre has no shot, so one
    // of the two is enough. The callers keep the exact point as the lane in both cases.
    if (*from_centre) return true;
    return planned_cannon_solution(c.world.arena.data, c.world.ship, scratch, target.aim, point);
}

// Starts at the aim, steps 120 back towards the origin and 148.8 across, with side choosing left
// or right. For origin (0,0), aim (1000,0) and side 1 the result is (880, 148.8); side -1 gives
// (880, -148.8). Both are about 191 from the aim, inside the 240 standoff.
std::expected<ai::NavigationPoint, BotWorldUpdateError> side_point(ai::NavigationPoint aim,
                                                                   ai::NavigationPoint origin,
                                                                   int side) {
    float ux = aim.x - origin.x;
    float uz = aim.z - origin.z;
    const float squared = ux * ux + uz * uz;
    // When origin and aim are within 0.01 of each other, or the square is not finite, there is no
    // usable direction, so the x axis is used instead of dividing by nearly zero. A non-finite aim
    // still ends in the error below.
    if (squared <= 1e-4F || !std::isfinite(squared)) {
        ux = 1.0F;
        uz = 0.0F;
    } else {
        const float length = std::sqrt(squared);
        ux /= length;
        uz /= length;
    }
    const float s = static_cast<float>(kStandoff);
    const ai::NavigationPoint point{aim.x - 0.5F * s * ux + float(side) * 0.62F * s * -uz,
                                    aim.z - 0.5F * s * uz + float(side) * 0.62F * s * ux};
    if (!std::isfinite(point.x) || !std::isfinite(point.z))
        return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
    return point;
}

// Squad size and place are passed apart from the target so that maximum_serviceable_cut_capacity
// can run the same search for smaller squads than the real one.
struct BreachShape {
    std::uint8_t members = 0;
    std::uint8_t index = 0;
};

// Assumes the route costs were prepared from `origin`.
std::expected<LanePlan, BotWorldUpdateError> search_breach(
    const TacticalContext& c, BotPilot& pilot, arena_data::ArenaCollisionQueryScratch& scratch,
    const ResolvedTarget& target, ai::NavigationPoint origin, BreachShape shape) {
    const std::uint32_t t = c.arena.grid.tile_size;
    if (t == 0) return std::unexpected(BotWorldUpdateError::composition());
    const ai::NavigationPoint aim{target.aim.x, target.aim.z};
    // Limits each member to its own share of the places around the aim, which depends on the squad
    // size in shape. The same point can therefore be open to a member of a squad of two and closed
    // to the same index in a squad of three.
    const auto assigned = [&](ai::NavigationPoint p) {
        return ai::AttackLanePolicy::assigned_to_member(aim, p, t, shape.index, shape.members);
    };
    const auto cost_to = [&](ai::NavigationPoint p) {
        return pilot.navigator.route_cost_cells_to(c.view, p.x, p.z);
    };
    struct Best {
        ai::NavigationPoint point{};
        std::uint32_t cost = 0;
        // -1 marks a side point. A cell's squared distance is at least 0, so in a tie on cost the
        // test below keeps the side point and no cell displaces it.
        std::int64_t d2 = -1;
    };
    std::optional<Best> best;
    // Even members try one side first and odd members the other. Because an equal cost does not
    // replace the first find, a tie leaves neighbours in the squad on opposite sides.
    const int s1 = shape.index % 2 == 0 ? 1 : -1;
    auto p1 = side_point(aim, origin, s1);
    if (!p1) return std::unexpected(p1.error());
    auto p2 = side_point(aim, origin, -s1);
    if (!p2) return std::unexpected(p2.error());
    for (const ai::NavigationPoint p : {*p1, *p2}) {
        if (!assigned(p)) continue;
        const auto cost = cost_to(p);
        // Cost is compared before valid_lane because that runs collision queries; a point with no
        // route or no lower cost is dropped without them.
        if (!cost || (best && *cost >= best->cost)) continue;
        auto valid = valid_lane(c, pilot, scratch, target, p);
        if (!valid) return std::unexpected(valid.error());
        if (*valid) best = Best{p, *cost, -1};
    }
    const auto count = ai::AttackLanePolicy::breach_cell_candidate_count(t, kStandoff);
    if (!count) return std::unexpected(BotWorldUpdateError::composition());
    std::optional<std::array<std::int64_t, 2>> origin_cell;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto p =
            ai::AttackLanePolicy::breach_cell_candidate(aim, origin, t, kStandoff, shape.index, i);
        if (!p) return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
        const auto cell_of = [&](ai::NavigationPoint q) {
            const float tf = drav_core::numeric::u64_to_f32(t);
            return std::array<std::int64_t, 2>{
                drav_core::numeric::f32_to_i64_saturating(std::floor(q.x / tf)),
                drav_core::numeric::f32_to_i64_saturating(std::floor(q.z / tf))};
        };
        // The reference cell is that of candidate 0, taken before the filters below, so distances
        // are measured from the same cell whether or not that candidate qualifies.
        if (!origin_cell) origin_cell = cell_of(*p);
        if (!ai::AttackLanePolicy::inside_firing_envelope(aim, *p, t, kStandoff) || !assigned(*p))
            continue;
        const auto cost = cost_to(*p);
        if (!cost) continue;
        const auto cell = cell_of(*p);
        const std::int64_t dx = cell[0] - (*origin_cell)[0];
        const std::int64_t dz = cell[1] - (*origin_cell)[1];
        const std::int64_t d2 = dx * dx + dz * dz;
        // Lower cost wins, then the smaller distance from the reference cell. Against a best of
        // cost 12 and distance 5, a cell with cost 12 and distance 4 goes on to the validity
        // check, while one with cost 12 and distance 5 is skipped.
        if (best && (*cost > best->cost || (*cost == best->cost && d2 >= best->d2))) continue;
        auto valid = valid_lane(c, pilot, scratch, target, *p);
        if (!valid) return std::unexpected(valid.error());
        if (*valid) best = Best{*p, *cost, d2};
    }
    // Finding no place is a normal outcome. Callers recognise a found lane by kind 1, so they must
    // test that before using the point.
    if (!best) return LanePlan{};
    return LanePlan{1, best->point, best->cost, 0};
}

// Finds the largest smaller squad in which every member gets a lane. For 4 members it tries 3, and
// if place 2 of those finds nothing it tries 2, and so on down to 1; 0 means that not even one
// ship can be served. The full size is not tried, since the caller comes here after it failed for
// this bot.
std::expected<std::uint8_t, BotWorldUpdateError> maximum_serviceable_cut_capacity(
    const TacticalContext& c, BotPilot& pilot, arena_data::ArenaCollisionQueryScratch& scratch,
    const ResolvedTarget& target, ai::NavigationPoint anchor) {
    if (target.members < 2) return std::uint8_t{0};
    // search_breach reads costs from the last prepared origin, so they have to be prepared from
    // the anchor first. An anchor that cannot be prepared gives a capacity of 0, not an error.
    auto prepared = pilot.navigator.prepare_route_costs(c.view, anchor.x, anchor.z);
    if (!prepared) return std::unexpected(nav_error(prepared.error()));
    if (!*prepared) return std::uint8_t{0};
    for (std::uint8_t n = static_cast<std::uint8_t>(target.members - 1); n >= 1; --n) {
        bool all = true;
        // Every place of the smaller squad is searched, not just this bot's, and the loop stops at
        // the first place without a lane because the size has then failed.
        for (std::uint8_t i = 0; i < n && all; ++i) {
            auto lane = search_breach(c, pilot, scratch, target, anchor, BreachShape{n, i});
            if (!lane) return std::unexpected(lane.error());
            all = lane->kind == 1;
        }
        if (all) return n;
    }
    return std::uint8_t{0};
}

// Goes through the same candidates as search_breach but keeps the cheapest one the attack budget
// calls feasible. Route costs must already be prepared from query.anchor, and the cost in the
// result is counted from there, not from origin. query is taken by value because its lane is
// overwritten for each candidate.
std::expected<std::optional<LanePlan>, BotWorldUpdateError> affordable_search(
    const TacticalContext& c, BotPilot& pilot, arena_data::ArenaCollisionQueryScratch& scratch,
    const ResolvedTarget& target, ai::NavigationPoint origin, BudgetQuery query) {
    const std::uint32_t t = c.arena.grid.tile_size;
    if (t == 0 || !query.anchor) return std::unexpected(BotWorldUpdateError::composition());
    const auto count = ai::AttackLanePolicy::breach_cell_candidate_count(t, kStandoff);
    // Leaves room for the two side points added to the count, so that the loop bound cannot wrap
    // around.
    if (!count || *count > std::numeric_limits<std::uint32_t>::max() - 2)
        return std::unexpected(BotWorldUpdateError::composition());
    const ai::NavigationPoint aim{target.aim.x, target.aim.z};
    const int s1 = target.index % 2 == 0 ? 1 : -1;
    std::optional<LanePlan> best;
    for (std::uint32_t k = 0; k < *count + 2; ++k) {
        std::optional<ai::NavigationPoint> p;
        // Steps 0 and 1 are the two side points, own side first; from step 2 on, k - 2 is the
        // index of the breach cell. Step 5 is therefore cell 3.
        if (k < 2) {
            auto side = side_point(aim, origin, k == 0 ? s1 : -s1);
            if (!side) return std::unexpected(side.error());
            p = *side;
        } else {
            p = ai::AttackLanePolicy::breach_cell_candidate(aim, origin, t, kStandoff, target.index,
                                                            k - 2);
            if (!p) return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
        }
        // Side points go through the firing envelope test here as well, whereas search_breach
        // applies it to its cells alone.
        if (!ai::AttackLanePolicy::inside_firing_envelope(aim, *p, t, kStandoff) ||
            !ai::AttackLanePolicy::assigned_to_member(aim, *p, t, target.index, target.members))
            continue;
        const auto cost = pilot.navigator.route_cost_cells_to(c.view, p->x, p->z);
        if (!cost || (best && *cost >= best->cost)) continue;
        query.lane = LanePlan{1, *p, *cost, 0};
        const std::uint32_t distance = return_distance(
            *cost, t, saturated_distance(query.anchor->point.x, query.anchor->point.z, p->x, p->z));
        // The budget is asked before the collision check, so the sweep is run just for places that
        // are cheaper than the best so far and affordable.
        auto plan = plan_for_return_distance(c, pilot, target, query, distance);
        if (!plan) return std::unexpected(plan.error());
        if (!plan->feasible) continue;
        auto valid = valid_lane(c, pilot, scratch, target, *p);
        if (!valid) return std::unexpected(valid.error());
        if (*valid) best = LanePlan{1, *p, *cost, 0};
    }
    return best;
}

// Works in stages: the hangar slot, then a breach, then for a cut without a lane the squad size
// that could be served, and for a cut with a lane the check that the budget can pay for it. The
// prepared route costs are shared navigator state and are replaced along the way, so the order of
// the stages matters.
std::expected<LanePlan, BotWorldUpdateError> plan_lane(
    const TacticalContext& c, BotPilot& pilot, arena_data::ArenaCollisionQueryScratch& scratch,
    const ResolvedTarget& target, ai::NavigationPoint origin,
    const std::optional<energy_recovery::EnergyAnchor>& own_anchor) {
    auto& cache = pilot.structure_attack.cache;
    // A found lane is kept while the navigation revision and target stay the same, even if the
    // origin or the squad changes, which stops the ship from switching lanes mid-attack. A failed
    // search is reused only while the origin, place and squad size also match, so a change in them
    // gives it another chance.
    if (cache && cache->revision == c.world.navigation_revision && cache->target == target.key &&
        (cache->plan.kind == 1 ||
         (cache->return_point == origin && cache->member_index == target.index &&
          cache->member_count == target.members))) {
        return cache->plan;
    }
    LanePlan plan;
    auto prepared = pilot.navigator.prepare_route_costs(c.view, origin.x, origin.z);
    if (!prepared) return std::unexpected(nav_error(prepared.error()));
    bool capacity_searched = false;
    std::uint8_t capacity = 0;
    if (*prepared) {
        if (target.hangar) {
            const std::size_t side = target.key.side;
            const auto& marker = c.arena.markers[side];
            const auto& facing = c.arena.marker_forward[side];
            const std::uint8_t per_team = c.world.player_control.players_per_team() & 0x7f;
            assert(per_team != 0 && "a bot world has players on each team");
            // A missing marker or one too large to convert exactly does not fail the update; the
            // slot is passed over and the breach search below takes its turn.
            if (marker && facing && std::llabs(marker->x) <= kExactFloatLimit &&
                std::llabs(marker->z) <= kExactFloatLimit) {
                const ai::NavigationPoint anchor{drav_core::numeric::i32_to_f32(marker->x),
                                                 drav_core::numeric::i32_to_f32(marker->z)};
                // The remainder turns the player number into a slot below per_team: with 4 per
                // team, player 6 takes slot 2. Bots of one team thus spread over the slots
                // independently of their squad place.
                const auto point = ai::AttackLanePolicy::hangar_assault(
                    anchor, facing->x, facing->z, static_cast<std::uint8_t>(c.player % per_team),
                    per_team);
                if (point) {
                    const auto cost =
                        pilot.navigator.route_cost_cells_to(c.view, point->x, point->z);
                    if (cost) {
                        auto valid = valid_lane(c, pilot, scratch, target, *point);
                        if (!valid) return std::unexpected(valid.error());
                        if (*valid) plan = LanePlan{1, *point, *cost, 0};
                    }
                }
            }
        }
        // Hangars come here too when their slot is unreachable or has no shot, so a blocked slot
        // does not end the attack.
        if (plan.kind != 1) {
            auto breach = search_breach(c, pilot, scratch, target, origin,
                                        BreachShape{target.members, target.index});
            if (!breach) return std::unexpected(breach.error());
            plan = *breach;
        }
        // The capacity search is limited to cuts with an anchor of their own, because claim
        // reports squad limits for cuts and not for hangars.
        if (plan.kind != 1 && !target.hangar && own_anchor) {
            auto served =
                maximum_serviceable_cut_capacity(c, pilot, scratch, target, own_anchor->point);
            if (!served) return std::unexpected(served.error());
            capacity_searched = true;
            capacity = *served;
        }
        if (plan.kind == 1 && !target.hangar) {
            // This anchor is chosen around the aim, not around the ship, since it is the one the
            // sortie is budgeted from. It can differ from the origin that the lane was searched
            // from.
            auto anchor = energy_recovery::select_anchor(
                c.world.power_grid, c.arena.grid,
                c.team == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B, target.aim.x,
                target.aim.z);
            if (!anchor) return std::unexpected(anchor.error());
            if (*anchor) {
                // Both flags are false because this judges a planned lane before the ship is
                // there. claim asks the budget again with the real line of fire and position.
                BudgetQuery query{*anchor, plan, false, false};
                auto budget = budget_plan(c, pilot, target, query);
                if (!budget) return std::unexpected(budget.error());
                if (!budget->feasible) {
                    // affordable_search reads costs from the sortie anchor, while the ones in
                    // place were prepared from origin, so they are prepared anew. The search is
                    // run only if the origin can also be reached from that anchor.
                    auto from_anchor = pilot.navigator.prepare_route_costs(
                        c.view, (*anchor)->point.x, (*anchor)->point.z);
                    if (!from_anchor) return std::unexpected(nav_error(from_anchor.error()));
                    if (*from_anchor &&
                        pilot.navigator.route_cost_cells_to(c.view, origin.x, origin.z)) {
                        auto found = affordable_search(c, pilot, scratch, target, origin, query);
                        if (!found) return std::unexpected(found.error());
                        if (*found) {
                            // The cost found is counted from the sortie anchor, so the route is
                            // priced again from origin to match the other plans. If nothing
                            // affordable or no route turns up, the earlier lane stays and the
                            // budget in claim decides what to do with it.
                            auto cells = pilot.navigator.route_cost_cells_between(
                                c.view, origin.x, origin.z, (*found)->lane.x, (*found)->lane.z);
                            if (!cells) return std::unexpected(nav_error(cells.error()));
                            if (*cells) plan = LanePlan{1, (*found)->lane, **cells, 0};
                        }
                    }
                }
            }
        }
    }
    // With a lane the whole squad counts as served. Without one it is the searched size, or 0 if
    // no search was made: a squad of 4 gets 4 with a lane, and 2 if just a pair would fit.
    plan.capacity = plan.kind == 1 ? target.members : (capacity_searched ? capacity : 0);
    // Failures are stored as well, so that a target without a lane does not cost a full search on
    // every update.
    cache = planning::LanePlanCache{
        plan, c.world.navigation_revision, origin, target.key, target.index, target.members};
    return plan;
}

// --- claims -----------------------------------------------------------------------------------

struct NavigationRequest {
    // The ship has arrived within this distance of the point. With no point it is told to hold.
    // braking adds the reverse command for a ship that would run past.
    float radius = 0.0F;
    std::optional<ai::NavigationPoint> point{};
    bool braking = false;
};

// Every path through here also suppresses the weapon, so a ship that is staging, withdrawing or
// still on its way does not shoot. Holding still is claimed too, as navigation without steering,
// instead of leaving the channel unclaimed.
std::expected<void, BotWorldUpdateError> claim_suppressed_navigation(ai::BotFrame& frame,
                                                                     const TacticalContext& c,
                                                                     BotPilot& pilot,
                                                                     const NavigationRequest& r) {
    const auto claim = [&](std::optional<ai::SteeringSolution> steering,
                           bool reverse) -> std::expected<void, BotWorldUpdateError> {
        if (auto claimed = frame.claim_navigation_with_weapon_suppression(
                ai::BotCommandAuthority::TacticalCombat, steering, reverse);
            !claimed) {
            return std::unexpected(executor_error(claimed.error()));
        }
        return {};
    };
    if (!r.point) return claim(std::nullopt, false);
    const float ex = r.point->x - c.x;
    const float ez = r.point->z - c.z;
    const float d2 = ex * ex + ez * ez;
    const bool overshoot = r.braking && overshoots(ex, ez, c.ship.transform.linear_velocity.x(),
                                                   c.ship.transform.linear_velocity.z(), r.radius);
    // A braking ship inside the radius keeps steering and reversing while it still closes on the
    // point, because the reach in overshoots is at least 8 plus the radius. Without braking, the
    // radius alone decides.
    if (d2 > r.radius * r.radius || overshoot) {
        auto waypoint = pilot.navigator.waypoint(c.view, c.x, c.z, r.point->x, r.point->z,
                                                 c.world.player_control.tick(), 60);
        if (!waypoint) return std::unexpected(nav_error(waypoint.error()));
        const auto& q = c.ship.transform.orientation;
        // If the orientation cannot be used, steering stays empty and the claim is still made, so
        // the weapon remains suppressed.
        std::optional<ai::SteeringSolution> steering;
        if (const auto orientation = ai::Orientation::create(q.s(), q.x(), q.y(), q.z())) {
            steering = ai::PlanarSteering::solve(orientation->quaternion(), waypoint->x - c.x,
                                                 waypoint->z - c.z);
        }
        return claim(steering, overshoot);
    }
    return claim(std::nullopt, false);
}

// Handles a hangar whose health has reached zero. The runner goes to the capture approach, and the
// others gather at their lane, braking to within 12 units, or hold where they are if they have
// none.
std::expected<void, BotWorldUpdateError> claim_disabled_hangar(ai::BotFrame& frame,
                                                               const TacticalContext& c,
                                                               BotPilot& pilot,
                                                               const ResolvedTarget& target,
                                                               const LanePlan& lane) {
    if (!c.runner) {
        NavigationRequest request{12.0F, std::nullopt, true};
        if (lane.kind == 1) request.point = lane.lane;
        return claim_suppressed_navigation(frame, c, pilot, request);
    }
    if (!target.hangar) return std::unexpected(BotWorldUpdateError::composition());
    const std::uint64_t tile = c.arena.grid.tile_size;
    const std::uint64_t width = tile * c.arena.grid.width;
    const std::uint64_t height = tile * c.arena.grid.height;
    // The map size is worked out in 64 bits and checked before conversion, so the centre is not
    // built from rounded values. A tile of 32 with 100 cells gives 3200 and a centre coordinate of
    // 1600.
    if (tile == 0 || width > kExactFloatLimit || height > kExactFloatLimit)
        return std::unexpected(BotWorldUpdateError::composition());
    const std::uint32_t capture = c.world.power_grid.rules().capture_radius;
    if (capture > 65535) return std::unexpected(BotWorldUpdateError::composition());
    const ai::NavigationPoint centre{drav_core::numeric::u64_to_f32(width) * 0.5F,
                                     drav_core::numeric::u64_to_f32(height) * 0.5F};
    const auto approach = ai::AttackLanePolicy::hangar_capture_approach(
        target.hangar_position, centre, static_cast<std::uint32_t>(tile));
    if (!approach) return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
    // The runner stops within 35 percent of the capture radius from the approach point: for a
    // radius of 100 that is 35 units.
    return claim_suppressed_navigation(
        frame, c, pilot,
        NavigationRequest{0.35F * drav_core::numeric::u64_to_f32(capture), *approach, false});
}

struct Order {
    ResolvedTarget target{};
    // own_anchor is where a withdrawal leads, while aim_anchor is where staging starts and the
    // budget counts from. They are selected around different positions and may differ.
    std::optional<energy_recovery::EnergyAnchor> own_anchor{};
    std::optional<energy_recovery::EnergyAnchor> aim_anchor{};
    LanePlan lane{};
    weapon_geometry::WeaponGeometry weapon{};
    bool lane_reached = false;
    // The result of on_lane for this update alone, whereas lane_reached comes from the sortie
    // commit that takes this value in. Only the latter opens the way past the approach step in
    // execute.
    bool raw_lane = false;
    ai::AttackDecision decision = ai::AttackDecision::Stage;
};

// Stage and Withdraw end in a navigation claim. Approach and Fire share the rest: reach the lane,
// clear the way for friends, then shoot. Each call ends either in one suppressed navigation claim
// or in the separate translation, weapon and auxiliary claims.
std::expected<void, BotWorldUpdateError> execute(ai::BotFrame& frame, const TacticalContext& c,
                                                 BotPilot& pilot, const Order& o) {
    const auto navigate = [&](NavigationRequest request) {
        return claim_suppressed_navigation(frame, c, pilot, request);
    };
    const ai::NavigationPoint aim{o.target.aim.x, o.target.aim.z};
    switch (o.decision) {
        case ai::AttackDecision::Stage: {
            const std::uint32_t staging = c.world.power_grid.rules().field_full_radius;
            if (staging == 0) return std::unexpected(BotWorldUpdateError::composition());
            // Without an anchor near the aim there is no staging point to work out, so the ship
            // holds with its weapon suppressed.
            if (!o.aim_anchor) return navigate({10.0F, std::nullopt, false});
            const auto point =
                ai::AttackLanePolicy::staging(o.aim_anchor->point, aim, staging, o.target.index);
            if (!point) return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
            return navigate({10.0F, *point, false});
        }
        case ai::AttackDecision::Withdraw:
            // The commit is dropped so that the next sortie does not start with the lane already
            // counted as reached.
            pilot.structure_attack.commit.reset();
            if (!o.own_anchor) return navigate({2.0F, std::nullopt, false});
            return navigate({2.0F, o.own_anchor->point, false});
        case ai::AttackDecision::Approach:
        case ai::AttackDecision::Fire:
            break;
    }
    if (o.lane.kind != 1) return navigate({0.0F, std::nullopt, false});
    if (!o.lane_reached) return navigate({2.0F, o.lane.lane, true});
    if (o.weapon.friendly_blocked) {
        // The first squad member keeps its lane and the others move to the aside point. If all of
        // them gave way, the lane would be empty; if none did, the block would last.
        if (o.target.index == 0) return navigate({2.0F, o.lane.lane, true});
        const auto aside = aside_point(aim, o.lane.lane, c.player);
        if (!aside) return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
        return navigate({2.0F, *aside, true});
    }
    // A ship that is on its lane right now goes on to shoot even when the decision is Approach.
    // Off the lane, it returns there first unless the decision is Fire.
    if (o.decision != ai::AttackDecision::Fire && !o.raw_lane)
        return navigate({2.0F, o.lane.lane, true});

    // Fire: brake to a stop, turn onto the aim and shoot in the cadence.
    const float v = c.ship.flight.local_forward_velocity;
    // Counters the drift along the nose, with a dead band of 1 either way so the ship does not
    // flicker between forward and reverse. At a forward speed of 5 it reverses; at 0.5 it idles.
    const auto translation = v > 1.0F    ? ai::TranslationCommand::Reverse
                             : v < -1.0F ? ai::TranslationCommand::Forward
                                         : ai::TranslationCommand::Idle;
    if (auto claimed =
            frame.claim_translation(ai::BotCommandAuthority::TacticalCombat, translation);
        !claimed) {
        return std::unexpected(executor_error(claimed.error()));
    }
    const auto& w = o.weapon;
    // Inside the weapon yaw's steady cone the ship would stop turning a few degrees off the
    // structure; it fires only on target and keeps settling its heading until it is.
    const bool steady_cone = w.alignment >= 0.995F && std::fabs(w.yaw_velocity) <= 12.0F;
    const float ax = o.target.aim.x - c.x;
    const float az = o.target.aim.z - c.z;
    const bool on_target =
        ai::StructureAimPolicy::on_target(w.alignment, w.lateral, std::sqrt(ax * ax + az * az));
    // All four must hold before the trigger is worked: the cannon pitch is aligned, the shot is
    // clear, the heading is steady, and the aim is on the structure.
    const bool ready = w.cannon.status == ai::CannonTrackStatus::Aligned && w.clear_shot &&
                       steady_cone && on_target;
    auto yaw = ai::WeaponYawPolicy::command(true, w.alignment, w.lateral, w.yaw_velocity,
                                            w.cannon.status != ai::CannonTrackStatus::Aligned,
                                            c.world.power_grid.tick(),
                                            static_cast<std::uint8_t>(pilot.bot & 3));
    // The finer correction applies inside the steady cone and replaces the yaw command just when
    // it asks for a turn; a Steady answer leaves the earlier command in place.
    if (steady_cone) {
        if (const auto settle = ai::StructureAimPolicy::settle(w.lateral, w.yaw_velocity);
            settle != ai::YawCommand::Steady)
            yaw = settle;
    }
    ai::PlasmaCadence& cadence = pilot.cadence;
    ai::PrimaryWeaponCommand primary = ai::PrimaryWeaponCommand::idle();
    if (ready) {
        // The count is about to be raised, so at its maximum an error is returned instead of
        // letting the cadence wrap to zero.
        if (cadence.count == std::numeric_limits<std::uint64_t>::max())
            return std::unexpected(
                BotWorldUpdateError::composition_during("Plasma cadence timeline"));
        const bool held = ai::PlasmaCadencePolicy::trigger_held(cadence.count, pilot.bot,
                                                                pilot.seed, pilot.tactical_profile);
        ++cadence.count;
        cadence.active = true;
        // Release is sent for a single tick, the first one after a hold. A trigger pattern of
        // held, held, open, open becomes hold, hold, release, idle, which is why held_last_tick
        // must be updated after this line.
        primary = held ? ai::PrimaryWeaponCommand::hold(drav_gameplay::PrimaryWeaponMode::Plasma)
                  : cadence.held_last_tick ? ai::PrimaryWeaponCommand::release()
                                           : ai::PrimaryWeaponCommand::idle();
        cadence.held_last_tick = held;
    } else if (cadence.held_last_tick && w.clear_shot) {
        // The aim slipped in the middle of a hold while the shot is still clear, so the trigger
        // stays down instead of releasing the shot off target. held_last_tick is left set, which
        // lets this go on until the ship is ready again or the line is blocked.
        cadence.grace = true;
        primary = ai::PrimaryWeaponCommand::hold(drav_gameplay::PrimaryWeaponMode::Plasma);
    } else {
        // Nothing is being held, or the shot is blocked, so the cadence starts afresh and the idle
        // command goes out.
        cadence.reset();
    }
    ai::WeaponIntent intent;
    intent.cannon = w.cannon;
    intent.primary = primary;
    intent.yaw = yaw;
    if (auto weapon = frame.claim_weapon(ai::BotCommandAuthority::TacticalCombat, intent); !weapon)
        return std::unexpected(executor_error(weapon.error()));
    // The auxiliary channel is claimed with an explicit none, so an attacking ship settles all its
    // channels under the same authority.
    if (auto none = frame.claim_auxiliary(ai::BotCommandAuthority::TacticalCombat,
                                          ai::AuxiliaryCommand::none());
        !none) {
        return std::unexpected(executor_error(none.error()));
    }
    return {};
}

// Steps 1 to 3: the structure, its aim point and the pilot's place in its squad.
std::expected<std::optional<ResolvedTarget>, BotWorldUpdateError> resolve_target(
    const TacticalContext& c, const ai::TeamDirector& director, std::uint8_t bot) {
    const pg::PowerGridMatch& match = c.world.power_grid;
    const pg::ObjectiveDirective& d = *c.directive;
    ResolvedTarget target;
    StrategicStructureTarget strategic;
    if (d.kind == pg::ObjectiveKind::AttackHangar) {
        // The low bit of the hangar number is used as its side, so the value is 0 or 1 and can
        // index the per-side arena markers in plan_lane.
        const std::uint8_t side = pg::hangar_number(d.hangar) & 1;
        const auto root = match.topology().hangar(d.hangar).root;
        // The root index is checked before the socket is looked up, and its coordinates before
        // they become floats; either failure is a composition error.
        if (root.value >= match.topology().socket_count())
            return std::unexpected(BotWorldUpdateError::composition());
        const auto& socket = match.topology().socket(root);
        if (std::llabs(socket.x) > kExactFloatLimit || std::llabs(socket.z) > kExactFloatLimit)
            return std::unexpected(BotWorldUpdateError::composition());
        target.hangar = true;
        target.hangar_position = {drav_core::numeric::i32_to_f32(socket.x),
                                  drav_core::numeric::i32_to_f32(socket.z)};
        target.key = ai::StructureAttackTarget::hangar(side);
        // A hangar at zero health is still returned, because claim turns it into a capture run.
        target.integrity = match.network().hangar(d.hangar).health;
        strategic.kind = StrategicStructureTarget::Kind::Hangar;
        strategic.team = side;
    } else {
        if (d.socket.value >= match.network().socket_count())
            return std::unexpected(BotWorldUpdateError::composition());
        target.integrity = match.network().socket(d.socket).health;
        // A cut socket with no health left has nothing to attack. The empty result is not an
        // error; claim then clears the attack and makes no claims.
        if (target.integrity == 0) return std::optional<ResolvedTarget>{};
        target.key = ai::StructureAttackTarget::cut(d.socket.value);
        strategic.kind = StrategicStructureTarget::Kind::Tower;
        strategic.socket = d.socket.value;
    }
    const auto point = target::strategic_target_point(c.world.arena.data, match.rules(),
                                                      match.deployables().rules(), strategic);
    if (!point || !*point) return std::unexpected(BotWorldUpdateError::composition());
    target.aim = {(**point)[0], (**point)[1], (**point)[2]};
    if (!std::isfinite(target.aim.x) || !std::isfinite(target.aim.z))
        return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));

    const auto squad = director.attack_squad(bot);
    if (!squad) return std::unexpected(BotWorldUpdateError::composition());
    std::array<ai::SquadMember, ai::kDirectorBots> members{};
    const std::size_t count = squad->members(members);
    // The count is stored in 8 bits further down, and an empty squad could not contain this bot,
    // so both limits are checked here.
    if (count == 0 || count > 255) return std::unexpected(BotWorldUpdateError::composition());
    std::optional<std::uint8_t> index;
    std::size_t ready = 0;
    // A member counts as charged from 85 percent of the initial energy: with 100000 the threshold
    // is 85000. The product is formed in 64 bits so that it cannot overflow before the division.
    const std::uint64_t charged = std::uint64_t{match.rules().initial_energy_milli} * 850 / 1000;
    for (std::size_t i = 0; i < count; ++i) {
        // The bot's own place is noted before the readiness checks, so it is known even while the
        // bot itself is not ready.
        if (members[i].bot == bot) index = static_cast<std::uint8_t>(i);
        const auto& slot = c.world.player_control.slot(PlayerId{members[i].bot});
        // A member that is no longer flown by a bot or has no ship bound still counts towards the
        // squad size, but not towards the ready ones.
        if (!slot || slot->authority != PlayerControlAuthority::Bot || !slot->bound) continue;
        const auto physical = c.world.physical_ships.snapshot(members[i].bot);
        const auto fleet = match.fleet().ship_by_handle(slot->fleet_handle);
        if (physical && physical->active && fleet && fleet->active &&
            fleet->energy_milli >= charged)
            ++ready;
    }
    if (!index || ready > count) return std::unexpected(BotWorldUpdateError::composition());
    target.members = static_cast<std::uint8_t>(count);
    target.index = *index;
    target.ready = static_cast<std::uint8_t>(ready);
    return std::optional(target);
}

}  // namespace

// Tests whether a ship hovering at the point could hit the aim. It finds the surface below, puts
// the muzzle above it, checks the pitch against the slope, and then sweeps the line of fire. False
// means the place is unsuitable; an error means a query failed or the input was not finite.
std::expected<bool, BotWorldUpdateError> planned_cannon_solution(
    const arena_data::PreparedArenaData& arena, const drav_ship_data::PreparedShip& ship,
    arena_data::ArenaCollisionQueryScratch& scratch, ai::Vector3 aim, ai::NavigationPoint point) {
    arena_data::ArenaSupportQuery query;
    query.center_x = point.x;
    query.center_z = point.z;
    query.half_extent_x = kProbe;
    query.half_extent_z = kProbe;
    query.category_mask = kSupportMask;
    // No upper limit on the height, so a raised deck can serve as support just as the ground can.
    query.maximum_top = std::numeric_limits<float>::max();
    const auto top = scratch.support_surface_top_within_including_terrain(arena, query);
    if (!top) return std::unexpected(query_error(top.error()));
    if (!*top) return false;
    const auto surface = scratch.support_surface_within(arena, query);
    if (!surface) return std::unexpected(query_error(surface.error()));
    // The surface normal is used only if that surface lies within 0.05 of the height found above.
    // Otherwise the ship would be resting on something else, such as terrain above it, and
    // straight up is assumed.
    ai::Vector3 normal{0.0F, 1.0F, 0.0F};
    if (*surface && std::fabs((*surface)->top - **top) <= 0.05F)
        normal = {(*surface)->normal.x, (*surface)->normal.y, (*surface)->normal.z};
    // The muzzle is taken 1.5 above the support: a surface at height 10 puts it at 11.5.
    const ai::Vector3 muzzle{point.x, **top + 1.5F, point.z};
    auto envelope = weapon_geometry::cannon_envelope(ship);
    if (!envelope) return std::unexpected(envelope.error());
    const auto unit = ai::SurfaceNormal::create(normal);
    if (!unit || !std::isfinite(muzzle.x) || !std::isfinite(muzzle.y) || !std::isfinite(muzzle.z) ||
        !std::isfinite(aim.x) || !std::isfinite(aim.y) || !std::isfinite(aim.z)) {
        return std::unexpected(BotWorldUpdateError::composition());
    }
    // The pitch limits are checked first because they need no collision query; a lane too steep
    // for the cannon skips the sweep.
    if (!ai::CannonPitchPolicy::structure_reachable(muzzle, aim, unit->vector(), *envelope))
        return false;
    const auto hit = scratch.first_collision_expanded(arena, {muzzle.x, muzzle.y, muzzle.z},
                                                      {aim.x, aim.y, aim.z},
                                                      {kProbe, kProbe, kProbe}, kQueryMask);
    if (!hit) return std::unexpected(query_error(hit.error()));
    // A lane is good when the swept box meets nothing between muzzle and aim.
    return !hit->has_value();
}

// Compares the distance to the point with the room needed to stop, which grows with the square of
// the closing speed. At 40 units per second and a radius of 2 the reach is 8 + 2 + 1600 / 208,
// about 17.7, so the answer is true at 17 units away and false at 18.
bool overshoots(float ex, float ez, float vx, float vz, float radius) {
    const float d2 = ex * ex + ez * ez;
    // The negated comparisons also reject NaN. A point practically under the ship gives no
    // direction to divide by, and a radius of zero answers false.
    if (!std::isfinite(d2) || !(d2 > 1.1920929e-7F) || !std::isfinite(radius) || !(radius > 0.0F))
        return false;
    // Only the part of the velocity that points at the goal counts, so a ship sliding past
    // sideways or moving away does not brake.
    const float closing = (vx * ex + vz * ez) / std::sqrt(d2);
    if (!std::isfinite(vx) || !std::isfinite(vz) || !std::isfinite(closing) || !(closing > 0.0F))
        return false;
    const float reach = 8.0F + radius + closing * closing / 208.0F;
    return reach * reach >= d2;
}

// Within 2 units the ship is on its lane in any case; up to 12 units it counts if the shot is
// already clear from there. An offset of (6, 8) is 10 units, so it depends on line_clear.
bool on_lane(float dx, float dz, bool line_clear) {
    const float d2 = dx * dx + dz * dz;
    return std::isfinite(d2) && (d2 <= 4.0F || (d2 <= 144.0F && line_clear));
}

// Steps 172.8 back from the aim along the lane's line and 48 across, even players to one side and
// odd to the other. For aim (0,0), lane (-200,0) and an even player this gives (-172.8, 48). A
// lane on top of the aim uses the x axis as its direction.
std::optional<ai::NavigationPoint> aside_point(ai::NavigationPoint aim, ai::NavigationPoint lane,
                                               std::uint8_t player) {
    float ux = aim.x - lane.x;
    float uz = aim.z - lane.z;
    const float squared = ux * ux + uz * uz;
    if (squared <= 1e-4F) {
        ux = 1.0F;
        uz = 0.0F;
    } else {
        const float length = std::sqrt(squared);
        ux /= length;
        uz /= length;
    }
    const float s = player % 2 == 0 ? 1.0F : -1.0F;
    const float standoff = static_cast<float>(kStandoff);
    const ai::NavigationPoint aside{aim.x - 0.72F * standoff * ux + s * 0.2F * standoff * -uz,
                                    aim.z - 0.72F * standoff * uz + s * 0.2F * standoff * ux};
    if (!std::isfinite(aside.x) || !std::isfinite(aside.z)) return std::nullopt;
    return aside;
}

// Runs one update of the attack: target, anchors, lane, report to the director, weapon geometry,
// budget, claims. Later steps read what earlier ones put in the order, so the sequence must be
// kept. A first failure returns at once, before the remaining steps.
std::expected<void, BotWorldUpdateError> claim(ai::BotFrame& frame, ai::TeamDirector& director,
                                               arena_data::ArenaCollisionQueryScratch& scratch,
                                               const TacticalContext& c, BotPilot& pilot) {
    planning::StructureAttack& attack = pilot.structure_attack;
    if (!c.directive || (c.directive->kind != pg::ObjectiveKind::AttackHangar &&
                         c.directive->kind != pg::ObjectiveKind::Cut)) {
        attack.clear();
        return {};
    }
    auto resolved = resolve_target(c, director, pilot.bot);
    if (!resolved) return std::unexpected(resolved.error());
    if (!*resolved) {
        attack.clear();
        return {};
    }
    Order o;
    o.target = **resolved;
    const drav_gameplay::Team team = c.team == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B;
    // An anchor already chosen by the caller is reused; otherwise one is selected around the
    // ship's present position.
    if (c.own_anchor != nullptr) {
        o.own_anchor = *c.own_anchor;
    } else {
        auto own_anchor =
            energy_recovery::select_anchor(c.world.power_grid, c.arena.grid, team, c.x, c.z);
        if (!own_anchor) return std::unexpected(own_anchor.error());
        o.own_anchor = *own_anchor;
    }
    // Without an anchor the ship's own position is the origin. As the ship moves the origin moves
    // too, so a failed lane search is no longer answered from the cache and runs again.
    const ai::NavigationPoint origin =
        o.own_anchor ? o.own_anchor->point : ai::NavigationPoint{c.x, c.z};
    auto lane = plan_lane(c, pilot, scratch, o.target, origin, o.own_anchor);
    if (!lane) return std::unexpected(lane.error());
    o.lane = *lane;

    // Tell the director once when the lane cannot serve the whole squad.
    if (o.lane.capacity >= o.target.members) {
        // The squad is served again, so the note is dropped and a later shortfall will be reported
        // anew.
        attack.memo.reset();
    } else if (!o.target.hangar) {
        const ai::ObjectiveTarget objective = ai::ObjectiveTarget::from(*c.directive);
        // The note matches only for the same objective, place and squad size, so a reshuffled
        // squad reports again.
        const bool told = attack.memo && attack.memo->target == objective &&
                          attack.memo->member_index == o.target.index &&
                          attack.memo->member_count == o.target.members;
        if (!told) {
            const planning::SquadCapacityMemo memo{objective, o.target.index, o.target.members};
            if (o.lane.capacity > 0) {
                // Limits the objective to the number that can be served, for example 2 out of a
                // squad of 4. A refusal here is an error, whereas a refused replan request below
                // just leaves the note unset and is repeated on the next update.
                auto constrained =
                    director.constrain_execution_capacity(pilot.bot, objective, o.lane.capacity);
                if (!constrained) {
                    return std::unexpected(BotWorldUpdateError::of(
                        Kind::Director, ai::to_string(constrained.error())));
                }
                attack.memo = memo;
            } else if (director.request_execution_replan(pilot.bot, objective)) {
                // No breach serves even this bot: it alone is turned away for the next plan, the
                // cut stays open to the others. A limit of 0 would close it for the whole match.
                attack.memo = memo;
            }
        }
    }

    // The weapon geometry has to be resolved before on_lane, which needs its clear shot to accept
    // a ship between 2 and 12 units from the lane.
    auto weapon =
        weapon_geometry::resolve(c, o.target.aim.x, o.target.aim.z, o.target.aim, scratch);
    if (!weapon) return std::unexpected(weapon.error());
    o.weapon = *weapon;
    if (o.lane.kind == 1)
        o.raw_lane = on_lane(c.x - o.lane.lane.x, c.z - o.lane.lane.z, o.weapon.clear_shot);
    const std::optional<ai::NavigationPoint> firing_lane =
        o.lane.kind == 1 ? std::optional(o.lane.lane) : std::nullopt;
    // Only a hangar gets here with zero integrity. There is nothing left to shoot, so the sortie
    // commit is dropped and the budget is not asked; the snapshot then carries no budget plan.
    if (o.target.integrity == 0) {
        attack.commit.reset();
        attack.snapshot = BotStructureAttackSnapshot{
            o.target.key, ai::AttackDecision::Approach, firing_lane, o.raw_lane, false, c.runner,
            std::nullopt};
        return claim_disabled_hangar(frame, c, pilot, o.target, o.lane);
    }
    // Feeds this update's lane test into the commit for this target, and the answer is what the
    // budget and execute treat as having reached the lane.
    o.lane_reached = ai::StructureSortieCommit::observe(attack.commit, o.target.key, o.raw_lane);
    auto aim_anchor = energy_recovery::select_anchor(c.world.power_grid, c.arena.grid, team,
                                                     o.target.aim.x, o.target.aim.z);
    if (!aim_anchor) return std::unexpected(aim_anchor.error());
    o.aim_anchor = *aim_anchor;
    // Unlike the check in plan_lane, this one uses the real line of fire and lane state, and its
    // decision is the one carried out.
    auto budget = budget_plan(
        c, pilot, o.target, BudgetQuery{o.aim_anchor, o.lane, o.weapon.clear_shot, o.lane_reached});
    if (!budget) return std::unexpected(budget.error());
    o.decision = budget->decision;
    // Recorded before execute, so the snapshot shows the decision and its budget even if a claim
    // then fails.
    attack.snapshot = BotStructureAttackSnapshot{
        o.target.key, o.decision, firing_lane, o.lane_reached, o.weapon.friendly_blocked,
        false,        *budget};
    return execute(frame, c, pilot, o);
}

}  // namespace drav_runtime::bot_world::structure_attack
