/*
 * Checks publish_staged_resources end to end: a draft of meshes goes in, and the front frame of
 * the store comes out with residency bindings, visibility, cross-fade copies and a completion
 * record. Stage holds the whole chain, from a bootstrapped catalogue over a fake session to the
 * store. A test pushes frames through Stage::frame, changes resource states on the session in
 * between, and reads the result with Stage::front. Plans, slots, fades and the withheld latch
 * carry on from frame to frame, so the order of frames matters. Further tests cover the audio
 * wrappers, shutdown, and celestial bodies that replace a skybox.
 */
#include "drav_game_product/model_residency/publication.h"

#include "drav_audio/audio_frame.h"
#include "drav_celestial/catalogue.h"
#include "drav_core/hex.h"
#include "drav_game_presentation/celestial.h"

#include "catalogue_fixture.h"
#include "drav_game_product/model_residency/bootstrap.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_model_catalogue/runtime.h"
#include "fake_session.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace drav_game_product::model_residency {
namespace publication_test {

namespace {

namespace fixture = drav_model_catalogue::testing;
using drav_presentation::AssetLocator;
using drav_presentation::MeshInstance;
using drav_presentation::PresentationId;
using drav_residency::ResidencyState;

MeshInstance mesh(std::uint64_t id, const std::string& path) {
    return MeshInstance(PresentationId::try_new(id).value(), AssetLocator::try_new(path).value());
}

// The eye sits at the origin and looks down the negative z axis, so a mesh at z = -5 or z =
// -100000 is straight ahead. The far clip of a million keeps the far one within range.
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

