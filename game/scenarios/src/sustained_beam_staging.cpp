// Staging of the sustained beam picture run over the launch-origin run's pad, row and reset.
#include "drav_scenarios/sustained_beam_staging.h"

#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"

namespace drav_scenarios::sustained_beam_staging {

namespace {

using Kind = drav_runtime::PhysicalShipWorldUpdateErrorKind;
namespace launch = drav_scenarios::launch_origin_staging;
using drav_scenarios::WeaponLaunchOriginCase;

// Pins the threshold to an exact bit pattern, 2 to the power of -23, so that a changed constant
// stops the build.
static_assert(drav_core::bit_cast<std::uint32_t>(kDegenerateLateral) == 0x34000000U);

std::unexpected<PhysicalShipWorldUpdateError> invalid_position() {
    return std::unexpected(PhysicalShipWorldUpdateError::of(Kind::InvalidAcceptancePosition));
}

}  // namespace

// For contact the target goes straight ahead on the line of fire at kContactRange. Otherwise it
// goes sideways from the muzzle by kNoContactOffset, off that line.
std::expected<std::array<float, 3>, PhysicalShipWorldUpdateError> staged_target_position(
    const SustainedBeamMuzzleFrame& muzzle, bool no_contact) {
    const auto& o = muzzle.origin;
    const auto& f = muzzle.forward;
    const auto& u = muzzle.up;
    std::array<float, 3> out{};
    if (!no_contact) {
        for (std::size_t i = 0; i < 3; ++i)
            out[i] = o[i] + f[i] * kContactRange;
    } else {
        // The cross product of up and forward, which is at right angles to both. With up (0,1,0)
        // and forward (0,0,1) it is (1,0,0), so the target moves along positive x.
        const std::array<float, 3> c{std::fma(u[1], f[2], -(f[1] * u[2])),
                                     std::fma(u[2], f[0], -(f[2] * u[0])),
                                     std::fma(u[0], f[1], -(f[0] * u[1]))};
        const float length = std::sqrt(std::fma(c[0], c[0], std::fma(c[1], c[1], c[2] * c[2])));
        // Up and forward that are nearly parallel leave almost no sideways vector, and dividing by
        // its length would give a meaningless direction.
        if (!std::isfinite(length) || length <= kDegenerateLateral) return invalid_position();
        const float inverse = 1.0f / length;
        for (std::size_t i = 0; i < 3; ++i)
            out[i] = o[i] + (c[i] * inverse) * kNoContactOffset;
    }
    // Covers both branches: a non-finite muzzle value or an overflow ends as an error and not as a
    // position.
    for (const float v : out)
        if (!std::isfinite(v)) return invalid_position();
    return out;
}

// Each step feeds the next: the owner's pose gives the launch frame, the frame gives the muzzle,
// and the muzzle gives the target's position. The first failure is returned and no partial plan
// gets out.
std::expected<SustainedBeamVisualStagingPlan, PhysicalShipWorldUpdateError> staging_plan(
    const DravRuntime& runtime, drav_gameplay::PlayerId owner, drav_gameplay::PlayerId target,
    bool no_contact) {
    const auto owner_pose = launch::owner_pad_pose(runtime, owner, target);
    if (!owner_pose) return std::unexpected(owner_pose.error());
    const auto frame = launch::launch_frame(runtime, owner, *owner_pose, WeaponLaunchOriginCase{});
    if (!frame) return std::unexpected(frame.error());
    const SustainedBeamMuzzleFrame muzzle{frame->origin, frame->forward, frame->up};
    const auto target_position = staged_target_position(muzzle, no_contact);
    if (!target_position) return std::unexpected(target_position.error());
    const auto where = drav_host_api::PhysicsVector3::try_new(
        (*target_position)[0], (*target_position)[1], (*target_position)[2]);
    if (!where) return invalid_position();
    SustainedBeamVisualStagingPlan plan;
    plan.owner_pose = *owner_pose;
    plan.target_pose = {*where, drav_host_api::PhysicsOrientation::identity(),
                        drav_runtime::zero_vector()};
    plan.owner_position = {owner_pose->position.x(), owner_pose->position.y(),
                           owner_pose->position.z()};
    plan.muzzle = muzzle;
    // Two teams' worth of slots, so 4 players per team give 8. The byte holds this only up to 127
    // per team, and player_control_world must be set before this call.
    plan.slot_count =
        static_cast<std::uint8_t>(2u * runtime.player_control_world->players_per_team());
    return plan;
}

// Takes the poses and the slot count from the plan, so the plan must come from the same runtime.
std::expected<std::vector<StagedShip>, PhysicalShipWorldUpdateError> collect_staged_ships(
    const DravRuntime& runtime, const SustainedBeamVisualStagingPlan& plan,
    drav_gameplay::PlayerId owner, drav_gameplay::PlayerId target) {
    return launch::collect_staged_ships(runtime, plan.owner_pose, plan.target_pose, plan.slot_count,
                                        owner, target);
}

std::expected<PhysicalPlayerShip, PhysicalShipWorldUpdateError> reset_staged_ship(
    const StagedShip& staged) {
    return launch::reset_staged_ship(staged, true);
}

}  // namespace drav_scenarios::sustained_beam_staging
