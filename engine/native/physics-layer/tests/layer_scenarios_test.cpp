// Behaviour of the layer on Bullet: filtering, kinematic bodies, contact reporting, activation,
// heightfield conventions, shapes, event order, determinism and the process-wide counters.
// Groups and masks are the game's (arena 1/0xc6, terrain 8/0xc4, hull 2/0x11, shield 32/4,
// plasma 4/0x3b, deployable debris 256/9).

#include "layer_testing.h"
#include "layer_world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace layer_scenarios_test {

namespace {

using namespace layer_test;

// The mask 0xc6 holds groups 2, 4, 64 and 128, so arena accepts hulls and plasma but not debris
// (256). Debris still lands on it because the debris mask holds group 1.
constexpr std::uint32_t kArena = 1, kArenaMask = 0xc6;
// Terrain and hulls ignore each other: 0xc4 lacks group 2 and the hull mask 0x11 lacks group 8. A
// test that needs such a pair has to widen one of the masks.
constexpr std::uint32_t kTerrain = 8, kTerrainMask = 0xc4;
constexpr std::uint32_t kHull = 2, kHullMask = 0x11;
constexpr std::uint32_t kShield = 32, kShieldMask = 4;
// 0x3b is 1 + 2 + 8 + 16 + 32, which covers arena, hull, terrain and shield.
constexpr std::uint32_t kPlasma = 4, kPlasmaMask = 0x3b;
constexpr std::uint32_t kDebris = 256, kDebrisMask = 9;

// Zero mass without the kinematic flag makes a static body, which sends no updates.
BodySpec arena(void* user) {
    return {user, kArena, kArenaMask, 0.0f};
}
// The fifth field makes the body kinematic: despite its mass of 200 it stays where it is placed
// and is not moved by gravity or contacts.
BodySpec hull(void* user) {
    return {user, kHull, kHullMask, 200.0f, true};
}
BodySpec plasma(void* user) {
    return {user, kPlasma, kPlasmaMask, 0.0f, true};
}
// The sixth field switches contact response off; contacts are still reported, but they push
// nothing.
BodySpec shield(void* user) {
    return {user, kShield, kShieldMask, 0.0f, true, true};
}
// The one dynamic body among these helpers: it falls, rests on arena and terrain, and stops
// sending updates once it is asleep.
BodySpec debris(void* user) {
    return {user, kDebris, kDebrisMask, 280.0f};
}

// The second argument holds half extents, so this is a cube of side 1 that rests with its centre
// 0.5 above a surface.
const std::vector<PhysicsLibraryBox> kUnitBox = {box({0, 0, 0}, {0.5f, 0.5f, 0.5f})};

// A flat 5 x 5 heightfield at height 0 with 2-unit spacing, grid (0, 0) at (-4, -4).
PhysicsLibraryBody* flat_ground(const World& world, void* user) {
    // Five samples 2 units apart span 8 units, so the ground covers -4 to 4 in x and z; bodies
    // meant to land on it must start within that square.
    return make_heightfield(world, user, kTerrain, kTerrainMask, std::vector<float>(25, 0.0f), 5, 5,
                            2.0f, -4.0f, -4.0f);
}

// Height is the y component. A body without an update in this step fails the check here and yields
// NAN, which also makes the caller's comparison fail. Use it only where the body must still be
// awake.
float height_of(const Step& step, void* user) {
    const Update* u = step.update_of(user);
    EXPECT_NE(u, nullptr);
    return u ? u->state.position[1] : NAN;
}

// p_A = p_B + n * d holds for every point when the normal points from B toward A.
void expect_normals_point_from_second_to_first(const Collision& c) {
    // A negative distance means overlap: with normal (0, 1, 0) and d = -0.5, the point on the
    // first body lies 0.5 below the point on the second. A normal of the wrong sign would miss by
    // twice the depth.
    for (const auto& p : c.contacts)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(p.point_on_first[axis],
                        p.point_on_second[axis] + p.normal[axis] * p.distance, 1e-3f);
}

TEST(LayerCounters, LiveAndPeakFollowCreationsAndDestructions) {
    // The counters are shared by the whole process, so other tests may already have moved them.
    // Everything below is measured against these starting values.
    const std::size_t bodies0 = getLivePhysicsRigidBodyCount();
    const std::size_t worlds0 = getLivePhysicsWorldCount();
    const std::size_t body_peak0 = getPeakPhysicsRigidBodyCount();
    const std::size_t world_peak0 = getPeakPhysicsWorldCount();
    {
        World a;
        EXPECT_EQ(getLivePhysicsWorldCount(), worlds0 + 1);
        PhysicsLibraryBody* first = make_body(a, arena(tag(1)), kUnitBox, {0, 0, 0});
        make_body(a, hull(tag(2)), kUnitBox, {5, 0, 0});
        flat_ground(a, tag(3));
        // The heightfield counts as one body, just like the two box bodies.
        EXPECT_EQ(getLivePhysicsRigidBodyCount(), bodies0 + 3);
        deletePhysicsRigidBody(a.get(), first);
        EXPECT_EQ(getLivePhysicsRigidBodyCount(), bodies0 + 2);
        {
            World b;
            make_body(b, debris(tag(4)), kUnitBox, {0, 3, 0});
            make_body(b, debris(tag(5)), kUnitBox, {0, 6, 0});
            make_body(b, debris(tag(6)), kUnitBox, {0, 9, 0});
            EXPECT_EQ(getLivePhysicsWorldCount(), worlds0 + 2);
            // Two bodies are left in a and three are in b, which makes five: the highest number
            // alive at once in this test.
            EXPECT_EQ(getLivePhysicsRigidBodyCount(), bodies0 + 5);
            // b goes with its three bodies still inside.
        }
        // Destroying world b has to take its remaining bodies out of the live count, although
        // nobody deleted them one by one.
        EXPECT_EQ(getLivePhysicsRigidBodyCount(), bodies0 + 2);
        EXPECT_EQ(getLivePhysicsWorldCount(), worlds0 + 1);
    }
    EXPECT_EQ(getLivePhysicsRigidBodyCount(), bodies0);
    EXPECT_EQ(getLivePhysicsWorldCount(), worlds0);
    // Peaks do not fall back when bodies and worlds go. The maximum with the starting peak is
    // needed because an earlier test may have reached more than this one does.
    EXPECT_EQ(getPeakPhysicsRigidBodyCount(), std::max(body_peak0, bodies0 + 5));
    EXPECT_EQ(getPeakPhysicsWorldCount(), std::max(world_peak0, worlds0 + 2));
}

TEST(LayerBodies, MalformedBoxesAndMassesAreRefused) {
    World world;
    struct Case {
        const char* name;
        PhysicsLibraryBox box;
        float mass;
        bool accepted;
    };
    // Equal corners on y give a half extent of 0, which fails the `half > 0` test in
    // box_record_valid.
    PhysicsLibraryBox flat = box({0, 0, 0}, {1, 1, 1});
    flat.maximum[1] = flat.minimum[1];
    // Swapping the x corners gives a half extent of -1. It is refused and not silently turned the
    // right way round.
    PhysicsLibraryBox inverted = box({0, 0, 0}, {1, 1, 1});
    std::swap(inverted.minimum[0], inverted.maximum[0]);
    PhysicsLibraryBox nan_center = box({NAN, 0, 0}, {1, 1, 1});
    PhysicsLibraryBox infinite = box({0, 0, 0}, {INFINITY, 1, 1});
    // Edges of the rules: -0.0 compares equal to zero and is accepted, while -1e-45f, the smallest
    // negative float, is refused. A ramp needs exactly one axis of -1 or +1, other kinds need both
    // at 0, and 4 is no known kind. The tiny box passes because its half extent is still above
    // zero.
    const Case cases[] = {
        {"box", box({0, 0, 0}, {1, 1, 1}), 0.0f, true},
        {"negative zero mass", box({0, 0, 0}, {1, 1, 1}), -0.0f, true},
        {"negative mass", box({0, 0, 0}, {1, 1, 1}), -1e-45f, false},
        {"nan mass", box({0, 0, 0}, {1, 1, 1}), NAN, false},
        {"flat", flat, 0.0f, false},
        {"inverted", inverted, 0.0f, false},
        {"nan centre", nan_center, 0.0f, false},
        {"infinite extent", infinite, 0.0f, false},
        {"unknown kind", box({0, 0, 0}, {1, 1, 1}, 4), 0.0f, false},
        {"ramp (0, -1)", box({0, 0, 0}, {1, 1, 1}, kPhysicsLibraryRamp, 0, -1), 0.0f, true},
        {"ramp (1, 1)", box({0, 0, 0}, {1, 1, 1}, kPhysicsLibraryRamp, 1, 1), 0.0f, false},
        {"ramp (0, 0)", box({0, 0, 0}, {1, 1, 1}, kPhysicsLibraryRamp, 0, 0), 0.0f, false},
        {"ramp (2, 0)", box({0, 0, 0}, {1, 1, 1}, kPhysicsLibraryRamp, 2, 0), 0.0f, false},
        {"box with a slope", box({0, 0, 0}, {1, 1, 1}, kPhysicsLibraryBox, 1, 0), 0.0f, false},
        {"sphere with a slope", box({0, 0, 0}, {1, 1, 1}, kPhysicsLibrarySphere, 0, 1), 0.0f,
         false},
        {"tiny box", box({0, 0, 0}, {1e-30f, 1, 1}), 1.0f, true},
    };
    for (const Case& c : cases) {
        PhysicsLibraryBody* body =
            createPhysicsRigidBodyFromAABBs(world.get(), tag(1), 1, 1, &c.box, 1, c.mass, 0);
        EXPECT_EQ(body != nullptr, c.accepted) << c.name;
        // An accepted body is removed at once, so no case can influence the next one.
        if (body != nullptr) deletePhysicsRigidBody(world.get(), body);
    }
    // Sixteen records are the limit: the same array is refused with a count of 17, accepted with
    // 16 and refused with 0.
    const std::vector<PhysicsLibraryBox> seventeen(17, box({0, 0, 0}, {1, 1, 1}));
    EXPECT_EQ(
        createPhysicsRigidBodyFromAABBs(world.get(), tag(1), 1, 1, seventeen.data(), 17, 1.0f, 0),
        nullptr);
    EXPECT_NE(
        createPhysicsRigidBodyFromAABBs(world.get(), tag(1), 1, 1, seventeen.data(), 16, 1.0f, 0),
        nullptr);
    EXPECT_EQ(
        createPhysicsRigidBodyFromAABBs(world.get(), tag(1), 1, 1, seventeen.data(), 0, 1.0f, 0),
        nullptr);
    // The last argument is a flag; 0 is accepted above, and the value 2 is refused even though the
    // box and the mass are fine.
    EXPECT_EQ(
        createPhysicsRigidBodyFromAABBs(world.get(), tag(1), 1, 1, seventeen.data(), 1, 1.0f, 2),
        nullptr);
}

TEST(LayerBodies, MalformedHeightfieldsAreRefused) {
    World world;
    const std::vector<float> four = {0, 1, 2, 3};
    // Tells whether the call produced a body and deletes it again, so the cases stay independent.
    const auto create = [&](const float* heights, std::uint32_t columns, std::uint32_t rows,
                            float spacing, float lowest, float highest) {
        PhysicsLibraryBody* body = createPhysicsRigidBodyFromHeightfield(
            world.get(), tag(1), 8, 4, heights, columns, rows, spacing, lowest, highest);
        const bool made = body != nullptr;
        if (made) deletePhysicsRigidBody(world.get(), body);
        return made;
    };
    EXPECT_TRUE(create(four.data(), 2, 2, 1.0f, 0.0f, 3.0f));
    // The declared range may be wider than the samples, here -1 to 5 around 0 to 3; it must not be
    // narrower.
    EXPECT_TRUE(create(four.data(), 2, 2, 1.0f, -1.0f, 5.0f));
    EXPECT_FALSE(create(four.data(), 2, 2, 1.0f, 0.0f, 2.5f));  // a sample above the maximum
    // A grid needs at least two samples in both directions, since one column or one row encloses
    // no cell. Both of these counts match the four samples, so the shape alone is the reason for
    // refusal.
    EXPECT_FALSE(create(four.data(), 1, 4, 1.0f, 0.0f, 3.0f));
    EXPECT_FALSE(create(four.data(), 4, 1, 1.0f, 0.0f, 3.0f));
    EXPECT_FALSE(create(four.data(), 2, 2, 0.0f, 0.0f, 3.0f));
    EXPECT_FALSE(create(four.data(), 2, 2, NAN, 0.0f, 3.0f));
    // The lowest height is above the highest.
    EXPECT_FALSE(create(four.data(), 2, 2, 1.0f, 3.0f, 0.0f));
    EXPECT_FALSE(create(nullptr, 2, 2, 1.0f, 0.0f, 3.0f));
}

// Bullet's own filter needs both masks to accept; these pairs need only one.
TEST(LayerFilter, EitherSidesMaskAdmitsAPair) {
    World world;
    void* ground = tag(1);
    void* solid = tag(2);
    void* on_ground = tag(3);
    void* on_solid = tag(4);
    flat_ground(world, ground);
    // The block spans y from 0 to 2, so a unit cube comes to rest on it with its centre at 2.5.
    make_body(world, arena(solid), {box({0, 0, 0}, {2, 1, 2})}, {20, 1, 0});
    make_body(world, debris(on_ground), kUnitBox, {0, 3, 0});
    make_body(world, debris(on_solid), kUnitBox, {20, 4, 0});
    bool ground_touched = false;
    bool solid_touched = false;
    Step last;
    for (int i = 0; i < 180; ++i) {
        last = world.step();
        // The flags gather over all steps, because a body that has fallen asleep no longer reports
        // its contact in the last one.
        ground_touched = ground_touched || last.collision_of(ground, on_ground) != nullptr;
        solid_touched = solid_touched || last.collision_of(solid, on_solid) != nullptr;
        EXPECT_EQ(last.collision_of(ground, on_solid), nullptr);
    }
    EXPECT_TRUE(ground_touched);
    EXPECT_TRUE(solid_touched);
    // height_of would fail for a body that is asleep by now, so the last height seen is used.
    EXPECT_NEAR(world.last_height(on_ground), 0.5f, 0.05f);
    EXPECT_NEAR(world.last_height(on_solid), 2.5f, 0.05f);

    // Plasma against a hull: the plasma mask holds the hull's group, not the other way round.
    void* bolt = tag(5);
    void* ship = tag(6);
    void* other_ship = tag(7);
    // The ship spans x 48 to 52 and the other ship 50 to 54, while the bolt spans 50.68 to 51.32.
    // All three overlap, so the filter alone decides which pairs are reported.
    make_body(world, hull(ship), {box({0, 0, 0}, {2, 1, 3})}, {50, 10, 0});
    make_body(world, plasma(bolt), {box({0, 0, 0}, {0.32f, 0.32f, 0.85f})}, {51, 10, 2});
    make_body(world, hull(other_ship), {box({0, 0, 0}, {2, 1, 3})}, {52, 10, 0});
    const Step step = world.step();
    const Collision* hit = step.collision_of(bolt, ship);
    ASSERT_NE(hit, nullptr);
    EXPECT_LT(hit->deepest(), 0.0f);
    EXPECT_NE(step.collision_of(bolt, other_ship), nullptr);
    // Two hulls overlapping: neither mask holds group 2.
    EXPECT_EQ(step.collision_of(ship, other_ship), nullptr);
}

TEST(LayerFilter, APairNeitherMaskAcceptsPassesThrough) {
    World world;
    void* floor = tag(1);
    void* falling = tag(2);
    // A static body of the hull's group: debris looks only for groups 1 and 8.
    make_body(world, {floor, kHull, kHullMask, 0.0f}, {box({0, 0, 0}, {5, 1, 5})}, {0, -1, 0});
    // The floor's mask 0x11 does not hold group 256 and the debris mask 9 does not hold group 2,
    // so both sides reject the pair.
    make_body(world, debris(falling), kUnitBox, {0, 2, 0});
    Step last;
    for (int i = 0; i < 90; ++i) {
        last = world.step();
        EXPECT_FALSE(last.touches(falling));
    }
    // The floor spans y from -2 to 0; a centre below -2 shows that the cube went through it and
    // did not just sink in.
    EXPECT_LT(height_of(last, falling), -2.0f);
}

TEST(LayerKinematic, AHullReportsExactlyThePoseAndVelocityItWasGiven) {
    World world;
    void* ship = tag(1);
    void* wall = tag(2);
    make_body(world, arena(wall), {box({0, 0, 0}, {1, 4, 4})}, {10, 0, 0});
    // Quaternions are stored with w first, so this is a quarter turn about the y axis, and {1, 0,
    // 0, 0} below is no rotation.
    const float turned[4] = {0.70710677f, 0.0f, 0.70710677f, 0.0f};
    PhysicsLibraryBody* body = make_body(world, hull(ship), {box({0, 0, 0}, {1, 1, 2})}, {0, 5, 0},
                                         {3.5f, 0.0f, -1.25f}, turned);
    const float spin[3] = {0.0f, 0.75f, 0.0f};
    setPhysicsRigidBodyAngularVelocity(body, spin);
    // Fields are position, rotation, linear velocity and angular velocity. They are compared bit
    // for bit, so even a renormalised quaternion or a rounding in the last place would fail.
    const PhysicsLibraryUpdate expected{
        {0, 5, 0}, {0.70710677f, 0, 0.70710677f, 0}, {3.5f, 0, -1.25f}, {0, 0.75f, 0}};
    // The velocity of 3.5 along x must not carry the body away: a kinematic body changes position
    // when it is placed, not by being stepped.
    for (int i = 0; i < 30; ++i) {
        const Step step = world.step();
        ASSERT_EQ(step.updates.size(), 1u);  // the wall is static and says nothing
        EXPECT_TRUE(same_bits(&step.updates[0].state, &expected, sizeof expected)) << i;
        EXPECT_TRUE(step.collisions.empty());
    }
    // Moved into the wall: a record, and still exactly where it was put.
    const float straight[4] = {1, 0, 0, 0};
    // The ship's right face is now at 10.5 and the wall's left face at 9, so they overlap by 1.5
    // along x, the shortest way out.
    place(body, {9.5f, 0, 0}, {-2.0f, 0.5f, 0.0f}, straight);
    // place() is given no angular velocity, so the spin of 0.75 set earlier has to remain.
    const PhysicsLibraryUpdate moved{{9.5f, 0, 0}, {1, 0, 0, 0}, {-2.0f, 0.5f, 0}, {0, 0.75f, 0}};
    for (int i = 0; i < 5; ++i) {
        const Step step = world.step();
        const Collision* touch = step.collision_of(ship, wall);
        ASSERT_NE(touch, nullptr) << i;
        EXPECT_NEAR(touch->deepest(), -1.5f, 0.01f);
        expect_normals_point_from_second_to_first(*touch);
        ASSERT_EQ(step.updates.size(), 1u);
        EXPECT_TRUE(same_bits(&step.updates[0].state, &moved, sizeof moved)) << i;
    }
}

TEST(LayerContactResponse, ADynamicSphereWithoutResponseFallsThroughReportingEveryStep) {
    World world;
    void* slab = tag(1);
    void* ball = tag(2);
    make_body(world, arena(slab), {box({0, 0, 0}, {5, 1, 5})}, {0, 0, 0});
    // The last two flags read: not kinematic, no contact response. The ball has radius 0.5 and
    // starts 0.5 clear of the slab's top at y = 1, moving down at 5.
    make_body(world, {ball, kDebris, kDebrisMask, 1.0f, false, true},
              {box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, kPhysicsLibrarySphere)}, {0, 2, 0}, {0, -5, 0});
    int overlapping_steps = 0;
    for (int i = 0; i < 60; ++i) {
        const Step step = world.step();
        if (step.collision_of(slab, ball) != nullptr) ++overlapping_steps;
        // The loop stops once the ball is well below the slab, so that the count covers the
        // passage and not the fall after it.
        if (height_of(step, ball) < -2.0f) break;
    }
    EXPECT_GT(overlapping_steps, 5);
    const Step after = world.step();
    // The slab's bottom is at -1 and the radius is 0.5, so below -1.5 the ball has left the slab
    // completely.
    EXPECT_LT(height_of(after, ball), -1.5f);
}

