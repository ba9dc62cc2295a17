// The host's checks and result codes, in the order the service applies them. Bullet behind the
// host unless a test needs to see the calls that reach the library.

#include "drav_core/bits.h"
#include "drav_physics_layer/physics_layer.h"
#include "host_physics_harness.h"
#include "scripted_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace host_physics_refusals_test {

namespace {

using namespace host_physics_test;
using ::testing::Contains;
using ::testing::ElementsAre;

// Half extents of 0.5 on every axis make a box one unit wide centred on its body. Tests copy this
// shape and break one value at a time, so it must keep passing every shape check by itself.
const abi_v1::RawPhysicsShapeV1 kUnit = shape({0, 0, 0}, {0.5f, 0.5f, 0.5f});

// Gives a record that passes every body check, so a refusal in a test comes from the value that
// test changed or from the state of the world. The id is the only part a caller picks; two bodies
// made with the same id in one world collide with code 5.
abi_v1::RawPhysicsBodyV1 valid_body(std::uint32_t id = 1) {
    return plain(id, {kUnit}, transform({0, 0, 0}), kArena);
}

// Code 2 covers a null context, a null gravity and a gravity component that is not finite, and
// none of these creates a world. Code 3 is kept for a second world, asked for while the first is
// alive.
TEST(HostPhysicsWorld, ASecondWorldIsRefusedAndTheFirstStaysIntact) {
    Host host;
    const abi_v1::RawPhysicsVector3V1 gravity{0, -10.5f, 0};
    const abi_v1::RawPhysicsVector3V1 bad{0, NAN, 0};
    EXPECT_EQ(dravProductApplicationHostCreatePhysicsWorldV1(nullptr, &gravity), 2);
    EXPECT_EQ(dravProductApplicationHostCreatePhysicsWorldV1(host.context(), nullptr), 2);
    EXPECT_EQ(dravProductApplicationHostCreatePhysicsWorldV1(host.context(), &bad), 2);
    ASSERT_EQ(host.create_world(), 0);
    // The pointer is kept so that the refused second creation can be shown to leave the same
    // record in place. Body 5 still being found, body 6 being accepted and a step running
    // afterwards show that its contents survive too.
    drav_native::PhysicsWorldRecord* first = host.state().world;
    ASSERT_EQ(host.create(valid_body(5)), 0);
    EXPECT_EQ(host.create_world(), 3);
    EXPECT_EQ(host.state().world, first);
    EXPECT_NE(host.find(5), nullptr);
    EXPECT_EQ(host.create(valid_body(6)), 0);
    host.step();
    dravProductApplicationHostDestroyPhysicsWorldV1(host.context());
    EXPECT_EQ(host.state().world, nullptr);
    dravProductApplicationHostDestroyPhysicsWorldV1(host.context());  // nothing left: no effect
    dravProductApplicationHostDestroyPhysicsWorldV1(nullptr);
    // After a destroy the host accepts a new world, and that world starts with an empty body
    // table, so id 5 from the first one is no longer found.
    EXPECT_EQ(host.create_world(), 0);
    EXPECT_EQ(host.find(5), nullptr);
}

// No world is ever created here, so a call with good arguments answers 4. The calls with one bad
// argument, such as a NAN position, id 0, active value 2 or variant index 4, answer 2, which fixes
// the order: arguments first, then the world.
TEST(HostPhysicsWorld, WithoutAWorldEveryOperationAnswersFourAfterItsArgumentChecks) {
    Host host;
    Events events;
    const auto pose = transform({0, 0, 0});
    const abi_v1::RawPhysicsVector3V1 spin{0, 1, 0};
    const std::vector<std::int32_t> samples = {0, 0, 0, 0};
    const auto field = heightfield(9, samples, 2, 2, 1000);
    // Value initialisation leaves the fields not set below at zero. The id, slot, count, mass and
    // shape have to be valid, or the prepare call would stop at 2 and never show the missing
    // world.
    abi_v1::RawPhysicsBodyVariantV1 variant{};
    variant.body_id = 1;
    variant.variant_slot = 1;
    variant.shape_count = 1;
    variant.mass = 1.0f;
    variant.shapes[0] = kUnit;
    EXPECT_EQ(host.create(valid_body()), 4);
    EXPECT_EQ(host.create(plain(1, {kUnit}, transform({NAN, 0, 0}), kArena)), 2);
    EXPECT_EQ(host.create(compound(1, {kUnit}, pose, kArena)), 4);
    EXPECT_EQ(host.create(field), 4);
    EXPECT_EQ(host.destroy(1), 4);
    EXPECT_EQ(host.destroy(0), 2);
    EXPECT_EQ(host.place(1, pose), 4);
    EXPECT_EQ(dravProductApplicationHostSetPhysicsBodyAngularVelocityV1(host.context(), 1, &spin),
              4);
    EXPECT_EQ(host.set_active(1, 1), 4);
    EXPECT_EQ(host.set_active(1, 2), 2);
    EXPECT_EQ(host.step(events), 4);
    EXPECT_EQ(dravProductApplicationHostPreparePhysicsBodyVariantV1(host.context(), &variant), 4);
    EXPECT_EQ(dravProductApplicationHostSelectPhysicsBodyVariantV1(host.context(), 1, 0), 4);
    EXPECT_EQ(dravProductApplicationHostSelectPhysicsBodyVariantV1(host.context(), 1, 4), 2);
}

TEST(HostPhysicsBodies, The673rdBodyFindsNoSlotUntilOneIsFreed) {
    Host host;
    ASSERT_EQ(host.create_world(), 0);
    // Ids start at 1 because 0 is refused. Filling every slot also depends on the ids being
    // distinct. The literal ids 673 and 674 used further down must stay above kPhysicsBodySlots,
    // or they would answer 5 as duplicates instead of 7.
    for (std::uint32_t id = 1; id <= drav_native::kPhysicsBodySlots; ++id)
        ASSERT_EQ(host.create(valid_body(id)), 0) << id;
    EXPECT_EQ(host.create(valid_body(673)), 7);
    EXPECT_EQ(host.create(valid_body(5)), 5);  // a duplicate is found before the full table
    drav_native::PhysicsBodySlot* freed = host.find(100);
    ASSERT_NE(freed, nullptr);
    // Bodies take slots in order from the start of an empty table, so id 100 sits at index 99.
    EXPECT_EQ(freed, &host.state().world->slots[99]);
    EXPECT_EQ(host.destroy(100), 0);
    // Once freed, the id is unknown, so a second destroy answers 6 and does not touch the slot
    // again.
    EXPECT_EQ(host.destroy(100), 6);
    // With the rest of the table full, the freed slot is the only one the search can return, and
    // body 673 then lands in it. The table is full again after that, so 674 gets 7.
    EXPECT_EQ(dravNativePhysicsFreeBodyV1(host.state().world), freed);
    EXPECT_EQ(host.create(valid_body(673)), 0);
    EXPECT_EQ(host.find(673), freed);
    EXPECT_EQ(host.create(valid_body(674)), 7);
    // Id 0 never names a body, and both lookups accept a null world and return null.
    EXPECT_EQ(dravNativePhysicsFindBodyV1(host.state().world, 0), nullptr);
    EXPECT_EQ(dravNativePhysicsFindBodyV1(nullptr, 1), nullptr);
    EXPECT_EQ(dravNativePhysicsFreeBodyV1(nullptr), nullptr);
}

// Adds to the bit pattern, which for a positive finite float moves that many representable values
// upwards. From 1.0f, one step gives 1 + 2^-23, about 1.00000012. For a negative value the same
// addition would move away from zero, so it would go down.
float next_up(float value, int steps) {
    return drav_core::bit_cast<float>(drav_core::bit_cast<std::uint32_t>(value) +
                                      static_cast<std::uint32_t>(steps));
}

// One row of the body check table: a label for failure messages, a change applied to a valid
// record, and the code expected afterwards. The change is a plain function pointer, so its lambda
// cannot capture anything.
struct BodyCase {
    const char* name;
    void (*change)(abi_v1::RawPhysicsBodyV1&);
    std::int32_t code;
};

// Every body check, each broken alone on an otherwise valid record.
TEST(HostPhysicsBodies, EachBodyCheckRefusesWithTwo) {
    // Accepted rows sit next to refused ones to mark the limits. The orientation is judged by its
    // squared length: 1.0009 passes, while 1.0011 and 0.9989 fail, so the allowed error lies
    // between 0.0009 and 0.0011 above one. Mass -0 equals 0 and passes, yet the smallest negative
    // subnormal does not.
    const BodyCase cases[] = {
        {"valid", [](abi_v1::RawPhysicsBodyV1&) {}, 0},
        {"id 0", [](abi_v1::RawPhysicsBodyV1& b) { b.body_id = 0; }, 2},
        {"no shapes", [](abi_v1::RawPhysicsBodyV1& b) { b.shape_count = 0; }, 2},
        {"nine shapes", [](abi_v1::RawPhysicsBodyV1& b) { b.shape_count = 9; }, 2},
        {"position not finite",
         [](abi_v1::RawPhysicsBodyV1& b) { b.transform.position[1] = INFINITY; }, 2},
        {"velocity not finite",
         [](abi_v1::RawPhysicsBodyV1& b) { b.transform.linear_velocity[2] = NAN; }, 2},
        {"orientation not finite",
         [](abi_v1::RawPhysicsBodyV1& b) { b.transform.orientation[3] = NAN; }, 2},
        {"orientation squared 0.9989",
         [](abi_v1::RawPhysicsBodyV1& b) { b.transform.orientation[0] = std::sqrt(0.9989f); }, 2},
        {"orientation squared 1.0009",
         [](abi_v1::RawPhysicsBodyV1& b) { b.transform.orientation[0] = std::sqrt(1.0009f); }, 0},
        {"orientation squared 1.0011",
         [](abi_v1::RawPhysicsBodyV1& b) { b.transform.orientation[0] = std::sqrt(1.0011f); }, 2},
        {"orientation zero", [](abi_v1::RawPhysicsBodyV1& b) { b.transform.orientation[0] = 0; },
         2},
        {"orientation spread over four",
         [](abi_v1::RawPhysicsBodyV1& b) {
             // Four components of 0.5 give 4 x 0.25 = 1, so a rotation with no zero component is
             // accepted as well.
             for (float& q : b.transform.orientation)
                 q = 0.5f;
         },
         0},
        {"mass -0", [](abi_v1::RawPhysicsBodyV1& b) { b.mass = -0.0f; }, 0},
        {"mass smallest negative subnormal",
         [](abi_v1::RawPhysicsBodyV1& b) { b.mass = -std::numeric_limits<float>::denorm_min(); },
         2},
        {"mass infinite", [](abi_v1::RawPhysicsBodyV1& b) { b.mass = INFINITY; }, 2},
        {"mass nan", [](abi_v1::RawPhysicsBodyV1& b) { b.mass = NAN; }, 2},
        {"group 0", [](abi_v1::RawPhysicsBodyV1& b) { b.group = 0; }, 2},
        {"mask 0", [](abi_v1::RawPhysicsBodyV1& b) { b.mask = 0; }, 2},
        {"creation flag 2", [](abi_v1::RawPhysicsBodyV1& b) { b.creation_flag = 2; }, 2},
        {"creation flag 1", [](abi_v1::RawPhysicsBodyV1& b) { b.creation_flag = 1; }, 0},
        {"no contact flag 2", [](abi_v1::RawPhysicsBodyV1& b) { b.no_contact_response = 2; }, 2},
        {"linear damping 1", [](abi_v1::RawPhysicsBodyV1& b) { b.linear_damping = 1.0f; }, 0},
        {"linear damping above 1",
         [](abi_v1::RawPhysicsBodyV1& b) { b.linear_damping = next_up(1.0f, 1); }, 2},
        {"angular damping negative", [](abi_v1::RawPhysicsBodyV1& b) { b.angular_damping = -0.1f; },
         2},
        {"angular damping nan", [](abi_v1::RawPhysicsBodyV1& b) { b.angular_damping = NAN; }, 2},
        {"one box cluster",
         [](abi_v1::RawPhysicsBodyV1& b) { b.shapes[0].kind = abi_v1::kPhysicsShapeBoxCluster; },
         2},
        {"two box clusters",
         [](abi_v1::RawPhysicsBodyV1& b) {
             // The kind is set before the copy, so both shapes are box clusters. A single cluster
             // is refused, while this pair is accepted.
             b.shape_count = 2;
             b.shapes[0].kind = abi_v1::kPhysicsShapeBoxCluster;
             b.shapes[1] = b.shapes[0];
         },
         0},
        {"box cluster beside a box",
         [](abi_v1::RawPhysicsBodyV1& b) {
             // Here the copy comes first, so the second shape keeps the plain kind and only the
             // first becomes a cluster. Swapping the two steps would build the accepted pair
             // instead.
             b.shape_count = 2;
             b.shapes[1] = b.shapes[0];
             b.shapes[0].kind = abi_v1::kPhysicsShapeBoxCluster;
         },
         2},
        {"box beside a box cluster",
         [](abi_v1::RawPhysicsBodyV1& b) {
             // The mirror of the case before, with the cluster second, so that a check looking
             // only at the first shape would be caught.
             b.shape_count = 2;
             b.shapes[1] = b.shapes[0];
             b.shapes[1].kind = abi_v1::kPhysicsShapeBoxCluster;
         },
         2},
        {"centre not finite", [](abi_v1::RawPhysicsBodyV1& b) { b.shapes[0].center[0] = NAN; }, 2},
        {"half extent 0", [](abi_v1::RawPhysicsBodyV1& b) { b.shapes[0].half_extents[1] = 0.0f; },
         2},
        {"half extent -0", [](abi_v1::RawPhysicsBodyV1& b) { b.shapes[0].half_extents[1] = -0.0f; },
         2},
        {"half extent smallest subnormal",
         [](abi_v1::RawPhysicsBodyV1& b) {
             // The limit is strictly above zero with no smaller margin: the tiniest positive float
             // passes, while 0 and -0 fail.
             b.shapes[0].half_extents[1] = std::numeric_limits<float>::denorm_min();
         },
         0},
        {"half extent infinite",
         [](abi_v1::RawPhysicsBodyV1& b) { b.shapes[0].half_extents[2] = INFINITY; }, 2},
        {"kind 4", [](abi_v1::RawPhysicsBodyV1& b) { b.shapes[0].kind = 4; }, 2},
        {"box with a slope", [](abi_v1::RawPhysicsBodyV1& b) { b.shapes[0].slope_axis_z = 1; }, 2},
        {"ramp (0, -1)",
         [](abi_v1::RawPhysicsBodyV1& b) {
             // A ramp slopes along exactly one axis, with a value of 1 or -1 there and 0 on the
             // other. The three cases that follow break this with two axes, with none, and with a
             // size of 2.
             b.shapes[0] = shape({0, 0, 0}, {1, 1, 1}, abi_v1::kPhysicsShapeRamp, 0, -1);
         },
         0},
        {"ramp (1, 1)",
         [](abi_v1::RawPhysicsBodyV1& b) {
             b.shapes[0] = shape({0, 0, 0}, {1, 1, 1}, abi_v1::kPhysicsShapeRamp, 1, 1);
         },
         2},
        {"ramp (0, 0)",
         [](abi_v1::RawPhysicsBodyV1& b) {
             b.shapes[0] = shape({0, 0, 0}, {1, 1, 1}, abi_v1::kPhysicsShapeRamp, 0, 0);
         },
         2},
        {"ramp (-2, 0)",
         [](abi_v1::RawPhysicsBodyV1& b) {
             b.shapes[0] = shape({0, 0, 0}, {1, 1, 1}, abi_v1::kPhysicsShapeRamp, -2, 0);
         },
         2},
        {"sphere four ulps apart",
         [](abi_v1::RawPhysicsBodyV1& b) {
             // Sphere extents need not be bit for bit equal. A spread of four representable steps
             // passes and five fails, so 1, 1 and 1 + 4 x 2^-23 is still a sphere.
             b.shapes[0] = shape({0, 0, 0}, {1, 1, next_up(1.0f, 4)}, abi_v1::kPhysicsShapeSphere);
         },
         0},
        {"sphere five ulps apart",
         [](abi_v1::RawPhysicsBodyV1& b) {
             b.shapes[0] = shape({0, 0, 0}, {1, 1, next_up(1.0f, 5)}, abi_v1::kPhysicsShapeSphere);
         },
         2},
        {"sphere with a slope",
         [](abi_v1::RawPhysicsBodyV1& b) {
             b.shapes[0] = shape({0, 0, 0}, {1, 1, 1}, abi_v1::kPhysicsShapeSphere, 1, 0);
         },
         2},
        {"second shape broken",
         [](abi_v1::RawPhysicsBodyV1& b) {
             // The count goes up to 2 so that the broken copy belongs to the body. The first shape
             // stays valid, so the refusal can only come from checking the later one.
             b.shape_count = 2;
             b.shapes[1] = b.shapes[0];
             b.shapes[1].half_extents[0] = -1.0f;
         },
         2},
    };
    // Each case gets its own host and world. The accepted cases all use id 3, so in a shared world
    // the second of them would answer 5 instead of 0.
    for (const BodyCase& c : cases) {
        Host host;
        ASSERT_EQ(host.create_world(), 0);
        abi_v1::RawPhysicsBodyV1 body = valid_body(3);
        c.change(body);
        EXPECT_EQ(host.create(body), c.code) << c.name;
        // Ties the code to the state: a body exists exactly when the answer was 0, so a refused
        // record must not leave a half-filled slot behind.
        EXPECT_EQ(host.find(3) != nullptr, c.code == 0) << c.name;
    }
}

// The plain record refuses nine shapes, while the compound record takes nine and sixteen and
// refuses seventeen.
TEST(HostPhysicsBodies, NineShapesNeedTheCompoundFunction) {
    Host host;
    ASSERT_EQ(host.create_world(), 0);
    const std::vector<abi_v1::RawPhysicsShapeV1> nine(9, kUnit);
    abi_v1::RawPhysicsBodyV1 body = plain(1, nine, transform({0, 0, 0}), kArena);
    body.shape_count = 9;  // more than its slots hold
    EXPECT_EQ(host.create(body), 2);
    EXPECT_EQ(host.create(compound(1, nine, transform({0, 0, 0}), kArena)), 0);
    const std::vector<abi_v1::RawPhysicsShapeV1> sixteen(16, kUnit);
    EXPECT_EQ(host.create(compound(2, sixteen, transform({0, 0, 0}), kArena)), 0);
    // Starts from sixteen valid shapes and raises only the count, so the number of shapes is the
    // one thing wrong with this record.
    abi_v1::RawPhysicsCompoundBodyV1 seventeen = compound(3, sixteen, transform({0, 0, 0}), kArena);
    seventeen.shape_count = 17;
    EXPECT_EQ(host.create(seventeen), 2);
    EXPECT_EQ(dravProductApplicationHostCreatePhysicsBodyV1(host.context(), nullptr), 2);
    EXPECT_EQ(dravProductApplicationHostCreatePhysicsCompoundV1(nullptr, &seventeen), 2);
}

TEST(HostPhysicsBodies, ABodyAndItsShapesReachTheLibraryAsBoxesWithTheirFlags) {
    Host host(scripted_library());
    ASSERT_EQ(host.create_world(), 0);
    Properties shield{0.0f, 32, 4, 1, 1, 0, 0};
    ASSERT_EQ(host.create(plain(25, {shape({0, 0, 0}, {6, 6, 6}, abi_v1::kPhysicsShapeSphere)},
                                transform({1, 2, 3}), shield)),
              0);
    // The list is exact and ordered: creating the world makes the first call, then the body is
    // created and given its damping, its no-response flag and finally its transform. An extra or
    // moved library call fails the test.
    EXPECT_THAT(scripted().calls,
                ElementsAre("init", "create 1 1", "damping", "no-response", "transform"));
    // When the library itself refuses, the host answers 8 and has to give the slot back. Body 25
    // holds slot 0, so slot 1 must still be the next free one with its id at 0; otherwise each
    // failure would use up a slot.
    scripted().refuse_creation = true;
    EXPECT_EQ(host.create(valid_body(26)), 8);
    EXPECT_EQ(host.find(26), nullptr);
    EXPECT_EQ(dravNativePhysicsFreeBodyV1(host.state().world), &host.state().world->slots[1]);
    EXPECT_EQ(host.state().world->slots[1].id, 0u);
}

std::vector<std::int32_t> flat(std::size_t count, std::int32_t height = 0) {
    return std::vector<std::int32_t>(count, height);
}

TEST(HostPhysicsHeightfields, SizeRangeAndDeclaredExtremesAreChecked) {
    Host host;
    ASSERT_EQ(host.create_world(), 0);
    // Two columns of 131072 rows make 262144 samples, and this size is accepted. One more row in
    // the field below is refused.
    std::vector<std::int32_t> most = flat(2 * 131072);
    most[5] = 3000;
    EXPECT_EQ(host.create(heightfield(60, most, 2, 131072, 1000)), 0);
    const std::vector<std::int32_t> too_many = flat(2 * 131073);
    EXPECT_EQ(host.create(heightfield(61, too_many, 2, 131073, 1000)), 2);

    // The lowest sample is -40 and the highest 1000, so the declared extremes have to be exactly
    // these. Declaring 1001, 999 or -41 is refused, even though 1001 and -41 would still enclose
    // the samples.
    std::vector<std::int32_t> samples = {0, 250, -40, 1000};
    const auto good = heightfield(62, samples, 2, 2, 500);
    // No code is stored, since every change in this table has to answer 2.
    struct Case {
        const char* name;
        void (*change)(abi_v1::RawPhysicsHeightfieldV1&);
    };
    // With two rows, 2^31 columns make 2^32 points, which is 0 in 32-bit arithmetic, so the
    // product alone could mislead a check. In the last case the count says 5 while the grid of two
    // by two needs 4.
    const Case refused[] = {
        {"id 0", [](abi_v1::RawPhysicsHeightfieldV1& h) { h.body_id = 0; }},
        {"one column", [](abi_v1::RawPhysicsHeightfieldV1& h) { h.columns = 1; }},
        {"one row", [](abi_v1::RawPhysicsHeightfieldV1& h) { h.rows = 1; }},
        {"columns 2^31", [](abi_v1::RawPhysicsHeightfieldV1& h) { h.columns = 0x80000000u; }},
        {"spacing 0", [](abi_v1::RawPhysicsHeightfieldV1& h) { h.spacing = 0; }},
        {"spacing negative", [](abi_v1::RawPhysicsHeightfieldV1& h) { h.spacing = -1000; }},
        {"maximum below minimum",
         [](abi_v1::RawPhysicsHeightfieldV1& h) { std::swap(h.minimum_height, h.maximum_height); }},
        {"maximum one above the samples",
         [](abi_v1::RawPhysicsHeightfieldV1& h) { ++h.maximum_height; }},
        {"maximum one below the samples",
         [](abi_v1::RawPhysicsHeightfieldV1& h) { --h.maximum_height; }},
        {"minimum one below the samples",
         [](abi_v1::RawPhysicsHeightfieldV1& h) { --h.minimum_height; }},
        {"group 0", [](abi_v1::RawPhysicsHeightfieldV1& h) { h.group = 0; }},
        {"mask 0", [](abi_v1::RawPhysicsHeightfieldV1& h) { h.mask = 0; }},
        {"no samples", [](abi_v1::RawPhysicsHeightfieldV1& h) { h.samples = nullptr; }},
        {"count differs", [](abi_v1::RawPhysicsHeightfieldV1& h) { h.sample_count = 5; }},
    };
    for (const Case& c : refused) {
        abi_v1::RawPhysicsHeightfieldV1 h = good;
        c.change(h);
        EXPECT_EQ(host.create(h), 2) << c.name;
    }
    EXPECT_EQ(dravProductApplicationHostCreatePhysicsHeightfieldV1(host.context(), nullptr), 2);
    // The unchanged record succeeds after all the refusals, so none of them took id 62.
    // Heightfields and bodies share one set of ids: the id then answers 5 for either kind.
    EXPECT_EQ(host.create(good), 0);
    EXPECT_EQ(host.create(good), 5);
    EXPECT_EQ(host.create(valid_body(62)), 5);
}

TEST(HostPhysicsHeightfields, MillimetresBecomeWorldUnitsAroundTheGridCentre) {
    Host host(scripted_library());
    ASSERT_EQ(host.create_world(), 0);
    const std::vector<std::int32_t> samples = {-1500, 0, 2000, 32001, 7, 9};
    // Lengths are divided by 1000. The centre in x is -256 + (3 - 1) x 2 / 2 = -254 and in z it is
    // 4 + (2 - 1) x 2 / 2 = 5. The height is the middle of the extremes, (-1.5 + 32.001) / 2 =
    // 15.2505. The mask 0xc4 shows up as 196 in the recorded call.
    ASSERT_EQ(host.create(heightfield(50, samples, 3, 2, 2000, -256000, 4000, 8, 0xc4)), 0);
    EXPECT_THAT(scripted().calls, ElementsAre("init", "heightfield 8 196", "transform"));
    const Scripted& library = scripted();
    EXPECT_THAT(library.heights, ElementsAre(-1.5f, 0.0f, 2.0f, 32.001f, 0.007f, 0.009f));
    EXPECT_EQ(library.columns, 3u);
    EXPECT_EQ(library.rows, 2u);
    EXPECT_EQ(library.spacing, 2.0f);
    EXPECT_EQ(library.minimum, -1.5f);
    EXPECT_EQ(library.maximum, 32.001f);
    // Grid point (0, 0) on the origin: the centre is half the grid further on.
    EXPECT_THAT(library.position, ElementsAre(-254.0f, 15.2505f, 5.0f));
    // A heightfield is placed without rotation and at rest.
    EXPECT_THAT(library.orientation, ElementsAre(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_THAT(library.velocity, ElementsAre(0.0f, 0.0f, 0.0f));
}

// Fills in one unit box and leaves the other fields, damping among them, at zero. The id, slot and
// mass are passed through unchecked, so callers can build refused records with it too.
abi_v1::RawPhysicsBodyVariantV1 variant_record(std::uint32_t id, std::uint32_t slot, float mass) {
    abi_v1::RawPhysicsBodyVariantV1 v{};
    v.body_id = id;
    v.variant_slot = slot;
    v.shape_count = 1;
    v.mass = mass;
    v.shapes[0] = kUnit;
    return v;
}

TEST(HostPhysicsVariants, AVariantNeedsMassWhereABodyDoesNot) {
    Host host;
    ASSERT_EQ(host.create_world(), 0);
    ASSERT_EQ(host.create(valid_body(1)), 0);  // mass 0 is a static body
    const auto prepare = [&](const abi_v1::RawPhysicsBodyVariantV1& v) {
        return dravProductApplicationHostPreparePhysicsBodyVariantV1(host.context(), &v);
    };
    EXPECT_EQ(prepare(variant_record(1, 1, 0.0f)), 2);
    // A body accepts -0 as zero mass, but a variant needs a mass above zero, so both zeros are
    // refused here.
    EXPECT_EQ(prepare(variant_record(1, 1, -0.0f)), 2);
    EXPECT_EQ(prepare(variant_record(1, 1, NAN)), 2);
    EXPECT_EQ(prepare(variant_record(1, 1, 5.0f)), 0);
    // Slot 0 cannot be prepared and slot 4 is out of range. Slot 0 can still be selected without
    // any preparation, as the last line of this test shows.
    EXPECT_EQ(prepare(variant_record(1, 0, 5.0f)), 2);
    EXPECT_EQ(prepare(variant_record(1, 4, 5.0f)), 2);
    EXPECT_EQ(prepare(variant_record(0, 1, 5.0f)), 2);
    // An unknown body answers 6, whereas the record with id 0 just above answers 2.
    EXPECT_EQ(prepare(variant_record(2, 1, 5.0f)), 6);
    abi_v1::RawPhysicsBodyVariantV1 v = variant_record(1, 2, 5.0f);
    v.shape_count = 17;
    EXPECT_EQ(prepare(v), 2);
    // The record is rebuilt before each change so that only one thing is wrong at a time. A
    // leftover count of 17 would hide whether the later checks work.
    v = variant_record(1, 2, 5.0f);
    v.shapes[0].kind = abi_v1::kPhysicsShapeBoxCluster;
    EXPECT_EQ(prepare(v), 2);
    v = variant_record(1, 2, 5.0f);
    v.linear_damping = 1.5f;
    EXPECT_EQ(prepare(v), 2);
    v = variant_record(1, 2, 5.0f);
    v.shapes[0].half_extents[0] = 0.0f;
    EXPECT_EQ(prepare(v), 2);
    EXPECT_EQ(dravProductApplicationHostPreparePhysicsBodyVariantV1(nullptr, &v), 2);
    EXPECT_EQ(dravProductApplicationHostPreparePhysicsBodyVariantV1(host.context(), nullptr), 2);
    // On Bullet: slot 1 was prepared, slot 2 never was.
    EXPECT_EQ(dravProductApplicationHostSelectPhysicsBodyVariantV1(host.context(), 1, 1), 0);
    // Index 2 is in range, but every attempt to prepare it above was refused, so there is nothing
    // to select and the answer is 2, not 6.
    EXPECT_EQ(dravProductApplicationHostSelectPhysicsBodyVariantV1(host.context(), 1, 2), 2);
    EXPECT_EQ(dravProductApplicationHostSelectPhysicsBodyVariantV1(host.context(), 1, 0), 0);
}

TEST(HostPhysicsVariants, SelectionChecksTheIndexAndFoldsLibraryCodes) {
    Host host(scripted_library());
    ASSERT_EQ(host.create_world(), 0);
    ASSERT_EQ(host.create(valid_body(1)), 0);
    const auto select = [&](std::uint32_t id, std::uint32_t index) {
        return dravProductApplicationHostSelectPhysicsBodyVariantV1(host.context(), id, index);
    };
    // Drops the calls made while creating the world and the body, so the list shows only what
    // selection sends. The three refusals that follow must leave it empty: a bad index, id 0 and
    // an unknown body are settled in the host.
    scripted().calls.clear();
    EXPECT_EQ(select(1, 4), 2);
    EXPECT_EQ(select(0, 0), 2);
    EXPECT_EQ(select(2, 0), 6);
    EXPECT_TRUE(scripted().calls.empty());
    EXPECT_EQ(select(1, 0), 0);
    EXPECT_THAT(scripted().calls, ElementsAre("select 0"));
    // The library has its own codes, and the host folds them into two: a failure becomes 8, and a
    // refusal or the code 1 becomes 2.
    scripted().select_result = kPhysicsLibraryFailed;
    EXPECT_EQ(select(1, 3), 8);
    scripted().select_result = kPhysicsLibraryRefused;
    EXPECT_EQ(select(1, 3), 2);
    scripted().select_result = 1;
    EXPECT_EQ(select(1, 3), 2);
    // Sets what the library will answer, then sends a valid record, so the result depends on the
    // folding alone. Code 5 becomes 8, while 2 and -1 become 2.
    const auto prepare = [&](std::int32_t library_code) {
        scripted().prepare_result = library_code;
        const auto v = variant_record(1, 3, 2.0f);
        return dravProductApplicationHostPreparePhysicsBodyVariantV1(host.context(), &v);
    };
    EXPECT_EQ(prepare(0), 0);
    EXPECT_EQ(prepare(5), 8);
    EXPECT_EQ(prepare(2), 2);
    EXPECT_EQ(prepare(-1), 2);
}

// A product that calls back into the host from its update callback.
void try_everything_inside(Events& events) {
    void* context = events.context;
    std::vector<std::int32_t>& codes = events.inside_codes;
    const auto pose = transform({0, 0, 0});
    const abi_v1::RawPhysicsVector3V1 spin{0, 1, 0};
    // Every argument below is valid, and the ids 70 to 72 are new, so an 8 can only come from the
    // step in progress. Had a creation gone through, its id could be found afterwards.
    const auto body = plain(70, {kUnit}, pose, kArena);
    const auto box = compound(71, {kUnit}, pose, kArena);
    const std::vector<std::int32_t> samples = {0, 0, 0, 0};
    const auto field = heightfield(72, samples, 2, 2, 1000);
    const auto variant = variant_record(1, 1, 1.0f);
    codes.push_back(dravProductApplicationHostDestroyPhysicsBodyV1(context, 1));
    codes.push_back(dravProductApplicationHostCreatePhysicsBodyV1(context, &body));
    codes.push_back(dravProductApplicationHostCreatePhysicsCompoundV1(context, &box));
    codes.push_back(dravProductApplicationHostCreatePhysicsHeightfieldV1(context, &field));
    codes.push_back(dravProductApplicationHostSetPhysicsBodyTransformV1(context, 1, &pose));
    codes.push_back(dravProductApplicationHostSetPhysicsBodyAngularVelocityV1(context, 1, &spin));
    codes.push_back(dravProductApplicationHostSetPhysicsBodyActiveV1(context, 1, 0));
    codes.push_back(dravProductApplicationHostPreparePhysicsBodyVariantV1(context, &variant));
    codes.push_back(dravProductApplicationHostSelectPhysicsBodyVariantV1(context, 1, 0));
    // The nested step gets its own event record, so anything it reported would stay out of the
    // outer one.
    Events nested;
    codes.push_back(dravProductApplicationHostStepPhysicsWorldV1(context, kTick, &nested, on_update,
                                                                 on_collision));
    // Clears the hook so that a later update does not repeat the calls and add ten more codes to
    // the list.
    events.during_update = nullptr;
}

TEST(HostPhysicsStep, BodyOperationsFromInsideAStepAnswerEightAndChangeNothing) {
    Host host;
    ASSERT_EQ(host.create_world(), 0);
    ASSERT_EQ(host.create(plain(1, {kUnit}, transform({0, 5, 0}), kHull)), 0);
    Events events;
    events.context = host.context();
    events.during_update = try_everything_inside;
    ASSERT_EQ(host.step(events), 0);
    // One 8 for each of the ten calls, in the order they were made. An exact list also shows that
    // the hook ran, and ran once.
    EXPECT_THAT(events.inside_codes, ElementsAre(8, 8, 8, 8, 8, 8, 8, 8, 8, 8));
    EXPECT_NE(host.find(1), nullptr);
    EXPECT_EQ(host.find(70), nullptr);
    EXPECT_EQ(host.find(72), nullptr);
    const Events after = host.step();
    ASSERT_NE(after.update_of(1), nullptr);  // survived, still switched on, still where it was
    // The refused transform would have moved the body to height 0, and the refused switch would
    // have turned it off, so an update at height 5 rules out both.
    EXPECT_EQ(after.update_of(1)->position[1], 5.0f);
}

// The three flags tell whether the matching pointer is passed or replaced by null; dt is passed as
// it stands.
struct StepCase {
    const char* name;
    float dt;
    bool user;
    bool updates;
    bool collisions;
};

TEST(HostPhysicsStep, BadStepArgumentsAnswerTwoBeforeAnythingMoves) {
    const StepCase cases[] = {
        {"no collision callback", kTick, true, true, false},
        {"no update callback", kTick, true, false, true},
        {"no user", kTick, false, true, true},
        {"zero", 0.0f, true, true, true},
        {"negative zero", -0.0f, true, true, true},
        {"negative subnormal", -std::numeric_limits<float>::denorm_min(), true, true, true},
        {"negative", -kTick, true, true, true},
        {"infinite", INFINITY, true, true, true},
        {"nan", NAN, true, true, true},
    };
    // The reference: one good step from the start.
    Host reference;
    // The reference host is built exactly like the host in each case below. If the two setups
    // drift apart, the stream comparison no longer says anything about the refused step.
    ASSERT_EQ(reference.create_world(), 0);
    ASSERT_EQ(reference.create(plain(1, {kUnit}, transform({0, 5, 0}), kDebris)), 0);
    const Events expected = reference.step();
    for (const StepCase& c : cases) {
        Host host;
        ASSERT_EQ(host.create_world(), 0);
        ASSERT_EQ(host.create(plain(1, {kUnit}, transform({0, 5, 0}), kDebris)), 0);
        Events ignored;
        EXPECT_EQ(dravProductApplicationHostStepPhysicsWorldV1(
                      host.context(), c.dt, c.user ? &ignored : nullptr,
                      c.updates ? on_update : nullptr, c.collisions ? on_collision : nullptr),
                  2)
            << c.name;
        EXPECT_TRUE(ignored.updates.empty());
        // A refused step must use up no time and move nothing, so the first good step after it has
        // to produce the same stream as a first step in a host that never saw a refusal.
        const Events after = host.step();
        EXPECT_EQ(after.stream, expected.stream) << c.name;
    }
    Events ignored;
    EXPECT_EQ(dravProductApplicationHostStepPhysicsWorldV1(nullptr, kTick, &ignored, on_update,
                                                           on_collision),
              2);
}

TEST(HostPhysicsStep, TheLibraryStepsOnceWithTheCallbacksHeldOnlyMeanwhile) {
    Host host(scripted_library());
    ASSERT_EQ(host.create_world(), 0);
    Events events;
    bool stepping_seen = false;
    // The hook runs while the library is stepping, the only moment at which the record should hold
    // the callbacks. The result goes into a flag that starts false, so the check after the step
    // also fails if the hook never ran.
    scripted().during_step = [&] {
        const drav_native::PhysicsWorldRecord* world = host.state().world;
        stepping_seen = world->stepping == 1 && world->step_user == &events &&
                        world->body_updated == on_update && world->collision == on_collision;
    };
    ASSERT_EQ(host.step(events), 0);
    EXPECT_TRUE(stepping_seen);
    EXPECT_EQ(scripted().steps, 1u);
    const drav_native::PhysicsWorldRecord* world = host.state().world;
    // Once the step returns, the stepping mark and the three borrowed pointers are cleared, so the
    // world keeps no pointer to the caller's event record beyond the call.
    EXPECT_EQ(world->stepping, 0u);
    EXPECT_EQ(world->step_user, nullptr);
    EXPECT_EQ(world->body_updated, nullptr);
    EXPECT_EQ(world->collision, nullptr);
}

TEST(HostPhysicsActivation, SwitchingPassesTheSlotsFilterHeightfieldsIncluded) {
    Host host(scripted_library());
    ASSERT_EQ(host.create_world(), 0);
    const std::vector<std::int32_t> samples = {0, 0, 0, 0};
    ASSERT_EQ(host.create(heightfield(9, samples, 2, 2, 1000, 0, 0, 8, 0xc4)), 0);
    ASSERT_EQ(host.create(plain(3, {kUnit}, transform({0, 0, 0}), kDebris)), 0);
    // Clears the creation calls, leaving only the switching. Of the seven calls below just the
    // three accepted ones reach the library, each with the group and mask given at creation: 8 and
    // 0xc4 = 196 for the heightfield.
    scripted().calls.clear();
    EXPECT_EQ(host.set_active(9, 0), 0);
    EXPECT_EQ(host.set_active(9, 1), 0);
    EXPECT_EQ(host.set_active(3, 1), 0);
    EXPECT_EQ(host.set_active(3, 2), 2);
    EXPECT_EQ(host.set_active(0, 1), 2);
    EXPECT_EQ(host.set_active(4, 1), 6);
    EXPECT_EQ(dravProductApplicationHostSetPhysicsBodyActiveV1(nullptr, 3, 1), 2);
    EXPECT_THAT(scripted().calls,
                ElementsAre("active 8 196 0", "active 8 196 1", "active 256 9 1"));
}

TEST(HostPhysicsTransforms, TheTransformAndSpinChecksComeBeforeTheWorld) {
    Host host;
    ASSERT_EQ(host.create_world(), 0);
    ASSERT_EQ(host.create(valid_body(1)), 0);
    const auto ok = transform({1, 2, 3}, {0, 0, 1});
    EXPECT_EQ(host.place(1, ok), 0);
    EXPECT_EQ(host.place(2, ok), 6);
    EXPECT_EQ(host.place(0, ok), 2);
    EXPECT_EQ(dravProductApplicationHostSetPhysicsBodyTransformV1(host.context(), 1, nullptr), 2);
    EXPECT_EQ(dravProductApplicationHostSetPhysicsBodyTransformV1(nullptr, 1, &ok), 2);
    // Three components of 0.5 and one of 0.4 give a squared length of 0.75 + 0.16 = 0.91, too far
    // from one. Moving a body therefore applies an orientation check just as creating one does.
    EXPECT_EQ(host.place(1, transform({1, 2, 3}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 0.4f})), 2);
    EXPECT_EQ(host.place(1, transform({1, 2, 3}, {0, INFINITY, 1})), 2);
    const abi_v1::RawPhysicsVector3V1 spin{0, 2, 0};
    const abi_v1::RawPhysicsVector3V1 bad_spin{0, NAN, 0};
    EXPECT_EQ(dravProductApplicationHostSetPhysicsBodyAngularVelocityV1(host.context(), 1, &spin),
              0);
    EXPECT_EQ(
        dravProductApplicationHostSetPhysicsBodyAngularVelocityV1(host.context(), 1, &bad_spin), 2);
    EXPECT_EQ(dravProductApplicationHostSetPhysicsBodyAngularVelocityV1(host.context(), 1, nullptr),
              2);
    EXPECT_EQ(dravProductApplicationHostSetPhysicsBodyAngularVelocityV1(host.context(), 0, &spin),
              2);
    EXPECT_EQ(dravProductApplicationHostSetPhysicsBodyAngularVelocityV1(host.context(), 7, &spin),
              6);
}

TEST(HostPhysicsWorld, DestroyReleasesEveryBodyInSlotOrderThenTheWorld) {
    Host host(scripted_library());
    ASSERT_EQ(host.create_world(), 0);
    ASSERT_EQ(host.create(valid_body(1)), 0);
    ASSERT_EQ(host.create(valid_body(2)), 0);
    ASSERT_EQ(host.create(valid_body(3)), 0);
    // Leaves a gap in the middle slot. The world's destroy has to skip it, which is why only two
    // pairs of calls are expected, each releasing the variants before the body, with the world
    // itself last.
    ASSERT_EQ(host.destroy(2), 0);
    scripted().calls.clear();
    dravProductApplicationHostDestroyPhysicsWorldV1(host.context());
    EXPECT_THAT(scripted().calls,
                ElementsAre("destroy-variants", "delete", "destroy-variants", "delete", "destroy"));
    EXPECT_EQ(host.state().world, nullptr);
}

void destroy_world_inside(Events& events) {
    dravProductApplicationHostDestroyPhysicsWorldV1(events.context);
    // Clears the hook so that the destroy is asked for once, even if another update were to
    // arrive.
    events.during_update = nullptr;
}

// Destroying the world from a callback would pull the library's world from under its own step.
TEST(HostPhysicsWorld, ADestroyFromInsideAStepWaitsForTheLibrarysStepToReturn) {
    // Taken before this test makes its world, so the later comparison holds whatever worlds are
    // already alive at this point.
    const std::size_t live_worlds = getLivePhysicsWorldCount();
    Host host;
    ASSERT_EQ(host.create_world(), 0);
    ASSERT_EQ(host.create(plain(1, {kUnit}, transform({0, 5, 0}), kHull)), 0);
    ASSERT_EQ(host.create(plain(2, {kUnit}, transform({5, 5, 0}), kHull)), 0);
    // Shares its position with body 1, so the two overlap, while body 2 stands five units away.
    // With three bodies in the world, a single update shows that reporting stopped at the destroy.
    ASSERT_EQ(host.create(plain(3, {kUnit}, transform({0, 5, 0}), kPlasma)), 0);
    Events events;
    events.context = host.context();
    events.during_update = destroy_world_inside;
    // The step still answers 0, since a destroy asked for by the product is not a failure. By the
    // time it returns, the delayed destroy has been carried out: the record is gone, the live
    // count is back where it began and a new world can be made.
    EXPECT_EQ(host.step(events), 0);
    // The first update went out; nothing after the destroy reached the product.
    EXPECT_EQ(events.updates.size(), 1u);
    EXPECT_TRUE(events.collisions.empty());
    EXPECT_EQ(host.state().world, nullptr);
    EXPECT_EQ(getLivePhysicsWorldCount(), live_worlds);
    EXPECT_EQ(host.create_world(), 0);
}

}  // namespace

}  // namespace host_physics_refusals_test
