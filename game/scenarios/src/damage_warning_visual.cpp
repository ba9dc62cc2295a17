/*
 * Runs a check of a damaged structure's warning visual as a frame-by-frame state machine that
 * reports its progress in log lines. arm stores the staging and the anchor and moves the run from
 * Staging to Waiting; observe then takes one observation per call and hands it to the collapse
 * path for the Collapse profile, or to the picture path otherwise. Both paths count frames that
 * fit the expected picture and write a phase line before each move. The returned Step says whether
 * a write failed and whether the structure should now be destroyed. Free functions work out
 * severity, light evidence and camera.
 */
#include "drav_scenarios/damage_warning_visual.h"

#include "drav_core/float_text.h"
#include "drav_scenarios/state_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace drav_game_product::acceptance {

namespace {

using drav_scenarios::structure_staging::DamageWarningProfile;
using WarningStage = DamageWarningStage;

constexpr float kMinimumDirection = 1.1920929e-7f;
constexpr float kSqrt3 = 1.7320508f;
// Picture runs capture on matching frame 72 and pass on matching frame 120, both counted from the
// first match and not from arming.
constexpr std::uint32_t kCaptureFrames = 72;
constexpr std::uint32_t kWarningPassedFrames = 120;
// The collapse run has its own limits: 30 intact frames before the destroy request, 24 frames with
// fragments before the capture, and 120 frames without fragments before it passes.
constexpr std::uint32_t kDestroyFrames = 30;
constexpr std::uint32_t kFragmentCaptureFrames = 24;
constexpr std::uint32_t kRetiredPassedFrames = 120;

// Stops at the maximum instead of wrapping to 0, so a counter that has reached a frame limit
// cannot fall below it again in a long run.
std::uint32_t saturating_next(std::uint32_t value) noexcept {
    return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

// The larger of two floats, a NaN giving way to the other value.
float larger(float a, float b) noexcept {
    return std::fmax(a, b);
}

// Gives the shortest text, used for anchor coordinates; light values go through six, which keeps
// six decimals.
std::string plain(float value) {
    return std::string(drav_core::text::shortest_float(value).view());
}

std::string six(float value) {
    return std::string(drav_core::text::fixed_float(static_cast<double>(value), 6).view());
}

// Folds the sink's result into a bool. Callers skip the state move when it is false, so a lost
// phase line leaves the state as it was.
bool write_warning_line(drav_host_api::LogSink& log, std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, 1, kDamageWarningVisualTarget, line).has_value();
}

}  // namespace

std::string_view damage_warning_profile_name(DamageWarningProfile profile) noexcept {
    switch (profile) {
        case DamageWarningProfile::Healthy:
            return "healthy";
        case DamageWarningProfile::Critical:
            return "critical";
        case DamageWarningProfile::Collapse:
            return "collapse";
        case DamageWarningProfile::Disconnected:
            return "disconnected";
    }
    // Reached only by a value outside the enumerators, which then reads as healthy.
    return "healthy";
}

// Gives 0 for no warning, 1 for damage that leaves more than 35 percent of full health, and 2 at
// or below that. A missing, unfinished, dead or undamaged structure gives 0.
std::uint8_t damage_warning_severity(const DamageWarningObservation& o) noexcept {
    if (o.socket_kind == DamageWarningSocketKind::HangarRoot) return 0;
    // Full health is chosen by socket kind, not read from the observation; kinds other than
    // HangarRoot and PowerCore use 2500.
    const std::uint64_t maximum = o.socket_kind == DamageWarningSocketKind::PowerCore ? 3750 : 2500;
    if (!o.structure_present || o.progress_permille < 1000 || o.health == 0 || o.health >= maximum)
        return 0;
    // Cross-multiplying in 64 bits avoids both rounding and overflow. With a maximum of 2500 the
    // product is 875000, so health 876 gives 1 and health 875 gives 2.
    return maximum * 350 < std::uint64_t{o.health} * 1000 ? 1 : 2;
}

