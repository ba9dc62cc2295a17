// The rocket, flare and targeting smokes' stage machine, its detonation review and its ordnance
// replay.

#include "drav_scenario_hooks/rocket_smoke_run.h"

#include "drav_scenarios/state_line.h"

#include "drav_core/float_text.h"
#include "drav_scenarios/debug_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_game_product::acceptance::rocket_visual {

namespace {

namespace server = drav_scenario_hooks::rocket_visual;

// Counted with a strict comparison: 45 commands without a target are tolerated and the 46th fails
// the run.
constexpr std::uint32_t kAcquireFrames = 46;
// Compared with <=, so frame 45 still waits and frame 46 fails. The reticle, offscreen and
// onscreen stages each get this limit afresh, because set_state() zeroes the counter.
constexpr std::uint32_t kTargetingFrames = 45;
// Strict again, so the wait fails on frame 61 after 60 tolerated frames.
constexpr std::uint32_t kLaunchWaitFrames = 61;
constexpr std::uint32_t kSplashDelayFrames = 12;
constexpr std::uint32_t kSplashWaitFrames = 180;
// Measured against paced_frames_ and not stage_frames_. The budget spans the paced stages
// together, including the return to paced-ready for another round.
constexpr std::uint32_t kPacedFrames = 600;
constexpr std::uint32_t kRearmFrames = 1051;
constexpr std::uint32_t kDiversionFrames = 91;
constexpr std::uint32_t kFramingFrames = 12;
constexpr std::uint32_t kImpactFrames = 180;
constexpr std::uint32_t kChargeFrames = 36;
// The hold is measured in the server's fixed ticks, while kHoldFrames below limits the same wait
// in frames, so a server clock that stands still ends in a failure and not in an endless hold.
constexpr std::uint64_t kHoldTicks = 120;
constexpr std::uint32_t kHoldFrames = 600;
constexpr std::uint32_t kReplaySelectFrames = 60;
constexpr std::uint32_t kReplayPassFrame = 36;
// Distance along +z from the anchor at which the launcher is placed, turned by 180 degrees to face
// back.
constexpr float kLauncherAhead = 180.0f;
// How far behind the camera's eye the launcher is put to force the off-screen indicator.
constexpr float kOutOfView = 150.0f;

// The view belongs to a temporary, so the text is copied into a string before that temporary ends.
std::string f(float value) {
    return std::string(drav_core::text::shortest_float(value).view());
}

// False when the sink did not take the line. The stages pass that on as a failure, because a run
// whose evidence was not written does not count as passed.
bool write(drav_host_api::LogSink& log, std::string_view target, std::uint32_t level,
           std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, level, target, line).has_value();
}

bool info(RocketSmokeServices& services, std::string_view target, std::string_view line) {
    return write(services.log(), target, 1, line);
}

// A timeout or count line: written at level 3, and the run fails whether or not it was taken.
bool fail(RocketSmokeServices& services, std::string_view target, std::string_view line) {
    (void)write(services.log(), target, 3, line);
    return false;
}

Vec3 offset(const Vec3& a, float x, float y, float z) {
    return {a[0] + x, a[1] + y, a[2] + z};
}

// Decoy flares travel in the same projectile list, so they have to be kept out of the rocket
// searches.
bool is_rocket(ProjectileKind kind) {
    return kind == ProjectileKind::KineticRocket || kind == ProjectileKind::EmpRocket;
}

// Returns the first match in list order as a pointer into the caller's list, so it must not be
// kept beyond the frame. The flare search below works the same way.
const ProjectileView* live_rocket(std::span<const ProjectileView> list, std::uint8_t owner) {
    for (const auto& p : list)
        if (p.present && p.owner == owner && is_rocket(p.kind)) return &p;
    return nullptr;
}

const ProjectileView* live_flare(std::span<const ProjectileView> list, std::uint8_t owner) {
    for (const auto& p : list)
        if (p.present && p.owner == owner && p.kind == ProjectileKind::DecoyFlare) return &p;
    return nullptr;
}

const ShipView* ship_of(std::span<const ShipView> ships, std::uint8_t player) {
    for (const auto& s : ships)
        if (s.player == player) return &s;
    return nullptr;
}

const StrategicShipView* strategic_of(std::span<const StrategicShipView> list,
                                      std::uint8_t player) {
    for (const auto& s : list)
        if (s.player == player) return &s;
    return nullptr;
}

// Takes the largest cell as the size of a full one: {0, 4, 4} gives 4. Three empty cells give 1
// and not 0, which keeps a zero capacity out of the counting and permille calls that take this
// value.
std::uint32_t capacity_of(const std::array<std::uint32_t, 3>& cells) {
    return std::max({cells[0], cells[1], cells[2], std::uint32_t{1}});
}

std::string_view profile_text(bool emp) {
    return emp ? "emp" : "kinetic-rocket";
}

