// The launch-origin run's state machine: prepare, baseline, charge (plasma) or trigger (rocket),
// launch window, hold and reveal; plasma then impact camera, impact window and impact hold; after
// the six cases peak prepare, peak baseline, peak hold and passed. Every move goes through
// set_state, which writes the state line.
#include "drav_scenario_hooks/weapon_launch_origin_run.h"
#include "drav_scenario_hooks/weapon_launch_origin_authority.h"
#include "drav_scenarios/launch_origin_staging.h"

#include "drav_scenarios/state_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_game_product::acceptance::weapon_launch_origin {

namespace {

using Fail = std::unexpected<std::uint32_t>;

Fail fail(std::uint32_t code = kScenarioFailed) {
    return Fail(code);
}

bool write(drav_host_api::LogSink& log, std::uint32_t level, std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, level, "weapon-launch-origin", line).has_value();
}

// Stays at the maximum instead of wrapping to 0, so a counter that has passed its limit cannot
// fall below it again.
std::uint32_t saturating_increment(std::uint32_t value) noexcept {
    return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

Vec3 vec(const drav_simulation::Float3& v) {
    return {v.x, v.y, v.z};
}

std::uint8_t projectile_kind(Kind kind) {
    return kind == Kind::Rocket ? 1 : 0;
}

}  // namespace

std::string_view state_name(LaunchOriginState state) noexcept {
    switch (state) {
        case LaunchOriginState::Prepare:
            return "prepare";
        case LaunchOriginState::Baseline:
            return "baseline";
        case LaunchOriginState::Charge:
            return "charge";
        case LaunchOriginState::Trigger:
            return "trigger";
        case LaunchOriginState::LaunchWindow:
            return "launch-window";
        case LaunchOriginState::Hold:
            return "hold";
        case LaunchOriginState::ImpactCamera:
            return "impact-camera";
        case LaunchOriginState::ImpactWindow:
            return "impact-window";
        case LaunchOriginState::ImpactHold:
            return "impact-hold";
        case LaunchOriginState::PeakPrepare:
            return "peak-prepare";
        case LaunchOriginState::PeakBaseline:
            return "peak-baseline";
        case LaunchOriginState::PeakHold:
            return "peak-hold";
        case LaunchOriginState::Passed:
            return "passed";
    }
    return "unknown";
}

// Three answers: Pending while no newer launch of the owner exists, Accepted when it matches the
// case, Rejected with a finished log line when it does not. With a baseline of 12, event 12 is
// still pending and event 13 is audited.
Audit audit_plasma_launch(const WeaponLaunchOriginReport& report, std::uint8_t case_index,
                          std::uint8_t owner, const WeaponLaunchOriginGeometry& geometry,
                          std::uint64_t baseline, std::int32_t expected_shot_sequence) {
    Audit audit;
    const auto& launch = report.latest_plasma_launch;
    if (!launch || launch->event_sequence <= baseline || launch->player_id.value != owner)
        return audit;
    // The modulo keeps the table access in range for an index past the last case.
    const Case& c = kCases[case_index % kCaseCount];
    const float d = distance(vec(launch->muzzle.position), geometry.origin);
    // Sequence, charge, cost and damage are integers and must match exactly; only the muzzle's
    // distance from the staged origin has a tolerance.
    if (launch->shot_sequence == expected_shot_sequence &&
        launch->shot.charge_permille == c.charge_permille &&
        launch->shot.energy_cost_milli == c.energy_cost_milli &&
        launch->shot.damage_milli == c.damage_milli && d <= kPositionTolerance) {
        audit.outcome = AuditOutcome::Accepted;
        audit.charge_permille = launch->shot.charge_permille;
        // Thousandths to whole units: 12500 becomes 12.5.
        audit.damage = static_cast<float>(launch->shot.damage_milli) / 1000.0f;
        return audit;
    }
    audit.outcome = AuditOutcome::Rejected;
    audit.line =
        plasma_rejected_line(case_index, *launch, expected_shot_sequence, geometry.origin, d);
    return audit;
}

