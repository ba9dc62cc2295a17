// The ship surface attitude run's route metrics and its operations over the hosted runtime.
#include "drav_core/float_text.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/acceptance_measure.h"
#include "drav_scenario_hooks/surface_attitude_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_scenario_hooks::surface_attitude {

namespace {

using drav_core::text::shortest_float;
namespace acceptance_measure = drav_scenario_hooks::acceptance_measure;

// Log target of the lines written here. The bracketed tag in the messages is spelled out in each
// format string, so changing this constant does not change the tag.
constexpr std::string_view kTarget = "ship-surface-attitude";
// Turns tick counts into seconds for the acceleration; it has to agree with the run's fixed step
// of 1/60 second.
constexpr float kTicksPerSecond = 60.0f;

std::string f(float value) {
    return std::string(shortest_float(value).view());
}

// The length test comes first because the subtraction would wrap for a text shorter than its
// suffix.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Compares b with the room left above a, so the test itself cannot overflow: with a five below the
// maximum and b = 10, 5 < 10 yields the maximum instead of wrapping to 4.
std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
    return UINT32_MAX - a < b ? UINT32_MAX : a + b;
}

std::size_t index_of(SurfaceRoute route) {
    return static_cast<std::size_t>(route);
}

}  // namespace

// A linear search that keeps first-seen order, so the joined lists show ramps in the order the
// ship met them.
void push_unique(std::vector<std::string>& ids, std::string_view id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
}

std::string join_ids(const std::vector<std::string>& ids) {
    return fmt::format("{}", fmt::join(ids, ","));
}

// Signed difference folded into -180 to 180 degrees. fmod keeps the sign and leaves less than a
// full turn, so one correction is enough: yaw 260 against -90 gives 350, then -10. A difference
// that is not finite yields 0.
float surface_yaw_error(float yaw, float expected) noexcept {
    float error = std::fmod(yaw - expected, 360.0f);
    if (!std::isfinite(error)) return 0.0f;
    if (error > 180.0f) error -= 360.0f;
    if (error < -180.0f) error += 360.0f;
    return error;
}

SurfaceRouteMetrics SurfaceRouteMetrics::hangar() {
    SurfaceRouteMetrics metrics;
    metrics.route = "hangar";
    metrics.expected_yaw = 90.0f;
    return metrics;
}

SurfaceRouteMetrics SurfaceRouteMetrics::underpass() {
    SurfaceRouteMetrics metrics;
    metrics.route = "underpass";
    metrics.expected_yaw = -90.0f;
    return metrics;
}

// Folds one sample into the route's totals, weighted by the fixed ticks it stands for. Attitude
// and yaw are measured with or without support, hull clearance only over a support, and slope and
// settling only on a ramp with an id, hence the early returns. `ticks` must not be zero because it
// is a divisor; the run returns before sampling in that case.
void SurfaceRouteMetrics::observe(const ShipSurfaceAttitudeSample& sample, std::uint32_t ticks) {
    samples = add_saturating(samples, ticks);
    if (sample.influence_active) active = add_saturating(active, ticks);
    max_pitch = std::max(max_pitch, std::fabs(sample.pitch));
    max_roll = std::max(max_roll, std::fabs(sample.roll));
    max_angular_speed =
        std::max({max_angular_speed, std::fabs(sample.pitch_rate), std::fabs(sample.roll_rate)});
    const float n = static_cast<float>(ticks);
    // Spreads the change over the ticks between samples, so a slow frame is not mistaken for a
    // jerk: pitch going from 0.10 to 0.16 over 3 ticks counts as 0.02 per tick. The first sample
    // has nothing to compare with and adds no step.
    if (last_pitch)
        max_angular_step = std::max(max_angular_step, std::fabs(sample.pitch - *last_pitch) / n);
    if (last_roll)
        max_angular_step = std::max(max_angular_step, std::fabs(sample.roll - *last_roll) / n);
    const float seconds = n / kTicksPerSecond;
    // The change in rate is divided by seconds, not ticks: 0.3 to 0.6 over 3 ticks is 0.3 / 0.05 =
    // 6.
    if (last_pitch_rate) {
        max_angular_acceleration = std::max(
            max_angular_acceleration, std::fabs(sample.pitch_rate - *last_pitch_rate) / seconds);
    }
    if (last_roll_rate) {
        max_angular_acceleration = std::max(
            max_angular_acceleration, std::fabs(sample.roll_rate - *last_roll_rate) / seconds);
    }
    // Stored only after the comparisons above; any earlier and each sample would be compared with
    // itself.
    last_pitch = sample.pitch;
    last_roll = sample.roll;
    last_pitch_rate = sample.pitch_rate;
    last_roll_rate = sample.roll_rate;
    max_yaw_error =
        std::max(max_yaw_error, std::fabs(surface_yaw_error(sample.yaw_degrees, expected_yaw)));
    if (sample.kind == SurfaceSupportKind::None) return;
    min_hull_clearance = std::min(min_hull_clearance, sample.hull_clearance);
    if (sample.kind != SurfaceSupportKind::Ramp || !sample.support_id) return;
    // Overwritten on each ramp sample, so a capture names the ramp the ship touched last, while
    // `ramps` keeps all of them.
    last_ramp_id = std::string(*sample.support_id);
    push_unique(ramps, *sample.support_id);
    slope = add_saturating(slope, ticks);
    min_normal_error = std::min(min_normal_error, sample.normal_error_degrees);
    max_normal_error = std::max(max_normal_error, sample.normal_error_degrees);
    // Settled ticks need both a small normal error and active influence, so lying parallel to a
    // ramp without the influence does not count.
    if (sample.normal_error_degrees <= limits::kSettledNormalError && sample.influence_active) {
        settled = add_saturating(settled, ticks);
        push_unique(settled_ramps, *sample.support_id);
    }
}

