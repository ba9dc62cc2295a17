// RawProductHost's PhysicsWorld over a recording table: the records each operation hands over,
// the group it picks, the code-mapping rule and the step's callbacks.

#include "drav_entry_abi/physics_records_v1.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_test_product/host_table_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace physics_world_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_test_product::HostTableBuilder;
using ::testing::ElementsAre;

// What the recording functions saw, and what they answer.
struct Recording {
    // Each recording function appends its own name here, so comparing the whole list checks the
    // order of the calls and also catches a call that should not have happened.
    std::vector<std::string> calls;
    // What every recording function that returns a code answers. Zero stands for success; a test
    // sets another value before the operation to act out a host failure.
    std::int32_t status = 0;
    // The optionals stay empty until their function is called, and a later call overwrites them.
    // The records are copied because the function gets only a pointer, while the tests read the
    // values after the operation has returned.
    std::optional<RawPhysicsVector3V1> gravity;
    std::optional<RawPhysicsBodyV1> plain;
    std::optional<RawPhysicsCompoundBodyV1> compound;
    std::optional<RawPhysicsBodyVariantV1> variant;
    std::optional<RawPhysicsHeightfieldV1> heightfield;
    std::optional<RawPhysicsTransformV1> transform;
    std::optional<RawPhysicsVector3V1> angular;
    // Shared by every function that takes a bare body id, so a test must read it before the next
    // such operation overwrites it.
    std::uint32_t body_id = 0;
    // Holds the active flag after set_active and the variant index after select_variant. The last
    // of these calls wins.
    std::uint32_t argument = 0;
    float time_step = 0;
    // Run inside the step with the product's user pointer and callbacks.
    std::function<void(void*, HostPhysicsBodyUpdateCallbackV1, HostPhysicsCollisionCallbackV1)>
        during_step;
};

// The context is the Recording address that Fixture puts in each group. The functions that follow
// cast it back in the same way, so a group with another context type would break the cast.
std::int32_t create_world(void* context, const RawPhysicsVector3V1* gravity) {
    auto* r = static_cast<Recording*>(context);
    r->calls.push_back("create world");
    r->gravity = *gravity;
    return r->status;
}
void destroy_world(void* context) {
    static_cast<Recording*>(context)->calls.push_back("destroy world");
}
std::int32_t create_body(void* context, const RawPhysicsBodyV1* body) {
    auto* r = static_cast<Recording*>(context);
    r->calls.push_back("create body");
    r->plain = *body;
    return r->status;
}
std::int32_t destroy_body(void* context, std::uint32_t id) {
    auto* r = static_cast<Recording*>(context);
    r->calls.push_back("destroy body");
    r->body_id = id;
    return r->status;
}
std::int32_t set_transform(void* context, std::uint32_t id, const RawPhysicsTransformV1* t) {
    auto* r = static_cast<Recording*>(context);
    r->calls.push_back("transform");
    r->body_id = id;
    r->transform = *t;
    return r->status;
}
std::int32_t set_active(void* context, std::uint32_t id, std::uint32_t active) {
    auto* r = static_cast<Recording*>(context);
    r->calls.push_back("active");
    r->body_id = id;
    r->argument = active;
    return r->status;
}
// The callbacks run synchronously inside the call and before the status is returned, as
// during_step is invoked here. A test can therefore combine reported events with a failing status.
// With no during_step set, the step reports no events.
std::int32_t step(void* context, float dt, void* user, HostPhysicsBodyUpdateCallbackV1 updated,
                  HostPhysicsCollisionCallbackV1 collision) {
    auto* r = static_cast<Recording*>(context);
    r->calls.push_back("step");
    r->time_step = dt;
    if (r->during_step) r->during_step(user, updated, collision);
    return r->status;
}
// The copy is shallow: samples in the stored record still points at the caller's array, which lets
// a test compare the address itself.
std::int32_t create_heightfield(void* context, const RawPhysicsHeightfieldV1* h) {
    auto* r = static_cast<Recording*>(context);
    r->calls.push_back("create heightfield");
    r->heightfield = *h;
    return r->status;
}
std::int32_t set_angular(void* context, std::uint32_t id, const RawPhysicsVector3V1* v) {
    auto* r = static_cast<Recording*>(context);
    r->calls.push_back("angular");
    r->body_id = id;
    r->angular = *v;
    return r->status;
}
std::int32_t create_compound(void* context, const RawPhysicsCompoundBodyV1* body) {
    auto* r = static_cast<Recording*>(context);
    r->calls.push_back("create compound");
    r->compound = *body;
    return r->status;
}
std::int32_t prepare_variant(void* context, const RawPhysicsBodyVariantV1* v) {
    auto* r = static_cast<Recording*>(context);
    r->calls.push_back("prepare variant");
    r->variant = *v;
    return r->status;
}
std::int32_t select_variant(void* context, std::uint32_t id, std::uint32_t index) {
    auto* r = static_cast<Recording*>(context);
    r->calls.push_back("select variant");
    r->body_id = id;
    r->argument = index;
    return r->status;
}

