/*
 * Judges from each observation what a bot is doing and whether it is stuck, and steers it away
 * from its launch pad or out of a collision. BotSafety::observe drives the stages in order:
 * activity liveness, the collision progress window, escalation and a lease if the ship is stuck,
 * the launch corridor, and last the choice of directive. The stages work on a copy of the state
 * that is stored only when they have all succeeded, so a failed call changes nothing. The recovery
 * effect placed in the report has the form that RecoveryEffectApplier reads.
 */
#include "drav_simulation_ai/safety.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/numeric.h"

namespace drav_simulation_ai {

namespace {

constexpr double kMovedSquared = 6.25;  // 2.5 world units
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr float kCorridorClear = 3.5F;
constexpr float kCorridorGoal = 4.25F;
constexpr float kCorridorSteady = 0.985F;
static_assert(drav_core::bit_cast<std::uint32_t>(kCorridorSteady) == 0x3f7c28f6U);
constexpr float kCorridorForward = 0.45F;
static_assert(drav_core::bit_cast<std::uint32_t>(kCorridorForward) == 0x3ee66666U);

double planar_squared(float ax, float az, float bx, float bz) {
    const double dx = double(ax) - double(bx);
    const double dz = double(az) - double(bz);
    return dx * dx + dz * dz;
}

// Tests before adding, so a counter that would pass the 64-bit maximum keeps its old value and the
// caller gets false.
bool add(std::uint64_t& counter, std::uint64_t amount) {
    if (counter > kU64Max - amount) return false;
    counter += amount;
    return true;
}

// Blends energy with a full 20000 by weight, divides 40000000 by the blend rounding up, and clamps
// to 2 to 6. Energy 10000 with weight 0 gives 4; energy 5000 with weight 500 gives 40000000 /
// 12500000 = 3.2, so 4. Full energy or full weight gives 2.
std::uint8_t strikes_needed(std::uint64_t energy, std::uint32_t weight) {
    const std::uint64_t capped = energy < 20000 ? energy : 20000;
    const std::uint64_t w = weight > 1000 ? 1000 : weight;
    const std::uint64_t denominator = (1000 - w) * capped + w * 20000;
    // The denominator is zero only when energy and weight are both zero; returning here avoids the
    // division.
    if (denominator == 0) return 6;
    const std::uint64_t needed = (40000000 + denominator - 1) / denominator;
    return static_cast<std::uint8_t>(needed < 2 ? 2 : (needed > 6 ? 6 : needed));
}

struct Manoeuvre {
    YawCommand yaw;
    TranslationCommand translation;
};

// begin_recovery picks a row by ordinal and pilot. The six rows differ, so one pilot's successive
// recoveries try something new each time before the table repeats.
constexpr Manoeuvre kManoeuvres[6] = {
    {YawCommand::TurnNegative, TranslationCommand::Reverse},
    {YawCommand::TurnPositive, TranslationCommand::Reverse},
    {YawCommand::TurnNegative, TranslationCommand::StrafeLeft},
    {YawCommand::TurnPositive, TranslationCommand::StrafeRight},
    {YawCommand::TurnPositive, TranslationCommand::StrafeLeft},
    {YawCommand::TurnNegative, TranslationCommand::StrafeRight},
};

// Kind 255 is tested first because two such keys match whatever their other fields hold. For the
// remaining kinds only the fields that tell their missions apart are compared, so a differing
// unused field does not make a repeat look new.
bool same_key(const MissionKey& a, const MissionKey& b) {
    if (a.kind == 255 || b.kind == 255) return a.kind == 255 && b.kind == 255;
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case 0:
        case 1:
        case 3:
            return a.index == b.index;
        case 4:
            return a.index == b.index && a.sub_key == b.sub_key;
        default:
            return a.sub_key == b.sub_key;
    }
}

}  // namespace

