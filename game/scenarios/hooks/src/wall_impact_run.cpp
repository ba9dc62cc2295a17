// The wall impact run's state machine (waiting for the ship, the first impact, the cooldown proof,
// the capture, then passed or failed), its checks and lines, its services over the hosted runtime
// and its hook in the authority's frame. Every move goes through set_state, which writes the state
// line.
#include "drav_scenario_hooks/wall_impact_run.h"

#include "arena_data/collision_query.h"
#include "drav_core/float_text.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/acceptance_measure.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenarios/debug_text.h"
#include "drav_scenarios/state_line.h"
#include "drav_server/rendered/authority.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace drav_scenario_hooks::wall_impact {

namespace {

using drav_core::text::shortest_float;
using drav_runtime::StaticWallImpactTelemetry;

// Proves that a ship hitting a wall takes damage once and that repeated contact during the
// cooldown adds none. The authority calls advance for each frame; it hands over to the step for
// the current state, which reads the ship's telemetry and then stays, moves on or fails. Arming
// stores the staging that the later steps need, and they fail without it. Launching clears the
// telemetry while placing leaves it, so the counters cover the whole run from launch to capture.
// The runtime services at the end connect these steps to the live ship world and arena.
constexpr std::string_view kRun = "wall-impact";
// A failure line above 131072 bytes (128 * 1024) is dropped whole, not cut short.
constexpr std::size_t kLongestLine = 131072;

bool wall_write(drav_host_api::LogSink& log, std::uint32_t level, std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, level, kRun, line).has_value();
}

// The tolerance is inclusive on both sides. A NaN value compares false and so counts as not near.
bool near(float value, float expected) noexcept {
    return std::fabs(value - expected) <= limits::kDamageTolerance;
}

// Both ends of the range are allowed, and NaN fails both comparisons.
bool bounce_within(float bounce) noexcept {
    return bounce >= limits::kBounceMinimum && bounce <= limits::kBounceMaximum;
}

std::string float_text(float value) {
    return std::string(shortest_float(value).view());
}

// The counter stops at its maximum and does not wrap, so a very long run can't fall back below a
// frame limit.
void count(std::uint32_t& frames) noexcept {
    if (frames != std::numeric_limits<std::uint32_t>::max()) ++frames;
}

}  // namespace

std::string_view state_name(WallImpactState state) noexcept {
    switch (state) {
        case WallImpactState::WaitingForShip:
            return "waiting-for-ship";
        case WallImpactState::AwaitFirstImpact:
            return "await-first-impact";
        case WallImpactState::ProveCooldown:
            return "prove-cooldown";
        case WallImpactState::AwaitCapture:
            return "await-capture";
        case WallImpactState::Passed:
            return "passed";
        case WallImpactState::Failed:
            return "failed";
    }
    return "unknown";
}

// Failure lines use these names, while state lines use the hyphenated ones above. The two sets are
// not interchangeable: Passed reads "passed" there and "Complete" here.
std::string_view stage_name(WallImpactState state) noexcept {
    switch (state) {
        case WallImpactState::WaitingForShip:
            return "WaitingForShip";
        case WallImpactState::AwaitFirstImpact:
            return "AwaitFirstImpact";
        case WallImpactState::ProveCooldown:
            return "ProveCooldown";
        case WallImpactState::AwaitCapture:
            return "AwaitCapture";
        case WallImpactState::Passed:
            return "Complete";
        case WallImpactState::Failed:
            return "Failed";
    }
    return "Complete";
}

// Index 0 is the straight case and every other index is treated as the slope case. The sweep name
// and the inward minimum split the same way, so the three stay in step.
std::string_view wall_impact_case_name(std::uint8_t case_index) noexcept {
    return case_index == 0 ? "straight-boost" : "rift-south-wall-slope";
}

std::string_view wall_impact_sweep_name(std::uint8_t case_index) noexcept {
    return case_index == 0 ? "boost-max" : "cruise-straight";
}