float length(const Vec3& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

// Shield and armor arrive in tenths, so a raw 755 becomes 75.5.
ShipView ship_view(const drav_protocol::snapshot::ReplicatedShip& ship) {
    const auto& f = ship.fields();
    return {f.player.value, static_cast<float>(f.shield) / 10.0f,
            static_cast<float>(f.armor) / 10.0f};
}

// Adds shield and armor, so damage shows whichever of the two absorbed it. A ship that is absent
// gives an empty answer, which keeps it distinct from a ship at 0.
std::optional<float> rocket_acceptance_vitality(std::span<const ShipView> ships,
                                                std::uint8_t player) {
    const auto* ship = ship_of(ships, player);
    if (ship == nullptr) return std::nullopt;
    return ship->shield + ship->armor;
}

std::string timeout_line(std::string_view phase, std::string_view diagnostic) {
    return fmt::format("[rocket-smoke] phase={} timeout diagnostic={}", phase, diagnostic);
}

// The clearance printed here is the distance from the flare to the anchor, as worked out by
// diversion(). The two visibility flags come from the client's projectile list, while the
// diagnostic is the server's account.
std::string diversion_timeout_line(std::string_view diagnostic,
                                   const std::array<std::uint32_t, 3>& cells, std::uint64_t charged,
                                   bool flare_visible, bool incoming_visible, float clearance) {
    return fmt::format(
        "[flare-smoke] phase=diversion timeout diagnostic={} cells=[{}, {}, {}] charged={} "
        "flareVisible={} incomingVisible={} clearance={}",
        diagnostic, cells[0], cells[1], cells[2], charged, flare_visible, incoming_visible,
        f(clearance));
}

std::string service_error_line(std::string_view phase, std::string_view error) {
    return fmt::format("[rocket-smoke] phase={} error={}", phase, error);
}

std::string review_launch_line(bool emp, std::int32_t projectile, ProjectileKind kind) {
    return fmt::format("[detonation-review] phase=launch profile={} projectile={} kind={}",
                       profile_text(emp), projectile, drav_protocol::snapshot::debug_name(kind));
}

std::string review_armed_line(bool emp, std::int32_t projectile) {
    return fmt::format(
        "[detonation-review] phase=armed profile={} projectile={} camera=impact-hold",
        profile_text(emp), projectile);
}

// Both pairs are ordered shield first and armor second, the order in which splash_staging() stores
// the baseline.
std::string review_damage_line(bool emp, std::int32_t projectile, std::string_view actor,
                               const std::array<float, 2>& before,
                               const std::array<float, 2>& after) {
    return fmt::format(
        "[detonation-review] phase=damage profile={} projectile={} actor={} shieldBefore={} "
        "armorBefore={} shieldAfter={} armorAfter={}",
        profile_text(emp), projectile, actor, f(before[0]), f(before[1]), f(after[0]), f(after[1]));
}

std::string replay_selected_line(std::uint8_t player, float time) {
    return fmt::format("[camera] replay ordnance selected target={} tick={}", player, f(time));
}

// The flareGhost, hud and authority entries are fixed text and are not read from the view. What
// replay_check() has tested before writing this line is the owner, the flare sequence, the charge
// and the cells.
std::string replay_ordnance_line(const ReplayView& r) {
    return fmt::format(
        "[camera] replay ordnance currentPermille={} reservedPermille={} cells={},{},{} "
        "committed={} cadence={} service={} payload={} flareSequence={} flareGhost=true hud=true "
        "authority=false",
        r.current_permille, r.reserved_permille, r.cells_permille[0], r.cells_permille[1],
        r.cells_permille[2], debug_text(r.committed), r.cadence, r.service, r.payload,
        r.flare_sequence);
}

// A profile of 0 turns the review off. Any other number arms it, and 2 alone selects the EMP
// rocket, so 1 and 3 both review the kinetic one.
RocketSmokeRun::RocketSmokeRun(bool ordnance_replay, std::uint8_t review_profile)
    : review_(review_profile == 0 ? Review::Off : Review::Armed),
      emp_(review_profile == 2),
      ordnance_replay_(ordnance_replay) {}

// The names end up in the state lines. A number cast in by jump_to() that matches no stage leaves
// the switch and is reported as unknown.
std::string_view stage_name(RocketStage stage) noexcept {
    switch (stage) {
        case RocketStage::Acquire:
            return "acquire";
        case RocketStage::Reticle:
            return "reticle";
        case RocketStage::Offscreen:
            return "offscreen";
        case RocketStage::Onscreen:
            return "onscreen";
        case RocketStage::LaunchPress:
            return "launch-press";
        case RocketStage::LaunchRelease:
            return "launch-release";
        case RocketStage::LaunchWait:
            return "launch-wait";
        case RocketStage::SplashStaging:
            return "splash-staging";
        case RocketStage::SplashWait:
            return "splash-wait";
        case RocketStage::ReviewHold:
            return "review-hold";
        case RocketStage::PacedReady:
            return "paced-ready";
        case RocketStage::PacedPress:
            return "paced-press";
        case RocketStage::PacedRelease:
            return "paced-release";
        case RocketStage::PacedWait:
            return "paced-wait";
        case RocketStage::Rearm:
            return "rearm";
        case RocketStage::FlarePress:
            return "flare-press";
        case RocketStage::FlareRelease:
            return "flare-release";
        case RocketStage::Diversion:
            return "diversion";
        case RocketStage::FlareFraming:
            return "flare-framing";
        case RocketStage::Impact:
            return "impact";
        case RocketStage::Charge:
            return "charge";
        case RocketStage::ReplaySelect:
            return "replay-select";
        case RocketStage::ReplayCheck:
            return "replay-check";
        case RocketStage::ReplayExit:
            return "replay-exit";
        case RocketStage::Done:
            return "done";
    }
    return "unknown";
}

// The stage and its counter change before the line is written, so a false answer means the log
// refused the line and not that the stage stayed. Since advance() counts before it calls a
// handler, a new stage's handler sees 1 on its first frame.
bool RocketSmokeRun::set_state(RocketSmokeServices& services, RocketStage next) {
    const RocketStage previous = stage_;
    stage_ = next;
    stage_frames_ = 0;
    return drav_scenarios::write_state_line(services.log(), "rocket-smoke", stage_name(previous),
                                            stage_name(next));
}

// Enters a stage without writing a state line and sets only the fields shown. The mirror, the
// baselines and service_staged_ keep their values, so a jump straight to the charge stage still
// fails unless a service was staged before. The capacity is held at 1 or more, as in
// capacity_of().
void RocketSmokeRun::jump_to(std::uint8_t stage, std::uint64_t full_cells, std::uint32_t capacity,
                             std::uint8_t paced_rounds) {
    stage_ = static_cast<RocketStage>(stage);
    stage_frames_ = 0;
    full_cells_ = full_cells;
    cell_capacity_ = std::max(capacity, std::uint32_t{1});
    paced_rounds_ = paced_rounds;
}

// Called once for each shaped command. It owns the acquire, press and release stages, which must
// line up with commands, and leaves the waiting stages to advance(). False fails the scenario.
bool RocketSmokeRun::command(RocketSmokeServices& services, const RocketSmokeFrame& frame,
                             drav_protocol::InputControlState& pilot) {
    // Keeps the last record when the frame has none, so a stage reads values as fresh as the
    // latest command that had one.
    if (frame.staged != nullptr) mirror_ = *frame.staged;
    // Both triggers are let go on every command. A press stage sets one again for that single
    // command, and the release stage after it sends a command with the trigger up.
    pilot.weapons.guided_ordnance = false;
    pilot.weapons.countermeasure = false;
    const std::uint8_t number = stage();
    // Numeric stage ranges in which the launcher has to stay the selected target. They depend on
    // the values of RocketStage, so changing those values moves the ranges.
    if ((number >= 1 && number <= 8) || (number >= 10 && number <= 13)) {
        if (!mirror_) return false;
        // The HUD's selection has to be held on the launcher before the pilot state names it, and
        // a refusal fails the run instead of sending a command with a different target.
        if (!services.retain_target(mirror_->threat_launcher.value)) return false;
        pilot.target_player = mirror_->threat_launcher;
    }
    // Counts commands across the paced stages and stops at the maximum instead of wrapping to 0,
    // which would hand out a new budget. It restarts when the pair is placed, not between rounds.
    if (number >= 10 && number <= 13 && paced_frames_ != UINT32_MAX) ++paced_frames_;
    switch (stage_) {
        case RocketStage::Acquire:
            // Nothing to acquire before the server has staged the duel.
            if (!mirror_) return true;
            return acquire(services, frame);
        case RocketStage::LaunchPress:
            pilot.weapons.guided_ordnance = true;
            // The EMP warhead is used for a review with profile 2, and the plain smoke fires the
            // kinetic one. launch_wait() later checks that a reviewed rocket has the matching
            // kind.
            pilot.weapons.rocket_warhead = review_ != Review::Off && emp_
                                               ? drav_gameplay::GuidedPayload::Emp
                                               : drav_gameplay::GuidedPayload::Kinetic;
            // The stage moves on only after the press has been logged. If the sink refuses the
            // line, the command fails and the stage remains launch-press.
            if (!info(services, "rocket-smoke", kInitialPressLine)) return false;
            return set_state(services, RocketStage::LaunchRelease);
        case RocketStage::LaunchRelease:
            return set_state(services, RocketStage::LaunchWait);
        case RocketStage::PacedPress:
            pilot.weapons.guided_ordnance = true;
            // Set to kinetic even in an EMP review, so the paced rounds are the same in both
            // profiles.
            pilot.weapons.rocket_warhead = drav_gameplay::GuidedPayload::Kinetic;
            if (!info(services, "rocket-smoke", kPacedPressLine)) return false;
            return set_state(services, RocketStage::PacedRelease);
        case RocketStage::PacedRelease:
            return set_state(services, RocketStage::PacedWait);
        case RocketStage::FlarePress:
            pilot.weapons.countermeasure = true;
            if (!info(services, "flare-smoke", kCountermeasureLine)) return false;
            return set_state(services, RocketStage::FlareRelease);
        case RocketStage::FlareRelease:
            return set_state(services, RocketStage::Diversion);
        // The remaining stages send released triggers, with the target where the ranges above call
        // for it, and make their progress in advance().
        default:
            return true;
    }
}

// Asks for a target on each command until there is one, then writes the targeting report from the
// server's evidence. Finding no target is a reason to wait, but a target other than the staged
// launcher fails at once.
bool RocketSmokeRun::acquire(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    const auto& m = *mirror_;
    const auto target = services.acquire_target();
    if (!target) {
        // This stage does its own counting, because advance() returns for it before reaching the
        // shared counter.
        if (stage_frames_ != UINT32_MAX) ++stage_frames_;
        return stage_frames_ < kAcquireFrames;
    }
    if (*target != m.threat_launcher.value) return false;
    std::array<TargetEvidence, server::kRocketEvidenceSlots> evidence{};
    std::size_t count = 0;
    std::optional<float> distance;
    // Empty slots are skipped and the others packed to the front, so the report's span covers
    // count entries without gaps. The chosen target's squared distance is picked up on the way.
    for (const auto& entry : m.target_evidence) {
        if (!entry || count == evidence.size()) continue;
        evidence[count++] = {entry->player.value, entry->distance_squared};
        if (entry->player.value == *target) distance = entry->distance_squared;
    }
    // The server's evidence must contain the target that the client chose. Without its distance
    // there is nothing to report, and the two sides do not agree.
    if (!distance) return false;
    // The report refers to the local evidence array, so it must not outlive this function.
    const TargetingReport report{frame.local,
                                 *target,
                                 *distance,
                                 std::span<const TargetEvidence>(evidence.data(), count),
                                 m.rear_hostile.value,
                                 m.hostile_count};
    for (const auto& line : targeting_lines(report)) {
        // The lines come as one list, and the prefix of each decides under which log target it is
        // written.
        const bool smoke = line.starts_with("[targeting-smoke]");
        if (!info(services, smoke ? "targeting-smoke" : "targeting", line)) return false;
    }
    camera_ = targeting_camera(m.anchor);
    return set_state(services, RocketStage::Reticle);
}

// Called once per tick for the stages that wait for something to be seen. True means carry on,
// either waiting or moved to the next stage, and false fails the scenario.
bool RocketSmokeRun::advance(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    // These stages are moved on by command(), or are finished, so they return before the counter
    // is touched. Counting acquire here as well would use up its limit twice as fast.
    switch (stage_) {
        case RocketStage::Acquire:
        case RocketStage::LaunchPress:
        case RocketStage::LaunchRelease:
        case RocketStage::PacedPress:
        case RocketStage::PacedRelease:
        case RocketStage::FlarePress:
        case RocketStage::FlareRelease:
        case RocketStage::Done:
            return true;
        default:
            break;
    }
    if (!mirror_) return false;
    // Counted before the handler runs, so the first frame of a stage is 1. replay_check() depends
    // on that to write its line a single time. The counter stops at its maximum instead of
    // wrapping.
    if (stage_frames_ != UINT32_MAX) ++stage_frames_;
    switch (stage_) {
        case RocketStage::Reticle:
            return reticle(services, frame);
        case RocketStage::Offscreen:
            return offscreen(services, frame);
        case RocketStage::Onscreen: {
            const auto& r = frame.reticle;
            // The launcher is back in view once the reticle is drawn without an edge indicator,
            // and the first shot may then be fired.
            if (r.present && r.elements > 0 && !r.indicator) {
                return set_state(services, RocketStage::LaunchPress);
            }
            return stage_frames_ <= kTargetingFrames;
        }
        case RocketStage::LaunchWait:
            return launch_wait(services, frame);
        case RocketStage::SplashStaging:
            return splash_staging(services, frame);
        case RocketStage::SplashWait:
            return splash_wait(services, frame);
        case RocketStage::ReviewHold:
            return review_hold(services);
        case RocketStage::PacedReady:
            return paced_ready(services);
        case RocketStage::PacedWait:
            return paced_wait(services, frame);
        case RocketStage::Rearm:
            return rearm(services, frame);
        case RocketStage::Diversion:
            return diversion(services, frame);
        case RocketStage::FlareFraming:
            return flare_framing(services, frame);
        case RocketStage::Impact:
            return impact(services);
        case RocketStage::Charge:
            return charge(services, frame);
        case RocketStage::ReplaySelect:
            return replay_select(services);
        case RocketStage::ReplayCheck:
            return replay_check(services, frame);
        case RocketStage::ReplayExit:
            // replay_check() has already withdrawn the view override, and this stage waits for the
            // replay to go before it logs the exit and finishes.
            if (services.replay_active()) return true;
            if (!info(services, "camera-rig-scenario", kReplayExitedLine)) return false;
            return set_state(services, RocketStage::Done);
        default:
            return false;
    }
}

// Needs the reticle drawn on the target without an edge indicator, then moves the launcher behind
// the camera so that the next stage can see the indicator appear.
bool RocketSmokeRun::reticle(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    const auto& r = frame.reticle;
    if (!(r.present && r.elements > 0 && !r.indicator)) {
        if (stage_frames_ <= kTargetingFrames) return true;
        return fail(services, "targeting-smoke", reticle_timeout_line(r.indicator.has_value()));
    }
    const auto launcher = mirror_->threat_launcher.value;
    if (!info(services, "targeting-smoke", reticle_line(launcher))) return false;
    // The position behind the view is worked out from the camera now in use, so a missing camera
    // leaves nowhere to put the launcher.
    const auto camera = services.current_camera();
    if (!camera) return false;
    const auto& [eye, look] = *camera;
    const Vec3 d{look[0] - eye[0], look[1] - eye[1], look[2] - eye[2]};
    const float n = length(d);
    // The fallback lies straight back along z. It stands when the eye and the look-at point nearly
    // coincide or give a length that is not finite, where dividing by n would spoil the position.
    Vec3 away = offset(eye, 0.0f, 0.0f, -kOutOfView);
    // Steps back from the eye against the viewing direction. With the eye at (0, 0, 0) looking at
    // (0, 0, 10), n is 10, the unit direction is (0, 0, 1) and the launcher goes to (0, 0, -150).
    if (std::isfinite(n) && n > 1e-4f)
        away = {eye[0] - kOutOfView * (d[0] / n), eye[1] - kOutOfView * (d[1] / n),
                eye[2] - kOutOfView * (d[2] / n)};
    if (!services.relocate_heading(launcher, away, 180.0f)) return false;
    return set_state(services, RocketStage::Offscreen);
}

// Waits for the HUD to show an edge indicator, logs which one, and returns the launcher to its
// place ahead of the anchor for the onscreen stage.
bool RocketSmokeRun::offscreen(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    const auto& r = frame.reticle;
    if (!r.indicator) return stage_frames_ <= kTargetingFrames;
    const auto launcher = mirror_->threat_launcher.value;
    if (!info(services, "targeting-smoke", offscreen_line(launcher, *r.indicator))) return false;
    if (!services.relocate_heading(launcher, offset(mirror_->anchor, 0.0f, 0.0f, kLauncherAhead),
                                   180.0f))
        return false;
    camera_ = targeting_camera(mirror_->anchor);
    return set_state(services, RocketStage::Onscreen);
}

// Waits for the player's rocket to appear in the client's projectile list, then records the cell
// count against which paced_wait() measures the later shots.
bool RocketSmokeRun::launch_wait(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    const auto& m = *mirror_;
    const auto* rocket = live_rocket(frame.projectiles, m.acceptance_ship.value);
    if (rocket == nullptr) {
        if (stage_frames_ < kLaunchWaitFrames) return true;
        return fail(services, "rocket-smoke",
                    timeout_line("launch-wait", server::debug_text(m.authority_diagnostic)));
    }
    if (review_ != Review::Off) {
        // A review of the wrong warhead would prove nothing, so a mismatch fails at once and does
        // not wait for another rocket.
        const auto expected = emp_ ? ProjectileKind::EmpRocket : ProjectileKind::KineticRocket;
        if (rocket->kind != expected) return false;
    }
    const auto* ship = strategic_of(frame.strategic, m.acceptance_ship.value);
    if (ship == nullptr) return false;
    // The capacity is inferred from the largest cell after the launch and kept for the later
    // counts. With cells {0, 4, 4} it is 4, and the spent cell does not lower it.
    cell_capacity_ = capacity_of(ship->cells);
    full_cells_ = cells_at_capacity(ship->cells, cell_capacity_);
    if (!info(services, "rocket-smoke",
              launched_line(frame.local, m.threat_launcher.value, full_cells_)))
        return false;
    // Moving to Launched and keeping the projectile's id is what lets the armed and damage lines
    // further on name this rocket.
    if (review_ != Review::Off) {
        review_ = Review::Launched;
        review_projectile_ = rocket->id;
        if (!info(services, "rocket-smoke", review_launch_line(emp_, rocket->id, rocket->kind)))
            return false;
    }
    return set_state(services, RocketStage::SplashStaging);
}

// Lets the rocket fly for a few frames, then gathers the three ships around the point where it
// should burst. The baseline is read before the ships are moved.
bool RocketSmokeRun::splash_staging(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    if (stage_frames_ < kSplashDelayFrames) return true;
    const auto& m = *mirror_;
    const auto* rocket = live_rocket(frame.projectiles, m.acceptance_ship.value);
    // The rocket must still be flying when the ships are moved. The comparison is negated so that
    // a velocity that is not a number also fails.
    if (rocket == nullptr || !(length(rocket->velocity) > 1e-4f)) return false;
    if (!info(services, "rocket-smoke", kOrientationLine)) return false;
    const auto own = rocket_acceptance_vitality(frame.ships, m.acceptance_ship.value);
    const auto launcher = rocket_acceptance_vitality(frame.ships, m.threat_launcher.value);
    const auto ally = rocket_acceptance_vitality(frame.ships, m.first_ally.value);
    if (!own || !launcher || !ally) return false;
    const Vec3& a = m.anchor;
    // The launcher stands at z +180, the player's ship 18 short of it at +162, and the ally 8
    // aside and 6 beyond, which is 10 from the launcher. The calls stop at the first refusal, and
    // ships already moved stay where they are.
    if (!services.relocate_with_pose(m.threat_launcher.value, offset(a, 0.0f, 0.0f, 180.0f),
                                     server::placement::heading_180(), 180.0f) ||
        !services.relocate_with_pose(m.acceptance_ship.value, offset(a, 0.0f, 0.0f, 162.0f),
                                     server::placement::identity(), 0.0f) ||
        !services.relocate_with_pose(m.first_ally.value, offset(a, 8.0f, 0.0f, 186.0f),
                                     server::placement::identity(), 0.0f))
        return false;
    splash_armed_ = true;
    // The order is launcher, ally, own ship. splash_wait() compares by the same positions, so the
    // two must change together.
    splash_baseline_ = {*launcher, *ally, *own};
    if (!set_state(services, RocketStage::SplashWait)) return false;
    if (review_ == Review::Off) return true;
    // The review's baseline and its camera on the coming impact.
    const std::array<std::uint8_t, 3> subjects{m.threat_launcher.value, m.first_ally.value,
                                               m.acceptance_ship.value};
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        const auto* ship = ship_of(frame.ships, subjects[i]);
        if (ship == nullptr) return false;
        review_baseline_[i] = {ship->shield, ship->armor};
    }
    review_prepared_ = true;
    // A fixed view from the side, looking at a point 6 short of the launcher and 12 beyond the
    // player's ship, so the burst is framed before it happens.
    camera_ = PresetCamera{offset(a, 28.0f, 8.0f, 138.0f), offset(a, 0.0f, -10.0f, 174.0f), 56.0f,
                           0.1f, 10000.0f};
    if (review_ == Review::Launched &&
        !info(services, "rocket-smoke", review_armed_line(emp_, review_projectile_)))
        return false;
    return true;
}

