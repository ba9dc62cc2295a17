// The terrain/metal seam run's steps and lines, and its operations over the hosted runtime.

#include "drav_server/rendered/terrain_metal_seam_acceptance.h"

#include "drav_server/rendered/acceptance_measure.h"

#include "drav_host_api/physics.h"
#include "drav_runtime/runtime.h"
#include "drav_scenarios/debug_text.h"
#include "drav_scenarios/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace drav_server::rendered {

namespace {

using drav_game_product::text::shortest_float;
using drav_runtime::TerrainMetalSeamKind;
using drav_runtime::TerrainMetalSeamSample;
using drav_runtime::TerrainMetalSeamStaging;
using Stage = TerrainMetalSeamStage;
namespace seam_limits = terrain_metal_seam_limits;
namespace seam = drav_runtime::terrain_metal_seam_acceptance;

constexpr std::string_view kSeamTarget = "terrain-metal-seam";
// The order is part of the contract: debug_name() indexes this table with the stage's numeric
// value, so a new or moved enumerator needs the same change here.
constexpr std::array<std::string_view, 4> kStageNames = {"WaitingForShip", "Traversing", "Settling",
                                                         "Complete"};

// The text is copied into an owning string because the view is taken from a temporary that ends
// with this statement.
std::string seam_text(float value) {
    return std::string(shortest_float(value).view());
}

bool write(drav_host_api::LogSink& log, std::uint32_t level, const std::string& line) {
    return drav_host_api::LogSinkExt::log(log, level, kSeamTarget, line).has_value();
}

// Holds at UINT32_MAX instead of wrapping to 0, so a frame count past its limit cannot drop back
// under it.
std::uint32_t saturating_increment(std::uint32_t value) {
    return value == UINT32_MAX ? value : value + 1;
}

std::string_view kind_name(const TerrainMetalSeamStaging& staging) {
    return staging.kind ? drav_runtime::log_name(*staging.kind) : std::string_view("none");
}

}  // namespace

std::string_view debug_name(TerrainMetalSeamStage stage) noexcept {
    return kStageNames[static_cast<std::size_t>(stage)];
}

std::string debug_text(const TerrainMetalSeamStaging& staging) {
    return drav_game_product::acceptance::debug_text(staging);
}

// Absent values print as None and present ones as Some(...). The write result is dropped because
// the callers return false after reporting anyway.
void TerrainMetalSeamAcceptance::report_failure(drav_host_api::LogSink& log,
                                                std::string_view reason,
                                                std::optional<float> speed) const {
    const std::string speed_text = speed ? "Some(" + seam_text(*speed) + ")" : std::string("None");
    const std::string target = staging ? "Some(" + debug_text(*staging) + ")" : std::string("None");
    (void)write(log, drav_host_api::kLogLevelError,
                fmt::format("[terrain-metal-seam] failed reason={} stage={} frames={} progress={} "
                            "stall={} speed={} target={}",
                            reason, debug_name(stage), frames, seam_text(maximum_progress),
                            maximum_stall, speed_text, target));
}

// Dereferences staging unchecked, so the caller must have confirmed it is set, as the Settling
// stage does. The rise comes from the staged surfaces, while suspensionRise comes from the sample
// and reads 0 when no suspension step was counted.
std::string TerrainMetalSeamAcceptance::evidence(std::string_view arena,
                                                 const TerrainMetalSeamSample& sample,
                                                 float retained) const {
    const auto& s = *staging;
    const float rise = s.upper_top - s.lower_top;
    const float suspension_rise = sample.suspension_steps > 0 ? sample.suspension_rise : 0.0f;
    return fmt::format(
        "arena={} kind={} module={} substrate={} metal={} rise={} frames={} progress={} "
        "suspensionSteps={} suspensionRise={} collisionGlides=0 collisionRise=0 retainedRatio={} "
        "stallMax={} clearanceMin={} wallEvents={} damageEvents={}",
        arena, kind_name(s), s.module_id, s.substrate_id, s.deck_id, seam_text(rise), frames,
        seam_text(maximum_progress), sample.suspension_steps, seam_text(suspension_rise),
        seam_text(retained), maximum_stall, seam_text(minimum_clearance), sample.wall_events,
        sample.damage_events);
}

