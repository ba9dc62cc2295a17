// Scenes through the host functions on Bullet: what the product receives from real steps.

#include "drav_physics_layer/physics_layer.h"
#include "host_physics_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host_physics_scenarios_test {

namespace {

using namespace host_physics_test;

// Half extents of 0.5 around the body's own origin, so a body made of this shape lies flat with
// its position 0.5 above the ground. The resting heights expected below follow from that.
const abi_v1::RawPhysicsShapeV1 kUnit = shape({0, 0, 0}, {0.5f, 0.5f, 0.5f});

// The length of the linear velocity alone; a body spinning in place counts as still.
float speed_of(const abi_v1::RawPhysicsBodyUpdateV1& u) {
    const float* v = u.linear_velocity;
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// 5 x 5 samples at height 0, 2000 mm apart, grid (0, 0) at (-4000, -4000) mm.
abi_v1::RawPhysicsHeightfieldV1 flat_ground(const std::vector<std::int32_t>& samples) {
    // Four cells of 2000 mm reach from -4000 to 4000 mm, so the ground covers x and z from -4 to
    // 4. The record points into samples, so the vector has to outlive the create call.
    return heightfield(60, samples, 5, 5, 2000, -4000, -4000);
}

// A 1 x 1 x 1 box of mass 1 dropped from y = 5 onto the ground, created before or after it. On
// a heightfield Bullet always names the box first; on a static box the creation order decides, so
// both normal orientations are seen.
TEST(HostPhysicsScenes, ABoxDroppedOnTheGroundComesToRest) {
    // Counted over all four runs and checked only after the loops, since a single run may show
    // just one of the two orders.
    int box_first = 0;
    int box_second = 0;
    for (const bool heightfield_ground : {true, false}) {
        for (const bool ground_first : {true, false}) {
            SCOPED_TRACE(testing::Message() << (heightfield_ground ? "heightfield" : "static box")
                                            << (ground_first ? ", ground first" : ", box first"));
            Host host;
            ASSERT_EQ(host.create_world({0, -10.5f, 0}), 0);
            const std::vector<std::int32_t> samples(25, 0);
            // The centre at y = -1 and a half height of 1 put the top face at y = 0, level with
            // the heightfield, so both grounds share one expected resting height.
            const auto ground =
                plain(60, {shape({0, -1, 0}, {5, 1, 5})}, transform({0, 0, 0}), {0.0f, 8, 0xc4});
            // The box's mask 9 holds the ground's group 8, while the ground's mask 0xc4 lacks the
            // box's 256. The test therefore expects contact where only one of the two masks
            // agrees.
            const auto box = plain(7, {kUnit}, transform({0.3f, 5, -0.2f}), {1.0f, 256, 9});
            const auto make_ground = [&] {
                return heightfield_ground ? host.create(flat_ground(samples)) : host.create(ground);
            };
            if (ground_first) {
                ASSERT_EQ(make_ground(), 0);
                ASSERT_EQ(host.create(box), 0);
            } else {
                ASSERT_EQ(host.create(box), 0);
                ASSERT_EQ(make_ground(), 0);
            }
            int penetrating = 0;
            for (int i = 0; i < 240; ++i) {
                const Events events = host.step();
                for (const Collision& c : events.collisions) {
                    // Only these two bodies exist, so any other id in a record is wrong; which of
                    // them comes first is sorted out on the next line.
                    ASSERT_TRUE(c.names(7, 60));
                    const bool box_is_first = c.record.first_body_id == 7;
                    ++(box_is_first ? box_first : box_second);
                    for (const auto& p : c.contacts) {
                        // A contact can be reported while the surfaces are still apart or just
                        // touching. Only points with a negative distance, where the shapes
                        // overlap, have their normal checked.
                        if (p.distance >= 0.0f) continue;
                        ++penetrating;
                        EXPECT_NEAR(p.normal[0], 0.0f, 0.01f);
                        // The normal points from the second body to the first: up when the box is
                        // first, down when the ground is. Swapping the bodies without flipping the
                        // normal would fail here.
                        EXPECT_NEAR(p.normal[1], box_is_first ? 1.0f : -1.0f, 0.01f);
                        EXPECT_NEAR(p.normal[2], 0.0f, 0.01f);
                    }
                }
            }
            // Without this the normal checks above could pass by never having run.
            EXPECT_GT(penetrating, 0);
            const abi_v1::RawPhysicsBodyUpdateV1* rest = host.last_update(7);
            ASSERT_NE(rest, nullptr);
            // Ground at 0 plus the half height of 0.5; the tolerance leaves room for the small
            // overlap or gap the solver settles on.
            EXPECT_NEAR(rest->position[1], 0.5f, 0.05f);
            EXPECT_LT(speed_of(*rest), 0.1f);
        }
    }
    // Both orders must have occurred somewhere in the four runs, or one sign of the normal went
    // untested.
    EXPECT_GT(box_first, 0);
    EXPECT_GT(box_second, 0);
}

// Switching the ground off and on again must restore its own filter: a box dropped afterwards
// still lands on it.
TEST(HostPhysicsScenes, AHeightfieldSwitchedOffAndOnStillCarriesABox) {
    Host host;
    ASSERT_EQ(host.create_world(), 0);
    const std::vector<std::int32_t> samples(25, 0);
    ASSERT_EQ(host.create(flat_ground(samples)), 0);
    ASSERT_EQ(host.set_active(60, 0), 0);
    // One step runs while the ground is off, so switching it on again has to bring it back into a
    // world that has already been stepped without it.
    host.step();
    ASSERT_EQ(host.set_active(60, 1), 0);
    // Created only once the ground is active again, so the box cannot have fallen past it. Landing
    // needs the ground's group 8 back in place, because the box's mask 9 looks for that bit.
    ASSERT_EQ(host.create(plain(7, {kUnit}, transform({0, 3, 0}), kDebris)), 0);
    for (int i = 0; i < 150; ++i)
        host.step();
    const abi_v1::RawPhysicsBodyUpdateV1* rest = host.last_update(7);
    ASSERT_NE(rest, nullptr);
    EXPECT_NEAR(rest->position[1], 0.5f, 0.05f);
}

// 4 columns x 2 rows of 0, 0, 3000, 3000 mm, 4000 mm apart, grid (0, 0) at (-8000, 2000) mm: a
// box over the middle of the last cell rests 3 higher than one over the first.
TEST(HostPhysicsScenes, HeightfieldSamplesRunAlongXFromTheOrigin) {
    Host host;
    ASSERT_EQ(host.create_world(), 0);
    // Samples run row by row, so the height of (column, row) is at row * 4 + column. The columns
    // lie at x = -8, -4, 0 and 4 and the rows at z = 2 and 6; both rows are equal, so height
    // changes along x only.
    const std::vector<std::int32_t> samples = {0, 0, 3000, 3000, 0, 0, 3000, 3000};
    ASSERT_EQ(host.create(heightfield(60, samples, 4, 2, 4000, -8000, 2000)), 0);
    // x = -6 is the middle of the first cell (-8 to -4), and z = 4 is halfway between the rows.
    ASSERT_EQ(host.create(plain(1, {kUnit}, transform({-6, 2, 4}), kDebris)), 0);
    // x = 2 is the middle of the last cell (0 to 4). Starting at 5 above ground at 3 gives this
    // box the same drop as the first, which starts at 2 above ground at 0.
    ASSERT_EQ(host.create(plain(2, {kUnit}, transform({2, 5, 4}), kDebris)), 0);
    for (int i = 0; i < 150; ++i)
        host.step();
    const float first = host.last_update(1)->position[1];
    const float last = host.last_update(2)->position[1];
    EXPECT_NEAR(first, 0.5f, 0.05f);
    // 3000 mm must become 3 units. Comparing the boxes with each other checks the step between
    // cells apart from the absolute height.
    EXPECT_NEAR(last - first, 3.0f, 0.05f);
}

// A body with creation flag 1 stays where it was put: neither its velocity, nor gravity, nor the
// overlap with a solid may alter the pose that comes back. Ten steps are checked so that slow
// drift would show too.
TEST(HostPhysicsScenes, AKinematicHullReportsThePoseItWasGivenBitForBit) {
    Host host;
    ASSERT_EQ(host.create_world(), 0);
    // With a half width of 1 at x = 10 the solid spans x from 9 to 11. The hull's centre at x = 9
    // lies on its near face, so the two overlap from the first step on.
    ASSERT_EQ(host.create(plain(49, {shape({0, 0, 0}, {1, 4, 4})}, transform({10, 0, 0}), kArena)),
              0);
    // The orientation is w first: 0.9238795 and 0.38268343 are the cosine and sine of 22.5
    // degrees, a turn of 45 degrees about y. The velocity is not zero, so a pose advanced by it
    // would differ at once.
    const auto pose =
        transform({9.0f, 0.25f, 0.0f}, {-12.5f, 0.0f, 3.0f}, {0.9238795f, 0.0f, 0.38268343f, 0.0f});
    ASSERT_EQ(host.create(plain(1, {shape({0, 0, 0}, {1, 1, 2})}, pose, kHull)), 0);
    const abi_v1::RawPhysicsVector3V1 spin{0, 1.5f, 0};
    ASSERT_EQ(dravProductApplicationHostSetPhysicsBodyAngularVelocityV1(host.context(), 1, &spin),
              0);
    for (int i = 0; i < 10; ++i) {
        const Events events = host.step();
        // The solid has mass 0 and sends no update, so the hull's is the only one.
        ASSERT_EQ(events.updates.size(), 1u);
        const abi_v1::RawPhysicsBodyUpdateV1& u = events.updates[0];
        EXPECT_EQ(u.body_id, 1u);
        // Starting at position, the update holds position, orientation and linear velocity in the
        // same layout as the transform, so one comparison covers all three. Comparing bytes rather
        // than values also catches a changed last bit.
        EXPECT_EQ(std::memcmp(u.position, &pose, sizeof pose), 0);
        EXPECT_EQ(u.angular_velocity[1], 1.5f);
        const Collision* hit = events.collision_of(1, 49);
        ASSERT_NE(hit, nullptr);
        EXPECT_LT(hit->deepest(), 0.0f);
    }
}

// The same scene and calls twice: the same bytes reach the product.
std::vector<unsigned char> run_scene() {
    // The checks in this function are EXPECT, because the ASSERT macros return without a value and
    // do not compile in a function that returns one.
    std::vector<unsigned char> stream;
    Host host;
    EXPECT_EQ(host.create_world(), 0);
    // Heights from 0 to 1600 mm in steps of 400, for example column 1, row 0 gives 7 % 5 = 2,
    // hence 800. The uneven ground makes the pieces tumble, which gives small differences a chance
    // to grow.
    std::vector<std::int32_t> samples;
    for (int row = 0; row < 12; ++row)
        for (int column = 0; column < 12; ++column)
            samples.push_back(((column * 7 + row * 3) % 5) * 400);
    EXPECT_EQ(host.create(heightfield(49, samples, 12, 12, 3000, -18000, -18000)), 0);
    // Ids 465 to 484. Mass, start and velocity depend on i, so no two pieces move alike and a
    // change in their order would show in the bytes.
    for (std::uint32_t i = 0; i < 20; ++i) {
        const float f = static_cast<float>(i);
        auto props = kDebris;
        props.mass = 20.0f + f;
        EXPECT_EQ(
            host.create(compound(
                465 + i,
                {shape({0, 0, 0}, {0.6f, 0.3f, 0.4f}), shape({0.4f, 0.3f, 0}, {0.2f, 0.2f, 0.2f}),
                 shape({0, 0, 0.3f}, {0.3f, 0.3f, 0.3f}, abi_v1::kPhysicsShapeSphere)},
                transform({-12 + 1.2f * f, 5 + 0.5f * f, -6 + 0.7f * f},
                          {std::sin(f), 3, std::cos(f)}),
                props)),
            0);
        const abi_v1::RawPhysicsVector3V1 spin{0.2f * f, 1, -0.5f};
        EXPECT_EQ(dravProductApplicationHostSetPhysicsBodyAngularVelocityV1(host.context(), 465 + i,
                                                                            &spin),
                  0);
    }
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(host.create(plain(1 + i, {shape({0, 0, 0}, {2, 1, 3})},
                                    transform({-8 + 8 * static_cast<float>(i), 3, 0}), kHull)),
                  0);
    for (int tick = 0; tick < 180; ++tick) {
        const float t = static_cast<float>(tick) / 60.0f;
        // The hulls are moved before each step on an ellipse. The velocity handed over is the
        // derivative of the position: 4 sin(t) gives 4 cos(t), and 6 cos(t) gives -6 sin(t).
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(host.place(1 + i, transform({-8 + 8 * static_cast<float>(i) + 4 * std::sin(t),
                                                   3, 6 * std::cos(t)},
                                                  {4 * std::cos(t), 0, -6 * std::sin(t)})),
                      0);
        // Body 470 is the piece with i = 5. It is off for the 30 steps of ticks 90 to 119 and then
        // returns, so removal and re-entry are part of what must repeat.
        if (tick == 90) {
            EXPECT_EQ(host.set_active(470, 0), 0);
        }
        if (tick == 120) {
            EXPECT_EQ(host.set_active(470, 1), 0);
        }
        const Events events = host.step();
        stream.insert(stream.end(), events.stream.begin(), events.stream.end());
    }
    return stream;
}

// The first world is gone before the second is made, so the peak may rise by the 24 bodies of one
// scene only: 1 heightfield, 20 pieces and 3 hulls.
TEST(HostPhysicsScenes, TheSameCallsGiveTheSameBytesAndCountersBalance) {
    const std::size_t bodies = getLivePhysicsRigidBodyCount();
    const std::size_t worlds = getLivePhysicsWorldCount();
    const std::size_t body_peak = getPeakPhysicsRigidBodyCount();
    const std::vector<unsigned char> first = run_scene();
    // Blocks of many sizes stay allocated during the second run, so its objects are likely to get
    // other addresses. An order that depends on pointers could then show as different bytes.
    std::vector<std::vector<char>> clutter;
    for (int i = 0; i < 300; ++i)
        clutter.emplace_back(24 + (i * 53) % 300);
    const std::vector<unsigned char> second = run_scene();
    // Guards against two streams that are equal because hardly anything was reported.
    EXPECT_GT(first.size(), 50000u);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(getLivePhysicsRigidBodyCount(), bodies);
    EXPECT_EQ(getLivePhysicsWorldCount(), worlds);
    EXPECT_EQ(getPeakPhysicsRigidBodyCount(), std::max(body_peak, bodies + 24));
}

}  // namespace

}  // namespace host_physics_scenarios_test
