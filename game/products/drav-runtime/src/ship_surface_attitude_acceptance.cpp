// The ship surface attitude run's starts, stop and sample.

#include "drav_runtime/ship_surface_attitude_acceptance.h"

#include "arena_data/collision_query.h"
#include "drav_core/bits.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/runtime.h"
#include "drav_ship_data/prepared_ship.h"

#include <bit>
#include <cmath>

namespace drav_runtime {

namespace {

using Kind = PhysicalShipWorldUpdateErrorKind;

// The square root of one half, which is both the sine and the cosine of 45 degrees. A quarter turn
// needs exactly these half-angle values in its quaternion.
constexpr float kHalfTurnRoot = 0.70710677f;
static_assert(drav_core::bit_cast<std::uint32_t>(kHalfTurnRoot) == 0x3F3504F3u);
constexpr float kDegreesPerRadian = 57.29578f;
// Terrain and static structures, as the hover model's support.
constexpr std::uint32_t kSupportCategories = 3;
// A footprint axis shorter than this on the ground counts as vertical.
constexpr float kVerticalAxis = 0.0001f;

PhysicalShipWorldUpdateError invalid_position() {
    return PhysicalShipWorldUpdateError::of(Kind::InvalidAcceptancePosition);
}

// Keeps the arena's own error inside the ship error, so the caller can still see why a query
// failed.
PhysicalShipWorldUpdateError arena_error(const arena_data::ArenaCollisionQueryError& error) {
    auto wrapped = PhysicalShipWorldUpdateError::of(Kind::Arena);
    wrapped.arena = error;
    return wrapped;
}

}  // namespace

// Finds the lowest world height of the rotated hull box without visiting its eight corners. The
// matrix's second row says how much each hull axis contributes to world height. Unrotated, with
// hull y from -1 to 3, the centre is 1 and the reach 2, so the bottom lies at height - 1.
float world_hull_bottom(float height, const drav_host_api::PhysicsOrientation& rotation,
                        const HullBounds& hull) noexcept {
    const auto m = physics_frame::rotation_matrix(rotation);
    const float rx = m.m10, ry = m.m11, rz = m.m12;
    float c[3];
    float h[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = (hull.minimum[k] + hull.maximum[k]) * 0.5f;
        h[k] = (hull.maximum[k] - hull.minimum[k]) * 0.5f;
    }
    const float centre = rx * c[0] + ry * c[1] + rz * c[2];
    // Absolute values make each axis add to the reach whichever way it points, which selects the
    // lowest corner for any rotation.
    const float reach = std::fabs(rx) * h[0] + std::fabs(ry) * h[1] + std::fabs(rz) * h[2];
    return (height + centre) - reach;
}

// Puts the ship at one of two fixed starts, at a set height above the support found there. The
// height comes from the arena's collision data, so the start follows the ground if that data
// changes.
std::expected<void, PhysicalShipWorldUpdateError>
DravRuntime::stage_ship_surface_attitude_acceptance(drav_host_api::PhysicsWorld& host,
                                                    drav_gameplay::PlayerId player,
                                                    SurfaceAttitudeRoute route) {
    if (!arena) return std::unexpected(invalid_position());
    if (!physical_ship_world)
        return std::unexpected(PhysicalShipWorldUpdateError::of(Kind::MissingPlayer));
    const SurfaceAttitudeStart start = route == SurfaceAttitudeRoute::Hangar
                                           ? kSurfaceAttitudeHangarStart
                                           : kSurfaceAttitudeUnderpassStart;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena->data);
    if (!scratch) return std::unexpected(arena_error(scratch.error()));
    arena_data::ArenaSupportQuery query;
    query.center_x = start.x;
    query.center_z = start.z;
    query.category_mask = kSupportCategories;
    // An infinite limit puts no ceiling on the support's height; the ship's own height is not
    // known yet, as it is derived from the result.
    query.maximum_top = std::numeric_limits<float>::infinity();
    const auto support = scratch->support_surface_within(arena->data, query);
    // A failed query and a query that finds no support are told apart: the first passes on the
    // arena's error, the second counts as an invalid position.
    if (!support) return std::unexpected(arena_error(support.error()));
    if (!*support) return std::unexpected(invalid_position());
    const float y = (*support)->top + kSurfaceAttitudeStartHeight;
    // Only the sign of the heading shapes the orientation, which is always a quarter turn one way
    // or the other. The starts must therefore use 90 or -90 degrees, or the body would not match
    // the yaw passed along with it.
    const float sign = start.heading_degrees > 0.0f ? 1.0f : -1.0f;
    const auto orientation =
        drav_host_api::PhysicsOrientation::try_new(kHalfTurnRoot, 0.0f, sign * kHalfTurnRoot, 0.0f);
    if (!orientation) return std::unexpected(invalid_position());
    return relocate_acceptance_ship_with_pose(host, player, {start.x, y, start.z}, *orientation,
                                              start.heading_degrees);
}