// The per-sample bookkeeping of the traversal and the settling; false when the sample failed.
bool TerrainMetalSeamAcceptance::observe(TerrainMetalSeamServices& services,
                                         drav_host_api::LogSink&, TerrainMetalSeamSample& sample) {
    // A failed sample returns before any counter or extreme is touched.
    const auto taken = services.sample(player, *staging);
    if (!taken) return false;
    sample = *taken;
    const auto& s = *staging;
    // Projects the displacement since the start onto the direction opposite outward, whose second
    // element is the z part. With outward (1, 0), a start x of 10 and a current x of 7, progress
    // is (7 - 10) * -1 = 3. Moving away from the face makes it negative.
    const float progress = (sample.position[0] - start_x) * (-s.outward[0]) +
                           (sample.position[2] - start_z) * (-s.outward[1]);
    maximum_progress = std::max(maximum_progress, progress);
    if (progress < seam_limits::kArrivalProgress) {
        // Counts consecutive samples that gain less than kStallGain, including those that move
        // backwards. Two short gains, one good gain and another short one give stall 1, 2, 0, 1
        // and leave maximum_stall at 2.
        if (progress - last_progress < seam_limits::kStallGain) {
            stall = saturating_increment(stall);
            maximum_stall = std::max(maximum_stall, stall);
        } else {
            stall = 0;
        }
    } else {
        // Beyond the arrival distance a lack of gain is expected, since the ship is stopped there,
        // so it does not count as a stall. The maximum already recorded stays.
        stall = 0;
    }
    // Must follow the stall test, which needs the previous sample's progress. The arrival test in
    // advance() then reads this newest value.
    last_progress = progress;
    // Without a support surface under the ship, the clearance minimum and reached_upper keep their
    // earlier values. Once reached_upper is set, later samples do not clear it.
    if (sample.support_top) {
        minimum_clearance = std::min(minimum_clearance, sample.position[1] - *sample.support_top);
        if (std::fabs(*sample.support_top - s.upper_top) <= seam_limits::kRiseTolerance)
            reached_upper = true;
    }
    // Limited to the traversal so that speeds read after stop() cannot lower the retained ratio.
    if (stage == Stage::Traversing && sample.suspension_steps != 0)
        minimum_step_speed = std::min(minimum_step_speed, sample.speed);
    return true;
}