// The tests fill this by position, in the order physics, compounds, variants: {true, false, true}
// leaves out only the compounds group. A new field belongs at the end, or those initialisers
// change their meaning.
struct Groups {
    bool physics = true;
    bool compounds = true;
    bool variants = true;
};

// A RawProductHost over the recording functions, with the chosen groups present.
struct Fixture {
    // The published groups hold the address of this member, so a Fixture must stay where it was
    // built. In a copied or moved one the host would still write to the old recording.
    Recording rec;
    std::optional<RawProductHost> host;

    // Without an argument all three groups are present. A group that is switched off is left as
    // the builder made it, which the tests rely on to mean absent.
    explicit Fixture(Groups groups = {}) {
        HostTableBuilder builder;
        // The groups have to be filled in through this reference before publish() hands the table
        // to RawProductHost::read.
        HostServicesTableV1& t = builder.edit();
        if (groups.physics)
            t.physics = HostPhysicsGroupV1{
                {1, 88},      &rec,          create_world, destroy_world, create_body,
                destroy_body, set_transform, set_active,   step,          create_heightfield,
                set_angular};
        if (groups.compounds)
            t.physics_compounds = HostPhysicsCompoundsGroupV1{{1, 24}, &rec, create_compound};
        if (groups.variants)
            t.physics_body_variants =
                HostPhysicsBodyVariantsGroupV1{{1, 32}, &rec, prepare_variant, select_variant};
        auto read = RawProductHost::read(builder.publish());
        EXPECT_TRUE(read.has_value());
        // EXPECT_TRUE does not stop the constructor, and gtest's fatal assertions cannot be used
        // in one, so a failed read has to be kept from being dereferenced here.
        if (read) host.emplace(std::move(*read));
    }
    // Lets a test write f->operation() for the host and f.rec for what the recording functions
    // saw.
    RawProductHost* operator->() { return &*host; }
};

// The result of try_new is dereferenced unchecked, here and in the helpers below, so they may only
// be given values that try_new accepts. Rejected input has to be tested in another way.
PhysicsVector3 vec(float x, float y, float z) {
    return *PhysicsVector3::try_new(x, y, z);
}
// Zero is not a usable body id: the step tests expect events carrying it to be rejected. Pass 1 or
// more.
PhysicsBodyId id(std::uint32_t value) {
    return *PhysicsBodyId::try_new(value);
}

// Only the x of the centre varies, which marks the shape's place in a list. The three half extents
// differ from each other, so swapped axes would show in the record.
PhysicsShape box(float x) {
    return *PhysicsShape::try_new(vec(x, 0, 0), {0.5f, 1.5f, 2.5f}, PhysicsShapeKind::box());
}

// The orientation has unit length, as four times 0.25 is 1. Its one negative component shows a
// reordering, and the velocity differs from the position so that the two cannot be mixed up
// unnoticed.
const PhysicsTransform kPose{vec(1, 2, 3), *PhysicsOrientation::try_new(0.5f, -0.5f, 0.5f, 0.5f),
                             vec(-4, 5, -6)};

// The values here are repeated as literals in expect_body_record and in the variant checks, so
// change them together. The two flags differ, and so do the two dampings, which means that
// swapping either pair would fail a test.
PhysicsBodySpec body_of(const std::vector<PhysicsShape>& shapes, std::uint32_t body_id = 7) {
    const auto properties =
        *PhysicsBodyProperties::try_new_with_damping(200, 2, 0x11, true, false, 0.25f, 0.75f);
    return *PhysicsBodySpec::try_new(id(body_id), kPose, properties, shapes);
}

