/*
 * Proves on a live server that a ship hitting a static wall takes damage once and that repeated
 * contacts fall under the cooldown. Each call to advance handles one frame of a stage machine:
 * wait for the ship, launch it at a selected wall, check the first hit, put it back near the wall
 * until enough damage is suppressed, then retreat and confirm at the capture frame. Telemetry from
 * the runtime is the only evidence used, and a false result means the run has failed. The services
 * class at the end connects the stages to the runtime and its physics.
 */
#include "drav_server/rendered/wall_impact_acceptance.h"

#include "drav_server/rendered/acceptance_measure.h"

#include "arena_data/collision_query.h"
#include "drav_runtime/runtime.h"
#include "drav_scenarios/debug_text.h"
#include "drav_scenarios/text.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace drav_server::rendered {
namespace {

using drav_game_product::text::shortest_float;
namespace limits = wall_impact_limits;
using drav_runtime::StaticWallImpactTelemetry;

// Upper bound for a failure line. A longer line is dropped whole by fail_with_line, not cut.
constexpr std::size_t kLongestLine = 131072;

bool write(drav_host_api::LogSink& log, std::uint32_t level, std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, level, "wall-impact", line).has_value();
}

// The tolerance is inclusive, and a NaN value compares false, so it counts as not near.
bool near(float value, float expected) noexcept {
    return std::fabs(value - expected) <= limits::kDamageTolerance;
}

// Both ends are inclusive. NaN fails both comparisons and is therefore rejected.
bool bounce_within(float bounce) noexcept {
    return bounce >= limits::kBounceMinimum && bounce <= limits::kBounceMaximum;
}

// The result is a view, so the FloatText has to outlive its use. Temporaries passed inside a
// fmt::format call last until that whole expression ends, which is long enough.
std::string_view float_text(const drav_game_product::text::FloatText& text) {
    return text.view();
}

}  // namespace

std::string_view stage_name(WallImpactStage stage) noexcept {
    switch (stage) {
        case WallImpactStage::WaitingForShip:
            return "WaitingForShip";
        case WallImpactStage::AwaitFirstImpact:
            return "AwaitFirstImpact";
        case WallImpactStage::ProveCooldown:
            return "ProveCooldown";
        case WallImpactStage::AwaitCapture:
            return "AwaitCapture";
        case WallImpactStage::Complete:
            return "Complete";
    }
    // Reached only when the value is none of the enumerators.
    return "Complete";
}

// Index 0 is the straight case and every other index is the slope case. The sweep name, the inward
// minimum and the launch settings split the same way, so a third case would need a change in each
// of them.
std::string_view wall_impact_case_name(std::uint8_t case_index) noexcept {
    return case_index == 0 ? "straight-boost" : "rift-south-wall-slope";
}

std::string_view wall_impact_sweep_name(std::uint8_t case_index) noexcept {
    return case_index == 0 ? "boost-max" : "cruise-straight";
}

float wall_impact_inward_minimum(std::uint8_t case_index) noexcept {
    return case_index == 0 ? limits::kStraightInwardMinimum : limits::kSlopeInwardMinimum;
}

// Demands exactly one impact, so the speed maxima describe that single hit. A second contact
// before the telemetry is read makes the check fail.
bool valid_first_impact(const StaticWallImpactTelemetry& t, std::uint8_t case_index) noexcept {
    return t.static_wall_impact_count == 1 &&
           t.maximum_inward_speed >= wall_impact_inward_minimum(case_index) &&
           bounce_within(t.maximum_bounce_speed);
}

