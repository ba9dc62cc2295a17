/*
 * Decides where a deployable may stand and proposes spots for bots. placement_constraint checks a
 * requested pose against the arena bounds, finds its support, snaps the height to it, then tests
 * staging areas and obstructions. placement_proposal generates candidates around a team's powered
 * sockets, filters them with cheap integer tests and puts the survivors through that same check
 * before ranking them. Both use one collision scratch, and bot supports are cached under a key of
 * position and extents without the arena, so a world object must stay with the arena it was made
 * for. Positions are millimetres, while sockets, pads and ships come in whole units.
 */
#include "drav_runtime/deployable_control.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime {

namespace pg = drav_simulation::power_grid;
using arena_data::ArenaCollisionQueryError;
using arena_data::ArenaCollisionQueryErrorKind;
using arena_data::PreparedArenaData;
using drav_core::numeric::f32_to_i32_saturating;
using drav_core::numeric::i32_to_f32;
using drav_core::numeric::i64_to_f32;
using pg::DeployablePlacementConstraint;

namespace {

constexpr std::int64_t kMillimetresPerUnit = 1000;
// Everything but the terrain: the categories a standing deployable must stay clear of.
constexpr std::uint32_t kObstructionMask = 14;
// The low bit, which kObstructionMask leaves clear: 14 is binary 1110, so the two masks share no
// category.
constexpr std::uint32_t kSupportMask = 1;
// How far the requested height may lie above or below the support, millimetres.
constexpr std::int64_t kSupportTolerance = 2000;
// Bot candidates take any support under them.
constexpr float kUnboundedSupportTop = 1000000.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kUnboundedSupportTop) == 0x49742400u);

// The launch rectangle of a staging pad, millimetres: behind, in front and to each side.
constexpr std::int64_t kPadBehind = 12000;
constexpr std::int64_t kPadFront = 36000;
constexpr std::int64_t kPadSide = 14000;

// Rounds toward negative infinity, where plain division rounds toward zero. For -1500 / 1000 the
// quotient is -1 with a remainder and unlike signs, so the result is -2. Without the correction a
// footprint edge at a negative coordinate would round inward. b must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Negating before and after turns the floor into a ceiling: 1500 / 1000 becomes -floor_div(-1500,
// 1000), which is 2. The lowest 64-bit value cannot be negated, but the sums of 32-bit coordinates
// passed here stay far above it.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
    return -floor_div(-a, b);
}

std::int32_t saturate_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The differences are taken in 128 bits because the squares can outgrow 64. Callers compare the
// result with squared limits, which avoids a square root and its rounding.
u128 square_distance(std::int64_t ax, std::int64_t az, std::int64_t bx, std::int64_t bz) {
    const i128 dx = static_cast<i128>(ax) - bx;
    const i128 dz = static_cast<i128>(az) - bz;
    return static_cast<u128>(dx * dx) + static_cast<u128>(dz * dz);
}

u128 square_u128(std::uint64_t v) {
    return static_cast<u128>(v) * v;
}

// The playable area of the arena in millimetres; u128 keeps every product exact.
bool inside_playable_area(const PreparedArenaData& arena, std::int64_t x, std::int64_t z,
                          std::int64_t hx, std::int64_t hz) {
    // Grid size times tile size gives units, then millimetres: 100 tiles of size 2 make 200000. A
    // centre at 199000 with a half extent of 1000 still fits, because touching the edge is
    // allowed.
    const u128 width = static_cast<u128>(arena.grid_width) * arena.tile_size * kMillimetresPerUnit;
    const u128 depth = static_cast<u128>(arena.grid_height) * arena.tile_size * kMillimetresPerUnit;
    // Rejects a footprint that crosses the zero edge. It has to run first: with non-negative half
    // extents it leaves both sums below non-negative, so the casts to u128 keep their value.
    if (x < hx || z < hz) return false;
    return static_cast<u128>(x + hx) <= width && static_cast<u128>(z + hz) <= depth;
}

struct Footprint {
    std::int32_t half_x = 0;
    std::int32_t half_height = 0;
    std::int32_t half_z = 0;
};

// Saturates the rule extents to 32 bits, so an oversized extent stays large and fails the bounds
// check instead of wrapping into a small or negative one.
Footprint footprint_of(const pg::PowerGridMatch& match) {
    const pg::DeployableRules& rules = match.deployables().rules();
    return {saturate_i32(rules.half_width), saturate_i32(rules.half_height),
            saturate_i32(rules.half_length)};
}