// Being a template over the slot count, one function checks both the plain and the compound
// record. It expects the default id 7 and kPose from body_of, and shapes that come from boxes().
template <std::uint32_t Slots>
void expect_body_record(const RawPhysicsBodyRecordV1<Slots>& r, std::uint32_t count) {
    EXPECT_EQ(r.body_id, 7u);
    EXPECT_EQ(r.shape_count, count);
    EXPECT_THAT(r.transform.position, ElementsAre(1, 2, 3));
    EXPECT_THAT(r.transform.orientation, ElementsAre(0.5f, -0.5f, 0.5f, 0.5f));
    EXPECT_THAT(r.transform.linear_velocity, ElementsAre(-4, 5, -6));
    EXPECT_EQ(r.mass, 200.0f);
    EXPECT_EQ(r.group, 2u);
    EXPECT_EQ(r.mask, 0x11u);
    EXPECT_EQ(r.creation_flag, 1u);
    EXPECT_EQ(r.no_contact_response, 0u);
    EXPECT_EQ(r.linear_damping, 0.25f);
    EXPECT_EQ(r.angular_damping, 0.75f);
    // The loop runs over all slots and not just the used ones, because the host receives the
    // entire array. With 9 shapes, slots 0 to 8 must hold the boxes and every slot from 9 on must
    // be zero.
    for (std::uint32_t i = 0; i < Slots; ++i) {
        const RawPhysicsShapeV1& s = r.shapes[i];
        if (i < count) {
            // boxes() puts box i at x = i, so this proves that each shape landed in its own slot
            // and that the order was kept.
            EXPECT_EQ(s.center[0], static_cast<float>(i));
            EXPECT_THAT(s.half_extents, ElementsAre(0.5f, 1.5f, 2.5f));
            EXPECT_EQ(s.kind, kPhysicsShapeBox);
        } else {
            // Comparing the bytes with a zeroed shape covers the kind and the slope axes too, so
            // stale data in an unused slot cannot go unnoticed.
            const RawPhysicsShapeV1 zero{};
            EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0) << "slot " << i;
        }
    }
}

// The centres run 0, 1, 2 and so on along x. expect_body_record depends on that numbering.
std::vector<PhysicsShape> boxes(int count) {
    std::vector<PhysicsShape> out;
    for (int i = 0; i < count; ++i)
        out.push_back(box(static_cast<float>(i)));
    return out;
}

// Checks both sides of the limit: 8 shapes are the most that use the plain record, 9 the fewest
// that need the compound one. Sixteen shapes must still fit the compound record.
TEST(PhysicsWorldBodies, EightShapesGoToThePhysicsGroupNineToTheCompounds) {
    Fixture f;
    const auto eight = boxes(8);
    const auto nine = boxes(9);
    const auto sixteen = boxes(16);
    ASSERT_TRUE(f->create_physics_body(body_of(eight)).has_value());
    ASSERT_TRUE(f.rec.plain.has_value());
    expect_body_record(*f.rec.plain, 8);
    ASSERT_TRUE(f->create_physics_body(body_of(nine)).has_value());
    ASSERT_TRUE(f.rec.compound.has_value());
    expect_body_record(*f.rec.compound, 9);
    ASSERT_TRUE(f->create_physics_body(body_of(sixteen)).has_value());
    expect_body_record(*f.rec.compound, 16);
    EXPECT_THAT(f.rec.calls, ElementsAre("create body", "create compound", "create compound"));

    // Without the compounds group a body of nine shapes must fail and must not be cut down to the
    // plain record. Eight shapes still work, and the single recorded call shows that the refused
    // body never reached the host.
    Fixture without({true, false, true});
    EXPECT_EQ(without->create_physics_body(body_of(nine)).error(), HostPhysicsError::Unavailable);
    EXPECT_TRUE(without->create_physics_body(body_of(eight)).has_value());
    EXPECT_THAT(without.rec.calls, ElementsAre("create body"));
}

