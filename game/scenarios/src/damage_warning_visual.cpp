#include "drav_scenarios/damage_warning_visual.h"

#include "drav_scenarios/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace drav_game_product::acceptance {

namespace {

using drav_runtime::DamageWarningProfile;
using Stage = DamageWarningStage;

constexpr float kMinimumDirection = 1.1920929e-7f;
constexpr float kSqrt3 = 1.7320508f;
constexpr std::uint32_t kCaptureFrames = 72;
constexpr std::uint32_t kPassedFrames = 120;
constexpr std::uint32_t kDestroyFrames = 30;
constexpr std::uint32_t kFragmentCaptureFrames = 24;
constexpr std::uint32_t kRetiredPassedFrames = 120;

std::uint32_t saturating_increment(std::uint32_t value) noexcept {
    return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

// The larger of two floats, a NaN giving way to the other value.
float larger(float a, float b) noexcept {
    return std::fmax(a, b);
}

std::string plain(float value) {
    return std::string(text::shortest_float(value).view());
}

std::string six(float value) {
    return std::string(text::fixed_float(static_cast<double>(value), 6).view());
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
    return "healthy";
}

std::uint8_t damage_warning_severity(const DamageWarningObservation& o) noexcept {
    if (o.socket_kind == DamageWarningSocketKind::HangarRoot) return 0;
    const std::uint64_t maximum = o.socket_kind == DamageWarningSocketKind::PowerCore ? 3750 : 2500;
    if (!o.structure_present || o.progress_permille < 1000 || o.health == 0 || o.health >= maximum)
        return 0;
    return maximum * 350 < std::uint64_t{o.health} * 1000 ? 1 : 2;
}

std::optional<DamageWarningLightEvidence> tower_practical_light_evidence(
    std::span<const PracticalLightRecord> compiled,
    std::span<const PracticalLightRecord> published) {
    constexpr std::uint64_t kPublishedIdBase = 0xA000000000000000u;
    const auto finite = [](const std::array<float, 3>& v) {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    };
    std::optional<DamageWarningLightEvidence> evidence;
    for (const PracticalLightRecord& light : compiled) {
        const std::uint64_t id = light.id + kPublishedIdBase;
        const auto found = std::find_if(published.begin(), published.end(),
                                        [&](const PracticalLightRecord& p) { return p.id == id; });
        if (found == published.end()) return std::nullopt;
        const PracticalLightRecord& p = *found;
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

std::optional<DamageWarningCamera> damage_warning_camera(const std::array<float, 3>& anchor,
                                                         float base_height,
                                                         std::uint32_t grid_width,
                                                         std::uint32_t grid_height,
                                                         std::uint32_t tile_size) noexcept {
    const float width = static_cast<float>(grid_width);
    const float height = static_cast<float>(grid_height);
    const float tile = static_cast<float>(tile_size);
    const float centre_x = width * tile / 2.0f;
    const float centre_z = height * tile / 2.0f;
    float dx = centre_x - anchor[0];
    float dz = centre_z - anchor[2];
    const float length = std::sqrt(dx * dx + dz * dz);
    if (!std::isfinite(length) || length <= kMinimumDirection) return std::nullopt;
    dx /= length;
    dz /= length;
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
    camera.far_clip = larger(kSqrt3 * larger(2.0f * extent, 2400.0f) + 160.0f, 5000.0f);
    return camera;
}

std::string damage_warning_armed_line(DamageWarningProfile profile, std::string_view arena_id,
                                      const drav_runtime::DamageWarningStaging& staging,
                                      const std::array<float, 3>& anchor) {
    const bool severed = staging.variant == drav_runtime::DamageWarningStagingVariant::Severed;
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

std::string DamageWarningVisualRun::phase_line(std::string_view phase, std::uint32_t health,
                                               std::uint64_t tick, std::uint64_t active_fields,
                                               std::uint64_t fragment_fields,
                                               std::uint32_t frame) const {
    return fmt::format(
        "[damage-warning-visual] {} profile={} socket={} health={} maximumHealth={} tick={} "
        "activeFields={} fragmentFields={} lightCount={} lightId={} lightIntensity={} "
        "lightColor={},{},{} anchor={},{},{} frame={}",
        phase, damage_warning_profile_name(profile), staging.socket, health, staging.maximum_health,
        tick, active_fields, fragment_fields, light.count, light.first_id, six(light.intensity),
        six(light.color[0]), six(light.color[1]), six(light.color[2]), plain(anchor[0]),
        plain(anchor[1]), plain(anchor[2]), frame);
}

DamageWarningVisualRun::Step DamageWarningVisualRun::observe(const DamageWarningObservation& o) {
    observed = true;
    light = o.light;
    Step step;
    const std::uint8_t owner = static_cast<std::uint8_t>(staging.team + 1);
    if (profile != DamageWarningProfile::Collapse) {
        const bool critical = profile == DamageWarningProfile::Critical;
        const bool matches = o.scene_resident && o.structure_present &&
                             o.progress_permille == 1000 && o.health == staging.expected_health &&
                             o.powered == staging.powered && o.owner == owner &&
                             o.fragment_fields == 0 && o.warning_fields == (critical ? 1u : 0u) &&
                             damage_warning_severity(o) == (critical ? 2 : 0);
        if (!matches) return step;
        matching_frames = saturating_increment(matching_frames);
        const auto report = [&](std::string_view phase) {
            step.lines.push_back(
                phase_line(phase, o.health, o.tick, o.warning_fields, 0, matching_frames));
        };
        if (stage == Stage::Waiting) {
            report("ready");
            stage = Stage::Ready;
        }
        if (stage == Stage::Ready && matching_frames >= kCaptureFrames) {
            report("capture");
            stage = Stage::Captured;
        }
        if (stage != Stage::Passed && matching_frames >= kPassedFrames) {
            report("passed");
            stage = Stage::Passed;
        }
        return step;
    }

    if (stage == Stage::Waiting || stage == Stage::Ready) {
        const std::uint64_t maximum = staging.maximum_health;
        const bool matches =
            o.scene_resident && o.structure_present && o.progress_permille == 1000 &&
            o.health == staging.expected_health && o.powered && o.owner == owner &&
            o.socket_kind != DamageWarningSocketKind::HangarRoot && o.health > 0 &&
            o.health < maximum && std::uint64_t{o.health} * 1000 <= maximum * 350 &&
            o.warning_fields == 1 && o.fragment_fields == 0;
        if (!matches) return step;
        matching_frames = saturating_increment(matching_frames);
        const auto report = [&](std::string_view phase) {
            step.lines.push_back(phase_line(phase, o.health, o.tick, 1, 0, matching_frames));
        };
        if (stage == Stage::Waiting) {
            report("ready");
            stage = Stage::Ready;
        }
        if (matching_frames == kDestroyFrames) {
            report("destroy-request");
            stage = Stage::DestroyRequested;
            step.destroy_request = true;
        }
        return step;
    }

    const bool empty = !o.structure_present && o.progress_permille == 0 && o.health == 0 &&
                       !o.powered && o.warning_fields == 0;
    if (!empty || stage == Stage::Passed) return step;
    if (o.fragment_fields > 0) {
        collapse_frames = saturating_increment(collapse_frames);
        if (stage == Stage::DestroyRequested) {
            step.lines.push_back(phase_line("collapse", 0, o.tick, 0, o.fragment_fields, 1));
            stage = Stage::Collapsing;
        } else if (stage == Stage::Collapsing && collapse_frames >= kFragmentCaptureFrames) {
            step.lines.push_back(
                phase_line("capture", 0, o.tick, 0, o.fragment_fields, collapse_frames));
            stage = Stage::Captured;
        }
        return step;
    }
    if (stage == Stage::Collapsing || stage == Stage::Captured) {
        step.lines.push_back(phase_line("retired", 0, o.tick, 0, 0, collapse_frames));
        stage = Stage::Retired;
        retired_frames = 1;
    } else if (stage == Stage::Retired) {
        retired_frames = saturating_increment(retired_frames);
        if (retired_frames >= kRetiredPassedFrames) {
            step.lines.push_back(phase_line("passed", 0, o.tick, 0, 0, retired_frames));
            stage = Stage::Passed;
        }
    }
    return step;
}

}  // namespace drav_game_product::acceptance
