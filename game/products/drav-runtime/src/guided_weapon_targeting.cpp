// Guided launch geometry. The range uses the fused sum of squares; the velocity composes with
// one fused multiply-add per component so a rocket inherits its launcher's motion exactly.

#include "drav_runtime/guided_weapon_targeting.h"

#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/math_vector.h"
#include "drav_core/numeric.h"
#include "drav_runtime/guided_weapon_world_error.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physics_frame.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime::guided_weapon_targeting {

namespace {

using drav_simulation::Float3;
using Error = GuidedWeaponWorldUpdateError;

// Used at launch, for both the range and the sight line. In flight the lower lift below applies.
constexpr float kLockAimLift = 2.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLockAimLift) == 0x40000000u);
constexpr float kGuidanceAimLift = 1.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kGuidanceAimLift) == 0x3FC00000u);
// The sight probe is a box with this half extent, so cover close beside the line blocks a launch
// as well as cover on it.
constexpr float kLockProbeHalfExtent = 1.2f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLockProbeHalfExtent) == 0x3F99999Au);
constexpr std::uint32_t kLineOfSightMask = 15;

bool finite(Float3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Float3 of(const drav_host_api::PhysicsVector3& v) {
    return {v.x(), v.y(), v.z()};
}

// A live enemy of the launcher with another fleet handle.
bool engageable(const PhysicalPlayerShip& launcher, const PhysicalPlayerShip& target) {
    // The armor test is false for NaN as well as for 0. Sides are told by the lowest team bit, so
    // teams 0 and 2 would count as the same side.
    return target.active && target.vitality.armor > 0.0f &&
           (target.team & 1u) != (launcher.team & 1u) &&
           target.fleet_handle != launcher.fleet_handle;
}

}  // namespace