// Drops the comparison base but keeps the totals and maxima. Without this, moving a ship to a new
// start would read as one huge step and acceleration.
void SurfaceRouteMetrics::forget_last_attitude() noexcept {
    last_pitch.reset();
    last_roll.reset();
    last_pitch_rate.reset();
    last_roll_rate.reset();
}

// Returns the first reason for failing, or nothing for a pass. Coverage comes first, because
// extremes taken from too few ticks prove little; then both ramps, then the motion limits.
std::optional<std::string> SurfaceRouteMetrics::require_passed(std::string_view first,
                                                               std::string_view second) const {
    // The bounds are the largest failing counts: a pass takes at least 90 sampled, 30 active, 30
    // slope and 8 settled ticks.
    if (samples <= 89) return fmt::format("sampled-only-{}", samples);
    if (active <= 29) return fmt::format("active-only-{}", active);
    if (slope <= 29) return fmt::format("slope-only-{}", slope);
    if (settled <= 7) return fmt::format("settled-only-{}", settled);
    // Ids are matched by their ending, so whatever precedes the ramp's own name does not matter.
    // Each ramp must have been touched and also settled on.
    for (const std::string_view suffix : {first, second}) {
        const auto has = [&](const std::vector<std::string>& ids) {
            return std::any_of(ids.begin(), ids.end(),
                               [&](const std::string& id) { return ends_with(id, suffix); });
        };
        if (!has(ramps)) return fmt::format("missing-ramp-{}", suffix);
        if (!has(settled_ramps)) return fmt::format("unsettled-ramp-{}", suffix);
    }
    // The one lower bound on motion: a ship that stayed level has not shown that it follows the
    // slope. The comparisons from here on are negated so that a NaN fails instead of slipping
    // through.
    if (!(std::max(max_pitch, max_roll) >= limits::kVisibleTilt)) return "no-visible-tilt";
    if (!(max_angular_speed <= limits::kAngularSpeed)) return "angular-speed";
    if (!(max_angular_acceleration <= limits::kAngularAcceleration)) return "angular-acceleration";
    if (!(max_angular_step <= limits::kAngularStep)) return "angular-step";
    if (!(min_hull_clearance >= limits::kHullClearance)) return "hull-clearance";
    if (!(max_yaw_error <= limits::kYawError)) return "yaw-error";
    return std::nullopt;
}

std::string SurfaceRouteMetrics::passed_line() const {
    return fmt::format(
        "[ship-surface-attitude] route-passed route={} samples={} active={} slope={} settled={} "
        "ramps={} settledRamps={} minNormalErrorDeg={} maxNormalErrorDeg={} maxPitchRad={} "
        "maxRollRad={} maxAngularSpeed={} maxAngularAcceleration={} maxAngularStep={} "
        "minHullClearance={} maxYawErrorDeg={}",
        route, samples, active, slope, settled, join_ids(ramps), join_ids(settled_ramps),
        f(min_normal_error), f(max_normal_error), f(max_pitch), f(max_roll), f(max_angular_speed),
        f(max_angular_acceleration), f(max_angular_step), f(min_hull_clearance), f(max_yaw_error));
}

// ---- The operations over the runtime.

