#pragma once
// The binary records of the physics groups (little-endian, packed as listed, 8-byte pointers).
// They complete the declarations of drav_entry_abi/abi_v1.h.

#include "drav_entry_abi/abi_v1.h"

#include <cstddef>
#include <cstdint>

namespace drav_entry_abi {

inline constexpr std::uint32_t kPhysicsPlainShapeSlots = 8;
inline constexpr std::uint32_t kPhysicsCompoundShapeSlots = 16;
inline constexpr std::uint32_t kPhysicsMaxContacts = 100;

// Shape kinds of a shape record.
inline constexpr std::uint32_t kPhysicsShapeBox = 0;
inline constexpr std::uint32_t kPhysicsShapeRamp = 1;
inline constexpr std::uint32_t kPhysicsShapeSphere = 2;
inline constexpr std::uint32_t kPhysicsShapeBoxCluster = 3;

struct RawPhysicsVector3V1 {
    float x;
    float y;
    float z;
};
static_assert(sizeof(RawPhysicsVector3V1) == 12);

// The orientation has its scalar first.
struct RawPhysicsTransformV1 {
    float position[3];
    float orientation[4];
    float linear_velocity[3];
};
static_assert(sizeof(RawPhysicsTransformV1) == 40);
static_assert(offsetof(RawPhysicsTransformV1, orientation) == 12);
static_assert(offsetof(RawPhysicsTransformV1, linear_velocity) == 28);

// Slope axes are 0 except for a ramp, which has exactly one of -1 or +1.
struct RawPhysicsShapeV1 {
    float center[3];
    float half_extents[3];
    std::uint32_t kind;
    std::int32_t slope_axis_x;
    std::int32_t slope_axis_z;
};
static_assert(sizeof(RawPhysicsShapeV1) == 36);
static_assert(offsetof(RawPhysicsShapeV1, kind) == 24);
static_assert(offsetof(RawPhysicsShapeV1, slope_axis_z) == 32);

// The body record in its two forms: 8 shape slots (plain) or 16 (compound); slots past the count
// are zero.
template <std::uint32_t Slots>
struct RawPhysicsBodyRecordV1 {
    std::uint32_t body_id;
    std::uint32_t shape_count;
    RawPhysicsTransformV1 transform;
    float mass;
    std::uint32_t group;
    std::uint32_t mask;
    std::uint32_t creation_flag;
    std::uint32_t no_contact_response;
    float linear_damping;
    float angular_damping;
    RawPhysicsShapeV1 shapes[Slots];
};

struct RawPhysicsBodyV1 : RawPhysicsBodyRecordV1<kPhysicsPlainShapeSlots> {};
struct RawPhysicsCompoundBodyV1 : RawPhysicsBodyRecordV1<kPhysicsCompoundShapeSlots> {};
static_assert(sizeof(RawPhysicsBodyV1) == 364);
static_assert(sizeof(RawPhysicsCompoundBodyV1) == 652);
static_assert(offsetof(RawPhysicsBodyV1, transform) == 8);
static_assert(offsetof(RawPhysicsBodyV1, mass) == 48);
static_assert(offsetof(RawPhysicsBodyV1, group) == 52);
static_assert(offsetof(RawPhysicsBodyV1, mask) == 56);
static_assert(offsetof(RawPhysicsBodyV1, creation_flag) == 60);
static_assert(offsetof(RawPhysicsBodyV1, no_contact_response) == 64);
static_assert(offsetof(RawPhysicsBodyV1, linear_damping) == 68);
static_assert(offsetof(RawPhysicsBodyV1, angular_damping) == 72);
static_assert(offsetof(RawPhysicsBodyV1, shapes) == 76);
static_assert(offsetof(RawPhysicsCompoundBodyV1, shapes) == 76);

struct RawPhysicsBodyVariantV1 {
    std::uint32_t body_id;
    std::uint32_t variant_slot;
    std::uint32_t shape_count;
    float mass;
    float linear_damping;
    float angular_damping;
    RawPhysicsShapeV1 shapes[kPhysicsCompoundShapeSlots];
};
static_assert(sizeof(RawPhysicsBodyVariantV1) == 600);
static_assert(offsetof(RawPhysicsBodyVariantV1, mass) == 12);
static_assert(offsetof(RawPhysicsBodyVariantV1, shapes) == 24);

// Lengths in thousandths of a world unit; samples run along x first (row * columns + column).
struct RawPhysicsHeightfieldV1 {
    std::uint32_t body_id;
    std::uint32_t columns;
    std::uint32_t rows;
    std::uint32_t reserved;
    std::int64_t origin_x;
    std::int64_t origin_z;
    std::int64_t spacing;
    std::int32_t minimum_height;
    std::int32_t maximum_height;
    std::uint32_t group;
    std::uint32_t mask;
    std::uint64_t sample_count;
    const std::int32_t* samples;
};
static_assert(sizeof(RawPhysicsHeightfieldV1) == 72);
static_assert(offsetof(RawPhysicsHeightfieldV1, origin_x) == 16);
static_assert(offsetof(RawPhysicsHeightfieldV1, spacing) == 32);
static_assert(offsetof(RawPhysicsHeightfieldV1, minimum_height) == 40);
static_assert(offsetof(RawPhysicsHeightfieldV1, group) == 48);
static_assert(offsetof(RawPhysicsHeightfieldV1, sample_count) == 56);
static_assert(offsetof(RawPhysicsHeightfieldV1, samples) == 64);

// Host to product.
struct RawPhysicsBodyUpdateV1 {
    std::uint32_t body_id;
    float position[3];
    float orientation[4];
    float linear_velocity[3];
    float angular_velocity[3];
};
static_assert(sizeof(RawPhysicsBodyUpdateV1) == 56);
static_assert(offsetof(RawPhysicsBodyUpdateV1, orientation) == 16);
static_assert(offsetof(RawPhysicsBodyUpdateV1, linear_velocity) == 32);
static_assert(offsetof(RawPhysicsBodyUpdateV1, angular_velocity) == 44);

// The distance is negative while the bodies overlap; the normal points from the second body
// toward the first.
struct RawPhysicsContactV1 {
    float distance;
    float point_on_first[3];
    float point_on_second[3];
    float normal[3];
};
static_assert(sizeof(RawPhysicsContactV1) == 40);
static_assert(offsetof(RawPhysicsContactV1, point_on_second) == 16);
static_assert(offsetof(RawPhysicsContactV1, normal) == 28);

struct RawPhysicsCollisionV1 {
    std::uint32_t first_body_id;
    std::uint32_t second_body_id;
    std::uint32_t contact_count;
    std::uint32_t reserved;
    const RawPhysicsContactV1* contacts;
};
static_assert(sizeof(RawPhysicsCollisionV1) == 24);
static_assert(offsetof(RawPhysicsCollisionV1, contacts) == 16);

}  // namespace drav_entry_abi