// Waits until the launcher, the ally and the firing ship have all lost vitality to the one rocket,
// then goes on to the review hold or straight to the paced shots.
bool RocketSmokeRun::splash_wait(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    const auto& m = *mirror_;
    const auto launcher = rocket_acceptance_vitality(frame.ships, m.threat_launcher.value);
    const auto ally = rocket_acceptance_vitality(frame.ships, m.first_ally.value);
    const auto own = rocket_acceptance_vitality(frame.ships, m.acceptance_ship.value);
    // All three must be strictly below their baseline in the same frame. A ship that is missing
    // from the frame counts as not yet hit, so the stage keeps waiting until its limit.
    const bool dropped = splash_armed_ && launcher && ally && own &&
                         *launcher < splash_baseline_[0] && *ally < splash_baseline_[1] &&
                         *own < splash_baseline_[2];
    if (!dropped) {
        if (stage_frames_ <= kSplashWaitFrames) return true;
        return fail(services, "rocket-smoke",
                    timeout_line("splash-wait", server::debug_text(m.authority_diagnostic)));
    }
    if (!info(services, "rocket-smoke",
              splash_line(splash_baseline_[0] - *launcher, splash_baseline_[1] - *ally,
                          splash_baseline_[2] - *own)))
        return false;
    // Without a review there is no burst to keep on screen, so the ships are placed for the paced
    // shots in the same frame.
    if (review_ == Review::Off) return stage_paced_pair(services);
    const std::array<std::uint8_t, 3> subjects{m.threat_launcher.value, m.first_ally.value,
                                               m.acceptance_ship.value};
    std::array<const ShipView*, 3> now{};
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        now[i] = ship_of(frame.ships, subjects[i]);
        if (now[i] == nullptr) return false;
    }
    if (review_prepared_ && review_ == Review::Launched) {
        // The labels follow the order of subjects. The third, launcher, is the ship that fired the
        // rocket, while the staged threat launcher is called enemy.
        constexpr std::array<std::string_view, 3> kActors{"enemy", "ally", "launcher"};
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            if (!info(services, "rocket-smoke",
                      review_damage_line(emp_, review_projectile_, kActors[i], review_baseline_[i],
                                         {now[i]->shield, now[i]->armor})))
                return false;
        }
    }
    // The hold starts from the server tick of the damage, not from this stage's frame counter.
    hold_baseline_ = m.authority_diagnostic.fixed_tick;
    return set_state(services, RocketStage::ReviewHold);
}

