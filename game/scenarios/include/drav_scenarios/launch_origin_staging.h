#pragma once
// The launch-origin run's staging over the hosted runtime, which the sustained beam run shares:
// the owner lifted above its home staging pad, the target down the line of fire, every other ship
// in a parked row, all at rest. Every reset record is computed before the first body moves, so a
// refused record leaves bodies and records together.

// Heavy includes: a staged ship keeps the runtime's ship record by value for the rollback.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_scenarios/launch_origin_case.h"

namespace drav_runtime {
class DravRuntime;
}  // namespace drav_runtime

namespace drav_scenarios {

// One ship of a staging: its previous record (for rollback) and its new pose.
struct StagedShip {
    drav_gameplay::PlayerId player{};
    drav_runtime::PhysicalPlayerShip previous{};
    drav_host_api::PhysicsTransform transform = drav_runtime::resting_transform();
};

struct WeaponLaunchOriginStagingPlan {
    drav_host_api::PhysicsTransform owner_pose = drav_runtime::resting_transform();
    drav_host_api::PhysicsTransform target_pose = drav_runtime::resting_transform();
    std::array<float, 3> owner_position{};
    std::array<float, 3> target_position{};
    std::array<float, 3> origin{};
    std::array<float, 3> forward{};
    std::array<float, 3> up{};
    std::uint8_t slot_count = 0;
};

namespace launch_origin_staging {

using drav_runtime::DravRuntime;
using drav_runtime::PhysicalPlayerShip;
using drav_runtime::PhysicalShipWorldUpdateError;

inline constexpr float kOwnerLift = 120.0f;
inline constexpr float kTargetRange = 230.0f;
inline constexpr float kParkedOffsetX = 400.0f;
inline constexpr float kParkedOffsetZ = -400.0f;
inline constexpr float kParkedSpacing = 15.0f;
inline constexpr float kDegreesPerRadian = 57.29578f;

// The owner's pose above its home pad: MissingPlayer without the control or ship world, either
// ship, the match or the owner's fleet entry; InvalidAcceptancePair for one ship, one team, or a
// ship inactive or without armour; InvalidAcceptancePosition without the arena, the pad or its
// height, or for a non-finite position.
std::expected<drav_host_api::PhysicsTransform, PhysicalShipWorldUpdateError> owner_pad_pose(
    const DravRuntime& runtime, drav_gameplay::PlayerId owner, drav_gameplay::PlayerId target);

// The world frame (origin, forward, up) of a local ship frame on the pose; the owner's control
// slot must be occupied and the ship product installed. InvalidAcceptancePosition otherwise.
struct LaunchFrame {
    std::array<float, 3> origin{};
    std::array<float, 3> forward{};
    std::array<float, 3> up{};
};
std::expected<LaunchFrame, PhysicalShipWorldUpdateError> launch_frame(
    const DravRuntime& runtime, drav_gameplay::PlayerId owner,
    const drav_host_api::PhysicsTransform& owner_pose, const WeaponLaunchOriginCase& launch);

// Rocket cases: the target 230 straight ahead of the owner; plasma: 230 along the muzzle's
// forward (fused per component).
std::expected<WeaponLaunchOriginStagingPlan, PhysicalShipWorldUpdateError> staging_plan(
    const DravRuntime& runtime, drav_gameplay::PlayerId owner, drav_gameplay::PlayerId target,
    const WeaponLaunchOriginCase& launch);

// Every slot below the slot count must hold a ship (MissingPlayer). The owner and the target take
// their poses; the k-th other ship keeps its attitude and goes to owner + (400 + 15k, 0, -400).
std::expected<std::vector<StagedShip>, PhysicalShipWorldUpdateError> collect_staged_ships(
    const DravRuntime& runtime, const drav_host_api::PhysicsTransform& owner_pose,
    const drav_host_api::PhysicsTransform& target_pose, std::uint8_t slot_count,
    drav_gameplay::PlayerId owner, drav_gameplay::PlayerId target);
std::expected<std::vector<StagedShip>, PhysicalShipWorldUpdateError> collect_staged_ships(
    const DravRuntime& runtime, const WeaponLaunchOriginStagingPlan& plan,
    drav_gameplay::PlayerId owner, drav_gameplay::PlayerId target);

// 2 atan2(qy, qw) in degrees.
float staged_heading_degrees(const drav_host_api::PhysicsOrientation& orientation) noexcept;

// The previous record at rest on the new transform: flight cleared with the staged heading,
// surface attitude, hover and lift cleared, the pose held (or the hold kept as it was when
// `keep_hold`). Simulation naming yaw_degrees for a non-finite heading.
using HeadingRule = float (*)(const drav_host_api::PhysicsOrientation&);
std::expected<PhysicalPlayerShip, PhysicalShipWorldUpdateError> reset_staged_ship(
    const StagedShip& staged, bool keep_hold = false,
    HeadingRule heading = &staged_heading_degrees);

// Computes every new record first (a failing one changes nothing), then moves the ships in order,
// hull then shield body; a refusal puts every ship moved so far back and answers Host. Finally
// writes the records, the filled target at shield and armour 100 when asked.
std::expected<void, PhysicalShipWorldUpdateError> apply_staged_ships(
    DravRuntime& runtime, drav_host_api::PhysicsWorld& host, std::span<const StagedShip> ships,
    std::optional<drav_gameplay::PlayerId> fill_target, bool keep_hold,
    HeadingRule heading = &staged_heading_degrees);

}  // namespace launch_origin_staging

}  // namespace drav_scenarios
