// The sector residency window run as a scenario hook: the viewer set on the arena presentation
// before the publish, then the sector-window check of the frame just published.
#include "drav_scenario_hooks/sector_window_hook.h"

#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_host_api/product_host.h"
#include "drav_scenarios/state_line.h"

#include <optional>
#include <string_view>
#include <vector>

namespace drav_scenario_hooks {
namespace {

namespace acceptance = drav_game_product::acceptance;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;
using drav_game_product::SectorResidencyAcceptance;

// on_published logs the report's plain lines under this target. Its state lines go under
// kStateCategory instead, so a reader of the log can separate the two.
constexpr std::string_view kSectorWindowTarget = "sector-window";
// place_camera returns this both for a camera that is not valid and for one that set_camera turns
// down, so the code alone does not tell the two apart.
constexpr std::uint32_t kCameraRefused = 70;
constexpr std::uint32_t kResidencyMissing = 90;

// A visible arena module mesh (top four id bits 1) that holds a resident model.
acceptance::SectorWindowEvidence window_evidence(
    const drav_game_product::arena_presentation::SectorEvidence& e,
    const drav_game_product::model_residency::GameModelResidency& residency) noexcept {
    acceptance::SectorWindowEvidence out;
    // The names on the two sides differ: active takes the pending prefetches, while pending below
    // takes the unbound demanded count. Matching them by name would swap the two figures in the
    // report.
    out.active = e.pending_prefetches;
    out.issued = e.counters.issued;
    out.resident = e.counters.resident;
    out.failed = e.counters.failed;
    out.cancelled = e.counters.cancelled;
    out.pending = e.unbound_demanded;
    out.cpu_bytes = e.metrics.memory_used;
    out.gpu_bytes = e.metrics.device_used;
    out.uploaded_bytes = e.metrics.promoted_bytes;
    out.sixth_counter = e.metrics.failures;
    // The admitted mark is the one figure that the sector evidence does not carry, which is why
    // the residency is passed in beside it.
    out.admitted = residency.sector_admission().admitted_mark();
    return out;
}

}  // namespace

// Picks one sector that has a model set, derives a viewer camera from its cell rectangle and the
// run's phase, and sets it on the presentation. With no arena or no active presentation it
// succeeds without placing anything, and state_.placed_camera keeps its earlier value.
std::expected<void, std::uint32_t> SectorWindowHook::place_camera(const RuntimeView& view,
                                                                  ScenarioActions& actions) {
    auto* presentation = actions.arena_presentation();
    if (view.arena == nullptr || presentation == nullptr || !presentation->active()) return {};
    const auto& sectors = view.arena->sector_models;
    // An arena without sector models is an error, unlike a missing arena, which only means there
    // is nothing to do in this call.
    if (!sectors) return failed();
    std::vector<std::optional<acceptance::SectorWindowRect>> windows;
    windows.reserve(sectors->sectors.size());
    for (const auto& sector : sectors->sectors) {
        // A sector without a model set still gets an empty entry, so an index into windows is also
        // an index into the sectors. With sectors A (no set) and B (set), the list is {empty, B}
        // and B is chosen as 1, not 0.
        if (!sector.model_set) {
            windows.emplace_back();
            continue;
        }
        // The upper bounds are exclusive: a sector from 0 to 16 covers cells 0 through 15.
        windows.push_back(acceptance::SectorWindowRect{sector.cell_min_x, sector.cell_min_z,
                                                       sector.cell_max_x_exclusive,
                                                       sector.cell_max_z_exclusive});
    }
    const auto chosen = SectorResidencyAcceptance::choose_window(windows);
    if (!chosen) return failed();
    // The chosen entry is dereferenced without a test, so choose_window must only answer with the
    // index of a filled entry. The distance comes from the phase and its frame count, so the
    // camera can differ between calls even when the sector is the same.
    const auto camera = SectorResidencyAcceptance::viewer_camera(
        *windows[*chosen], view.arena->arena.data.tile_size,
        SectorResidencyAcceptance::distance(state_.phase_frames, state_.phase));
    // The validity test comes first, so an invalid camera never reaches the presentation. A
    // nonzero answer from set_camera counts as a refusal.
    if (!camera.is_valid() || presentation->set_camera(camera) != 0) {
        return std::unexpected(kCameraRefused);
    }
    // Recorded only once the presentation has taken the camera, because on_published uses it as
    // the sign that there is a placement to check.
    state_.placed_camera = camera;
    return {};
}

std::expected<void, std::uint32_t> SectorWindowHook::on_published(const RuntimeView&,
                                                                  ScenarioActions& actions) {
    // Until a camera has been placed there is nothing to compare. Phase 5 is the last one
    // reported; from 6 on, the hook succeeds without looking at the presentation.
    if (!state_.placed_camera || state_.phase >= 6) return {};
    auto* presentation = actions.arena_presentation();
    if (presentation == nullptr) return failed();
    const auto evidence = presentation->sector_evidence();
    // The presentation's own error value is passed on. The braces make the compiler reject an
    // error type that would narrow.
    if (!evidence) return std::unexpected(std::uint32_t{evidence.error()});
    const auto* residency = presentation->model_residency();
    if (residency == nullptr) return std::unexpected(kResidencyMissing);
    const auto& frame = presentation->store().front();
    // The viewer follows the camera on a live arena scene: no fixed focus is ever set here.
    const acceptance::SectorWindowFrame published{frame.generation, frame.camera, false};
    // The generation, the camera and the published modules are read from the same front frame, so
    // the report compares figures of one frame. The selected count comes from the presentation
    // itself and takes its suppression flag into account.
    const auto report =
        state_.report(published, window_evidence(*evidence, *residency),
                      SectorResidencyAcceptance::selected_count(
                          presentation->module_visibility(), presentation->selection_suppressed()),
                      published_modules(frame));
    auto& log = actions.host();
    // The lines are written before report.error is looked at, so a failing frame still leaves its
    // evidence in the log. A failed write returns first and hides the report's own error.
    for (const auto& line : report.lines) {
        if (!drav_host_api::LogSinkExt::log(log, 1, kSectorWindowTarget, line)) return failed();
    }
    for (const auto& line : report.states) {
        if (!drav_host_api::LogSinkExt::log(log, 1, drav_scenarios::kStateCategory, line))
            return failed();
    }
    if (report.error) return std::unexpected(*report.error);
    return {};
}

}  // namespace drav_scenario_hooks