// Spreads the input bits over the whole word, so that the low bits kept by probe_start depend on
// the full key. The shift steps and the odd multipliers are each reversible in 64 bits, so two
// different inputs never mix to the same value.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

ArenaCollisionQueryError invalid_input(std::string_view what) {
    return {ArenaCollisionQueryErrorKind::InvalidInput, what};
}

}  // namespace

// --- support cache -------------------------------------------------------------------------------

std::size_t BotPlacementSupportCache::capacity_for_sockets(std::size_t socket_count) {
    // Testing against the quotient first keeps the product below the cap and free of overflow,
    // however large socket_count is.
    if (socket_count >= kMaximumEntries / kEntriesPerSocket) return kMaximumEntries;
    return socket_count * kEntriesPerSocket;
}

// Drops the old contents before allocating, so a failure leaves an empty cache rather than a stale
// one. Zero capacity is a valid state: find then misses and insert returns false.
bool BotPlacementSupportCache::try_reserve(std::size_t capacity) {
    entries_.clear();
    capacity_ = 0;
    size_ = 0;
    if (capacity == 0) return true;
    try {
        // The table is a power of two at least twice the capacity, which lets a mask replace the
        // modulo and guarantees free slots. A capacity of 100 gives 256 slots, of which at most
        // 100 are ever filled.
        entries_.assign(std::bit_ceil(capacity * 2), Entry{});
    } catch (const std::bad_alloc&) {
        entries_.clear();
        return false;
    }
    capacity_ = capacity;
    return true;
}

// Needs a non-empty table, since size() - 1 would otherwise wrap; find and insert check that
// first. The first pair is mixed before the second is folded in, so equal values in the two pairs
// do not cancel out.
std::size_t BotPlacementSupportCache::probe_start(const BotPlacementSupportKey& key) const {
    const auto u = [](std::int32_t v) {
        // Going through uint32_t stops sign extension. A negative z widened directly would fill
        // the upper half with ones and wipe out x in the combined word.
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v));
    };
    const std::uint64_t h =
        mix(mix(u(key.x) << 32 | u(key.z)) ^ (u(key.half_width_x) << 32 | u(key.half_width_z)));
    return static_cast<std::size_t>(h) & (entries_.size() - 1);
}

// Linear probing with wrap-around. A free slot proves the key absent as long as entries are never
// freed one by one; a hole in the middle of a chain would hide the keys stored beyond it.
std::optional<PlacementSupport> BotPlacementSupportCache::find(
    const BotPlacementSupportKey& key) const {
    if (entries_.empty()) return std::nullopt;
    // Below half full, a probe always ends at a free entry.
    for (std::size_t i = probe_start(key);; i = (i + 1) & (entries_.size() - 1)) {
        const Entry& entry = entries_[i];
        if (!entry.occupied) return std::nullopt;
        if (entry.key == key) return entry.support;
    }
}

// Replaces the support of a key already present, even when the cache is full. A new key is refused
// once capacity_ entries are in use, which keeps the table at most half full and lets the
// unbounded probe loops end.
bool BotPlacementSupportCache::insert(const BotPlacementSupportKey& key,
                                      const PlacementSupport& support) {
    if (entries_.empty()) return false;
    for (std::size_t i = probe_start(key);; i = (i + 1) & (entries_.size() - 1)) {
        Entry& entry = entries_[i];
        if (entry.occupied && entry.key == key) {
            entry.support = support;
            return true;
        }
        if (!entry.occupied) {
            if (size_ == capacity_) return false;
            entry = Entry{key, support, true};
            ++size_;
            return true;
        }
    }
}

// --- world ---------------------------------------------------------------------------------------

AuthoritativeDeployableControlWorld::AuthoritativeDeployableControlWorld(
    arena_data::ArenaCollisionQueryScratch scratch, BotPlacementSupportCache cache)
    : scratch_(std::move(scratch)), cache_(std::move(cache)) {}