// There are three outcomes. A solution means launch; an empty optional means the target cannot be
// engaged, is too far or is hidden; an error means the launch frame or the arena query itself
// failed.
std::expected<std::optional<GuidedLaunchSolution>, GuidedWeaponWorldUpdateError> launch_solution(
    const PhysicalPlayerShip& launcher, drav_gameplay::PlayerId target,
    const drav_simulation::power_grid::GuidedLaunchTransaction& transaction,
    const AuthoritativePhysicalShipWorld& ships,
    const drav_simulation::power_grid::PowerGridMatch& match,
    const arena_data::PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
    const drav_ship_data::PreparedShip& ship) {
    // Ids of 24 or more lie outside the ship slots: nothing to engage.
    if (target.value >= kShipSlots) return std::optional<GuidedLaunchSolution>{};
    const auto& target_slot = ships.ships[target.value];
    if (!target_slot || !engageable(launcher, *target_slot)) {
        return std::optional<GuidedLaunchSolution>{};
    }
    const Float3 p = of(target_slot->transform.position);

    const std::size_t cells = ship.weapon_rig().rocket_cells.size();
    // Zero cells would make the remainder below a division by zero, and a count above this limit
    // could give an index that does not fit a signed 32-bit integer.
    if (cells == 0 || cells > 0x7FFF'FFFFu)
        return std::unexpected(Error::of(Error::Kind::InvalidLaunchFrame));
    // The index wraps around the cells: with 4 cells, index 6 launches from cell 2.
    const auto cell = static_cast<std::int32_t>(transaction.cell_index % cells);
    const auto local = ship.rocket_cell_frame(cell);
    if (!local) return std::unexpected(Error::of(Error::Kind::InvalidLaunchFrame));
    const physics_frame::ShipLocalFrame frame{
        {local->position.x, local->position.y, local->position.z},
        {local->forward.x, local->forward.y, local->forward.z},
        {local->up.x, local->up.y, local->up.z}};
    // The cell frame is relative to the ship, so it is carried into the world with the launcher's
    // current transform.
    const auto world = physics_frame::world_ship_frame(frame, launcher.transform);
    if (!world) return std::unexpected(Error::of(Error::Kind::InvalidLaunchFrame));
    const Float3 c = of(world->position);

    const Float3 aim{p.x, p.y + kLockAimLift, p.z};
    // Measured from the rocket cell to the raised aim point, not between ship centres.
    const float distance = drav_core::math::length3_fma(c.x - aim.x, c.y - aim.y, c.z - aim.z);
    const float range = drav_core::numeric::u32_to_f32(match.rules().guided_lock_range);
    // A target at exactly the lock range is still accepted.
    if (distance > range) return std::optional<GuidedLaunchSolution>{};

    // The sweep comes last, so it runs only for targets that passed the cheaper tests.
    const auto hit = scratch.first_collision_expanded(
        arena, {c.x, c.y, c.z}, {aim.x, aim.y, aim.z},
        {kLockProbeHalfExtent, kLockProbeHalfExtent, kLockProbeHalfExtent}, kLineOfSightMask);
    if (!hit) return std::unexpected(Error::of_arena(hit.error()));
    if (*hit) return std::optional<GuidedLaunchSolution>{};
    // The solution keeps the fleet handle instead of the player id, because the guidance lookup
    // searches by handle.
    return GuidedLaunchSolution{c, of(world->forward), of(world->up), target_slot->fleet_handle};
}

// Forward (0, 0, 1) at speed 100 from a launcher moving at (5, 0, 20) gives (5, 0, 120), so the
// rocket's total speed can differ from the given one.
std::expected<drav_simulation::Float3, GuidedWeaponWorldUpdateError> composed_launch_velocity(
    drav_simulation::Float3 forward, drav_simulation::Float3 launcher_velocity,
    std::uint32_t speed) {
    const float s = drav_core::numeric::u32_to_f32(speed);
    const Float3 v{drav_core::math::f32_fma(forward.x, s, launcher_velocity.x),
                   drav_core::math::f32_fma(forward.y, s, launcher_velocity.y),
                   drav_core::math::f32_fma(forward.z, s, launcher_velocity.z)};
    // Catches sums that overflowed to infinity as well as bad input, so callers only receive
    // finite velocities.
    if (!finite(v)) return std::unexpected(Error::of(Error::Kind::InvalidLaunchFrame));
    return v;
}

// Finds the target again by handle from the current ship states. An empty result means no active
// ship with armor carries that handle, or its motion is not finite.
std::optional<drav_simulation::GuidedTargetMotion> original_guidance_target(
    std::uint8_t target_handle, const AuthoritativePhysicalShipWorld& ships) {
    for (const auto& slot : ships.ships) {
        if (!slot || slot->fleet_handle != target_handle || !slot->active ||
            !(slot->vitality.armor > 0.0f)) {
            continue;
        }
        const Float3 position = of(slot->transform.position);
        const Float3 point{position.x, position.y + kGuidanceAimLift, position.z};
        const Float3 velocity = of(slot->transform.linear_velocity);
        // Ends the search instead of moving on to another slot, so guidance never receives a
        // non-finite point or velocity.
        if (!finite(point) || !finite(velocity)) return std::nullopt;
        return drav_simulation::GuidedTargetMotion{point, velocity};
    }
    return std::nullopt;
}

// Passes finite vectors through unchanged. It differs from the function below only in the error:
// this one reports a simulation input error, the other InvalidLaunchFrame.
std::expected<drav_simulation::Float3, GuidedWeaponWorldUpdateError> projectile_vector(
    drav_simulation::Float3 v) {
    if (!finite(v)) {
        return std::unexpected(Error::of_simulation(
            drav_simulation::SimulationInputError::non_finite("plasma projectile vector")));
    }
    return v;
}

std::expected<drav_simulation::Float3, GuidedWeaponWorldUpdateError> physics_vector(
    drav_simulation::Float3 v) {
    if (!finite(v)) return std::unexpected(Error::of(Error::Kind::InvalidLaunchFrame));
    return v;
}

}  // namespace drav_runtime::guided_weapon_targeting