TEST(LayerContactResponse, AStillSphereInsideABoxReportsEachStep) {
    // A projectile placed inside a shield: both kinematic, the shield without response.
    World world;
    void* ship_shield = tag(1);
    void* bolt = tag(2);
    // Although the record gives corners, a sphere takes its radius from the largest half extent: 6
    // here.
    make_body(world, shield(ship_shield), {box({0, 0, 0}, {6, 6, 6}, kPhysicsLibrarySphere)},
              {0, 10, 0});
    PhysicsLibraryBody* body =
        make_body(world, plasma(bolt), {box({0, 0, 0}, {0.32f, 0.32f, 0.85f})}, {2, 11, 1});
    // The bolt's centre is about 2.45 from the sphere's centre, which leaves about 3.55 to the
    // surface; hence a depth beyond 3. Nothing moves between steps, yet each of the three must
    // report the pair.
    for (int i = 0; i < 3; ++i) {
        const Step step = world.step();
        const Collision* inside = step.collision_of(ship_shield, bolt);
        ASSERT_NE(inside, nullptr);
        EXPECT_LT(inside->deepest(), -3.0f);
    }
    // At x = 20 the bolt is far outside the radius of 6, and the old contact has to vanish in the
    // very next step.
    place(body, {20, 11, 1});
    EXPECT_EQ(world.step().collision_of(ship_shield, bolt), nullptr);
}