// Many contacts but exactly one damage event and one cue is what shows that the cooldown held. It
// is checked on leaving ProveCooldown and again at capture, so the totals must not move in
// between.
bool valid_cooldown_evidence(const StaticWallImpactTelemetry& t, std::uint8_t case_index) noexcept {
    return t.static_wall_impact_count >= limits::kImpactsAtCooldown && t.damage_event_count == 1 &&
           near(t.total_damage, limits::kDamage) && near(t.shield_damage, limits::kShieldDamage) &&
           near(t.armor_damage, limits::kArmorDamage) && t.cue_event_count == 1 &&
           t.cue_cooldown_suppression_count != 0 &&
           t.maximum_inward_speed >= wall_impact_inward_minimum(case_index) &&
           bounce_within(t.maximum_bounce_speed) && t.last_collision_index.has_value() &&
           t.last_map_chunk_index.has_value();
}

// Reports the stage as it stands at the call, so a failure has to be formatted before any stage
// change. Absent telemetry is passed on as an empty optional and does not prevent the line.
std::string WallImpactAcceptance::failure_line(
    std::string_view reason, const std::optional<StaticWallImpactTelemetry>& telemetry) const {
    return fmt::format(
        "[wall-impact] failed reason={} case={} stage={} stageFrames={} totalFrames={} "
        "telemetry={}",
        reason, wall_impact_case_name(case_index), stage_name(stage), stage_frames, total_frames,
        drav_game_product::acceptance::debug_text(telemetry));
}

// Returns false in every case so that a stage can return its result directly. The outcome of the
// write is ignored because the run has already failed.
bool WallImpactAcceptance::fail_with_line(WallImpactServices& services, drav_host_api::LogSink& log,
                                          std::string_view reason) {
    const std::string line = failure_line(reason, services.telemetry(player));
    if (!line.empty() && line.size() <= kLongestLine) (void)write(log, 3, line);
    return false;
}