std::string_view to_string(BotActivity activity) {
    static constexpr std::string_view kLabels[] = {
        "inactive_round",      "destroyed",
        "launch_clearance",    "stuck_recovery",
        "energy_recovery",     "projectile_evasion",
        "mission_hold",        "tactical_engagement",
        "home_reserve_patrol", "defence_patrol",
        "attack_staging",      "strategic_action",
        "strategic_travel",    "no_assignment_no_target",
    };
    const auto index = static_cast<std::size_t>(activity);
    // A value beyond the table falls back to the last label instead of reading past the end.
    return index < std::size(kLabels) ? kLabels[index] : "no_assignment_no_target";
}

// Folds the observation into one activity code, then times how long the ship has stood still and
// how long its travel has stalled. Safety phase 1 becomes code 3 and behaviour 6 becomes code 12;
// a phase above 3, such as 255, leaves the choice to the behaviour. Old values are read from the
// members and new ones written to the copy n, so an overflow returns with the object unchanged.
std::expected<LivenessStep, ActivityError> ActivityLiveness::observe(const ActivityObservation& o) {
    std::uint8_t next = 0;
    if (o.tag == 0) {
        next = 0;
    } else if (o.tag == 1) {
        next = 1;
    } else if (o.safety_phase <= 3) {
        next = static_cast<std::uint8_t>(o.safety_phase + 2);
    } else {
        next = static_cast<std::uint8_t>(o.behaviour + 6);
    }
    // The first sample counts as moved, since there is no earlier position to compare it with.
    const bool moved =
        !sample_known || planar_squared(o.x, o.z, sample_x, sample_z) >= kMovedSquared;
    // A tick that is not later than the last sample yields zero, which keeps the unsigned
    // subtraction from wrapping.
    const std::uint64_t elapsed =
        sample_known && o.tick > last_sample_tick ? o.tick - last_sample_tick : 0;
    ActivityLiveness n = *this;
    const bool changed = !activity_known || activity != next;
    if (!changed) {
        if (moved) {
            n.stationary_ticks = 0;
        } else if (!add(n.stationary_ticks, elapsed)) {
            return std::unexpected(ActivityError{});
        }
        n.activity_age = o.tick >= activity_since ? o.tick - activity_since : 0;
    } else {
        n.stationary_ticks = 0;
        n.activity_age = 0;
        n.activity_since = o.tick;
        if (activity_known) {
            n.transition_from = activity;
            n.transition_to = next;
            n.last_transition_tick = o.tick;
            if (!add(n.transitions, 1)) return std::unexpected(ActivityError{});
        }
    }
    // Code 13 is timed in any case, code 12 only while the ship does not intend to move.
    const bool stall_tracked = next == 13 || (next == 12 && !o.motion_intent);
    const bool running = travel_stall_ticks > 0;
    LivenessStep step;
    bool new_episode = false;
    if (stall_tracked) {
        // A new stall starts with the time since the last sample, not with zero. With a window of
        // 60 and samples 60 ticks apart, the first still sample stores 60 and the second reaches
        // 120, which is enough for an episode.
        if (changed || moved || !running) {
            n.travel_stall_ticks = moved ? 0 : elapsed;
            n.stall_latched = false;
        } else if (!add(n.travel_stall_ticks, elapsed)) {
            return std::unexpected(ActivityError{});
        }
        step.stall_ended = (changed || moved) && running;
        if (!moved && n.travel_stall_ticks > n.longest_travel_stall)
            n.longest_travel_stall = n.travel_stall_ticks;
        // The latch lets one stall count as one episode however long it lasts; movement or a
        // change of activity releases it.
        if (n.travel_stall_ticks >= 2 * o.window && !n.stall_latched) {
            if (!add(n.stall_episodes, 1)) return std::unexpected(ActivityError{});
            n.stall_latched = true;
            new_episode = true;
        }
    } else {
        step.stall_ended = running;
        n.travel_stall_ticks = 0;
        n.stall_latched = false;
    }
    step.report_due = new_episode || step.stall_ended;
    // A ship that stays put is reported again at most once per five windows, counted from the last
    // report of any cause. With a window of 60, that is after 120 still ticks and then every 300.
    if (n.stationary_ticks >= 2 * o.window &&
        (!n.report_known || o.tick - n.last_report_tick >= 5 * o.window))
        step.report_due = true;
    if (step.report_due) {
        // This counter stops at its maximum instead of failing, so reporting goes on.
        if (n.reports < kU64Max) ++n.reports;
        n.report_known = true;
        n.last_report_tick = o.tick;
    }
    n.sample_known = true;
    n.last_sample_tick = o.tick;
    n.sample_x = o.x;
    n.sample_z = o.z;
    n.sample_motion_intent = o.motion_intent;
    n.activity = next;
    n.activity_known = true;
    *this = n;
    return step;
}