TEST(LayerActivation, ASwitchedOffBodyIsSilentAndReturnsFromThePoseSetMeanwhile) {
    World world;
    void* wall = tag(1);
    void* ship = tag(2);
    void* rock = tag(3);
    make_body(world, arena(wall), {box({0, 0, 0}, {4, 4, 4})}, {0, 0, 0});
    // The ship starts inside the wall, so while it is off the absence of collision records is due
    // to the switch and not to distance.
    PhysicsLibraryBody* kinematic = make_body(world, hull(ship), kUnitBox, {0, 0, 0});
    PhysicsLibraryBody* dynamic = make_body(world, debris(rock), kUnitBox, {20, 10, 0});
    setPhysicsWorldBodyActive(world.get(), kinematic, kHull, kHullMask, 0);
    setPhysicsWorldBodyActive(world.get(), dynamic, kDebris, kDebrisMask, 0);
    for (int i = 0; i < 10; ++i) {
        const Step step = world.step();
        EXPECT_TRUE(step.updates.empty());
        EXPECT_TRUE(step.collisions.empty());
    }
    // Moved while off, deeper into the wall: still nothing.
    place(kinematic, {1, 1, 0}, {0, 0, 7});
    // Poses set while a body is off must be stored, although no update reports them until it is
    // switched on again.
    place(dynamic, {30, 10, 0});
    EXPECT_TRUE(world.step().updates.empty());
    setPhysicsWorldBodyActive(world.get(), kinematic, kHull, kHullMask, 1);
    setPhysicsWorldBodyActive(world.get(), dynamic, kDebris, kDebrisMask, 1);
    // Both bodies have to be back in the first step after the switch, with no step of delay.
    const Step back = world.step();
    const Update* ship_update = back.update_of(ship);
    ASSERT_NE(ship_update, nullptr);
    EXPECT_EQ(ship_update->state.position[0], 1.0f);
    EXPECT_EQ(ship_update->state.linear_velocity[2], 7.0f);
    EXPECT_NE(back.collision_of(wall, ship), nullptr);
    const Update* rock_update = back.update_of(rock);
    ASSERT_NE(rock_update, nullptr);  // woken on its return, falling from where it was put
    EXPECT_EQ(rock_update->state.position[0], 30.0f);
    // Falling less than 0.1 fits a single step of gravity. If speed had built up while the rock
    // was off, it would be lower.
    EXPECT_LT(rock_update->state.position[1], 10.0f);
    EXPECT_GT(rock_update->state.position[1], 9.9f);
}

