#pragma once
// Exact separating-axis geometry for ship hulls: a compound of up to 16 boxes placed in the
// world or swept between two poses, tested against another compound, a point, or a static arena
// solid. Axes are tried in a fixed order, and that order decides ties. Nothing allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "drav_host_api/physics.h"
#include "drav_runtime/physics_frame.h"

namespace arena_data {
struct ArenaCollisionBox;
}

namespace drav_runtime::compound_contact {

using physics_frame::Vec3;

inline constexpr std::size_t kMaxCompoundBoxes = 16;

// One box of a compound in the ship frame; the part kind is carried, not read.
struct CompoundBox {
    Vec3 center{};
    Vec3 half_extents{};
    std::uint8_t part_kind = 0;
};

struct OrientedBox {
    Vec3 center{};
    std::array<Vec3, 3> axes{};  // world unit vectors, the columns of the rotation
    Vec3 half_extents{};
    Vec3 bound{};  // world axis-aligned half extents
};

struct PreparedCompound {
    std::array<OrientedBox, kMaxCompoundBoxes> boxes{};
    std::size_t count = 0;
    Vec3 min{};
    Vec3 max{};

    static bool overlaps(const PreparedCompound& a, const PreparedCompound& b) noexcept;
};

struct SweptBox {
    Vec3 start_center{};
    Vec3 end_center{};
    std::array<Vec3, 3> axes{};
    Vec3 half_extents{};
    Vec3 bound{};
};

struct SweptCompound {
    std::array<SweptBox, kMaxCompoundBoxes> boxes{};
    std::size_t count = 0;
};

// The normal points from the second box towards the first.
struct Overlap {
    Vec3 normal{};
    float depth = 0.0f;
};

struct SweptContact {
    float time = 0.0f;
    Vec3 normal{};
    float depth = 0.0f;  // always 0
};

struct PointSphereContact {
    float time = 0.0f;
    Vec3 point{};
};

// One arena collision box; vertices are relative to the centre.
struct StaticSolid {
    std::optional<Vec3> top_normal{};
    std::optional<Vec3> slope_direction{};
    Vec3 center{};
    Vec3 half_extents{};
    std::array<Vec3, 8> vertices{};

    // The box's integer fields convert exactly; callers admitted them (within 2^24).
    static StaticSolid from_box(const arena_data::ArenaCollisionBox& box) noexcept;
};

struct StaticSweepState {
    Vec3 start{};
    Vec3 displacement{};
    float entry = 0.0f;
    float exit = 1.0f;
    float best_depth = 0.0f;  // +infinity at the start
    Vec3 best_normal{};
    bool overlapping_at_start = true;
};

// r = Σ |axis·n| · half extent, fused.
float projected_radius(const OrientedBox& box, const Vec3& n) noexcept;

PreparedCompound oriented_compound(std::span<const CompoundBox> boxes,
                                   const drav_host_api::PhysicsTransform& transform) noexcept;
SweptCompound swept_compound(std::span<const CompoundBox> boxes,
                             const drav_host_api::PhysicsTransform& start,
                             const drav_host_api::PhysicsTransform& end) noexcept;

std::optional<Overlap> box_overlap(const OrientedBox& first, const OrientedBox& second) noexcept;
bool compound_overlaps_box(const drav_host_api::PhysicsTransform& transform,
                           std::span<const CompoundBox> boxes,
                           const CompoundBox& world_box) noexcept;
std::optional<Overlap> deepest_compound_overlap(const drav_host_api::PhysicsTransform& a,
                                                std::span<const CompoundBox> a_boxes,
                                                const drav_host_api::PhysicsTransform& b,
                                                std::span<const CompoundBox> b_boxes) noexcept;

std::optional<SweptContact> swept_box_contact(const SweptBox& first,
                                              const SweptBox& second) noexcept;
std::optional<SweptContact> first_swept_compound_contact(
    const drav_host_api::PhysicsTransform& a_start, const drav_host_api::PhysicsTransform& a_end,
    std::span<const CompoundBox> a_boxes, const drav_host_api::PhysicsTransform& b_start,
    const drav_host_api::PhysicsTransform& b_end, std::span<const CompoundBox> b_boxes) noexcept;

std::optional<PointSphereContact> first_swept_point_sphere_contact(const Vec3& p0, const Vec3& p1,
                                                                   const Vec3& c0, const Vec3& c1,
                                                                   float radius) noexcept;

// False when the axis separates.
bool clip(const StaticSolid& solid, StaticSweepState& state, const SweptBox& box,
          const Vec3& axis) noexcept;

// The earliest time at which the swept compound touches the solid.
std::optional<float> static_contact(const StaticSolid& solid,
                                    const SweptCompound& compound) noexcept;

// The compound of a hull: PhysicsShape boxes in the ship frame.
std::size_t compound_boxes(std::span<const drav_host_api::PhysicsShape> shapes,
                           std::array<CompoundBox, kMaxCompoundBoxes>& out) noexcept;

}  // namespace drav_runtime::compound_contact