// True covers both a run in progress and a finished one, so stage is what tells them apart. Calls
// after Complete do nothing.
bool WallImpactAcceptance::advance(WallImpactServices& services, drav_host_api::LogSink& log) {
    if (stage == WallImpactStage::Complete) return true;
    // Both frame counters stop at their maximum. Wrapping to zero would make an old run look young
    // to the timeout and capture checks.
    if (total_frames != std::numeric_limits<std::uint32_t>::max()) ++total_frames;
    // Counts the frame after its work is done, so the timeout checks compare against frames
    // counted before the current one.
    const auto done = [this] {
        if (stage_frames != std::numeric_limits<std::uint32_t>::max()) ++stage_frames;
        return true;
    };
    switch (stage) {
        case WallImpactStage::WaitingForShip: {
            if (!services.ship_ready(player)) {
                // Waiting does not use up the capture budget. After ten waiting calls the counter
                // is still 0, and the call that finds the ship ready raises it to 1.
                total_frames = 0;
                return done();
            }
            services.suspend_bots();
            const auto arena = services.arena_id();
            // The slope case exists only for this one arena, while case 0 accepts whichever arena
            // is loaded.
            if (!arena || (case_index != 0 && *arena != "rift-crucible")) return false;
            const auto selected = services.select(case_index);
            if (!selected) return false;
            const float speed = case_index == 0 ? limits::kStraightSpeed : limits::kSlopeSpeed;
            if (!services.launch(player, *selected, limits::kLaunchDistance, speed,
                                 case_index == 0)) {
                return false;
            }
            // The wall must have a name before staging and wall are stored, so a failed lookup
            // leaves the machine in WaitingForShip without a staging.
            const auto name = services.wall_name(selected->wall);
            if (!name) return false;
            staging = selected;
            wall = selected->wall;
            enter(WallImpactStage::AwaitFirstImpact);
            const auto support = shortest_float(selected->support);
            const auto heading = shortest_float(selected->heading);
            if (!write(log, 1,
                       fmt::format("[wall-impact] armed case={} arena={} wall={} support={} "
                                   "heading={} sweep={} authority=server local=true",
                                   wall_impact_case_name(case_index), *arena, *name,
                                   float_text(support), float_text(heading),
                                   wall_impact_sweep_name(case_index)))) {
                return false;
            }
            return done();
        }
        case WallImpactStage::AwaitFirstImpact: {
            const auto telemetry = services.telemetry(player);
            if (!telemetry || !staging) return false;
            // Vitality is rebased on each frame until the first damage event and left alone
            // afterwards, so the damage totals checked later start from a known state. The rebase
            // comes before the timeout test.
            if (telemetry->damage_event_count == 0) {
                if (!services.pin_vitality(player)) return false;
                if (stage_frames >= limits::kFirstImpactFrames) {
                    return fail_with_line(services, log, "first-impact-timeout");
                }
                return done();
            }
            const std::string inward = fmt::format("inward-{}", wall_impact_case_name(case_index));
            // Reported before validation, so an impact that is about to be rejected still leaves
            // its measurements in the log.
            acceptance_measure::report(
                log, "wall-impact", "wall-impact",
                {{"firstImpactFrames", static_cast<float>(stage_frames),
                  static_cast<float>(limits::kFirstImpactFrames)},
                 {inward, telemetry->maximum_inward_speed, wall_impact_inward_minimum(case_index)},
                 {"bounce", telemetry->maximum_bounce_speed, limits::kBounceMaximum}});
            if (!valid_first_impact(*telemetry, case_index)) {
                return fail_with_line(services, log, "invalid-first-impact");
            }
            if (!services.place(player, *staging, limits::kCooldownDistance,
                                limits::kCooldownSpeed)) {
                return false;
            }
            enter(WallImpactStage::ProveCooldown);
            return done();
        }
        case WallImpactStage::ProveCooldown: {
            const auto telemetry = services.telemetry(player);
            if (!telemetry || !staging) return false;
            // The ship is placed again on each frame until the suppressed count is reached, which
            // keeps producing contacts inside the cooldown.
            if (telemetry->cooldown_suppressed_damage_count < limits::kSuppressedDamages) {
                // The comparison is strict here: a count equal to the limit still gets one more
                // placement, whereas the first-impact timeout already fires on equality.
                if (stage_frames > limits::kCooldownFrames) {
                    return fail_with_line(services, log, "cooldown-timeout");
                }
                if (!services.place(player, *staging, limits::kCooldownDistance,
                                    limits::kCooldownSpeed)) {
                    return false;
                }
                return done();
            }
            if (!valid_cooldown_evidence(*telemetry, case_index)) return false;
            // Remembers the damage count that must still hold at capture. It is 1 because
            // valid_cooldown_evidence has just required exactly one damage event.
            retreat = 1;
            if (!services.place(player, *staging, limits::kRetreatDistance, 0.0f)) return false;
            enter(WallImpactStage::AwaitCapture);
            return done();
        }
        case WallImpactStage::AwaitCapture: {
            // Uses total_frames, not stage_frames, so the capture point is fixed relative to
            // arming. A quick cooldown proof only makes this wait longer.
            if (total_frames < limits::kCaptureFrames) return done();
            const auto telemetry = services.telemetry(player);
            if (!telemetry) return false;
            // Tested ahead of the full evidence check, which would also refuse a second damage
            // event but would not log this reason.
            if (telemetry->damage_event_count != retreat.value_or(1)) {
                return fail_with_line(services, log, "damage-after-retreat");
            }
            if (!valid_cooldown_evidence(*telemetry, case_index)) return false;
            const auto name = services.wall_name(wall);
            if (!name) return false;
            const auto& t = *telemetry;
            // Built once so that the measured and passed lines carry identical values. The chunk
            // fallback of 0 is not reached, since the evidence check requires a chunk index.
            const std::string evidence = fmt::format(
                "arena={} wall={} chunk={} frames={} inward={} bounce={} damageEvents={} "
                "cooldownSuppressed={} damage={} shieldDamage={} armorDamage={} cueEvents={} "
                "cueSuppressed={} case={} sweep={} authority=server local=true",
                services.arena_id().value_or("unknown"), *name, t.last_map_chunk_index.value_or(0),
                total_frames, float_text(shortest_float(t.maximum_inward_speed)),
                float_text(shortest_float(t.maximum_bounce_speed)), t.damage_event_count,
                t.cooldown_suppressed_damage_count, float_text(shortest_float(t.total_damage)),
                float_text(shortest_float(t.shield_damage)),
                float_text(shortest_float(t.armor_damage)), t.cue_event_count,
                t.cue_cooldown_suppression_count, wall_impact_case_name(case_index),
                wall_impact_sweep_name(case_index));
            acceptance_measure::report(log, "wall-impact", "wall-impact",
                                       {{"damage", t.total_damage, limits::kDamage},
                                        {"shieldDamage", t.shield_damage, limits::kShieldDamage},
                                        {"armorDamage", t.armor_damage, limits::kArmorDamage}});
            // Both lines must be written before the stage becomes Complete, so a refused log write
            // fails the run.
            if (!write(log, 1, "[wall-impact] measured " + evidence)) return false;
            if (!write(log, 1, "[wall-impact] passed " + evidence)) return false;
            enter(WallImpactStage::Complete);
            return true;
        }
        case WallImpactStage::Complete:
            return true;
    }
    return true;
}