// Pairs each compiled light with its published copy and returns nothing as soon as one is missing
// or differs. The id, intensity and colour come from the first compiled light's copy, and the
// count covers all of them. An empty compiled list also gives nothing; extra published lights are
// ignored.
std::optional<DamageWarningLightEvidence> tower_practical_light_evidence(
    std::span<const PracticalLightRecord> compiled,
    std::span<const PracticalLightRecord> published) {
    constexpr std::uint64_t kPublishedIdBase = 0xA000000000000000u;
    const auto finite = [](const std::array<float, 3>& v) {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    };
    std::optional<DamageWarningLightEvidence> evidence;
    for (const PracticalLightRecord& light : compiled) {
        // Published ids are the compiled ids plus this base, so compiled id 5 is looked up as
        // 0xA000000000000005.
        const std::uint64_t id = light.id + kPublishedIdBase;
        const auto found = std::find_if(published.begin(), published.end(),
                                        [&](const PracticalLightRecord& p) { return p.id == id; });
        if (found == published.end()) return std::nullopt;
        const PracticalLightRecord& p = *found;
        // Geometry and colour must match exactly, without a tolerance. Intensity is not compared
        // with the compiled value; it only has to be finite and above zero.
        if (p.kind != light.kind || p.position != light.position ||
            p.direction != light.direction || p.range != light.range || p.cone != light.cone ||
            p.auxiliary != light.auxiliary || !finite(p.color) || p.color != light.color ||
            !std::isfinite(p.intensity) || !(p.intensity > 0.0f))
            return std::nullopt;
        if (!evidence) {
            evidence = DamageWarningLightEvidence{0, id, p.intensity, p.color};
        }
        ++evidence->count;
    }
    return evidence;
}

// Places the eye on the side of the anchor that faces the middle of the grid, shifted sideways and
// raised, and aims at a point 55 percent of the way up from the base. For an anchor at (200, 150,
// 500), base 0 and a 1000 by 1000 area, the rise is 150, the scale 2, the target height 82.5 and
// the eye (520, 206.5, 628).
std::optional<DamageWarningCamera> damage_warning_camera(const std::array<float, 3>& anchor,
                                                         float base_height,
                                                         std::uint32_t grid_width,
                                                         std::uint32_t grid_height,
                                                         std::uint32_t tile_size) noexcept {
    // Converting before multiplying keeps the grid extent out of 32-bit integer arithmetic, where
    // it could wrap.
    const float width = static_cast<float>(grid_width);
    const float height = static_cast<float>(grid_height);
    const float tile = static_cast<float>(tile_size);
    const float centre_x = width * tile / 2.0f;
    const float centre_z = height * tile / 2.0f;
    float dx = centre_x - anchor[0];
    float dz = centre_z - anchor[2];
    const float length = std::sqrt(dx * dx + dz * dz);
    // An anchor at the centre has no direction to normalise, and a NaN or infinite length is just
    // as unusable; both give no camera.
    if (!std::isfinite(length) || length <= kMinimumDirection) return std::nullopt;
    dx /= length;
    dz /= length;
    // The floor of 1 covers an anchor at or below the base, and a NaN height as well.
    const float rise = larger(anchor[1] - base_height, 1.0f);
    const float target_y = base_height + 0.55f * rise;
    const float scale = larger(rise / 75.0f, 1.0f);
    DamageWarningCamera camera;
    camera.target = {anchor[0], target_y, anchor[2]};
    camera.eye = {anchor[0] + scale * (160.0f * dx - 64.0f * dz), target_y + 62.0f * scale,
                  anchor[2] + scale * (64.0f * dx + 160.0f * dz)};
    camera.vertical_fov_degrees = 34.0f;
    camera.near_clip = 0.1f;
    const float extent = larger(larger(width * tile, height * tile), 1.0f);
    // Far clip grows with the larger side but is at least 5000: a side of 1000 yields about 4317
    // and is lifted to 5000, while 2000 yields about 7088.
    camera.far_clip = larger(kSqrt3 * larger(2.0f * extent, 2400.0f) + 160.0f, 5000.0f);
    return camera;
}

std::string damage_warning_armed_line(
    DamageWarningProfile profile, std::string_view arena_id,
    const drav_scenarios::structure_staging::DamageWarningStaging& staging,
    const std::array<float, 3>& anchor) {
    const bool severed =
        staging.variant == drav_scenarios::structure_staging::DamageWarningStagingVariant::Severed;
    return fmt::format(
        "[damage-warning-visual] armed profile={} arena={} socket={} health={} maximumHealth={} "
        "anchor={},{},{} owner={} structure={} expectedPowered={} severedUpstream={}",
        damage_warning_profile_name(profile), arena_id, staging.socket, staging.expected_health,
        staging.maximum_health, plain(anchor[0]), plain(anchor[1]), plain(anchor[2]),
        staging.team + 1,
        staging.kind == drav_simulation::power_grid::PowerGridStructureKind::Relay ? "Relay"
                                                                                   : "PowerCore",
        staging.powered ? "true" : "false",
        severed ? fmt::format("Some({})", staging.severed_support_socket) : std::string("None"));
}