float wall_impact_inward_minimum(std::uint8_t case_index) noexcept {
    return case_index == 0 ? limits::kStraightInwardMinimum : limits::kSlopeInwardMinimum;
}

// The count must be exactly one. A second contact recorded before the run looks at the damage
// makes the first impact invalid, even if its speeds are in range.
bool valid_first_impact(const StaticWallImpactTelemetry& t, std::uint8_t case_index) noexcept {
    return t.static_wall_impact_count == 1 &&
           t.maximum_inward_speed >= wall_impact_inward_minimum(case_index) &&
           bounce_within(t.maximum_bounce_speed);
}

// Contacts must have piled up while damage and cue events both stayed at one, with at least one
// cue suppressed; together these show the cooldown at work. The maximum speeds are checked again
// because later contacts can raise them after the first impact was accepted. The last box and
// chunk must also be known, which the capture line relies on.
bool valid_cooldown_evidence(const StaticWallImpactTelemetry& t, std::uint8_t case_index) noexcept {
    return t.static_wall_impact_count >= limits::kImpactsAtCooldown && t.damage_event_count == 1 &&
           near(t.total_damage, limits::kDamage) && near(t.shield_damage, limits::kShieldDamage) &&
           near(t.armor_damage, limits::kArmorDamage) && t.cue_event_count == 1 &&
           t.cue_cooldown_suppression_count != 0 &&
           t.maximum_inward_speed >= wall_impact_inward_minimum(case_index) &&
           bounce_within(t.maximum_bounce_speed) && t.last_collision_index.has_value() &&
           t.last_map_chunk_index.has_value();
}

// It reads the live state and counters, so it has to be built before the run moves to failed.
std::string WallImpactRun::failure_line(
    std::string_view reason, const std::optional<StaticWallImpactTelemetry>& telemetry) const {
    return fmt::format(
        "[wall-impact] failed reason={} case={} stage={} stageFrames={} totalFrames={} "
        "telemetry={}",
        reason, wall_impact_case_name(case_index_), stage_name(state_), stage_frames_,
        total_frames_, drav_game_product::acceptance::debug_text(telemetry));
}

// The state changes before the line is written. A false result therefore means the move happened
// but was not logged, and the callers answer that by failing the run.
bool WallImpactRun::set_state(drav_host_api::LogSink& log, WallImpactState next) {
    const WallImpactState previous = state_;
    state_ = next;
    // A failed run keeps its counts as the failure found them.
    if (next != WallImpactState::Failed) stage_frames_ = 0;
    return drav_scenarios::write_state_line(log, kRun, state_name(previous), state_name(next));
}

// It returns false in every case, so a step can leave with "return fail(log)" and end the frame as
// failed.
bool WallImpactRun::fail(drav_host_api::LogSink& log) {
    // The run fails whether or not the log takes the state line.
    (void)set_state(log, WallImpactState::Failed);
    return false;
}

bool WallImpactRun::fail_with_line(WallImpactServices& services, drav_host_api::LogSink& log,
                                   std::string_view reason) {
    // The line names the state the run failed in; the move to failed comes after it.
    const std::string line = failure_line(reason, services.telemetry(player_));
    // Losing this line doesn't alter the outcome, so its write result is ignored and the run fails
    // regardless.
    if (!line.empty() && line.size() <= kLongestLine) (void)wall_write(log, 3, line);
    return fail(log);
}

// Steps also end with this after a state change. As set_state has just zeroed the stage counter,
// the new stage begins its first real frame with the counter at 1.
bool WallImpactRun::stay() noexcept {
    count(stage_frames_);
    return true;
}

