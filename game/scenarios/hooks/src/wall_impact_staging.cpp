// The wall impact run's wall choice, launch transform and the ship's launch and placement on the
// hosted runtime.
#include "drav_scenario_hooks/wall_impact_staging.h"

#include "arena_data/collision_query.h"
#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_runtime/combat_feel_staging.h"
#include "drav_runtime/runtime.h"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace drav_scenario_hooks::wall_impact {

namespace {

using drav_runtime::PhysicalPlayerShip;
using drav_runtime::PhysicalShipWorldUpdateError;
using Kind = drav_runtime::PhysicalShipWorldUpdateErrorKind;

// Turns a wall in the arena into a repeatable collision: a contact point, a normal pointing away
// from the wall, a heading into it and a support height beside it. From that staging a transform
// is computed for a given distance and speed. Launching and placing both apply it to a copy of the
// ship and store the copy only after the physics host has taken the transform, so an error
// returned on the way leaves the stored ship unchanged. Launching starts a fresh measurement,
// while placing continues the one in progress.
constexpr std::uint32_t kWallCategory = 8;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kDegreesToRadians = 0.017453292f;
// The check pins the exact float bits, so an edit to the literal that rounds to another value
// stops the build and can't shift the computed orientations.
static_assert(drav_core::bit_cast<std::uint32_t>(kDegreesToRadians) == 0x3C8EFA35u);
// Terrain and static structures.
constexpr std::uint32_t kStagingSupportCategories = 3;

std::unexpected<PhysicalShipWorldUpdateError> invalid_position() {
    return std::unexpected(PhysicalShipWorldUpdateError::of(Kind::InvalidAcceptancePosition));
}

std::unexpected<PhysicalShipWorldUpdateError> missing_player() {
    return std::unexpected(PhysicalShipWorldUpdateError::of(Kind::MissingPlayer));
}

// The field name is carried in the error as the non-finite input, so the caller can tell which
// value was bad.
std::unexpected<PhysicalShipWorldUpdateError> simulation_error(std::string_view field) {
    auto error = PhysicalShipWorldUpdateError::of(Kind::Simulation);
    error.simulation = drav_simulation::SimulationInputError::non_finite(field);
    return std::unexpected(error);
}

// The category is tested as a bit and not for equality: bits of 10 include 8 and qualify, while
// bits of 3 do not. The shape must be a box as well, since the contact is worked out from the half
// extents.
bool is_wall(const arena_data::ArenaCollisionBox& box) {
    return box.kind == arena_data::ArenaCollisionKind::Box && (box.category_bits & kWallCategory);
}

// Taking the smallest id makes the choice independent of the order of the boxes. The order is that
// of text, not of numbers, so "gen-boundary-south-10/body" comes before
// "gen-boundary-south-2/body".
const arena_data::ArenaCollisionBox* straight_wall(const arena_data::PreparedArenaData& arena) {
    const arena_data::ArenaCollisionBox* best = nullptr;
    for (const auto& box : arena.collision_boxes) {
        const std::string_view id = box.id;
        // The height test is strict, so a half height of exactly 9 is rejected. Writing it as a
        // negated comparison rejects NaN as well.
        if (!is_wall(box) || id.size() <= 12 || !id.starts_with("gen-boundary-") ||
            !id.ends_with("/body") || !(box.half_extent_y > 9)) {
            continue;
        }
        if (best == nullptr || id < std::string_view(best->id)) best = &box;
    }
    return best;
}

// The player's active ship with armour; none otherwise.
PhysicalPlayerShip* staged_ship(drav_runtime::DravRuntime& runtime,
                                drav_gameplay::PlayerId player) {
    // The slot number is checked before the array is read. A ship without armor is treated like a
    // missing one, so both launch and place then report a missing player.
    if (!runtime.physical_ship_world || player.value >= drav_runtime::kShipSlots) return nullptr;
    auto& slot = runtime.physical_ship_world->ships[player.value];
    if (!slot || !slot->active || !(slot->vitality.armor > 0.0f)) return nullptr;
    return &*slot;
}

}  // namespace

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
        // The thinner horizontal side tells which way the wall faces. Equal extents take the
        // second branch and face along z.
        if (wall->half_extent_x < wall->half_extent_z) {
            const float half_width =
                static_cast<float>(arena.grid_width) * static_cast<float>(arena.tile_size) / 2.0f;
            // The normal points toward the middle of the grid. With a grid width of 100 and a tile
            // size of 2 the half width is 100, so a wall centered at x 199 gets -1, and a half
            // extent of 1 puts the contact at x 198.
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
        // The heading looks against the normal, into the wall. A normal of (-1, 0) gives atan2(1,
        // 0), which is 90 degrees, and (0, -1) gives 0, the heading the slope case sets directly.
        staging.heading = std::atan2(-staging.normal[0], -staging.normal[1]) * kRadiansToDegrees;
    } else {
        for (const auto& box : arena.collision_boxes) {
            // The slope case needs this exact wall, because its contact x is a fixed constant. No
            // other boundary is tried when it is missing.
            if (box.id == "gen-boundary-south-0/body" && is_wall(box)) {
                wall = &box;
                break;
            }
        }
        if (wall == nullptr) return invalid_position();
        // The ship meets the face on the low z side, so the contact is the center minus the half
        // extent and heading 0 drives it toward rising z.
        staging.normal = {0.0f, -1.0f};
        staging.contact = {
            staging_limits::kSlopeContactX,
            static_cast<float>(wall->center_z) - static_cast<float>(wall->half_extent_z)};
        staging.heading = 0.0f;
    }
    staging.wall = wall->index;
    // The support height is sampled a set distance out from the contact, in front of the wall.
    // That one height then serves every launch and placement, whatever distance they use.
    const float spot_x = staging.contact[0] + staging_limits::kSpotDistance * staging.normal[0];
    const float spot_z = staging.contact[1] + staging_limits::kSpotDistance * staging.normal[1];
    arena_data::ArenaSupportQuery query;
    query.center_x = spot_x;
    query.center_z = spot_z;
    query.half_extent_x = staging_limits::kSupportHalfExtent;
    query.half_extent_z = staging_limits::kSupportHalfExtent;
    query.category_mask = kStagingSupportCategories;
    // No height limit is set on the surfaces considered; overhead structures are kept out by the
    // flag below instead.
    query.maximum_top = std::numeric_limits<float>::infinity();
    query.include_overhead_structures = false;
    const auto top = scratch.support_surface_top_within_including_terrain(arena, query);
    // The result has two layers: an error means the query failed and is passed on as an arena
    // error, while an empty value means no surface was found and makes the position invalid.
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

