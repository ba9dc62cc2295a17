// Separating-axis geometry of hull compounds: overlaps, swept contacts, point against sphere and
// the static contact of a swept compound against arena boxes and ramps.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "arena_data/tables.h"
#include "drav_runtime/compound_contact.h"

namespace drav_runtime::compound_contact {
namespace compound_contact_test {

namespace {

using drav_host_api::PhysicsOrientation;
using drav_host_api::PhysicsTransform;
using drav_host_api::PhysicsVector3;

// Builds a pose with zero velocity, unturned unless an orientation is given. The coordinates must
// be ones try_new accepts, since its result is dereferenced directly.
PhysicsTransform at(float x, float y, float z,
                    PhysicsOrientation q = PhysicsOrientation::identity()) {
    return {*PhysicsVector3::try_new(x, y, z), q, *PhysicsVector3::try_new(0, 0, 0)};
}

// The second triple holds half extents, so the box is 2 units wide on each axis. It is returned by
// value because the compound it is taken from is a temporary.
OrientedBox unit_box_at(float x, float y, float z) {
    const CompoundBox box{{0, 0, 0}, {1, 1, 1}, 0};
    return oriented_compound(std::span(&box, 1), at(x, y, z)).boxes[0];
}

// Moves the same box along x from x0 to x1 within one sweep; contact times are fractions of that
// path from 0 to 1.
SweptBox swept_unit_box(float x0, float x1) {
    const CompoundBox box{{0, 0, 0}, {1, 1, 1}, 0};
    return swept_compound(std::span(&box, 1), at(x0, 0, 0), at(x1, 0, 0)).boxes[0];
}

TEST(CompoundContact, CoincidentBoxesOverlapAlongTheFirstAxis) {
    const auto overlap = box_overlap(unit_box_at(0, 0, 0), unit_box_at(0, 0, 0));
    ASSERT_TRUE(overlap);
    // Depth is the sum of the half extents less the distance between centres: 1 + 1 - 0 = 2. All
    // axes tie here, so the first one gives the normal, pointing to its positive side.
    EXPECT_EQ(overlap->depth, 2.0f);
    EXPECT_EQ(overlap->normal, (Vec3{1, 0, 0}));
}

TEST(CompoundContact, VerticalAxisNeverBecomesTheNormal) {
    // Shallowest along y, yet the normal stays horizontal.
    const auto overlap = box_overlap(unit_box_at(0, 1.9f, 0), unit_box_at(0, 0, 0));
    // Along y the boxes share just 0.1 (2 - 1.9), but that axis may not supply the normal, so the
    // result is the full 2 units on a horizontal axis.
    ASSERT_TRUE(overlap);
    EXPECT_EQ(overlap->normal[1], 0.0f);
    EXPECT_EQ(overlap->depth, 2.0f);
}

TEST(CompoundContact, GapSeparatesAndTouchingOverlapsWithDepthZero) {
    // The half extents add up to 2. Centres 2.001 apart leave a gap, while exactly 2 still counts
    // as an overlap of depth 0.
    EXPECT_FALSE(box_overlap(unit_box_at(2.001f, 0, 0), unit_box_at(0, 0, 0)));
    const auto touching = box_overlap(unit_box_at(2.0f, 0, 0), unit_box_at(0, 0, 0));
    ASSERT_TRUE(touching);
    EXPECT_EQ(touching->depth, 0.0f);
    EXPECT_EQ(touching->normal, (Vec3{1, 0, 0}));  // from the second towards the first
    // With the first box on the negative side the normal flips, and the depth is 2 - 1.5 = 0.5.
    const auto other_side = box_overlap(unit_box_at(-1.5f, 0, 0), unit_box_at(0, 0, 0));
    ASSERT_TRUE(other_side);
    EXPECT_EQ(other_side->normal, (Vec3{-1, 0, 0}));
    EXPECT_EQ(other_side->depth, 0.5f);
}

TEST(CompoundContact, PreparedCompoundsOverlapOnlyWhenABoxPairDoes) {
    // The boxes cover z from 1 to 3 and from -3 to -1, leaving the middle free. A test on the
    // outer bounds alone would report hits there.
    const std::array<CompoundBox, 2> hull{CompoundBox{{0, 0, 2}, {1, 1, 1}, 0},
                                          CompoundBox{{0, 0, -2}, {1, 1, 1}, 0}};
    const auto a = oriented_compound(hull, at(0, 0, 0));
    EXPECT_EQ(a.min, (Vec3{-1, -1, -3}));
    EXPECT_EQ(a.max, (Vec3{1, 1, 3}));
    // Within the world bounds but between the two boxes.
    const CompoundBox probe{{0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0};
    // The probe covers z from -0.5 to 0.5 and stays in the gap. Moved to 1.2 it covers 0.7 to 1.7
    // and enters the front box.
    EXPECT_FALSE(
        PreparedCompound::overlaps(a, oriented_compound(std::span(&probe, 1), at(0, 0, 0))));
    EXPECT_TRUE(
        PreparedCompound::overlaps(a, oriented_compound(std::span(&probe, 1), at(0, 0, 1.2f))));
    // A compound without boxes overlaps nothing.
    EXPECT_FALSE(PreparedCompound::overlaps(a, oriented_compound({}, at(0, 0, 0))));
    // A quarter turn about y puts the boxes on the x axis.
    const auto turned = *PhysicsOrientation::try_new(0.70710677f, 0, 0.70710677f, 0);
    // The small box spans x from 2.4 to 2.6. The turned hull has a box from 1 to 3 there, whereas
    // the unturned hull reaches no further than x = 1.
    EXPECT_TRUE(compound_overlaps_box(at(0, 0, 0, turned), hull,
                                      CompoundBox{{2.5f, 0, 0}, {0.1f, 0.1f, 0.1f}, 0}));
    EXPECT_FALSE(
        compound_overlaps_box(at(0, 0, 0), hull, CompoundBox{{2.5f, 0, 0}, {0.1f, 0.1f, 0.1f}, 0}));
}

TEST(CompoundContact, DeepestOverlapPicksTheDeepestPair) {
    const std::array<CompoundBox, 2> hull{CompoundBox{{0, 0, 2}, {1, 1, 1}, 0},
                                          CompoundBox{{0, 0, -2}, {1, 1, 1}, 0}};
    const std::array<CompoundBox, 1> other{CompoundBox{{0, 0, 0}, {1, 1, 1}, 0}};
    // B sits 1.5 to the side of A's front box, 0.5 deep on x.
    const auto overlap = deepest_compound_overlap(at(0, 0, 0), hull, at(1.5f, 0, 2.0f), other);
    ASSERT_TRUE(overlap);
    // Within a pair the shallowest allowed axis counts, 0.5 on x against 2 on z; the deepest
    // result is then sought among the pairs. The hull's rear box is clear of B along z.
    EXPECT_EQ(overlap->depth, 0.5f);
    EXPECT_EQ(overlap->normal, (Vec3{-1, 0, 0}));  // from B towards A
    EXPECT_FALSE(deepest_compound_overlap(at(0, 0, 0), hull, at(5, 0, 0), other));
}

TEST(CompoundContact, HeadOnSweepTouchesHalfway) {
    // A 5-unit gap closed at 10 units per sweep.
    const auto contact =
        swept_box_contact(swept_unit_box(-3.5f, 1.5f), swept_unit_box(3.5f, -1.5f));
    // The centres start 7 apart and the half extents take up 2, which leaves the gap of 5. Each
    // box moves 5 towards the other, so they touch at 5 / 10 = 0.5.
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->time, 0.5f);
    EXPECT_EQ(contact->normal, (Vec3{-1, 0, 0}));
    // A swept contact is the first touch, so there is no penetration to report.
    EXPECT_EQ(contact->depth, 0.0f);
    // Already overlapping: the overlap tests deal with it.
    EXPECT_FALSE(swept_box_contact(swept_unit_box(0.5f, 3.0f), swept_unit_box(0, 0)));
    // Moving apart never touches.
    EXPECT_FALSE(swept_box_contact(swept_unit_box(-3.0f, -8.0f), swept_unit_box(3.0f, 8.0f)));
    // Equal parallel moves keep the gap.
    EXPECT_FALSE(swept_box_contact(swept_unit_box(-3.0f, 7.0f), swept_unit_box(3.0f, 13.0f)));
}

TEST(CompoundContact, EarliestCompoundPairWins) {
    const std::array<CompoundBox, 2> hull{CompoundBox{{0, 0, 0}, {1, 1, 1}, 0},
                                          CompoundBox{{3, 0, 0}, {1, 1, 1}, 0}};
    const std::array<CompoundBox, 1> single{CompoundBox{{0, 0, 0}, {1, 1, 1}, 0}};
    // The front box (x = 3) reaches the target first.
    const auto contact = first_swept_compound_contact(at(0, 0, 0), at(10, 0, 0), hull, at(10, 0, 0),
                                                      at(10, 0, 0), single);
    // The front box's face goes from x = 4 to the target's face at 9, 5 of 10 units. The rear
    // box's face starts at 1 and would need 8, giving 0.8, so taking the pairs in order without
    // comparing times could go wrong.
    ASSERT_TRUE(contact);
    EXPECT_FLOAT_EQ(contact->time, 0.5f);
    // Raised by 5, the target covers y from 4 to 6 and the hull passes beneath it.
    EXPECT_FALSE(first_swept_compound_contact(at(0, 0, 0), at(10, 0, 0), hull, at(10, 5, 0),
                                              at(10, 5, 0), single));
}

TEST(CompoundContact, PointAgainstSphere) {
    const auto inside =
        first_swept_point_sphere_contact({0.5f, 0, 0}, {5, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f);
    ASSERT_TRUE(inside);
    // A point that starts inside the sphere is a contact at time 0, at its own starting place.
    EXPECT_EQ(inside->time, 0.0f);
    EXPECT_EQ(inside->point, (Vec3{0.5f, 0, 0}));
    const auto entering =
        first_swept_point_sphere_contact({-4, 0, 0}, {4, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f);
    ASSERT_TRUE(entering);
    // The surface lies at x = -1, which is 3 units into a path of 8.
    EXPECT_EQ(entering->time, 0.375f);
    EXPECT_EQ(entering->point, (Vec3{-1, 0, 0}));
    // Parallel to the surface outside it.
    EXPECT_FALSE(
        first_swept_point_sphere_contact({-4, 1.5f, 0}, {4, 1.5f, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f));
    // A zero radius gives no contact, even with the point exactly on the centre.
    EXPECT_FALSE(
        first_swept_point_sphere_contact({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.0f));
    EXPECT_FALSE(
        first_swept_point_sphere_contact({-4, 0, 0}, {-3, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f));
}

// The extents are half sizes in whole units. For a ramp, sx and sz name the horizontal direction
// in which it rises; a plain box leaves both at 0.
arena_data::ArenaCollisionBox arena_box(arena_data::ArenaCollisionKind kind, std::array<int, 3> c,
                                        std::array<int, 3> h, int sx = 0, int sz = 0) {
    arena_data::ArenaCollisionBox box;
    box.kind = kind;
    box.center_x = c[0];
    box.center_y = c[1];
    box.center_z = c[2];
    box.half_extent_x = h[0];
    box.half_extent_y = h[1];
    box.half_extent_z = h[2];
    box.slope_axis_x = sx;
    box.slope_axis_z = sz;
    return box;
}

TEST(CompoundContact, RampSolidCornersAndNormal) {
    const auto ramp = StaticSolid::from_box(
        arena_box(arena_data::ArenaCollisionKind::Ramp, {0, 0, 0}, {2, 1, 3}, 1, 0));
    ASSERT_TRUE(ramp.top_normal);
    // The ramp climbs 2 units over a length of 4, a slope of 0.5. Neither vector is scaled to unit
    // length, but they are perpendicular: -0.5 * 1 + 1 * 0.5 = 0.
    EXPECT_EQ(*ramp.top_normal, (Vec3{-0.5f, 1.0f, -0.0f}));
    EXPECT_EQ(*ramp.slope_direction, (Vec3{1.0f, 0.5f, 0.0f}));
    // Vertices 4 to 7 are the upper corners. At the low end they come down to the bottom height,
    // -1, which makes the solid a wedge.
    for (std::size_t v = 4; v < 8; ++v) {
        EXPECT_EQ(ramp.vertices[v][1], ramp.vertices[v][0] > 0 ? 1.0f : -1.0f) << v;
    }
    const auto box =
        StaticSolid::from_box(arena_box(arena_data::ArenaCollisionKind::Box, {1, 2, 3}, {4, 5, 6}));
    EXPECT_FALSE(box.top_normal);
    EXPECT_EQ(box.center, (Vec3{1, 2, 3}));

    // A box dropping straight onto the ramp's low end touches its slope before the bounding box
    // of the ramp would say so.
    const std::array<CompoundBox, 1> hull{CompoundBox{{0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0}};
    const auto drop = swept_compound(hull, at(-1.5f, 3.0f, 0), at(-1.5f, -0.5f, 0));
    const auto t = static_contact(ramp, drop);
    ASSERT_TRUE(t);
    const auto flat = static_contact(
        StaticSolid::from_box(arena_box(arena_data::ArenaCollisionKind::Box, {0, 0, 0}, {2, 1, 3})),
        drop);
    ASSERT_TRUE(flat);
    // The wedge is reached later than a full box of the same size. The hull's underside falls from
    // 2.5 by 3.5 units: it meets the flat top at 1 after 1.5, about 0.43, but the slope under its
    // edge at x = -1 lies at -0.5, reached after 3, about 0.86.
    EXPECT_GT(*t, *flat);
}

TEST(CompoundContact, StaticContactAgainstAWall) {
    // The wall begins at x = 9 and spans -5 to 5 on y and z, so a hull with half extent 1 touches
    // it when its centre is at x = 8.
    const auto wall = StaticSolid::from_box(
        arena_box(arena_data::ArenaCollisionKind::Box, {10, 0, 0}, {1, 5, 5}));
    const std::array<CompoundBox, 1> hull{CompoundBox{{0, 0, 0}, {1, 1, 1}, 0}};
    // Faces meet after 8 of 20 units.
    const auto hit = static_contact(wall, swept_compound(hull, at(0, 0, 0), at(20, 0, 0)));
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, 0.4f);
    // Started against the face: moving in blocks at 0, moving away or along it does not.
    const auto into = static_contact(wall, swept_compound(hull, at(8, 0, 0), at(9, 0, 0)));
    ASSERT_TRUE(into);
    EXPECT_EQ(*into, 0.0f);
    EXPECT_FALSE(static_contact(wall, swept_compound(hull, at(8, 0, 0), at(5, 0, 0))));
    EXPECT_FALSE(static_contact(wall, swept_compound(hull, at(8, 0, 0), at(8, 0, 3))));
    // Passing beside it.
    EXPECT_FALSE(static_contact(wall, swept_compound(hull, at(0, 0, 8), at(20, 0, 8))));
}

}  // namespace
}  // namespace compound_contact_test
}  // namespace drav_runtime::compound_contact