// Returns the step that begin_recovery acts on. Trouble is a repeat only if the mission key and
// grid cell are unchanged and the ship is nearer than distance to the previous record. Four
// records at one spot give levels 1, 2, 3, 3 and steps 0, 1, 2, 2; anything else starts again at
// level 1 and step 0. The stored position moves with each record, so distance is measured from the
// latest one, not the first.
std::expected<std::uint8_t, RecoveryError> RecoveryEscalation::record(const MissionKey& key,
                                                                      float px, float pz,
                                                                      float cell_size,
                                                                      float distance) {
    // Rounds down before converting so that cells keep their size across zero: -10 with a cell
    // size of 40 falls in cell -1, where truncation would give 0.
    const std::int32_t cx =
        drav_core::numeric::f64_to_i32_saturating(std::floor(double(px) / double(cell_size)));
    const std::int32_t cz =
        drav_core::numeric::f64_to_i32_saturating(std::floor(double(pz) / double(cell_size)));
    const bool far =
        !position_known || planar_squared(px, pz, x, z) >= double(distance) * double(distance);
    RecoveryEscalation n = *this;
    std::uint8_t step = 0;
    if (!same_key(key, last_key) || !cell_known || cx != cell_x || cz != cell_z || far) {
        n.level = 1;
        step = 0;
    } else {
        n.level = static_cast<std::uint8_t>(level >= 3 ? 3 : level + 1);
        if (n.level == 2) {
            step = 1;
            if (!add(n.repeats, 1)) return std::unexpected(RecoveryError{});
        } else {
            step = 2;
            if (!add(n.escalations, 1)) return std::unexpected(RecoveryError{});
        }
    }
    n.last_key = key;
    n.cell_known = true;
    n.cell_x = cx;
    n.cell_z = cz;
    n.position_known = true;
    n.x = px;
    n.z = pz;
    n.last_step = step;
    *this = n;
    return step;
}

std::string to_string(const LaunchCorridorError& error) {
    switch (error.kind) {
        case LaunchCorridorErrorKind::InvalidGrid:
            return "launch corridor requires a positive 16-bit grid";
        case LaunchCorridorErrorKind::ClearCounterOverflow:
            return "launch clear counter overflow";
        case LaunchCorridorErrorKind::Geometry:
            return std::string(to_string(error.geometry));
    }
    return "launch clear counter overflow";
}