// The ship is put out along the normal and its velocity points back along it. With a normal of
// (-1, 0), contact x 198, distance 20 and speed 30, it starts at x 178 and moves at +30 in x. A
// speed of zero is valid and is used for the retreat.
std::expected<drav_host_api::PhysicsTransform, PhysicalShipWorldUpdateError> wall_impact_transform(
    const WallImpactStaging& staging, float distance, float speed) {
    if (!std::isfinite(distance) || !std::isfinite(speed) || speed < 0.0f) {
        return invalid_position();
    }
    const float nx = staging.normal[0];
    const float nz = staging.normal[1];
    const auto position = drav_host_api::PhysicsVector3::try_new(
        staging.contact[0] + nx * distance, staging.support + staging_limits::kHoverHeight,
        staging.contact[1] + nz * distance);
    if (!position) return invalid_position();
    // A rotation about the vertical axis is stored as the cosine and sine of half the angle, so a
    // heading of 90 degrees gives about 0.7071 for both.
    const float half = staging.heading * kDegreesToRadians * 0.5f;
    const float w = std::cos(half);
    const float y = std::sin(half);
    // The squares of a sine and cosine add up to 1 for any finite angle, so in practice this
    // rejects a heading that is not finite.
    const float norm = w * w + y * y;
    if (!std::isfinite(norm) || norm < 0.999f || norm > 1.001f) return invalid_position();
    const auto orientation = drav_host_api::PhysicsOrientation::try_new(w, 0.0f, y, 0.0f);
    if (!orientation) return invalid_position();
    const auto velocity = drav_host_api::PhysicsVector3::try_new(-nx * speed, 0.0f, -nz * speed);
    if (!velocity) return invalid_position();
    return drav_host_api::PhysicsTransform{*position, *orientation, *velocity};
}

