#include "drav_game_product/model_residency/publication.h"

#include "catalogue_fixture.h"
#include "drav_game_product/model_residency/bootstrap.h"
#include "drav_model_catalogue/runtime.h"
#include "fake_session.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace drav_game_product::model_residency {
namespace {

namespace fixture = drav_model_catalogue::testing;
using drav_presentation::AssetLocator;
using drav_presentation::MeshInstance;
using drav_presentation::PresentationId;
using drav_residency::ResidencyState;

MeshInstance mesh(std::uint64_t id, const std::string& path) {
    return MeshInstance(PresentationId::try_new(id).value(), AssetLocator::try_new(path).value());
}

drav_presentation::Camera camera() {
    drav_presentation::Camera c;
    c.eye = {0.0f, 0.0f, 0.0f};
    c.target = {0.0f, 0.0f, -1.0f};
    c.far_clip = 1.0e6f;
    return c;
}

constexpr float kNear = -5.0f;      // the finest layer is the target
constexpr float kFar = -100000.0f;  // the coarsest layer is the target

// A model residency with a static family "models/f", a motion family "models/m" and plain
// models, publishing into an arena-sized store.
struct Stage {
    testing::FakeSession* session = nullptr;
    std::vector<std::string> errors;
    std::unique_ptr<GameModelResidency> residency;
    drav_presentation::PresentationStore store{{kSceneMeshCapacity, 16, 16, 0}};
    drav_presentation::MeshStagingBuffer staging{kSceneMeshCapacity};
    SceneCompletion completion;
    StagedPublicationInputs inputs;