// A ramp's direction is not part of its code: all four ramps are code 1, and the direction becomes
// a sign on one axis. NegativeX gives (-1, 0) and PositiveZ gives (0, 1); the other kinds leave
// both axes at 0.
TEST(PhysicsWorldBodies, ShapeKindsAndRampDirectionsBecomeRecordCodes) {
    struct Case {
        PhysicsShapeKind kind;
        std::uint32_t code;
        std::int32_t slope_x, slope_z;
    };
    const Case cases[] = {
        {PhysicsShapeKind::box(), 0, 0, 0},
        {PhysicsShapeKind::ramp(PhysicsRampDirection::NegativeX), 1, -1, 0},
        {PhysicsShapeKind::ramp(PhysicsRampDirection::PositiveX), 1, 1, 0},
        {PhysicsShapeKind::ramp(PhysicsRampDirection::NegativeZ), 1, 0, -1},
        {PhysicsShapeKind::ramp(PhysicsRampDirection::PositiveZ), 1, 0, 1},
        {PhysicsShapeKind::sphere(), 2, 0, 0},
        {PhysicsShapeKind::box_cluster(), 3, 0, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        const auto s = *PhysicsShape::try_new(vec(0, 1, 0), {2, 2, 2}, c.kind);
        // The shape is passed twice and the second slot is read, so a conversion that handled only
        // the first shape would fail.
        const std::vector<PhysicsShape> shapes(2, s);
        ASSERT_TRUE(f->create_physics_body(body_of(shapes)).has_value());
        const RawPhysicsShapeV1& r = f.rec.plain->shapes[1];
        EXPECT_EQ(r.kind, c.code);
        EXPECT_EQ(r.slope_axis_x, c.slope_x);
        EXPECT_EQ(r.slope_axis_z, c.slope_z);
        EXPECT_EQ(r.center[1], 1.0f);
    }
}

// One fixture serves all the operations. Each check on body_id or argument follows directly after
// its call, since the next operation may reuse the field, and the call list at the end confirms
// the order.
TEST(PhysicsWorldOperations, EachOperationHandsItsRecordToItsFunction) {
    Fixture f;
    ASSERT_TRUE(f->create_physics_world(vec(0, -10.5f, 0)).has_value());
    EXPECT_EQ(f.rec.gravity->y, -10.5f);
    ASSERT_TRUE(f->set_physics_body_transform(id(3), kPose).has_value());
    EXPECT_EQ(f.rec.body_id, 3u);
    EXPECT_THAT(f.rec.transform->orientation, ElementsAre(0.5f, -0.5f, 0.5f, 0.5f));
    EXPECT_THAT(f.rec.transform->linear_velocity, ElementsAre(-4, 5, -6));
    ASSERT_TRUE(f->set_physics_body_angular_velocity(id(4), vec(0.5f, 1.5f, -2)).has_value());
    EXPECT_EQ(f.rec.body_id, 4u);
    EXPECT_EQ(f.rec.angular->z, -2.0f);
    ASSERT_TRUE(f->set_physics_body_active(id(5), false).has_value());
    EXPECT_EQ(f.rec.argument, 0u);
    // argument starts at 0, so the false case would also pass if nothing had been written. The
    // true case proves that the flag is handed over, as 1.
    ASSERT_TRUE(f->set_physics_body_active(id(5), true).has_value());
    EXPECT_EQ(f.rec.argument, 1u);
    ASSERT_TRUE(f->destroy_physics_body(id(6)).has_value());
    EXPECT_EQ(f.rec.body_id, 6u);
    ASSERT_TRUE(f->select_physics_body_variant(id(8), 3).has_value());
    EXPECT_EQ(f.rec.body_id, 8u);
    EXPECT_EQ(f.rec.argument, 3u);

    // Three columns by two rows need these six samples. The lowest is -5 and the highest 40, the
    // same as the bounds given to the domain below.
    const std::vector<std::int32_t> samples = {0, -5, 40, 3, 3, 3};
    // The arguments are origin x, origin z, spacing, columns, rows, minimum and maximum height, as
    // the record checks below show. Columns and rows differ so that a swap is caught.
    const auto domain = *PhysicsHeightfieldDomain::try_new(-256000, 4000, 2000, 3, 2, -5, 40);
    ASSERT_TRUE(f->create_physics_heightfield(
                     *PhysicsHeightfieldSpec::try_new(id(60), domain, 8, 0xc4, samples))
                    .has_value());
    const RawPhysicsHeightfieldV1& h = *f.rec.heightfield;
    EXPECT_EQ(h.body_id, 60u);
    EXPECT_EQ(h.columns, 3u);
    EXPECT_EQ(h.rows, 2u);
    EXPECT_EQ(h.reserved, 0u);
    EXPECT_EQ(h.origin_x, -256000);
    EXPECT_EQ(h.origin_z, 4000);
    EXPECT_EQ(h.spacing, 2000);
    EXPECT_EQ(h.minimum_height, -5);
    EXPECT_EQ(h.maximum_height, 40);
    EXPECT_EQ(h.group, 8u);
    EXPECT_EQ(h.mask, 0xc4u);
    EXPECT_EQ(h.sample_count, 6u);
    // The record carries the address of the caller's samples and not a copy, so the vector has to
    // outlive the call.
    EXPECT_EQ(h.samples, samples.data());

    // A variant carries the mass and dampings of its spec, not its filter or flags.
    const auto shapes = boxes(2);
    // The id is 9 here and not the default 7, and the slot number 2 stands apart from it, so
    // neither can be mistaken for the other in the record.
    ASSERT_TRUE(
        f->prepare_physics_body_variant(PhysicsBodyVariantSpec{body_of(shapes, 9), 2}).has_value());
    const RawPhysicsBodyVariantV1& v = *f.rec.variant;
    EXPECT_EQ(v.body_id, 9u);
    EXPECT_EQ(v.variant_slot, 2u);
    EXPECT_EQ(v.shape_count, 2u);
    EXPECT_EQ(v.mass, 200.0f);
    EXPECT_EQ(v.linear_damping, 0.25f);
    EXPECT_EQ(v.angular_damping, 0.75f);
    EXPECT_EQ(v.shapes[1].center[0], 1.0f);
    // Two shapes were given, so slot 2 is the first unused one and must be zero, as in the body
    // records.
    EXPECT_EQ(v.shapes[2].kind, 0u);
    EXPECT_EQ(v.shapes[2].half_extents[0], 0.0f);

    f->destroy_physics_world();
    EXPECT_THAT(f.rec.calls, ElementsAre("create world", "transform", "angular", "active", "active",
                                         "destroy body", "select variant", "create heightfield",
                                         "prepare variant", "destroy world"));
}

// Every operation must find its group missing and report that as an error, without calling through
// an empty function pointer.
TEST(PhysicsWorldOperations, WithoutTheirGroupsOperationsAreUnavailableAndCallNothing) {
    Fixture f({false, false, false});
    const auto shapes = boxes(1);
    const std::vector<std::int32_t> samples = {0, 0, 0, 0};
    const auto domain = *PhysicsHeightfieldDomain::try_new(0, 0, 1000, 2, 2, 0, 0);
    struct Sink final : PhysicsEventSink {
        void body_updated(const PhysicsBodyUpdate&) override {}
        void collision(const PhysicsCollision&) override {}
    } sink;
    // All the operations return the same type, so one loop can check them. The braces evaluate
    // from left to right, which keeps the calls in the order written.
    const std::vector<std::expected<void, HostPhysicsError>> results = {
        f->create_physics_world(vec(0, -1, 0)),
        f->create_physics_body(body_of(shapes)),
        f->prepare_physics_body_variant(PhysicsBodyVariantSpec{body_of(shapes), 1}),
        f->select_physics_body_variant(id(1), 0),
        f->create_physics_heightfield(
            *PhysicsHeightfieldSpec::try_new(id(2), domain, 8, 4, samples)),
        f->destroy_physics_body(id(1)),
        f->set_physics_body_transform(id(1), kPose),
        f->set_physics_body_angular_velocity(id(1), vec(0, 0, 0)),
        f->set_physics_body_active(id(1), true),
        f->step_physics_world(0.016666668f, sink),
    };
    for (const auto& result : results)
        EXPECT_EQ(result.error(), HostPhysicsError::Unavailable);
    // This operation returns nothing, so the empty call list is the only evidence that it did
    // nothing without its group.
    f->destroy_physics_world();
    EXPECT_TRUE(f.rec.calls.empty());
}

// Codes 1 to 7 each have an error of their own. Code 8 and values outside the list, negative ones
// included, become HostFailure, so an unexpected code is never taken for success.
TEST(PhysicsWorldOperations, HostCodesMapByOneRule) {
    struct Case {
        std::int32_t status;
        std::optional<HostPhysicsError> error;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {1, HostPhysicsError::Unavailable},
        {2, HostPhysicsError::InvalidArgument},
        {3, HostPhysicsError::AlreadyInitialized},
        {4, HostPhysicsError::NotInitialized},
        {5, HostPhysicsError::BodyExists},
        {6, HostPhysicsError::BodyMissing},
        {7, HostPhysicsError::Capacity},
        {8, HostPhysicsError::HostFailure},
        {9, HostPhysicsError::HostFailure},
        {-1, HostPhysicsError::HostFailure},
        {std::numeric_limits<std::int32_t>::min(), HostPhysicsError::HostFailure},
    };
    struct Sink final : PhysicsEventSink {
        void body_updated(const PhysicsBodyUpdate&) override {}
        void collision(const PhysicsCollision&) override {}
    } sink;
    // Nine boxes send the second create_physics_body below to the compounds group, so its function
    // is held to the same rule as the plain one.
    const auto shapes = boxes(9);
    const std::vector<std::int32_t> samples = {0, 0, 0, 0};
    const auto domain = *PhysicsHeightfieldDomain::try_new(0, 0, 1000, 2, 2, 0, 0);
    for (const Case& c : cases) {
        Fixture f;
        f.rec.status = c.status;
        // All eleven operations run on one host even when each of them fails. An earlier error,
        // such as NotInitialized, must not make the host refuse later calls by itself.
        const std::vector<std::expected<void, HostPhysicsError>> results = {
            f->create_physics_world(vec(0, -1, 0)),
            f->create_physics_body(body_of(boxes(1))),
            f->create_physics_body(body_of(shapes)),
            f->prepare_physics_body_variant(PhysicsBodyVariantSpec{body_of(shapes), 1}),
            f->select_physics_body_variant(id(1), 0),
            f->create_physics_heightfield(
                *PhysicsHeightfieldSpec::try_new(id(2), domain, 8, 4, samples)),
            f->destroy_physics_body(id(1)),
            f->set_physics_body_transform(id(1), kPose),
            f->set_physics_body_angular_velocity(id(1), vec(0, 0, 0)),
            f->set_physics_body_active(id(1), true),
            f->step_physics_world(0.016666668f, sink),
        };
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (c.error) {
                ASSERT_FALSE(results[i].has_value()) << c.status << " #" << i;
                EXPECT_EQ(results[i].error(), *c.error) << c.status << " #" << i;
            } else {
                EXPECT_TRUE(results[i].has_value()) << i;
            }
        }
        // One recorded call for each operation: a failing status is neither retried nor answered
        // without asking the host.
        EXPECT_EQ(f.rec.calls.size(), results.size());
    }
}