// Runs one stage step per call. True covers waiting, moving on and being finished alike, so
// completion has to be read from the stage; false means the step failed.
bool TerrainMetalSeamAcceptance::advance(TerrainMetalSeamServices& services,
                                         drav_host_api::LogSink& log) {
    switch (stage) {
        case Stage::Complete:
            return true;
        case Stage::WaitingForShip: {
            const auto in_play = services.ship_in_play(player);
            // A missing ship world and an inactive ship both mean waiting, and this wait does not
            // advance the frame count.
            if (!in_play || !*in_play) return true;
            services.suspend_bots();
            bool failed = false;
            auto target = services.resolve_target(failed);
            if (failed || !target) return false;
            const auto& s = *target;
            // The start lies kLowerDistance out from the face along outward. Both arrays hold x
            // and z, so index 1 feeds z.
            const float x = s.face[0] + s.outward[0] * seam::kLowerDistance;
            const float z = s.face[1] + s.outward[1] * seam::kLowerDistance;
            const float heading = s.heading();
            if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(heading)) return false;
            // Points against outward, towards the face, which is the direction observe() counts as
            // positive progress. An outward of (0, 1) gives a velocity of (0, -kLaunchSpeed).
            const std::array<float, 2> velocity{-seam_limits::kLaunchSpeed * s.outward[0],
                                                -seam_limits::kLaunchSpeed * s.outward[1]};
            if (!services.place(player, {x, s.lower_top + seam_limits::kHoverHeight, z}, heading,
                                velocity))
                return false;
            // Set before the first sample is checked so that an initial-speed failure can print
            // its target.
            staging = target;
            const auto first = services.sample(player, s);
            if (!first) return false;
            // Written as a negated comparison so that a NaN speed fails too.
            if (!(std::fabs(first->speed - seam_limits::kLaunchSpeed) <=
                  seam_limits::kLaunchSpeedTolerance)) {
                report_failure(log, "initial-speed", first->speed);
                return false;
            }
            // Progress is measured from the sampled position, not the requested one, so any shift
            // during placement does not count as travel.
            start_x = first->position[0];
            start_z = first->position[2];
            initial_speed = first->speed;
            // The placement sample counts as frame 1. With a limit of 3, traversal samples that
            // have not arrived raise this to 2, 3 and then 4, and the third one times out. The
            // arriving sample adds nothing.
            frames = 1;
            stage = Stage::Traversing;
            const auto arena = services.arena_id();
            return write(
                log, drav_host_api::kLogLevelInfo,
                fmt::format("[terrain-metal-seam] armed arena={} kind={} module={} "
                            "substrate={} metal={} rise={} heading={} lower={} upper={}",
                            arena ? *arena : "unknown", kind_name(s), s.module_id, s.substrate_id,
                            s.deck_id, seam_text(s.upper_top - s.lower_top), seam_text(heading),
                            seam_text(s.lower_top), seam_text(s.upper_top)));
        }
        case Stage::Traversing: {
            if (!staging) return false;
            TerrainMetalSeamSample sample;
            if (!observe(services, log, sample)) return false;
            // Arrival needs both the latest progress past the distance and the upper surface seen
            // at least once. The peak progress is not enough if the ship has slid back.
            if (last_progress < seam_limits::kArrivalProgress || !reached_upper) {
                frames = saturating_increment(frames);
                if (frames > seam_limits::kTraversalFrames) {
                    report_failure(log, "traversal-timeout", std::nullopt);
                    return false;
                }
                return true;
            }
            if (!services.stop(player)) return false;
            stage = Stage::Settling;
            // Each settling call increments before comparing, so a kSettleFrames of 4 reaches the
            // verdict on the third call.
            settle_frames = 1;
            return true;
        }
        case Stage::Settling: {
            if (!staging) return false;
            TerrainMetalSeamSample sample;
            if (!observe(services, log, sample)) return false;
            settle_frames = saturating_increment(settle_frames);
            if (settle_frames < seam_limits::kSettleFrames) return true;
            // A launch at 40 whose slowest stepping sample was 30 retains 0.75. The guard avoids
            // dividing by zero and yields a ratio of 0.
            const float retained = initial_speed > 0.0f ? minimum_step_speed / initial_speed : 0.0f;
            const float rise = staging->upper_top - staging->lower_top;
            const float suspension_rise =
                sample.suspension_steps > 0 ? sample.suspension_rise : 0.0f;
            // A ProductEdge passes this check without any suspension step. Other kinds, including
            // an unset one, need a step whose rise lies within 0.5 to 12 and also matches the
            // surface rise. A reported rise of 0.4 fails even when the surfaces differ by exactly
            // 0.4.
            const bool valid = staging->kind == TerrainMetalSeamKind::ProductEdge ||
                               (sample.suspension_steps > 0 && suspension_rise >= 0.5f &&
                                suspension_rise <= 12.0f &&
                                std::fabs(suspension_rise - rise) <= seam_limits::kRiseTolerance);
            // Traversal frames are not tested here because exceeding their limit has already ended
            // the run. Wall and damage events are taken from the final sample.
            const bool passes = valid && retained >= seam_limits::kRetainedRatio &&
                                maximum_stall <= seam_limits::kStallMaximum &&
                                minimum_clearance >= seam_limits::kClearanceMinimum &&
                                sample.wall_events == 0 && sample.damage_events == 0;
            // Reported ahead of the verdict so that a failing run also leaves its measurements.
            acceptance_measure::report(
                log, kSeamTarget, kSeamTarget,
                {{"traversalFrames", static_cast<float>(frames),
                  static_cast<float>(seam_limits::kTraversalFrames)},
                 {"retainedRatio", retained, seam_limits::kRetainedRatio},
                 {"stallMax", static_cast<float>(maximum_stall),
                  static_cast<float>(seam_limits::kStallMaximum)},
                 {"clearanceMin", minimum_clearance, seam_limits::kClearanceMinimum}});
            const auto arena = services.arena_id();
            const std::string body = evidence(arena ? *arena : "unknown", sample, retained);
            if (!passes) {
                (void)write(log, drav_host_api::kLogLevelError,
                            "[terrain-metal-seam] failed reason=invalid-evidence " + body);
                return false;
            }
            if (!write(log, drav_host_api::kLogLevelInfo, "[terrain-metal-seam] measured " + body))
                return false;
            if (!write(log, drav_host_api::kLogLevelInfo, "[terrain-metal-seam] passed " + body))
                return false;
            // Reached only after both the measured and passed lines were written.
            stage = Stage::Complete;
            return true;
        }
    }
    return false;
}

