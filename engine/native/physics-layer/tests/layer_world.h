/*
 * Wraps one physics world and turns each simulation step into a plain value that a test can
 * inspect. World::step points a thread-local recorder at a local Step and runs the simulation,
 * while the two callbacks copy what the layer reports into it, both as typed records and as raw
 * bytes. The free helpers build boxes, bodies and heightfields for such a world. The callbacks use
 * the recorder without a null check, so they must arrive during a step, on the thread that called
 * it.
 */
#pragma once
// A world of the layer for scenario tests: records every update and collision of each step.

#include "drav_physics_layer/physics_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace layer_test {

// Makes a distinct user pointer from a number; these helpers only compare it and never read
// through it. Id 3 becomes address 48.
inline void* tag(std::uintptr_t id) {
    return reinterpret_cast<void*>(id * 16);
}

struct Update {
    void* user;
    PhysicsLibraryUpdate state;
};

struct Collision {
    void* first;
    void* second;
    // An owned copy, so the contacts can still be read after the callback has returned.
    std::vector<PhysicsLibraryContact> contacts;

    bool names(void* a, void* b) const {
        return (first == a && second == b) || (first == b && second == a);
    }
    // The smallest distance counts as the deepest, so 0.02 and -0.01 give -0.01. A record without
    // contacts gives 1e30.
    float deepest() const {
        float d = 1e30f;
        for (const auto& c : contacts)
            d = std::min(d, c.distance);
        return d;
    }
};

struct Step {
    std::vector<Update> updates;
    std::vector<Collision> collisions;
    // Every callback in arrival order as raw bytes, for stream comparisons.
    std::vector<unsigned char> stream;
    bool update_after_collision = false;

    const Update* update_of(void* user) const {
        for (const auto& u : updates)
            if (u.user == user) return &u;
        return nullptr;
    }
    // Scans to the end instead of stopping at the first match, so a second record for the same
    // pair fails the test. The pointer leads into this Step's vector and is valid only as long as
    // that is.
    const Collision* collision_of(void* a, void* b) const {
        const Collision* found = nullptr;
        for (const auto& c : collisions)
            if (c.names(a, b)) {
                EXPECT_EQ(found, nullptr) << "two records for one pair";
                found = &c;
            }
        return found;
    }
    bool touches(void* a) const {
        for (const auto& c : collisions)
            if (c.first == a || c.second == a) return true;
        return false;
    }
};

// on_collision receives no context argument, so the step being recorded is passed to the callbacks
// through this pointer. Being thread-local, it lets worlds on different threads record separately.
inline thread_local Step* recording = nullptr;