TEST(LayerEvents, UpdatesComeFirstInCreationOrderThenRecords) {
    World world;
    make_body(world, arena(tag(9)), {box({0, 0, 0}, {50, 1, 50})}, {0, 0, 0});
    // The arena's top is at y = 1 and a hull centred there reaches down to 0.5, so the first step
    // is certain to have collision records to order against the updates.
    PhysicsLibraryBody* a = make_body(world, hull(tag(1)), kUnitBox, {0, 1, 0});
    make_body(world, debris(tag(2)), kUnitBox, {5, 3, 0});
    make_body(world, hull(tag(3)), kUnitBox, {10, 1, 0});
    const Step first = world.step();
    ASSERT_EQ(first.updates.size(), 3u);
    EXPECT_EQ(first.updates[0].user, tag(1));
    EXPECT_EQ(first.updates[1].user, tag(2));
    EXPECT_EQ(first.updates[2].user, tag(3));
    EXPECT_FALSE(first.collisions.empty());
    EXPECT_FALSE(first.update_after_collision);
    deletePhysicsRigidBody(world.get(), a);
    // The new body must go to the end of the order and not into the place the deleted one left,
    // hence 2, 3, 4 below.
    make_body(world, hull(tag(4)), kUnitBox, {15, 1, 0});
    const Step second = world.step();
    ASSERT_EQ(second.updates.size(), 3u);
    EXPECT_EQ(second.updates[0].user, tag(2));
    EXPECT_EQ(second.updates[1].user, tag(3));
    EXPECT_EQ(second.updates[2].user, tag(4));
}