bool WallImpactRun::advance(WallImpactServices& services, drav_host_api::LogSink& log) {
    switch (state_) {
        // Finished runs answer before anything is counted, so the frame totals stay as they were
        // when the run ended.
        case WallImpactState::Passed:
            return true;
        case WallImpactState::Failed:
            return false;
        default:
            break;
    }
    count(total_frames_);
    switch (state_) {
        case WallImpactState::WaitingForShip:
            return arm(services, log);
        case WallImpactState::AwaitFirstImpact:
            return await_first_impact(services, log);
        case WallImpactState::ProveCooldown:
            return prove_cooldown(services, log);
        case WallImpactState::AwaitCapture:
            return await_capture(services, log);
        case WallImpactState::Passed:
        case WallImpactState::Failed:
            break;
    }
    // Reached only if the state holds a value outside the enum, which then counts as a failure.
    return fail(log);
}

bool WallImpactRun::arm(WallImpactServices& services, drav_host_api::LogSink& log) {
    // Advance has already raised the total to 1 by this point. Resetting it on every frame without
    // a ship means the first ready frame is counted as frame 1.
    if (!services.ship_ready(player_)) {
        // The total counts from the first frame the ship is ready.
        total_frames_ = 0;
        return stay();
    }
    services.suspend_bots();
    const auto arena = services.arena_id();
    // The slope case depends on one arena's wall and contact point, so it is refused elsewhere.
    // The straight case accepts any arena with a suitable boundary wall.
    if (!arena || (case_index_ != 0 && *arena != "rift-crucible")) return fail(log);
    const auto selected = services.select(case_index_);
    if (!selected) return fail(log);
    const float speed = case_index_ == 0 ? limits::kStraightSpeed : limits::kSlopeSpeed;
    // Boost is armed for the straight case only; the slope case flies in at its own speed without
    // it.
    if (!services.launch(player_, *selected, limits::kLaunchDistance, speed, case_index_ == 0))
        return fail(log);
    const auto name = services.wall_name(selected->wall);
    if (!name) return fail(log);
    // Kept only once the ship is launched and the wall has a name, so a stored staging implies
    // that both succeeded.
    staging_ = selected;
    if (!set_state(log, WallImpactState::AwaitFirstImpact)) return fail(log);
    const std::string line = fmt::format(
        "[wall-impact] armed case={} arena={} wall={} support={} heading={} sweep={} "
        "authority=server local=true",
        wall_impact_case_name(case_index_), *arena, *name, float_text(selected->support),
        float_text(selected->heading), wall_impact_sweep_name(case_index_));
    if (!wall_write(log, 1, line)) return fail(log);
    return stay();
}

bool WallImpactRun::await_first_impact(WallImpactServices& services, drav_host_api::LogSink& log) {
    const auto telemetry = services.telemetry(player_);
    if (!telemetry || !staging_) return fail(log);
    // The wait ends on the first damage event, not on the first contact. Until then shield and
    // armor are pinned again on every frame, so the hit lands on known values and the damage split
    // can be checked exactly.
    if (telemetry->damage_event_count == 0) {
        if (!services.pin_vitality(player_)) return fail(log);
        // The timeout is inclusive: with a limit of 100, the frame that enters with the counter at
        // 100 fails.
        if (stage_frames_ >= limits::kFirstImpactFrames)
            return fail_with_line(services, log, "first-impact-timeout");
        return stay();
    }
    const std::string inward = fmt::format("inward-{}", wall_impact_case_name(case_index_));
    // The measurements are reported before they are judged, so an impact that is out of range
    // still leaves its numbers in the log.
    drav_scenario_hooks::acceptance_measure::report(
        log, kRun, kRun,
        {{"firstImpactFrames", static_cast<float>(stage_frames_),
          static_cast<float>(limits::kFirstImpactFrames)},
         {inward, telemetry->maximum_inward_speed, wall_impact_inward_minimum(case_index_)},
         {"bounce", telemetry->maximum_bounce_speed, limits::kBounceMaximum}});
    if (!valid_first_impact(*telemetry, case_index_))
        return fail_with_line(services, log, "invalid-first-impact");
    // The ship is set near the wall again through place, which keeps the telemetry. The one damage
    // event therefore stays counted while further contacts are added to it.
    if (!services.place(player_, *staging_, limits::kCooldownDistance, limits::kCooldownSpeed))
        return fail(log);
    if (!set_state(log, WallImpactState::ProveCooldown)) return fail(log);
    return stay();
}

