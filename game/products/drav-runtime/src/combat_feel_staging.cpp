// The combat-feel run's pose search on the arena grid, the staged vitality and the staging of its
// two ships.

#include "drav_runtime/combat_feel_staging.h"
#include "world_helpers.h"

#include "arena_data/collision_query.h"
#include "arena_data/tables.h"
#include "drav_runtime/runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

namespace drav_runtime {

namespace {

using ErrorKind = PhysicalShipWorldUpdateErrorKind;

constexpr float kRadiansToDegrees = 57.29578f;
using detail::kDegreesToRadians;
// Terrain and static structures carry a ship; every solid class blocks the line between them.
constexpr std::uint32_t kSupportCategories = 3;
// The value 15 sets the four lowest bits and kSupportCategories the two lowest, so whatever can
// carry a ship also counts as an obstacle.
constexpr std::uint32_t kBlockingCategories = 15;

std::unexpected<PhysicalShipWorldUpdateError> staging_refusal(ErrorKind kind) {
    return std::unexpected(PhysicalShipWorldUpdateError::of(kind));
}

// Keeps the arena query's own error inside the wrapper, so a caller can tell a failed query from a
// refused position.
std::unexpected<PhysicalShipWorldUpdateError> arena_error(
    const arena_data::ArenaCollisionQueryError& error) {
    auto wrapped = PhysicalShipWorldUpdateError::of(ErrorKind::Arena);
    wrapped.arena = error;
    return std::unexpected(wrapped);
}

// The result has two layers. The outer error means the query itself failed, while an empty
// optional means it ran and found nothing to stand on. Callers must test both before reading the
// height.
std::expected<std::optional<float>, PhysicalShipWorldUpdateError> support_top(
    const arena_data::PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
    float x, float z, float clearance) {
    arena_data::ArenaSupportQuery query;
    query.center_x = x;
    query.center_z = z;
    // Half extents on both axes make the probed footprint a square, two clearances wide, around
    // the point.
    query.half_extent_x = clearance;
    query.half_extent_z = clearance;
    query.category_mask = kSupportCategories;
    query.maximum_top = std::numeric_limits<float>::infinity();
    query.include_overhead_structures = false;
    const auto top = scratch.support_surface_top_within_including_terrain(arena, query);
    if (!top) return arena_error(top.error());
    return *top;
}

}  // namespace

// Walks outward from the middle tile in square rings and returns the first pair that passes every
// test, not the best one. The scan order of rows, columns and steps therefore decides the result,
// and changing it moves the staged ships.
std::expected<CombatFeelStaging, PhysicalShipWorldUpdateError> select_combat_feel_staging(
    const arena_data::PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
    float clearance) {
    const std::int64_t width = arena.grid_width;
    const std::int64_t height = arena.grid_height;
    const float tile = static_cast<float>(arena.tile_size);
    // Writing the test as a negated comparison also refuses NaN. A side of two tiles or fewer has
    // no interior once the border is skipped, while a side of three leaves index 1.
    if (!std::isfinite(clearance) || !(clearance > 0.0f) || width <= 2 || height <= 2)
        return staging_refusal(ErrorKind::InvalidAcceptancePosition);
    const std::int64_t centre_column = width / 2;
    const std::int64_t centre_row = height / 2;
    // The longer side is more than the distance from the middle to any tile, so the rings cover
    // the whole grid before the search gives up.
    const std::int64_t rings = std::max(width, height);
    constexpr std::array<std::array<float, 2>, 4> kSteps = {
        {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}}};
    for (std::int64_t d = 0; d <= rings; ++d) {
        for (std::int64_t row = centre_row - d; row <= centre_row + d; ++row) {
            // Border rows and columns cannot hold the first ship. The second position has no such
            // index test and depends on its support query.
            if (row < 1 || row > height - 2) continue;
            for (std::int64_t column = centre_column - d; column <= centre_column + d; ++column) {
                if (column < 1 || column > width - 2) continue;
                // Keeps just the outline of the square, since the inner tiles were tried at
                // smaller d. For d = 1 this leaves 8 of the 9 tiles.
                if (std::max(std::llabs(row - centre_row), std::llabs(column - centre_column)) != d)
                    continue;
                // Half a tile is added to reach the tile's middle: column 4 with a tile size of 10
                // gives x = 45.
                const float x = (static_cast<float>(column) + 0.5f) * tile;
                const float z = (static_cast<float>(row) + 0.5f) * tile;
                const auto first = support_top(arena, scratch, x, z, clearance);
                // A failed query ends the whole search, whereas a tile without support only moves
                // it on to the next one.
                if (!first) return std::unexpected(first.error());
                if (!*first) continue;
                for (const auto& step : kSteps) {
                    const float x2 = x + kCombatFeelDistance * step[0];
                    const float z2 = z + kCombatFeelDistance * step[1];
                    const auto second = support_top(arena, scratch, x2, z2, clearance);
                    if (!second) return std::unexpected(second.error());
                    // Both ends need support at nearly the same height. The negated comparison
                    // also drops a NaN difference.
                    if (!*second || !(std::fabs(**second - **first) <= kCombatFeelSupportTolerance))
                        continue;
                    // Both ships share one height, taken from the higher support. With tops of 2
                    // and 3 both hover above 3, so the line between them is level.
                    const float y = std::max(**first, **second) + kCombatFeelHoverHeight;
                    const arena_data::ArenaVector3 start{x, y, z};
                    const arena_data::ArenaVector3 end{x2, y, z2};
                    // Sweeps the line with a box grown by the clearance on every axis. Terrain has
                    // its own query below, and a hit in either one rules out this direction only,
                    // not the tile.
                    const auto box = scratch.first_collision_expanded(
                        arena, start, end, {clearance, clearance, clearance}, kBlockingCategories);
                    if (!box) return arena_error(box.error());
                    if (*box) continue;
                    const auto ground = scratch.first_terrain_collision_fraction(
                        arena, start, end, clearance, kBlockingCategories);
                    if (!ground) return arena_error(ground.error());
                    if (*ground) continue;
                    CombatFeelStaging staging;
                    staging.first = {x, y, z};
                    staging.second = {x2, y, z2};
                    // The headings are a quarter turn apart. For step {1, 0} the first yaw is 0
                    // and the second -90 degrees. Yaw about y takes local +z to (sin, cos) in x
                    // and z, so the second ship's +z axis points back at the first, which lies
                    // side on to it.
                    staging.first_yaw = std::atan2(-step[1], step[0]) * kRadiansToDegrees;
                    staging.second_yaw = std::atan2(-step[0], -step[1]) * kRadiansToDegrees;
                    return staging;
                }
            }
        }
    }
    // Reached only when every ring has been tried without a usable pair, and reported with the
    // same kind as bad input.
    return staging_refusal(ErrorKind::InvalidAcceptancePosition);
}