std::expected<CorridorOutcome, LaunchCorridorError> LaunchCorridor::update(
    const BotSafetyObservation& o) {
    if (cleared) return CorridorOutcome{};
    // A ship without a launch context is marked cleared without raising clear_count.
    if (!o.launch_context) {
        cleared = true;
        return CorridorOutcome{};
    }
    // The upper bound also keeps width times tile size, and height times tile size, within 32
    // unsigned bits: 65535 * 65535 is 4294836225.
    const auto valid = [](std::uint32_t v) { return v >= 1 && v <= 65535; };
    if (!valid(o.grid_width) || !valid(o.grid_height) || !valid(o.tile_size))
        return std::unexpected(LaunchCorridorError{LaunchCorridorErrorKind::InvalidGrid});
    const float tile = static_cast<float>(o.tile_size);
    const float centre_x = static_cast<float>(o.grid_width * o.tile_size) / 2.0F;
    const float centre_z = static_cast<float>(o.grid_height * o.tile_size) / 2.0F;
    const float offset_x = centre_x - o.pad_x;
    const float offset_z = centre_z - o.pad_z;
    float axis_x = 0.0F;
    float axis_z = 0.0F;
    // The axis with the larger offset to the centre wins, and a tie goes to x. On a 64 by 64 grid
    // with tile size 10 and a pad at (50, 300), the offsets are 270 and 20, so the ship leaves
    // along positive x, is clear at x 85 and steers for x 92.5.
    if (std::fabs(offset_x) >= std::fabs(offset_z))
        axis_x = offset_x < 0.0F ? -1.0F : 1.0F;
    else
        axis_z = offset_z < 0.0F ? -1.0F : 1.0F;
    // Signed distance from the pad along the axis; sideways drift adds nothing and moving
    // backwards counts as negative.
    const float travelled = (o.x - o.pad_x) * axis_x + (o.z - o.pad_z) * axis_z;
    if (travelled >= kCorridorClear * tile) {
        if (clear_count == kU64Max)
            return std::unexpected(
                LaunchCorridorError{LaunchCorridorErrorKind::ClearCounterOverflow});
        ++clear_count;
        cleared = true;
        return CorridorOutcome{CorridorOutcomeKind::Cleared, travelled};
    }
    // The goal lies beyond the clearing distance, so the ship still has a point ahead of it as it
    // crosses that line.
    const float goal_x = o.pad_x + axis_x * kCorridorGoal * tile;
    const float goal_z = o.pad_z + axis_z * kCorridorGoal * tile;
    const float dx = goal_x - o.x;
    const float dz = goal_z - o.z;
    if (!std::isfinite(dx) || !std::isfinite(dz))
        return std::unexpected(LaunchCorridorError{LaunchCorridorErrorKind::Geometry,
                                                   CombatExecutionError::PlanarDisplacement});
    CorridorOutcome steer{CorridorOutcomeKind::Steer};
    const auto solution = PlanarSteering::solve(o.orientation, dx, dz);
    // Without a steering solution the outcome is still Steer, with its default yaw and
    // translation.
    if (!solution) return steer;
    if (solution->alignment >= kCorridorSteady)
        steer.yaw = YawCommand::Steady;
    else if (solution->lateral > 0.0F)
        steer.yaw = YawCommand::TurnNegative;
    else if (solution->lateral < 0.0F)
        steer.yaw = YawCommand::TurnPositive;
    // Thrust waits until the ship roughly faces the goal; below that it only turns.
    steer.translation = solution->alignment > kCorridorForward ? TranslationCommand::Forward
                                                               : TranslationCommand::Idle;
    return steer;
}

std::string to_string(const BotSafetyError& error) {
    switch (error.kind) {
        case BotSafetyErrorKind::Activity:
            return "activity observation: bot activity counter overflow";
        case BotSafetyErrorKind::CollisionProgress:
            return "collision progress: collision-progress recovery counter overflow";
        case BotSafetyErrorKind::RecoveryEscalation:
            return "recovery escalation: recovery counter overflow";
        case BotSafetyErrorKind::CollisionLease:
            if (error.lease_expiry)
                return "collision lease: collision recovery expiry tick overflow";
            return "collision lease: collision recovery ordinal " +
                   std::to_string(error.new_ordinal) + " does not follow " +
                   std::to_string(error.previous_ordinal);
        case BotSafetyErrorKind::LaunchCorridor:
            return "launch corridor: " + to_string(error.corridor);
    }
    return "activity observation: bot activity counter overflow";
}

