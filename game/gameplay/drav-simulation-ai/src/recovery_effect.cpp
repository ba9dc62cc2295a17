/*
 * Carries out a recovery effect for one pilot by counting it on the mission tracker and then,
 * depending on its kind, resetting the navigator's route or asking the team director for a new
 * plan. The mission coordinator passes itself to the applier and gives up its assignment
 * afterwards if the outcome is a replan. The event is counted before anything else changes, so a
 * counter overflow leaves mission, director and navigator as they were.
 */
#include "drav_simulation_ai/recovery_effect.h"

#include <cassert>
#include <limits>

#include "drav_simulation_ai/mission.h"
#include "drav_simulation_ai/navigation.h"
#include "drav_simulation_ai/team_director.h"

namespace drav_simulation_ai {

namespace {

constexpr std::uint8_t kReplanReason = 13;
constexpr std::uint8_t kFallbackReason = 9;

}  // namespace

std::expected<RecoveryOutcome, BotMissionCoordinatorError> RecoveryEffectApplier::apply(
    const RecoveryEffect& effect, std::uint8_t pilot, Navigator& navigator,
    BotMissionCoordinator& mission, TeamDirector& director) {
    assert(effect.kind <= kRecoveryReroute && "the pilot applies only effects it was given");
    MissionTracker& tracker = mission.tracker_mut();
    const auto count_event = [&](std::uint8_t reason) -> bool {
        if (tracker.mission_events == std::numeric_limits<std::uint64_t>::max()) return false;
        ++tracker.mission_events;
        tracker.reason = reason;
        return true;
    };
    const auto overflow = [] {
        return std::unexpected(
            BotMissionCoordinatorError{MissionCoordinatorErrorKind::CounterOverflow});
    };
    if (effect.kind == kRecoveryRetry) {
        if (!count_event(effect.reason)) return overflow();
        return RecoveryOutcome{RecoveryOutcomeKind::Retried, effect.reason};
    }
    std::uint8_t reason = effect.reason;
    // Kinds up to 6 carry a mission key: begin_recovery in safety.cpp puts the sub key in reason.
    if (effect.kind <= 6) {
        const ObjectiveTarget target =
            MissionKey{effect.kind, effect.reason, effect.index}.target();
        const AssignmentSlot& slot = director.assignments().at(pilot);
        const bool assigned =
            !slot.empty() && ObjectiveTarget::from(slot.objective->directive) == target;
        // Both the director's slot and the mission must still be on this target; a stale effect
        // falls through to a plain reroute.
        if (assigned && mission.target() == target) {
            if (!count_event(kReplanReason)) return overflow();
            tracker.phase = MissionPhase::Complete;
            director.request_execution_replan(pilot, target);
            navigator.recover_route();
            return RecoveryOutcome{RecoveryOutcomeKind::Replan, kReplanReason};
        }
        // Here effect.reason is a sub key, so a real reason code has to replace it before it is
        // counted.
        reason = kFallbackReason;
    }
    if (!count_event(reason)) return overflow();
    navigator.recover_route();
    return RecoveryOutcome{RecoveryOutcomeKind::Reroute, reason};
}

std::expected<RecoveryOutcome, BotMissionCoordinatorError>
BotMissionCoordinator::apply_recovery_effect(const RecoveryEffect& effect, Navigator& navigator,
                                             TeamDirector& director) {
    const auto outcome = RecoveryEffectApplier::apply(effect, bot_, navigator, *this, director);
    // Has to follow apply, which compares the mission's current target with the effect.
    if (outcome && outcome->kind == RecoveryOutcomeKind::Replan) drop_assignment();
    return outcome;
}

}  // namespace drav_simulation_ai