// Builds a rotation about the y axis from half the yaw: 90 degrees gives w and y of about 0.7071,
// with x and z zero.
std::expected<drav_host_api::PhysicsTransform, PhysicalShipWorldUpdateError> combat_feel_transform(
    const std::array<float, 3>& position, float yaw_degrees) {
    const auto invalid = staging_refusal(ErrorKind::InvalidAcceptancePosition);
    const float half = yaw_degrees * kDegreesToRadians * 0.5f;
    const float w = std::cos(half);
    const float y = std::sin(half);
    const float norm = w * w + y * y;
    // Sine and cosine of a finite angle give a sum close to 1, so this mainly catches a yaw that
    // is infinite or NaN, whose result fails both comparisons.
    if (!(norm >= 0.999f && norm <= 1.001f)) return invalid;
    const auto at = drav_host_api::PhysicsVector3::try_new(position[0], position[1], position[2]);
    const auto turned = drav_host_api::PhysicsOrientation::try_new(w, 0.0f, y, 0.0f);
    if (!at || !turned) return invalid;
    return drav_host_api::PhysicsTransform{*at, *turned, zero_vector()};
}

// Changes the ship record alone. Moving the body in the physics host is a separate step, which the
// pair staging does through set_native_transform.
std::expected<void, PhysicalShipWorldUpdateError> reset_combat_feel_ship(
    PhysicalPlayerShip& ship, const drav_host_api::PhysicsTransform& transform) {
    const auto& q = transform.orientation;
    // Inverse of the half angle used in combat_feel_transform: equal y and s give 2 * 45 = 90
    // degrees. It holds for a pure yaw, because the x and z parts are not read.
    const float yaw = 2.0f * std::atan2(q.y(), q.s()) * kRadiansToDegrees;
    if (!std::isfinite(yaw)) {
        auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Simulation);
        error.simulation = drav_simulation::SimulationInputError::non_finite("yaw_degrees");
        return std::unexpected(error);
    }
    // Writing starts after the yaw check, so a refused reset leaves the ship as it was.
    ship.transform = {transform.position, transform.orientation, zero_vector()};
    ship.flight = drav_simulation::ShipFlightState{};
    // Must follow the fresh flight state, which would otherwise overwrite the yaw and leave it out
    // of step with the orientation.
    ship.flight.yaw_degrees = yaw;
    ship.hover = drav_simulation::HoverSuspensionState{};
    ship.surface_attitude = drav_simulation::SurfaceAttitudeState{};
    ship.collision_impulse_velocity = {};
    ship.manual_lift_delivered = false;
    return {};
}