    explicit Stage(bool lod = true, std::vector<fixture::ModelJson> extra = {},
                   std::uint8_t quality = 255) {
        fixture::FamilyJson moving = fixture::static_family("models/m");
        moving.motion = fixture::motion_for("models/m");
        fixture::DocumentJson document =
            fixture::document_with({fixture::static_family("models/f"), moving});
        for (const char* path : {"models/cube.glb", "models/r.glb", "models/c.glb"})
            document.models.push_back(fixture::glb(path));
        for (fixture::ModelJson& model : extra)
            document.models.push_back(std::move(model));
        // The added models stand at the end, so path order has to be set before rendering. It is
        // plain string order: models/c.glb comes before models/cube.glb, and body-1024 before
        // body-512.
        std::sort(document.models.begin(), document.models.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        std::atomic<bool> cancel{false};
        bootstrap::WorkerValues values;
        values.progressive = lod;
        values.quality = quality;
        auto prepared =
            bootstrap::prepare(document.render(), values, cancel, [](std::string_view) {});
        EXPECT_TRUE(prepared.has_value());
        auto owned = std::make_unique<testing::FakeSession>();
        session = owned.get();
        // The constructor reads extended_manifest, so it has to run before install moves the
        // prepared values away.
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

    // Puts the meshes into a new draft and publishes it. publish_staged_resources gets the store,
    // not the draft, so the draft must be filled before the call. target counts just when
    // use_target is set, which lets a test pass a null residency on purpose instead of getting the
    // one of the stage. The result is returned so that failures can be checked.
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

    // One sector group ("models/c.glb") 40 sectors from the viewer, prefetch enabled.
    void prefetch_one_group_at_forty() {
        auto plan = std::make_shared<SectorResidencyManifest>(SectorResidencyManifest{
            residency->manifest(),
            {},
            {drav_residency::ResourceId::try_new(id_of("models/c.glb")).value()},
            {{0, 40, 0, 41, 1}},
            std::nullopt});
        residency->sector_prefetch().reset(1.0f, 1);
        residency->sector_prefetch().install(plan, true);
        // The viewer stays in inputs, so later frames of the stage go on taking part in sector
        // prefetching.
        inputs.viewer = drav_presentation::Vec3{0.0f, 0.0f, 0.5f};
    }

    // Null means that the front frame has no mesh with this id, as after a withheld frame or when
    // no copy was made. The pointer leads into the front frame, so fetch it again after a new
    // frame.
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
    // Null residency and a withheld scene: the frame still goes out, as generation 1 shows, but
    // without its mesh.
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
    // One frame is enough once the model is resident: the binding, the visibility and the complete
    // flag change together in it.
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
    // terrain/undeclared.glb stays invisible as well but is not reported; just the unknown path
    // under models/ gives a lookup error.
    EXPECT_EQ(s.errors, (std::vector<std::string>{
                            "[model-residency-error] stage=lookup asset=models/unknown.glb"}));
    s.session->set(s.id_of("models/r.glb"), ResidencyState::Failed,
                   drav_residency::ResourceError::InvalidData);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(s.frame({mesh(1, "models/unknown.glb"), mesh(2, "models/r.glb"), terrain}));
    // After four frames there is one line per failing asset: unknown.glb was reported in the first
    // frame, r.glb once its failure was seen, and neither is repeated.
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
    // Primary and reduced are resident, coarse is not: the published copy binds the full model
    // alone and has its reduced level cleared, so it does not carry half a set of levels.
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
    // The mesh names tier0.glb, but its motion family draws layer 0 with the carrier. The binding
    // therefore comes from carrier0.glb, and the named file is not requested.
    EXPECT_EQ(s.session->count("request " + std::to_string(s.id_of("models/m/tier0.glb"))), 0u);
    EXPECT_TRUE(s.front(0xB000000000000001ull)->resources.primary_resident.is_set());
    EXPECT_TRUE(s.front(0xB000000000000002ull)->resources.primary_resident.is_set());
    EXPECT_EQ(s.front(0xB000000000000001ull)->visible, 0);
    EXPECT_TRUE(s.completion.complete);
}

TEST(StagedPublication, CrossFadeInSlotThreeHasTwoCopies) {
    Stage s;
    std::vector<MeshInstance> meshes;
    // Ids 1 to 4 take slots 0 to 3 in id order, so mesh 4 ends up in slot 3.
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
    // The layer the plan waits for is demanded although nothing draws it yet.
    EXPECT_EQ(s.session->count("request " + std::to_string(s.id_of("models/f/tier2.glb")) + " "),
              1u);
    s.resident("models/f/tier2.glb");
    ASSERT_TRUE(s.frame(meshes, true));
    ASSERT_TRUE(s.frame(meshes, true));
    const PlannedMesh* planned = s.residency->progressive_scene().find_planned(4);
    ASSERT_NE(planned, nullptr);
    ASSERT_TRUE(planned->plan.first.visible && planned->plan.second.visible);
    const MeshInstance* first = s.front(4);
    // The ids of second layers step by five from slot to slot, starting at 0xE003000000000001: for
    // slot 3 the low part is 1 + 3 * 5 = 16, or hex 10.
    const MeshInstance* second = s.front(0xE003000000000010ull);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Four scene meshes and one copy: the three meshes that did not move have no second layer.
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
    // The id is that of the second layer of the parent, plus 1, plus the 2 given in the
    // attachment: 0xE003000000000004. While the parent is drawn twice, so is the attached mesh:
    // once as its own entry and once as this copy, which hangs on the second layer and shares the
    // same resident model.
    const MeshInstance* attached = s.front(0xE003000000000001ull + 1 + 2);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->resources.attachment->parent.get(), 0xE003000000000001ull);
    EXPECT_EQ(attached->visible, 1);
    EXPECT_EQ(attached->resources.primary_resident, s.front(2)->resources.primary_resident);
}

// An attachment with levels of its own is drawn at the level of the tier its planned parent's
// first layer is drawn at, once that level is resident, and at the finest resident level until
// then; with a parent that is not planned it keeps its full level.
TEST(StagedPublication, AttachedMeshWithLevelsFollowsItsParentsTier) {
    Stage s;
    MeshInstance parent = mesh(1, "models/f/tier0.glb");
    parent.position = {0.0f, 0.0f, kNear};
    MeshInstance child = mesh(2, "models/cube.glb");
    child.resources.attachment = drav_presentation::RenderAttachment{{}, parent.id, 0, 0.0f, {}};
    child.resources.reduced_level = AssetLocator::try_new("models/r.glb").value();
    child.resources.coarse_level = AssetLocator::try_new("models/c.glb").value();
    // Copied after the attachment and the levels are set, so loose has the same levels and an
    // attachment to redirect. Its new parent, mesh 4, uses a model of no family and so gets no
    // plan.
    MeshInstance loose = child;
    loose.id = PresentationId::try_new(3).value();
    loose.resources.attachment->parent = PresentationId::try_new(4).value();
    MeshInstance unplanned = mesh(4, "models/cube.glb");
    const std::vector<MeshInstance> near = {parent, child, unplanned, loose};
    ASSERT_TRUE(s.frame(near, true));
    s.resident("models/f/tier0.glb");
    s.resident("models/cube.glb");
    ASSERT_TRUE(s.frame(near, true));
    const auto full = s.front(2)->resources.primary_resident;
    EXPECT_TRUE(full.is_set());
    EXPECT_EQ(s.front(2)->visible, 1);
    EXPECT_FALSE(s.front(2)->resources.reduced_level.has_value());
    // The parent far away: its plan moves to the coarsest tier once that is resident (after the
    // cross-fade). The child's coarse level is demanded but not resident: it stays at its finest
    // resident one.
    std::vector<MeshInstance> far = near;
    far[0].position = {0.0f, 0.0f, kFar};
    ASSERT_TRUE(s.frame(far, true));
    s.resident("models/f/tier2.glb");
    // The fade needs 0.25 / 0.05 = 5 frames; eight leave room for the frame that starts it.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(s.frame(far, true));
    const PlannedMesh* planned = s.residency->progressive_scene().find_planned(1);
    ASSERT_NE(planned, nullptr);
    // After the fade a single layer is left, and it may sit in either place of the plan, so the
    // visible one is picked.
    const drav_presentation::LodLayer& first =
        planned->plan.first.visible ? planned->plan.first : planned->plan.second;
    ASSERT_EQ(first.layer, 2u);
    EXPECT_EQ(s.session->count("request " + std::to_string(s.id_of("models/c.glb")) + " "), 1u);
    EXPECT_EQ(s.front(2)->resources.primary_resident, full);
    EXPECT_EQ(s.front(2)->visible, 1);
    s.resident("models/c.glb");
    ASSERT_TRUE(s.frame(far, true));
    ASSERT_TRUE(s.frame(far, true));
    EXPECT_TRUE(s.front(2)->resources.primary_resident.is_set());
    // A changed primary binding means that the coarse model is now drawn as the main model of the
    // child, not as a second or third level.
    EXPECT_NE(s.front(2)->resources.primary_resident, full);
    EXPECT_EQ(s.front(2)->visible, 1);
    // Attached to a mesh with no plan, the levels stay the renderer's: the full level is bound.
    EXPECT_EQ(s.front(3)->resources.primary_resident, full);
}

TEST(StagedPublication, ReservedIdFailsWithLevelOfDetailOnly) {
    for (const bool lod : {true, false}) {
        Stage s(lod);
        // The asset belongs to no family, so the id alone decides: planning rejects it, and the
        // failed publish leaves the generation at 0. With level of detail off, the same id goes
        // through.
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
    s.prefetch_one_group_at_forty();
    ASSERT_TRUE(s.frame({}));
    EXPECT_EQ(s.residency->sector_prefetch().counters().issued, 1u);
    // The cube is demanded but not yet resident, and that makes the running prefetch give way.
    ASSERT_TRUE(s.frame({mesh(1, "models/cube.glb")}));
    EXPECT_EQ(s.residency->sector_prefetch().counters().cancelled, 1u);
    // Another scene kind cancels too; a live scene with everything resident prefetches again.
    s.resident("models/cube.glb");
    // The counters are running totals: with nothing left to load, the cancelled group is issued a
    // second time, which makes two.
    ASSERT_TRUE(s.frame({mesh(1, "models/cube.glb")}));
    EXPECT_EQ(s.residency->sector_prefetch().counters().issued, 2u);
    s.inputs.scene_kind = 1;
    ASSERT_TRUE(s.frame({mesh(1, "models/cube.glb")}));
    EXPECT_EQ(s.residency->sector_prefetch().counters().cancelled, 2u);
}

}  // namespace
}  // namespace publication_test
}  // namespace drav_game_product::model_residency