namespace {

using SafetyStep = std::expected<void, BotSafetyError>;

// The phase the liveness monitor is told: 0 launching, 1 recovering from a collision, 2 free,
// 3 overridden, 255 another override.
std::uint8_t safety_phase(const BotSafety& safety, const BotSafetyObservation& o) {
    // A held lease reports phase 1 whether or not the corridor has been cleared.
    if (!safety.corridor.cleared) return safety.lease.held() ? 1 : 0;
    if (safety.lease.held()) return 1;
    if (o.behaviour_override == 0) return 2;
    if (o.behaviour_override == 1) return 3;
    return 255;
}

// The collision progress window: opened, running, or closed with the ship moved, idle, struck
// or (after enough strikes for its energy) stuck, which takes a new recovery ordinal.
SafetyStep judge_progress(CollisionProgress& p, const BotSafetyObservation& o,
                          bool corridor_cleared, BotSafetyReport& report) {
    const auto progress_error = [] {
        return std::unexpected(BotSafetyError{BotSafetyErrorKind::CollisionProgress});
    };
    // The first observation only sets the anchor and start tick; there is nothing to judge yet.
    if (!p.open) {
        p.open = true;
        p.start = o.tick;
        p.anchor_x = o.x;
        p.anchor_z = o.z;
        report.verdict = ProgressVerdict::WindowOpened;
        return {};
    }
    const std::uint64_t elapsed = o.tick > p.start ? o.tick - p.start : 0;
    if (elapsed < o.window) {
        report.verdict = ProgressVerdict::WindowRunning;
        return {};
    }
    const bool moved = planar_squared(o.x, o.z, p.anchor_x, p.anchor_z) >= kMovedSquared;
    bool strike = false;
    // Until the corridor is cleared, standing still is a strike even with no translation
    // commanded, because the ship has to leave its pad. Afterwards a ship without a command is
    // idle, not struck.
    if (p.translation_commanded || !corridor_cleared) strike = !moved;
    if (!p.translation_commanded && corridor_cleared)
        report.verdict = ProgressVerdict::Idle;
    else if (!strike)
        report.verdict = ProgressVerdict::Moved;
    if (strike) {
        if (p.strikes == std::numeric_limits<std::uint8_t>::max()) return progress_error();
        ++p.strikes;
        // Worked out afresh at each strike from the current energy, so the threshold can shift
        // while strikes add up.
        report.strikes_needed = strikes_needed(o.available_energy_milli, o.energy_weight_permille);
        if (p.strikes < report.strikes_needed) {
            report.verdict = ProgressVerdict::Strike;
        } else {
            if (p.ordinal == kU64Max) return progress_error();
            // Ordinals only grow here, which begin_recovery relies on when it checks the new one
            // against the last lease.
            ++p.ordinal;
            p.strikes = 0;
            report.verdict = ProgressVerdict::Stuck;
        }
    } else {
        // One window without a strike wipes the count, so only strikes in a row can lead to a
        // stuck verdict.
        p.strikes = 0;
    }
    // Carries the remainder over so that windows keep their rhythm when an observation comes late.
    // With a window of 60, a start of 100 and a tick of 175, 75 ticks have passed, 15 are left
    // over and the next window starts at 160.
    const std::uint64_t rest = elapsed % o.window;
    p.start = o.tick > rest ? o.tick - rest : 0;
    p.anchor_x = o.x;
    p.anchor_z = o.z;
    // The flag speaks for one window only and has to be set again during the next.
    p.translation_commanded = false;
    return {};
}

// A stuck ship escalates its mission's recovery, takes a collision lease for its new ordinal
// (one of six manoeuvres by ordinal and pilot) and reports the recovery's effect.
SafetyStep begin_recovery(BotSafety& n, const BotSafetyObservation& o, BotSafetyReport& report) {
    const CollisionProgress& p = n.progress;
    const auto step =
        n.escalation.record(o.mission_key, o.x, o.z, o.escalation_cell, o.escalation_distance);
    if (!step) return std::unexpected(BotSafetyError{BotSafetyErrorKind::RecoveryEscalation});
    // Each lease needs a higher ordinal than the one before, so one stuck verdict cannot start two
    // recoveries.
    if (p.ordinal <= n.lease.previous_ordinal) {
        BotSafetyError error{BotSafetyErrorKind::CollisionLease};
        error.new_ordinal = p.ordinal;
        error.previous_ordinal = n.lease.previous_ordinal;
        return std::unexpected(error);
    }
    // One and a quarter windows, rounded up: 60 gives 75 ticks and 61 gives 77.
    const std::uint64_t duration = (5 * o.window + 3) / 4;
    if (o.tick > kU64Max - duration) {
        BotSafetyError error{BotSafetyErrorKind::CollisionLease};
        error.lease_expiry = true;
        return std::unexpected(error);
    }
    // The ordinal is at least 1 after the check above, so subtracting one cannot wrap. Ordinal 8
    // with pilot 4 gives 1 + 4 = 5, the last row. Pilots at the same ordinal get different rows
    // unless their ids are equal modulo 6.
    const std::size_t k = static_cast<std::size_t>(((p.ordinal - 1) % 6 + o.pilot % 6) % 6);
    n.lease = {p.ordinal,
               p.ordinal,
               o.tick,
               o.tick + duration,
               static_cast<std::uint8_t>(kManoeuvres[k].yaw),
               kManoeuvres[k].translation};
    RecoveryEffect& effect = report.effect;
    if (*step == 0) {
        effect.kind = kRecoveryRetry;
        effect.reason = 9;
    } else if (*step == 1 || o.escalation_cap) {
        effect.kind = kRecoveryReroute;
        effect.reason = 12;
    } else if (o.mission_key.kind == 255) {
        // At the highest step there is no mission to hand back, so the ship just retries.
        effect.kind = kRecoveryRetry;
        effect.reason = 9;
    } else {
        // The mission key travels in the effect's three fields. RecoveryEffectApplier rebuilds it
        // and replans if the pilot is still on that target.
        effect.kind = o.mission_key.kind;
        effect.reason = o.mission_key.sub_key;
        effect.index = o.mission_key.index;
    }
    return {};
}

// A held lease steers the collision recovery until it ends; otherwise the launch corridor may.
void direct(BotSafety& n, const BotSafetyObservation& o, const CorridorOutcome& corridor,
            BotSafetyReport& report) {
    // The end tick itself is outside the lease. A lease taken earlier in the same call already
    // steers here.
    if (n.lease.held() && o.tick < n.lease.end) {
        report.directive = {SafetyDirectiveKind::CollisionRecovery,
                            static_cast<YawCommand>(n.lease.yaw), n.lease.translation};
        return;
    }
    // Only the yaw is reset; previous_ordinal stays, so the ordinal check in begin_recovery still
    // holds for the next lease.
    n.lease.yaw = 255;
    if (corridor.kind == CorridorOutcomeKind::Steer)
        report.directive = {SafetyDirectiveKind::LaunchClearance, corridor.yaw,
                            corridor.translation};
}

}  // namespace