// Same pattern as the plasma audit, but only the cell and the launch position are compared. Charge
// and damage stay at the defaults of a fresh Audit, and launch_window copies them into its line as
// they are.
Audit audit_rocket_launch(const WeaponLaunchOriginReport& report, std::uint8_t case_index,
                          std::uint8_t owner, const WeaponLaunchOriginGeometry& geometry,
                          std::uint64_t baseline) {
    Audit audit;
    const auto& launch = report.latest_rocket_launch;
    if (!launch || launch->event_sequence <= baseline || launch->player_id.value != owner)
        return audit;
    const Case& c = kCases[case_index % kCaseCount];
    const float d = distance(launch->launch_position, geometry.origin);
    const std::optional<std::uint8_t> cell = launch->cell_index;
    if (static_cast<std::int32_t>(*cell) == c.cell && d <= kPositionTolerance) {
        audit.outcome = AuditOutcome::Accepted;
        return audit;
    }
    audit.outcome = AuditOutcome::Rejected;
    audit.line = rocket_rejected_line(case_index, *launch, cell, geometry.origin, d);
    return audit;
}

// Forms the pilot's input for the frame and places the ships for it. During the cases the ships
// are staged again on every command, in every state; after the cases only PeakPrepare stages, and
// the later states keep its geometry.
std::expected<LaunchCommand, std::uint32_t> WeaponLaunchOriginRun::command(
    WeaponLaunchOriginServices& s, const WeaponLaunchOriginReport& report) {
    LaunchCommand out;
    out.target = report.target.value;
    drav_scenarios::WeaponLaunchOriginCase launch;
    if (case_index_ < kCaseCount) {
        const Case& c = current();
        // The clamp also makes the narrowing to 16 bits lossless: a command of -1200 goes out as
        // -1000.
        out.pitch_command = static_cast<std::int16_t>(std::clamp(c.pitch_command, -1000, 1000));
        const auto ship = s.owner_ship();
        if (!ship) return fail();
        if (c.kind == Kind::Rocket) {
            launch.kind = 1;
            launch.cell = static_cast<std::uint8_t>(std::max(c.cell, 0));
        } else {
            // The count of accepted plasma shots selects the muzzle, and launch_window expects the
            // same number as the shot sequence, so staging and audit agree on the next shot.
            launch.muzzle = plasma_shots_;
            launch.cannon_pitch = ship->cannon_pitch;
        }
        // camera_placed_ is false only until the first successful staging of a case, so the target
        // fill is requested up to that point and not on later commands. end_case clears it again.
        const auto staged = s.stage(launch, !camera_placed_);
        if (!staged) return fail();
        staged_ = true;
        geometry_ = *staged;
        camera_placed_ = true;
        // The state goes in as its number, so renumbering LaunchOriginState changes what
        // proof_camera receives.
        proof_camera_ =
            proof_camera(static_cast<std::uint8_t>(state_), view_, geometry_.origin,
                         geometry_.forward, geometry_.up, geometry_.target_position, c.kind);
        // The trigger is held for the whole Charge state and let go by leaving it. The guided
        // press lasts only while the state is Trigger, which the next advance leaves.
        out.primary_fire = state_ == LaunchOriginState::Charge;
        out.guided_press = state_ == LaunchOriginState::Trigger;
        return out;
    }
    if (state_ != LaunchOriginState::PeakPrepare) return out;
    const auto ship = s.owner_ship();
    if (!ship) return fail();
    launch.muzzle = plasma_shots_;
    launch.cannon_pitch = ship->cannon_pitch;
    const auto staged = s.stage(launch, false);
    if (!staged) return fail();
    staged_ = true;
    geometry_ = *staged;
    proof_camera_ =
        launch_camera(view_, geometry_.origin, geometry_.forward, geometry_.up, Kind::Plasma);
    return out;
}

