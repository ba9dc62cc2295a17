// Mission tracking and coordination of one bot.

#include "drav_simulation_ai/mission.h"

#include <fmt/format.h>

#include "drav_core/numeric.h"

namespace drav_simulation_ai {
namespace {

using drav_core::numeric::u128;

constexpr std::uint32_t kSightGraceMs = 1250;
constexpr std::uint32_t kDiversionMs = 1500;
constexpr std::uint32_t kDiversionCooldownMs = 3000;
// These two values and 255, which means no diversion, are what diversion_kind_ holds.
constexpr std::uint8_t kDiversionRunning = 7;
constexpr std::uint8_t kDiversionCooling = 8;

// These kinds are carried out by being at the target. Defence and patrol kinds never count as
// secured in observe.
bool presence_kind(ObjectiveTargetKind kind) {
    return kind == ObjectiveTargetKind::Expand || kind == ObjectiveTargetKind::Cut ||
           kind == ObjectiveTargetKind::Recover || kind == ObjectiveTargetKind::AttackHangar;
}

// For these kinds, being inside the radius is not enough; a line of sight is needed as well.
bool sight_kind(ObjectiveTargetKind kind) {
    return kind == ObjectiveTargetKind::Cut || kind == ObjectiveTargetKind::AttackHangar;
}

// Stops at zero, since the unsigned subtraction would otherwise wrap to a huge time.
std::uint32_t run_down(std::uint32_t timer, std::uint32_t elapsed) {
    return timer > elapsed ? timer - elapsed : 0;
}

// The directive fields that make an assignment the same: the target's and, for a Cut, its flags.
bool directives_agree(const ObjectiveDirective& a, const ObjectiveDirective& b) {
    // Only the fields that matter for the kind are compared, so a difference in another field does
    // not count as a change.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case ObjectiveKind::Expand:
        case ObjectiveKind::DefendStructure:
            return a.socket == b.socket;
        case ObjectiveKind::Cut:
            // A Cut that differs only in weight, status or designation is no longer the same
            // directive, so sync_assignment stores it afresh.
            return a.socket == b.socket && a.weight == b.weight && a.status == b.status &&
                   a.designated == b.designated;
        case ObjectiveKind::Recover:
            return a.socket == b.socket && a.hangar == b.hangar;
        case ObjectiveKind::AttackHangar:
        case ObjectiveKind::DefendHangar:
        case ObjectiveKind::ReservePatrol:
            return a.hangar == b.hangar;
    }
    return false;
}

std::unexpected<BotMissionCoordinatorError> mission_overflow() {
    return std::unexpected(BotMissionCoordinatorError{});
}

}  // namespace

std::string_view to_string(MissionPhase phase) {
    switch (phase) {
        case MissionPhase::Travel:
            return "travel";
        case MissionPhase::Approach:
            return "approach";
        case MissionPhase::Execute:
            return "execute";
        case MissionPhase::Secure:
            return "secure";
        case MissionPhase::Complete:
            return "complete";
    }
    return "complete";
}

std::string to_string(const BotMissionCoordinatorError& error) {
    switch (error.kind) {
        case MissionCoordinatorErrorKind::CounterOverflow:
            return "mission counter overflowed";
        case MissionCoordinatorErrorKind::ProgressOutOfRange:
            return fmt::format("mission progress {} exceeds 1000 permille", error.progress);
        case MissionCoordinatorErrorKind::BotMismatch:
            return fmt::format("mission coordinator for bot {} received assignment for bot {}",
                               error.coordinator_bot, error.assignment_bot);
        case MissionCoordinatorErrorKind::NoAssignment:
            return "mission coordinator has no assignment";
    }
    return "mission counter overflowed";
}

// Target, phase, reason and the two mission counters are left alone; callers set those themselves.
void MissionTracker::clear_progress() {
    last_distance.reset();
    progress_a.reset();
    progress_b.reset();
    progress_counter = 0;
    last_radius = 0;
    sight_grace_ms = 0;
    line_clear = 0;
    inside = 0;
    secured = 0;
}

// Binding the same target again changes nothing, so phase and progress survive. A new target
// starts at Travel with its progress cleared.
std::expected<MissionBind, BotMissionCoordinatorError> MissionTracker::bind(
    const ObjectiveTarget& new_target, std::uint8_t new_reason) {
    if (target.present() && target == new_target) return MissionBind::AlreadyBound;
    // Both counters are checked before either moves, so an overflow cannot leave one ahead of the
    // other.
    if (mission_serial == UINT64_MAX || mission_events == UINT64_MAX) return mission_overflow();
    ++mission_serial;
    ++mission_events;
    target = new_target;
    phase = MissionPhase::Travel;
    reason = new_reason;
    clear_progress();
    return MissionBind::NewlyBound;
}

// Mode None is what marks the slot as empty; the other stored fields may still hold the previous
// assignment then.
std::optional<StoredAssignment> BotMissionCoordinator::assignment() const {
    if (assignment_.mode == AssignmentMode::None) return std::nullopt;
    return assignment_;
}

