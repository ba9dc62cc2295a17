#pragma once
// The staging plan of the sustained beam picture run over the hosted runtime: the owner above its
// home pad with its first plasma muzzle level, and the target either on the beam line or well to
// its side. The pad search, the parked row and the ship reset are the launch-origin run's.

// Heavy includes: its plans hold the launch-origin staging's ships and the runtime's resting pose.

#include <array>
#include <cstdint>
#include <expected>
#include <vector>

#include "drav_gameplay/player_control.h"
#include "drav_scenarios/launch_origin_staging.h"

namespace drav_scenarios::sustained_beam_staging {

using drav_runtime::DravRuntime;
using drav_runtime::PhysicalPlayerShip;
using drav_runtime::PhysicalShipWorldUpdateError;
using drav_scenarios::StagedShip;

struct SustainedBeamMuzzleFrame {
    std::array<float, 3> origin{};
    std::array<float, 3> forward{};
    std::array<float, 3> up{};
};

struct SustainedBeamVisualStagingPlan {
    drav_host_api::PhysicsTransform owner_pose = drav_runtime::resting_transform();
    drav_host_api::PhysicsTransform target_pose = drav_runtime::resting_transform();
    std::array<float, 3> owner_position{};
    SustainedBeamMuzzleFrame muzzle{};
    std::uint8_t slot_count = 0;
};

inline constexpr float kContactRange = 90.0f;
inline constexpr float kNoContactOffset = 500.0f;
inline constexpr float kDegenerateLateral = 1.1920929e-7f;

// Contact: 90 down the beam line. No contact: 500 along U x F (fused), refused when that lateral
// is degenerate or not finite. InvalidAcceptancePosition for any non-finite result.
std::expected<std::array<float, 3>, PhysicalShipWorldUpdateError> staged_target_position(
    const SustainedBeamMuzzleFrame& muzzle, bool no_contact);

// The launch-origin plan's pad pose with muzzle 0 at pitch 0, and the target position above.
std::expected<SustainedBeamVisualStagingPlan, PhysicalShipWorldUpdateError> staging_plan(
    const DravRuntime& runtime, drav_gameplay::PlayerId owner, drav_gameplay::PlayerId target,
    bool no_contact);

std::expected<std::vector<StagedShip>, PhysicalShipWorldUpdateError> collect_staged_ships(
    const DravRuntime& runtime, const SustainedBeamVisualStagingPlan& plan,
    drav_gameplay::PlayerId owner, drav_gameplay::PlayerId target);

// The launch-origin reset, keeping the ship's pose-hold flag as it was.
std::expected<PhysicalPlayerShip, PhysicalShipWorldUpdateError> reset_staged_ship(
    const StagedShip& staged);

}  // namespace drav_scenarios::sustained_beam_staging
