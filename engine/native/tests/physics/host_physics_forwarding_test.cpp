// The forwarders on a scripted library: what reaches the product and what the host drops.

#include "host_physics_harness.h"
#include "scripted_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace host_physics_forwarding_test {

namespace {

using namespace host_physics_test;

// Every fixture body is built from this one shape, at the origin; contacts come from the scripts
// below, so the placement does not decide which events arrive.
const abi_v1::RawPhysicsShapeV1 kUnit = shape({0, 0, 0}, {0.5f, 0.5f, 0.5f});

// Four groups of 3 + 4 + 3 + 3 floats, 52 bytes in all. The groups hold different values, so
// swapping two of them would change the bytes that the first test compares.
const PhysicsLibraryUpdate kState{
    {1.25f, -2.5f, 3.75f}, {0.5f, -0.5f, 0.5f, 0.5f}, {9.0f, -8.0f, 7.0f}, {-0.1f, 0.2f, -0.3f}};

// Builds a record as the library would report it, with body slots as the user pointers. Zeroing
// the whole struct first gives unfilled contacts and padding a known value.
PhysicsLibraryCollision collision_between(void* first, void* second, std::uint32_t count) {
    PhysicsLibraryCollision record;
    std::memset(&record, 0, sizeof record);
    record.first_user = first;
    record.second_user = second;
    // The count is stored as given while the loop stops at the array's limit. A count of 101 can
    // therefore be reported without writing past contacts, which the malformed case relies on.
    record.contact_count = count;
    for (std::uint32_t i = 0; i < count && i < kPhysicsLibraryMaxContacts; ++i)
        record.contacts[i] = PhysicsLibraryContact{
            -0.01f * static_cast<float>(i), {1, 2, 3}, {1, 2.5f, 3}, {0, -1, 0}};
    return record;
}

class Forwarding : public ::testing::Test {
  protected:
    // Each test gets a fresh host with bodies 11 and 22. The slots are looked up only after both
    // creates have succeeded, since a failed ASSERT leaves SetUp early.
    void SetUp() override {
        host_ = std::make_unique<Host>(scripted_library());
        ASSERT_EQ(host_->create_world(), 0);
        ASSERT_EQ(host_->create(plain(11, {kUnit}, transform({0, 0, 0}), kHull)), 0);
        ASSERT_EQ(host_->create(plain(22, {kUnit}, transform({0, 0, 0}), kPlasma)), 0);
        first_ = host_->find(11);
        second_ = host_->find(22);
    }

    std::unique_ptr<Host> host_;
    // Borrowed from the host's world, not owned. Scripts pass these addresses back as user
    // pointers, which is how the forwarders get from a library event to a body id.
    drav_native::PhysicsBodySlot* first_ = nullptr;
    drav_native::PhysicsBodySlot* second_ = nullptr;
};

TEST_F(Forwarding, AnUpdateBecomesTheFiftySixByteRecordWithTheSlotsId) {
    // The script captures by reference, so it has to run while this test's locals are alive; the
    // step on the next line is what runs it.
    scripted().during_step = [&] { scripted().body_updated(first_, &kState); };
    const Events events = host_->step();
    ASSERT_EQ(events.updates.size(), 1u);
    const abi_v1::RawPhysicsBodyUpdateV1& got = events.updates[0];
    EXPECT_EQ(got.body_id, 11u);
    // The 13 floats as given, bit for bit, behind the id.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(&got) + 4, &kState, 52), 0);
    // One update appends one whole record to the stream: 4 bytes of id plus 52 of state.
    EXPECT_EQ(events.stream.size(), 56u);
}

// Keeps the record as delivered, including its contacts pointer, next to a copy of the contacts.
// The pointer shows where the data lives, and the copy stays readable after the callback.
struct SeenCollision {
    int calls = 0;
    abi_v1::RawPhysicsCollisionV1 record{};
    std::vector<abi_v1::RawPhysicsContactV1> contacts;
};

void capture(void* user, const abi_v1::RawPhysicsCollisionV1* c) {
    auto* seen = static_cast<SeenCollision*>(user);
    ++seen->calls;
    seen->record = *c;
    seen->contacts.assign(c->contacts, c->contacts + c->contact_count);
}

void ignore(void*, const abi_v1::RawPhysicsBodyUpdateV1*) {}

TEST_F(Forwarding, ACollisionPassesTheLibrarysContactsWithoutCopying) {
    // The second slot goes first, so the ids must come out as 22 then 11; a host that sorted the
    // pair would fail here.
    const PhysicsLibraryCollision record = collision_between(second_, first_, 100);
    scripted().during_step = [&] { scripted().collision(&record); };
    SeenCollision seen;
    // A nonzero start value means the zero expected below can only have come from the delivered
    // record, not from initialisation.
    seen.record.reserved = 7;
    // Calls the entry point directly so that capture stands in for the harness's on_collision and
    // the user pointer is a SeenCollision.
    ASSERT_EQ(dravProductApplicationHostStepPhysicsWorldV1(host_->context(), kTick, &seen, ignore,
                                                           capture),
              0);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.record.first_body_id, 22u);
    EXPECT_EQ(seen.record.second_body_id, 11u);
    EXPECT_EQ(seen.record.contact_count, 100u);
    EXPECT_EQ(seen.record.reserved, 0u);
    // Equal addresses prove that the product reads the library's own array. A host that copied the
    // contacts would pass the value checks and fail this one.
    EXPECT_EQ(static_cast<const void*>(seen.record.contacts),
              static_cast<const void*>(record.contacts));
    ASSERT_EQ(seen.contacts.size(), 100u);
    EXPECT_EQ(seen.contacts[99].distance, -0.01f * 99.0f);
    EXPECT_EQ(seen.contacts[0].point_on_second[1], 2.5f);
}