// Prepares the scratch and the cache up front and reports either failure as an error. A refused
// cache allocation becomes an Allocation error, while an arena without sockets gets a valid empty
// cache.
std::expected<AuthoritativeDeployableControlWorld, ArenaCollisionQueryError>
AuthoritativeDeployableControlWorld::try_for(const PreparedArenaData& arena) {
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    if (!scratch) return std::unexpected(scratch.error());
    BotPlacementSupportCache cache;
    if (!cache.try_reserve(BotPlacementSupportCache::capacity_for_sockets(arena.sockets.size())))
        return std::unexpected(
            ArenaCollisionQueryError{ArenaCollisionQueryErrorKind::Allocation, {}});
    return AuthoritativeDeployableControlWorld(std::move(*scratch), std::move(cache));
}

// Clears the results alone. Cached supports survive because they derive from the arena and the
// footprint, not from the state of a match.
void AuthoritativeDeployableControlWorld::reset() {
    results_ = {};
}

// Returns the higher of the best supporting box and the highest terrain point under the footprint.
// maximum_top limits the box query but is not passed to the terrain query, so the result can lie
// above it; a caller that needs a bound must check the returned top itself, as
// placement_constraint does.
std::expected<PlacementSupport, ArenaCollisionQueryError>
AuthoritativeDeployableControlWorld::support_with_maximum_top(const PreparedArenaData& arena,
                                                              std::int32_t x, std::int32_t z,
                                                              std::int32_t half_width_x,
                                                              std::int32_t half_width_z,
                                                              float maximum_top) {
    const float fx = i32_to_f32(x) / 1000.0f;
    const float fz = i32_to_f32(z) / 1000.0f;
    const float fhx = i32_to_f32(half_width_x) / 1000.0f;
    const float fhz = i32_to_f32(half_width_z) / 1000.0f;
    const auto surface = scratch_.support_surface_within(
        arena, arena_data::ArenaSupportQuery{fx, fz, fhx, fhz, kSupportMask, maximum_top, false});
    if (!surface) return std::unexpected(surface.error());
    if (!std::isfinite(fx) || !std::isfinite(fz) || !std::isfinite(fhx) || !std::isfinite(fhz))
        return std::unexpected(invalid_input("terrain footprint"));
    if (scratch_.mark_count() != arena.collision_boxes.size())
        return std::unexpected(
            ArenaCollisionQueryError{ArenaCollisionQueryErrorKind::InvalidPreparedData, {}});

    std::optional<float> ground;
    // A product that gives no answer for this footprint is skipped, but a failed query aborts the
    // whole search, since a partial maximum could put the deployable inside the ground.
    for (const arena_data::ArenaTerrainProduct& product : arena.terrain_products) {
        const auto answer = arena_data::collision_query::terrain::heightfield_maximum_within(
            product, fx, fz, std::max(fhx, 0.0f), std::max(fhz, 0.0f));
        if (!answer) return std::unexpected(answer.error());
        if (*answer && (!ground || **answer > *ground)) ground = **answer;
    }

    float top = 0.0f;
    std::optional<std::uint32_t> box;
    // A tie goes to the box: with both at 3.0 its index is returned, and placement_constraint can
    // then exempt that box from the obstruction test. When the terrain is higher, no box is named
    // and none is exempt.
    if (*surface && (!ground || (*surface)->top >= *ground)) {
        top = (*surface)->top;
        box = (*surface)->collision_box_index;
    } else if (ground) {
        top = *ground;
    } else {
        return std::unexpected(invalid_input("support surface"));
    }
    return PlacementSupport{f32_to_i32_saturating(top * 1000.0f), box};
}

