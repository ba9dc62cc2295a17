// The match's side of the deployable field: placement admission from the supporting node,
// requests under a fleet handle, damage and weapon resolution.

#include <algorithm>

#include "drav_simulation/power_grid/match_state.h"
#include "exact_math.h"

namespace drav_simulation::power_grid {

namespace {

// Widens to 64 bits before multiplying so the product cannot wrap, then clamps to the 32-bit
// maximum. For example, 4,294,967 units gives 4,294,967,000 and fits, while 4,294,968 units
// exceeds the limit and is clamped.
std::uint32_t millimetres_saturating(std::uint32_t units) {
    const std::uint64_t mm = static_cast<std::uint64_t>(units) * 1000;
    return mm > exact::kU32Max ? exact::kU32Max : static_cast<std::uint32_t>(mm);
}

}  // namespace

// Returns the field efficiency in thousandths together with a constraint. Each refusal carries
// efficiency 0, and each admission lies between 1 and 1000. A constraint already set by the caller
// wins before the node is looked at.
DeployableAdmission PowerGridMatch::deployable_placement_admission(
    Team team, std::int32_t x_mm, std::int32_t z_mm, std::uint16_t supporting_node,
    DeployablePlacementConstraint constraint) const {
    if (constraint != DeployablePlacementConstraint::None) return {0, constraint};
    // The index must fit both the network and the topology, because both are indexed with it
    // below.
    if (supporting_node >= network_.socket_count() ||
        supporting_node >= topology().socket_count()) {
        return {0, DeployablePlacementConstraint::SupportingNodeInvalid};
    }
    const SocketIndex node{supporting_node};
    const SocketState& state = network_.socket(node);
    if (state.owner != team) return {0, DeployablePlacementConstraint::SupportingNodeInvalid};
    if (!state.conducts() || !state.powered) {
        return {0, DeployablePlacementConstraint::GridNotVisible};
    }
    const PowerGridSocketSpec& spec = topology().socket(node);
    // The node position is stored in whole units and the placement in millimetres, so the node is
    // scaled by 1000. The 128-bit operands keep the scaling and subtraction from overflowing.
    const std::uint64_t d_sq = exact::saturate_u64(exact::square_sum(
        static_cast<exact::i128>(x_mm) - static_cast<exact::i128>(spec.x) * 1000,
        static_cast<exact::i128>(z_mm) - static_cast<exact::i128>(spec.z) * 1000));
    const std::uint64_t outer_sq =
        exact::radius_sq(millimetres_saturating(rules_.field_outer_radius));
    const std::uint64_t inner_sq =
        exact::radius_sq(millimetres_saturating(rules_.field_full_radius));
    // The outer edge is exclusive. Refusing an outer square that does not exceed the inner one
    // also keeps the division below from having a zero or wrapped divisor.
    if (d_sq >= outer_sq || outer_sq <= inner_sq) {
        return {0, DeployablePlacementConstraint::GridNotVisible};
    }
    if (d_sq <= inner_sq) return {1000, DeployablePlacementConstraint::None};
    // The falloff is linear in squared distance, not in distance. With radii of 10 and 6 units and
    // a placement 8 units away, this is (100 - 64) * 1000 / (100 - 36), which truncates to 562.
    const exact::u128 q = static_cast<exact::u128>(outer_sq - d_sq) * 1000 / (outer_sq - inner_sq);
    std::uint16_t efficiency = 0;
    if (q > 65535) {
        efficiency = 1000;
    } else if (q == 0) {
        // Close to the outer edge the division truncates to 0. Raising it to 1 keeps an admitted
        // placement distinct from a refused one, which carries 0.
        efficiency = 1;
    } else {
        efficiency = static_cast<std::uint16_t>(std::min<exact::u128>(q, 1000));
    }
    return {efficiency, DeployablePlacementConstraint::None};
}

// The team comes from the operator's fleet record, not from the request. Only an unknown operator
// is rejected here; other refusals travel onward as a constraint.
DeployableRequestOutcome PowerGridMatch::request_deployable(
    ActorHandle operator_handle, const DeployablePlacementRequest& request,
    DeployablePlacementConstraint constraint) {
    const ShipState* ship = fleet_.find_by_handle(operator_handle);
    if (!ship)
        return DeployableRequestOutcome::rejected(DeployableRequestRejection::OperatorUnknown);
    // A finished match takes precedence over an inactive ship, and both replace whatever
    // constraint the caller supplied.
    if (complete_) {
        constraint = DeployablePlacementConstraint::MatchInactive;
    } else if (!ship->active) {
        constraint = DeployablePlacementConstraint::ShipInactive;
    }
    const DeployableAdmission admission = deployable_placement_admission(
        ship->team, request.position.x, request.position.z, request.supporting_node, constraint);
    // Called even when admission failed, with efficiency 0 and the reason, so deployables_
    // produces the outcome in either case.
    return deployables_.request_placement(operator_handle, ship->team, request,
                                          admission.efficiency, admission.constraint);
}

// Unlike placement, this does not test whether the ship is active. The operator must exist and the
// match must still be running.
DeployableRequestOutcome PowerGridMatch::cancel_deployable(ActorHandle operator_handle,
                                                           std::uint64_t revision) {
    const ShipState* ship = fleet_.find_by_handle(operator_handle);
    if (!ship)
        return DeployableRequestOutcome::rejected(DeployableRequestRejection::OperatorUnknown);
    if (complete_)
        return DeployableRequestOutcome::rejected(DeployableRequestRejection::MatchInactive);
    return deployables_.request_cancellation(operator_handle, ship->team, revision);
}

// Adds no check of its own, so each rejection comes from deployables_.damage.
std::expected<DeployableDamage, DeployableDamageRejection> PowerGridMatch::damage_deployable(
    DeployableId id, Team attacker, std::uint32_t amount) {
    return deployables_.damage(id, attacker, amount);
}

// Validates the solution, stores target and aim, then either holds or fires. Rejections up to the
// consistency check leave the deployable untouched, but the sequence overflow is detected after
// target and aim have been stored.
std::expected<DeployableWeaponStep, DeployableWeaponRejection>
PowerGridMatch::resolve_deployable_weapon(DeployableId id,
                                          const DeployableWeaponSolution& solution) {
    using Rejection = DeployableWeaponRejection;
    DeployableState* state = deployables_.find_mut(id);
    if (!state) return std::unexpected(Rejection::EntityMissing);
    if (state->lifecycle != DeployableLifecycle::Operational) {
        return std::unexpected(Rejection::EntityNotOperational);
    }
    const DeployableRules& rules = deployables_.rules();
    if (solution.target) {
        const DeployableWeaponTarget& target = *solution.target;
        if (target.kind == DeployableWeaponTarget::Kind::Deployable) {
            const DeployableState* other = deployables_.find(target.deployable);
            if (!other) return std::unexpected(Rejection::TargetMissing);
            if (other->team == state->team) return std::unexpected(Rejection::TargetFriendly);
            // A deployable being removed or without health still exists, so it is reported as
            // inactive rather than missing.
            if (other->in_removal() || other->health(rules) == 0) {
                return std::unexpected(Rejection::TargetInactive);
            }
        } else {
            const ShipState* ship = fleet_.find_by_handle(target.ship);
            if (!ship) return std::unexpected(Rejection::TargetMissing);
            if (ship->team == state->team) return std::unexpected(Rejection::TargetFriendly);
            if (!ship->active) return std::unexpected(Rejection::TargetInactive);
        }
    }
    // Yaw excludes its positive end so that the half turn has a single encoding, while pitch
    // includes both ends. The range is checked even when there is no target.
    if (solution.aim_yaw < -180000 || solution.aim_yaw > 179999 || solution.aim_pitch < -90000 ||
        solution.aim_pitch > 90000) {
        return std::unexpected(Rejection::AimInvalid);
    }
    // A lock or a clear shot makes sense only against a target. launch_available is not part of
    // this check.
    if (!solution.target && (solution.locked || solution.clear_shot)) {
        return std::unexpected(Rejection::SolutionInconsistent);
    }
    // A missing target clears the stored one, but the aim keeps its last values.
    state->target = solution.target;
    if (solution.target) {
        state->aim_yaw = solution.aim_yaw;
        state->aim_pitch = solution.aim_pitch;
    }
    const DeployableProfile& profile = rules.profile(state->configuration);
    const auto hold = [&](DeployableHoldReason reason) {
        DeployableWeaponStep step;
        step.kind = DeployableWeaponStep::Kind::Hold;
        step.target = solution.target;
        step.deployable = id;
        step.reason = reason;
        return step;
    };
    // The first unmet condition decides the reason, so a weapon that is both unlocked and
    // uncharged reports Acquiring. A hold is a successful result, not a rejection.
    if (!solution.target) return hold(DeployableHoldReason::Idle);
    if (!solution.locked) return hold(DeployableHoldReason::Acquiring);
    if (!solution.clear_shot) return hold(DeployableHoldReason::Blocked);
    if (!solution.launch_available) return hold(DeployableHoldReason::LaunchUnavailable);
    // Charge equal to the cost is enough to fire, and this test keeps the subtraction below from
    // wrapping.
    if (state->charge < profile.shot_cost) return hold(DeployableHoldReason::Charging);
    if (state->cooldown > 0) return hold(DeployableHoldReason::CoolingDown);
    // Checked before anything is spent, so an exhausted sequence costs neither charge nor
    // cooldown.
    if (state->fire_sequence == exact::kU64Max) {
        return std::unexpected(Rejection::TimelineOverflowed);
    }
    const std::uint32_t charge_before = state->charge;
    state->charge -= profile.shot_cost;
    state->cooldown = profile.cadence_ticks;
    // Incremented before the shot is built, so a weapon whose sequence was 0 fires shot 1.
    ++state->fire_sequence;
    DeployableWeaponStep step;
    step.kind = DeployableWeaponStep::Kind::Fire;
    step.target = solution.target;
    step.deployable = id;
    step.shot = DeployableShot{solution.target,
                               id,
                               state->fire_sequence,
                               state->position,
                               state->yaw,
                               state->aim_yaw,
                               state->aim_pitch,
                               charge_before,
                               state->charge,
                               profile.shot_cost,
                               profile.shot_parameter,
                               state->team,
                               state->configuration,
                               state->operator_handle};
    return step;
}

}  // namespace drav_simulation::power_grid