// ---- The operations over the runtime.

std::optional<bool> RuntimeTerrainMetalSeamServices::ship_in_play(drav_gameplay::PlayerId player) {
    // Empty means there is no ship world at all; false means the player has no snapshot or an
    // inactive ship.
    if (!runtime_.physical_ship_world) return std::nullopt;
    const auto snapshot = runtime_.physical_ship_world->snapshot(player.value);
    return snapshot && snapshot->active;
}

void RuntimeTerrainMetalSeamServices::suspend_bots() {
    runtime_.bots_suspended = true;
}

// Sets failed on every empty return but never clears it, so the caller must start it at false.
std::optional<TerrainMetalSeamStaging> RuntimeTerrainMetalSeamServices::resolve_target(
    bool& failed) {
    if (!runtime_.arena) {
        failed = true;
        return std::nullopt;
    }
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime_.arena->data);
    if (!scratch) {
        failed = true;
        return std::nullopt;
    }
    const auto target = seam::resolve_target(runtime_.arena->data, *scratch);
    if (!target) {
        failed = true;
        return std::nullopt;
    }
    return *target;
}

bool RuntimeTerrainMetalSeamServices::place(drav_gameplay::PlayerId player,
                                            const std::array<float, 3>& position,
                                            float heading_degrees,
                                            const std::array<float, 2>& velocity) {
    // The launch speed travels beside the velocity vector, so the caller must build that vector
    // from the same constant.
    return runtime_
        .place_terrain_metal_seam_acceptance_ship(physics_, player, position, heading_degrees,
                                                  velocity, seam_limits::kLaunchSpeed)
        .has_value();
}

bool RuntimeTerrainMetalSeamServices::stop(drav_gameplay::PlayerId player) {
    return runtime_.stop_ship_surface_attitude_acceptance(physics_, player).has_value();
}

std::optional<TerrainMetalSeamSample> RuntimeTerrainMetalSeamServices::sample(
    drav_gameplay::PlayerId player, const TerrainMetalSeamStaging& staging) {
    // The error detail is dropped here; callers learn only that no sample was taken.
    const auto taken = runtime_.terrain_metal_seam_acceptance_sample(player, staging);
    if (!taken) return std::nullopt;
    return *taken;
}

std::optional<std::string> RuntimeTerrainMetalSeamServices::arena_id() {
    if (!runtime_.arena) return std::nullopt;
    return runtime_.arena->arena_id;
}

}  // namespace drav_server::rendered