bool RuntimeShipSurfaceAttitudeServices::ship_present(drav_gameplay::PlayerId player) {
    if (!runtime_.physical_ship_world) return false;
    const auto snapshot = runtime_.physical_ship_world->snapshot(player.value);
    return snapshot && snapshot->active;
}

void RuntimeShipSurfaceAttitudeServices::suspend_bots() {
    runtime_.bots_suspended = true;
}

bool RuntimeShipSurfaceAttitudeServices::stage(drav_gameplay::PlayerId player, SurfaceRoute route) {
    return stage_surface_attitude_ship(runtime_, physics_, player, route).has_value();
}

bool RuntimeShipSurfaceAttitudeServices::stop(drav_gameplay::PlayerId player) {
    return runtime_.halt_ship(physics_, player).has_value();
}

// Keeps the full sample in `last_` and returns only its position, so this must be called before
// observe(), which reads `last_` and ignores the position passed to it.
std::optional<std::array<float, 3>> RuntimeShipSurfaceAttitudeServices::sample(
    drav_gameplay::PlayerId player) {
    last_ = sample_surface_attitude(runtime_, player);
    if (!last_) return std::nullopt;
    return last_->position;
}

void RuntimeShipSurfaceAttitudeServices::observe(SurfaceRoute route, const std::array<float, 3>&,
                                                 std::uint32_t ticks) {
    if (last_) metrics_[index_of(route)].observe(*last_, ticks);
}

void RuntimeShipSurfaceAttitudeServices::reset_route(SurfaceRoute route) {
    metrics_[index_of(route)].forget_last_attitude();
}

// Reports the measured values beside their limits before judging them, so the figures are logged
// for a failing route too. Keys carry the route's name, as in "hangar-maxTilt", which keeps the
// two routes apart.
std::optional<std::string> RuntimeShipSurfaceAttitudeServices::require_passed(
    SurfaceRoute route, std::string_view first, std::string_view second) {
    const auto& m = metrics_[index_of(route)];
    const auto key = [&](std::string_view quantity) {
        return fmt::format("{}-{}", m.route, quantity);
    };
    const std::string tilt = key("maxTilt"), speed = key("maxAngularSpeed"),
                      acceleration = key("maxAngularAcceleration"), step = key("maxAngularStep"),
                      clearance = key("minHullClearance"), yaw = key("maxYawError");
    acceptance_measure::report(
        log_, kTarget, "ship-surface-attitude",
        {{tilt, std::max(m.max_pitch, m.max_roll), limits::kVisibleTilt},
         {speed, m.max_angular_speed, limits::kAngularSpeed},
         {acceleration, m.max_angular_acceleration, limits::kAngularAcceleration},
         {step, m.max_angular_step, limits::kAngularStep},
         {clearance, m.min_hull_clearance, limits::kHullClearance},
         {yaw, m.max_yaw_error, limits::kYawError}});
    return m.require_passed(first, second);
}

bool RuntimeShipSurfaceAttitudeServices::publish_passed(SurfaceRoute route) {
    return drav_host_api::LogSinkExt::log(log_, drav_host_api::kLogLevelInfo, kTarget,
                                          metrics_[index_of(route)].passed_line())
        .has_value();
}

// `route_name` labels the line while `route` selects the metrics: the underpass publishes two
// captures under different names from one set of metrics. With no ramp seen there is nothing to
// name, so the failure is logged and false ends the run.
bool RuntimeShipSurfaceAttitudeServices::publish_capture(std::string_view route_name,
                                                         SurfaceRoute route) {
    const auto& ramp = metrics_[index_of(route)].last_ramp_id;
    if (ramp.empty()) {
        report_route_failure(route_name, "capture-without-ramp");
        return false;
    }
    return drav_host_api::LogSinkExt::log(
               log_, drav_host_api::kLogLevelInfo, kTarget,
               fmt::format("[ship-surface-attitude] capture route={} ramp={}", route_name, ramp))
        .has_value();
}

// The log's answer is dropped because the run is failing anyway and a refused line would not alter
// that.
void RuntimeShipSurfaceAttitudeServices::report_route_failure(std::string_view route_name,
                                                              std::string_view reason) {
    (void)drav_host_api::LogSinkExt::log(
        log_, drav_host_api::kLogLevelError, kTarget,
        fmt::format("[ship-surface-attitude] failed route={} reason={}", route_name, reason));
}

std::optional<std::string> RuntimeShipSurfaceAttitudeServices::arena_id() {
    if (!runtime_.arena) return std::nullopt;
    return runtime_.arena->arena_id;
}

}  // namespace drav_scenario_hooks::surface_attitude