std::expected<void, std::uint32_t> WeaponLaunchOriginRun::advance(
    WeaponLaunchOriginServices& s, const WeaponLaunchOriginReport& report) {
    using State = LaunchOriginState;
    switch (state_) {
        case State::Prepare:
            return prepare(s, report);
        case State::Baseline:
            return baseline(s);
        case State::Charge:
            return charge(s);
        // Has no frame count of its own: it exists so that a command can see the state and press
        // the guided trigger before the launch is awaited.
        case State::Trigger:
            return set_state(s, State::LaunchWindow);
        case State::LaunchWindow:
            return launch_window(s, report);
        case State::Hold:
            return hold(s);
        case State::ImpactCamera:
            return impact_camera_step(s);
        case State::ImpactWindow:
            return impact_window(s, report);
        case State::ImpactHold:
            frame_counter_ = saturating_increment(frame_counter_);
            if (frame_counter_ >= kImpactHoldFrames) return end_case(s);
            return {};
        case State::PeakPrepare:
            return peak_prepare(s);
        case State::PeakBaseline:
            return peak_baseline(s, report);
        case State::PeakHold:
            return peak_hold(s, report);
        case State::Passed:
            return {};
    }
    return {};
}

// Restarts the frame count, so each state measures its limits from its own entry. The new state
// stands even if the line is refused and the step fails.
WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::set_state(WeaponLaunchOriginServices& s,
                                                             LaunchOriginState next) {
    const LaunchOriginState previous = state_;
    state_ = next;
    frame_counter_ = 0;
    if (!drav_scenarios::write_state_line(s.log(), "weapon-launch-origin", state_name(previous),
                                          state_name(next)))
        return fail();
    return {};
}

// Clears what belongs to one case. With staged_ false, the next prepare waits until a command has
// staged the new case. plasma_shots_ is left alone because it counts across the cases. Once the
// index reaches kCaseCount the run goes on to PeakPrepare.
WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::end_case(WeaponLaunchOriginServices& s) {
    observed_.reset();
    staged_ = false;
    if (case_index_ != std::numeric_limits<std::uint64_t>::max()) ++case_index_;
    camera_placed_ = false;
    full_charge_logged_ = false;
    return set_state(
        s, case_index_ < kCaseCount ? LaunchOriginState::Prepare : LaunchOriginState::PeakPrepare);
}

// Takes the first listed projectile of the owner with the case's kind; callers compare its id when
// they need a particular one. The pointer is good only until the next call of projectiles().
std::optional<const PresentedProjectile*> WeaponLaunchOriginRun::find_projectile(
    WeaponLaunchOriginServices& s, std::uint8_t owner) const {
    const std::uint8_t kind = projectile_kind(current().kind);
    for (const auto& p : s.projectiles())
        if (p.flag == 1 && p.owner == owner && p.kind == kind) return &p;
    return std::nullopt;
}

// Waits until the ship and weapons have been ready for kSteadyFrames frames in a row, then records
// the baselines. A single frame that is not ready starts the count again.
WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::prepare(WeaponLaunchOriginServices& s,
                                                           const WeaponLaunchOriginReport& r) {
    if (!staged_) return {};
    const auto ship = s.owner_ship();
    if (!ship || case_index_ >= kCaseCount) return fail();
    const Case& c = current();
    const auto target_pitch = target_cannon_pitch(s.ship_product(), c.pitch_command);
    if (!target_pitch) return fail(target_pitch.error());
    bool ready = false;
    if (c.kind == Kind::Plasma) {
        ready = !r.bolt.live && std::fabs(ship->cannon_pitch - *target_pitch) <= kPitchTolerance;
    } else {
        // The number of full cells must fit the case exactly: cell 0 needs three, cell 1 two and
        // cell 2 one. A cell still recharging, or one too many full, keeps the run waiting.
        const auto full = std::count(r.ordnance_cells_milli.begin(), r.ordnance_cells_milli.end(),
                                     r.full_cell_charge_milli);
        ready =
            !r.live_rocket && r.guided_launch_cadence_ticks_remaining == 0 && full == 3 - c.cell;
    }
    if (!ready) {
        frame_counter_ = 0;
        return {};
    }
    frame_counter_ = saturating_increment(frame_counter_);
    if (frame_counter_ < kSteadyFrames) return {};
    if (!write(s.log(), 1,
               baseline_ready_line(index(), view_, ship->cannon_pitch, r.owner.value,
                                   geometry_.origin, geometry_.forward)))
        return fail();
    // Events up to these numbers are old for the audits and the impact check. With no event yet
    // the baseline is 0, so the first event counts if its sequence is above 0.
    plasma_baseline_ = r.latest_plasma_launch ? r.latest_plasma_launch->event_sequence : 0;
    rocket_baseline_ = r.latest_rocket_launch ? r.latest_rocket_launch->event_sequence : 0;
    impact_baseline_ = r.latest_plasma_impact ? r.latest_plasma_impact->event_sequence : 0;
    return set_state(s, LaunchOriginState::Baseline);
}

WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::baseline(WeaponLaunchOriginServices& s) {
    frame_counter_ = saturating_increment(frame_counter_);
    if (frame_counter_ < kTriggerFrames) return {};
    if (!write(s.log(), 1, trigger_line(index(), view_))) return fail();
    // Plasma needs a held trigger before it launches, a rocket only a press, so the two kinds part
    // here and meet again in LaunchWindow.
    return set_state(
        s, current().kind == Kind::Plasma ? LaunchOriginState::Charge : LaunchOriginState::Trigger);
}

WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::charge(WeaponLaunchOriginServices& s) {
    const auto ship = s.owner_ship();
    if (!ship) return fail();
    frame_counter_ = saturating_increment(frame_counter_);
    const Case& c = current();
    // Written once, in the third case only. The last condition asks whether a starved value is
    // present, not whether it is true; the value itself goes into the line below.
    if (case_index_ == 2 && !full_charge_logged_ && ship->charge_permille == 1000 &&
        ship->starved) {
        if (!staged_) return fail();
        if (!write(s.log(), 1,
                   charge_window_line(index(), view_, *ship->starved, geometry_.origin)))
            return fail();
        full_charge_logged_ = true;
    }
    // Leaving Charge is what releases the trigger, because command holds primary_fire only in this
    // state.
    if (frame_counter_ < c.hold_frames) return {};
    if (!write(s.log(), 1, release_line(index(), view_))) return fail();
    return set_state(s, LaunchOriginState::LaunchWindow);
}

// Needs two things: a launch on the server that passes the audit, and its projectile in the
// presentation. Either may come later, so the audit is repeated each frame until both are there.
// The step fails on the first frame after kWindowFrames.
WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::launch_window(
    WeaponLaunchOriginServices& s, const WeaponLaunchOriginReport& r) {
    frame_counter_ = saturating_increment(frame_counter_);
    if (frame_counter_ > kWindowFrames || !staged_) return fail();
    const Case& c = current();
    const std::uint8_t owner = r.owner.value;
    const Audit audit =
        c.kind == Kind::Plasma
            ? audit_plasma_launch(r, index(), owner, geometry_, plasma_baseline_, plasma_shots_)
            : audit_rocket_launch(r, index(), owner, geometry_, rocket_baseline_);
    if (audit.outcome == AuditOutcome::Pending) return {};
    if (audit.outcome == AuditOutcome::Rejected) {
        (void)write(s.log(), 3, audit.line);
        return fail();
    }
    const auto found = find_projectile(s, owner);
    if (!found) return {};
    const PresentedProjectile& p = **found;
    const auto pitch = s.owner_presentation_pitch();
    if (!pitch) return fail();
    LaunchWindow w;
    w.pitch = *pitch;
    w.owner = owner;
    w.charge_permille = audit.charge_permille;
    w.damage = audit.damage;
    w.origin = geometry_.origin;
    w.projectile = p.position;
    w.alpha = p.alpha;
    w.scale = p.scale;
    if (!write(s.log(), 1, launch_window_line(index(), view_, w))) return fail();
    // hold follows this one projectile by its id, and impact_window measures the loss against the
    // shield stored here, so both must be taken before the impact.
    observed_ = p.id;
    shield_before_ = r.target_shield;
    // Counted only after an accepted and presented plasma launch; from the next command on,
    // staging and audits work with the new number.
    if (c.kind == Kind::Plasma && plasma_shots_ != std::numeric_limits<std::int32_t>::max())
        ++plasma_shots_;
    return set_state(s, LaunchOriginState::Hold);
}

WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::hold(WeaponLaunchOriginServices& s) {
    if (!observed_ || !staged_ || case_index_ >= kCaseCount) return fail();
    frame_counter_ = saturating_increment(frame_counter_);
    const Case& c = current();
    // These values go into the line when the observed projectile is no longer presented, or when
    // the one found has another id, so a reveal line is written on every frame of the hold.
    float alpha = 1.0f;
    float scale = 1.0f;
    float d = 230.0f;
    const auto found = find_projectile(s, geometry_.owner.value);
    if (found && (*found)->id == *observed_) {
        alpha = (*found)->alpha;
        scale = (*found)->scale;
        d = distance((*found)->position, geometry_.origin);
    }
    const std::uint64_t flashes = s.telemetry(geometry_.target.value).active;
    if (!write(s.log(), 1, reveal_line(index(), view_, frame_counter_, alpha, d, flashes)))
        return fail();
    // The return skips the check against kRevealFrames on this frame; were the two limits equal,
    // the move would come one frame later.
    if (frame_counter_ == kBoltWindowFrame && c.kind == Kind::Plasma) {
        if (!write(s.log(), 1, bolt_window_line(index(), view_, scale, alpha, flashes)))
            return fail();
        return {};
    }
    if (frame_counter_ < kRevealFrames) return {};
    // A rocket case ends here without an impact, so its rockets are removed before the next case.
    // A bolt flies on and gets the impact states.
    if (c.kind == Kind::Rocket) {
        if (!s.retire_rockets()) return fail();
        return end_case(s);
    }
    proof_camera_ = impact_camera(view_, geometry_.origin, geometry_.forward, geometry_.up,
                                  geometry_.target_position);
    // The state moves first so that its line comes before the camera line in the log.
    if (auto moved = set_state(s, LaunchOriginState::ImpactCamera); !moved) return moved;
    if (!write(s.log(), 1, impact_camera_enter_line(index(), view_))) return fail();
    return {};
}

WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::impact_camera_step(
    WeaponLaunchOriginServices& s) {
    frame_counter_ = saturating_increment(frame_counter_);
    if (frame_counter_ < kImpactBaselineFrames) return {};
    if (!write(s.log(), 1, impact_baseline_ready_line(index(), view_))) return fail();
    return set_state(s, LaunchOriginState::ImpactWindow);
}

// Waits for a new plasma impact by the owner on the target that the presentation has also counted,
// then compares the charge and the shield loss with the shot.
WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::impact_window(
    WeaponLaunchOriginServices& s, const WeaponLaunchOriginReport& r) {
    frame_counter_ = saturating_increment(frame_counter_);
    const Case& c = current();
    const auto& impact = r.latest_plasma_impact;
    const std::uint64_t on_target = s.telemetry(r.target.value).impacts_on_target;
    // The presentation must show exactly one impact on the target. A count of 2 does not match
    // either, and the step then fails once the window has run out.
    const bool counts =
        impact && impact->event_sequence > impact_baseline_ && impact->owner_player_id == r.owner &&
        impact->target.kind == drav_runtime::PlasmaImpactTarget::Kind::Player &&
        impact->target.player == r.target &&
        impact->layer == static_cast<drav_runtime::PlasmaImpactLayer>(0) && on_target == 1;
    if (!counts) {
        if (frame_counter_ > kWindowFrames) return fail();
        return {};
    }
    if (impact->shot.charge_permille != c.charge_permille) return fail();
    const float loss = shield_before_ - r.target_shield;
    const float damage = static_cast<float>(impact->shot.damage_milli) / 1000.0f;
    // Written as a negated comparison so that a NaN fails as well. With a shield going from 100 to
    // 62.5, the loss of 37.5 fits a shot of 37500 thousandths.
    if (!(std::fabs(loss - damage) <= kShieldTolerance)) return fail();
    if (!write(s.log(), 1,
               impact_window_line(index(), view_, shield_before_, r.target_shield, on_target)))
        return fail();
    return set_state(s, LaunchOriginState::ImpactHold);
}

