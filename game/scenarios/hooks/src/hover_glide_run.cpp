// The hover glide run's state machine (waiting for the ship, measuring, passed or failed), its
// evidence, its sample of the hosted runtime and its hook in the authority's frame. Every move
// goes through set_state, which writes the state line.
#include "drav_scenario_hooks/hover_glide_run.h"

#include "arena_data/collision_query.h"
#include "drav_core/float_text.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/acceptance_measure.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenarios/state_line.h"
#include "drav_server/rendered/authority.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace drav_scenario_hooks::hover_glide {

namespace {

using drav_core::text::shortest_float;

constexpr std::string_view kRun = "hover-glide";

// False means the sink did not take the line. The measured and passed lines turn that into a
// failed run; the line for a failure ignores it.
bool glide_write(drav_host_api::LogSink& log, std::uint32_t level, std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, level, kRun, line).has_value();
}

}  // namespace

std::string_view state_name(HoverGlideState state) noexcept {
    switch (state) {
        case HoverGlideState::WaitingForShip:
            return "waiting-for-ship";
        case HoverGlideState::Measuring:
            return "measuring";
        case HoverGlideState::Passed:
            return "passed";
        case HoverGlideState::Failed:
            return "failed";
    }
    return "unknown";
}

// surfaceLaunches and surfaceAirborne describe the frame of the greatest clearance, while
// finalSurfaceLaunches comes from the last sample. Reading both shows whether a launch came after
// the peak.
std::string HoverGlideMeasure::evidence(std::string_view arena, float distance,
                                        std::uint32_t final_surface_launches) const {
    const auto f = [](float value) { return std::string(shortest_float(value).view()); };
    return fmt::format(
        "arena={} frames={} distance={} startSupport={} highestSupport={} clearanceMin={} "
        "clearanceMax={} clearanceMaxBound={} clearanceMaxFrame={} clearanceMaxPosition={},{},{} "
        "clearanceMaxSupport={} surfaceLaunches={} surfaceAirborne={} finalSurfaceLaunches={}",
        arena, frames, f(distance), f(start_support), f(highest_support), f(clearance_min),
        f(clearance_max), f(limits::kClearanceMaximumBound), clearance_max_frame,
        f(clearance_max_position[0]), f(clearance_max_position[1]), f(clearance_max_position[2]),
        f(clearance_max_support), surface_launches, surface_airborne ? "true" : "false",
        final_surface_launches);
}

// All limits are inclusive and every one must hold. A NaN start support, which stands for no
// surface under the ship at the start, is rejected by isfinite. The launch count must equal the
// limit both at the peak and at the end, so an extra launch after the peak fails the run.
bool HoverGlideMeasure::passes(float distance,
                               std::uint32_t final_surface_launches) const noexcept {
    return std::isfinite(start_support) && start_support <= limits::kStartSupportMaximum &&
           highest_support >= limits::kHighestSupportMinimum &&
           clearance_min >= limits::kClearanceMinimum &&
           clearance_max <= limits::kClearanceMaximumBound && surface_airborne &&
           surface_launches == limits::kSurfaceLaunches &&
           final_surface_launches == limits::kSurfaceLaunches &&
           distance >= limits::kDistanceMinimum;
}

// The state changes before the line is written, so the move stands even when this returns false;
// the result speaks only of the log.
bool HoverGlideRun::set_state(drav_host_api::LogSink& log, HoverGlideState next) {
    const HoverGlideState previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kRun, state_name(previous), state_name(next));
}

// The result is false in every case, which lets callers end a step with "return fail(log)".
bool HoverGlideRun::fail(drav_host_api::LogSink& log) {
    // The run fails whether or not the log takes the state line.
    (void)set_state(log, HoverGlideState::Failed);
    return false;
}

// One step per match-phase tick. True means go on, whether waiting, measuring or already passed;
// false means failed, and a failed run keeps answering false without sampling again.
bool HoverGlideRun::advance(HoverGlideSampler& sampler, drav_host_api::LogSink& log) {
    switch (state_) {
        case HoverGlideState::Passed:
            return true;
        case HoverGlideState::Failed:
            return false;
        case HoverGlideState::WaitingForShip: {
            // An inactive ship is waited for, but an active one that cannot be sampled fails the
            // run. With armor at 0, for example, a ship whose snapshot is still active gets past
            // this line and fails on the next.
            if (!sampler.ship_active(player_)) return true;
            const auto first = sampler.sample(player_);
            if (!first) return fail(log);
            measure_.start_x = first->position[0];
            measure_.start_z = first->position[2];
            // No support at the start does not stop the run here: the NaN is carried along and
            // passes rejects it at the end, so the evidence still gets written.
            measure_.start_support =
                first->support_top.value_or(std::numeric_limits<float>::quiet_NaN());
            // The first sample only fixes the starting point and is not counted as a frame;
            // measuring begins with the next call.
            if (!set_state(log, HoverGlideState::Measuring)) return fail(log);
            return true;
        }
        case HoverGlideState::Measuring: {
            // ship_active is not asked again, so a ship lost while measuring is a failure and not
            // a new wait.
            const auto sample = sampler.sample(player_);
            if (!sample) return fail(log);
            return measure_frame(*sample, sampler, log);
        }
    }
    return fail(log);
}