std::expected<BotSafetyReport, BotSafetyError> BotSafety::observe(const BotSafetyObservation& o) {
    // judge_progress takes a remainder by the window, so zero must not get through.
    assert(o.window > 0 && "the pilot tick observes in windows of 60 ticks");
    BotSafety n = *this;
    BotSafetyReport report;
    // The phase comes from the state before this call, so a lease begun below reaches the liveness
    // monitor only with the next observation.
    const auto liveness_step =
        n.liveness.observe({o.tick, o.x, o.z, o.window, o.activity_tag, safety_phase(*this, o),
                            o.behaviour, motion_intent});
    if (!liveness_step) return std::unexpected(BotSafetyError{BotSafetyErrorKind::Activity});
    report.liveness_report_due = liveness_step->report_due;
    report.travel_stall_ended = liveness_step->stall_ended;
    // Uses the corridor flag from before this call: a ship that clears the corridor now is still
    // judged as launching.
    if (auto judged = judge_progress(n.progress, o, corridor.cleared, report); !judged)
        return std::unexpected(judged.error());
    report.strikes = n.progress.strikes;
    report.recovery_ordinal = n.progress.ordinal;
    if (report.verdict == ProgressVerdict::Stuck) {
        if (auto begun = begin_recovery(n, o, report); !begun)
            return std::unexpected(begun.error());
    }
    // Runs even while a lease is held, so a ship can clear the corridor during a recovery; direct
    // ignores the corridor's steering until the lease ends.
    const auto corridor_step = n.corridor.update(o);
    if (!corridor_step) {
        BotSafetyError error{BotSafetyErrorKind::LaunchCorridor};
        error.corridor = corridor_step.error();
        return std::unexpected(error);
    }
    report.corridor = *corridor_step;
    direct(n, o, *corridor_step, report);
    *this = n;
    return report;
}

}  // namespace drav_simulation_ai