bool WallImpactRun::prove_cooldown(WallImpactServices& services, drav_host_api::LogSink& log) {
    const auto telemetry = services.telemetry(player_);
    if (!telemetry || !staging_) return fail(log);
    // One contact is not enough to prove the cooldown, so the ship is put back and sent at the
    // wall on every frame until enough damages have been suppressed.
    if (telemetry->cooldown_suppressed_damage_count < limits::kSuppressedDamages) {
        // Here the limit itself is still allowed: with a limit of 100, the counter has to enter at
        // 101 to fail.
        if (stage_frames_ > limits::kCooldownFrames)
            return fail_with_line(services, log, "cooldown-timeout");
        if (!services.place(player_, *staging_, limits::kCooldownDistance, limits::kCooldownSpeed))
            return fail(log);
        return stay();
    }
    if (!valid_cooldown_evidence(*telemetry, case_index_)) return fail(log);
    // This is the number of damage events the capture expects to find. The evidence check above
    // has just established that it is one.
    retreat_ = 1;
    // The ship is moved off with zero speed, so contact should end and any later damage event
    // shows up as an error.
    if (!services.place(player_, *staging_, limits::kRetreatDistance, 0.0f)) return fail(log);
    if (!set_state(log, WallImpactState::AwaitCapture)) return fail(log);
    return stay();
}

bool WallImpactRun::await_capture(WallImpactServices& services, drav_host_api::LogSink& log) {
    // This compares the total frame count, not the stage count, so the capture comes at a fixed
    // frame after the ship became ready, however long the earlier stages took.
    if (total_frames_ < limits::kCaptureFrames) return stay();
    const auto telemetry = services.telemetry(player_);
    if (!telemetry || !staging_) return fail(log);
    // The evidence check below would also reject a second damage event. Testing it first gives
    // that case its own named failure line.
    if (telemetry->damage_event_count != retreat_.value_or(1))
        return fail_with_line(services, log, "damage-after-retreat");
    if (!valid_cooldown_evidence(*telemetry, case_index_)) return fail(log);
    const auto name = services.wall_name(staging_->wall);
    if (!name) return fail(log);
    const auto& t = *telemetry;
    const std::string evidence = fmt::format(
        "arena={} wall={} chunk={} frames={} inward={} bounce={} damageEvents={} "
        "cooldownSuppressed={} damage={} shieldDamage={} armorDamage={} cueEvents={} "
        "cueSuppressed={} case={} sweep={} authority=server local=true",
        services.arena_id().value_or("unknown"), *name, t.last_map_chunk_index.value_or(0),
        total_frames_, float_text(t.maximum_inward_speed), float_text(t.maximum_bounce_speed),
        t.damage_event_count, t.cooldown_suppressed_damage_count, float_text(t.total_damage),
        float_text(t.shield_damage), float_text(t.armor_damage), t.cue_event_count,
        t.cue_cooldown_suppression_count, wall_impact_case_name(case_index_),
        wall_impact_sweep_name(case_index_));
    drav_scenario_hooks::acceptance_measure::report(
        log, kRun, kRun,
        {{"damage", t.total_damage, limits::kDamage},
         {"shieldDamage", t.shield_damage, limits::kShieldDamage},
         {"armorDamage", t.armor_damage, limits::kArmorDamage}});
    // The same evidence text is used for the measured line and the passed line, so the two can be
    // compared directly.
    if (!wall_write(log, 1, "[wall-impact] measured " + evidence)) return fail(log);
    // Passed before its line: a run whose state line is refused never writes the line the
    // playtest waits for.
    if (!set_state(log, WallImpactState::Passed)) return fail(log);
    // If the log refuses this line, the run moves from passed to failed.
    if (!wall_write(log, 1, "[wall-impact] passed " + evidence)) return fail(log);
    return true;
}

