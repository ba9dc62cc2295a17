// The wall impact run's wall choice and launch transform.

#include "drav_runtime/wall_impact_acceptance.h"

#include "arena_data/collision_query.h"
#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_runtime/runtime.h"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace drav_runtime {

namespace {

using Kind = PhysicalShipWorldUpdateErrorKind;

// Shares no bit with kSupportCategories (8 & 3 == 0), so the launch spot's support query does not
// ask for the category that marks a wall.
constexpr std::uint32_t kWallCategory = 8;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kDegreesToRadians = 0.017453292f;
// Pins the exact float bits, since the orientation in wall_impact_transform is computed from this
// constant; a literal that rounds to another value stops the build.
static_assert(drav_core::bit_cast<std::uint32_t>(kDegreesToRadians) == 0x3C8EFA35u);
// Terrain and static structures.
constexpr std::uint32_t kSupportCategories = 3;

std::unexpected<PhysicalShipWorldUpdateError> invalid_position() {
    return std::unexpected(PhysicalShipWorldUpdateError::of(Kind::InvalidAcceptancePosition));
}

// The category test is a mask, not an equality, so a box that carries further category bits beside
// this one still counts.
bool is_wall(const arena_data::ArenaCollisionBox& box) {
    return box.kind == arena_data::ArenaCollisionKind::Box && (box.category_bits & kWallCategory);
}

// Scans all boxes and keeps the match with the smallest id, so the choice does not depend on the
// order of collision_boxes. The order is that of strings, not numbers: an id ending in "-10/body"
// comes before one ending in "-2/body". Returns null when nothing matches; the pointer refers into
// the arena and lives no longer than it.
const arena_data::ArenaCollisionBox* straight_wall(const arena_data::PreparedArenaData& arena) {
    const arena_data::ArenaCollisionBox* best = nullptr;
    for (const auto& box : arena.collision_boxes) {
        const std::string_view id = box.id;
        // The height test is negated so that a NaN extent is skipped too. A half extent of exactly
        // 9 is also refused.
        if (!is_wall(box) || id.size() <= 12 || !id.starts_with("gen-boundary-") ||
            !id.ends_with("/body") || !(box.half_extent_y > 9)) {
            continue;
        }
        if (best == nullptr || id < std::string_view(best->id)) best = &box;
    }
    return best;
}

}  // namespace