// Copies the object representation, padding included, so T has to be trivially copyable.
template <class T>
void append_bytes(std::vector<unsigned char>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

inline void on_update(void* user, const PhysicsLibraryUpdate* update) {
    if (!recording->collisions.empty()) recording->update_after_collision = true;
    recording->updates.push_back(Update{user, *update});
    append_bytes(recording->stream, user);
    append_bytes(recording->stream, *update);
}

inline void on_collision(const PhysicsLibraryCollision* record) {
    recording->collisions.push_back(
        Collision{record->first_user, record->second_user,
                  std::vector<PhysicsLibraryContact>(record->contacts,
                                                     record->contacts + record->contact_count)});
    append_bytes(recording->stream, record->first_user);
    append_bytes(recording->stream, record->second_user);
    append_bytes(recording->stream, record->contact_count);
    // Contacts go in one by one after their count, so the stream holds their contents and not the
    // address of the array.
    for (std::uint32_t i = 0; i < record->contact_count; ++i)
        append_bytes(recording->stream, record->contacts[i]);
}

inline constexpr float kTick = 0.016666668f;

class World {
  public:
    explicit World(float gravity_y = -10.5f) {
        const float gravity[3] = {0.0f, gravity_y, 0.0f};
        world_ = initPhysics(gravity);
        EXPECT_NE(world_, nullptr);
        setOnRigidBodyUpdatedFunction(world_, on_update);
        setCollisionCallbackFunction(world_, on_collision);
    }
    ~World() { destroyPhysics(world_); }
    // The destructor destroys the world, so a copy would destroy it twice.
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    PhysicsLibraryWorld* get() const { return world_; }

    Step step(float dt = kTick) {
        Step step;
        // Set only around the simulation call, because it points at a local that is gone once this
        // method returns.
        recording = &step;
        stepPhysicsSimulation(world_, dt);
        recording = nullptr;
        for (const auto& u : step.updates)
            last_[u.user] = u.state;
        return step;
    }

    // The last update a body gave in any step (a body at rest may have fallen asleep since).
    const PhysicsLibraryUpdate* last_update(void* user) const {
        // A body that has never reported fails the test and gives null. Map entries do not move,
        // so the pointer survives later steps, but the state behind it is overwritten.
        const auto at = last_.find(user);
        EXPECT_NE(at, last_.end());
        return at == last_.end() ? nullptr : &at->second;
    }
    float last_height(void* user) const {
        const PhysicsLibraryUpdate* u = last_update(user);
        // NaN compares unequal to everything, so a height comparison also fails instead of a null
        // pointer being read.
        return u ? u->position[1] : NAN;
    }

  private:
    PhysicsLibraryWorld* world_ = nullptr;
    std::map<void*, PhysicsLibraryUpdate> last_;
};

struct Vec3 {
    float x, y, z;
};

// Turns half extents into corners around the box's own origin and passes the centre separately:
// half {1, 2, 3} gives corners (-1, -2, -3) and (1, 2, 3).
inline PhysicsLibraryBox box(Vec3 center, Vec3 half, std::uint32_t kind = kPhysicsLibraryBox,
                             std::int32_t slope_x = 0, std::int32_t slope_z = 0) {
    return PhysicsLibraryBox{{-half.x, -half.y, -half.z},
                             {half.x, half.y, half.z},
                             {center.x, center.y, center.z},
                             kind,
                             slope_x,
                             slope_z};
}

struct BodySpec {
    void* user;
    std::uint32_t group;
    std::uint32_t mask;
    float mass;
    bool kinematic = false;
    bool no_response = false;
};

inline PhysicsLibraryBody* make_body(const World& world, const BodySpec& spec,
                                     const std::vector<PhysicsLibraryBox>& boxes, Vec3 position,
                                     Vec3 velocity = {0, 0, 0},
                                     const float (&orientation)[4] = {1, 0, 0, 0}) {
    PhysicsLibraryBody* body = createPhysicsRigidBodyFromAABBs(
        world.get(), spec.user, spec.group, spec.mask, boxes.data(),
        static_cast<std::uint32_t>(boxes.size()), spec.mass, spec.kinematic ? 1u : 0u);
    EXPECT_NE(body, nullptr);
    if (body == nullptr) return nullptr;
    if (spec.no_response) setPhysicsNoContactResponse(body, 1);
    // Creation takes no position, so the start transform and velocity are set in a second call.
    const float p[3] = {position.x, position.y, position.z};
    const float v[3] = {velocity.x, velocity.y, velocity.z};
    updatePhysicsRigidBodyTransform(body, p, orientation, v);
    return body;
}

// Leaving out the velocity passes zero; it does not mean that the current one is kept.
inline void place(PhysicsLibraryBody* body, Vec3 position, Vec3 velocity = {0, 0, 0},
                  const float (&orientation)[4] = {1, 0, 0, 0}) {
    const float p[3] = {position.x, position.y, position.z};
    const float v[3] = {velocity.x, velocity.y, velocity.z};
    updatePhysicsRigidBodyTransform(body, p, orientation, v);
}

// A flat-topped or shaped heightfield placed so that grid point (0, 0) lies on (origin_x,
// origin_z): the layer centres the shape on its bounding box.
inline PhysicsLibraryBody* make_heightfield(const World& world, void* user, std::uint32_t group,
                                            std::uint32_t mask, const std::vector<float>& heights,
                                            std::uint32_t columns, std::uint32_t rows,
                                            float spacing, float origin_x = 0, float origin_z = 0) {
    // Needs at least one height, since the first one seeds both bounds.
    float lowest = heights[0];
    float highest = heights[0];
    for (float h : heights) {
        lowest = std::min(lowest, h);
        highest = std::max(highest, h);
    }
    PhysicsLibraryBody* body = createPhysicsRigidBodyFromHeightfield(
        world.get(), user, group, mask, heights.data(), columns, rows, spacing, lowest, highest);
    EXPECT_NE(body, nullptr);
    if (body == nullptr) return nullptr;
    // With 5 columns, spacing 2 and origin 0 the body's x is 4; heights from 0 to 3 put its y at
    // 1.5.
    place(body,
          {origin_x + spacing * static_cast<float>(columns - 1) * 0.5f, (lowest + highest) * 0.5f,
           origin_z + spacing * static_cast<float>(rows - 1) * 0.5f});
    return body;
}

// Stricter than comparing floats: 0.0 and -0.0 differ here, while two NaNs with the same bits are
// equal.
inline bool same_bits(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

}  // namespace layer_test
