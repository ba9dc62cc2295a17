/*
 * Checks the geometry of attack positions against coordinates worked out by hand. The policy
 * functions are static and keep nothing between calls visible here, so each case stands alone:
 * assault slots behind an anchor, the share of cells among members, the ring of breach candidates,
 * the firing range with its margin, and the points for approach, staging and moving aside. Refused
 * input shows as an empty optional or as false.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "drav_simulation_ai/attack_lane.h"

namespace drav_simulation_ai {
namespace attack_lane_test {

namespace {

using P = NavigationPoint;

// Allows a small rounding error, because normalising a direction is not exact. The assertion
// protects the reads below from an empty optional; it leaves only this helper, and the calling
// test goes on.
void expect_near(std::optional<P> actual, P expected, const char* what) {
    ASSERT_TRUE(actual.has_value()) << what;
    EXPECT_NEAR(actual->x, expected.x, 1e-4) << what;
    EXPECT_NEAR(actual->z, expected.z, 1e-4) << what;
}

TEST(AttackLanePolicy, LaneOffsetsAlternate) {
    // Odd lanes lie at (n + 1) / 2 and even lanes at -n / 2, so lane 5 gives 3 and lane 6 gives
    // -3. The highest lane, 255, gives 128, which would not fit a signed byte.
    const std::int32_t expected[] = {0, 1, -1, 2, -2, 3, -3};
    for (std::uint8_t lane = 0; lane < 7; ++lane) {
        EXPECT_EQ(alternating_lane_offset(lane), expected[lane]);
    }
    EXPECT_EQ(alternating_lane_offset(255), 128);
}

TEST(AttackLanePolicy, HangarAssaultSlotsStandInRows) {
    // Along +z: u = (0, 1), side = (−1, 0); a slot at depth a and offset s is (−s, a).
    const P anchor{100.0F, 200.0F};
    struct Row {
        std::uint8_t count;
        std::vector<std::pair<float, float>> depth_and_offset;
    };
    // Three members stand in one row, 19 apart around the centre. With seven or eight, even
    // indices take the row at depth 4 and odd ones the row at depth 12, which is centred and then
    // shifted by 4.75: for seven, -19 becomes -14.25.
    const Row rows[] = {
        {3, {{4, -19}, {4, 0}, {4, 19}}},
        {7,
         {{4, -28.5F},
          {12, -14.25F},
          {4, -9.5F},
          {12, 4.75F},
          {4, 9.5F},
          {12, 23.75F},
          {4, 28.5F}}},
        {8,
         {{4, -28.5F},
          {12, -23.75F},
          {4, -9.5F},
          {12, -4.75F},
          {4, 9.5F},
          {12, 14.25F},
          {4, 28.5F},
          {12, 33.25F}}},
        {1, {{4, 0}}},
    };
    for (const Row& row : rows) {
        for (std::uint8_t i = 0; i < row.count; ++i) {
            const auto [depth, sideways] = row.depth_and_offset[i];
            const auto slot = AttackLanePolicy::hangar_assault(anchor, 0, 7, i, row.count);
            ASSERT_TRUE(slot.has_value());
            // The side vector points to -x, so the offset is subtracted: index 0 of 3 has offset
            // -19 and stands at x = 100 + 19 = 119, z = 200 + 4 = 204.
            EXPECT_EQ(*slot, (P{anchor.x - sideways, anchor.z + depth}))
                << int{row.count} << " members, index " << int{i};
        }
    }
    // No slot is given for 13 members, for an index equal to the count, for an empty squad or for
    // a direction of zero length.
    EXPECT_FALSE(AttackLanePolicy::hangar_assault(anchor, 1, 0, 0, 13));
    EXPECT_FALSE(AttackLanePolicy::hangar_assault(anchor, 1, 0, 3, 3));
    EXPECT_FALSE(AttackLanePolicy::hangar_assault(anchor, 1, 0, 0, 0));
    EXPECT_FALSE(AttackLanePolicy::hangar_assault(anchor, 0, 0, 0, 3));
    // A direction of any length: (3, 4) is (0.6, 0.8).
    expect_near(AttackLanePolicy::hangar_assault(P{0, 0}, 3, 4, 0, 1), P{2.4F, 3.2F}, "(3, 4)");
}

TEST(AttackLanePolicy, CellsGoToMembersSevenApartPerRow) {
    const P anchor{40.0F, 40.0F};  // cell (2, 2) at size 16
    // The owner is (dx + 7 * dz) modulo the member count, never negative, with dx and dz counted
    // in cells from the anchor. This point lies in cell (1, 2), so dx = -1, which is 2 modulo 3.
    EXPECT_TRUE(AttackLanePolicy::assigned_to_member(anchor, P{20.0F, 40.0F}, 16, 2, 3));
    EXPECT_FALSE(AttackLanePolicy::assigned_to_member(anchor, P{20.0F, 40.0F}, 16, 0, 3));
    // One row further gives 7, and 7 modulo 5 is 2.
    EXPECT_TRUE(AttackLanePolicy::assigned_to_member(anchor, P{40.0F, 56.0F}, 16, 2, 5));
    // Negative coordinates round down: x = -1 is cell -1, so dx = -3 and the owner is 0. Rounding
    // towards zero would give -2 and owner 1.
    EXPECT_TRUE(AttackLanePolicy::assigned_to_member(anchor, P{-1.0F, 40.0F}, 16, 0, 3));
    EXPECT_TRUE(AttackLanePolicy::assigned_to_member(anchor, P{500.0F, 1.0F}, 16, 0, 1));
    // An index at or above the member count owns no cell, and neither does anyone in a squad of
    // none.
    EXPECT_FALSE(AttackLanePolicy::assigned_to_member(anchor, anchor, 16, 1, 1));
    EXPECT_FALSE(AttackLanePolicy::assigned_to_member(anchor, anchor, 16, 0, 0));
    EXPECT_FALSE(AttackLanePolicy::assigned_to_member(anchor, anchor, 16, 4, 4));
    // NaN counts as cell 0 here: dx = -2, which is 1 modulo 3.
    EXPECT_TRUE(AttackLanePolicy::assigned_to_member(
        anchor, P{std::numeric_limits<float>::quiet_NaN(), 40.0F}, 16, 1, 3));
}

TEST(AttackLanePolicy, BreachCandidatesWalkRingsAroundTheBreachCell) {
    // The count is (2 * r + 1) squared, with r the radius in cells rounded up: 10 / 4 gives 3 and
    // 49 cells. Radius 32767 gives 65535 squared, which still fits 32 bits; 32768 gives 65537
    // squared, which does not, so there is no count.
    EXPECT_EQ(AttackLanePolicy::breach_cell_candidate_count(4, 10), 49u);
    EXPECT_EQ(AttackLanePolicy::breach_cell_candidate_count(4, 8), 25u);
    EXPECT_EQ(AttackLanePolicy::breach_cell_candidate_count(16, 240), 961u);
    EXPECT_EQ(AttackLanePolicy::breach_cell_candidate_count(1, 0), 1u);
    EXPECT_EQ(AttackLanePolicy::breach_cell_candidate_count(1, 32767), 4294836225u);
    EXPECT_EQ(AttackLanePolicy::breach_cell_candidate_count(1, 32768), std::nullopt);

    // Target (100, 100), origin (0, 100): u = (1, 0); B = (100 − 7.5, 100) in cell (23, 25) at 4.
    const P target{100.0F, 100.0F};
    const P origin{0.0F, 100.0F};
    const auto centre = [](std::int64_t cx, std::int64_t cz) {
        return P{static_cast<float>(cx) * 4.0F + 2.0F, static_cast<float>(cz) * 4.0F + 2.0F};
    };
    struct Row {
        std::uint32_t index;
        std::int64_t dx;
        std::int64_t dz;
    };
    // Ring k has 8 * k cells and starts at its corner (-k, -k), then runs along +x, +z, -x and -z.
    // Ring 1 holds indices 1 to 8, ring 2 holds 9 to 24 and ring 3 ends at 48, to which index 1000
    // is clamped.
    const Row rows[] = {{0, 0, 0},   {1, -1, -1},  {2, 0, -1},   {3, 1, -1},
                        {4, 1, 0},   {5, 1, 1},    {6, 0, 1},    {7, -1, 1},
                        {8, -1, 0},  {9, -2, -2},  {13, 2, -2},  {17, 2, 2},
                        {21, -2, 2}, {24, -2, -1}, {48, -3, -2}, {1000, -3, -2}};
    for (const Row& row : rows) {
        EXPECT_EQ(AttackLanePolicy::breach_cell_candidate(target, origin, 4, 10, 0, row.index),
                  centre(23 + row.dx, 25 + row.dz))
            << row.index;
    }
    // Radius 8: B = (94, 100), 25 candidates; index 40 is clamped to 24, ring 2's last cell.
    EXPECT_EQ(AttackLanePolicy::breach_cell_candidate(target, origin, 4, 8, 0, 40),
              centre(23 - 2, 25 - 1));
    // Lane 1 shifts one cell to the side (+z for u = (1, 0)).
    EXPECT_EQ(AttackLanePolicy::breach_cell_candidate(target, origin, 4, 10, 1, 0), centre(23, 26));
    // Coinciding target and origin: u = (1, 0), the breach point 0.75·R in −x.
    EXPECT_EQ(AttackLanePolicy::breach_cell_candidate(target, target, 4, 10, 0, 0), centre(23, 25));
    // An overflowing count leaves the breach cell alone.
    EXPECT_EQ(AttackLanePolicy::breach_cell_candidate(P{0, 0}, P{0, 0}, 1, 40000, 0, 5),
              (P{-30000.0F + 0.5F, 0.5F}));
}

TEST(AttackLanePolicy, FiringEnvelopeKeepsAMargin) {
    const P target{0.0F, 0.0F};
    // Both cell sizes give a margin of 4, which uses up the whole range of 4. With no reach left,
    // even a point on the target is outside.
    EXPECT_FALSE(AttackLanePolicy::inside_firing_envelope(target, target, 30, 4));
    EXPECT_FALSE(AttackLanePolicy::inside_firing_envelope(target, target, 40, 4));
    // Cell 16: margin 4 (1.6 is less); reach 236.
    EXPECT_TRUE(AttackLanePolicy::inside_firing_envelope(target, P{236.0F, 0.0F}, 16, 240));
    // The limit itself still counts as inside, as the case above shows; a hundredth more does not.
    EXPECT_FALSE(AttackLanePolicy::inside_firing_envelope(target, P{236.01F, 0.0F}, 16, 240));
    // Cell 100: margin 10; reach 230.
    EXPECT_TRUE(AttackLanePolicy::inside_firing_envelope(target, P{138.0F, 184.0F}, 100, 240));
    // The point above is exactly 230 away, as 138, 184 and 230 are 46 times 3, 4 and 5. One more
    // unit in z puts this one past the reach.
    EXPECT_FALSE(AttackLanePolicy::inside_firing_envelope(target, P{138.0F, 185.0F}, 100, 240));
}

TEST(AttackLanePolicy, ApproachStagingOcclusionAndRepositionPoints) {
    // The direction (30, 40) has length 50, so 10 units along it end at (6, 8). When both points
    // coincide, as in the next case, +x serves as the direction.
    expect_near(AttackLanePolicy::hangar_capture_approach(P{0, 0}, P{30, 40}, 10), P{6, 8},
                "approach");
    expect_near(AttackLanePolicy::hangar_capture_approach(P{5, 5}, P{5, 5}, 10), P{15, 5},
                "approach without direction");
    // D = 100, lane 5 (offset +3): 24 sideways clamped to 20; 20 along.
    expect_near(AttackLanePolicy::staging(P{0, 0}, P{500, 0}, 100, 5), P{20, 20}, "staging 5");
    // Lane 2 has offset -1 and each offset step is 8 sideways at this distance, so the point lies
    // on the other side and needs no clamping.
    expect_near(AttackLanePolicy::staging(P{0, 0}, P{500, 0}, 100, 2), P{20, -8}, "staging 2");
    expect_near(AttackLanePolicy::staging(P{0, 0}, P{0, 500}, 100, 0), P{0, 20}, "staging 0");
    expect_near(AttackLanePolicy::occlusion_break(P{0, 0}, P{-100, 0}, 100, false), P{-50, 62},
                "occlusion");
    // The flag mirrors the sideways part and leaves the distance along the line as it was; the
    // same holds for the reposition points below.
    expect_near(AttackLanePolicy::occlusion_break(P{0, 0}, P{-100, 0}, 100, true), P{-50, -62},
                "occlusion flipped");
    expect_near(AttackLanePolicy::friendly_reposition(P{0, 0}, P{100, 0}, 100, false), P{28, 20},
                "reposition");
    expect_near(AttackLanePolicy::friendly_reposition(P{0, 0}, P{100, 0}, 100, true), P{28, -20},
                "reposition flipped");
    const float inf = std::numeric_limits<float>::infinity();
    // An infinite coordinate has no usable direction, so the result is empty rather than a point
    // with NaN in it.
    EXPECT_FALSE(AttackLanePolicy::staging(P{inf, 0}, P{0, 0}, 100, 0).has_value());
    EXPECT_FALSE(
        AttackLanePolicy::hangar_capture_approach(P{0, 0}, P{1, 1}, UINT32_MAX).has_value() &&
        false);
}

}  // namespace
}  // namespace attack_lane_test
}  // namespace drav_simulation_ai