// Case 0 works out the facing from the wall that straight_wall picks; any other index uses one
// named wall with a fixed facing and contact x. Both then share the support and chunk lookups. A
// missing wall, support or chunk gives InvalidAcceptancePosition, while a failed support query
// gives Arena with its cause attached.
std::expected<WallImpactStaging, PhysicalShipWorldUpdateError> select_wall_impact_staging(
    const arena_data::PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
    std::uint8_t case_index) {
    WallImpactStaging staging;
    staging.case_index = case_index;
    const arena_data::ArenaCollisionBox* wall = nullptr;
    if (case_index == 0) {
        wall = straight_wall(arena);
        if (wall == nullptr) return invalid_position();
        const auto cx = static_cast<float>(wall->center_x);
        const auto cz = static_cast<float>(wall->center_z);
        // The thinner horizontal axis is taken as the one the wall faces along. Equal extents fall
        // to the z branch.
        if (wall->half_extent_x < wall->half_extent_z) {
            const float half_width =
                static_cast<float>(arena.grid_width) * static_cast<float>(arena.tile_size) / 2.0f;
            // The normal points back towards the middle of the grid. With 100 tiles of size 2 the
            // middle is 100, so a wall centred at x 199 with half extent 1 gets s = -1 and a
            // contact at x 198, its inner face.
            const float s = cx > half_width ? -1.0f : 1.0f;
            staging.normal = {s, 0.0f};
            staging.contact = {cx + s * static_cast<float>(wall->half_extent_x), cz};
        } else {
            const float half_depth =
                static_cast<float>(arena.grid_height) * static_cast<float>(arena.tile_size) / 2.0f;
            const float s = cz > half_depth ? -1.0f : 1.0f;
            staging.normal = {0.0f, s};
            staging.contact = {cx, cz + s * static_cast<float>(wall->half_extent_z)};
        }
        // The heading looks into the wall, opposite to the normal, with 0 along +z. A normal of
        // {-1, 0} gives 90 degrees and {0, -1} gives 0.
        staging.heading = std::atan2(-staging.normal[0], -staging.normal[1]) * kRadiansToDegrees;
    } else {
        for (const auto& box : arena.collision_boxes) {
            // The id alone is not enough: a box of that name that fails is_wall is passed over,
            // and the search ends without a wall if no other matches.
            if (box.id == "gen-boundary-south-0/body" && is_wall(box)) {
                wall = &box;
                break;
            }
        }
        if (wall == nullptr) return invalid_position();
        staging.normal = {0.0f, -1.0f};
        // The contact lies on the low-z face, to agree with the -z normal. Its x is the fixed
        // constant and not the wall's centre, so moving the wall along x does not move the
        // contact.
        staging.contact = {kWallImpactSlopeContactX, static_cast<float>(wall->center_z) -
                                                         static_cast<float>(wall->half_extent_z)};
        staging.heading = 0.0f;
    }
    staging.wall = wall->index;
    // The support is sampled where the ship launches, out along the normal from the contact, and
    // not at the wall itself.
    const float spot_x = staging.contact[0] + kWallImpactLaunchDistance * staging.normal[0];
    const float spot_z = staging.contact[1] + kWallImpactLaunchDistance * staging.normal[1];
    arena_data::ArenaSupportQuery query;
    query.center_x = spot_x;
    query.center_z = spot_z;
    query.half_extent_x = kWallImpactSupportHalfExtent;
    query.half_extent_z = kWallImpactSupportHalfExtent;
    query.category_mask = kSupportCategories;
    // No surface is ruled out for being too high; overhead structures are left to the flag below.
    query.maximum_top = std::numeric_limits<float>::infinity();
    query.include_overhead_structures = false;
    // The result has two layers: the outer one fails when the query itself fails, the inner one is
    // empty when the query worked but found no support. They are reported as different errors, so
    // the outer must be checked first.
    const auto top = scratch.support_surface_top_within_including_terrain(arena, query);
    if (!top) {
        auto error = PhysicalShipWorldUpdateError::of(Kind::Arena);
        error.arena = top.error();
        return std::unexpected(error);
    }
    if (!*top) return invalid_position();
    staging.support = **top;
    const auto chunk = arena.spatial.collision_owner_chunk_index(wall->index);
    if (!chunk) return invalid_position();
    staging.chunk = *chunk;
    return staging;
}

// Places the ship at the given distance out from the contact, moving straight at the wall. With
// normal {-1, 0}, contact x 198, distance 10 and speed 5, it stands at x 188 with velocity +5
// along x. The height comes from the support sampled at the launch spot, so it stays the same at
// every distance.
std::expected<drav_host_api::PhysicsTransform, PhysicalShipWorldUpdateError> wall_impact_transform(
    const WallImpactStaging& staging, float distance, float speed) {
    // Only speed has a sign rule, because its direction comes from the normal. A negative distance
    // is accepted and lands on the far side of the contact.
    if (!std::isfinite(distance) || !std::isfinite(speed) || speed < 0.0f) {
        return invalid_position();
    }
    const float nx = staging.normal[0];
    const float nz = staging.normal[1];
    const auto position = drav_host_api::PhysicsVector3::try_new(
        staging.contact[0] + nx * distance, staging.support + kWallImpactHoverHeight,
        staging.contact[1] + nz * distance);
    if (!position) return invalid_position();
    // A turn about y alone needs only the half angle: w is its cosine and y its sine. A heading of
    // 90 gives about 0.707 for both.
    const float half = staging.heading * kDegreesToRadians * 0.5f;
    const float w = std::cos(half);
    const float y = std::sin(half);
    // This is the squared length, which is 1 for a unit quaternion. A heading that is not finite
    // is caught here, as the entry check covers only distance and speed.
    const float norm = w * w + y * y;
    if (!std::isfinite(norm) || norm < 0.999f || norm > 1.001f) return invalid_position();
    const auto orientation = drav_host_api::PhysicsOrientation::try_new(w, 0.0f, y, 0.0f);
    if (!orientation) return invalid_position();
    const auto velocity = drav_host_api::PhysicsVector3::try_new(-nx * speed, 0.0f, -nz * speed);
    if (!velocity) return invalid_position();
    return drav_host_api::PhysicsTransform{*position, *orientation, *velocity};
}

}  // namespace drav_runtime

