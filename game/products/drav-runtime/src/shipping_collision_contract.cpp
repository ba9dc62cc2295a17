/*
 * Checks that a ship manifest still yields the collision behaviour the game relies on, and reports
 * its identity, shape count and shield radius. The manifest is prepared, its shapes become a
 * compound hull, and the hull and shield are then probed at positions just on either side of
 * contact. Steps run in a fixed order and the first failure is returned, so a later probe can rely
 * on what earlier steps established. With no argument, the manifest compiled into the program is
 * checked.
 */
#include "drav_runtime/shipping_collision_contract.h"

#include <bit>
#include <limits>
#include <vector>

#include "drav_core/bits.h"
#include "drav_core/hex.h"
#include "drav_core/numeric.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/compound_contact.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_ship_data/compiled_ship_manifest.h"
#include "drav_ship_data/prepared_ship.h"

namespace drav_runtime::shipping_collision_contract {

namespace {

namespace api = drav_host_api;
using compound_contact::CompoundBox;
using compound_contact::Vec3;

// The probe box, in the ship's frame when the hull stands at (x, 0, 3.5): y from -5 to 5, z from
// -4.5 to -2.5, and x from -6 to -4 at x = 5 (the hull stays out) or from -5.7 to -3.7 at x = 4.7
// (the hull reaches in).
constexpr float kProbeHalfX = 1.0f;
constexpr float kProbeHalfY = 5.0f;
constexpr float kClearHullX = 5.0f;
constexpr float kHitHullX = 4.7f;
constexpr float kHullZ = 3.5f;
// How far on either side of the shield radius the sphere contact must hold.
constexpr float kShieldTolerance = 0.001f;
constexpr float kMillimetresPerUnit = 1000.0f;
// These pin the exact float values, since the probes sit close to the edges they test and a
// slightly different constant could change an outcome.
static_assert(drav_core::bit_cast<std::uint32_t>(kProbeHalfX) == 0x3f800000);
static_assert(drav_core::bit_cast<std::uint32_t>(kProbeHalfY) == 0x40a00000);
static_assert(drav_core::bit_cast<std::uint32_t>(kClearHullX) == 0x40a00000);
static_assert(drav_core::bit_cast<std::uint32_t>(kHitHullX) == 0x40966666);
static_assert(drav_core::bit_cast<std::uint32_t>(kHullZ) == 0x40600000);
static_assert(drav_core::bit_cast<std::uint32_t>(kShieldTolerance) == 0x3a83126f);
static_assert(drav_core::bit_cast<std::uint32_t>(kMillimetresPerUnit) == 0x447a0000);

// Dereferencing without a check relies on the callers passing finite constants.
api::PhysicsTransform hull_at(float x) {
    return {*api::PhysicsVector3::try_new(x, 0.0f, kHullZ), api::PhysicsOrientation::identity(),
            *api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f)};
}

// Start and end are the same for both the point and the sphere, which reduces the swept test to a
// plain test at one position.
bool point_touches_shield(float x, float radius) {
    const Vec3 point{x, 0.0f, 0.0f};
    const Vec3 centre{0.0f, 0.0f, 0.0f};
    return compound_contact::first_swept_point_sphere_contact(point, point, centre, centre, radius)
        .has_value();
}

}  // namespace

// The returned views refer to string literals and so stay valid for the program's lifetime. The
// text after the switch covers a value outside the listed ones.
std::string_view describe(CollisionContractFailure failure) noexcept {
    switch (failure) {
        case CollisionContractFailure::Admission:
            return "ship manifest admission";
        case CollisionContractFailure::CollisionShapes:
            return "gameplay collision shapes";
        case CollisionContractFailure::ProductIdentity:
            return "product identity";
        case CollisionContractFailure::ShapeCount:
            return "shape count";
        case CollisionContractFailure::OldAabbCorner:
            return "oldAabbCorner probe";
        case CollisionContractFailure::AdmittedHull:
            return "admittedHull probe";
        case CollisionContractFailure::ShieldOutside:
            return "shieldOutside probe";
        case CollisionContractFailure::ShieldInside:
            return "shieldInside probe";
    }
    return "unknown step";
}

std::expected<CollisionContractReport, CollisionContractFailure>
shipping_collision_contract_report() {
    return shipping_collision_contract_report(drav_ship_data::compiled_ship_manifest());
}

std::expected<CollisionContractReport, CollisionContractFailure> shipping_collision_contract_report(
    std::string_view manifest_bytes) {
    using enum CollisionContractFailure;
    const auto ship = drav_ship_data::prepare(manifest_bytes);
    if (!ship) return std::unexpected(Admission);
    // Refers into the prepared ship, which therefore has to stay alive until the report is
    // complete.
    const auto& collision = ship->manifest().gameplayCollision;

    const auto shapes = physical_ship_world::geometry::collision_shapes(collision.shapes);
    if (!shapes) return std::unexpected(CollisionShapes);

    CollisionContractReport report;
    // Equal lengths are required first, because the loop below indexes both sequences by the
    // report's size.
    if (collision.productIdentity.size() != report.product_identity.size())
        return std::unexpected(ProductIdentity);
    for (std::size_t i = 0; i < report.product_identity.size(); ++i) {
        if (!drav_core::hex::is_digit(collision.productIdentity[i]))
            return std::unexpected(ProductIdentity);
        report.product_identity[i] = collision.productIdentity[i];
    }

    // Admission allows exactly nine boxes; a hull compound holds at most sixteen.
    if (shapes->size() > std::numeric_limits<std::uint32_t>::max() ||
        shapes->size() > compound_contact::kMaxCompoundBoxes)
        return std::unexpected(ShapeCount);
    report.shape_count = static_cast<std::uint32_t>(shapes->size());
    // The compound is a view of the filled part of this array, so the array must outlive both
    // probes; the unused entries stay outside the view.
    std::array<CompoundBox, compound_contact::kMaxCompoundBoxes> hull{};
    const std::span<const CompoundBox> compound(hull.data(),
                                                compound_contact::compound_boxes(*shapes, hull));

    const CompoundBox probe{{0.0f, 0.0f, 0.0f}, {kProbeHalfX, kProbeHalfY, kProbeHalfX}, 0};
    // The two hull probes work as a pair. Nothing may lie in the box that ends at x = -4 in the
    // ship's frame, yet something must lie in the one that ends at x = -3.7. Together they place
    // the hull's edge in that band between the two.
    if (compound_contact::compound_overlaps_box(hull_at(kClearHullX), compound, probe))
        return std::unexpected(OldAabbCorner);
    if (!compound_contact::compound_overlaps_box(hull_at(kHitHullX), compound, probe))
        return std::unexpected(AdmittedHull);

    report.shield_radius_millimeters = collision.shieldSurface.radiusMillimeters;
    // The manifest gives whole millimetres while the contact test works in units: 4200 becomes
    // 4.2.
    const float radius =
        drav_core::numeric::u32_to_f32(report.shield_radius_millimeters) / kMillimetresPerUnit;
    // Contact must fail just outside the radius and hold just inside it. For a radius of 4.2, a
    // point at 4.201 has to miss and one at 4.199 has to touch, which catches a shield test that
    // is too wide or too narrow.
    if (point_touches_shield(radius + kShieldTolerance, radius))
        return std::unexpected(ShieldOutside);
    if (!point_touches_shield(radius - kShieldTolerance, radius))
        return std::unexpected(ShieldInside);
    return report;
}

}  // namespace drav_runtime::shipping_collision_contract
