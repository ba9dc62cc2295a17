/*
 * Drives one host physics world through its entry points and records what a step delivers. Host
 * owns the application record that serves as context for those calls, and it destroys the world
 * before releasing that record. During a step, the host's callbacks receive an Events object as
 * their user pointer and append to it in order of arrival. The step overload without arguments
 * also remembers the latest update of each body, so a test can ask about one that has since gone
 * quiet.
 */
#pragma once
// Records for the host physics functions (physics_record_builders.h), a recorder for what a step
// hands to the product, and one host physics state to step.

#include "drav_entry_abi/physics_records_v1.h"
#include "drav_native/physics/physics_service.h"
#include "drav_native/runtime/product_application_host.h"
#include "physics_record_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace host_physics_test {

namespace abi_v1 = drav_entry_abi;

// After the step, read the contacts vector rather than record.contacts: the record is a plain
// copy, and its pointer still refers to memory this struct does not own.
struct Collision {
    abi_v1::RawPhysicsCollisionV1 record;
    std::vector<abi_v1::RawPhysicsContactV1> contacts;

    // Order does not matter: a record for 22 and 11 answers to names(11, 22) as well.
    bool names(std::uint32_t a, std::uint32_t b) const {
        return (record.first_body_id == a && record.second_body_id == b) ||
               (record.first_body_id == b && record.second_body_id == a);
    }
    // The smallest distance is the deepest, as overlap is negative: 0, -0.01 and -0.02 give -0.02.
    // With no contacts the result is INFINITY.
    float deepest() const {
        float d = INFINITY;
        for (const auto& c : contacts)
            d = std::min(d, c.distance);
        return d;
    }
};

// The product's side of one step.
struct Events {
    std::vector<abi_v1::RawPhysicsBodyUpdateV1> updates;
    std::vector<Collision> collisions;
    // Raw bytes of updates and collisions, interleaved as they arrived, so comparing two streams
    // also compares the order of events.
    std::vector<unsigned char> stream;
    // Called from inside the update callback when set (a product misbehaving).
    void (*during_update)(Events&) = nullptr;
    // Host::step() sets this to its own record, which lets during_update call the entry points;
    // callers of the other overload set it themselves.
    void* context = nullptr;
    // What the host answered calls made from inside the callback.
    std::vector<std::int32_t> inside_codes;

    // Gives the first match, or null. The pointer refers into updates, so it lasts only until that
    // vector grows or the Events object goes away.
    const abi_v1::RawPhysicsBodyUpdateV1* update_of(std::uint32_t id) const {
        for (const auto& u : updates)
            if (u.body_id == id) return &u;
        return nullptr;
    }
    const Collision* collision_of(std::uint32_t a, std::uint32_t b) const {
        const Collision* found = nullptr;
        for (const auto& c : collisions)
            if (c.names(a, b)) {
                // A duplicate fails the test without stopping it, and the later record is the one
                // returned.
                EXPECT_EQ(found, nullptr) << "two records for one pair";
                found = &c;
            }
        return found;
    }
};

inline void on_update(void* user, const abi_v1::RawPhysicsBodyUpdateV1* update) {
    auto* events = static_cast<Events*>(user);
    events->updates.push_back(*update);
    const auto* bytes = reinterpret_cast<const unsigned char*>(update);
    events->stream.insert(events->stream.end(), bytes, bytes + sizeof *update);
    // The hook runs after the update is stored, so it already finds it in events.
    if (events->during_update != nullptr) events->during_update(*events);
}

inline void on_collision(void* user, const abi_v1::RawPhysicsCollisionV1* collision) {
    auto* events = static_cast<Events*>(user);
    Collision copy{*collision,
                   std::vector<abi_v1::RawPhysicsContactV1>(
                       collision->contacts, collision->contacts + collision->contact_count)};
    events->collisions.push_back(copy);
    const auto* head = reinterpret_cast<const unsigned char*>(collision);
    // Takes the first 12 bytes rather than the whole record, which also holds the contacts
    // address; the contacts themselves follow by value.
    events->stream.insert(events->stream.end(), head, head + 12);
    const auto* points = reinterpret_cast<const unsigned char*>(collision->contacts);
    events->stream.insert(events->stream.end(), points,
                          points + sizeof(abi_v1::RawPhysicsContactV1) * collision->contact_count);
}

