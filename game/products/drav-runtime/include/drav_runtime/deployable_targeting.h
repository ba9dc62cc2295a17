#pragma once
// How a placed turret aims: the nearest enemy it may engage (an enemy deployable first for
// cannons and lasers, else the nearest enemy ship, a cannon leading it) and the world muzzle
// frame its shots leave from. The client draws a laser turret's beam from the same frame, so the
// frame arithmetic is exact and shared through `deployable_muzzle_frame`.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "arena_data/collision_query.h"
#include "drav_core/numeric.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_simulation/power_grid/deployable/field.h"

namespace drav_runtime {

class AuthoritativePhysicalShipWorld;

namespace deployable_targeting {

using TargetRef = drav_simulation::power_grid::DeployableWeaponTarget;
using DeployableKind = drav_simulation::power_grid::DeployableConfiguration;
using FieldSnapshot =
    std::span<const std::optional<drav_simulation::power_grid::DeployableSnapshot>,
              drav_simulation::power_grid::kDeployableSlots>;
using MillimetrePoint = std::array<std::int32_t, 3>;

struct TargetCandidate {
    TargetRef target{};
    drav_core::numeric::u128 distance_sq = 0;  // mm², pivot to the target point
    std::int32_t yaw_millidegrees = 0;
    std::int32_t pitch_millidegrees = 0;
    friend bool operator==(const TargetCandidate&, const TargetCandidate&) = default;
};

// Both flags are set exactly when a target is.
struct TargetSolution {
    std::optional<TargetRef> target{};
    std::int32_t yaw_millidegrees = 0;
    std::int32_t pitch_millidegrees = 0;
    bool aimed = false;
    bool line_clear = false;
    friend bool operator==(const TargetSolution&, const TargetSolution&) = default;
};

using SearchResult =
    std::expected<std::optional<TargetCandidate>, arena_data::ArenaCollisionQueryError>;

// None for a non-finite frame or a pivot geometry without an exit.
std::optional<PlasmaMuzzleFrame> muzzle_frame(
    const drav_simulation::power_grid::DeployableSnapshot& turret, DeployableKind kind,
    std::int32_t yaw_millidegrees, std::int32_t pitch_millidegrees,
    const drav_simulation::power_grid::DeployableRules& rules);

// The mount pivot of a turret in millimetres, each addition saturating.
MillimetrePoint pivot(const drav_simulation::power_grid::DeployableSnapshot& turret,
                      const drav_simulation::power_grid::DeployableRules& rules);

// One search for one turret.
struct TargetSearch {
    drav_core::numeric::u128 range_sq = 0;
    drav_core::numeric::u128 reach_sq = 0;
    const drav_simulation::power_grid::DeployableSnapshot& turret;
    const AuthoritativePhysicalShipWorld& ships;
    arena_data::ArenaCollisionQueryScratch& scratch;
    const arena_data::PreparedArenaData& arena;
    const drav_simulation::power_grid::DeployableProfile& kind_rules;
    const drav_simulation::power_grid::DeployableRules& rules;
    MillimetrePoint pivot{};

    SearchResult nearest_ship();
    // A candidate that beats `best` and can be seen from the muzzle, or none.
    SearchResult visible_candidate(TargetRef target, MillimetrePoint point,
                                   drav_core::numeric::u128 distance_sq,
                                   drav_core::numeric::u128 max_sq,
                                   const std::optional<TargetCandidate>& best);
};

// The world's scratch serves the probes; the world must hold its resources.
std::expected<TargetSolution, arena_data::ArenaCollisionQueryError> solution(
    const drav_simulation::power_grid::DeployableSnapshot& turret,
    const drav_simulation::power_grid::DeployableRules& rules,
    AuthoritativePhysicalShipWorld& ships, const arena_data::PreparedArenaData& arena,
    FieldSnapshot field);

// The cannon's aim point for a ship at `ship_point` (mm) moving at `velocity` (world units per
// second): the lead for a 400 u/s bolt from `pivot`, or `ship_point` without a positive flight
// time.
MillimetrePoint cannon_lead_point(MillimetrePoint pivot, MillimetrePoint ship_point,
                                  const std::array<float, 3>& velocity);

}  // namespace deployable_targeting

// `muzzle_frame` with the built-in rules: the presentation's entry.
std::optional<PlasmaMuzzleFrame> deployable_muzzle_frame(
    const drav_simulation::power_grid::DeployableSnapshot& turret,
    deployable_targeting::DeployableKind kind, std::int32_t yaw_millidegrees,
    std::int32_t pitch_millidegrees);

}  // namespace drav_runtime
