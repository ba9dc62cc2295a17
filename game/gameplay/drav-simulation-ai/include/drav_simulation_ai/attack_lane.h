/*
 * Declares pure functions from points, distances and a member or lane number to a point, a count
 * or a yes or no. The two breach functions work as a pair: one gives the number of candidates for
 * a cell size and radius, the other turns a candidate number into a point. As nothing is
 * remembered between calls, the caller keeps the lane, member and candidate numbers itself.
 */
#pragma once
// The geometry with which a squad spreads around a structure or hangar it attacks: assault
// slots, cell ownership, breach candidates in rings, the firing envelope, and approach, staging,
// occlusion-break and reposition points. Stateless; a result is given only when finite.

#include <cstdint>
#include <optional>

#include "drav_simulation_ai/navigation.h"

namespace drav_simulation_ai {

// Lanes 0, 1, 2, 3, 4 … lie at offsets 0, +1, −1, +2, −2 ….
std::int32_t alternating_lane_offset(std::uint8_t lane);

// Needs no instance. Test an optional result before use, since an empty one is the only sign that
// there is no answer.
struct AttackLanePolicy {
    static std::optional<NavigationPoint> hangar_assault(NavigationPoint anchor,
                                                         std::int32_t direction_x,
                                                         std::int32_t direction_z,
                                                         std::uint8_t member_index,
                                                         std::uint8_t member_count);
    // Members agree on who owns a cell only if they all pass the same anchor, cell size and member
    // count and differ in their index.
    static bool assigned_to_member(NavigationPoint anchor, NavigationPoint probe,
                                   std::uint32_t cell_size, std::uint8_t member_index,
                                   std::uint8_t member_count);
    static std::optional<std::uint32_t> breach_cell_candidate_count(std::uint32_t cell_size,
                                                                    std::uint32_t radius);
    // Pass the same cell size and radius as to breach_cell_candidate_count, or the candidate
    // number no longer matches that count.
    static std::optional<NavigationPoint> breach_cell_candidate(
        NavigationPoint target, NavigationPoint origin, std::uint32_t cell_size,
        std::uint32_t radius, std::uint8_t lane, std::uint32_t candidate);
    static bool inside_firing_envelope(NavigationPoint target, NavigationPoint probe,
                                       std::uint32_t cell_size, std::uint32_t radius);
    // Takes no lane, so members with the same start, goal and distance get the same point; staging
    // takes one to tell them apart.
    static std::optional<NavigationPoint> hangar_capture_approach(NavigationPoint start,
                                                                  NavigationPoint goal,
                                                                  std::uint32_t distance);
    static std::optional<NavigationPoint> staging(NavigationPoint start, NavigationPoint goal,
                                                  std::uint32_t distance, std::uint8_t lane);
    // For the same points and distance, flip is the caller's choice between two variants.
    static std::optional<NavigationPoint> occlusion_break(NavigationPoint p, NavigationPoint q,
                                                          std::uint32_t distance, bool flip);
    static std::optional<NavigationPoint> friendly_reposition(NavigationPoint p, NavigationPoint q,
                                                              std::uint32_t distance, bool flip);
};

}  // namespace drav_simulation_ai