// Checks run in a fixed order, and the first that fails decides the reported constraint. Passing a
// support skips both the search and the height tolerance, so the caller vouches that it belongs to
// this position and footprint. Without one, pose.y is the requested height and is compared with
// the support found.
DeployablePlacementConstraint AuthoritativeDeployableControlWorld::placement_constraint(
    const pg::PowerGridMatch& match, const PreparedArenaData& arena, PlacementPose& pose,
    std::optional<PlacementSupport> support) {
    const Footprint f = footprint_of(match);
    const std::int64_t x = pose.x;
    const std::int64_t z = pose.z;
    if (!inside_playable_area(arena, x, z, f.half_x, f.half_z))
        return DeployablePlacementConstraint::OutsidePlayableArea;

    if (!support) {
        // The sum is formed in 64 bits and capped, so a pose near the top of the 32-bit range does
        // not wrap to a low ceiling.
        const std::int64_t ceiling = std::min<std::int64_t>(
            std::int64_t{pose.y} + kSupportTolerance, std::numeric_limits<std::int32_t>::max());
        const auto found = support_with_maximum_top(arena, pose.x, pose.z, f.half_x, f.half_z,
                                                    i64_to_f32(ceiling) / 1000.0f);
        // A failed query counts as obstructed: the return type has no error channel, and refusing
        // is the cautious answer.
        if (!found) return DeployablePlacementConstraint::PlacementObstructed;
        const std::int64_t gap = std::int64_t{found->top} - pose.y;
        // For a requested height of 5000, supports from 3000 to 7000 pass. The upper test is still
        // needed despite the ceiling, because terrain is not limited by it.
        if (gap > kSupportTolerance || gap < -kSupportTolerance)
            return DeployablePlacementConstraint::PlacementObstructed;
        support = *found;
    }
    // Written back through the reference, so the caller sees the snapped height even when a later
    // check refuses the pose.
    pose.y = support->top;

    if (protected_footprint(match, pose.x, pose.z, f.half_x, f.half_height, f.half_z))
        return DeployablePlacementConstraint::ProtectedStagingArea;

    // Rounded outward except at the bottom, so a box whose top is at or below the base never
    // obstructs.
    const std::int64_t y = pose.y;
    // pose.y is the base, hence the top at twice the half height. With x = 10000 and half_x = 1500
    // the edges 8500 and 11500 become 8 and 12; a base of 2300 becomes 3.
    const arena_data::ArenaIntegerBox box{
        saturate_i32(floor_div(x - f.half_x, kMillimetresPerUnit)),
        saturate_i32(ceil_div(y, kMillimetresPerUnit)),
        saturate_i32(floor_div(z - f.half_z, kMillimetresPerUnit)),
        saturate_i32(ceil_div(x + f.half_x, kMillimetresPerUnit)),
        saturate_i32(ceil_div(y + 2 * std::int64_t{f.half_height}, kMillimetresPerUnit)),
        saturate_i32(ceil_div(z + f.half_z, kMillimetresPerUnit)),
    };
    // The box that carries the deployable is exempt, as it would otherwise be able to obstruct
    // what stands on it. A query error again counts as an obstruction.
    const auto hit = scratch_.any_collision_intersects_aabb_except(arena, box, kObstructionMask,
                                                                   support->collision_box_index);
    if (!hit || *hit) return DeployablePlacementConstraint::PlacementObstructed;
    return DeployablePlacementConstraint::None;
}

// True when the footprint overlaps or just touches a socket's exclusion rectangle or the launch
// rectangle of a staging pad. Both tests grow the rectangle by the footprint's half extents and
// then test the centre point alone.
bool protected_footprint(const pg::PowerGridMatch& match, std::int32_t x, std::int32_t z,
                         std::int32_t half_x, std::int32_t half_height, std::int32_t half_z) {
    (void)half_height;  // the launch rectangles and envelopes are planar
    const pg::PowerGridTopology& topology = match.topology();
    const std::int64_t hx = half_x;
    const std::int64_t hz = half_z;
    for (const pg::PowerGridSocketSpec& socket : topology.sockets()) {
        if (!socket.deployment_exclusion) continue;
        const pg::PowerGridDeploymentExclusion& e = *socket.deployment_exclusion;
        // The socket is in whole units but the offset is already in millimetres, so the socket is
        // scaled before the two are added.
        const std::int64_t cx = std::int64_t{socket.x} * kMillimetresPerUnit + e.center_offset_x_mm;
        const std::int64_t cz = std::int64_t{socket.z} * kMillimetresPerUnit + e.center_offset_z_mm;
        if (std::abs(cx - x) <= std::int64_t{e.half_extent_x_mm} + hx &&
            std::abs(cz - z) <= std::int64_t{e.half_extent_z_mm} + hz)
            return true;
    }
    for (const pg::PowerGridHangarSpec& hangar : topology.hangars()) {
        for (const pg::PowerGridStagingPad& pad : hangar.staging_pads) {
            const std::int64_t dx = x - std::int64_t{pad.x} * kMillimetresPerUnit;
            const std::int64_t dz = z - std::int64_t{pad.z} * kMillimetresPerUnit;
            // The offset is turned into the pad's own axes: along is positive in front of the pad,
            // and across may have either sign because its test uses the absolute value. Pads
            // facing along Z swap the footprint extents as well, or a long footprint would be
            // measured by its wrong side.
            std::int64_t along = 0;
            std::int64_t across = 0;
            std::int64_t la = hx;
            std::int64_t lc = hz;
            switch (pad.facing) {
                case pg::CardinalFacing::NegativeX:
                    along = -dx;
                    across = dz;
                    break;
                case pg::CardinalFacing::PositiveX:
                    along = dx;
                    across = dz;
                    break;
                case pg::CardinalFacing::NegativeZ:
                    along = -dz;
                    across = dx;
                    la = hz;
                    lc = hx;
                    break;
                case pg::CardinalFacing::PositiveZ:
                    along = dz;
                    across = dx;
                    la = hz;
                    lc = hx;
                    break;
            }
            // The rectangle is longer in front than behind, so the sign of along matters. For a
            // pad at x = 100 facing PositiveX and a half extent of 4000, a centre at 140000 gives
            // along = 40000, exactly the limit, and is protected; 140001 is clear.
            if (-kPadBehind - la <= along && along <= la + kPadFront &&
                std::abs(across) <= lc + kPadSide)
                return true;
        }
    }
    return false;
}