TEST(LayerEvents, ADynamicBodyAtRestFallsAsleepAndFallsSilent) {
    World world;
    void* ground = tag(1);
    void* rock = tag(2);
    flat_ground(world, ground);
    // The cube starts 0.1 above its resting height of 0.5, so it settles quickly.
    make_body(world, debris(rock), kUnitBox, {0, 0.6f, 0});
    int step_count = 0;
    bool asleep = false;
    // A missing update is the sign of sleep. The limit of 600 steps keeps a body that never rests
    // from looping forever; the assertion below then fails.
    while (step_count < 600 && !asleep) {
        const Step step = world.step();
        asleep = step.update_of(rock) == nullptr;
        ++step_count;
    }
    ASSERT_TRUE(asleep);
    // Resting and asleep: no updates, and the stale contact of the resting pair is not reported.
    for (int i = 0; i < 10; ++i) {
        const Step step = world.step();
        EXPECT_TRUE(step.updates.empty());
        EXPECT_TRUE(step.collisions.empty());
    }
}

// 4 columns by 2 rows, each row 0, 0, 3, 3, spacing 4: over the last cell the ground is 3 higher
// than over the first. Read with rows and columns swapped, x would end at 4 and the box over the
// last cell would fall past the terrain.
TEST(LayerHeightfield, SamplesRunAlongXFirst) {
    World world;
    void* ground = tag(1);
    void* over_first = tag(2);
    void* over_last = tag(3);
    // Without an origin the grid starts at (0, 0), so the columns stand at x = 0, 4, 8 and 12. The
    // ground is flat at 0 up to x = 4, climbs to 3 at x = 8 and stays there.
    make_heightfield(world, ground, kTerrain, kTerrainMask, {0, 0, 3, 3, 0, 0, 3, 3}, 4, 2, 4.0f);
    make_body(world, debris(over_first), kUnitBox, {2, 2, 2});
    make_body(world, debris(over_last), kUnitBox, {10, 5, 2});
    Step last;
    // Long enough for both cubes to settle, but they must still be awake at the end, because
    // height_of needs an update in the last step.
    for (int i = 0; i < 150; ++i)
        last = world.step();
    const float first_y = height_of(last, over_first);
    const float last_y = height_of(last, over_last);
    EXPECT_NEAR(first_y, 0.5f, 0.05f);
    EXPECT_NEAR(last_y - first_y, 3.0f, 0.05f);
}

// One cell with only h11 raised by 4: along the diagonal from h10 to h01 the lower triangle
// stays flat. A narrow box whose bottom is 0.5 above zero touches nothing at fractions
// (0.3, 0.3) and touches at (0.8, 0.8), where the surface stands at 2.4. The other diagonal would
// put the surface at 1.2 at (0.3, 0.3).
TEST(LayerHeightfield, CellsSplitAlongTheDiagonalFromH10ToH01) {
    World world;
    void* ground = tag(1);
    // The probe is given the terrain group as its mask. The usual hull and terrain masks would
    // both reject this pair, and the first check would then pass for the wrong reason.
    void* probe = tag(2);
    make_heightfield(world, ground, kTerrain, kTerrainMask, {0, 0, 0, 4}, 2, 2, 10.0f);
    // A heightfield is a surface: the probe reaches from 0.5 up to 4.5 so that a raised surface
    // passes through it.
    PhysicsLibraryBody* body = make_body(world, {probe, kHull, kTerrain, 0.0f, true},
                                         {box({0, 0, 0}, {0.1f, 2.0f, 0.1f})}, {3, 2.5f, 3});
    // At (3, 3) the fractions add up to 0.6, less than 1, so the point lies in the flat triangle,
    // 0.5 below the probe's bottom.
    EXPECT_EQ(world.step().collision_of(ground, probe), nullptr);
    // At (8, 8) the raised triangle has height 4 * (0.8 + 0.8 - 1) = 2.4, which lies within the
    // probe's span of 0.5 to 4.5.
    place(body, {8, 2.5f, 8});
    const Step step = world.step();
    const Collision* touch = step.collision_of(ground, probe);
    ASSERT_NE(touch, nullptr);
    EXPECT_LT(touch->deepest(), 0.0f);
}

// Direction in which a ramp climbs; one of the two is -1 or +1 and the other is 0.
struct RampCase {
    std::int32_t slope_x;
    std::int32_t slope_z;
};

