/*
 * Frames one platform module of an arena with three fixed cameras and steps through them, writing
 * log lines that mark the start, a capture point in each phase and the end. create() chooses the
 * module and stores the cameras together with the identifying values the log needs. Each call to
 * update() then counts as one frame and moves a frame counter and a phase index forward. The arena
 * is only read, and no geometry is built or changed here.
 */
#include "drav_game_product/tooling/deck_groove.h"

#include "arena_data/arena.h"
#include "drav_core/numeric.h"
#include "drav_game_product/tooling/game_tooling.h"

#include <fmt/core.h>

#include <string_view>

namespace drav_game_product::tooling {
namespace {

constexpr std::string_view kDeckModel = "models/modules/platform-4x4.glb";
constexpr std::string_view kDeckMaterial = "industrial-dark";
constexpr float kDeckFar = 2000.0f;

}  // namespace

std::string deck_groove::optional_i32(std::optional<std::int32_t> value) {
    return value ? fmt::format("{}", *value) : std::string("null");
}

// Keeps the module with the greatest relief among platform-layer modules that have the deck model
// and material. A tie goes to the smaller id, so the pick does not hang on module order: with
// reliefs 40 (id b), 40 (id a) and 10, module a wins. Fails when nothing matches.
std::expected<DeckGrooveVisualFixture, std::uint32_t> DeckGrooveVisualFixture::create(
    const arena_data::PreparedArena& arena) {
    const arena_data::ArenaModule* subject = nullptr;
    for (const auto& module : arena.data.modules) {
        if (module.layer != arena_data::ArenaModuleLayer::Platform || module.model != kDeckModel ||
            module.material_set != kDeckMaterial) {
            continue;
        }
        if (subject == nullptr) {
            subject = &module;
            continue;
        }
        // A module with no relief value competes as 0, but the optional itself is stored below so
        // the log can still print null.
        const std::int32_t relief = module.relief_permille.value_or(0);
        const std::int32_t best = subject->relief_permille.value_or(0);
        if (relief > best ||
            (relief == best && std::string_view(module.id) < std::string_view(subject->id))) {
            subject = &module;
        }
    }
    if (subject == nullptr) return std::unexpected(kFixtureFailed);

    using drav_core::numeric::i32_to_f32;
    using drav_core::numeric::u32_to_f32;
    const float tile = u32_to_f32(arena.data.tile_size);
    // The world position is used as the low edge, so half the footprint is added to reach the
    // middle: 100 with 4 cells of 24 gives 100 + 48 = 148.
    const float cx =
        i32_to_f32(subject->world_x) + u32_to_f32(subject->footprint_width_cells) * tile * 0.5f;
    const float cz =
        i32_to_f32(subject->world_z) + u32_to_f32(subject->footprint_height_cells) * tile * 0.5f;

    DeckGrooveVisualFixture fixture;
    fixture.relief_permille_ = subject->relief_permille;
    fixture.panel_density_permille_ = subject->panel_density_permille;
    fixture.phases_ = {{
        {phase_camera({cx - 104.0f, 9.0f, cz - 92.0f}, {cx, 1.2f, cz}, 44.0f, kDeckFar), "grazing",
         "recess-shoulder-and-floor"},
        {phase_camera({cx - 118.0f, 86.0f, cz - 132.0f}, {cx, 0.0f, cz}, 48.0f, kDeckFar), "flight",
         "ordinary-gameplay-angle"},
        {phase_camera({cx - 255.0f, 168.0f, cz - 270.0f}, {cx, 0.0f, cz}, 31.0f, kDeckFar), "mid",
         "middle-distance-lod"},
    }};
    fixture.arena_id_ = arena.arena_id;
    fixture.module_id_ = subject->id;
    fixture.module_index_ = subject->index;
    fixture.surface_seed_ = subject->surface_seed;
    return fixture;
}

drav_presentation::Camera DeckGrooveVisualFixture::update(drav_host_api::LogSink& sink) {
    if (!armed_) {
        armed_ = true;
        log(sink, fmt::format("[deck-groove-visual] armed arena={} module={} seed={} "
                              "reliefPermille={} panelDensityPermille={} "
                              "phases=grazing,flight,mid renderer=shipping-module",
                              arena_id_, module_id_, surface_seed_,
                              deck_groove::optional_i32(relief_permille_),
                              deck_groove::optional_i32(panel_density_permille_)));
    }
    // phase_ stays on the last entry once finished, so it remains a valid index for later calls.
    if (finished_) return camera();
    // The counter stops at its maximum instead of wrapping to 0.
    if (counter_ != UINT32_MAX) ++counter_;
    const FixturePhase& current = phases_[phase_];
    if (counter_ == kCaptureFrame) {
        log(sink, fmt::format("[deck-groove-visual] capture arena={} phase={} evidence={} "
                              "module={} frame={}",
                              arena_id_, current.name, current.evidence, module_id_, counter_));
    }
    if (counter_ >= kPhaseFrames) {
        counter_ = 0;
        if (phase_ + 1 < phases_.size()) {
            ++phase_;
        } else {
            finished_ = true;
            log(sink, fmt::format("[deck-groove-visual] passed arena={} captures={} "
                                  "views=grazing,flight,mid collision=unchanged",
                                  arena_id_, phases_.size()));
        }
    }
    return camera();
}

}  // namespace drav_game_product::tooling