// The target is derived from the stored directive on each call, so it changes as soon as
// assignment_ does.
ObjectiveTarget BotMissionCoordinator::target() const {
    if (assignment_.mode == AssignmentMode::None) return ObjectiveTarget::none();
    return ObjectiveTarget::from(assignment_.objective.directive);
}

// This also clears the used mark and the counts, so a bot with a new target may divert again at
// once.
void BotMissionCoordinator::clear_diversion() {
    diversion_count_ = 0;
    diversion_expiries_ = 0;
    diversion_timer_ms_ = 0;
    diversion_target_ = ObjectiveTarget::none();
    diversion_kind_ = 255;
    diversion_state_ = DiversionState::Idle;
    unsecured_ = 0;
    diversion_used_ = 0;
}

// The tracker is not touched. A later sync to the same target therefore finds it already bound and
// goes on with its old phase and progress.
void BotMissionCoordinator::drop_assignment() {
    assignment_.mode = AssignmentMode::None;
    clear_diversion();
}

// Brings the stored assignment in line with the given slot. The result is unchanged, released,
// refreshed for new details on the same target, or rebound for a new target. Errors return before
// the assignment, tracker or diversion is altered.
std::expected<AssignmentSync, BotMissionCoordinatorError> BotMissionCoordinator::sync_assignment(
    const BotAssignment& slot) {
    const bool stored = assignment_.mode != AssignmentMode::None;
    if (slot.empty() && !stored) return AssignmentSync{};
    if (!slot.empty() && slot.bot != bot_) {
        return std::unexpected(BotMissionCoordinatorError{MissionCoordinatorErrorKind::BotMismatch,
                                                          0, bot_, slot.bot});
    }
    if (!slot.empty() && stored && slot.revision == assignment_.revision &&
        slot.objective->priority == assignment_.objective.priority &&
        slot.mode == assignment_.mode &&
        directives_agree(slot.objective->directive, assignment_.objective.directive)) {
        return AssignmentSync{};
    }
    // Must be read before assignment_ changes, because target() is computed from it.
    const ObjectiveTarget previous = target();
    if (slot.empty()) {
        // The counters move only if the tracker really had a target to give up.
        if (tracker_.target.present()) {
            if (tracker_.mission_serial == UINT64_MAX || tracker_.mission_events == UINT64_MAX) {
                return mission_overflow();
            }
            ++tracker_.mission_serial;
            ++tracker_.mission_events;
            tracker_.target = ObjectiveTarget::none();
            tracker_.phase = MissionPhase::Complete;
            tracker_.reason = kMissionReasonRebind;
            tracker_.clear_progress();
        }
        clear_diversion();
        assignment_.mode = AssignmentMode::None;
        return AssignmentSync{AssignmentSyncKind::Released, previous, {}};
    }
    const ObjectiveTarget next = ObjectiveTarget::from(slot.objective->directive);
    // With the target unchanged, only the stored details are replaced; mission progress and a
    // running diversion carry on.
    if (next == previous && previous.present()) {
        assignment_ = StoredAssignment{slot.revision, *slot.objective, slot.mode};
        return AssignmentSync{AssignmentSyncKind::Refreshed, {}, slot};
    }
    // The bind comes first because it can fail. The old assignment and its diversion are dropped
    // only once it has succeeded.
    const auto bound =
        tracker_.bind(next, previous.present() ? kMissionReasonRebind : kMissionReasonFirstBind);
    if (!bound) return std::unexpected(bound.error());
    clear_diversion();
    assignment_ = StoredAssignment{slot.revision, *slot.objective, slot.mode};
    return AssignmentSync{AssignmentSyncKind::Rebound, previous, slot};
}