// Reaches the requested values by damaging a full ship instead of writing them straight into the
// state.
std::expected<drav_simulation::ShipVitalityState, PhysicalShipWorldUpdateError>
combat_feel_vitality(float shield, float armor) {
    const auto refused = staging_refusal(ErrorKind::InvalidAcceptancePair);
    const auto within = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 100.0f; };
    if (!within(shield) || !within(armor)) return refused;
    // A shield above zero demands full armor, and an empty shield demands some armor. So 40/100
    // and 0/60 pass, while 40/60 and 0/0 are refused.
    if (shield > 0.0f ? armor != 100.0f : !(armor > 0.0f)) return refused;
    drav_simulation::ShipVitalityState vitality{100.0f, 100.0f};
    // The shield's share comes first, then the armor's. For 0/60 the hits are 100 and 40; for
    // 40/100 the first is 60 and the second is zero and skipped.
    for (const float damage : {100.0f - shield, 100.0f - armor}) {
        if (damage == 0.0f) continue;
        if (!vitality.apply_damage(damage)) {
            auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Simulation);
            error.simulation = drav_simulation::SimulationInputError::non_finite("ship damage");
            return std::unexpected(error);
        }
    }
    return vitality;
}

// Replaces the vitality of a living ship and leaves its position, motion and recharge flag alone.
// The values are checked before the player, so bad numbers are reported first.
std::expected<void, PhysicalShipWorldUpdateError>
DravRuntime::rebase_combat_feel_acceptance_vitality(drav_gameplay::PlayerId player, float shield,
                                                    float armor) {
    const auto vitality = combat_feel_vitality(shield, armor);
    if (!vitality) return std::unexpected(vitality.error());
    // The slot range is tested before the array is indexed, so the order of these conditions
    // matters.
    if (!physical_ship_world || player.value >= kShipSlots ||
        !physical_ship_world->ships[player.value]) {
        return staging_refusal(ErrorKind::MissingPlayer);
    }
    auto& ship = *physical_ship_world->ships[player.value];
    // A ship that is inactive or out of armor is refused, so this call cannot bring one back.
    if (!ship.active || !(ship.vitality.armor > 0.0f))
        return staging_refusal(ErrorKind::InvalidAcceptancePair);
    ship.vitality = *vitality;
    return {};
}

// Does all checks, the search and the resets on copies before touching the host, then commits both
// ships together. The victim takes the first position and the shooter the second.
std::expected<CombatFeelStaging, PhysicalShipWorldUpdateError> stage_combat_feel_acceptance_pair(
    DravRuntime& runtime, drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId victim,
    drav_gameplay::PlayerId shooter, float shield, float armor) {
    auto& world = runtime.physical_ship_world;
    if (!runtime.arena || !world || victim.value >= kShipSlots || shooter.value >= kShipSlots ||
        !world->ships[victim.value] || !world->ships[shooter.value] || !world->resources ||
        !world->resources->profiles.profile)
        return staging_refusal(ErrorKind::MissingPlayer);
    PhysicalPlayerShip& v = *world->ships[victim.value];
    PhysicalPlayerShip& s = *world->ships[shooter.value];
    // Needs two different, active ships on opposing teams, both with armor left.
    if (victim == shooter || v.team == s.team || !v.active || !s.active ||
        !(v.vitality.armor > 0.0f) || !(s.vitality.armor > 0.0f))
        return staging_refusal(ErrorKind::InvalidAcceptancePair);
    const auto vitality = combat_feel_vitality(shield, armor);
    if (!vitality) return std::unexpected(vitality.error());
    // The profile's vertical half extent: the room the hull needs above its support and round
    // the line between the two ships at hover height.
    const float clearance = world->resources->profiles.get().bounds_half_extents[1];
    const auto staging =
        select_combat_feel_staging(runtime.arena->data, world->resources->query_scratch, clearance);
    if (!staging) return std::unexpected(staging.error());
    const auto victim_at = combat_feel_transform(staging->first, staging->first_yaw);
    if (!victim_at) return std::unexpected(victim_at.error());
    const auto shooter_at = combat_feel_transform(staging->second, staging->second_yaw);
    if (!shooter_at) return std::unexpected(shooter_at.error());
    PhysicalPlayerShip staged_victim = v;
    PhysicalPlayerShip staged_shooter = s;
    if (auto reset = reset_combat_feel_ship(staged_victim, *victim_at); !reset)
        return std::unexpected(reset.error());
    if (auto reset = reset_combat_feel_ship(staged_shooter, *shooter_at); !reset)
        return std::unexpected(reset.error());
    // Kept so the victim's body can be put back if moving the shooter fails.
    const drav_host_api::PhysicsTransform victim_before = v.transform;
    if (auto set = v.set_native_transform(host, *victim_at); !set)
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    // The victim has already moved in the host here, so it is returned to its old transform. The
    // caller gets the shooter's error, and the outcome of the return move is dropped.
    if (auto set = s.set_native_transform(host, *shooter_at); !set) {
        (void)v.set_native_transform(host, victim_before);
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    }
    // Only the victim gets the staged vitality and has recharge suppressed; the shooter keeps its
    // own values.
    staged_victim.vitality = *vitality;
    staged_victim.recharge_suppressed = true;
    // No step after the host moves can return an error, so both records are replaced as a pair.
    v = staged_victim;
    s = staged_shooter;
    return *staging;
}

}  // namespace drav_runtime
