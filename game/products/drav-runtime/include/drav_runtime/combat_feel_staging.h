#pragma once
// The runtime half of the combat-feel run: the pose pair found on the arena grid, the transforms
// and flight reset of the two staged ships, the staged vitality, and the staging of the victim
// and the shooter face to face 30 units apart.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/physical_ship_records.h"

#include <array>
#include <expected>

namespace arena_data {
struct PreparedArenaData;
class ArenaCollisionQueryScratch;
}  // namespace arena_data

namespace drav_runtime {

class DravRuntime;
struct PhysicalShipWorldUpdateError;

// The pose pair: the victim at `first`, the shooter at `second`, yaws in degrees.
struct CombatFeelStaging {
    std::array<float, 3> first{};
    std::array<float, 3> second{};
    float first_yaw = 0.0f;
    float second_yaw = 0.0f;

    friend bool operator==(const CombatFeelStaging&, const CombatFeelStaging&) = default;
};

inline constexpr float kCombatFeelDistance = 30.0f;
inline constexpr float kCombatFeelHoverHeight = 3.75f;
inline constexpr float kCombatFeelSupportTolerance = 0.5f;

// The first clear cell in rings of growing Chebyshev distance from the grid's centre cell (rows,
// then columns, ascending within a ring; the border cells never): its centre for the victim and
// the first of +z, +x, -z, -x 30 units away for the shooter, both supported within 0.5 of each
// other, the segment between them at the higher top + 3.75 clear of boxes and terrain by the
// clearance. InvalidAcceptancePosition for a clearance that is not finite and positive, a grid
// of 2 rows or columns or fewer, or no clear cell; Arena for a failing query.
std::expected<CombatFeelStaging, PhysicalShipWorldUpdateError> select_combat_feel_staging(
    const arena_data::PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
    float clearance);

// At rest at the position, turned about the up axis by the yaw (degrees);
// InvalidAcceptancePosition for a non-finite position or a rotation off unit length.
std::expected<drav_host_api::PhysicsTransform, PhysicalShipWorldUpdateError> combat_feel_transform(
    const std::array<float, 3>& position, float yaw_degrees);

// The ship record at rest on the transform, its yaw from the rotation, its flight, hover and
// surface attitude memory cleared; Simulation naming yaw_degrees (record unchanged) for a
// non-finite yaw.
std::expected<void, PhysicalShipWorldUpdateError> reset_combat_feel_ship(
    PhysicalPlayerShip& ship, const drav_host_api::PhysicsTransform& transform);

// The vitality of a staged ship: shield and armour finite within 0 to 100, a positive shield
// only with armour 100, a zero shield only with armour above 0 (InvalidAcceptancePair
// otherwise); a full vitality after (100 − shield) to the shield and (100 − armour) to the hull.
std::expected<drav_simulation::ShipVitalityState, PhysicalShipWorldUpdateError>
combat_feel_vitality(float shield, float armor);

// Stages the victim (at combat_feel_vitality(shield, armour), its shield recharge suppressed) and
// the shooter (keeping its vitality) on the pose pair, bodies moved through the host (victim
// first; a refused shooter puts the victim back). MissingPlayer without the arena, the world or
// either ship; InvalidAcceptancePair unless two active opposing ships with armour.
std::expected<CombatFeelStaging, PhysicalShipWorldUpdateError> stage_combat_feel_acceptance_pair(
    DravRuntime& runtime, drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId victim,
    drav_gameplay::PlayerId shooter, float shield, float armor);

}  // namespace drav_runtime