// ---------------------------------------------------------------------------------------------
// The step.

struct Heard {
    std::vector<std::string> events;
    std::vector<PhysicsContact> last_contacts;
    // Zero means that the sink does not throw, which works because an update with id 0 is rejected
    // before it reaches the sink.
    std::uint32_t throw_on_body = 0;
};

struct RecordingSink final : PhysicsEventSink {
    Heard heard;
    // The event is noted before the throw, so an update that makes the sink fail still appears in
    // the list.
    void body_updated(const PhysicsBodyUpdate& u) override {
        heard.events.push_back("update " + std::to_string(u.body.get()));
        if (u.body.get() == heard.throw_on_body) throw std::runtime_error("sink failure");
    }
    void collision(const PhysicsCollision& c) override {
        heard.events.push_back("collision " + std::to_string(c.first.get()) + " " +
                               std::to_string(c.second.get()) + " " +
                               std::to_string(c.contacts.size()));
        heard.last_contacts.assign(c.contacts.begin(), c.contacts.end());
    }
};

// A valid update as long as the id is not 0: the orientation (1, 0, 0, 0) has unit length and
// every number is finite. The rejection cases start from it and spoil one field each.
RawPhysicsBodyUpdateV1 update_record(std::uint32_t body) {
    return RawPhysicsBodyUpdateV1{body, {1, 2, 3}, {1, 0, 0, 0}, {4, 5, 6}, {0, 0.5f, 0}};
}