namespace drav_game_product::model_residency {
namespace publication_test {

namespace {

TEST(StagedPublication, CrossFadesBeyondTheFreeMeshesAreCutToOneLayer) {
    // 8187 fillers and 3 family meshes make 8190 and leave room for two copies; 8186 fillers leave
    // room for three. Either way the published frame ends at 8192 meshes: 3 + 8187 + 2 or 3 + 8186
    // + 3.
    for (const std::size_t fillers : {8187u, 8186u}) {
        Stage s;
        std::vector<MeshInstance> meshes;
        for (std::uint64_t id = 1; id <= 3; ++id) {
            meshes.push_back(mesh(id, "models/f/tier0.glb"));
            meshes.back().position = {0.0f, 0.0f, kNear};
        }
        // Filler ids start at 100, clear of the family meshes. The cube belongs to no family, so
        // the fillers use up meshes without being planned.
        for (std::uint64_t i = 0; i < fillers; ++i)
            meshes.push_back(mesh(100 + i, "models/cube.glb"));
        ASSERT_TRUE(s.frame(meshes, true));
        s.resident("models/f/tier0.glb");
        ASSERT_TRUE(s.frame(meshes, true));
        for (std::size_t i = 0; i < 3; ++i)
            meshes[i].position.z = kFar;
        ASSERT_TRUE(s.frame(meshes, true));
        s.resident("models/f/tier2.glb");
        ASSERT_TRUE(s.frame(meshes, true));  // the fades begin
        ASSERT_TRUE(s.frame(meshes, true));  // and draw both layers
        const auto& scene = s.residency->progressive_scene();
        const auto both = [&](std::uint64_t id) {
            const auto& plan = scene.find_planned(id)->plan;
            return plan.first.visible && plan.second.visible;
        };
        // 8190 meshes leave two free: the first two fades in id order keep both layers.
        const bool room = fillers == 8186u;
        EXPECT_TRUE(both(1)) << fillers;
        EXPECT_TRUE(both(2)) << fillers;
        // A fade that finds no free mesh is shown as one layer; the publish does not fail for it.
        EXPECT_EQ(both(3), room) << fillers;
        // Ids 1, 2 and 3 hold slots 0, 1 and 2, whose second layers end in 1, 6 and hex B. The
        // last one exists just when three meshes were free.
        EXPECT_NE(s.front(0xE003000000000001ull), nullptr);
        EXPECT_NE(s.front(0xE003000000000006ull), nullptr);
        EXPECT_EQ(s.front(0xE00300000000000Bull) != nullptr, room);
        EXPECT_EQ(s.store.front().meshes.size(), 3 + fillers + (room ? 3u : 2u));
    }
}

drav_audio::AudioSource source(const std::string& path) {
    return drav_audio::AudioSource(1, *drav_audio::AudioAssetLocator::try_new(path));
}

TEST(ModelResidencyRecord, AudioWrappersAnswerThroughTheInstalledResidency) {
    // With a null residency reconciling succeeds, and a sound reads as not resident rather than
    // not served.
    EXPECT_TRUE(reconcile_audio(nullptr, {}));
    EXPECT_EQ(audio_state(nullptr, source("sounds/engine.wav")).residency,
              AudioResidency::NotResident);
    Stage s;
    const std::vector<drav_audio::AudioSource> sources = {source("sounds/engine.wav")};
    ASSERT_TRUE(reconcile_audio(s.residency.get(), sources));
    // The five pinned sounds and the one the source names.
    EXPECT_EQ(s.session->count("request"), 6u);
    // Two kinds of missing sound are told apart: one that is requested but not yet loaded is
    // NotResident, while a path that the residency does not know is NotServed.
    EXPECT_EQ(audio_state(s.residency.get(), sources[0]).residency, AudioResidency::NotResident);
    EXPECT_EQ(audio_state(s.residency.get(), source("sounds/unknown.wav")).residency,
              AudioResidency::NotServed);
    s.session->set(s.residency->audio_demand().assets().at("sounds/engine.wav").resource.get(),
                   ResidencyState::Resident);
    ASSERT_TRUE(reconcile_audio(s.residency.get(), sources));
    const AudioState resident = audio_state(s.residency.get(), sources[0]);
    EXPECT_EQ(resident.residency, AudioResidency::Resident);
    EXPECT_TRUE(resident.lease.has_value());
}

TEST(ModelResidencyRecord, ShutdownRetiresSoundsAndCancelsPrefetches) {
    Stage s;
    // With no sources the five pinned sounds are still requested; the empty frame then adds one
    // prefetch, which gives the six requests that shutdown has to end.
    ASSERT_TRUE(reconcile_audio(s.residency.get(), {}));
    s.prefetch_one_group_at_forty();
    ASSERT_TRUE(s.frame({}));
    ASSERT_EQ(s.residency->sector_prefetch().counters().issued, 1u);
    testing::FakeLog log;
    s.session->calls.clear();
    s.residency->shutdown(log);
    // Five sound requests and the prefetch: each cancelled, then forgotten.
    EXPECT_EQ(s.session->count("cancel"), 6u);
    EXPECT_EQ(s.session->count("forget"), 6u);
    EXPECT_EQ(s.residency->sector_prefetch().counters().cancelled, 1u);
    EXPECT_TRUE(log.lines.empty());
    for (const auto& [path, asset] : s.residency->audio_demand().assets())
        EXPECT_FALSE(asset.request.has_value()) << path;

    // A failing step writes the failure line instead.
    Stage failing;
    ASSERT_TRUE(reconcile_audio(failing.residency.get(), {}));
    failing.session->fail_forget = drav_residency::ResourceError::StaleHandle;
    testing::FakeLog failed;
    failing.residency->shutdown(failed);
    // Five sounds are outstanding here, yet the failure gives a single line for the whole
    // shutdown.
    ASSERT_EQ(failed.lines.size(), 1u);
    EXPECT_EQ(failed.lines[0].message, "[model-residency] status=failed operation=shutdown");
    EXPECT_EQ(failed.lines[0].level, 3u);
    // The fault is taken away while the session is still alive, so that it no longer applies when
    // the stage is torn down.
    failing.session->fail_forget.reset();
}

}  // namespace
}  // namespace publication_test
}  // namespace drav_game_product::model_residency