// The counters must show one flash per case, all retired, before the capacity test starts. This is
// checked on each call, even before staging, and a mismatch fails at once instead of waiting.
WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::peak_prepare(WeaponLaunchOriginServices& s) {
    const FlashTelemetry t = s.telemetry(geometry_.target.value);
    if (t.spawned != kCaseCount || t.retired != kCaseCount || t.active != 0) return fail();
    if (!staged_) return {};
    if (!write(s.log(), 1, peak_baseline_ready_line(view_))) return fail();
    return set_state(s, LaunchOriginState::PeakBaseline);
}

WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::peak_baseline(
    WeaponLaunchOriginServices& s, const WeaponLaunchOriginReport& r) {
    frame_counter_ = saturating_increment(frame_counter_);
    if (!staged_) return fail();
    if (frame_counter_ < kTriggerFrames) return {};
    const Vec3& o = geometry_.origin;
    const Vec3& f = geometry_.forward;
    const Vec3& u = geometry_.up;
    // Cross product of up and forward, giving the sideways axis of the grid: up (0,1,0) and
    // forward (0,0,1) give (1,0,0).
    const Vec3 c{u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
    const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // When up and forward are nearly parallel, or the length is not finite, dividing would give
    // useless positions, so a fixed axis is used.
    const Vec3 lateral = !std::isfinite(length) || length <= 0.0001f
                             ? Vec3{0.0f, 0.0f, 1.0f}
                             : Vec3{c[0] / length, c[1] / length, c[2] / length};
    const std::uint8_t target = r.target.value;
    for (std::uint32_t i = 0; i < kFlashCapacity; ++i) {
        // Lays the flashes out in rows of eight, 1.2 units apart, centred for six rows. For i = 13
        // the column is 5 and the row 1, which gives 1.8 across and -1.8 above.
        const float across = (static_cast<float>(i % 8) - 3.5f) * 1.2f;
        const float above = (static_cast<float>(i / 8) - 2.5f) * 1.2f;
        const Vec3 at{o[0] + lateral[0] * across + u[0] * above,
                      o[1] + lateral[1] * across + u[1] * above,
                      o[2] + lateral[2] * across + u[2] * above};
        const std::uint64_t before = s.telemetry(target).spawned;
        s.admit_flash(at, f, kPeakKeyBase + i, i, static_cast<std::uint8_t>(i % 2));
        // The count is read right after each admission, so the admission must take effect at once;
        // a flash that is not counted ends the run with its own code.
        if (s.telemetry(target).spawned != before + 1) return fail(kPeakAdmissionFailed);
    }
    const std::uint64_t dropped = s.telemetry(target).dropped;
    // One flash more than the capacity: it must be dropped, not replace an active one.
    s.admit_flash(o, f, kPeakKeyBase + kFlashCapacity, kFlashCapacity, 0);
    const FlashTelemetry t = s.telemetry(target);
    if (t.dropped != dropped + 1) return fail(kPeakAdmissionFailed);
    // These are totals of the run: a flash dropped earlier, or one of the grid already gone, fails
    // here. The whole grid is therefore admitted within a single step.
    if (t.dropped != 1 || t.active != kFlashCapacity) return fail();
    if (!write(s.log(), 1, peak_window_line(view_, t.active, t.dropped))) return fail();
    return set_state(s, LaunchOriginState::PeakHold);
}

WeaponLaunchOriginRun::Step WeaponLaunchOriginRun::peak_hold(WeaponLaunchOriginServices& s,
                                                             const WeaponLaunchOriginReport& r) {
    frame_counter_ = saturating_increment(frame_counter_);
    if (frame_counter_ < kPeakHoldFrames) return {};
    const FlashTelemetry t = s.telemetry(r.target.value);
    // The flash dropped at the peak is not part of the total: with six cases, spawned and retired
    // must both be the capacity plus 6.
    constexpr std::uint64_t kAll = kCaseCount + kFlashCapacity;
    if (t.dropped != 1 || t.retired != kAll || t.spawned != kAll || t.active != 0) return fail();
    if (!write(s.log(), 1, passed_line(view_, t.spawned, t.active, t.retired, t.dropped)))
        return fail();
    // The end of the run: from here advance succeeds without doing anything and command no longer
    // stages the ships.
    return set_state(s, LaunchOriginState::Passed);
}

}  // namespace drav_game_product::acceptance::weapon_launch_origin