// A ramp of centre (0, 10, 0) and half extents (4, 2, 4): the top climbs from 8 at the low edge
// to 12 at the high edge. A probe 0.1 under the surface two units toward the slope touches; the
// same height on the other side hangs in the air; lowered there it touches again.
TEST(LayerShapes, ARampRisesTowardItsSlopeAxis) {
    const RampCase cases[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const RampCase& c : cases) {
        // A fresh world for each direction, so no contact from the previous ramp can carry over.
        World world;
        void* ramp = tag(1);
        void* probe = tag(2);
        make_body(world, arena(ramp),
                  {box({0, 0, 0}, {4, 2, 4}, kPhysicsLibraryRamp, c.slope_x, c.slope_z)},
                  {0, 10, 0});
        // The top climbs 4 over a length of 8, so two units toward the slope it is at 10 + 2 * 0.5
        // = 11. The probe's bottom is at 10.9.
        PhysicsLibraryBody* body =
            make_body(world, hull(probe), {box({0, 0, 0}, {0.05f, 0.05f, 0.05f})},
                      {2.0f * c.slope_x, 10.95f, 2.0f * c.slope_z});
        // Each call advances the world by one step. A record alone is not enough: its points may
        // still have a positive distance, which means near but not touching.
        const auto touching = [&] {
            const Step step = world.step();
            const Collision* touch = step.collision_of(ramp, probe);
            return touch != nullptr && touch->deepest() < 0.0f;
        };
        EXPECT_TRUE(touching()) << c.slope_x << "," << c.slope_z;
        // On the low side the surface is at 9, so a bottom at 10.9 is clear of it. A full box, or
        // a ramp climbing the wrong way, would touch here.
        place(body, {-2.0f * c.slope_x, 10.95f, -2.0f * c.slope_z});
        EXPECT_FALSE(touching()) << c.slope_x << "," << c.slope_z;
        // The bottom is now at 8.9, again 0.1 under the surface, which shows that the low side is
        // solid as well.
        place(body, {-2.0f * c.slope_x, 8.95f, -2.0f * c.slope_z});
        EXPECT_TRUE(touching()) << c.slope_x << "," << c.slope_z;
    }
}

// Outer surfaces sit exactly on the given extents: no margin outside the ramp, and a box thinner
// than Bullet's default margin rests on its true face.
TEST(LayerShapes, SurfacesMatchTheGivenExtents) {
    World world;
    void* ramp = tag(1);
    void* probe = tag(2);
    make_body(world, arena(ramp), {box({0, 0, 0}, {4, 2, 4}, kPhysicsLibraryRamp, 1, 0)},
              {0, 10, 0});
    // Under the flat bottom face (y = 8): 0.03 clear, then 0.03 inside.
    PhysicsLibraryBody* body =
        make_body(world, hull(probe), {box({0, 0, 0}, {0.05f, 0.05f, 0.05f})}, {0, 7.92f, 0});
    {
        const Step step = world.step();
        const Collision* touch = step.collision_of(ramp, probe);
        // A record is allowed while the bodies are merely close, as long as no point has a
        // negative distance.
        if (touch != nullptr) {
            EXPECT_GE(touch->deepest(), 0.0f);
        }
    }
    place(body, {0, 7.98f, 0});
    {
        const Step step = world.step();
        const Collision* touch = step.collision_of(ramp, probe);
        ASSERT_NE(touch, nullptr);
        // The probe's top is at 8.03 against a face at 8. The tolerance of 0.005 is far below
        // Bullet's default margin of 0.04, so a margin added outside the hull would show.
        EXPECT_NEAR(touch->deepest(), -0.03f, 0.005f);
    }

    void* floor = tag(3);
    void* thin = tag(4);
    void* ball = tag(5);
    // The floor's top is at y = 0, so the resting heights below equal the half height of the thin
    // box and the radius of the ball.
    make_body(world, arena(floor), {box({0, 0, 0}, {10, 1, 10})}, {40, -1, 0});
    // With a half height of 0.01, make_box lowers the margin to 0.005. The default of 0.04 would
    // be larger than the box is thick.
    make_body(world, debris(thin), {box({0, 0, 0}, {0.5f, 0.01f, 0.5f})}, {38, 0.5f, 0});
    make_body(world, debris(ball), {box({0, 0, 0}, {0.3f, 0.3f, 0.3f}, kPhysicsLibrarySphere)},
              {42, 1.0f, 0});
    Step last;
    // As above, both bodies have to be settled but still awake when the loop ends.
    for (int i = 0; i < 120; ++i)
        last = world.step();
    EXPECT_NEAR(height_of(last, thin), 0.01f, 0.005f);
    EXPECT_NEAR(height_of(last, ball), 0.3f, 0.01f);
}

// Two 4 x 4 grids of unit boxes, the kinematic one 0.3 above the static one: 16 deep pairs of
// 4 points each (0.7 deep) and touching neighbours, more than 100 points in all.
TEST(LayerContacts, ACompoundThroughACompoundGivesOneRecordOfTheHundredDeepest) {
    World world;
    // Sixteen unit cubes side by side, centred at -1.5 to 1.5 in x and z, form a slab of 4 x 1 x
    // 4. Sixteen is also the largest number of boxes a body accepts.
    std::vector<PhysicsLibraryBox> grid;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            grid.push_back(box({static_cast<float>(i) - 1.5f, 0, static_cast<float>(j) - 1.5f},
                               {0.5f, 0.5f, 0.5f}));
    void* solid = tag(1);
    void* ship = tag(2);
    make_body(world, arena(solid), grid, {0, 0, 0});
    make_body(world, hull(ship), grid, {0, 0.3f, 0});
    for (int i = 0; i < 3; ++i) {
        const Step step = world.step();
        // Many child pairs touch, but they belong to one pair of bodies and must come out as one
        // record.
        ASSERT_EQ(step.collisions.size(), 1u);
        const Collision& c = step.collisions[0];
        EXPECT_TRUE(c.names(solid, ship));
        ASSERT_EQ(c.contacts.size(), 100u);
        int deep = 0;
        for (const auto& p : c.contacts)
            if (p.distance < -0.6f) ++deep;
        // All 16 * 4 = 64 deep points must survive the cut; the remaining 36 places go to
        // shallower points between neighbours.
        EXPECT_EQ(deep, 64);
        EXPECT_NEAR(c.deepest(), -0.7f, 0.01f);
        expect_normals_point_from_second_to_first(c);
    }
}

