/*
 * Takes a viewer camera through six phases around a chosen window and checks the streaming
 * evidence of each frame: a far stand, a nearer wait, an approach, a close hold, a retreat and a
 * far stand again. Each report first rejects stale or out-of-limit frames, then logs a sample,
 * then decides whether the phase is over. Standing phases need a run of ready frames, moving
 * phases only a number of frames. The evidence saved at the end of the first phase is what the
 * second measures its uploads against.
 */
#include "drav_scenarios/sector_residency.h"

#include "drav_core/float_text.h"
#include "drav_scenarios/state_line.h"

#include <fmt/format.h>

#include <algorithm>

namespace drav_game_product {

namespace {

constexpr std::uint32_t kScenarioFailed = 84;
// One more than the 180 steps of the path: samples use frames 0 to 180, so the last is taken at
// the end point.
constexpr std::uint32_t kMovingFrames = 181;
constexpr std::uint32_t kCaptureFrames = 20;
// Includes the 20 frames of the capture run, so 30 more ready frames must follow it.
constexpr std::uint32_t kPhaseFrames = 50;

bool moving(std::uint8_t phase) {
    return phase == 2 || phase == 4;
}

}  // namespace

// Phase 6, the end state, lies beyond the table and is named by the fallback.
std::string_view acceptance::sector_state_name(std::uint8_t phase) noexcept {
    return phase < kSectorPhaseNames.size() ? kSectorPhaseNames[phase] : "passed";
}

// The line is built before the phase is overwritten, since it needs the old name. Both counters
// restart, so each phase counts its own frames.
void SectorResidencyAcceptance::set_state(std::uint8_t to, Report& out) {
    out.states.push_back(drav_scenarios::state_line(acceptance::kSectorRunName,
                                                    acceptance::sector_state_name(phase),
                                                    acceptance::sector_state_name(to)));
    phase = to;
    phase_frames = 0;
    validated_frames = 0;
}

float SectorResidencyAcceptance::distance(std::uint32_t phase_frames, std::uint8_t phase) noexcept {
    // The fraction stops at 1 after 180 frames. At frame 90 it is 0.5, which gives 38 in phase 2
    // and 42 in phase 4.
    const float f = static_cast<float>(std::min<std::uint32_t>(phase_frames, 180)) / 180.0f;
    switch (phase) {
        case 1:
            return 42.0f;
        case 2:
            return f * -8.0f + 42.0f;
        case 3:
            return 34.0f;
        case 4:
            return f * 16.0f + 34.0f;
        default:
            return 50.0f;
    }
}

bool SectorResidencyAcceptance::ready(const SectorResidencyAcceptance& state,
                                      const acceptance::SectorWindowEvidence& e,
                                      std::uint64_t selected, std::uint64_t published) noexcept {
    // Nothing may be pending or failed in any phase, whatever the other counts say.
    if (!e.admitted || e.pending != 0 || e.failed != 0) return false;
    switch (state.phase) {
        case 0:
        case 5:
            return selected == 0 && published == 0 && e.active == 0;
        // Nothing may be selected, published or active yet, but residency and uploaded bytes must
        // both have grown past the baseline: data has arrived before the window is shown. Without
        // a baseline the phase is never ready.
        case 1:
            return selected == 0 && published == 0 && e.active == 0 && state.baseline &&
                   e.resident > state.baseline->resident &&
                   e.uploaded_bytes > state.baseline->uploaded_bytes;
        case 3:
            return selected > 0 && published > 0;
        default:
            return false;
    }
}

// Picks the smallest x0, then the smallest z0; a full tie keeps the earlier index. Of (4,9), (4,2)
// and (6,0) the second wins. Empty slots are skipped, and the result is empty if no slot is
// filled.
std::optional<std::size_t> SectorResidencyAcceptance::choose_window(
    std::span<const std::optional<acceptance::SectorWindowRect>> windows) noexcept {
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (!windows[i]) continue;
        if (!chosen) {
            chosen = i;
            continue;
        }
        const auto& best = *windows[*chosen];
        const auto& w = *windows[i];
        if (w.x0 < best.x0 || (w.x0 == best.x0 && w.z0 < best.z0)) chosen = i;
    }
    return chosen;
}

// Only the lowest bit of each byte marks a selection, so a value of 2 doesn't count.
std::uint64_t SectorResidencyAcceptance::selected_count(std::span<const std::uint8_t> selection,
                                                        bool suppressed) noexcept {
    if (suppressed) return 0;
    return static_cast<std::uint64_t>(
        std::count_if(selection.begin(), selection.end(), [](std::uint8_t b) { return b & 1u; }));
}