namespace drav_game_product::model_residency {
namespace publication_test {

namespace {

TEST(StagedPublication, ResidentCelestialBodyReplacesTheSkybox) {
    const auto environment = drav_celestial::catalogue::orbital_foundry();
    const MeshInstance sky =
        drav_game_presentation::celestial::celestial_mesh(
            PresentationId::try_new(0x8000000000000000ull).value(), environment, {}, 15, 0, 900.0f)
            .value();
    const auto key = drav_game_presentation::celestial_body::source_key(
        *drav_game_presentation::celestial_body::packed_parameters(sky));
    ASSERT_TRUE(key.has_value());
    // The body files are looked up by a key made from the packed parameters of the sky mesh.
    // Building the folder from that same mesh makes the catalogue entries match it; with another
    // key the bodies would not be found for it.
    const std::string folder =
        "models/generated/celestial-body-v1/" + drav_core::hex::lower(*key) + "/";
    std::vector<fixture::ModelJson> extra = {fixture::glb("models/modules/space-skybox.glb")};
    for (const char* name : {"body-512.dvmt", "body-1024.dvmt", "body-2048.dvmt"}) {
        extra.push_back(fixture::glb(folder + name));
        // The quotes are part of the value because the fixture puts this text into the JSON as it
        // stands.
        extra.back().format = "\"compiled-model-v1\"";
    }
    // Quality 2 allows bodies up to 1024 pixels.
    Stage s(true, extra, 2);
    ASSERT_EQ(s.residency->celestial_bodies().size(), 3u);
    EXPECT_TRUE(s.residency->models().at(folder + "body-1024.dvmt").quiet);
    ASSERT_TRUE(s.frame({sky}));
    const auto requested = [&](const std::string& path) {
        return s.session->count("request " + std::to_string(s.id_of(path)) + " ");
    };
    // Skybox and body are requested in the same frame, so the skybox can be shown while the body
    // still loads. Of the bodies just the largest allowed size is asked for: 1024, not 2048 and
    // not 512.
    EXPECT_EQ(requested("models/modules/space-skybox.glb"), 1u);
    EXPECT_EQ(requested(folder + "body-1024.dvmt"), 1u);
    EXPECT_EQ(requested(folder + "body-2048.dvmt"), 0u);
    EXPECT_EQ(requested(folder + "body-512.dvmt"), 0u);

    s.resident("models/modules/space-skybox.glb");
    ASSERT_TRUE(s.frame({sky}));
    const auto skybox_binding = s.front(sky.id.get())->resources.primary_resident;
    EXPECT_TRUE(skybox_binding.is_set());
    s.resident(folder + "body-1024.dvmt");
    ASSERT_TRUE(s.frame({sky}));
    const auto body_binding = s.front(sky.id.get())->resources.primary_resident;
    EXPECT_TRUE(body_binding.is_set());
    EXPECT_NE(body_binding, skybox_binding);

    // A body that fails is borne quietly; the next size down is tried.
    Stage failing(true, extra, 2);
    ASSERT_TRUE(failing.frame({sky}));
    failing.session->set(failing.id_of(folder + "body-1024.dvmt"), ResidencyState::Failed,
                         drav_residency::ResourceError::InvalidData);
    ASSERT_TRUE(failing.frame({sky}));
    ASSERT_TRUE(failing.frame({sky}));
    EXPECT_EQ(failing.session->count("request " +
                                     std::to_string(failing.id_of(folder + "body-512.dvmt")) + " "),
              1u);
    // The bodies are marked quiet, so the failed 1024 size leaves no error line, unlike the failed
    // models/r.glb in the earlier test.
    EXPECT_TRUE(failing.errors.empty());
}

}  // namespace
}  // namespace publication_test
}  // namespace drav_game_product::model_residency