// Reads light_ and anchor_ from the run, so observe must have stored the current light before a
// phase is reported.
std::string DamageWarningVisualRun::phase_line(std::string_view phase, std::uint32_t health,
                                               std::uint64_t tick, std::uint64_t active_fields,
                                               std::uint64_t fragment_fields,
                                               std::uint32_t frame) const {
    return fmt::format(
        "[damage-warning-visual] {} profile={} socket={} health={} maximumHealth={} tick={} "
        "activeFields={} fragmentFields={} lightCount={} lightId={} lightIntensity={} "
        "lightColor={},{},{} anchor={},{},{} frame={}",
        phase, damage_warning_profile_name(profile_), staging_.socket, health,
        staging_.maximum_health, tick, active_fields, fragment_fields, light_.count,
        light_.first_id, six(light_.intensity), six(light_.color[0]), six(light_.color[1]),
        six(light_.color[2]), plain(anchor_[0]), plain(anchor_[1]), plain(anchor_[2]), frame);
}

std::string_view state_name(DamageWarningStage state) noexcept {
    switch (state) {
        case WarningStage::Staging:
            return "staging";
        case WarningStage::Waiting:
            return "waiting";
        case WarningStage::Ready:
            return "ready";
        case WarningStage::DestroyRequested:
            return "destroy-requested";
        case WarningStage::Collapsing:
            return "collapsing";
        case WarningStage::Captured:
            return "captured";
        case WarningStage::Retired:
            return "retired";
        case WarningStage::Passed:
            return "passed";
    }
    return "unknown";
}

// The state changes before the line is written, so a false result means the move happened but was
// not logged.
bool DamageWarningVisualRun::set_state(drav_host_api::LogSink& log, DamageWarningStage next) {
    const WarningStage previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kDamageWarningVisualTarget, state_name(previous),
                                            state_name(next));
}

bool DamageWarningVisualRun::arm(
    drav_host_api::LogSink& log, std::string_view arena_id,
    const drav_scenarios::structure_staging::DamageWarningStaging& staging,
    const std::array<float, 3>& anchor) {
    // Arming works only from Staging, so a second call after a successful one is refused and keeps
    // the first staging.
    if (state_ != WarningStage::Staging) return false;
    staging_ = staging;
    anchor_ = anchor;
    if (!write_warning_line(log, damage_warning_armed_line(profile_, arena_id, staging, anchor)))
        return false;
    return set_state(log, WarningStage::Waiting);
}

DamageWarningVisualRun::Step DamageWarningVisualRun::observe(drav_host_api::LogSink& log,
                                                             const DamageWarningObservation& o) {
    if (state_ == WarningStage::Staging) return {};
    observed_ = true;
    // Stored for every observation, matching or not, because the phase lines print it.
    light_ = o.light;
    if (profile_ != DamageWarningProfile::Collapse) return observe_picture(log, o);
    return observe_collapse(log, o);
}

// Handles the profiles whose structure stays intact. A frame that does not match is skipped
// without resetting the count, so the matching frames need not be consecutive.
DamageWarningVisualRun::Step DamageWarningVisualRun::observe_picture(
    drav_host_api::LogSink& log, const DamageWarningObservation& o) {
    Step step;
    const std::uint8_t owner = static_cast<std::uint8_t>(staging_.team + 1);
    const bool critical = profile_ == DamageWarningProfile::Critical;
    // Critical expects exactly one warning field and severity 2; the other profiles here expect no
    // field and severity 0.
    const bool matches = o.scene_resident && o.structure_present && o.progress_permille == 1000 &&
                         o.health == staging_.expected_health && o.powered == staging_.powered &&
                         o.owner == owner && o.fragment_fields == 0 &&
                         o.warning_fields == (critical ? 1u : 0u) &&
                         damage_warning_severity(o) == (critical ? 2 : 0);
    if (!matches) return step;
    matching_frames_ = saturating_next(matching_frames_);
    // The phase's line, then the move.
    const auto report = [&](std::string_view phase, WarningStage next) {
        return write_warning_line(log, phase_line(phase, o.health, o.tick, o.warning_fields, 0,
                                                  matching_frames_)) &&
               set_state(log, next);
    };
    // The three checks run in order and stop at the first failure, so one call cannot report a
    // later phase after an earlier one failed.
    if (state_ == WarningStage::Waiting && !report("ready", WarningStage::Ready))
        step.failed = true;
    if (!step.failed && state_ == WarningStage::Ready && matching_frames_ >= kCaptureFrames &&
        !report("capture", WarningStage::Captured))
        step.failed = true;
    if (!step.failed && state_ != WarningStage::Passed &&
        matching_frames_ >= kWarningPassedFrames && !report("passed", WarningStage::Passed))
        step.failed = true;
    return step;
}