bool RocketSmokeRun::review_hold(RocketSmokeServices& services) {
    if (review_ == Review::Off) return false;
    const auto& m = *mirror_;
    const std::uint64_t tick = m.authority_diagnostic.fixed_tick;
    // Guards the unsigned subtraction: a tick behind the baseline counts as 0 held and does not
    // wrap to a huge value that would end the hold. From a baseline of 1000, tick 1120 gives 120
    // and completes it.
    const std::uint64_t held = tick > hold_baseline_ ? tick - hold_baseline_ : 0;
    if (held < kHoldTicks) return stage_frames_ < kHoldFrames;
    if (!info(services, "rocket-smoke", kReviewCompleteLine)) return false;
    // Puts both ships back at their duel distance, as stage_paced_pair() does for a run without a
    // review, but by heading alone.
    if (!services.relocate_heading(m.acceptance_ship.value, m.anchor, 0.0f) ||
        !services.relocate_heading(m.threat_launcher.value,
                                   offset(m.anchor, 0.0f, 0.0f, kLauncherAhead), 180.0f))
        return false;
    // Starts the shared budget for the paced shots. Frames spent on the review must not count
    // against it.
    paced_frames_ = 0;
    return set_state(services, RocketStage::PacedReady);
}

// Undoes the splash placement for a run without a review: the player's ship at the anchor and the
// launcher ahead of it, facing back. Both must be moved before the paced budget starts.
bool RocketSmokeRun::stage_paced_pair(RocketSmokeServices& services) {
    const auto& m = *mirror_;
    if (!services.relocate_with_pose(m.acceptance_ship.value, m.anchor,
                                     server::placement::identity(), 0.0f) ||
        !services.relocate_with_pose(m.threat_launcher.value,
                                     offset(m.anchor, 0.0f, 0.0f, kLauncherAhead),
                                     server::placement::heading_180(), 180.0f))
        return false;
    paced_frames_ = 0;
    return set_state(services, RocketStage::PacedReady);
}

