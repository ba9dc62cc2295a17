// The ship surface attitude run's starts, staging and sample on the hosted runtime.
#include "drav_scenario_hooks/surface_attitude_staging.h"

#include "arena_data/collision_query.h"
#include "drav_core/bits.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/runtime.h"
#include "drav_ship_data/prepared_ship.h"

#include <bit>
#include <cmath>
#include <limits>

namespace drav_scenario_hooks::surface_attitude {

namespace {

using drav_runtime::PhysicalShipWorldUpdateError;
using Kind = drav_runtime::PhysicalShipWorldUpdateErrorKind;
namespace physics_frame = drav_runtime::physics_frame;

// Cosine and sine of 45 degrees, the half angle a quaternion needs for a 90 degree turn. The
// assert below pins the exact bits, so an edit to the literal that changes the stored float stops
// the build.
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

// Keeps the query's own error in the arena field beside the general Arena kind, so the caller can
// still tell which query failure it was.
PhysicalShipWorldUpdateError arena_error(const arena_data::ArenaCollisionQueryError& error) {
    auto wrapped = PhysicalShipWorldUpdateError::of(Kind::Arena);
    wrapped.arena = error;
    return wrapped;
}

}  // namespace

// Finds the lowest world height the hull's box reaches at this orientation without turning its
// eight corners: the box centre and the half sizes are each projected onto world up. Level, with
// up row (0, 1, 0) and hull y from -2 to 4, the centre is 1 and the reach 3, so the bottom is
// height - 2.
float world_hull_bottom(float height, const drav_host_api::PhysicsOrientation& rotation,
                        const HullBounds& hull) noexcept {
    const auto m = physics_frame::rotation_matrix(rotation);
    // The matrix's second row says how much each hull axis adds to world height.
    const float rx = m.m10, ry = m.m11, rz = m.m12;
    float c[3];
    float h[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = (hull.minimum[k] + hull.maximum[k]) * 0.5f;
        h[k] = (hull.maximum[k] - hull.minimum[k]) * 0.5f;
    }
    const float centre = rx * c[0] + ry * c[1] + rz * c[2];
    // Absolute values pick, for each axis, the end that points down, whatever the signs of the
    // rotation.
    const float reach = std::fabs(rx) * h[0] + std::fabs(ry) * h[1] + std::fabs(rz) * h[2];
    return (height + centre) - reach;
}

// Puts the player's ship at the route's fixed start, kStartHeight above the support found there.
// The ship is touched in the last call alone, so an earlier error leaves it where it was.
std::expected<void, PhysicalShipWorldUpdateError> stage_surface_attitude_ship(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& host,
    drav_gameplay::PlayerId player, SurfaceRoute route) {
    if (!runtime.arena) return std::unexpected(invalid_position());
    if (!runtime.physical_ship_world)
        return std::unexpected(PhysicalShipWorldUpdateError::of(Kind::MissingPlayer));
    const SurfaceAttitudeStart start =
        route == SurfaceRoute::Hangar ? kHangarStart : kUnderpassStart;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    if (!scratch) return std::unexpected(arena_error(scratch.error()));
    arena_data::ArenaSupportQuery query;
    query.center_x = start.x;
    query.center_z = start.z;
    query.category_mask = kSupportCategories;
    // Infinity sets no ceiling, because the ship's height is what this query is to settle;
    // sample_surface_attitude knows the height and cuts the search off below the ship.
    query.maximum_top = std::numeric_limits<float>::infinity();
    const auto support = scratch->support_surface_within(runtime.arena->data, query);
    // Two different misses: the outer result is a query that failed and keeps its arena error, the
    // inner one is a query that ran and found nothing under the start, which makes the position
    // invalid.
    if (!support) return std::unexpected(arena_error(support.error()));
    if (!*support) return std::unexpected(invalid_position());
    const float y = (*support)->top + kStartHeight;
    const float sign = start.heading_degrees > 0.0f ? 1.0f : -1.0f;
    // A quarter turn about the vertical axis, left or right by the sign of the heading. The
    // heading's size plays no part here, so the two starts must use plus or minus 90 degrees for
    // this orientation to agree with the heading passed on below.
    const auto orientation =
        drav_host_api::PhysicsOrientation::try_new(kHalfTurnRoot, 0.0f, sign * kHalfTurnRoot, 0.0f);
    if (!orientation) return std::unexpected(invalid_position());
    return runtime.relocate_ship_with_pose(host, player, {start.x, y, start.z}, *orientation,
                                           start.heading_degrees);
}

// Reads the ship's pose and attitude and measures them against the surface beneath it. An empty
// result means no usable ship or a failed query; a ship with no support below still gives a
// sample, with its support fields left at their defaults.
std::optional<ShipSurfaceAttitudeSample> sample_surface_attitude(
    const drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player) {
    // The slot range is checked here because player.value indexes the ships array further down.
    if (!runtime.arena || !runtime.physical_ship_world || player.value >= drav_runtime::kShipSlots)
        return std::nullopt;
    if (!runtime.player_control_world || !runtime.player_control_world->slot(player))
        return std::nullopt;
    const auto* ship_product = runtime.active_ship();
    if (ship_product == nullptr) return std::nullopt;
    const auto& slot = runtime.physical_ship_world->ships[player.value];
    // Written as a negated comparison so that a NaN armor value is refused along with zero and
    // below.
    if (!slot || !slot->active || !(slot->vitality.armor > 0.0f)) return std::nullopt;
    const drav_runtime::PhysicalPlayerShip& ship = *slot;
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
    // Length of the hull's x axis as seen from above, from its world x and z parts. Dividing by it
    // below stretches the axis back to full length, so a pitched or rolled ship keeps its full
    // footprint. At 45 degrees of yaw with half sizes 4 and 6, hx is 0.707 * 4 + 0.707 * 6, about
    // 7.07, and hz is the same.
    const float x_len = std::sqrt(m.m00 * m.m00 + m.m20 * m.m20);
    const float z_len = std::sqrt(m.m02 * m.m02 + m.m22 * m.m22);
    float hx = 0.0f, hz = 0.0f;
    // An axis pointing straight up has no direction on the ground and would divide by nearly zero,
    // so its half size is laid along world x instead; the hull's z axis falls back to world z in
    // the same way.
    if (x_len < kVerticalAxis) {
        hx = ex;
    } else {
        hx = std::fabs(m.m00 / x_len) * ex;
        hz = std::fabs(m.m20 / x_len) * ex;
    }
    if (z_len < kVerticalAxis) {
        hz = hz + ez;
    } else {
        hx = hx + std::fabs(m.m02 / z_len) * ez;
        hz = hz + std::fabs(m.m22 / z_len) * ez;
    }
    const auto& p = ship.transform.position;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    if (!scratch) return std::nullopt;
    arena_data::ArenaSupportQuery query;
    query.center_x = p.x();
    query.center_z = p.z();
    query.half_extent_x = hx;
    query.half_extent_z = hz;
    query.category_mask = kSupportCategories;
    // Surfaces less than kSupportGap below the ship's position, or above it, are left out, so a
    // roof or deck overhead is not taken for the support.
    query.maximum_top = p.y() - kSupportGap;
    const auto support = scratch->support_surface_within(runtime.arena->data, query);
    if (!support) return std::nullopt;

    ShipSurfaceAttitudeSample sample;
    sample.position = {p.x(), p.y(), p.z()};
    sample.yaw_degrees = ship.flight.yaw_degrees;
    sample.pitch = ship.surface_attitude.pitch_radians;
    sample.roll = ship.surface_attitude.roll_radians;
    sample.pitch_rate = ship.surface_attitude.pitch_velocity_radians_per_second;
    sample.roll_rate = ship.surface_attitude.roll_velocity_radians_per_second;
    sample.influence_active = ship.surface_attitude.influence_active;
    if (!*support) return sample;
    const auto& surface = **support;
    // The index comes from the query result and is checked before it is used on the arena's box
    // list.
    if (surface.collision_box_index >= runtime.arena->data.collision_boxes.size())
        return std::nullopt;
    const auto& box = runtime.arena->data.collision_boxes[surface.collision_box_index];
    sample.support_id = std::string_view(box.id);
    // Whatever is not a ramp is reported as a box.
    sample.kind = box.kind == arena_data::ArenaCollisionKind::Ramp ? SurfaceSupportKind::Ramp
                                                                   : SurfaceSupportKind::Box;
    sample.support_top = surface.top;
    sample.support_normal = {surface.normal.x, surface.normal.y, surface.normal.z};
    // The ship's up axis in the world: the rotation's second column.
    const float dot =
        m.m01 * surface.normal.x + m.m11 * surface.normal.y + m.m21 * surface.normal.z;
    // Rounding can carry the dot product of two unit vectors just past 1, where acos gives NaN. A
    // level ship on a 10 degree ramp has a dot of about 0.985 and so an error of about 10 degrees.
    const float clamped = dot < -1.0f ? -1.0f : (dot > 1.0f ? 1.0f : dot);
    sample.normal_error_degrees = std::acos(clamped) * kDegreesPerRadian;
    // Lowest hull point against the support's top, so it goes negative when the hull's box dips
    // below that height.
    sample.hull_clearance =
        world_hull_bottom(p.y(), ship.transform.orientation, hull) - surface.top;
    return sample;
}

}  // namespace drav_scenario_hooks::surface_attitude