// One scene, run twice in the same process with the heap disturbed in between: the streams of
// updates and records match byte for byte.
std::vector<unsigned char> run_scene() {
    // Collects the bytes of all steps in order, so a difference in values, in event order or in
    // the number of events changes the stream.
    std::vector<unsigned char> stream;
    World world;
    std::vector<float> heights;
    // Columns form the inner loop because samples run along x first. The field covers -30 to 30 in
    // both directions.
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column)
            heights.push_back(std::round(2.0f * std::sin(0.7f * static_cast<float>(column)) +
                                         1.5f * std::cos(0.45f * static_cast<float>(row))));
    make_heightfield(world, tag(1), kTerrain, kTerrainMask, heights, 16, 16, 4.0f, -30, -30);
    // Each static body joins a box with a ramp on top, the ramp climbing toward +x for even i and
    // toward -z for odd i, so both branches of the ramp builder take part.
    for (int i = 0; i < 12; ++i)
        make_body(
            world, arena(tag(10 + i)),
            {box({0, 0, 0}, {1.5f, 2.0f, 1.0f}), box({0, 3, 0}, {2, 1, 2}, kPhysicsLibraryRamp,
                                                     i % 2 == 0 ? 1 : 0, i % 2 == 0 ? 0 : -1)},
            {-25.0f + 4.5f * static_cast<float>(i), 1.0f, static_cast<float>(i % 3) * 8.0f});
    std::vector<PhysicsLibraryBody*> rocks;
    // The rocks vary in width, speed and spin, and the small second box off to one side makes them
    // tumble, which yields many differing contacts.
    for (int i = 0; i < 30; ++i) {
        const float fi = static_cast<float>(i);
        PhysicsLibraryBody* rock =
            make_body(world, debris(tag(100 + i)),
                      {box({0, 0, 0}, {0.4f + 0.05f * static_cast<float>(i % 4), 0.3f, 0.5f}),
                       box({0.3f, 0.4f, 0}, {0.2f, 0.2f, 0.2f})},
                      {-20.0f + 1.3f * fi, 6.0f + static_cast<float>(i % 5), -10.0f + 0.9f * fi},
                      {std::sin(fi), 2.0f, std::cos(fi)});
        const float spin[3] = {0.3f * fi, -0.2f, 1.0f};
        setPhysicsRigidBodyAngularVelocity(rock, spin);
        setPhysicsRigidBodyDamping(rock, 0.1f, 0.2f);
        rocks.push_back(rock);
    }
    std::vector<PhysicsLibraryBody*> ships;
    for (int i = 0; i < 4; ++i)
        ships.push_back(make_body(world, hull(tag(200 + i)), {box({0, 0, 0}, {2, 1, 3})},
                                  {static_cast<float>(i) * 10.0f - 15.0f, 4, 0}));
    PhysicsLibraryBody* bolt =
        make_body(world, plasma(tag(300)), {box({0, 0, 0}, {0.3f, 0.3f, 0.8f})}, {0, 4, 0});
    for (int tick = 0; tick < 240; ++tick) {
        const float t = static_cast<float>(tick) * kTick;
        for (int i = 0; i < 4; ++i) {
            const float phase = t + static_cast<float>(i);
            // The ships run along ellipses of 6 by 8 around their own starting x. The velocity
            // passed is the derivative of the position, so the two agree.
            place(ships[i],
                  {static_cast<float>(i) * 10.0f - 15.0f + 6.0f * std::sin(phase), 4.0f,
                   8.0f * std::cos(phase)},
                  {6.0f * std::cos(phase), 0, -8.0f * std::sin(phase)});
        }
        // The bolt advances 0.4 per tick and jumps back to x = -20 every 100 ticks, which ends its
        // contacts abruptly. It is placed even while it is switched off.
        place(bolt, {-20.0f + 0.4f * static_cast<float>(tick % 100), 4.0f, 0}, {24, 0, 0});
        // Off at ticks 0, 37, 74 and so on, and on again five ticks later, so pairs leave and
        // re-enter the world many times.
        if (tick % 37 == 0) setPhysicsWorldBodyActive(world.get(), bolt, kPlasma, kPlasmaMask, 0);
        if (tick % 37 == 5) setPhysicsWorldBodyActive(world.get(), bolt, kPlasma, kPlasmaMask, 1);
        // Removes a rock in the middle of the run and adds another with the same user pointer. The
        // new body may get the old one's memory, which must not affect the order of events.
        if (tick == 120) {
            deletePhysicsRigidBody(world.get(), rocks[7]);
            rocks[7] = make_body(world, debris(tag(107)), kUnitBox, {0, 8, 0});
        }
        const Step step = world.step();
        // Checked after each step, so a broken pair cache is tied to the tick at which it first
        // appears.
        EXPECT_TRUE(drav_physics_layer::pair_cache_consistent(world.get())) << tick;
        stream.insert(stream.end(), step.stream.begin(), step.stream.end());
    }
    return stream;
}

TEST(LayerDeterminism, TheSameCallsGiveTheSameStreams) {
    const std::vector<unsigned char> first = run_scene();
    // Shift where the second run's allocations land.
    std::vector<std::unique_ptr<char[]>> clutter;
    // Blocks of 16 to 415 bytes stay alive during the second run, and freeing every third one
    // leaves holes between them. An order that depended on addresses would be likely to differ.
    for (int i = 0; i < 500; ++i)
        clutter.push_back(std::make_unique<char[]>(16 + (i * 37) % 400));
    for (int i = 0; i < 500; i += 3)
        clutter[i].reset();
    const std::vector<unsigned char> second = run_scene();
    // Two empty or very short streams would also be equal, so a minimum size makes sure that the
    // scene really produced events.
    EXPECT_GT(first.size(), 100000u);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
}