bool RocketSmokeRun::paced_ready(RocketSmokeServices& services) {
    const auto& m = *mirror_;
    const auto& d = m.authority_diagnostic;
    // A press would not be a clean new shot while a launch is pending, the server still sees the
    // trigger held or the cadence is running, so the server's own diagnostic decides when to go
    // on.
    if (d.guided_pending || d.guided_trigger_held || d.guided_launch_cadence_ticks_remaining != 0) {
        if (paced_frames_ <= kPacedFrames) return true;
        return fail(services, "rocket-smoke", timeout_line("paced-ready", server::debug_text(d)));
    }
    // Both ships are placed again before each paced press, so every round is fired from the same
    // positions.
    if (!services.relocate_heading(m.acceptance_ship.value, m.anchor, 0.0f) ||
        !services.relocate_heading(m.threat_launcher.value,
                                   offset(m.anchor, 0.0f, 0.0f, kLauncherAhead), 180.0f))
        return false;
    return set_state(services, RocketStage::PacedPress);
}

// Takes a drop in the number of full cells as proof that the shot was committed, clears the
// projectile away, and then either repeats or stages the service for rearming.
bool RocketSmokeRun::paced_wait(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    const auto& m = *mirror_;
    const auto* ship = strategic_of(frame.strategic, m.acceptance_ship.value);
    // A missing ship is given the old count, so it reads as no shot yet and the stage waits
    // instead of failing.
    const std::uint64_t now = ship ? cells_at_capacity(ship->cells, cell_capacity_) : full_cells_;
    if (ship == nullptr || now >= full_cells_) {
        if (paced_frames_ <= kPacedFrames) return true;
        return fail(services, "rocket-smoke",
                    timeout_line("paced-wait", server::debug_text(m.authority_diagnostic)));
    }
    if (!info(services, "rocket-smoke", paced_commit_line(full_cells_, now))) return false;
    const auto retired = services.retire_paced_projectiles();
    if (!retired)
        return fail(services, "rocket-smoke", service_error_line("paced-retire", retired.error()));
    // One press must have produced exactly one projectile. None or two fails the run with the
    // number found.
    if (*retired != 1) return fail(services, "rocket-smoke", paced_retire_count_line(*retired));
    // The next round is measured from the new count. If this shot took it from 2 to 1, the next
    // one has to bring it below 1.
    full_cells_ = now;
    // Uses the value from before the increment. At 0 the run returns for another shot, and at 1 it
    // goes on to the service, so a count starting at 0 gives two paced shots.
    const std::uint8_t rounds = paced_rounds_;
    if (paced_rounds_ != UINT8_MAX) ++paced_rounds_;
    if (rounds != 1) {
        return set_state(services, RocketStage::PacedReady);
    }
    const auto socket = services.stage_service();
    if (!socket)
        return fail(services, "rocket-smoke", service_error_line("service-stage", socket.error()));
    // Remembered for charge(), which refuses to pass a run whose service was not staged.
    service_staged_ = true;
    service_socket_ = *socket;
    const auto tower = services.socket_identifier(*socket);
    if (!tower) return false;
    // Uses the ship entry from the start of this frame and the capacity fixed at launch, so the
    // printed permille values share one scale with the later charge line.
    const std::array<std::uint32_t, 3> permille{start_permille(ship->cells[0], cell_capacity_),
                                                start_permille(ship->cells[1], cell_capacity_),
                                                start_permille(ship->cells[2], cell_capacity_)};
    if (!info(services, "rocket-smoke",
              cell_charge_start_line(*tower, permille, ship->reserved_energy)))
        return false;
    return set_state(services, RocketStage::Rearm);
}