namespace drav_runtime {

namespace {

std::unexpected<PhysicalShipWorldUpdateError> simulation_error(std::string_view field) {
    auto error = PhysicalShipWorldUpdateError::of(PhysicalShipWorldUpdateErrorKind::Simulation);
    error.simulation = drav_simulation::SimulationInputError::non_finite(field);
    return std::unexpected(error);
}

}  // namespace

// Builds the pair by damaging a full 100/100 state rather than writing the numbers in, so the
// result has passed through the simulation's own damage rule. A pair of 4 and 100 applies 96; a
// pair of 0 and 40 applies 100, then 60. This relies on shield being drained before armor.
std::expected<drav_simulation::ShipVitalityState, PhysicalShipWorldUpdateError>
combat_feel_vitality(float shield, float armor) {
    const auto refused = std::unexpected(
        PhysicalShipWorldUpdateError::of(PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair));
    const auto within = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 100.0f; };
    if (!within(shield) || !within(armor)) return refused;
    // Partial armor is allowed only once the shield is gone, and armor must stay above zero. So 4
    // with 100 and 0 with 40 pass, while 4 with 40 and 0 with 0 are refused.
    if (shield > 0.0f ? armor != 100.0f : !(armor > 0.0f)) return refused;
    drav_simulation::ShipVitalityState vitality{100.0f, 100.0f};
    for (const float damage : {100.0f - shield, 100.0f - armor}) {
        if (damage == 0.0f) continue;
        if (!vitality.apply_damage(damage)) return simulation_error("ship damage");
    }
    return vitality;
}

// Yaw and speed are checked before the first write, so a refusal leaves the ship as it was.
// Vitality and the active flag are not touched here; callers deal with them.
std::expected<void, PhysicalShipWorldUpdateError> reset_wall_impact_ship(
    PhysicalPlayerShip& ship, const drav_host_api::PhysicsTransform& transform, bool clear_contact,
    bool boost_armed) {
    constexpr float kRadiansToDegrees = 57.29578f;
    const auto& q = transform.orientation;
    // Recovers the heading from the half angle, which holds only for a pure turn about y, as
    // wall_impact_transform builds.
    const float yaw = 2.0f * std::atan2(q.y(), q.s()) * kRadiansToDegrees;
    if (!std::isfinite(yaw)) return simulation_error("yaw_degrees");
    const float vx = transform.linear_velocity.x();
    const float vz = transform.linear_velocity.z();
    const float speed = std::sqrt(vx * vx + vz * vz);
    if (!std::isfinite(speed)) return simulation_error("solid impact velocity");
    ship.transform = transform;
    ship.flight = drav_simulation::ShipFlightState{};
    ship.flight.yaw_degrees = yaw;
    // The speed is a horizontal length and so never negative. It stands for forward velocity
    // because the transform's velocity points along its heading.
    ship.flight.local_forward_velocity = speed;
    ship.flight.boost_input_armed = boost_armed;
    ship.hover = drav_simulation::HoverSuspensionState{};
    ship.surface_attitude = drav_simulation::SurfaceAttitudeState{};
    ship.manual_lift_delivered = false;
    // Staging clears the impulse for a fresh run; placing keeps what an earlier contact left.
    if (clear_contact) ship.collision_impulse_velocity = {};
    return {};
}

}  // namespace drav_runtime