// Folds one sample into the running extremes and, on the last frame, writes the evidence and
// settles the run.
bool HoverGlideRun::measure_frame(const HoverGlideSample& sample, HoverGlideSampler& sampler,
                                  drav_host_api::LogSink& log) {
    auto& m = measure_;
    // Stops at the largest value instead of wrapping to 0, which would start the count over.
    if (m.frames != std::numeric_limits<std::uint32_t>::max()) ++m.frames;
    // A frame without support still counts towards the sample total but leaves clearance and
    // support untouched.
    if (sample.support_top) {
        const float support = *sample.support_top;
        // Height of the ship's position above the surface: a ship at 12.5 over a top of 10 has a
        // clearance of 2.5.
        const float clearance = sample.position[1] - support;
        m.highest_support = std::max(m.highest_support, support);
        m.clearance_min = std::min(m.clearance_min, clearance);
        if (clearance > m.clearance_max) {  // an equal later maximum keeps the earlier one
            m.clearance_max = clearance;
            m.clearance_max_frame = m.frames;
            m.clearance_max_position = sample.position;
            m.clearance_max_support = support;
            // Launch count and airborne flag are those of the peak frame only. Being airborne in
            // some other frame does not satisfy passes.
            m.surface_launches = sample.surface_launch_count;
            m.surface_airborne = sample.surface_airborne;
        }
    }
    // The count was raised above, so the call that brings it to kSamples is the one that goes on
    // to the verdict.
    if (m.frames < limits::kSamples) return true;
    // Straight horizontal distance from start to last position, not the path flown: offsets of 3
    // and 4 give 5, and a ship that circles back to its start gives 0.
    const float dx = sample.position[0] - m.start_x;
    const float dz = sample.position[2] - m.start_z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    const std::string arena = sampler.arena_id().value_or("unknown");
    const std::string text = m.evidence(arena, distance, sample.surface_launch_count);
    // Reports measured values beside their limits, but the verdict comes from passes. The launch
    // counts and the airborne flag are judged there and have no row here.
    drav_scenario_hooks::acceptance_measure::report(
        log, kRun, kRun,
        {{"startSupport", m.start_support, limits::kStartSupportMaximum},
         {"highestSupport", m.highest_support, limits::kHighestSupportMinimum},
         {"clearanceMin", m.clearance_min, limits::kClearanceMinimum},
         {"clearanceMax", m.clearance_max, limits::kClearanceMaximumBound},
         {"distance", distance, limits::kDistanceMinimum}});
    if (!glide_write(log, 1, "[hover-glide] measured " + text)) return fail(log);
    if (m.passes(distance, sample.surface_launch_count)) {
        // The passed line must be in the log before the state moves, so a sink that refuses it
        // turns a good measurement into a failed run.
        if (!glide_write(log, 1, "[hover-glide] passed " + text)) return fail(log);
        if (!set_state(log, HoverGlideState::Passed)) return fail(log);
        return true;
    }
    (void)glide_write(log, 3, "[hover-glide] failed reason=invalid-evidence " + text);
    return fail(log);
}