// Waits for the staged service to bring three cells back to capacity, then has the server stage
// the incoming threat for the flare.
bool RocketSmokeRun::rearm(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    const auto& m = *mirror_;
    const auto* ship = strategic_of(frame.strategic, m.acceptance_ship.value);
    if (ship == nullptr || cells_at_capacity(ship->cells, cell_capacity_) != 3) {
        if (stage_frames_ < kRearmFrames) return true;
        // Zeros stand in for the cells when the ship is missing, so that the timeout line can
        // still be written.
        const std::array<std::uint32_t, 3> cells =
            ship ? ship->cells : std::array<std::uint32_t, 3>{};
        return fail(
            services, "rocket-smoke",
            rearm_timeout_line(cells, cell_capacity_, server::debug_text(m.authority_diagnostic)));
    }
    if (auto staged = services.stage_flare_threat(); !staged)
        return fail(services, "rocket-smoke", service_error_line("flare-stage", staged.error()));
    // Takes the record as it stands after the staging, without waiting for the next command. If
    // none is available the old copy stays.
    if (const auto* now = services.server_staged()) mirror_ = *now;
    return set_state(services, RocketStage::FlarePress);
}

// Needs the server's diagnostic and the client's view to agree that the flare drew the rocket
// away, before the camera and the impact baseline are set.
bool RocketSmokeRun::diversion(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    const auto& m = *mirror_;
    const auto& d = m.flare_diagnostic;
    const auto* ship = strategic_of(frame.strategic, m.acceptance_ship.value);
    // A missing ship counts as 0 charged cells, which can not satisfy the test for 2 below.
    const std::uint64_t charged = ship ? cells_at_capacity(ship->cells, cell_capacity_) : 0;
    const bool flare = live_flare(frame.projectiles, m.acceptance_ship.value) != nullptr;
    const bool incoming = live_rocket(frame.projectiles, m.threat_launcher.value) != nullptr;
    // The sequences must both exist before they are compared, and must name the same flare. Rearm
    // left three full cells, so exactly 2 shows that one was spent on it. The flare must also have
    // finished its rise, for instance an age of 0.6 against a rise of 0.5.
    const bool proven = d.flare_sequence && d.incoming_diversion_sequence &&
                        *d.flare_sequence == *d.incoming_diversion_sequence &&
                        diversion_flags(d.flags.bits) && flare && incoming && charged == 2 &&
                        d.flare_age_seconds >= d.rise_seconds;
    if (!proven) {
        if (stage_frames_ < kDiversionFrames) return true;
        const Vec3 gap{d.flare_position[0] - m.anchor[0], d.flare_position[1] - m.anchor[1],
                       d.flare_position[2] - m.anchor[2]};
        const std::array<std::uint32_t, 3> cells =
            ship ? ship->cells : std::array<std::uint32_t, 3>{};
        return fail(services, "flare-smoke",
                    diversion_timeout_line(server::debug_text(d), cells, charged, flare, incoming,
                                           length(gap)));
    }
    // The source's shield and armor at the moment of the diversion. impact() compares with these
    // to show that the rocket did not hurt the ship it was meant for.
    impact_baseline_ = {d.source_shield, d.source_armor};
    camera_ = flare_camera(d.incoming_position, d.flare_position);
    if (!info(services, "flare-smoke",
              diverted_line(frame.local, *d.flare_sequence, d.rise_seconds, d.hold_height,
                            d.minimum_clearance)))
        return false;
    return set_state(services, RocketStage::FlareFraming);
}

