// The barrier family and hab doorway visual fixtures: their own scenes, the frame of each view,
// republication only at a view change and the lines of a run.

#include "drav_game_product/tooling/barrier_family.h"
#include "drav_game_product/tooling/hab_doorway.h"
#include "visual_fixture_support.h"

#include <gtest/gtest.h>

namespace isolated_visual_test {

namespace {

using namespace drav_game_product::tooling;
using namespace drav_game_product_test;
using drav_presentation::Vec3;

// Gives an absent locator as "-", so the expected tables can hold plain strings and a lost or
// unexpected detail level shows up as an ordinary mismatch.
std::string_view path_of(const std::optional<drav_presentation::AssetLocator>& locator) {
    return locator ? locator->as_str() : std::string_view("-");
}

// Steps the fixture `updates` times, keeping the lines and the generation and camera seen after
// each update.
struct Run {
    // Keyed by update number, counted from 1. A multimap keeps two lines of the same update apart,
    // so a count of 1 also proves that nothing was printed twice.
    std::multimap<std::uint32_t, std::string> lines;
    // Indexed from 0, unlike the lines: entry n holds what was seen after update n + 1, so the
    // capture line of update 48 belongs to entry 47.
    std::vector<std::uint64_t> generations;
    std::vector<drav_presentation::Camera> cameras;
};

// A template so that both fixture types go through the same loop. Besides collecting, it checks on
// each update that the camera returned is the one in the published frame.
template <typename Fixture>
Run run(Fixture& fixture, std::uint32_t updates) {
    FakeHost host;
    Run out;
    out.lines = lines_by_update(host, updates, [&](std::uint32_t) {
        const auto camera = fixture.update(*host);
        // ASSERT leaves only this lambda, not the whole run. It guards the dereference below; an
        // update that fails here adds no camera or generation, which shifts the entries after it.
        ASSERT_TRUE(camera.has_value());
        out.cameras.push_back(*camera);
        out.generations.push_back(fixture.store().front().generation);
        ASSERT_TRUE(fixture.store().front().camera.has_value());
        EXPECT_EQ(*fixture.store().front().camera, *camera);
    });
    return out;
}

// Reads the store before any update, so it also shows that creating the fixture already publishes
// the first view as generation 1.
TEST(BarrierFamilyVisual, SceneOfTheFirstView) {
    auto fixture = BarrierFamilyVisualFixture::create();
    ASSERT_TRUE(fixture.has_value());
    const auto& frame = fixture->store().front();
    EXPECT_EQ(frame.generation, 1u);
    ASSERT_TRUE(frame.camera.has_value());
    EXPECT_EQ(frame.camera->eye, (Vec3{-2435.0f, 30.0f, -2525.0f}));
    EXPECT_EQ(frame.camera->target, (Vec3{-2435.0f, 13.0f, -2400.0f}));
    EXPECT_EQ(frame.camera->far_clip, 2000.0f);
    ASSERT_EQ(frame.lights.size(), 2u);
    EXPECT_EQ(frame.lights[0].id.get(), 10u);
    EXPECT_EQ(frame.lights[0].kind, 2u);
    EXPECT_EQ(frame.lights[0].direction, (Vec3{0.2803226f, -0.8309562f, -0.4805529f}));
    EXPECT_EQ(frame.lights[0].intensity, 1.55f);
    EXPECT_EQ(frame.lights[1].id.get(), 11u);
    EXPECT_EQ(frame.lights[1].kind, 3u);
    EXPECT_EQ(frame.lights[1].color, (Vec3{0.035f, 0.052f, 0.075f}));

    // One row per mesh in scene order. The seed and damage are the first two surface weights, dark
    // is compared with the surface mode, and surface_class with the terrain field d. A "-" stands
    // for no separate detail level.
    struct Expected {
        const char* asset;
        const char* reduced;
        const char* coarse;
        float x;
        float seed;
        float damage;
        float dark;
        std::uint32_t render_class;
        float surface_class;
    };
    // The x values are offsets from the scene's centre at -2400: the platforms lie 120 to either
    // side, giving -2520 and -2280, and the barriers lie at -135, -35 and +105. The platforms have
    // no lower detail levels, while each barrier has two.
    const std::vector<Expected> expected = {
        {"models/modules/platform-4x4.glb", "-", "-", -2520.0f, 40880.0f, 0.0f, 1.0f, 3, 0.0f},
        {"models/modules/platform-4x4.glb", "-", "-", -2280.0f, 41120.0f, 0.0f, 1.0f, 3, 0.0f},
        {"models/modules/barrier-straight-short-1x1.glb",
         "models/modules/barrier-straight-short-1x1-lod1.glb",
         "models/modules/barrier-straight-short-1x1-lod2.glb", -2535.0f, 41101.0f, 0.65f, 0.0f, 2,
         1.0f},
        {"models/modules/barrier-straight-long-2x1.glb",
         "models/modules/barrier-straight-long-2x1-lod1.glb",
         "models/modules/barrier-straight-long-2x1-lod2.glb", -2435.0f, 41102.0f, 0.65f, 0.0f, 2,
         1.0f},
        {"models/modules/barrier-corner-l-2x2.glb", "models/modules/barrier-corner-l-2x2-lod1.glb",
         "models/modules/barrier-corner-l-2x2-lod2.glb", -2295.0f, 41103.0f, 0.65f, 0.0f, 2, 1.0f},
    };
    // Must stop the test on a mismatch, since the loop indexes the meshes by the expected rows.
    ASSERT_EQ(frame.meshes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& mesh = frame.meshes[i];
        const auto& want = expected[i];
        // Mesh ids start at 1 and follow the row order, so the first barrier, at index 2, has id
        // 3.
        EXPECT_EQ(mesh.id.get(), i + 1);
        EXPECT_EQ(mesh.asset.as_str(), want.asset);
        EXPECT_EQ(path_of(mesh.resources.reduced_level), want.reduced);
        EXPECT_EQ(path_of(mesh.resources.coarse_level), want.coarse);
        EXPECT_EQ(mesh.position, (Vec3{want.x, 0.0f, -2400.0f}));
        // Sized from the arenas' 16-unit cells to the scene's 60-unit ones.
        EXPECT_EQ(mesh.scale, (Vec3{3.75f, 3.75f, 3.75f}));
        ASSERT_TRUE(mesh.material.surface_treatment.has_value());
        const auto& surface = *mesh.material.surface_treatment;
        // The floats are compared exactly, with no tolerance, so a value reached by different
        // arithmetic may fail here even when it is very close.
        EXPECT_EQ(surface.weights,
                  (std::array<float, 5>{want.seed, want.damage, 0.08f, 0.0f, 0.0f}));
        EXPECT_EQ(surface.value, 0.0f);
        EXPECT_EQ(surface.mode, want.dark);
        // Only the two platforms, the first rows, carry a procedural material; the barriers must
        // have none.
        EXPECT_EQ(mesh.material.procedural_material.has_value(), i < 2);
        if (i < 2) {
            EXPECT_EQ(mesh.material.procedural_material->values,
                      (std::array<float, 4>{0.55f, 1.65f, 0.32f, 1.0f}));
        }
        ASSERT_TRUE(mesh.material.procedural_terrain.has_value());
        EXPECT_EQ(mesh.material.procedural_terrain->d, want.surface_class);
        EXPECT_FALSE(mesh.material.debug_color.has_value());
        EXPECT_FALSE(mesh.material.effect.has_value());
        EXPECT_EQ(mesh.render_class, want.render_class);
    }
}

TEST(BarrierFamilyVisual, LinesAndOnePublicationPerView) {
    auto fixture = BarrierFamilyVisualFixture::create();
    ASSERT_TRUE(fixture.has_value());
    // Seven views of 120 updates end at update 840. The 160 updates after that show that a
    // finished run prints nothing more and publishes no further frame.
    const auto result = run(*fixture, 1000);
    ASSERT_EQ(result.lines.count(1), 1u);
    // Only the length of the opening line is pinned, so any rewording that changes its length
    // needs a new number here.
    EXPECT_EQ(result.lines.find(1)->second.size(), 226u);
    const std::vector<std::pair<const char*, const char*>> views = {
        {"warning-front", "damaged-front-join-coverage"},
        {"energy-rear", "surface-bonded-energy"},
        {"short-caution-grazing", "coplanar-partition-no-z-fighting"},
        {"long-course-oblique", "joined-extrusion-course-seams"},
        {"corner-oblique", "l-silhouette-open-quadrant"},
        {"lod-reduced", "gameplay-range-reduced-meshes"},
        {"lod-coarse", "far-range-coarse-meshes"},
    };
    for (std::uint32_t k = 0; k < views.size(); ++k) {
        SCOPED_TRACE(k);
        // Each view captures on its 48th update: view 0 at update 48, view 1 at 168 and view 6 at
        // 768. The frame number in the line counts within the view, so it stays 48.
        ASSERT_EQ(result.lines.count(120 * k + 48), 1u);
        EXPECT_EQ(result.lines.find(120 * k + 48)->second,
                  std::string("[barrier-family-visual] capture phase=") + views[k].first +
                      " evidence=" + views[k].second + " frame=48");
        // The view's generation holds from its first update to its last.
        EXPECT_EQ(result.generations[120 * k], k + 1);
        // Entry 120 * k + 118 is update 119 of the view. For view 0 the entries 0 and 118 are
        // updates 1 and 119, and the next view is first checked at update 121, so a change of view
        // on either update 120 or 121 passes.
        EXPECT_EQ(result.generations[120 * k + 118], k + 1);
    }
    ASSERT_EQ(result.lines.count(840), 1u);
    EXPECT_EQ(result.lines.find(840)->second,
              "[barrier-family-visual] passed captures=7 warning=surface-partitioned "
              "energy=surface-partitioned courses=joined-extrusions corner=open-quadrant");
    // One opening line, seven captures and one closing line.
    EXPECT_EQ(result.lines.size(), 9u);
    EXPECT_EQ(result.generations.back(), 7u);
    EXPECT_EQ(result.cameras.back().eye, (Vec3{-2400.0f, 160.0f, -3650.0f}));
    EXPECT_EQ(result.cameras.back().vertical_fov_degrees, 18.0f);
}

// The first arguments match the scene's first barrier: id 3, an offset of -135 that puts it at
// -2535, and seed 41101. Only the path varies, so the refusals come from the extension.
TEST(BarrierFamilyVisual, APathWithoutGlbIsRefused) {
    EXPECT_EQ(
        barrier_family::barrier(3, "models/modules/barrier-straight-short-1x1.gltf", -135.0f, 41101)
            .error(),
        kFixtureFailed);
    // The dot is part of the required ending, so the bare letters are refused, while any name that
    // ends in ".glb" will do.
    EXPECT_EQ(barrier_family::barrier(3, "glb", -135.0f, 41101).error(), kFixtureFailed);
    EXPECT_TRUE(barrier_family::barrier(3, "models/x.glb", -135.0f, 41101).has_value());
}

TEST(HabDoorwayVisual, LevelsOfDetailByView) {
    auto fixture = HabDoorwayVisualFixture::create();
    ASSERT_TRUE(fixture.has_value());
    // Twelve views of 120 updates end at update 1440, which leaves 60 updates to show that the
    // last view holds.
    const auto result = run(*fixture, 1500);
    for (std::uint32_t k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        // The frame published at the start of view k, checked on its capture update.
        const auto& view = fixture->phases()[k];
        EXPECT_EQ(result.generations[120 * k + 47], k + 1);
        EXPECT_EQ(result.cameras[120 * k + 47], view.view.camera);
        // The store's front is by now the last view's frame, so the mesh of view k is built again
        // from that view's model and level flag instead of being read from the store.
        const auto mesh = hab_doorway::block(view.model, view.generated_levels);
        ASSERT_TRUE(mesh.has_value());
        // The last two views ask for no generated levels. The final one names an lod2 model as its
        // main asset, as the check on the front frame below shows.
        EXPECT_EQ(mesh->resources.reduced_level.has_value(), k < 10);
        EXPECT_EQ(mesh->resources.coarse_level.has_value(), k < 10);
    }
    const auto& frame = fixture->store().front();
    ASSERT_EQ(frame.meshes.size(), 1u);
    EXPECT_EQ(frame.meshes[0].asset.as_str(), "models/modules/hab-block-c-8x7-l3-lod2.glb");
    EXPECT_FALSE(frame.meshes[0].resources.reduced_level.has_value());
    EXPECT_EQ(frame.lights[0].direction, (Vec3{0.34f, -0.82f, -0.46f}));
    EXPECT_EQ(frame.lights[0].intensity, 1.62f);
    EXPECT_EQ(frame.lights[1].color, (Vec3{0.035f, 0.055f, 0.075f}));

    ASSERT_EQ(result.lines.count(1), 1u);
    EXPECT_EQ(result.lines.find(1)->second.size(), 277u);
    // View 7 captures at update 888, which is 7 * 120 + 48.
    ASSERT_EQ(result.lines.count(120 * 7 + 48), 1u);
    EXPECT_EQ(result.lines.find(120 * 7 + 48)->second,
              "[hab-doorway-visual] capture phase=tunnel-rear evidence=offset-rear-mouth-and-bore "
              "model=models/modules/hab-block-c-8x7-l3.glb frame=48");
    ASSERT_EQ(result.lines.count(1440), 1u);
    EXPECT_EQ(result.lines.find(1440)->second,
              "[hab-doorway-visual] passed captures=12 families=4 tunnel=5 "
              "energy=surface-partitioned");
    // One opening line, twelve captures and one closing line.
    EXPECT_EQ(result.lines.size(), 14u);
    EXPECT_EQ(result.generations.back(), 12u);
}

TEST(HabDoorwayVisual, TheBlockMesh) {
    // With the flag set, the level paths come from the model path by putting "-lod1" or "-lod2"
    // before the extension.
    const auto mesh = hab_doorway::block("models/modules/hab-block-2x2-l3-raised.glb", true);
    ASSERT_TRUE(mesh.has_value());
    EXPECT_EQ(mesh->id.get(), 1u);
    EXPECT_EQ(path_of(mesh->resources.reduced_level),
              "models/modules/hab-block-2x2-l3-raised-lod1.glb");
    EXPECT_EQ(path_of(mesh->resources.coarse_level),
              "models/modules/hab-block-2x2-l3-raised-lod2.glb");
    EXPECT_EQ(mesh->position, (Vec3{-2400.0f, 0.0f, -2400.0f}));
    EXPECT_EQ(mesh->scale, (Vec3{3.75f, 3.75f, 3.75f}));
    ASSERT_TRUE(mesh->material.surface_treatment.has_value());
    EXPECT_EQ(mesh->material.surface_treatment->weights,
              (std::array<float, 5>{48421.0f, 0.0f, 0.06f, 0.0f, 0.0f}));
    EXPECT_EQ(mesh->material.surface_treatment->mode, 0.0f);
    ASSERT_TRUE(mesh->material.procedural_material.has_value());
    EXPECT_EQ(mesh->material.procedural_material->values,
              (std::array<float, 4>{0.58f, 1.8f, 0.38f, 1.0f}));
    EXPECT_FALSE(mesh->material.procedural_terrain.has_value());
    EXPECT_EQ(mesh->render_class, 2u);
    // Each path is tried with and without generated levels, since the ending must be checked even
    // when no level path is derived from it. The last two cases are shorter than ".glb" itself.
    for (const char* refused : {"models/modules/hab-block-c-8x7-l3.gltf", "glb", ".gl"}) {
        EXPECT_EQ(hab_doorway::block(refused, true).error(), kFixtureFailed) << refused;
        EXPECT_EQ(hab_doorway::block(refused, false).error(), kFixtureFailed) << refused;
    }
}

}  // namespace

}  // namespace isolated_visual_test