TEST_F(Forwarding, EventsOutsideAStepAreDropped) {
    // The forwarders as the library holds them, called with no step running: nothing is held
    // to deliver to, and nothing may crash.
    scripted().body_updated(first_, &kState);
    const PhysicsLibraryCollision record = collision_between(first_, second_, 1);
    scripted().collision(&record);
    const drav_native::PhysicsWorldRecord* world = host_->state().world;
    EXPECT_EQ(world->stepping, 0u);
    // Inside the next step they arrive.
    scripted().during_step = [&] {
        scripted().body_updated(first_, &kState);
        scripted().collision(&record);
    };
    const Events events = host_->step();
    EXPECT_EQ(events.updates.size(), 1u);
    EXPECT_EQ(events.collisions.size(), 1u);
}

TEST_F(Forwarding, EventsForASlotWithoutABodyAreDropped) {
    // Destroying the body leaves second_ with the slot address from SetUp, so the script can still
    // report events for it.
    ASSERT_EQ(host_->destroy(22), 0);
    const PhysicsLibraryCollision record = collision_between(first_, second_, 2);
    // Both orders are sent because either end of the pair may be the one without a body.
    const PhysicsLibraryCollision reversed = collision_between(second_, first_, 2);
    scripted().during_step = [&] {
        scripted().body_updated(second_, &kState);
        scripted().collision(&record);
        scripted().collision(&reversed);
        // Sent last, so its arrival shows that dropping the earlier events does not end delivery
        // for the rest of the step.
        scripted().body_updated(first_, &kState);
    };
    const Events events = host_->step();
    ASSERT_EQ(events.updates.size(), 1u);
    EXPECT_EQ(events.updates[0].body_id, 11u);
    EXPECT_TRUE(events.collisions.empty());
}

TEST_F(Forwarding, MalformedEventsAreDropped) {
    // One above the accepted count; the record named exactly, with 100, marks the other side of
    // the limit.
    const PhysicsLibraryCollision too_many = collision_between(first_, second_, 101);
    const PhysicsLibraryCollision no_first = collision_between(nullptr, second_, 1);
    const PhysicsLibraryCollision no_second = collision_between(first_, nullptr, 1);
    const PhysicsLibraryCollision exactly = collision_between(first_, second_, 100);
    scripted().during_step = [&] {
        scripted().collision(&too_many);
        scripted().collision(&no_first);
        scripted().collision(&no_second);
        scripted().collision(nullptr);
        scripted().body_updated(nullptr, &kState);
        scripted().body_updated(first_, nullptr);
        // The valid record follows the bad ones. Exactly one collision with 100 contacts must
        // remain, so a host that dropped everything would fail too.
        scripted().collision(&exactly);
    };
    const Events events = host_->step();
    EXPECT_TRUE(events.updates.empty());
    ASSERT_EQ(events.collisions.size(), 1u);
    EXPECT_EQ(events.collisions[0].record.contact_count, 100u);
}

TEST_F(Forwarding, APairSpanningTwoWorldsIsDropped) {
    // A second host with its own world on the same scripted library.
    Host other(&*host_->state().world->library);
    ASSERT_EQ(other.create_world(), 0);
    ASSERT_EQ(other.create(plain(33, {kUnit}, transform({0, 0, 0}), kArena)), 0);
    drav_native::PhysicsBodySlot* foreign = other.find(33);
    // The foreign slot has a live body, so neither a null pointer nor an empty slot explains the
    // drop; only its world differs from the one being stepped.
    const PhysicsLibraryCollision mixed = collision_between(first_, foreign, 1);
    const PhysicsLibraryCollision mixed_other_way = collision_between(foreign, first_, 1);
    scripted().during_step = [&] {
        scripted().collision(&mixed);
        scripted().collision(&mixed_other_way);
        // The other world is not stepping: its body's update goes nowhere.
        scripted().body_updated(foreign, &kState);
    };
    const Events events = host_->step();
    EXPECT_TRUE(events.collisions.empty());
    EXPECT_TRUE(events.updates.empty());
}

}  // namespace

}  // namespace host_physics_forwarding_test