// Holds the shot on the flare and the rocket for a few frames and turns the camera as they move.
// Both have to stay in the projectile list throughout, and losing either one fails the run.
bool RocketSmokeRun::flare_framing(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    const auto& m = *mirror_;
    if (live_flare(frame.projectiles, m.acceptance_ship.value) == nullptr ||
        live_rocket(frame.projectiles, m.threat_launcher.value) == nullptr)
        return false;
    camera_ = flare_camera(m.flare_diagnostic.incoming_position, m.flare_diagnostic.flare_position);
    // Tested after the camera update, so the twelfth frame is still framed before the stage
    // changes to impact.
    if (stage_frames_ >= kFramingFrames && !set_state(services, RocketStage::Impact)) return false;
    return true;
}

// Waits for the server's flags to report the interception, then checks that the source ship is
// untouched before it logs the result.
bool RocketSmokeRun::impact(RocketSmokeServices& services) {
    const auto& m = *mirror_;
    const auto& d = m.flare_diagnostic;
    if (!impact_flags(d.flags.bits)) {
        if (stage_frames_ <= kImpactFrames) return true;
        return fail(services, "flare-smoke",
                    "[flare-smoke] phase=impact timeout diagnostic=" + server::debug_text(d));
    }
    // An exact comparison on purpose: any change in shield or armor since the diversion fails, a
    // gain as well as a loss.
    if (d.source_shield != impact_baseline_[0] || d.source_armor != impact_baseline_[1])
        return fail(services, "flare-smoke",
                    owner_damaged_line(impact_baseline_[0], d.source_shield, impact_baseline_[1],
                                       d.source_armor));
    if (!d.flare_sequence) return false;
    if (!info(services, "flare", intercepted_line(*d.flare_sequence, d.detonation_position)))
        return false;
    // Hangs the model 24 above the anchor and turns the camera to it. It stays there through the
    // charge stage until replay_select() removes it.
    services.show_ordnance_model(offset(m.anchor, 0.0f, 24.0f, 0.0f));
    if (!info(services, "ordnance-model-smoke", kOrdnanceModelLine)) return false;
    camera_ = ordnance_model_camera(m.anchor);
    return set_state(services, RocketStage::Charge);
}

