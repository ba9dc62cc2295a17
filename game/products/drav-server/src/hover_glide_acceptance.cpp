/*
 * Measures one ship's glide over a fixed number of samples and judges it against limits. advance
 * is called repeatedly: phase 0 waits for an active ship and stores its start, phase 1 gathers
 * support height, clearance and launch data, and phase 2 means passed. At the sample limit it logs
 * the evidence and asks passes for the verdict. A true result means waiting, measuring or passed;
 * false means a missing sample, a failed log write or a failed verdict. The runtime sampler
 * supplies the readings through the HoverGlideSampler interface.
 */
#include "drav_server/rendered/hover_glide_acceptance.h"

#include "drav_server/rendered/acceptance_measure.h"

#include "drav_runtime/runtime.h"
#include "drav_scenarios/text.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace drav_server::rendered {
namespace {

using drav_game_product::text::shortest_float;
namespace glide_limits = hover_glide_limits;

bool glide_write(drav_host_api::LogSink& log, std::uint32_t level, std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, level, "hover-glide", line).has_value();
}

}  // namespace

std::string HoverGlideAcceptance::evidence(std::string_view arena, float distance,
                                           std::uint32_t final_surface_launches) const {
    const auto f = [](float value) { return std::string(shortest_float(value).view()); };
    return fmt::format(
        "arena={} frames={} distance={} startSupport={} highestSupport={} clearanceMin={} "
        "clearanceMax={} clearanceMaxBound={} clearanceMaxFrame={} clearanceMaxPosition={},{},{} "
        "clearanceMaxSupport={} surfaceLaunches={} surfaceAirborne={} finalSurfaceLaunches={}",
        arena, frames, f(distance), f(start_support), f(highest_support), f(clearance_min),
        f(clearance_max), f(glide_limits::kClearanceMaximumBound), clearance_max_frame,
        f(clearance_max_position[0]), f(clearance_max_position[1]), f(clearance_max_position[2]),
        f(clearance_max_support), surface_launches, surface_airborne ? "true" : "false",
        final_surface_launches);
}

// NaN fails these comparisons, so an undefined measurement cannot pass. The launch count has to
// match exactly twice, at the frame of greatest clearance and at the last one, so a launch counted
// after the peak fails the run.
bool HoverGlideAcceptance::passes(float distance,
                                  std::uint32_t final_surface_launches) const noexcept {
    return std::isfinite(start_support) && start_support <= glide_limits::kStartSupportMaximum &&
           highest_support >= glide_limits::kHighestSupportMinimum &&
           clearance_min >= glide_limits::kClearanceMinimum &&
           clearance_max <= glide_limits::kClearanceMaximumBound && surface_airborne &&
           surface_launches == glide_limits::kSurfaceLaunches &&
           final_surface_launches == glide_limits::kSurfaceLaunches &&
           distance >= glide_limits::kDistanceMinimum;
}

bool HoverGlideAcceptance::advance(HoverGlideSampler& sampler, drav_host_api::LogSink& log) {
    if (phase == 2) return true;
    if (phase == 0) {
        // An inactive ship is not a failure here; the start is taken from the first call that
        // finds it active, and that sample is not counted in frames.
        if (!sampler.ship_active(player)) return true;
        const auto first = sampler.sample(player);
        if (!first) return false;
        start_x = first->position[0];
        start_z = first->position[2];
        // No support at the start leaves NaN, which lets the run continue but fails isfinite in
        // passes.
        start_support = first->support_top.value_or(std::numeric_limits<float>::quiet_NaN());
        phase = 1;
        return true;
    }
    const auto sample = sampler.sample(player);
    if (!sample) return false;
    if (frames != std::numeric_limits<std::uint32_t>::max()) ++frames;
    // Frames without support count towards the limit but leave the extremes alone. Height 5.0 over
    // a top at 2.0 is a clearance of 3.0.
    if (sample->support_top) {
        const float support = *sample->support_top;
        const float clearance = sample->position[1] - support;
        highest_support = std::max(highest_support, support);
        clearance_min = std::min(clearance_min, clearance);
        if (clearance > clearance_max) {  // an equal later maximum keeps the earlier one
            clearance_max = clearance;
            clearance_max_frame = frames;
            clearance_max_position = sample->position;
            clearance_max_support = support;
            // Launch data is taken together with the peak, so passes can tell whether the ship was
            // surface-airborne at its greatest clearance.
            surface_launches = sample->surface_launch_count;
            surface_airborne = sample->surface_airborne;
        }
    }
    if (frames < glide_limits::kSamples) return true;
    // Straight horizontal distance between the first and last positions, not path length; height
    // is left out. dx 3 and dz 4 give 5.
    const float dx = sample->position[0] - start_x;
    const float dz = sample->position[2] - start_z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    const std::string arena = sampler.arena_id().value_or("unknown");
    const std::string text = evidence(arena, distance, sample->surface_launch_count);
    acceptance_measure::report(
        log, "hover-glide", "hover-glide",
        {{"startSupport", start_support, glide_limits::kStartSupportMaximum},
         {"highestSupport", highest_support, glide_limits::kHighestSupportMinimum},
         {"clearanceMin", clearance_min, glide_limits::kClearanceMinimum},
         {"clearanceMax", clearance_max, glide_limits::kClearanceMaximumBound},
         {"distance", distance, glide_limits::kDistanceMinimum}});
    // Written before the verdict so the figures are in the log for a failing run too; a failed
    // write fails the run.
    if (!glide_write(log, 1, "[hover-glide] measured " + text)) return false;
    if (passes(distance, sample->surface_launch_count)) {
        if (!glide_write(log, 1, "[hover-glide] passed " + text)) return false;
        phase = 2;
        return true;
    }
    (void)glide_write(log, 3, "[hover-glide] failed reason=invalid-evidence " + text);
    return false;
}

bool RuntimeHoverGlideSampler::ship_active(drav_gameplay::PlayerId player) {
    if (!runtime_.physical_ship_world) return false;
    const auto snapshot = runtime_.physical_ship_world->snapshot(player.value);
    return snapshot && snapshot->active;
}

std::optional<HoverGlideSample> RuntimeHoverGlideSampler::sample(drav_gameplay::PlayerId player) {
    const auto sampled = runtime_.hover_glide_acceptance_sample(player);
    if (!sampled) return std::nullopt;
    // Filled by position, so the order must follow the fields of HoverGlideSample.
    return HoverGlideSample{sampled->support_top, sampled->position, sampled->surface_launch_count,
                            sampled->surface_airborne};
}

std::optional<std::string> RuntimeHoverGlideSampler::arena_id() {
    if (!runtime_.arena) return std::nullopt;
    return runtime_.arena->arena_id;
}

}  // namespace drav_server::rendered