namespace drav_game_product::model_residency {
namespace publication_test {

namespace {

TEST(StagedPublication, FinerLayerOfAMotionFadeMorphsTowardsTheCoarser) {
    Stage s;
    MeshInstance moving = mesh(1, "models/m/tier0.glb");
    moving.position = {0.0f, 0.0f, kNear};
    ASSERT_TRUE(s.frame({moving}, true));
    // Layer 0 of this family is drawn with carrier0.glb, so that is what must become resident;
    // layer 2 has no carrier and is loaded as the plain tier file.
    s.resident("models/m/carrier0.glb");
    ASSERT_TRUE(s.frame({moving}, true));
    moving.position.z = kFar;
    ASSERT_TRUE(s.frame({moving}, true));
    s.resident("models/m/tier2.glb");
    ASSERT_TRUE(s.frame({moving}, true));
    ASSERT_TRUE(s.frame({moving}, true));
    const PlannedMesh* planned = s.residency->progressive_scene().find_planned(1);
    ASSERT_NE(planned, nullptr);
    const auto& plan = planned->plan;
    ASSERT_TRUE(plan.transitioning && plan.first.visible && plan.second.visible);
    // Either layer of the plan may be the finer one. finer and coarser are references into the
    // plan, not copies, and the address comparison further down depends on that.
    const auto& finer = plan.first.layer < plan.second.layer ? plan.first : plan.second;
    const auto& coarser = plan.first.layer < plan.second.layer ? plan.second : plan.first;
    ASSERT_EQ(finer.layer, 0u);
    ASSERT_EQ(coarser.layer, 2u);
    // Slot 0: the second layer's copy is 0xE003000000000001.
    const MeshInstance* own = s.front(1);
    const MeshInstance* second = s.front(0xE003000000000001ull);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(second, nullptr);
    // The first layer of the plan is published as mesh 1 itself and the second as the copy, so
    // comparing the address of finer with plan.first finds its mesh.
    const MeshInstance* finer_copy = &finer == &plan.first ? own : second;
    const MeshInstance* coarser_copy = &finer == &plan.first ? second : own;
    // Carrier 0 draws the finer layer, so it morphs with the 0→2 stop (10).
    ASSERT_TRUE(finer_copy->morph.has_value());
    EXPECT_EQ(finer_copy->morph->stage, 10u);
    // The weight is taken from the other layer, the coarser one, which gets no morph of its own.
    EXPECT_EQ(finer_copy->morph->weight, static_cast<float>(coarser.upper));
    EXPECT_FALSE(coarser_copy->morph.has_value());
}

}  // namespace
}  // namespace publication_test
}  // namespace drav_game_product::model_residency