// ---- Runtime services.

bool RuntimeWallImpactServices::ship_ready(drav_gameplay::PlayerId player) {
    // Without a physical ship world the ship is simply not ready, so the run keeps waiting. A ship
    // that exists but is inactive counts as not ready too.
    if (!runtime_.physical_ship_world) return false;
    const auto snapshot = runtime_.physical_ship_world->snapshot(player.value);
    return snapshot && snapshot->active;
}

void RuntimeWallImpactServices::suspend_bots() {
    runtime_.bots_suspended = true;
}

std::optional<std::string> RuntimeWallImpactServices::arena_id() {
    if (!runtime_.arena) return std::nullopt;
    return runtime_.arena->arena_id;
}

std::optional<WallImpactStaging> RuntimeWallImpactServices::select(std::uint8_t case_index) {
    if (!runtime_.arena) return std::nullopt;
    // The scratch is built from this arena's data and lives for this one selection, which is made
    // once when the run is armed.
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime_.arena->data);
    if (!scratch) return std::nullopt;
    auto staging = select_wall_impact_staging(runtime_.arena->data, *scratch, case_index);
    if (!staging) return std::nullopt;
    return *staging;
}

bool RuntimeWallImpactServices::launch(drav_gameplay::PlayerId player,
                                       const WallImpactStaging& staging, float distance,
                                       float speed, bool boost_armed) {
    // The error detail is dropped here and in the other calls that return only a bool, because the
    // run needs to know no more than whether the step worked.
    return launch_wall_impact_ship(runtime_, physics_, player, staging, distance, speed,
                                   boost_armed)
        .has_value();
}

bool RuntimeWallImpactServices::place(drav_gameplay::PlayerId player,
                                      const WallImpactStaging& staging, float distance,
                                      float speed) {
    return place_wall_impact_ship(runtime_, physics_, player, staging, distance, speed).has_value();
}

bool RuntimeWallImpactServices::pin_vitality(drav_gameplay::PlayerId player) {
    return runtime_
        .rebase_combat_feel_acceptance_vitality(player, limits::kPinnedShield, limits::kPinnedArmor)
        .has_value();
}

std::optional<std::string> RuntimeWallImpactServices::wall_name(std::uint32_t wall) {
    if (!runtime_.arena) return std::nullopt;
    // The wall number is the box's own index field and not its position in the list, so the boxes
    // are searched for it.
    for (const auto& box : runtime_.arena->data.collision_boxes) {
        if (box.index == wall) return box.id;
    }
    return std::nullopt;
}

std::optional<StaticWallImpactTelemetry> RuntimeWallImpactServices::telemetry(
    drav_gameplay::PlayerId player) {
    // The player number is checked against the slot count before it is used as an index. An empty
    // slot gives no telemetry, which keeps old counters from being read for a ship that is gone.
    if (!runtime_.physical_ship_world || player.value >= drav_runtime::kShipSlots ||
        !runtime_.physical_ship_world->ships[player.value]) {
        return std::nullopt;
    }
    return runtime_.physical_ship_world->wall_impacts[player.value];
}

// The run's step in the hosted authority's frame: in the match phase only; a failed step ends
// the frame with the authority's WallImpact error.
using WallImpactAuthorityHook =
    SteppedRunHook<WallImpactRun, RuntimeWallImpactServices,
                   drav_server::rendered::RenderedServerAuthorityError::Kind::WallImpact, true>;

// The case index is handed to the run unchecked, and every nonzero value selects the slope case.
std::expected<std::shared_ptr<WallImpactRun>, drav_server::rendered::RenderedServerAuthorityError>
arm_wall_impact(drav_server::rendered::RenderedServerAuthority& server, std::uint8_t case_index) {
    return install_owner_run<WallImpactAuthorityHook, WallImpactRun>(server, case_index);
}

}  // namespace drav_scenario_hooks::wall_impact