namespace fairness {

// Measures in the horizontal plane over occupied slots of both teams, whatever their lifecycle.
// With nothing to measure it returns the largest u128, which passes any spacing limit without a
// special case.
u128 nearest_reserved_deployable_distance_squared(const pg::PowerGridMatch& match,
                                                  std::optional<pg::DeployableId> exclude,
                                                  std::int32_t x, std::int32_t z) {
    u128 best = ~u128{0};
    for (const std::optional<pg::DeployableState>& slot : match.deployables().slots()) {
        if (!slot || (exclude && slot->id == *exclude)) continue;
        best = std::min(best, square_distance(slot->position.x, slot->position.z, x, z));
    }
    return best;
}

}  // namespace fairness

// Counts the team's deployables hanging on one socket. The comparison relies on the order of the
// DeployableLifecycle enumerators: a state declared at or after Destroyed does not count, so a new
// state must be placed with that in mind.
std::uint64_t friendly_supporting_node_load(const pg::PowerGridMatch& match,
                                            drav_gameplay::Team team, std::uint16_t socket) {
    std::uint64_t load = 0;
    for (const std::optional<pg::DeployableState>& slot : match.deployables().slots()) {
        if (slot && slot->team == team && slot->supporting_node.value == socket &&
            slot->lifecycle < pg::DeployableLifecycle::Destroyed)
            ++load;
    }
    return load;
}

namespace bot_placement {

// Projects the point onto the axis from the team's own root socket to the enemy's. With roots at
// (0, 0) and (100, 0), the point (30000, 5000) gives 100 * 30000 = 3000000; the sideways part
// drops out. The value is zero at the own root, negative behind it, and not divided by the axis
// length, so it is comparable only within one team and topology.
std::optional<i128> bot_frontline_progress_millimeter_world(const pg::PowerGridMatch& match,
                                                            drav_gameplay::Team team,
                                                            std::int32_t x, std::int32_t z) {
    const pg::PowerGridTopology& topology = match.topology();
    const pg::PhysicalSide own_side = pg::hangar_of(team, match.side_assignment());
    const pg::PhysicalSide enemy_side =
        own_side == pg::PhysicalSide::A ? pg::PhysicalSide::B : pg::PhysicalSide::A;
    const pg::SocketIndex own = topology.hangar(own_side).root;
    const pg::SocketIndex enemy = topology.hangar(enemy_side).root;
    if (own.value >= topology.socket_count() || enemy.value >= topology.socket_count())
        return std::nullopt;
    const pg::PowerGridSocketSpec& o = topology.socket(own);
    const pg::PowerGridSocketSpec& e = topology.socket(enemy);
    const i128 ox = o.x;
    const i128 oz = o.z;
    return (i128{e.x} - ox) * (i128{x} - ox * kMillimetresPerUnit) +
           (i128{e.z} - oz) * (i128{z} - oz * kMillimetresPerUnit);
}

}  // namespace bot_placement

// --- bot proposals -------------------------------------------------------------------------------