// Performs the same steps as halt_ship, so a change to what halting clears has to be made in both
// to keep them alike. The host is set first, and a refusal there leaves the recorded state
// unchanged.
std::expected<void, PhysicalShipWorldUpdateError>
DravRuntime::stop_ship_surface_attitude_acceptance(drav_host_api::PhysicsWorld& host,
                                                   drav_gameplay::PlayerId player) {
    const auto missing = std::unexpected(PhysicalShipWorldUpdateError::of(Kind::MissingPlayer));
    if (!physical_ship_world || player.value >= kShipSlots) return missing;
    auto& slot = physical_ship_world->ships[player.value];
    if (!slot) return missing;
    PhysicalPlayerShip& ship = *slot;
    const auto zero = drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f);
    const drav_host_api::PhysicsTransform held{ship.transform.position, ship.transform.orientation,
                                               *zero};
    if (auto set = ship.set_native_transform(host, held); !set)
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    ship.transform = held;
    // A halted ship keeps no speed of its own either: the flight's forward speed drives the next
    // tick's motion, so it is cleared with the rest.
    ship.flight.local_forward_velocity = 0.0f;
    ship.flight.local_lateral_velocity = 0.0f;
    ship.flight.boost_elapsed_seconds = 0.0f;
    ship.flight.post_boost_velocity = 0.0f;
    ship.flight.boost_active = false;
    ship.flight.boost_input_armed = false;
    return {};
}