// Leaves the model on screen for 36 frames, then makes the final check of the service, the arena
// and the cells in one go. There is no retry, so a value that is off on that frame fails the run.
bool RocketSmokeRun::charge(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    if (stage_frames_ < kChargeFrames) return true;
    const auto& m = *mirror_;
    const auto* ship = strategic_of(frame.strategic, m.acceptance_ship.value);
    const auto arena = services.arena_id();
    // Two cells at capacity means the one spent on the flare is not yet full again.
    if (!service_staged_ || ship == nullptr || !arena ||
        cells_at_capacity(ship->cells, cell_capacity_) != 2)
        return false;
    const std::array<std::uint32_t, 3> permille{charge_permille(ship->cells[0], cell_capacity_),
                                                charge_permille(ship->cells[1], cell_capacity_),
                                                charge_permille(ship->cells[2], cell_capacity_)};
    if (!info(services, "rocket-smoke", passed_line(*arena, permille, stage_frames_))) return false;
    if (ordnance_replay_) {
        // Clears the preset so that the hook stops supplying a camera and the replay view can use
        // its own.
        camera_.reset();
        if (!set_state(services, RocketStage::ReplaySelect)) return false;
    } else {
        if (!set_state(services, RocketStage::Done)) return false;
    }
    return true;
}

// Asks for the replay view on every frame until a playback is present, then seeks to the ordnance
// and checks that it is this run's flare.
bool RocketSmokeRun::replay_select(RocketSmokeServices& services) {
    const auto& m = *mirror_;
    if (!m.flare_diagnostic.flare_sequence) return false;
    // The model belongs to the live scene and is taken away before the replay is shown. Repeating
    // this while waiting has no further effect.
    services.show_ordnance_model(std::nullopt);
    services.set_replay_view(true);
    if (!services.replay_selected()) return stage_frames_ <= kReplaySelectFrames;
    const auto replay = services.seek_replay(m.acceptance_ship.value);
    // The owner and the flare sequence must both match, so a recording of another ship or of an
    // earlier flare is not accepted.
    if (!replay || !replay->carries_ordnance || replay->owner != m.acceptance_ship.value ||
        replay->flare_sequence != *m.flare_diagnostic.flare_sequence)
        return false;
    if (!info(services, "camera-rig-scenario",
              replay_selected_line(m.acceptance_ship.value, replay->time)))
        return false;
    return set_state(services, RocketStage::ReplayCheck);
}

// Seeks again on each frame and repeats the checks, so the replayed ordnance has to hold up
// through all 36 frames and not just when it was selected.
bool RocketSmokeRun::replay_check(RocketSmokeServices& services, const RocketSmokeFrame& frame) {
    const auto& m = *mirror_;
    const auto replay = services.seek_replay(m.acceptance_ship.value);
    if (!replay || !replay->carries_ordnance || !m.flare_diagnostic.flare_sequence) return false;
    // A permille of 1000 is a full cell, and each comparison adds 1 or 0. Cells of {1000, 1000,
    // 250} give the 2 required below, the same state that the live match showed after the flare.
    const auto full = static_cast<int>(replay->cells_permille[0] == 1000) +
                      static_cast<int>(replay->cells_permille[1] == 1000) +
                      static_cast<int>(replay->cells_permille[2] == 1000);
    if (replay->owner != m.acceptance_ship.value ||
        replay->flare_sequence != *m.flare_diagnostic.flare_sequence ||
        replay->current_permille < replay->reserved_permille || full != 2)
        return false;
    // The replay shows a ghost of the flare; a real one means the match itself moved.
    if (live_flare(frame.projectiles, m.acceptance_ship.value) != nullptr) return false;
    // Frame 1 writes the details and returns, so the line appears once although the checks run on
    // every frame.
    if (stage_frames_ == 1)
        return info(services, "camera-rig-scenario", replay_ordnance_line(*replay));
    if (stage_frames_ < kReplayPassFrame) return true;
    if (!info(services, "camera-rig-scenario", kReplayPassedLine)) return false;
    // The override is withdrawn before the stage changes, because replay-exit waits for the replay
    // view to be gone.
    services.set_replay_view(false);
    return set_state(services, RocketStage::ReplayExit);
}

}  // namespace drav_game_product::acceptance::rocket_visual