// The distance identifies the contact: number 1 has -0.25 and number 2 has -0.5. The two points
// differ only in y, 2 against 2.5, so swapping them would show.
std::vector<RawPhysicsContactV1> contacts(std::size_t count) {
    std::vector<RawPhysicsContactV1> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(RawPhysicsContactV1{
            -0.25f * static_cast<float>(i), {1, 2, 3}, {1, 2.5f, 3}, {0, 1, 0}});
    return out;
}

// A step must be positive and finite. NaN needs its own case because it compares false with
// everything, so a plain test for zero or less would let it through.
TEST(PhysicsWorldStep, AStepOfZeroOrWorseCallsNothing) {
    Fixture f;
    RecordingSink sink;
    for (const float dt :
         {0.0f, -0.0f, -std::numeric_limits<float>::denorm_min(), -1.0f, INFINITY, NAN}) {
        EXPECT_EQ(f->step_physics_world(dt, sink).error(), HostPhysicsError::InvalidArgument) << dt;
    }
    EXPECT_TRUE(f.rec.calls.empty());
    // The smallest positive float is accepted and arrives unchanged, so the lower limit is zero
    // itself and not some small tolerance.
    EXPECT_TRUE(f->step_physics_world(std::numeric_limits<float>::denorm_min(), sink).has_value());
    EXPECT_EQ(f.rec.time_step, std::numeric_limits<float>::denorm_min());
}

