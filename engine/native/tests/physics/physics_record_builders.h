/*
 * Builds the input records for the host physics functions from short argument lists. Positions,
 * shapes and a set of properties go into one template that fills either body record, while
 * heightfields have a builder of their own that derives the height range from the samples. Records
 * start zeroed, so what a caller leaves out is zero, and tests can compare them byte for byte.
 * Nothing is validated here: counts and ids pass through as given. Body records copy their shapes,
 * but a heightfield record only points at its samples.
 */
#pragma once
// Records for the host physics functions: shapes, poses, bodies of every kind and heightfields.
// Free of GoogleTest, so the physics benchmark builds its arena with them too.

#include "drav_entry_abi/physics_records_v1.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace host_physics_test {

namespace abi_v1 = drav_entry_abi;

// One sixtieth of a second, rounded to float.
inline constexpr float kTick = 0.016666668f;

struct V3 {
    float x, y, z;
};

// half holds half extents, so {0.5, 0.5, 0.5} is a box of side 1. The slopes stay 0 unless given;
// a ramp passes them, for example 0 and -1.
inline abi_v1::RawPhysicsShapeV1 shape(V3 center, V3 half,
                                       std::uint32_t kind = abi_v1::kPhysicsShapeBox,
                                       std::int32_t slope_x = 0, std::int32_t slope_z = 0) {
    return abi_v1::RawPhysicsShapeV1{
        {center.x, center.y, center.z}, {half.x, half.y, half.z}, kind, slope_x, slope_z};
}

// The orientation is w first and defaults to no rotation. The list is copied whole, so it must
// hold no more than four numbers; with fewer, the remainder stays zero.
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

// Filled by position, as in {200.0f, 2, 0x11, 1}, so reordering the fields would silently change
// the bodies built from such lists. The defaults describe a static body: mass 0, group 1.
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
// Creation flag 1 marks bodies that are placed rather than simulated; the scenes expect a hull to
// keep its given pose in spite of its mass of 200.
inline constexpr Properties kHull{200.0f, 2, 0x11, 1};
inline constexpr Properties kPlasma{0.0f, 4, 0x3b, 1};
// Mask 9 is 1 + 8: debris looks for arena solids in group 1 and heightfields in group 8, not for
// other debris in group 256.
inline constexpr Properties kDebris{280.0f, 256, 9, 0, 0, 0.9f, 0.8f};

// Works for any record with these field names; the plain and compound records differ in how many
// shapes they hold, which is read from the array itself below.
template <class Record>
Record body_record(std::uint32_t id, const std::vector<abi_v1::RawPhysicsShapeV1>& shapes,
                   const abi_v1::RawPhysicsTransformV1& pose, const Properties& p) {
    Record r{};
    r.body_id = id;
    // The full number of shapes, even when the record has fewer slots. The copy below stops at the
    // last slot, so such a record claims more shapes than it carries.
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
    // An empty vector has no smallest element to dereference; its range stays 0 to 0.
    if (!s.empty()) {
        h.minimum_height = *std::min_element(s.begin(), s.end());
        h.maximum_height = *std::max_element(s.begin(), s.end());
    }
    h.group = group;
    h.mask = mask;
    // Taken from the vector, not from columns * rows, so a record whose count disagrees with its
    // grid can be built as well.
    h.sample_count = s.size();
    h.samples = s.data();
    return h;
}

}  // namespace host_physics_test