namespace drav_runtime {

namespace {

std::unexpected<PhysicalShipWorldUpdateError> missing_player() {
    return std::unexpected(
        PhysicalShipWorldUpdateError::of(PhysicalShipWorldUpdateErrorKind::MissingPlayer));
}

}  // namespace

// The pair is checked before the player, so a bad pair is reported even when the player is
// missing. An inactive ship, or one without armor, also gives InvalidAcceptancePair, not
// MissingPlayer. On success only the vitality changes.
std::expected<void, PhysicalShipWorldUpdateError>
DravRuntime::rebase_combat_feel_acceptance_vitality(drav_gameplay::PlayerId player, float shield,
                                                    float armor) {
    const auto vitality = combat_feel_vitality(shield, armor);
    if (!vitality) return std::unexpected(vitality.error());
    if (!physical_ship_world || player.value >= kShipSlots ||
        !physical_ship_world->ships[player.value]) {
        return missing_player();
    }
    auto& ship = *physical_ship_world->ships[player.value];
    if (!ship.active || !(ship.vitality.armor > 0.0f)) {
        return std::unexpected(PhysicalShipWorldUpdateError::of(
            PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair));
    }
    ship.vitality = *vitality;
    return {};
}

// Works on a copy of the ship and stores it only after the host accepts the transform, so every
// error return leaves the slot and its telemetry unchanged.
std::expected<void, PhysicalShipWorldUpdateError> DravRuntime::stage_wall_impact_acceptance_ship(
    drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId player,
    const WallImpactStaging& staging, float distance, float speed, bool boost_armed) {
    if (!physical_ship_world || player.value >= kShipSlots) return missing_player();
    auto& slot = physical_ship_world->ships[player.value];
    if (!slot || !slot->active || !(slot->vitality.armor > 0.0f)) return missing_player();
    const auto transform = wall_impact_transform(staging, distance, speed);
    if (!transform) return std::unexpected(transform.error());
    PhysicalPlayerShip staged = *slot;
    if (auto reset = reset_wall_impact_ship(staged, *transform, true, boost_armed); !reset) {
        return reset;
    }
    const auto vitality = combat_feel_vitality(4.0f, 100.0f);
    if (!vitality) return std::unexpected(vitality.error());
    staged.vitality = *vitality;
    // The host call comes last among the steps that can fail. Moved earlier, a later refusal would
    // leave the host body moved while the slot kept its old state.
    if (auto set = staged.set_native_transform(host, *transform); !set) {
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    }
    *slot = staged;
    physical_ship_world->wall_impacts[player.value] = StaticWallImpactTelemetry{};
    return {};
}

// Moves a ship within a run: unlike staging, it keeps vitality, the collision impulse and the
// recorded telemetry, and it leaves boost unarmed.
std::expected<void, PhysicalShipWorldUpdateError> DravRuntime::place_wall_impact_acceptance_ship(
    drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId player,
    const WallImpactStaging& staging, float distance, float speed) {
    if (!physical_ship_world || player.value >= kShipSlots) return missing_player();
    auto& slot = physical_ship_world->ships[player.value];
    if (!slot || !slot->active || !(slot->vitality.armor > 0.0f)) return missing_player();
    const auto transform = wall_impact_transform(staging, distance, speed);
    if (!transform) return std::unexpected(transform.error());
    PhysicalPlayerShip placed = *slot;
    if (auto reset = reset_wall_impact_ship(placed, *transform, false, false); !reset) {
        return reset;
    }
    if (auto set = placed.set_native_transform(host, *transform); !set) {
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    }
    placed.active = true;
    *slot = placed;
    return {};
}

}  // namespace drav_runtime
