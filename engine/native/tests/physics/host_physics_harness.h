#pragma once
// Records for the host physics functions and a recorder for what a step hands to the product.

#include "drav_entry_abi/physics_records_v1.h"
#include "drav_native/physics/physics_service.h"
#include "drav_native/runtime/product_application_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace host_physics_test {

namespace abi_v1 = drav_entry_abi;

inline constexpr float kTick = 0.016666668f;

struct V3 {
    float x, y, z;
};

inline abi_v1::RawPhysicsShapeV1 shape(V3 center, V3 half,
                                       std::uint32_t kind = abi_v1::kPhysicsShapeBox,
                                       std::int32_t slope_x = 0, std::int32_t slope_z = 0) {
    return abi_v1::RawPhysicsShapeV1{
        {center.x, center.y, center.z}, {half.x, half.y, half.z}, kind, slope_x, slope_z};
}

inline abi_v1::RawPhysicsTransformV1 transform(V3 position, V3 velocity = {0, 0, 0},
                                               std::initializer_list<float> orientation = {1, 0, 0,
                                                                                           0}) {
    abi_v1::RawPhysicsTransformV1 t{};
    t.position[0] = position.x;
    t.position[1] = position.y;
    t.position[2] = position.z;
    std::copy(orientation.begin(), orientation.end(), t.orientation);
    t.linear_velocity[0] = velocity.x;
    t.linear_velocity[1] = velocity.y;
    t.linear_velocity[2] = velocity.z;
    return t;
}

struct Properties {
    float mass = 0.0f;
    std::uint32_t group = 1;
    std::uint32_t mask = 0xc6;
    std::uint32_t creation_flag = 0;
    std::uint32_t no_contact_response = 0;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
};

inline constexpr Properties kArena{0.0f, 1, 0xc6};
inline constexpr Properties kHull{200.0f, 2, 0x11, 1};
inline constexpr Properties kPlasma{0.0f, 4, 0x3b, 1};
inline constexpr Properties kDebris{280.0f, 256, 9, 0, 0, 0.9f, 0.8f};

template <class Record>
Record body_record(std::uint32_t id, const std::vector<abi_v1::RawPhysicsShapeV1>& shapes,
                   const abi_v1::RawPhysicsTransformV1& pose, const Properties& p) {
    Record r{};
    r.body_id = id;
    r.shape_count = static_cast<std::uint32_t>(shapes.size());
    r.transform = pose;
    r.mass = p.mass;
    r.group = p.group;
    r.mask = p.mask;
    r.creation_flag = p.creation_flag;
    r.no_contact_response = p.no_contact_response;
    r.linear_damping = p.linear_damping;
    r.angular_damping = p.angular_damping;
    const std::size_t slots = sizeof(r.shapes) / sizeof(r.shapes[0]);
    for (std::size_t i = 0; i < shapes.size() && i < slots; ++i)
        r.shapes[i] = shapes[i];
    return r;
}

inline abi_v1::RawPhysicsBodyV1 plain(std::uint32_t id,
                                      const std::vector<abi_v1::RawPhysicsShapeV1>& s,
                                      const abi_v1::RawPhysicsTransformV1& pose,
                                      const Properties& p) {
    return body_record<abi_v1::RawPhysicsBodyV1>(id, s, pose, p);
}

inline abi_v1::RawPhysicsCompoundBodyV1 compound(std::uint32_t id,
                                                 const std::vector<abi_v1::RawPhysicsShapeV1>& s,
                                                 const abi_v1::RawPhysicsTransformV1& pose,
                                                 const Properties& p) {
    return body_record<abi_v1::RawPhysicsCompoundBodyV1>(id, s, pose, p);
}