namespace {

struct Direction {
    std::int64_t dx;
    std::int64_t dz;
};

// The order decides which direction a seed tries first. Diagonal steps apply the radius on both
// axes, so a radius of 216 lands about 305 units from the socket.
constexpr std::array<Direction, 8> kCandidateDirections{{
    {1, 0},
    {0, 1},
    {-1, 0},
    {0, -1},
    {1, 1},
    {-1, 1},
    {-1, -1},
    {1, -1},
}};
// Eight directions times four radii, so one pass over j visits every pair exactly once. Changing
// the directions or radii means changing this too.
constexpr std::size_t kCandidatesPerSocket = 32;
// Counts sockets that qualify, not sockets looked at, so unpowered or foreign ones do not use up
// the budget.
constexpr std::size_t kSocketsExamined = 8;
constexpr std::size_t kReservedPositionsConsidered = 3;

// Faces away from the socket.
std::int32_t candidate_yaw(const Direction& d) {
    // Zero points along positive Z and 90000 along positive X. Diagonals follow their Z part
    // alone, so {1, 1} gives 0. Half a turn is written as -180000, the form the targeting code
    // also uses.
    if (d.dz == 0) return d.dx > 0 ? 90000 : -90000;
    return d.dz > 0 ? 0 : -180000;
}

struct Ranked {
    DeployablePlacementProposal proposal{};
    i128 progress = 0;
    u128 spacing = 0;
    std::uint64_t load = 0;
};

// Compares progress first; spacing matters when progress is equal, and load when both are. A full
// tie returns false, so the candidate found earlier stays and the seed's scan order settles it.
bool better(const Ranked& candidate, const Ranked& best) {
    if (candidate.progress != best.progress) return candidate.progress < best.progress;
    if (candidate.spacing != best.spacing) return candidate.spacing > best.spacing;
    return candidate.load < best.load;
}

}  // namespace