// One host physics state with its world, destroyed at the end.
class Host {
  public:
    // The library is set after the reset, so the reset cannot overwrite the choice.
    explicit Host(const drav_native::PhysicsLibrary* library = nullptr)
        : record_(std::make_unique<drav_native::ProductApplicationHost>()) {
        dravProductApplicationHostReset(record_.get());
        state_.library = library;
    }
    // Runs whether or not create_world was called. The record is still alive here because members
    // are released after the destructor body.
    ~Host() { dravProductApplicationHostDestroyPhysicsWorldV1(record_.get()); }
    // A copy's state_ would not refer to its own record, so copying is ruled out.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void* context() { return record_.get(); }
    drav_native::HostPhysicsState& state() { return state_; }

    std::int32_t create_world(V3 gravity = {0, -10.5f, 0}) {
        const abi_v1::RawPhysicsVector3V1 g{gravity.x, gravity.y, gravity.z};
        return dravProductApplicationHostCreatePhysicsWorldV1(record_.get(), &g);
    }
    std::int32_t create(const abi_v1::RawPhysicsBodyV1& body) {
        return dravProductApplicationHostCreatePhysicsBodyV1(record_.get(), &body);
    }
    std::int32_t create(const abi_v1::RawPhysicsCompoundBodyV1& body) {
        return dravProductApplicationHostCreatePhysicsCompoundV1(record_.get(), &body);
    }
    std::int32_t create(const abi_v1::RawPhysicsHeightfieldV1& field) {
        return dravProductApplicationHostCreatePhysicsHeightfieldV1(record_.get(), &field);
    }
    std::int32_t place(std::uint32_t id, const abi_v1::RawPhysicsTransformV1& pose) {
        return dravProductApplicationHostSetPhysicsBodyTransformV1(record_.get(), id, &pose);
    }
    std::int32_t set_active(std::uint32_t id, std::uint32_t active) {
        return dravProductApplicationHostSetPhysicsBodyActiveV1(record_.get(), id, active);
    }
    std::int32_t destroy(std::uint32_t id) {
        return dravProductApplicationHostDestroyPhysicsBodyV1(record_.get(), id);
    }
    // Returns the host's code unchecked and leaves last_ alone, for tests that expect a refusal or
    // reuse one Events.
    std::int32_t step(Events& events, float dt = kTick) {
        return dravProductApplicationHostStepPhysicsWorldV1(record_.get(), dt, &events, on_update,
                                                            on_collision);
    }
    Events step() {
        Events events;
        events.context = record_.get();
        // A failed step is reported, but whatever was recorded is still returned.
        EXPECT_EQ(step(events), 0);
        for (const auto& u : events.updates)
            last_[u.body_id] = u;
        return events;
    }
    // The last update a body gave (it may have fallen asleep since).
    const abi_v1::RawPhysicsBodyUpdateV1* last_update(std::uint32_t id) const {
        const auto at = last_.find(id);
        // This does not stop the test, hence the null return below. Entries are never removed, so
        // a destroyed body still has its last update here.
        EXPECT_NE(at, last_.end()) << id;
        return at == last_.end() ? nullptr : &at->second;
    }
    drav_native::PhysicsBodySlot* find(std::uint32_t id) {
        return dravNativePhysicsFindBodyV1(state_.world, id);
    }

  private:
    std::unique_ptr<drav_native::ProductApplicationHost> record_;
    // Must stay below record_: members are initialised in declaration order, and this reference is
    // bound by dereferencing that pointer.
    drav_native::HostPhysicsState& state_ = record_->physics;
    std::map<std::uint32_t, abi_v1::RawPhysicsBodyUpdateV1> last_;
};

}  // namespace host_physics_test