// Reads one ship out of the runtime without changing it. A missing arena, a ship that is absent,
// inactive or without armor, and a failed collision query are separate errors; finding no support
// is not presented as any of them.
std::expected<HoverGlideSample, drav_runtime::PhysicalShipWorldUpdateError> sample_runtime_ship(
    const drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player) {
    using Error = drav_runtime::PhysicalShipWorldUpdateError;
    using Kind = drav_runtime::PhysicalShipWorldUpdateErrorKind;
    // Terrain and static structures, as the hover model's support.
    constexpr std::uint32_t kSupportCategories = 3;
    if (!runtime.arena) return std::unexpected(Error::of(Kind::InvalidAcceptancePosition));
    const auto missing = std::unexpected(Error::of(Kind::MissingPlayer));
    // The range test comes before the slot is indexed, so an id beyond the ship slots counts as a
    // missing player.
    if (!runtime.physical_ship_world || player.value >= drav_runtime::kShipSlots) return missing;
    const auto& slot = runtime.physical_ship_world->ships[player.value];
    // The negated comparison also turns away an armor value that is NaN.
    if (!slot || !slot->active || !(slot->vitality.armor > 0.0f)) return missing;
    const auto& ship = *slot;
    const auto& position = ship.transform.position;
    const auto& arena = runtime.arena->data;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    if (!scratch) {
        auto error = Error::of(Kind::Arena);
        error.arena = scratch.error();
        return std::unexpected(error);
    }
    arena_data::ArenaSupportQuery query;
    query.center_x = position.x();
    query.center_z = position.z();
    // Half extents, so the footprint is a square with sides of twice this value, centred on the
    // ship.
    query.half_extent_x = limits::kFootprintHalfExtent;
    query.half_extent_z = limits::kFootprintHalfExtent;
    query.category_mask = kSupportCategories;
    // The limit moves with the ship: surfaces higher than its position plus the reach are not to
    // be taken for what it hovers over.
    query.maximum_top = position.y() + limits::kSupportReach;
    query.include_overhead_structures = false;
    const auto top = scratch->support_surface_top_within_including_terrain(arena, query);
    if (!top) {
        auto error = Error::of(Kind::Arena);
        error.arena = top.error();
        return std::unexpected(error);
    }
    HoverGlideSample sample;
    sample.support_top = *top;
    sample.position = {position.x(), position.y(), position.z()};
    sample.surface_launch_count = ship.hover.surface_launch_count;
    sample.surface_airborne = ship.hover.surface_airborne;
    return sample;
}

// A looser test than sample makes: neither the armor nor the arena is looked at, so true here does
// not promise a sample.
bool RuntimeHoverGlideSampler::ship_active(drav_gameplay::PlayerId player) {
    if (!runtime_.physical_ship_world) return false;
    const auto snapshot = runtime_.physical_ship_world->snapshot(player.value);
    return snapshot && snapshot->active;
}

// The kind of error is dropped, since the run treats each one alike: no sample, no pass.
std::optional<HoverGlideSample> RuntimeHoverGlideSampler::sample(drav_gameplay::PlayerId player) {
    auto sampled = sample_runtime_ship(runtime_, player);
    if (!sampled) return std::nullopt;
    return *sampled;
}

// Without an arena the evidence names it "unknown".
std::optional<std::string> RuntimeHoverGlideSampler::arena_id() {
    if (!runtime_.arena) return std::nullopt;
    return runtime_.arena->arena_id;
}

namespace {

// The run's step in the hosted authority's frame: in the match phase only; a failed step ends
// the frame with the authority's HoverGlide error.
class HoverGlideAuthorityHook final : public drav_server::rendered::AuthorityHook {
  public:
    // Shared ownership keeps the run alive for at least as long as the hook that steps it.
    explicit HoverGlideAuthorityHook(std::shared_ptr<HoverGlideRun> run) : run_(std::move(run)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;

  private:
    std::shared_ptr<HoverGlideRun> run_;
};

}  // namespace

std::expected<void, drav_server::rendered::RenderedServerAuthorityError>
HoverGlideAuthorityHook::on_tick(const drav_server::rendered::AuthorityView& view,
                                 drav_server::rendered::AuthorityActions& actions) {
    using drav_server::rendered::RenderedServerAuthorityError;
    // Ticks outside the match phase do not reach the run, so they add no frames to the
    // measurement.
    if (!view.match_phase) return {};
    // A new sampler each tick is enough, because everything that must last between ticks lives in
    // the run.
    RuntimeHoverGlideSampler sampler(view.runtime);
    // A failed run answers false on every later call, so each further match-phase tick reports
    // this error again.
    if (!run_->advance(sampler, actions.log))
        return std::unexpected(
            RenderedServerAuthorityError::of(RenderedServerAuthorityError::Kind::HoverGlide));
    return {};
}

// Gives back the run so that the caller can follow its state, or the authority's error when the
// installation fails.
std::expected<std::shared_ptr<HoverGlideRun>, drav_server::rendered::RenderedServerAuthorityError>
arm_hover_glide(drav_server::rendered::RenderedServerAuthority& server) {
    return install_owner_run<HoverGlideAuthorityHook, HoverGlideRun>(server);
}

}  // namespace drav_scenario_hooks::hover_glide