// Reads the ship's pose and measures it against the support beneath. An empty result means that no
// valid reading was possible; a sample without support data means that the ship is present but
// nothing was found under it.
std::optional<ShipSurfaceAttitudeSample> DravRuntime::ship_surface_attitude_acceptance_sample(
    drav_gameplay::PlayerId player) const {
    if (!arena || !physical_ship_world || player.value >= kShipSlots) return std::nullopt;
    if (!player_control_world || !player_control_world->slot(player)) return std::nullopt;
    const auto* ship_product = active_ship();
    if (ship_product == nullptr) return std::nullopt;
    const auto& slot = physical_ship_world->ships[player.value];
    if (!slot || !slot->active || !(slot->vitality.armor > 0.0f)) return std::nullopt;
    const PhysicalPlayerShip& ship = *slot;
    const auto& bounds = ship_product->manifest().bounds;
    const HullBounds hull{
        {static_cast<float>(bounds.minimum.x), static_cast<float>(bounds.minimum.y),
         static_cast<float>(bounds.minimum.z)},
        {static_cast<float>(bounds.maximum.x), static_cast<float>(bounds.maximum.y),
         static_cast<float>(bounds.maximum.z)}};
    const auto m = physics_frame::rotation_matrix(ship.transform.orientation);
    // The hull's x and z half sizes laid onto the ground through the ship's orientation.
    const float ex = (hull.maximum[0] - hull.minimum[0]) * 0.5f;
    const float ez = (hull.maximum[2] - hull.minimum[2]) * 0.5f;
    // The lengths of the hull's x and z axes as seen from above. Dividing by them keeps only the
    // ground direction, so tilting the ship does not shrink its footprint.
    const float x_len = std::sqrt(m.m00 * m.m00 + m.m20 * m.m20);
    const float z_len = std::sqrt(m.m02 * m.m02 + m.m22 * m.m22);
    float hx = 0.0f, hz = 0.0f;
    // A nearly vertical axis has no usable ground direction and would divide by almost zero, so
    // its half size is laid along the matching world axis instead.
    if (x_len < kVerticalAxis) {
        hx = ex;
    } else {
        hx = std::fabs(m.m00 / x_len) * ex;
        hz = std::fabs(m.m20 / x_len) * ex;
    }
    if (z_len < kVerticalAxis) {
        hz = hz + ez;
    } else {
        // Adding both axes gives the world-aligned box around the turned footprint. Half sizes of
        // 2 and 4 on a level ship yawed by 45 degrees give 0.7071 * 2 + 0.7071 * 4, about 4.24, in
        // both directions.
        hx = hx + std::fabs(m.m02 / z_len) * ez;
        hz = hz + std::fabs(m.m22 / z_len) * ez;
    }
    const auto& p = ship.transform.position;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena->data);
    if (!scratch) return std::nullopt;
    arena_data::ArenaSupportQuery query;
    query.center_x = p.x();
    query.center_z = p.z();
    query.half_extent_x = hx;
    query.half_extent_z = hz;
    query.category_mask = kSupportCategories;
    // The limit sits below the ship's position by the support gap, which keeps surfaces overhead,
    // such as a roof, from being taken as the ground.
    query.maximum_top = p.y() - kSurfaceAttitudeSupportGap;
    const auto support = scratch->support_surface_within(arena->data, query);
    if (!support) return std::nullopt;

    ShipSurfaceAttitudeSample sample;
    sample.position = {p.x(), p.y(), p.z()};
    sample.yaw_degrees = ship.flight.yaw_degrees;
    sample.pitch = ship.surface_attitude.pitch_radians;
    sample.roll = ship.surface_attitude.roll_radians;
    sample.pitch_rate = ship.surface_attitude.pitch_velocity_radians_per_second;
    sample.roll_rate = ship.surface_attitude.roll_velocity_radians_per_second;
    sample.influence_active = ship.surface_attitude.influence_active;
    // Nothing below the ship is a valid reading: pose and attitude are filled in, while the
    // support fields keep their initial values.
    if (!*support) return sample;
    const auto& surface = **support;
    // The index comes from the query and is checked before use; one outside the arena's boxes
    // voids the whole sample.
    if (surface.collision_box_index >= arena->data.collision_boxes.size()) return std::nullopt;
    const auto& box = arena->data.collision_boxes[surface.collision_box_index];
    sample.support_id = std::string_view(box.id);
    sample.kind = box.kind == arena_data::ArenaCollisionKind::Ramp ? SurfaceSupportKind::Ramp
                                                                   : SurfaceSupportKind::Box;
    sample.support_top = surface.top;
    sample.support_normal = {surface.normal.x, surface.normal.y, surface.normal.z};
    // The ship's up axis in the world: the rotation's second column.
    const float dot =
        m.m01 * surface.normal.x + m.m11 * surface.normal.y + m.m21 * surface.normal.z;
    // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN. A
    // level ship on a surface whose normal has y = 0.866 gives an error of about 30 degrees.
    const float clamped = dot < -1.0f ? -1.0f : (dot > 1.0f ? 1.0f : dot);
    sample.normal_error_degrees = std::acos(clamped) * kDegreesPerRadian;
    // Measured from the hull's lowest corner, not from the ship's position, so it turns negative
    // once that corner drops below the support's top.
    sample.hull_clearance =
        world_hull_bottom(p.y(), ship.transform.orientation, hull) - surface.top;
    return sample;
}

}  // namespace drav_runtime