TEST(PhysicsWorldStep, EventsReachTheSinkInOrderWithTheirValues) {
    Fixture f;
    // One hundred contacts is the most a collision may carry; the rejection test below uses 101.
    const auto points = contacts(100);
    f.rec.during_step = [&](void* user, HostPhysicsBodyUpdateCallbackV1 updated,
                            HostPhysicsCollisionCallbackV1 collision) {
        const auto u = update_record(11);
        updated(user, &u);
        const RawPhysicsCollisionV1 c{11, 257, 100, 0, points.data()};
        collision(user, &c);
        const RawPhysicsCollisionV1 none{11, 12, 0, 0, nullptr};  // no contacts, no pointer
        collision(user, &none);
        // Null records and a null context change nothing.
        updated(user, nullptr);
        // Ignored is not the same as rejected: the step must still succeed after these four calls,
        // whereas a malformed record would make it EventRejected.
        collision(user, nullptr);
        updated(nullptr, &u);
        collision(nullptr, &c);
    };
    RecordingSink sink;
    ASSERT_TRUE(f->step_physics_world(0.016666668f, sink).has_value());
    EXPECT_EQ(f.rec.time_step, 0.016666668f);
    EXPECT_THAT(sink.heard.events,
                ElementsAre("update 11", "collision 11 257 100", "collision 11 12 0"));
}

TEST(PhysicsWorldStep, ContactsArriveAsCopies) {
    Fixture f;
    auto points = contacts(3);
    f.rec.during_step = [&](void* user, HostPhysicsBodyUpdateCallbackV1,
                            HostPhysicsCollisionCallbackV1 collision) {
        const RawPhysicsCollisionV1 c{2, 257, 3, 0, points.data()};
        collision(user, &c);
        points[1].distance = 99.0f;  // after the callback: the sink's list is its own
    };
    struct Sink final : PhysicsEventSink {
        // Kept only to compare addresses after the step. It must not be dereferenced then, as the
        // list it points to need not outlive the callback; copy holds the values.
        const PhysicsContact* seen = nullptr;
        std::vector<PhysicsContact> copy;
        void body_updated(const PhysicsBodyUpdate&) override {}
        void collision(const PhysicsCollision& c) override {
            seen = c.contacts.data();
            copy.assign(c.contacts.begin(), c.contacts.end());
        }
    } sink;
    ASSERT_TRUE(f->step_physics_world(0.5f, sink).has_value());
    ASSERT_EQ(sink.copy.size(), 3u);
    // The two pointers have different types, so both are cast to const void* for the comparison.
    // Different addresses show that the sink did not get the host's own array.
    EXPECT_NE(static_cast<const void*>(sink.seen), static_cast<const void*>(points.data()));
    EXPECT_EQ(sink.copy[1].distance, -0.25f);
    EXPECT_EQ(sink.copy[2].point_on_second[1], 2.5f);
    EXPECT_EQ(sink.copy[2].normal[1], 1.0f);
}