TEST(LayerVariants, IndexZeroRestoresTheCreatedShapesAndUnpreparedIndicesAreRefused) {
    World world;
    void* ground = tag(1);
    void* rock = tag(2);
    // The ledge's mask gets the terrain group added below. Arena and terrain do not accept each
    // other by default, and the pillar would fall through the ground.
    void* ledge = tag(3);
    flat_ground(world, ground);
    // A static ledge whose variant 2 is a tall dynamic pillar.
    PhysicsLibraryBody* body = make_body(world, {ledge, kArena, kArenaMask | kTerrain, 0.0f},
                                         {box({0, 0, 0}, {1, 0.5f, 1})}, {0, 0.5f, 0});
    // Starts as null; the first successful prepare call creates the set and stores it here.
    PhysicsLibraryVariants* variants = nullptr;
    const PhysicsLibraryBox pillar = box({0, 0, 0}, {0.5f, 3, 0.5f});
    // Without a set, index 1 has nothing behind it and is refused. Index 0 is different: it needs
    // no set.
    EXPECT_EQ(selectPhysicsBodyVariant(world.get(), body, variants, 1), kPhysicsLibraryRefused);
    // Index 2 may be prepared while 1 stays empty; the indices need not be filled in order.
    EXPECT_EQ(preparePhysicsBodyVariant(body, &variants, 2, &pillar, 1, 5.0f, 0.1f, 0.1f),
              kPhysicsLibraryOk);
    ASSERT_NE(variants, nullptr);
    // Three refusals: index 4 is out of range, index 0 stands for the shapes the body was created
    // with, and a damping of 1.5 is too large.
    EXPECT_EQ(preparePhysicsBodyVariant(body, &variants, 4, &pillar, 1, 5.0f, 0.1f, 0.1f),
              kPhysicsLibraryRefused);
    EXPECT_EQ(preparePhysicsBodyVariant(body, &variants, 0, &pillar, 1, 5.0f, 0.1f, 0.1f),
              kPhysicsLibraryRefused);
    EXPECT_EQ(preparePhysicsBodyVariant(body, &variants, 1, &pillar, 1, 5.0f, 1.5f, 0.1f),
              kPhysicsLibraryRefused);
    // The refused call for index 1 must not have left a half-prepared variant behind.
    EXPECT_EQ(selectPhysicsBodyVariant(world.get(), body, variants, 1), kPhysicsLibraryRefused);
    EXPECT_EQ(selectPhysicsBodyVariant(world.get(), body, variants, 4), kPhysicsLibraryRefused);
    // Preparing changes nothing: the ledge is still static and silent.
    EXPECT_EQ(world.step().update_of(ledge), nullptr);

    EXPECT_EQ(selectPhysicsBodyVariant(world.get(), body, variants, 2), kPhysicsLibraryOk);
    // The pillar's half height is 3, so it starts 0.01 above the ground, and away from the middle
    // but still within the ground's -4 to 4.
    place(body, {-3, 3.01f, -3});
    Step last;
    for (int i = 0; i < 60; ++i)
        last = world.step();
    // The pillar is dynamic and stands on the ground with its centre 3 up.
    EXPECT_NEAR(height_of(last, ledge), 3.0f, 0.05f);
    // Going back to index 0 has to restore the static state along with the shapes; otherwise the
    // ledge would go on sending updates.
    EXPECT_EQ(selectPhysicsBodyVariant(world.get(), body, variants, 0), kPhysicsLibraryOk);
    place(body, {0, 0.5f, 0});
    // If the pillar were still in place, its top at 3.5 would hold the rock far above the expected
    // 1.5.
    make_body(world, debris(rock), kUnitBox, {0, 5, 0});
    for (int i = 0; i < 120; ++i)
        last = world.step();
    EXPECT_EQ(last.update_of(ledge), nullptr);  // static again
    // The rock rests on the restored ledge, whose top is at 1.
    EXPECT_NEAR(height_of(last, rock), 1.5f, 0.05f);
    // By now the body uses its created shapes again, so the set is released while none of its
    // variants is selected.
    destroyPhysicsBodyVariants(world.get(), variants);
}

TEST(LayerVariants, ASelectedVariantSurvivesItsReleaseUntilTheBodyMoves) {
    World world;
    void* wall = tag(1);
    void* ship = tag(2);
    make_body(world, arena(wall), {box({0, 0, 0}, {1, 1, 1})}, {0, 0, 0});
    // The ship's left face is at 2.5 and the wall's right face at 1, a gap of 1.5. With the wide
    // variant the left face moves to 0.5 and overlaps the wall by 0.5.
    PhysicsLibraryBody* body = make_body(world, hull(ship), kUnitBox, {3, 0, 0});
    PhysicsLibraryVariants* variants = nullptr;
    const PhysicsLibraryBox wide = box({0, 0, 0}, {2.5f, 0.5f, 0.5f});
    ASSERT_EQ(preparePhysicsBodyVariant(body, &variants, 1, &wide, 1, 10.0f, 0, 0),
              kPhysicsLibraryOk);
    EXPECT_EQ(world.step().collision_of(wall, ship), nullptr);
    ASSERT_EQ(selectPhysicsBodyVariant(world.get(), body, variants, 1), kPhysicsLibraryOk);
    EXPECT_NE(world.step().collision_of(wall, ship), nullptr);
    // Re-prepared and then released while selected: the body keeps the wide shape.
    const PhysicsLibraryBox narrow = box({0, 0, 0}, {0.1f, 0.1f, 0.1f});
    // Replaces the stored variant while the body still uses the old one. The narrow box would end
    // at 2.9 and miss the wall, so the contact below shows which shape is in use.
    ASSERT_EQ(preparePhysicsBodyVariant(body, &variants, 1, &narrow, 1, 10.0f, 0, 0),
              kPhysicsLibraryOk);
    destroyPhysicsBodyVariants(world.get(), variants);
    // The body must keep its selected shape alive after the set is gone; otherwise this step would
    // work on freed memory.
    EXPECT_NE(world.step().collision_of(wall, ship), nullptr);
    // Index 0 is accepted with a null set. It returns the body to its created cube, and the gap of
    // 1.5 opens again.
    EXPECT_EQ(selectPhysicsBodyVariant(world.get(), body, nullptr, 0), kPhysicsLibraryOk);
    EXPECT_EQ(world.step().collision_of(wall, ship), nullptr);
}

}  // namespace

}  // namespace layer_scenarios_test