// ---- Runtime services.

bool RuntimeWallImpactServices::ship_ready(drav_gameplay::PlayerId player) {
    if (!runtime_.physical_ship_world) return false;
    // An absent or inactive ship is not an error: advance stays in WaitingForShip and asks again
    // on the next frame.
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

std::optional<drav_runtime::WallImpactStaging> RuntimeWallImpactServices::select(
    std::uint8_t case_index) {
    if (!runtime_.arena) return std::nullopt;
    // The query scratch is made for this arena's data and lives only for this call. Selection
    // happens once per run, so it is not kept.
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime_.arena->data);
    if (!scratch) return std::nullopt;
    auto staging =
        drav_runtime::select_wall_impact_staging(runtime_.arena->data, *scratch, case_index);
    if (!staging) return std::nullopt;
    return *staging;
}

bool RuntimeWallImpactServices::launch(drav_gameplay::PlayerId player,
                                       const drav_runtime::WallImpactStaging& staging,
                                       float distance, float speed, bool boost_armed) {
    return runtime_
        .stage_wall_impact_acceptance_ship(physics_, player, staging, distance, speed, boost_armed)
        .has_value();
}

bool RuntimeWallImpactServices::place(drav_gameplay::PlayerId player,
                                      const drav_runtime::WallImpactStaging& staging,
                                      float distance, float speed) {
    return runtime_.place_wall_impact_acceptance_ship(physics_, player, staging, distance, speed)
        .has_value();
}

bool RuntimeWallImpactServices::pin_vitality(drav_gameplay::PlayerId player) {
    return runtime_.rebase_combat_feel_acceptance_vitality(player, 4.0f, 100.0f).has_value();
}

// Matches on the box's own index field, not on its position in the list. An unknown wall gives
// nullopt, which advance treats as failure.
std::optional<std::string> RuntimeWallImpactServices::wall_name(std::uint32_t wall) {
    if (!runtime_.arena) return std::nullopt;
    for (const auto& box : runtime_.arena->data.collision_boxes) {
        if (box.index == wall) return box.id;
    }
    return std::nullopt;
}

std::optional<drav_runtime::StaticWallImpactTelemetry> RuntimeWallImpactServices::telemetry(
    drav_gameplay::PlayerId player) {
    // The order matters: the world must exist and the slot be in range before ships is indexed.
    // The result is a copy, so later physics steps do not change telemetry already read.
    if (!runtime_.physical_ship_world || player.value >= drav_runtime::kShipSlots ||
        !runtime_.physical_ship_world->ships[player.value]) {
        return std::nullopt;
    }
    return runtime_.physical_ship_world->wall_impacts[player.value];
}

}  // namespace drav_server::rendered