// Takes one measurement of the bot's distance and sight and updates phase, sight grace and
// diversion timers from it. The elapsed time is what moves the timers, so each stretch of time
// must be reported once.
std::expected<MissionOutcome, BotMissionCoordinatorError> BotMissionCoordinator::observe(
    const MissionObservation& observation) {
    if (assignment_.mode == AssignmentMode::None) {
        return std::unexpected(
            BotMissionCoordinatorError{MissionCoordinatorErrorKind::NoAssignment});
    }
    const ObjectiveTarget t = target();
    const u128 d2 = observation.distance_squared;
    // The wide type keeps the squared radius and the products below from overflowing.
    const u128 r2 = u128{observation.radius} * observation.radius;
    // 13225 / 10000 is 1.15², so a bot that is inside stays so up to 115 % of the radius. With
    // radius 100 it enters at 100 and leaves beyond 115, which stops flicker at the edge.
    const bool inside = tracker_.inside != 0 ? 13225 * r2 >= 10000 * d2 : r2 >= d2;

    std::uint32_t grace = tracker_.sight_grace_ms;
    bool sight = true;
    if (sight_kind(t.kind)) {
        // A clear line inside the radius refills the grace. Once the line is blocked, sight still
        // holds until the grace is used up: after 500 ms blocked, 750 of 1250 ms are left.
        if (observation.line_clear != 0) {
            grace = inside ? kSightGraceMs : run_down(grace, observation.elapsed_ms);
        } else {
            grace = run_down(grace, observation.elapsed_ms);
            sight = grace > 0;
        }
    } else {
        grace = 0;
    }
    const bool secured = presence_kind(t.kind) && sight && inside;

    MissionPhase phase = tracker_.phase;
    // Once the phase is Secure, distance no longer changes it here.
    if (phase != MissionPhase::Secure) {
        phase = secured            ? MissionPhase::Execute
                : 9 * r2 >= 4 * d2 ? MissionPhase::Approach
                                   : MissionPhase::Travel;
    }

    // The diversion, worked on copies so that an overflow stores nothing.
    std::uint8_t kind = diversion_kind_;
    DiversionState state = diversion_state_;
    std::uint32_t timer = diversion_timer_ms_;
    std::uint8_t used = diversion_used_;
    std::uint8_t unsecured = unsecured_;
    std::uint64_t events = tracker_.mission_events;
    std::uint64_t expiries = diversion_expiries_;
    std::uint8_t reason = tracker_.reason;
    bool expired = false;
    // The expiry count is kept, since this ends a diversion without letting it expire.
    const auto cleared = [&] {
        kind = 255;
        state = DiversionState::Idle;
        timer = 0;
        used = 0;
    };
    const ObjectiveTarget& d = diversion_target_;
    // This is the target of the previous observation. After a rebind it is none, so the first
    // observation clears a diversion requested before it.
    if (d.kind != t.kind) {
        cleared();
        unsecured = presence_kind(t.kind) && !secured ? 1 : 0;
    } else if (t.kind == ObjectiveTargetKind::DefendStructure ||
               t.kind == ObjectiveTargetKind::DefendHangar ||
               t.kind == ObjectiveTargetKind::ReservePatrol) {
        // Defence kinds run no diversion timer, but the used mark stays while the target is the
        // same.
        if (d == t) {
            state = DiversionState::Idle;
            timer = 0;
        } else {
            cleared();
        }
        unsecured = 0;
    } else {
        if (d == t) {
            if (state == DiversionState::Diverted) {
                timer = run_down(timer, observation.elapsed_ms);
                if (timer == 0) {
                    // Both counters are checked before either copy moves, and nothing has been
                    // stored yet, so the caller gets an unchanged mission back.
                    if (events == UINT64_MAX || expiries == UINT64_MAX) return mission_overflow();
                    ++events;
                    ++expiries;
                    state = DiversionState::Cooldown;
                    kind = kDiversionCooling;
                    // The cooldown starts in full on the observation that ends the diversion; time
                    // left over from that step is not taken off it.
                    timer = kDiversionCooldownMs;
                    reason = kMissionReasonDiversionExpired;
                    expired = true;
                }
            } else if (state == DiversionState::Cooldown) {
                timer = run_down(timer, observation.elapsed_ms);
                if (timer == 0) {
                    state = DiversionState::Idle;
                    // Clearing the mark lets request_tactical_diversion start again from Idle.
                    used = 0;
                }
            }
        } else {
            cleared();
        }
        unsecured = secured ? 0 : 1;
    }

    // No error can be returned from here on, so tracker and diversion are stored together or not
    // at all.
    tracker_.last_distance = observation.distance_squared;
    tracker_.last_radius = observation.radius;
    tracker_.sight_grace_ms = grace;
    tracker_.line_clear = observation.line_clear != 0 ? 1 : 0;
    tracker_.inside = inside ? 1 : 0;
    tracker_.secured = secured ? 1 : 0;
    tracker_.phase = phase;
    tracker_.mission_events = events;
    tracker_.reason = reason;
    diversion_kind_ = kind;
    diversion_state_ = state;
    diversion_timer_ms_ = timer;
    diversion_used_ = used;
    unsecured_ = unsecured;
    diversion_expiries_ = expiries;
    // Stored last because d refers to this member and the comparisons above need the old target.
    diversion_target_ = t;
    return MissionOutcome{secured, expired};
}

// Returns whether the bot may leave its target for a fight. False is an ordinary refusal, while an
// error means that there is no assignment or that the counter is full.
std::expected<bool, BotMissionCoordinatorError>
BotMissionCoordinator::request_tactical_diversion() {
    if (assignment_.mode == AssignmentMode::None) {
        return std::unexpected(
            BotMissionCoordinatorError{MissionCoordinatorErrorKind::NoAssignment});
    }
    // Asking again during a diversion sets the timer back to 1500 ms, whatever was left, and is
    // not counted as a new one.
    if (diversion_state_ == DiversionState::Diverted) {
        diversion_timer_ms_ = kDiversionMs;
        return true;
    }
    if (diversion_state_ == DiversionState::Idle && diversion_used_ != 0) return false;
    // Checked before any field is written, so an overflow starts no half-set diversion.
    if (diversion_count_ == UINT64_MAX) return mission_overflow();
    ++diversion_count_;
    diversion_timer_ms_ = kDiversionMs;
    diversion_kind_ = kDiversionRunning;
    diversion_state_ = DiversionState::Diverted;
    unsecured_ = 0;
    diversion_used_ = 1;
    return true;
}

}  // namespace drav_simulation_ai
