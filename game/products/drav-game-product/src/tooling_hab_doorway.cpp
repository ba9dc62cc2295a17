/*
 * Shows one building block at a time in an otherwise empty scene and steps through twelve camera
 * views of it, logging a capture point for each. hab_doorway::block() makes the mesh for a phase,
 * and publish() puts it in the fixture's own store with two lights and the camera. update()
 * advances the frame counter and republishes only when the phase changes, so the stored frame
 * stays fixed within a phase. create() publishes the first phase, so the store is filled before
 * the first update.
 */
#include "drav_game_product/tooling/hab_doorway.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_game_product/tooling/game_tooling.h"

#include <fmt/core.h>

#include <bit>

namespace drav_game_product::tooling {
namespace {

using drav_presentation::Vec3;

constexpr float kDoorwayFar = 2400.0f;
constexpr std::uint32_t kSurfaceSeed = 48421;
constexpr float kDoorwayGrime = 0.06f;
// Pins the exact bit pattern of the constant, so a change to its value or rounding stops the
// build.
static_assert(drav_core::bit_cast<std::uint32_t>(kDoorwayGrime) == 0x3D75'C28Fu);

constexpr std::string_view kStraight = "models/modules/hab-block-2x2-l3-raised.glb";
constexpr std::string_view kLong = "models/modules/hab-block-bar-2x6-l3.glb";
constexpr std::string_view kL = "models/modules/hab-block-l-4x4-l3.glb";
constexpr std::string_view kC = "models/modules/hab-block-c-8x7-l3.glb";

HabDoorwayPhase doorway_view(Vec3 eye, Vec3 target, float fov, std::string_view name,
                             std::string_view evidence, std::string_view model, bool generated) {
    return {{phase_camera(eye, target, fov, kDoorwayFar), name, evidence}, model, generated};
}

}  // namespace

// Makes the mesh for one model, or fails if the name lacks the extension or is refused as a
// locator. The id is always 1, which is enough because each published frame holds a single mesh.
std::expected<drav_presentation::MeshInstance, std::uint32_t> hab_doorway::block(
    std::string_view model, bool generated_levels) {
    constexpr std::string_view kExtension = ".glb";
    if (model.size() < kExtension.size() || !model.ends_with(kExtension)) {
        return std::unexpected(kFixtureFailed);
    }
    auto locator = drav_presentation::AssetLocator::try_new(model);
    if (!locator) return std::unexpected(kFixtureFailed);
    drav_presentation::MeshInstance mesh(drav_presentation::PresentationId::try_new(1).value(),
                                         *locator);
    // With this flag the mesh also carries its reduced and coarse levels. Without it only the
    // named model is set, which is how the last two phases show one exact level file.
    if (generated_levels) {
        const auto levels = model_levels(model);
        if (!levels) return std::unexpected(levels.error());
        auto reduced = drav_presentation::AssetLocator::try_new(levels->reduced);
        auto coarse = drav_presentation::AssetLocator::try_new(levels->coarse);
        if (!reduced || !coarse) return std::unexpected(kFixtureFailed);
        mesh.resources.reduced_level = *reduced;
        mesh.resources.coarse_level = *coarse;
    }
    // The camera eyes and targets in the phase table are written around this spot in world
    // coordinates, so moving the block means moving every view with it.
    mesh.position = {-2400.0f, 0.0f, -2400.0f};
    mesh.scale = {kIsolatedModuleScale, kIsolatedModuleScale, kIsolatedModuleScale};
    // The seed is carried as a float; 48421 is far below 2^24, so it converts exactly.
    mesh.material.surface_treatment = drav_presentation::SurfaceTreatment{
        {drav_core::numeric::u32_to_f32(kSurfaceSeed), 0.0f, kDoorwayGrime, 0.0f, 0.0f},
        0.0f,
        0.0f};
    mesh.material.procedural_material =
        drav_presentation::ProceduralMaterial{{0.58f, 1.8f, 0.38f, 1.0f}};
    mesh.render_class = 2;
    return mesh;
}

// The table order is the running order. The armed and passed lines spell out names and counts as
// fixed text, so a change to the table must be made there too.
HabDoorwayVisualFixture::HabDoorwayVisualFixture()
    : store_(isolated_store(kMeshes)),
      phases_{{
          doorway_view({-2464.0f, 38.0f, -2538.0f}, {-2400.0f, 22.5f, -2454.0f}, 36.0f,
                       "straight-close", "flush-energy-partition-front", kStraight, true),
          doorway_view({-2532.0f, 40.0f, -2648.0f}, {-2400.0f, 22.0f, -2581.0f}, 38.0f,
                       "long-south-grazing", "long-plan-shallow-south-facade", kLong, true),
          doorway_view({-2186.0f, 42.0f, -2526.0f}, {-2277.0f, 22.0f, -2460.0f}, 38.0f,
                       "l-east-grazing", "l-plan-shallow-east-facade", kL, true),
          doorway_view({-2434.0f, 44.0f, -2526.0f}, {-2577.0f, 22.0f, -2400.0f}, 40.0f,
                       "c-east-grazing", "c-plan-shallow-east-facade", kC, true),
          doorway_view({-2610.0f, 98.0f, -2740.0f}, {-2400.0f, 36.0f, -2400.0f}, 46.0f,
                       "gameplay-range", "straight-plan-gameplay-distance", kStraight, true),
          doorway_view({-2400.0f, 110.0f, -3160.0f}, {-2400.0f, 36.0f, -2400.0f}, 16.0f,
                       "lod-reduced", "gameplay-range-reduced-product", kStraight, true),
          doorway_view({-2400.0f, 160.0f, -3650.0f}, {-2400.0f, 36.0f, -2400.0f}, 18.0f,
                       "lod-coarse", "far-range-coarse-product", kStraight, true),
          doorway_view({-2695.0f, 24.0f, -2551.0f}, {-2633.0f, 16.0f, -2520.0f}, 52.0f,
                       "tunnel-rear", "offset-rear-mouth-and-bore", kC, true),
          doorway_view({-2525.0f, 24.0f, -2489.0f}, {-2587.0f, 16.0f, -2520.0f}, 52.0f,
                       "tunnel-court", "courtyard-mouth-and-frame", kC, true),
          doorway_view({-2618.0f, 16.0f, -2520.0f}, {-2558.0f, 16.0f, -2520.0f}, 60.0f,
                       "tunnel-interior", "inward-walls-ceiling-and-guides", kC, true),
          doorway_view({-2695.0f, 24.0f, -2551.0f}, {-2633.0f, 16.0f, -2520.0f}, 52.0f,
                       "tunnel-reduced", "exact-reduced-product-rear-mouth",
                       "models/modules/hab-block-c-8x7-l3-lod1.glb", false),
          doorway_view({-2695.0f, 24.0f, -2551.0f}, {-2633.0f, 16.0f, -2520.0f}, 52.0f,
                       "tunnel-coarse", "exact-coarse-product-rear-mouth",
                       "models/modules/hab-block-c-8x7-l3-lod2.glb", false),
      }} {}

std::expected<HabDoorwayVisualFixture, std::uint32_t> HabDoorwayVisualFixture::create() {
    HabDoorwayVisualFixture fixture;
    if (auto published = fixture.publish(); !published) return std::unexpected(published.error());
    return fixture;
}

// The mesh is built before the draft is opened, so a bad model name fails without touching the
// store. The draft goes on show only after the camera, both lights and the mesh are all accepted.
std::expected<void, std::uint32_t> HabDoorwayVisualFixture::publish() {
    const HabDoorwayPhase& shown = phases_[phase_];
    auto mesh = hab_doorway::block(shown.model, shown.generated_levels);
    if (!mesh) return std::unexpected(mesh.error());
    auto draft = store_.begin(1, 1, 1.0f);
    if (!draft) return std::unexpected(kFixtureFailed);
    if (!shown.view.camera.is_valid() ||
        draft->set_camera(shown.view.camera) != drav_presentation::CameraAnswer::Accepted) {
        return std::unexpected(kFixtureFailed);
    }
    const auto key = directional_light(10, {0.78f, 0.9f, 1.0f}, {0.34f, -0.82f, -0.46f}, 1.62f);
    const auto fill = ambient_light(11, {0.035f, 0.055f, 0.075f}, 1.0f);
    if (!draft->push_light(key).is_accepted() || !draft->push_light(fill).is_accepted() ||
        !draft->push_mesh(*mesh).is_accepted()) {
        return std::unexpected(kFixtureFailed);
    }
    store_.publish();
    return {};
}

// Counts one frame per call and returns the camera to use. An error comes only from publishing the
// next phase; by then phase_ has already moved, so a caller should treat it as the end of the run.
std::expected<drav_presentation::Camera, std::uint32_t> HabDoorwayVisualFixture::update(
    drav_host_api::LogSink& sink) {
    if (!armed_) {
        armed_ = true;
        log(sink,
            "[hab-doorway-visual] armed phases=straight-close,long-south-grazing,"
            "l-east-grazing,c-east-grazing,gameplay-range,lod-reduced,lod-coarse,"
            "tunnel-rear,tunnel-court,tunnel-interior,tunnel-reduced,tunnel-coarse "
            "families=straight,long,l,c renderer=production-modules fixture=isolated");
    }
    if (finished_) return camera();
    if (counter_ != UINT32_MAX) ++counter_;
    // Bound before phase_ moves, so the capture line names the phase that was on show.
    const HabDoorwayPhase& current = phases_[phase_];
    if (counter_ == kCaptureFrame) {
        log(sink, fmt::format("[hab-doorway-visual] capture phase={} evidence={} model={} "
                              "frame={}",
                              current.view.name, current.view.evidence, current.model, counter_));
    }
    if (counter_ >= kPhaseFrames) {
        counter_ = 0;
        if (phase_ + 1 < phases_.size()) {
            ++phase_;
            // Must follow the change of phase_, because publish() reads the model and camera from
            // the current entry.
            if (auto published = publish(); !published) {
                return std::unexpected(published.error());
            }
        } else {
            // Nothing is republished at the end: the last phase stays in the store, and later
            // calls return its camera without counting.
            finished_ = true;
            log(sink,
                "[hab-doorway-visual] passed captures=12 families=4 tunnel=5 "
                "energy=surface-partitioned");
        }
    }
    return camera();
}

}  // namespace drav_game_product::tooling