DamageWarningVisualRun::Step DamageWarningVisualRun::observe_collapse(
    drav_host_api::LogSink& log, const DamageWarningObservation& o) {
    Step step;
    const std::uint8_t owner = static_cast<std::uint8_t>(staging_.team + 1);
    if (state_ == WarningStage::Waiting || state_ == WarningStage::Ready) {
        const std::uint64_t maximum = staging_.maximum_health;
        // Health exactly at 35 percent still counts, the same limit at which
        // damage_warning_severity starts to return 2.
        const bool matches =
            o.scene_resident && o.structure_present && o.progress_permille == 1000 &&
            o.health == staging_.expected_health && o.powered && o.owner == owner &&
            o.socket_kind != DamageWarningSocketKind::HangarRoot && o.health > 0 &&
            o.health < maximum && std::uint64_t{o.health} * 1000 <= maximum * 350 &&
            o.warning_fields == 1 && o.fragment_fields == 0;
        if (!matches) return step;
        matching_frames_ = saturating_next(matching_frames_);
        const auto report = [&](std::string_view phase, WarningStage next) {
            return write_warning_line(
                       log, phase_line(phase, o.health, o.tick, 1, 0, matching_frames_)) &&
                   set_state(log, next);
        };
        if (state_ == WarningStage::Waiting && !report("ready", WarningStage::Ready)) {
            step.failed = true;
            return step;
        }
        // The 30th match moves the state out of Ready, so this branch is not entered again and
        // destruction is requested at most once.
        if (matching_frames_ == kDestroyFrames) {
            if (!report("destroy-request", WarningStage::DestroyRequested)) {
                step.failed = true;
                return step;
            }
            // Set only after both the phase line and the state line have been written.
            step.destroy_request = true;
        }
        return step;
    }

    // After the request, frames count only once the socket is fully cleared; until then the run
    // waits without failing.
    const bool empty = !o.structure_present && o.progress_permille == 0 && o.health == 0 &&
                       !o.powered && o.warning_fields == 0;
    if (!empty || state_ == WarningStage::Passed) return step;
    const auto report = [&](std::string_view phase, std::uint64_t fragments, std::uint32_t frame,
                            WarningStage next) {
        if (!write_warning_line(log, phase_line(phase, 0, o.tick, 0, fragments, frame)) ||
            !set_state(log, next))
            step.failed = true;
    };
    if (o.fragment_fields > 0) {
        collapse_frames_ = saturating_next(collapse_frames_);
        if (state_ == WarningStage::DestroyRequested) {
            // The first cleared frame with fragments starts the collapse; the capture follows once
            // 24 such frames have been counted.
            report("collapse", o.fragment_fields, 1, WarningStage::Collapsing);
        } else if (state_ == WarningStage::Collapsing &&
                   collapse_frames_ >= kFragmentCaptureFrames) {
            report("capture", o.fragment_fields, collapse_frames_, WarningStage::Captured);
        }
        return step;
    }
    // Fragments may vanish before the capture limit, so retirement is accepted from Collapsing as
    // well as from Captured.
    if (state_ == WarningStage::Collapsing || state_ == WarningStage::Captured) {
        // The retiring frame counts as the first of the 120, so 119 more cleared frames without
        // fragments are needed to pass.
        retired_frames_ = 1;
        report("retired", 0, collapse_frames_, WarningStage::Retired);
    } else if (state_ == WarningStage::Retired) {
        retired_frames_ = saturating_next(retired_frames_);
        if (retired_frames_ >= kRetiredPassedFrames)
            report("passed", 0, retired_frames_, WarningStage::Passed);
    }
    return step;
}

}  // namespace drav_game_product::acceptance
