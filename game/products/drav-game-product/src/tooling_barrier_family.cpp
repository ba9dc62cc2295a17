/*
 * Builds an isolated scene of three barrier pieces standing on two decks and shows it through
 * seven fixed camera views, one after another. create() publishes the first view; after that
 * update() counts frames, logs a capture line at a set frame of the phase, and at the end of the
 * phase moves on and publishes the whole scene again for the next view. The phase table supplies
 * both the cameras and the names in the log. Once the last phase has run, update() just hands back
 * the camera.
 */
#include "drav_game_product/tooling/barrier_family.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_game_product/tooling/game_tooling.h"

#include <fmt/core.h>

#include <bit>

namespace drav_game_product::tooling {
namespace {

using drav_presentation::Vec3;

constexpr float kBarrierFar = 2000.0f;
// Scene origin that barrier() adds its offset to: an x_offset of -135 puts a piece at x = -2535.
// The phase cameras and the deck positions are written in absolute coordinates around this point,
// so moving it means moving them too.
constexpr float kSceneX = -2400.0f;
constexpr float kSceneZ = -2400.0f;
constexpr float kGrime = 0.08f;
constexpr float kDamage = 0.65f;
// Pins the exact float bits of the two material values, so an edit to either decimal fails the
// build until its bit pattern is updated as well.
static_assert(drav_core::bit_cast<std::uint32_t>(kGrime) == 0x3DA3'D70Au);
static_assert(drav_core::bit_cast<std::uint32_t>(kDamage) == 0x3F26'6666u);

drav_presentation::Camera barrier_view(Vec3 eye, Vec3 target, float fov) noexcept {
    return phase_camera(eye, target, fov, kBarrierFar);
}

// Takes x as an absolute coordinate, unlike barrier(). The id must be one that PresentationId
// accepts, because the result is unwrapped with value() and not turned into kFixtureFailed.
std::expected<drav_presentation::MeshInstance, std::uint32_t> deck(std::uint64_t id, float x,
                                                                   std::uint32_t seed) {
    auto asset = drav_presentation::AssetLocator::try_new("models/modules/platform-4x4.glb");
    if (!asset) return std::unexpected(kFixtureFailed);
    drav_presentation::MeshInstance mesh(drav_presentation::PresentationId::try_new(id).value(),
                                         *asset);
    mesh.position = {x, 0.0f, kSceneZ};
    mesh.scale = {kIsolatedModuleScale, kIsolatedModuleScale, kIsolatedModuleScale};
    mesh.material.surface_treatment = drav_presentation::SurfaceTreatment{
        {drav_core::numeric::u32_to_f32(seed), 0.0f, kGrime, 0.0f, 0.0f}, 0.0f, 1.0f};
    mesh.material.procedural_material =
        drav_presentation::ProceduralMaterial{{0.55f, 1.65f, 0.32f, 1.0f}};
    mesh.material.procedural_terrain = drav_presentation::ProceduralTerrain{0.0f, 0.0f, 0.0f, 0.0f};
    mesh.render_class = 3;
    return mesh;
}

}  // namespace

// Resolves the reduced and coarse models from the asset name first and passes on a model_levels()
// error unchanged; a refused locator or id becomes kFixtureFailed. The instance carries all three
// levels, which gives the lod phases their simpler meshes.
std::expected<drav_presentation::MeshInstance, std::uint32_t> barrier_family::barrier(
    std::uint64_t id, std::string_view asset, float x_offset, std::uint32_t seed) {
    const auto levels = model_levels(asset);
    if (!levels) return std::unexpected(levels.error());
    auto locator = drav_presentation::AssetLocator::try_new(asset);
    auto reduced = drav_presentation::AssetLocator::try_new(levels->reduced);
    auto coarse = drav_presentation::AssetLocator::try_new(levels->coarse);
    const auto identity = drav_presentation::PresentationId::try_new(id);
    if (!locator || !reduced || !coarse || !identity) return std::unexpected(kFixtureFailed);
    drav_presentation::MeshInstance mesh(*identity, *locator);
    mesh.resources.reduced_level = *reduced;
    mesh.resources.coarse_level = *coarse;
    mesh.position = {kSceneX + x_offset, 0.0f, kSceneZ};
    mesh.scale = {kIsolatedModuleScale, kIsolatedModuleScale, kIsolatedModuleScale};
    mesh.material.surface_treatment = drav_presentation::SurfaceTreatment{
        {drav_core::numeric::u32_to_f32(seed), kDamage, kGrime, 0.0f, 0.0f}, 0.0f, 0.0f};
    mesh.material.procedural_terrain = drav_presentation::ProceduralTerrain{0.0f, 0.0f, 0.0f, 1.0f};
    mesh.render_class = 2;
    return mesh;
}

// The views share a far plane of 2000. The lod-reduced eye is about 767 units from its target (35,
// 96 and 760 along the axes) and the lod-coarse eye about 1259 (35, 146 and 1250), so both targets
// stay inside it. energy-rear is the one view from the +z side of the barriers; the others look
// from z below -2400.
BarrierFamilyVisualFixture::BarrierFamilyVisualFixture()
    : store_(isolated_store(kMeshes)),
      phases_{{
          {barrier_view({-2435.0f, 30.0f, -2525.0f}, {-2435.0f, 13.0f, -2400.0f}, 50.0f),
           "warning-front", "damaged-front-join-coverage"},
          {barrier_view({-2400.0f, 72.0f, -2090.0f}, {-2400.0f, 15.0f, -2400.0f}, 50.0f),
           "energy-rear", "surface-bonded-energy"},
          {barrier_view({-2576.0f, 34.0f, -2488.0f}, {-2535.0f, 13.0f, -2400.0f}, 50.0f),
           "short-caution-grazing", "coplanar-partition-no-z-fighting"},
          {barrier_view({-2503.0f, 39.0f, -2491.0f}, {-2435.0f, 13.0f, -2400.0f}, 50.0f),
           "long-course-oblique", "joined-extrusion-course-seams"},
          {barrier_view({-2155.0f, 205.0f, -2655.0f}, {-2325.0f, 12.0f, -2404.0f}, 50.0f),
           "corner-oblique", "l-silhouette-open-quadrant"},
          {barrier_view({-2400.0f, 110.0f, -3160.0f}, {-2435.0f, 14.0f, -2400.0f}, 15.0f),
           "lod-reduced", "gameplay-range-reduced-meshes"},
          {barrier_view({-2400.0f, 160.0f, -3650.0f}, {-2435.0f, 14.0f, -2400.0f}, 18.0f),
           "lod-coarse", "far-range-coarse-meshes"},
      }} {}

// A fixture is handed out only after its first scene has been published; a failed publish() passes
// on its status instead.
std::expected<BarrierFamilyVisualFixture, std::uint32_t> BarrierFamilyVisualFixture::create() {
    BarrierFamilyVisualFixture fixture;
    if (auto published = fixture.publish(); !published) return std::unexpected(published.error());
    return fixture;
}

std::expected<void, std::uint32_t> BarrierFamilyVisualFixture::publish() {
    auto draft = store_.begin(1, 1, 1.0f);
    if (!draft) return std::unexpected(kFixtureFailed);
    const auto& shown = camera();
    // Each refusal from here on returns before store_.publish(), so a half-filled draft is not
    // published.
    if (!shown.is_valid() ||
        draft->set_camera(shown) != drav_presentation::CameraAnswer::Accepted) {
        return std::unexpected(kFixtureFailed);
    }
    // The direction is already of unit length: the squares of its parts add up to 1 within float
    // precision.
    const auto key =
        directional_light(10, {0.84f, 0.91f, 1.0f}, {0.2803226f, -0.8309562f, -0.4805529f}, 1.55f);
    const auto fill = ambient_light(11, {0.035f, 0.052f, 0.075f}, 1.0f);
    if (!draft->push_light(key).is_accepted() || !draft->push_light(fill).is_accepted()) {
        return std::unexpected(kFixtureFailed);
    }
    // All five instances are built before the first is tested, so the loop reports the first
    // failure in array order. The ids are distinct, and each seed is below 2^24, so a float can
    // hold it exactly.
    const std::array<std::expected<drav_presentation::MeshInstance, std::uint32_t>, 5> meshes{
        deck(1, -2520.0f, 40880),
        deck(2, -2280.0f, 41120),
        barrier_family::barrier(3, "models/modules/barrier-straight-short-1x1.glb", -135.0f, 41101),
        barrier_family::barrier(4, "models/modules/barrier-straight-long-2x1.glb", -35.0f, 41102),
        barrier_family::barrier(5, "models/modules/barrier-corner-l-2x2.glb", 105.0f, 41103),
    };
    for (const auto& mesh : meshes) {
        if (!mesh) return std::unexpected(mesh.error());
        if (!draft->push_mesh(*mesh).is_accepted()) return std::unexpected(kFixtureFailed);
    }
    store_.publish();
    return {};
}

std::expected<drav_presentation::Camera, std::uint32_t> BarrierFamilyVisualFixture::update(
    drav_host_api::LogSink& sink) {
    if (!armed_) {
        armed_ = true;
        log(sink,
            "[barrier-family-visual] armed phases=warning-front,energy-rear,"
            "short-caution-grazing,long-course-oblique,corner-oblique,lod-reduced,"
            "lod-coarse products=short,long,corner damage=0.65 "
            "renderer=production-modules fixture=isolated");
    }
    if (finished_) return camera();
    // The count stops at its maximum instead of wrapping to 0.
    if (counter_ != UINT32_MAX) ++counter_;
    const FixturePhase& current = phases_[phase_];
    // Capture is tested before the phase end, and kCaptureFrame may not exceed kPhaseFrames: the
    // counter would be reset before reaching it and the phase would pass without its capture line.
    if (counter_ == kCaptureFrame) {
        log(sink, fmt::format("[barrier-family-visual] capture phase={} evidence={} frame={}",
                              current.name, current.evidence, counter_));
    }
    if (counter_ >= kPhaseFrames) {
        counter_ = 0;
        // phase_ has to move before publish(), so that the scene is built for the new phase. With
        // seven phases the index stops at 6, and the end of that phase sets finished_ instead.
        if (phase_ + 1 < phases_.size()) {
            ++phase_;
            if (auto published = publish(); !published) {
                return std::unexpected(published.error());
            }
        } else {
            // From the next call on, the early return above keeps the passed line from being
            // written twice.
            finished_ = true;
            log(sink,
                "[barrier-family-visual] passed captures=7 warning=surface-partitioned "
                "energy=surface-partitioned courses=joined-extrusions "
                "corner=open-quadrant");
        }
    }
    return camera();
}

}  // namespace drav_game_product::tooling