// Returns the best-ranked legal spot for the player, or nothing when the ship is missing or
// inactive, a limit is reached or no candidate survives. The result depends on its inputs and the
// match state, with no random source: seed shifts both the first socket and the first direction.
// weapon_kind is passed through to the proposal unchecked.
std::optional<DeployablePlacementProposal> AuthoritativeDeployableControlWorld::placement_proposal(
    const pg::PowerGridMatch& match, const PreparedArenaData& arena, pg::ActorHandle player,
    std::uint8_t weapon_kind, std::uint8_t seed,
    std::span<const std::optional<pg::DeployablePosition>> reserved) {
    const std::optional<pg::FleetShipSnapshot> ship = match.fleet().ship_by_handle(player);
    if (!ship || !ship->active) return std::nullopt;
    const drav_gameplay::Team team = ship->team;

    const pg::DeployableField& field = match.deployables();
    const pg::DeployableRules& rules = field.rules();
    if (field.operator_len(player) >= rules.operator_limit) return std::nullopt;
    // A player with a deployable in any state other than Operational gets no proposal, even below
    // the operator limit.
    for (const std::optional<pg::DeployableState>& slot : field.slots()) {
        if (slot && slot->operator_handle == player &&
            slot->lifecycle != pg::DeployableLifecycle::Operational)
            return std::nullopt;
    }
    if (field.team_len(team) >= rules.team_limit) return std::nullopt;
    const std::size_t socket_count = match.topology().socket_count();
    if (socket_count == 0) return std::nullopt;

    const Footprint f = footprint_of(match);
    const std::int64_t ship_x = saturate_i32(std::int64_t{ship->position.x} * kMillimetresPerUnit);
    const std::int64_t ship_z = saturate_i32(std::int64_t{ship->position.z} * kMillimetresPerUnit);
    // Limits are scaled to millimetres and squared once, ahead of the loops, to match the squared
    // distances compared below.
    const u128 reach_sq = square_u128(std::uint64_t{rules.operator_reach} * kMillimetresPerUnit);
    const u128 spacing_sq = square_u128(std::uint64_t{rules.minimum_spacing} * kMillimetresPerUnit);
    const std::span<const pg::SocketState> states = match.network().sockets();

    std::optional<Ranked> best;
    std::size_t qualified = 0;
    const std::size_t start = seed % socket_count;
    for (std::size_t k = 0; k < socket_count && qualified < kSocketsExamined; ++k) {
        const std::size_t i = (start + k) % socket_count;
        // The index is later narrowed to 16 bits and used on the state list, so one outside either
        // range ends the search, dropping a best candidate already found.
        if (i > 65535 || i >= states.size()) return std::nullopt;
        const pg::SocketState& state = states[i];
        if (state.owner != team || !state.conducts() || !state.powered) continue;
        const std::size_t q = qualified++;
        const pg::PowerGridSocketSpec& socket =
            match.topology().socket(pg::SocketIndex{static_cast<std::uint16_t>(i)});

        for (std::size_t j = 0; j < kCandidatesPerSocket; ++j) {
            // For q = 0 and seed = 10 the first n is 10: direction 10 % 8 = 2, which is {-1, 0},
            // and radius 216 - 48 * 1 = 168. The radii run through 216, 168, 120 and 72 and then
            // start over.
            const std::size_t n = q + seed + j;
            const Direction d = kCandidateDirections[n % 8];
            const std::int64_t radius = 216 - 48 * static_cast<std::int64_t>((n / 8) % 4);
            const std::int64_t wide_x = (d.dx * radius + socket.x) * kMillimetresPerUnit;
            const std::int64_t wide_z = (d.dz * radius + socket.z) * kMillimetresPerUnit;
            // Saturation changes the value exactly when it does not fit in 32 bits. Such a
            // position ends the whole proposal rather than just this candidate.
            if (wide_x != saturate_i32(wide_x) || wide_z != saturate_i32(wide_z))
                return std::nullopt;
            const std::int32_t x = static_cast<std::int32_t>(wide_x);
            const std::int32_t z = static_cast<std::int32_t>(wide_z);

            // The integer tests come before the support lookup because they need no collision
            // query. A distance equal to the reach or to the minimum spacing is accepted.
            if (!inside_playable_area(arena, x, z, f.half_x, f.half_z)) continue;
            if (protected_footprint(match, x, z, f.half_x, f.half_height, f.half_z)) continue;
            if (square_distance(ship_x, ship_z, x, z) > reach_sq) continue;
            const u128 nearest =
                fairness::nearest_reserved_deployable_distance_squared(match, std::nullopt, x, z);
            if (nearest < spacing_sq) continue;
            bool crowded = false;
            // Looks at the first three reserved entries at most; later ones have no effect, so the
            // caller's order matters.
            for (std::size_t r = 0; r < std::min(reserved.size(), kReservedPositionsConsidered);
                 ++r) {
                if (reserved[r] &&
                    square_distance(reserved[r]->x, reserved[r]->z, x, z) < spacing_sq)
                    crowded = true;
            }
            if (crowded) continue;

            const BotPlacementSupportKey key{x, z, f.half_x, f.half_z};
            std::optional<PlacementSupport> support = cache_.find(key);
            if (!support) {
                const auto found =
                    support_with_maximum_top(arena, x, z, f.half_x, f.half_z, kUnboundedSupportTop);
                if (!found) continue;
                // The return value can be ignored: a full cache just means the support is computed
                // again next time. Failed queries are not stored and are retried whenever the
                // position comes up.
                cache_.insert(key, *found);
                support = *found;
            }

            // The height is already the support's top, and handing over the support skips a second
            // query.
            PlacementPose pose{x, support->top, z};
            if (placement_constraint(match, arena, pose, support) !=
                DeployablePlacementConstraint::None)
                continue;
            // The geometry has passed by now, so None is handed in and the match adds its own
            // admission rules for this team and socket.
            const pg::DeployableAdmission admission = match.deployable_placement_admission(
                team, x, z, static_cast<std::uint16_t>(i), DeployablePlacementConstraint::None);
            if (admission.constraint != DeployablePlacementConstraint::None) continue;
            const std::optional<i128> progress =
                bot_placement::bot_frontline_progress_millimeter_world(match, team, x, z);
            if (!progress) continue;

            const Ranked candidate{
                DeployablePlacementProposal{x, pose.y, z, candidate_yaw(d),
                                            static_cast<std::uint16_t>(i), weapon_kind},
                *progress, nearest,
                friendly_supporting_node_load(match, team, static_cast<std::uint16_t>(i))};
            if (!best || better(candidate, *best)) best = candidate;
        }
    }
    if (!best) return std::nullopt;
    return best->proposal;
}

}  // namespace drav_runtime