// A heightfield record over samples the caller keeps alive.
inline abi_v1::RawPhysicsHeightfieldV1 heightfield(
    std::uint32_t id, const std::vector<std::int32_t>& s, std::uint32_t columns, std::uint32_t rows,
    std::int64_t spacing, std::int64_t origin_x = 0, std::int64_t origin_z = 0,
    std::uint32_t group = 8, std::uint32_t mask = 0xc4) {
    abi_v1::RawPhysicsHeightfieldV1 h{};
    h.body_id = id;
    h.columns = columns;
    h.rows = rows;
    h.origin_x = origin_x;
    h.origin_z = origin_z;
    h.spacing = spacing;
    if (!s.empty()) {
        h.minimum_height = *std::min_element(s.begin(), s.end());
        h.maximum_height = *std::max_element(s.begin(), s.end());
    }
    h.group = group;
    h.mask = mask;
    h.sample_count = s.size();
    h.samples = s.data();
    return h;
}

struct Collision {
    abi_v1::RawPhysicsCollisionV1 record;
    std::vector<abi_v1::RawPhysicsContactV1> contacts;

    bool names(std::uint32_t a, std::uint32_t b) const {
        return (record.first_body_id == a && record.second_body_id == b) ||
               (record.first_body_id == b && record.second_body_id == a);
    }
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
    std::vector<unsigned char> stream;
    // Called from inside the update callback when set (a product misbehaving).
    void (*during_update)(Events&) = nullptr;
    void* context = nullptr;
    // What the host answered calls made from inside the callback.
    std::vector<std::int32_t> inside_codes;

    const abi_v1::RawPhysicsBodyUpdateV1* update_of(std::uint32_t id) const {
        for (const auto& u : updates)
            if (u.body_id == id) return &u;
        return nullptr;
    }
    const Collision* collision_of(std::uint32_t a, std::uint32_t b) const {
        const Collision* found = nullptr;
        for (const auto& c : collisions)
            if (c.names(a, b)) {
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
    if (events->during_update != nullptr) events->during_update(*events);
}

inline void on_collision(void* user, const abi_v1::RawPhysicsCollisionV1* collision) {
    auto* events = static_cast<Events*>(user);
    Collision copy{*collision,
                   std::vector<abi_v1::RawPhysicsContactV1>(
                       collision->contacts, collision->contacts + collision->contact_count)};
    events->collisions.push_back(copy);
    const auto* head = reinterpret_cast<const unsigned char*>(collision);
    events->stream.insert(events->stream.end(), head, head + 12);
    const auto* points = reinterpret_cast<const unsigned char*>(collision->contacts);
    events->stream.insert(events->stream.end(), points,
                          points + sizeof(abi_v1::RawPhysicsContactV1) * collision->contact_count);
}

// One host physics state with its world, destroyed at the end.
class Host {
  public:
    explicit Host(const drav_native::PhysicsLibrary* library = nullptr)
        : record_(std::make_unique<drav_native::ProductApplicationHost>()) {
        dravProductApplicationHostReset(record_.get());
        state_.library = library;
    }
    ~Host() { dravProductApplicationHostDestroyPhysicsWorldV1(record_.get()); }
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
    std::int32_t step(Events& events, float dt = kTick) {
        return dravProductApplicationHostStepPhysicsWorldV1(record_.get(), dt, &events, on_update,
                                                            on_collision);
    }
    Events step() {
        Events events;
        events.context = record_.get();
        EXPECT_EQ(step(events), 0);
        for (const auto& u : events.updates)
            last_[u.body_id] = u;
        return events;
    }
    // The last update a body gave (it may have fallen asleep since).
    const abi_v1::RawPhysicsBodyUpdateV1* last_update(std::uint32_t id) const {
        const auto at = last_.find(id);
        EXPECT_NE(at, last_.end()) << id;
        return at == last_.end() ? nullptr : &at->second;
    }
    drav_native::PhysicsBodySlot* find(std::uint32_t id) {
        return dravNativePhysicsFindBodyV1(state_.world, id);
    }

  private:
    std::unique_ptr<drav_native::ProductApplicationHost> record_;
    drav_native::HostPhysicsState& state_ = record_->physics;
    std::map<std::uint32_t, abi_v1::RawPhysicsBodyUpdateV1> last_;
};

}  // namespace host_physics_test
