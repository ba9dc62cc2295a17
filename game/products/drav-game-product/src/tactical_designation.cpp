// Ranking, search and upkeep of the tactical designation.

#include "drav_game_product/tactical_designation.h"

#include "drav_core/math.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace drav_game_product::tactical_designation {

using drav_core::math::total_order_key;

// Orders by the larger dot, then the shorter distance, then the lower node index. The last step
// decides exact ties, so the choice does not depend on the order of comparison.
bool candidate_precedes(const Candidate& a, const Candidate& b) noexcept {
    const std::int32_t dot_a = total_order_key(a.dot);
    const std::int32_t dot_b = total_order_key(b.dot);
    if (dot_a != dot_b) return dot_a > dot_b;
    const std::int32_t distance_a = total_order_key(a.squared_distance);
    const std::int32_t distance_b = total_order_key(b.squared_distance);
    if (distance_a != distance_b) return distance_a < distance_b;
    return a.node < b.node;
}

// Compares sequences on a 31-bit circle: the team's counts as reached when it is equal or at most
// half the circle ahead. Team 5 acknowledges local 3, while team 3 against local 5 is far ahead
// and does not. Across the wrap, team 1 still acknowledges local 2147483647, being 2 ahead.
bool acknowledges(std::uint32_t team, std::uint32_t local) noexcept {
    const std::uint32_t ahead = (team - local) & 0x7fffffffu;
    return ahead <= 1073741824u;
}

std::optional<std::uint32_t> next_sequence(std::int64_t team) noexcept {
    if (team < 0) return std::nullopt;
    // The sequence wraps from 2147483647 to 1, so 0 is never handed out after a wrap.
    if (team < 2147483647) return static_cast<std::uint32_t>(team + 1);
    return 1u;
}

SearchResult find_candidate(const Search& search) {
    SearchResult result;
    const float dx = search.target.x - search.eye.x;
    const float dy = search.target.y - search.eye.y;
    const float dz = search.target.z - search.eye.z;
    const float length = drav_core::math::f32_sqrt(dx * dx + dy * dy + dz * dz);
    // Eye and target too close together give no direction. The result then stays unsearched, which
    // apply_search ignores, unlike a completed search that found nothing.
    if (!std::isfinite(length) || length < 0.0001f) return result;
    result.searched = true;
    const float ux = dx / length;
    const float uy = dy / length;
    const float uz = dz / length;
    const float aim_y = kAimHeightFactor * search.cell_size;
    std::optional<Candidate> best;
    const std::size_t count = std::min(search.nodes.size(), kMaximumNodes);
    for (std::size_t i = 0; i < count; ++i) {
        const Node& node = search.nodes[i];
        if (node.kind == 3 || node.owner_team == 0 || node.owner_team == search.local_team ||
            !node.alive) {
            continue;
        }
        const float sx = node.x - search.ship_x;
        const float sz = node.z - search.ship_z;
        const float squared = sx * sx + sz * sz;
        // Range is measured on the ground from the ship, not from the eye. The negated comparisons
        // also reject NaN, which a plain out-of-range test would let through.
        if (!(squared > 0.0f) || !(squared <= kMaximumSquaredDistance)) continue;
        const float ax = node.x - search.eye.x;
        const float ay = aim_y - search.eye.y;
        const float az = node.z - search.eye.z;
        const float reach = drav_core::math::f32_sqrt(ax * ax + ay * ay + az * az);
        if (!std::isfinite(reach) || !(reach > 0.0f)) continue;
        // Cosine of the angle between the view direction and the node: 1 is straight ahead and 0
        // is at a right angle.
        const float dot = (ax * ux + ay * uy + az * uz) / reach;
        if (!(dot >= kMinimumDot)) continue;
        const Point3 aim{node.x, aim_y, node.z};
        // Asked last, so only nodes that passed the cheaper tests reach the callback. A null
        // callback means that sight is not tested.
        if (search.sight.clear != nullptr &&
            !search.sight.clear(search.sight.context, search.eye, aim)) {
            continue;
        }
        const Candidate candidate{dot, squared, static_cast<std::uint32_t>(i)};
        if (!best || candidate_precedes(candidate, *best)) best = candidate;
    }
    if (best) result.best = best->node;
    return result;
}

// Returns true only with a live pilot, a steady camera and no request still pending. Losing the
// pilot drops a pending request at once.
bool upkeep(State& state, bool live_pilot, bool steady_camera, const TeamDesignation& team,
            float delta) noexcept {
    if (!live_pilot) {
        state.hold_timer = 0.0f;
        state.state = kNone;
        return false;
    }
    if (state.state == kNone) {
        state.hold_timer = 0.0f;
        return steady_camera;
    }
    // The sign is checked before the cast, as a negative sequence would become a large unsigned
    // one.
    if (team.active && team.sequence >= 0 &&
        acknowledges(static_cast<std::uint32_t>(team.sequence), state.sequence)) {
        state.state = kNone;
        state.hold_timer = 0.0f;
        return steady_camera;
    }
    // A negative or NaN delta counts as zero, so the timer never runs backwards. On expiry the
    // request is dropped but this call still returns false.
    const float step = delta > 0.0f ? delta : 0.0f;
    state.hold_timer = std::min(state.hold_timer + step, kHoldSeconds);
    if (state.hold_timer >= kHoldSeconds) {
        state.state = kNone;
        state.hold_timer = 0.0f;
    }
    return false;
}

void apply_search(State& state, const TeamDesignation& team, const SearchResult& result) noexcept {
    if (!result.searched) return;
    const bool designated = team.active && result.best && team.node >= 0 &&
                            *result.best == static_cast<std::uint32_t>(team.node);
    std::uint32_t next_state = 0;
    std::int32_t next_node = -1;
    // With node 4 designated, finding node 7 designates 7, while finding 4 again or nothing asks
    // for a clear. With no active designation and no candidate the state is left alone.
    if (result.best && !designated) {
        next_state = kDesignate;
        next_node = static_cast<std::int32_t>(*result.best);
    } else if (team.active) {
        next_state = kClear;
    } else {
        return;
    }
    // Numbered from the team's sequence, not the local one. It is obtained before any field is
    // written, so a refusal leaves the state whole.
    const auto sequence = next_sequence(team.sequence);
    if (!sequence) return;
    state.state = next_state;
    state.node = next_node;
    state.sequence = *sequence;
    state.hold_timer = 0.0f;
}

}  // namespace drav_game_product::tactical_designation