// Every malformed event and a throwing sink make the step EventRejected; the good events around
// them still arrive.
TEST(PhysicsWorldStep, MalformedEventsAndAThrowingSinkAreRejectedButTheRestArrives) {
    const auto many = contacts(101);
    // The bad value sits in the second contact, so a check that looked only at the first would
    // miss it.
    auto nan_point = contacts(2);
    nan_point[1].normal[2] = NAN;
    auto infinite_point = contacts(1);
    infinite_point[0].distance = -INFINITY;
    const auto fine = contacts(2);
    struct Bad {
        const char* name;
        std::function<void(void*, HostPhysicsBodyUpdateCallbackV1, HostPhysicsCollisionCallbackV1)>
            emit;
    };
    const std::vector<Bad> bad = {
        {"101 contacts",
         [&](void* u, auto, auto collision) {
             const RawPhysicsCollisionV1 c{1, 2, 101, 0, many.data()};
             collision(u, &c);
         }},
        {"nan contact",
         [&](void* u, auto, auto collision) {
             const RawPhysicsCollisionV1 c{1, 2, 2, 0, nan_point.data()};
             collision(u, &c);
         }},
        {"infinite distance",
         [&](void* u, auto, auto collision) {
             const RawPhysicsCollisionV1 c{1, 2, 1, 0, infinite_point.data()};
             collision(u, &c);
         }},
        {"contacts missing",
         [&](void* u, auto, auto collision) {
             // A null pointer is wrong only together with a count above zero. The same pointer
             // with a count of 0 is accepted in the order test above.
             const RawPhysicsCollisionV1 c{1, 2, 2, 0, nullptr};
             collision(u, &c);
         }},
        {"first id 0",
         [&](void* u, auto, auto collision) {
             const RawPhysicsCollisionV1 c{0, 2, 2, 0, fine.data()};
             collision(u, &c);
         }},
        {"second id 0",
         [&](void* u, auto, auto collision) {
             const RawPhysicsCollisionV1 c{1, 0, 2, 0, fine.data()};
             collision(u, &c);
         }},
        {"update id 0",
         [&](void* u, auto updated, auto) {
             const auto r = update_record(0);
             updated(u, &r);
         }},
        {"update orientation not unit",
         [&](void* u, auto updated, auto) {
             auto r = update_record(5);
             // The other components are 0, so the length drops from 1 to 0.9. All the values are
             // finite, so only a check of the length can reject this.
             r.orientation[0] = 0.9f;
             updated(u, &r);
         }},
        {"update position nan",
         [&](void* u, auto updated, auto) {
             auto r = update_record(5);
             r.position[1] = NAN;
             updated(u, &r);
         }},
        {"update velocity infinite",
         [&](void* u, auto updated, auto) {
             auto r = update_record(5);
             r.linear_velocity[0] = INFINITY;
             updated(u, &r);
         }},
        {"update spin nan",
         [&](void* u, auto updated, auto) {
             auto r = update_record(5);
             r.angular_velocity[2] = NAN;
             updated(u, &r);
         }},
        {"the sink throws",
         [&](void* u, auto updated, auto) {
             // This record is well formed. The failure comes from the sink, whose throw_on_body is
             // set to 66 below.
             const auto r = update_record(66);
             updated(u, &r);
         }},
    };
    for (const Bad& b : bad) {
        Fixture f;
        // Each bad event is placed between good ones: update 11 before it, then a collision and
        // update 12. This shows that one rejection does not end delivery for the rest of the step.
        f.rec.during_step = [&](void* user, HostPhysicsBodyUpdateCallbackV1 updated,
                                HostPhysicsCollisionCallbackV1 collision) {
            const auto before = update_record(11);
            updated(user, &before);
            b.emit(user, updated, collision);
            const RawPhysicsCollisionV1 after{11, 49, 2, 0, fine.data()};
            collision(user, &after);
            const auto last = update_record(12);
            updated(user, &last);
        };
        RecordingSink sink;
        sink.heard.throw_on_body = 66;
        const auto result = f->step_physics_world(0.016666668f, sink);
        ASSERT_FALSE(result.has_value()) << b.name;
        EXPECT_EQ(result.error(), HostPhysicsError::EventRejected) << b.name;
        std::vector<std::string> expected = {"update 11", "collision 11 49 2", "update 12"};
        // A malformed event never reaches the sink and leaves no entry. The throwing sink did
        // receive its event and noted it first, so "update 66" belongs after "update 11".
        if (std::string(b.name) == "the sink throws")
            expected.insert(expected.begin() + 1, "update 66");
        EXPECT_EQ(sink.heard.events, expected) << b.name;
    }
}

TEST(PhysicsWorldStep, AHostFailureOutranksARejectedEvent) {
    Fixture f;
    // Status 4 maps to NotInitialized, while the update with id 0 would by itself give
    // EventRejected. With both in one step, the caller must see the host's error.
    f.rec.status = 4;
    f.rec.during_step = [&](void* user, HostPhysicsBodyUpdateCallbackV1 updated,
                            HostPhysicsCollisionCallbackV1) {
        const auto r = update_record(0);
        updated(user, &r);
    };
    RecordingSink sink;
    EXPECT_EQ(f->step_physics_world(1.0f, sink).error(), HostPhysicsError::NotInitialized);
}

}  // namespace

}  // namespace physics_world_test