    explicit Stage(bool lod = true) {
        fixture::FamilyJson moving = fixture::static_family("models/m");
        moving.motion = fixture::motion_for("models/m");
        fixture::DocumentJson document =
            fixture::document_with({fixture::static_family("models/f"), moving});
        for (const char* path : {"models/cube.glb", "models/r.glb", "models/c.glb"})
            document.models.push_back(fixture::glb(path));
        std::sort(document.models.begin(), document.models.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        std::atomic<bool> cancel{false};
        bootstrap::WorkerValues values;
        values.progressive = lod;
        auto prepared =
            bootstrap::prepare(document.render(), values, cancel, [](std::string_view) {});
        EXPECT_TRUE(prepared.has_value());
        auto owned = std::make_unique<testing::FakeSession>();
        session = owned.get();
        residency = std::make_unique<GameModelResidency>(
            std::move(owned), prepared->extended_manifest, false,
            [this](std::string_view line) { errors.emplace_back(line); });
        residency->install(std::move(*prepared));
        inputs.display_height = 1080;
        inputs.dt = 0.05f;  // a fifth of the families' 0.25-second cross-fade
    }

    std::uint32_t id_of(const std::string& path) const {
        return residency->models().at(path).resource.get();
    }
    void resident(const std::string& path) { session->set(id_of(path), ResidencyState::Resident); }

    std::expected<void, StagedPublicationError> frame(const std::vector<MeshInstance>& meshes,
                                                      bool with_camera = false,
                                                      GameModelResidency* target = nullptr,
                                                      bool use_target = false) {
        auto draft = store.begin(1280, 720, 1.0f);
        EXPECT_TRUE(draft.has_value());
        if (with_camera) draft->set_camera(camera());
        for (const MeshInstance& m : meshes)
            EXPECT_TRUE(draft->push_mesh(m).is_accepted());
        return publish_staged_resources(store, staging, use_target ? target : residency.get(),
                                        inputs, completion);
    }

    const MeshInstance* front(std::uint64_t id) const {
        for (const MeshInstance& m : store.front().meshes) {
            if (m.id.get() == id) return &m;
        }
        return nullptr;
    }
};

TEST(StagedPublication, WithoutResidencyAndWithheldOnlyTheUiGoesOut) {
    Stage s;
    s.inputs.scene_withheld = true;
    ASSERT_TRUE(s.frame({mesh(1, "models/cube.glb")}, false, nullptr, true));
    EXPECT_TRUE(s.store.front().meshes.empty());
    EXPECT_EQ(s.store.front().generation, 1u);
    s.inputs.scene_withheld = false;
    ASSERT_TRUE(s.frame({mesh(1, "models/cube.glb")}, false, nullptr, true));
    ASSERT_EQ(s.store.front().meshes.size(), 1u);
    EXPECT_FALSE(s.store.front().meshes[0].resources.primary_resident.is_set());
    EXPECT_TRUE(s.session->calls.empty());
}

TEST(StagedPublication, PlainMeshIsInvisibleUntilResident) {
    Stage s;
    const std::vector<MeshInstance> meshes = {mesh(1, "models/cube.glb")};
    ASSERT_TRUE(s.frame(meshes));
    ASSERT_NE(s.front(1), nullptr);
    EXPECT_EQ(s.front(1)->visible, 0);
    EXPECT_FALSE(s.completion.complete);
    EXPECT_EQ(s.session->count("request " + std::to_string(s.id_of("models/cube.glb"))), 1u);
    ASSERT_TRUE(s.frame(meshes));
    EXPECT_FALSE(s.completion.complete);
    s.resident("models/cube.glb");
    ASSERT_TRUE(s.frame(meshes));
    EXPECT_EQ(s.front(1)->visible, 1);
    EXPECT_TRUE(s.front(1)->resources.primary_resident.is_set());
    EXPECT_TRUE(s.completion.complete);
    EXPECT_FALSE(s.completion.completed_while_withheld);
    // Complete while withheld latches; the latch outlives an incomplete frame.
    s.inputs.scene_withheld = true;
    ASSERT_TRUE(s.frame(meshes));
    EXPECT_TRUE(s.completion.completed_while_withheld);
    EXPECT_TRUE(s.store.front().meshes.empty());
    ASSERT_TRUE(s.frame({mesh(2, "models/r.glb")}));
    EXPECT_FALSE(s.completion.complete);
    EXPECT_TRUE(s.completion.completed_while_withheld);
}

TEST(StagedPublication, UndeclaredAndFailedModelsStayInvisibleWithoutEndingTheFrame) {
    Stage s;
    MeshInstance terrain = mesh(3, "terrain/undeclared.glb");
    ASSERT_TRUE(s.frame({mesh(1, "models/unknown.glb"), mesh(2, "models/r.glb"), terrain}));
    EXPECT_EQ(s.errors, (std::vector<std::string>{
                            "[model-residency-error] stage=lookup asset=models/unknown.glb"}));
    s.session->set(s.id_of("models/r.glb"), ResidencyState::Failed,
                   drav_residency::ResourceError::InvalidData);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(s.frame({mesh(1, "models/unknown.glb"), mesh(2, "models/r.glb"), terrain}));
    EXPECT_EQ(s.errors.size(), 2u);
    EXPECT_EQ(s.errors[1],
              "[model-residency-error] stage=prepare asset=models/r.glb error=InvalidData");
    EXPECT_EQ(s.front(1)->visible, 0);
    EXPECT_EQ(s.front(2)->visible, 0);
    EXPECT_EQ(s.front(3)->visible, 0);
    EXPECT_EQ(s.session->count("request " + std::to_string(s.id_of("models/r.glb"))), 1u);
    EXPECT_FALSE(s.completion.complete);
}

TEST(StagedPublication, ReducedAndCoarseLevelsBindOnlyTogether) {
    Stage s;
    MeshInstance m = mesh(1, "models/cube.glb");
    m.resources.reduced_level = AssetLocator::try_new("models/r.glb").value();
    m.resources.coarse_level = AssetLocator::try_new("models/c.glb").value();
    ASSERT_TRUE(s.frame({m}));
    s.resident("models/cube.glb");
    s.resident("models/r.glb");
    ASSERT_TRUE(s.frame({m}));
    const MeshInstance* copy = s.front(1);
    EXPECT_TRUE(copy->resources.primary_resident.is_set());
    EXPECT_FALSE(copy->resources.secondary_resident.is_set());
    EXPECT_FALSE(copy->resources.reduced_level.has_value());
    s.resident("models/c.glb");
    ASSERT_TRUE(s.frame({m}));
    copy = s.front(1);
    EXPECT_TRUE(copy->resources.secondary_resident.is_set());
    EXPECT_TRUE(copy->resources.third_resident.is_set());
    EXPECT_NE(copy->resources.secondary_resident, copy->resources.third_resident);
}

TEST(StagedPublication, HiddenKeptMeshesBindTheUsedLayerWithoutDemand) {
    Stage s;
    MeshInstance kept = mesh(0xB000000000000001ull, "models/m/tier0.glb");
    kept.visible = 0;
    MeshInstance other = mesh(0xB000000000000002ull, "models/cube.glb");
    other.visible = 0;
    ASSERT_TRUE(s.frame({kept, other}));
    EXPECT_FALSE(s.completion.complete);  // 0xB meshes without a binding
    s.resident("models/m/carrier0.glb");
    s.resident("models/cube.glb");
    ASSERT_TRUE(s.frame({kept, other}));
    ASSERT_TRUE(s.frame({kept, other}));
    EXPECT_EQ(s.session->count("request " + std::to_string(s.id_of("models/m/tier0.glb"))), 0u);
    EXPECT_TRUE(s.front(0xB000000000000001ull)->resources.primary_resident.is_set());
    EXPECT_TRUE(s.front(0xB000000000000002ull)->resources.primary_resident.is_set());
    EXPECT_EQ(s.front(0xB000000000000001ull)->visible, 0);
    EXPECT_TRUE(s.completion.complete);
}

TEST(StagedPublication, CrossFadeInSlotThreeHasTwoCopies) {
    Stage s;
    std::vector<MeshInstance> meshes;
    for (std::uint64_t id = 1; id <= 4; ++id) {
        meshes.push_back(mesh(id, "models/f/tier0.glb"));
        meshes.back().position = {0.0f, 0.0f, kNear};
    }
    ASSERT_TRUE(s.frame(meshes, true));
    s.resident("models/f/tier0.glb");
    ASSERT_TRUE(s.frame(meshes, true));
    ASSERT_TRUE(s.frame(meshes, true));
    EXPECT_EQ(s.front(4)->visible, 1);
    EXPECT_EQ(s.front(4)->render_class, kLayerCopyRenderClass);
    EXPECT_TRUE(s.completion.complete);
    // Mesh 4 (slot 3) moves away: its coarsest layer is demanded and, once resident, faded in.
    meshes[3].position = {0.0f, 0.0f, kFar};
    ASSERT_TRUE(s.frame(meshes, true));
    EXPECT_EQ(s.residency->progressive_scene().find_planned(4)->slot, 3u);
    s.resident("models/f/tier2.glb");
    ASSERT_TRUE(s.frame(meshes, true));
    ASSERT_TRUE(s.frame(meshes, true));
    const PlannedMesh* planned = s.residency->progressive_scene().find_planned(4);
    ASSERT_NE(planned, nullptr);
    ASSERT_TRUE(planned->plan.first.visible && planned->plan.second.visible);
    const MeshInstance* first = s.front(4);
    const MeshInstance* second = s.front(0xE003000000000010ull);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(s.store.front().meshes.size(), 5u);
    EXPECT_EQ(second->visible, 1);
    EXPECT_EQ(second->render_class, kLayerCopyRenderClass);
    EXPECT_NE(first->resources.primary_resident, second->resources.primary_resident);
    EXPECT_EQ(first->dither,
              planned->plan.first.dither().value_or(drav_presentation::MeshDither{}));
    EXPECT_EQ(second->dither,
              planned->plan.second.dither().value_or(drav_presentation::MeshDither{}));
    EXPECT_NE(first->dither, second->dither);
    // A static family never morphs.
    EXPECT_FALSE(first->morph.has_value());
}

TEST(StagedPublication, AttachedMeshFollowsTheSecondLayer) {
    Stage s;
    MeshInstance parent = mesh(1, "models/f/tier0.glb");
    parent.position = {0.0f, 0.0f, kNear};
    MeshInstance child = mesh(2, "models/cube.glb");
    child.resources.attachment = drav_presentation::RenderAttachment{{}, parent.id, 2, 0.0f, {}};
    ASSERT_TRUE(s.frame({parent, child}, true));
    s.resident("models/f/tier0.glb");
    s.resident("models/cube.glb");
    ASSERT_TRUE(s.frame({parent, child}, true));
    parent.position = {0.0f, 0.0f, kFar};
    ASSERT_TRUE(s.frame({parent, child}, true));
    s.resident("models/f/tier2.glb");
    ASSERT_TRUE(s.frame({parent, child}, true));
    ASSERT_TRUE(s.frame({parent, child}, true));
    const MeshInstance* attached = s.front(0xE003000000000001ull + 1 + 2);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->resources.attachment->parent.get(), 0xE003000000000001ull);
    EXPECT_EQ(attached->visible, 1);
    EXPECT_EQ(attached->resources.primary_resident, s.front(2)->resources.primary_resident);
}

TEST(StagedPublication, ReservedIdFailsWithLevelOfDetailOnly) {
    for (const bool lod : {true, false}) {
        Stage s(lod);
        const auto published = s.frame({mesh(0xE003000000000001ull, "models/cube.glb")});
        EXPECT_EQ(published.has_value(), !lod);
        if (lod) {
            EXPECT_EQ(published.error(), StagedPublicationError::Planning);
            EXPECT_EQ(s.store.front().generation, 0u);  // the front frame stays
        }
    }
}

TEST(StagedPublication, LoadingDemandCancelsSectorPrefetches) {
    Stage s;
    auto plan = std::make_shared<SectorResidencyManifest>(SectorResidencyManifest{
        s.residency->manifest(),
        {drav_residency::ResourceId::try_new(s.id_of("models/c.glb")).value()},
        {{0, 40, 0, 41, 1}},
        std::nullopt});
    s.residency->sector_prefetch().reset(1.0f, 1);
    s.residency->sector_prefetch().install(plan, true);
    s.inputs.viewer = drav_presentation::Vec3{0.0f, 0.0f, 0.5f};
    ASSERT_TRUE(s.frame({}));
    EXPECT_EQ(s.residency->sector_prefetch().counters().issued, 1u);
    ASSERT_TRUE(s.frame({mesh(1, "models/cube.glb")}));
    EXPECT_EQ(s.residency->sector_prefetch().counters().cancelled, 1u);
    // Another scene kind cancels too; a live scene with everything resident prefetches again.
    s.resident("models/cube.glb");
    ASSERT_TRUE(s.frame({mesh(1, "models/cube.glb")}));
    EXPECT_EQ(s.residency->sector_prefetch().counters().issued, 2u);
    s.inputs.scene_kind = 1;
    ASSERT_TRUE(s.frame({mesh(1, "models/cube.glb")}));
    EXPECT_EQ(s.residency->sector_prefetch().counters().cancelled, 2u);
}

}  // namespace
}  // namespace drav_game_product::model_residency