// Every check comes before the first write, so an error leaves the ship as it was passed in.
std::expected<void, PhysicalShipWorldUpdateError> reset_wall_impact_ship(
    PhysicalPlayerShip& ship, const drav_host_api::PhysicsTransform& transform, bool clear_contact,
    bool boost_armed) {
    const auto& q = transform.orientation;
    // Undoes the half angle used in the transform: two parts of 0.7071 come back as 90 degrees.
    // The flight state keeps its own yaw, which has to agree with the orientation.
    const float yaw = 2.0f * std::atan2(q.y(), q.s()) * kRadiansToDegrees;
    if (!std::isfinite(yaw)) return simulation_error("yaw_degrees");
    const float vx = transform.linear_velocity.x();
    const float vz = transform.linear_velocity.z();
    // The length of the horizontal velocity is never negative. Used as forward speed it is right
    // only because the transform's velocity points along the heading.
    const float speed = std::sqrt(vx * vx + vz * vz);
    if (!std::isfinite(speed)) return simulation_error("solid impact velocity");
    ship.transform = transform;
    // Flight, hover and attitude start from their defaults so that nothing left from the previous
    // motion, such as an old turn or bounce, steers the ship after the move.
    ship.flight = drav_simulation::ShipFlightState{};
    ship.flight.yaw_degrees = yaw;
    ship.flight.local_forward_velocity = speed;
    ship.flight.boost_input_armed = boost_armed;
    ship.hover = drav_simulation::HoverSuspensionState{};
    ship.surface_attitude = drav_simulation::SurfaceAttitudeState{};
    ship.manual_lift_delivered = false;
    // Launching drops the velocity left by earlier collisions, while placing keeps it, so repeated
    // placements don't wipe the effect of the contact being measured.
    if (clear_contact) ship.collision_impulse_velocity = {};
    return {};
}

std::expected<void, PhysicalShipWorldUpdateError> launch_wall_impact_ship(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& host,
    drav_gameplay::PlayerId player, const WallImpactStaging& staging, float distance, float speed,
    bool boost_armed) {
    PhysicalPlayerShip* ship = staged_ship(runtime, player);
    if (ship == nullptr) return missing_player();
    const auto transform = wall_impact_transform(staging, distance, speed);
    if (!transform) return std::unexpected(transform.error());
    PhysicalPlayerShip staged = *ship;
    if (auto reset = reset_wall_impact_ship(staged, *transform, true, boost_armed); !reset) {
        return reset;
    }
    // Shield and armor are set to the launch values on the copy. Placing has no such step, so
    // damage from the first impact stays on the ship.
    const auto vitality = drav_runtime::combat_feel_vitality(staging_limits::kLaunchShield,
                                                             staging_limits::kLaunchArmor);
    if (!vitality) return std::unexpected(vitality.error());
    staged.vitality = *vitality;
    if (auto set = staged.set_native_transform(host, *transform); !set) {
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    }
    *ship = staged;
    // Cleared only after the launch has succeeded, so the counts that follow belong to this launch
    // and a failed attempt leaves the old ones readable.
    runtime.physical_ship_world->wall_impacts[player.value] =
        drav_runtime::StaticWallImpactTelemetry{};
    return {};
}

// It leaves vitality and telemetry alone and disarms boost, which lets the run call it frame after
// frame without disturbing the evidence it is collecting.
std::expected<void, PhysicalShipWorldUpdateError> place_wall_impact_ship(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& host,
    drav_gameplay::PlayerId player, const WallImpactStaging& staging, float distance, float speed) {
    PhysicalPlayerShip* ship = staged_ship(runtime, player);
    if (ship == nullptr) return missing_player();
    const auto transform = wall_impact_transform(staging, distance, speed);
    if (!transform) return std::unexpected(transform.error());
    PhysicalPlayerShip placed = *ship;
    if (auto reset = reset_wall_impact_ship(placed, *transform, false, false); !reset) {
        return reset;
    }
    // The host receives the new transform before the copy is stored. If it refuses, the runtime's
    // ship keeps its old state.
    if (auto set = placed.set_native_transform(host, *transform); !set) {
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    }
    placed.active = true;
    *ship = placed;
    return {};
}

}  // namespace drav_scenario_hooks::wall_impact