// The eye stands d cells before the window's low x edge, centred in z, and looks at a point 8
// cells past that edge. With 16-unit cells, x0 = 10 and d = 42, the eye is at x = -512 and the
// target at x = 288.
drav_presentation::Camera SectorResidencyAcceptance::viewer_camera(
    const acceptance::SectorWindowRect& window, std::uint32_t cell_size, float d) noexcept {
    const float c = static_cast<float>(cell_size);
    const float x0 = static_cast<float>(window.x0);
    const float m = (static_cast<float>(window.z0) + static_cast<float>(window.z1)) * 0.5f;
    drav_presentation::Camera camera;
    camera.eye = {c * (x0 - d), c * 3.0f, c * m};
    camera.target = {c * (x0 + 8.0f), c * 0.5f, c * m};
    camera.vertical_fov_degrees = 55.0f;
    camera.near_clip = 0.1f;
    camera.far_clip = 20000.0f;
    camera.projection_offset = 0.0f;
    return camera;
}

SectorResidencyAcceptance::Report SectorResidencyAcceptance::report(
    const acceptance::SectorWindowFrame& frame, const acceptance::SectorWindowEvidence& e,
    std::uint64_t selected, std::uint64_t published) {
    Report out;
    // Before a camera is placed and after the last phase, frames are ignored without an error.
    if (!placed_camera || phase >= 6) return out;
    // Generations must strictly rise, so the same frame can't be counted twice, and the frame must
    // have been made with exactly the placed camera.
    if (frame.generation <= last_generation || !frame.camera ||
        !(*frame.camera == *placed_camera)) {
        out.error = kScenarioFailed;
        return out;
    }
    if (e.active >= 3 || frame.fixed_focus || e.failed != 0 || e.sixth_counter != 0 ||
        e.cpu_bytes > acceptance::kSectorCpuBudget || e.gpu_bytes > acceptance::kSectorGpuBudget ||
        checks >= acceptance::kSectorCheckLimit) {
        out.error = kScenarioFailed;
        return out;
    }
    last_generation = frame.generation;
    ++checks;
    const std::string_view name = acceptance::kSectorPhaseNames[phase];
    out.lines.push_back(fmt::format(
        "[sector-window] sample phase={} generation={} distance={} selected={} published={} "
        "admitted={} active={} issued={} resident={} failed={} cancelled={} pending={} "
        "cpuBytes={} gpuBytes={} uploadedBytes={}",
        name, frame.generation,
        drav_core::text::shortest_float(distance(phase_frames, phase)).view(), selected, published,
        e.admitted ? "true" : "false", e.active, e.issued, e.resident, e.failed, e.cancelled,
        e.pending, e.cpu_bytes, e.gpu_bytes, e.uploaded_bytes));

    // Every phase change goes through here so that its state line lands in the same report.
    const auto next_phase = [&](std::uint8_t to) { set_state(to, out); };
    if (moving(phase)) {
        // The sample above used the count before this increment, so the first moving frame shows
        // the starting distance.
        if (++phase_frames >= kMovingFrames) next_phase(static_cast<std::uint8_t>(phase + 1));
        return out;
    }
    const bool r = ready(*this, e, selected, published);
    if (validated_frames < kCaptureFrames) {
        if (!r) {
            // Until the capture an unready frame only restarts the run; after it, the same frame
            // is an error.
            validated_frames = 0;
            return out;
        }
        if (++validated_frames == kCaptureFrames) {
            out.lines.push_back(
                fmt::format("[sector-window] capture phase={} generation={} validatedFrames=20",
                            name, frame.generation));
        }
        return out;
    }
    if (!r) {
        out.error = kScenarioFailed;
        return out;
    }
    if (++validated_frames < kPhaseFrames) return out;
    // Taken from the last frame of phase 0, just before uploads are expected to grow.
    if (phase == 0) baseline = e;
    if (phase == 5) {
        // Changes state first, so the state line precedes the passed line.
        next_phase(6);
        out.lines.push_back(
            "[sector-window] passed offscreenUpload=true publishedModules=true "
            "retreatCleared=true");
        return out;
    }
    next_phase(static_cast<std::uint8_t>(phase == 1 ? 2 : phase == 3 ? 4 : phase + 1));
    return out;
}

}  // namespace drav_game_product
