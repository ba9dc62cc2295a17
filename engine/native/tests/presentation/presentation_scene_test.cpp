// The presentation scene without a device: reuse and replacement of entities and emitters by
// presentation id, refusals that leave the committed state alone, asset resolution with its
// lines, residency-managed meshes through a scripted resolver, explosion announcements, the
// morph rule for invisible meshes, and the record checks. Models come from
// tools/models/make_fixtures.py --scene, in a folder used as the working directory.
#include "presentation/presentation_scene.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "model/model_preparation.h"
#include "presentation/presentation_scene_slots.h"
#include "presentation/scene_frame.h"
#include "renderer/effects/explosion_fx.h"
#include "renderer/emitter/host_particle_emitter.h"
#include "renderer/model_promotion_records.h"
#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"
#include "renderer/renderer_context.h"
#include "renderer/renderresources.h"
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace drav_native {
namespace presentation_scene_test {

namespace {

using drav_native_scene_test::SceneFrame;
using drav_native_scene_test::set_text;
namespace abi = drav_entry_abi;

// Both statics are set on the first call, so the Python script runs once per process and the tests
// share one folder. A failed run is reported through EXPECT in the test that asked first; later
// callers get the same path without another attempt.
const std::filesystem::path& scene_fixture_dir() {
    static const drav_test::TempDir dir;
    static const bool written = [] {
        const auto result =
            drav_test::run_python(drav_test::source_path("tools/models/make_fixtures.py"),
                                  {"--scene", dir.path().string()});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.status == 0;
    }();
    (void)written;
    return dir.path();
}

// Turns an already added mesh into an attachment. `index` is the position in the frame's lists,
// while `parent` is the presentation id of the mesh it mounts on, so with ids counted from 1 the
// two differ by one. The flag is added with |=, which keeps the flags the record already has.
void make_attachment(SceneFrame& f, std::size_t index, std::uint64_t parent, std::uint32_t slot) {
    abi::RawResourceV1& r = f.resources[index];
    r.flags |= abi::kResourceAttachment;
    r.parent = parent;
    r.slot = slot;
    r.extra[0] = 1.0F;  // translation y
    r.frame_rotation[0] = 1.0F;
}

// What a refused frame must leave exactly as it was.
struct Committed {
    // One pointer per slot, null for a mesh without an entity. They are compared by address and
    // not followed, so an entity that was replaced shows up even if its values are the same.
    std::vector<RenderEntity*> entities;
    std::vector<HostParticleEmitter*> emitters;
    std::vector<RenderEntity*> terrain;
    float eye[3];
    float view[16];
    float projection[16];
    // The entry count shows a model that was loaded and left behind. The reference count below
    // also shows an extra or lost hold on a model that was registered before, which leaves the
    // number of entries unchanged.
    std::uint32_t registry_entries;
    std::uint64_t registry_references;

    // Walks the slots up to the scene's own counts, so a changed count shows as a different vector
    // length. The camera is copied by value because the same camera object is there before and
    // after the frame.
    static Committed of(const PresentationScene* scene, const HostCamera* camera) {
        Committed c{};
        for (std::uint32_t i = 0; i < scene->mesh_count; ++i)
            c.entities.push_back(scene->mesh_slots[i].entity);
        for (std::uint32_t i = 0; i < scene->emitter_count; ++i)
            c.emitters.push_back(scene->emitter_slots[i].emitter);
        for (std::uint32_t i = 0; i < scene->terrain_count; ++i)
            c.terrain.push_back(scene->terrain_slots[i].entity);
        std::memcpy(c.eye, camera->eye, sizeof c.eye);
        std::memcpy(c.view, camera->view, sizeof c.view);
        std::memcpy(c.projection, camera->projection, sizeof c.projection);
        c.registry_entries = getRenderResourceEntryCount();
        c.registry_references = getRenderResourceReferenceCount();
        return c;
    }
    // The float arrays are compared byte by byte, without a tolerance: a refused frame must not
    // have touched the camera at all, so even a recomputed matrix that differs in its last bit
    // counts as a change. The vectors compare length and order too.
    bool operator==(const Committed& o) const {
        return entities == o.entities && emitters == o.emitters && terrain == o.terrain &&
               std::memcmp(eye, o.eye, sizeof eye) == 0 &&
               std::memcmp(view, o.view, sizeof view) == 0 &&
               std::memcmp(projection, o.projection, sizeof projection) == 0 &&
               registry_entries == o.registry_entries &&
               registry_references == o.registry_references;
    }
};

// Gives each test its own scene, bridge and host over a context that holds a camera and no device.
// Tests fill a SceneFrame, reconcile it, and then look at the scene's slots, at the bridge's views
// and at the number of loaded models.
class SceneReconcile : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        // Resolved paths such as assets/models/cube.glb are relative, so the tests find their
        // models only while the fixture folder is the working directory. The old directory is
        // saved first for TearDown.
        std::filesystem::current_path(scene_fixture_dir());
        context_.camera = createDefaultCamera();
        host_ = std::make_unique<ProductApplicationHost>();
        dravProductApplicationHostReset(host_.get());
        bridge_ = std::make_unique<ApplicationFrame>();
        testing::internal::CaptureStdout();
        ASSERT_EQ(applicationFrameInitialize(bridge_.get(), nullptr), 1);
        testing::internal::GetCapturedStdout();
        scene_ = dravApplicationPresentationSceneCreate();
        ASSERT_NE(scene_, nullptr);
        // The registry count is not tied to a scene, so the tests compare against this starting
        // value instead of expecting zero.
        entries_ = getRenderResourceEntryCount();
    }
    // The scene goes first because its destruction takes the context, whose camera and explosion
    // renderer must still exist then. The registry is counted straight after that, so a model the
    // scene failed to give back is reported in the test that caused it.
    void TearDown() override {
        dravApplicationPresentationSceneDestroy(scene_, &context_);
        EXPECT_EQ(getRenderResourceEntryCount(), entries_) << "the scene left registry entries";
        applicationFrameDestroy(bridge_.get());
        destroyCamera(context_.camera);
        if (context_.explosion_fx != nullptr) destroyExplosionFxRenderer(context_.explosion_fx);
        std::filesystem::current_path(previous_);
    }
    bool reconcile(SceneFrame& f, bool append = false) {
        return f.reconcile(scene_, &context_, host_.get(), bridge_.get(), append);
    }
    // Reconciles with standard error captured into `err`.
    bool reconcile_quietly(SceneFrame& f, std::string* err = nullptr) {
        testing::internal::CaptureStderr();
        // The result is kept so that the capture is ended on success and on refusal alike. Without
        // a target string the text is dropped, which keeps expected warnings out of the test log.
        const bool ok = reconcile(f);
        const std::string text = testing::internal::GetCapturedStderr();
        if (err != nullptr) *err = text;
        return ok;
    }
    const BridgeView<RenderEntity*>& entities() const { return bridge_->head.entities; }
    const BridgeView<HostParticleEmitter*>& emitters() const { return bridge_->head.emitters; }
    // The index is the mesh's place in the frame, not its place in the bridge. Invisible meshes
    // and attachments have a slot but no bridge entry, so the two can differ.
    RenderEntity* slot_entity(std::uint32_t i) const { return scene_->mesh_slots[i].entity; }

    // Two meshes with different models and one emitter, which makes two registry entries. Other
    // tests rely on the ids: adding mesh 1 or emitter 7 again is how they make a duplicate.
    SceneFrame baseline() {
        SceneFrame f;
        f.add_mesh(1, "models/cube.glb");
        f.add_mesh(2, "models/plain.glb");
        f.add_emitter(7);
        return f;
    }

    std::filesystem::path previous_;
    renderer_context context_{};
    std::unique_ptr<ProductApplicationHost> host_;
    std::unique_ptr<ApplicationFrame> bridge_;
    PresentationScene* scene_ = nullptr;
    std::uint32_t entries_ = 0;
};

TEST_F(SceneReconcile, AnEmptyFrameDestroysEverythingAndEmptiesTheViews) {
    SceneFrame f = baseline();
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(entities().count, 2);
    EXPECT_EQ(entities().required, 2);
    EXPECT_EQ(emitters().count, 1);
    // One entry for each of the two models; the emitter adds none.
    EXPECT_EQ(getRenderResourceEntryCount(), entries_ + 2);
    f.clear_items();
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(entities().count, 0);
    EXPECT_EQ(entities().required, 0);
    EXPECT_EQ(emitters().count, 0);
    EXPECT_EQ(emitters().required, 0);
    EXPECT_EQ(scene_->mesh_count, 0U);
    EXPECT_EQ(scene_->emitter_count, 0U);
    // Empty views alone would not prove destruction, as the entities could still be alive outside
    // the bridge. The registry count shows that their models were released.
    EXPECT_EQ(getRenderResourceEntryCount(), entries_);
}

TEST_F(SceneReconcile, APositionChangeKeepsTheEntityAndAPathChangeReplacesIt) {
    SceneFrame f = baseline();
    ASSERT_TRUE(reconcile(f));
    RenderEntity* first = slot_entity(0);
    ASSERT_NE(first, nullptr);
    // Neither position nor velocity takes part in deciding whether an entity can be reused, so
    // both must reach the existing object.
    f.meshes[0].position[0] = 5.0F;
    f.meshes[0].velocity[1] = 2.0F;
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(slot_entity(0), first);
    EXPECT_EQ(entities().items[0], first);
    EXPECT_EQ(first->position[0], 5.0F);
    EXPECT_EQ(first->velocity[1], 2.0F);
    // The count also rules out that the unchanged path was loaded a second time.
    EXPECT_EQ(getRenderResourceEntryCount(), entries_ + 2);

    set_text(f.meshes[0].locator, &f.meshes[0].locator_length, "models/cube_reduced.glb");
    ASSERT_TRUE(reconcile(f));
    EXPECT_NE(slot_entity(0), first);
    EXPECT_EQ(entities().items[0], slot_entity(0));
    // Mesh 2 uses plain.glb, so the replaced entity was the last user of cube.glb, and the lookup
    // returns null once that entity is gone.
    EXPECT_EQ(getRenderResources("assets/models/cube.glb"), nullptr) << "old entity destroyed";
    ASSERT_NE(getRenderResources("assets/models/cube_reduced.glb"), nullptr);
    // The position was set for the previous frame and is still in `f`. The new entity must take it
    // from the frame, as nothing else would carry it over from the old one.
    EXPECT_EQ(slot_entity(0)->position[0], 5.0F);
}

TEST_F(SceneReconcile, AnInvisibleMeshHasNoEntityUntilItBecomesVisible) {
    SceneFrame f;
    f.add_mesh(1, "models/cube.glb", false);
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(slot_entity(0), nullptr);
    EXPECT_EQ(entities().count, 0);
    EXPECT_EQ(getRenderResourceEntryCount(), entries_);
    // The second pass meets an id that already has a slot with a null entity. That must neither be
    // treated as an entity to reuse nor cause one to be built.
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(slot_entity(0), nullptr);
    f.meshes[0].visible = 1;
    ASSERT_TRUE(reconcile(f));
    ASSERT_NE(slot_entity(0), nullptr);
    EXPECT_EQ(entities().count, 1);
    // Hidden again, it keeps its entity but leaves the bridge.
    RenderEntity* kept = slot_entity(0);
    f.meshes[0].visible = 0;
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(slot_entity(0), kept);
    EXPECT_EQ(entities().count, 0);
}

struct FrameCase {
    const char* name;
    // Edits a copy of a valid frame, so a case holds just what differs from it. The name above is
    // printed when the case fails.
    std::function<void(SceneFrame&)> change;
};

// Commits the baseline, takes a snapshot, and then offers one faulty copy after another to the
// same scene. Since the snapshot is taken once, damage from one case would also show in the cases
// after it.
TEST_F(SceneReconcile, EveryRefusalLeavesTheCommittedStateAsItWas) {
    const FrameCase refusals[] = {
        {"duplicate mesh ids", [](SceneFrame& f) { f.add_mesh(1, "models/cube_coarse.glb"); }},
        {"scale component 0", [](SceneFrame& f) { f.meshes[1].scale[1] = 0.0F; }},
        {"level-of-detail class 7", [](SceneFrame& f) { f.materials[0].render_class = 7; }},
        {"attachment of an attachment",
         [](SceneFrame& f) {
             f.add_mesh(3, "models/cube_reduced.glb");
             f.add_mesh(4, "models/cube_coarse.glb");
             // Baseline fills indexes 0 and 1, so index 2 is mesh 3 and index 3 is mesh 4. Mesh 3
             // mounts on mesh 1, which is allowed; mesh 4 then mounts on mesh 3, which is itself
             // an attachment, and that second level is what gets refused.
             make_attachment(f, 2, 1, 0);
             make_attachment(f, 3, 3, 1);
         }},
        {"field of view 1", [](SceneFrame& f) { f.frame.camera_vertical_fov = 1.0F; }},
        {"field of view 179", [](SceneFrame& f) { f.frame.camera_vertical_fov = 179.0F; }},
        {"eye equal to target", [](SceneFrame& f) { f.set_camera(1, 2, 3, 1, 2, 3, 60); }},
        {"projection offset 0.96", [](SceneFrame& f) { f.projection.offset = 0.96F; }},
        {"duplicate emitter ids", [](SceneFrame& f) { f.add_emitter(7); }},
        {"shader locator .spv",
         [](SceneFrame& f) {
             // The suffix alone has no name in front of it and is refused, while "a.spv" in the
             // passing cases is the shortest form with one.
             set_text(f.particles[0].compute, &f.particles[0].compute_length, ".spv");
         }},
        {"shader locator a.SPV",
         [](SceneFrame& f) {
             // The suffix is matched with its case, so a.SPV is refused although a.spv passes.
             set_text(f.particles[0].fragment, &f.particles[0].fragment_length, "a.SPV");
         }},
        {"thruster count 17", [](SceneFrame& f) { f.particles[0].frame_count = 17; }},
        {"spawn count 0", [](SceneFrame& f) { f.particles[0].spawn_count = 0; }},
        {"upper-case terrain key", [](SceneFrame& f) { f.add_terrain(5, 'A'); }},
        {"visible morph target on a model without targets",
         [](SceneFrame& f) {
             // Material 0 belongs to mesh 1, whose model has no morph targets, so target 3 is out
             // of range. The flag is set as well, because a target without the flag would be
             // refused for another reason.
             f.materials[0].flags |= abi::kMaterialMorph;
             f.morph[0].key = 3;
         }},
        // New entities of the failed frame must go as well: a changed path, then a refusal.
        {"changed path, then a bad emitter",
         [](SceneFrame& f) {
             // This line and the next ask for two models that the committed scene does not hold.
             // The fault sits in the emitter, so if either model were loaded and kept, the
             // registry counts of the snapshot would differ.
             set_text(f.meshes[0].locator, &f.meshes[0].locator_length, "models/cube_coarse.glb");
             f.add_mesh(3, "models/cube_reduced.glb");
             f.particles[0].scale[2] = 0.0F;
         }},
        {"a new emitter, then a duplicate",
         [](SceneFrame& f) {
             // The first emitter 8 is valid and new, the second repeats its id. An emitter already
             // built for the first must not reach the scene's slots.
             f.add_emitter(8);
             f.add_emitter(8);
         }},
    };
    SceneFrame base = baseline();
    ASSERT_TRUE(reconcile(base));
    const Committed before = Committed::of(scene_, context_.camera);
    for (const FrameCase& c : refusals) {
        SceneFrame f = base;
        f.set_camera(3, 4, 5, 0, 0, 0, 50);  // a camera change that must not be applied
        // Must come after set_camera: the field-of-view and eye-equal-to-target cases write camera
        // values themselves, and in the opposite order the valid camera would overwrite their
        // fault.
        c.change(f);
        EXPECT_FALSE(reconcile_quietly(f)) << c.name;
        EXPECT_TRUE(Committed::of(scene_, context_.camera) == before) << c.name;
    }
    // The unchanged frame must still be accepted and must give the same entity and emitter
    // addresses, which shows that the refusals did not make the scene rebuild anything.
    ASSERT_TRUE(reconcile(base));
    EXPECT_TRUE(Committed::of(scene_, context_.camera) == before);
}

// The counterpart of the refusal table, mostly with values just inside the limits: 0.95 passes
// where 0.96 is refused, 16 thrusters where 17 are, and 1.5 degrees where 1 is.
TEST_F(SceneReconcile, BoundaryValuesThatPass) {
    const FrameCase passes[] = {
        {"scale -1", [](SceneFrame& f) { f.meshes[0].scale[0] = -1.0F; }},
        {"level-of-detail class 10", [](SceneFrame& f) { f.materials[0].render_class = 10; }},
        {"field of view 1.5", [](SceneFrame& f) { f.frame.camera_vertical_fov = 1.5F; }},
        {"projection offset 0.95", [](SceneFrame& f) { f.projection.offset = 0.95F; }},
        {"projection offset -0.95", [](SceneFrame& f) { f.projection.offset = -0.95F; }},
        {"shader locator a.spv",
         [](SceneFrame& f) {
             set_text(f.particles[0].compute, &f.particles[0].compute_length, "a.spv");
         }},
        {"thruster count 16",
         [](SceneFrame& f) {
             f.particles[0].frame_count = 16;
             // Each thruster frame gets a duration and a selector, so that the count of 16 is what
             // the case tests and not an unfilled entry.
             for (auto& t : f.particles[0].frames) {
                 t.duration = 0.5F;
                 t.selector = 1;
             }
         }},
        {"spawn count equal to the capacity",
         [](SceneFrame& f) {
             // Capacity and spawn count are raised together. Equal values must pass, so the check
             // has to refuse a spawn count above the capacity and not one that reaches it.
             f.particles[0].particle_capacity = 65536;
             f.particles[0].spawn_count = 65536;
         }},
        {"no camera",
         [](SceneFrame& f) {
             // The clip and projection records are switched off together with the camera, so the
             // frame does not carry lens values for a camera that is absent.
             f.frame.camera_present = 0;
             f.clip.present = 0;
             f.projection.present = 0;
         }},
    };
    // The cases run one after another on the same scene, so each frame is also a step from the
    // previous case's values back to the baseline plus one change.
    for (const FrameCase& c : passes) {
        SceneFrame f = baseline();
        c.change(f);
        EXPECT_TRUE(reconcile_quietly(f)) << c.name;
    }
}

TEST_F(SceneReconcile, TheCameraFollowsTheFrameWithTheProjectionOffsetAndUpVector) {
    SceneFrame f = baseline();
    f.set_camera(0, 0, -10, 0, 0, 0, 90);
    f.projection.offset = 0.25F;
    f.up.present = 1;
    // The view direction is along z, so an up vector along x is at right angles to it and valid.
    // The check that up[1] is 0 shows that the vector is replaced as a whole.
    f.up.up[0] = 1.0F;
    ASSERT_TRUE(reconcile(f));
    const HostCamera* camera = context_.camera;
    EXPECT_EQ(camera->eye[2], -10.0F);
    EXPECT_EQ(camera->field_of_view, 90.0F);
    EXPECT_EQ(camera->near_plane, 0.1F);
    EXPECT_EQ(camera->far_plane, 1000.0F);
    EXPECT_EQ(camera->projection_offset[0], 0.25F);
    EXPECT_EQ(camera->up[0], 1.0F);
    EXPECT_EQ(camera->up[1], 0.0F);
}

TEST_F(SceneReconcile, TooLittleBridgeRoomSetsTheRequiredCountAndDestroysTheStaging) {
    SceneFrame f = baseline();
    f.add_mesh(3, "models/cube_reduced.glb");
    // Three visible meshes need three places. The refusal must still report 3 in `required`, so
    // that a caller learns how much room the frame wants.
    bridge_->head.entities.capacity = 2;
    EXPECT_FALSE(reconcile(f));
    EXPECT_EQ(bridge_->head.entities.required, 3);
    // Nothing was committed before, so the count has to fall back to the starting value; more
    // would mean that staged entities outlived the refusal.
    EXPECT_EQ(getRenderResourceEntryCount(), entries_);
    bridge_->head.entities.capacity = kBridgeEntityCapacity;
    // Now the entities fit and the single emitter does not. The meshes must be undone too,
    // although their own part of the frame was fine.
    bridge_->head.emitters.capacity = 0;
    EXPECT_FALSE(reconcile(f));
    EXPECT_EQ(bridge_->head.emitters.required, 1);
    EXPECT_EQ(getRenderResourceEntryCount(), entries_);
    bridge_->head.emitters.capacity = kBridgeEmitterCapacity;
}

TEST_F(SceneReconcile, AppendAddsAfterWhatTheBridgeHolds) {
    SceneFrame f = baseline();
    ASSERT_TRUE(reconcile(f));
    RenderEntity* held = entities().items[0];
    // The bridge now holds two entities and one emitter; a second scene appends after them.
    PresentationScene* other = dravApplicationPresentationSceneCreate();
    SceneFrame g;
    // The appending scene brings no camera, clip or projection, so the first scene's camera stays
    // in charge.
    g.frame.camera_present = 0;
    g.clip.present = 0;
    g.projection.present = 0;
    g.add_mesh(10, "models/cube_coarse.glb");
    g.add_emitter(11);
    ASSERT_TRUE(g.reconcile(other, &context_, host_.get(), bridge_.get(), true));
    // Two held entities plus one new one. The emitters go the same way: one held plus one new
    // gives 2.
    EXPECT_EQ(entities().count, 3);
    EXPECT_EQ(entities().required, 3);
    EXPECT_EQ(entities().items[0], held);
    EXPECT_EQ(emitters().count, 2);
    // An inconsistent view refuses the append and reports what it would need.
    bridge_->head.entities.required = 7;
    EXPECT_FALSE(g.reconcile(other, &context_, host_.get(), bridge_.get(), true));
    EXPECT_EQ(entities().required, 4);
    // The second scene has to go inside the test. TearDown destroys just `scene_`, and the coarse
    // cube's registry entry would make its count check fail.
    dravApplicationPresentationSceneDestroy(other, &context_);
}

TEST_F(SceneReconcile, AnAttachmentMountsOnItsParentAndIsClearedWhenItGoes) {
    SceneFrame f;
    f.add_mesh(1, "models/cube.glb");
    f.add_mesh(2, "models/cube_reduced.glb");
    // Index 1 is mesh 2; it mounts on the mesh with id 1, in slot 2 of that parent's attachments.
    make_attachment(f, 1, 1, 2);
    ASSERT_TRUE(reconcile(f));
    ASSERT_EQ(entities().count, 1);  // the attachment itself is drawn through its parent
    RenderEntity* parent = entities().items[0];
    ASSERT_NE(slot_entity(1), nullptr);
    EXPECT_EQ(parent->attachments[2].active, 1);
    // The parent draws the attachment from the same resources the attachment's own entity holds.
    // That is why the attachment keeps an entity in its slot although it is not in the bridge.
    EXPECT_EQ(parent->attachments[2].resources, slot_entity(1)->renderResourcesFull);
    EXPECT_NEAR(parent->attachments[2].offset[1], 1.0F, 1e-6F);
    // Moving it keeps the mount; removing it clears the slot.
    f.resources[1].extra[0] = 2.0F;
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(slot_entity(0), parent);
    EXPECT_EQ(parent->attachments[2].active, 1);
    EXPECT_NEAR(parent->attachments[2].offset[1], 2.0F, 1e-6F);
    // The lists run side by side, entry i of each one describing mesh i. The last entry has to
    // leave all six, or the remaining records would no longer match the meshes.
    f.meshes.pop_back();
    f.materials.pop_back();
    f.resources.pop_back();
    f.residency.pop_back();
    f.dither.pop_back();
    f.morph.pop_back();
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(slot_entity(0), parent);
    EXPECT_EQ(parent->attachments[2].active, 0);
}

TEST_F(SceneReconcile, PerFrameStateReachesTheEntity) {
    SceneFrame f;
    f.add_mesh(1, "models/cube.glb");
    // Red is in the highest byte and alpha in the lowest: 0x33, 0x66, 0x99, 0xCC. The mesh alpha
    // is multiplied by the material's, so 204/255 × 0.5 gives 0.4 on the entity.
    f.meshes[0].color = 0x336699CCU;
    f.materials[0].alpha = 0.5F;
    f.materials[0].render_class = 3;
    f.materials[0].flags = abi::kMaterialDither | abi::kMaterialEmissiveGroups;
    // The last two of the six values are checked below: element 4 arrives as groupValue 9 and
    // element 5 as value 0.75.
    const float emissive[6] = {3, 4, 0.25F, 0.5F, 9, 0.75F};
    std::memcpy(f.materials[0].payload, emissive, sizeof emissive);
    f.dither[0].layer = 2;
    f.dither[0].fraction = 0.25F;
    ASSERT_TRUE(reconcile(f));
    const RenderEntity* e = slot_entity(0);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->alpha, 0xCC / 255.0F * 0.5F);
    EXPECT_FLOAT_EQ(e->debugColor[0], 0x33 / 255.0F);
    EXPECT_FLOAT_EQ(e->debugColor[2], 0x99 / 255.0F);
    EXPECT_EQ(e->debugColor[3], 1.0F);
    EXPECT_EQ(e->lodClass, 3U);
    // Layer and fraction reach the entity as one signed number: layer 2 with fraction 0.25 becomes
    // -1.25.
    EXPECT_EQ(e->lodDither, -1.25F);
    EXPECT_EQ(e->emissiveGroups.present, 1);
    EXPECT_EQ(e->emissiveGroups.groupValue, 9);
    EXPECT_EQ(e->emissiveGroups.value, 0.75F);
    // The payload is shared between kinds of material effect, and the flags say how to read it.
    // Without its own flag, the surface reveal must not pick up the emissive numbers.
    EXPECT_EQ(e->surfaceReveal.present, 0);
    // A white mesh colour without a debug colour gives a transparent debug colour.
    f.meshes[0].color = 0xFFFFFFFFU;
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(slot_entity(0)->debugColor[3], 0.0F);
}

// ---- Assets.

TEST_F(SceneReconcile, AMissingPrimaryWithAFallbackWarnsAndUsesTheFallbackScale) {
    SceneFrame f;
    f.add_mesh(1, "models/absent.glb");
    abi::RawResourceV1& r = f.resources[0];
    r.flags = abi::kResourceFallback;
    set_text(r.fallback, &r.fallback_length, "models/cube_fallback.glb");
    // A different scale on each axis makes a swapped or repeated component visible.
    r.fallback_scale[0] = 2.0F;
    r.fallback_scale[1] = 3.0F;
    r.fallback_scale[2] = 4.0F;
    std::string err;
    ASSERT_TRUE(reconcile_quietly(f, &err));
    // The whole text is compared, so a second warning for the same mesh would fail the test too.
    EXPECT_EQ(err,
              "[asset-warning] phase=mesh-fallback id=1 primary=models/absent.glb "
              "fallback=models/cube_fallback.glb\n");
    const RenderEntity* e = slot_entity(0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->renderResourcesFull->key, "assets/models/cube_fallback.glb");
    EXPECT_EQ(e->scale[0], 2.0F);
    EXPECT_EQ(e->scale[1], 3.0F);
    EXPECT_EQ(e->scale[2], 4.0F);
    EXPECT_EQ(scene_->mesh_slots[0].fallback_in_use, 1);
}

TEST_F(SceneReconcile, BothModelsMissingPrintTheErrorAndRefuseTheFrame) {
    SceneFrame f;
    f.add_mesh(1, "models/absent.glb");
    abi::RawResourceV1& r = f.resources[0];
    r.flags = abi::kResourceFallback;
    set_text(r.fallback, &r.fallback_length, "models/absent_too.glb");
    // The fallback scale is filled with valid values, so that the missing files are the one reason
    // for the refusal.
    r.fallback_scale[0] = r.fallback_scale[1] = r.fallback_scale[2] = 1.0F;
    std::string err;
    EXPECT_FALSE(reconcile_quietly(f, &err));
    // rfind with position 0 can match at the start or not at all, so this is a starts-with test.
    // It lets further error lines follow the expected one.
    EXPECT_EQ(err.rfind("[asset-error] phase=mesh-fallback-missing id=1 primary=models/absent.glb "
                        "fallback=models/absent_too.glb\n",
                        0),
              0U)
        << err;
    EXPECT_EQ(getRenderResourceEntryCount(), entries_);
}

TEST_F(SceneReconcile, AMissingPrimaryWithoutFallbackWarnsAndRefuses) {
    SceneFrame f;
    f.add_mesh(4, "models/absent.glb");
    std::string err;
    // The wording is a warning, but with no fallback there is nothing to draw, so the frame is
    // refused all the same.
    EXPECT_FALSE(reconcile_quietly(f, &err));
    EXPECT_EQ(err.rfind("[asset-warning] phase=mesh-missing id=4 asset=models/absent.glb\n", 0), 0U)
        << err;
}

TEST_F(SceneReconcile, OneMissingLevelFileUsesNeitherLevel) {
    SceneFrame f;
    f.add_mesh(1, "models/cube.glb");
    abi::RawResourceV1& r = f.resources[0];
    r.flags = abi::kResourceLevelPair;
    set_text(r.reduced, &r.reduced_length, "models/cube_reduced.glb");
    // The full and reduced files exist and the coarse one does not. The two levels count as a
    // pair, so the mesh is drawn with the full model alone and the frame is still accepted.
    set_text(r.coarse, &r.coarse_length, "models/absent_coarse.glb");
    std::string err;
    ASSERT_TRUE(reconcile_quietly(f, &err));
    EXPECT_EQ(err,
              "[asset-warning] phase=lod-fallback id=1 full=models/cube.glb "
              "reduced=models/cube_reduced.glb coarse=models/absent_coarse.glb\n");
    EXPECT_EQ(slot_entity(0)->renderResourcesReduced, nullptr);
    EXPECT_EQ(slot_entity(0)->renderResourcesCoarse, nullptr);
    // The reduced file could be loaded, so this checks that it is not kept in the registry without
    // a user.
    EXPECT_EQ(getRenderResources("assets/models/cube_reduced.glb"), nullptr);

    // With the path corrected, the next frame must take up both levels. The earlier failure is not
    // remembered for the mesh.
    set_text(r.coarse, &r.coarse_length, "models/cube_coarse.glb");
    ASSERT_TRUE(reconcile_quietly(f, &err));
    // reconcile_quietly replaces `err` on each call, so an empty string means that this frame
    // printed nothing.
    EXPECT_EQ(err, "");
    ASSERT_NE(slot_entity(0)->renderResourcesCoarse, nullptr);
    EXPECT_STREQ(slot_entity(0)->renderResourcesReduced->key, "assets/models/cube_reduced.glb");
    EXPECT_STREQ(slot_entity(0)->renderResourcesCoarse->key, "assets/models/cube_coarse.glb");
}

TEST_F(SceneReconcile, ArtifactLocatorsResolveUnderTheArtifactRoot) {
    const std::string hex(64, 'a');
    const std::filesystem::path root = std::filesystem::current_path() / "artifacts";
    std::filesystem::create_directories(root / "b" / hex);
    std::filesystem::copy_file("assets/models/cube.glb", root / "b" / hex / "m.glb",
                               std::filesystem::copy_options::overwrite_existing);
    std::strncpy(host_->artifacts_path, root.c_str(), sizeof host_->artifacts_path - 1);
    // The prefix "generated/" selects the artifact root and is dropped from the path; what follows
    // it is looked up below the root.
    const std::string locator = "generated/b/" + hex + "/m.glb";
    char out[kAssetPathBufferBytes];
    ASSERT_TRUE(
        resolveAsset(host_.get(), locator.data(), static_cast<std::uint32_t>(locator.size()), out));
    const std::string resolved = out;
    EXPECT_EQ(resolved, (root / "b" / hex / "m.glb").string());
    // The folder name must have the full length of 64 characters; "abc" has 3, so the locator is
    // refused before a file is considered. The 21 is the length of the literal.
    EXPECT_FALSE(resolveAsset(host_.get(), "generated/b/abc/m.glb", 21, out));

    SceneFrame f;
    f.add_mesh(1, locator.c_str());
    ASSERT_TRUE(reconcile(f));
    ASSERT_NE(slot_entity(0), nullptr);
    // The registry key is the resolved path, not the locator, so two locators that resolve to one
    // path would name the same entry.
    EXPECT_EQ(std::string(slot_entity(0)->renderResourcesFull->key), resolved);
    // The scene gives up the model before the folder with its file is removed.
    f.clear_items();
    ASSERT_TRUE(reconcile(f));
    std::filesystem::remove_all(root);
}

TEST_F(SceneReconcile, WithoutAResolverLocatorsGoUnderAssetsExceptThoseNamingItThemselves) {
    char out[kAssetPathBufferBytes];
    ASSERT_TRUE(resolveAsset(host_.get(), "models/m.glb", 12, out));
    EXPECT_STREQ(out, "assets/models/m.glb");
    // A locator that starts with assets/ is refused instead of becoming assets/assets/m.glb.
    EXPECT_FALSE(resolveAsset(host_.get(), "assets/m.glb", 12, out));
    SceneFrame f;
    // This path names a model that exists in the fixture folder. The refusal therefore comes from
    // the form of the locator, not from a missing file, and the phase printed is mesh-resolve.
    f.add_mesh(3, "assets/models/cube.glb");
    std::string err;
    EXPECT_FALSE(reconcile_quietly(f, &err));
    EXPECT_EQ(err, "[asset-error] phase=mesh-resolve id=3 asset=assets/models/cube.glb\n");
}

TEST(AssetLocator, ValidAssetBytesRefusals) {
    // One byte over the limit; the 240-byte name next to it is the longest that passes.
    const std::string long_name(241, 'a');
    const std::string longest(240, 'a');
    struct Case {
        std::string locator;
        bool valid;
    };
    // The control characters are cut off from the following b because a hex escape would read it
    // as another digit. "a..b/.c" passes: a segment is refused when it is exactly one or two dots,
    // not when it contains them.
    const Case cases[] = {
        {"", false},
        {"/a", false},
        {"a/", false},
        {"a//b", false},
        {"a/./b", false},
        {"a/../b", false},
        {"a\\b", false},
        {"a\x1f"
         "b",
         false},
        {"a\x7f"
         "b",
         false},
        {long_name, false},
        {".", false},
        {"..", false},
        {"a", true},
        {longest, true},
        {"a/b.glb", true},
        {"a..b/.c", true},
        {"a b/c~d", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validAssetBytes(c.locator.data(), static_cast<std::uint32_t>(c.locator.size())),
                  c.valid)
            << "\"" << c.locator << "\" (" << c.locator.size() << " bytes)";
    }
}

// ---- Residency-managed meshes.

struct ResidencyScript {
    // What a probe returns. Zero accepts the mesh, anything else makes the scene refuse the frame.
    std::uint32_t probe_answer = 0;
    std::uint32_t probes = 0;
    std::uint32_t resolves = 0;
    std::uint32_t morph_links = 0;
    // Counts the records handed out; `released` counts the calls that give them back. The
    // difference is the number of records still alive.
    std::uint64_t created = 0;
    std::uint64_t released = 0;
    // The created resources point at this material, so the script has to outlive them. It does as
    // a fixture member, since TearDown destroys the scene first.
    PreparedMaterial material{};
};

// Retaining is not counted, because scripted_resolve already counts a record when it creates it.
// One release per record then balances the two counters.
void owner_retain(void*) {}
void owner_release(void* owner) {
    ++static_cast<ResidencyScript*>(owner)->released;
}

std::uint32_t scripted_resolve(void* application, std::uint64_t identity, std::uint32_t,
                               std::uint32_t generation, const abi::RawResidentRenderTableV1* table,
                               void** out) {
    auto* script = static_cast<ResidencyScript*>(application);
    // Null for both pointers marks a probe: the scene asks whether the key can be resolved, and
    // nothing is created. With both pointers set, the call must deliver a resource.
    if (table == nullptr && out == nullptr) {
        ++script->probes;
        return script->probe_answer;
    }
    if (table == nullptr || out == nullptr) return 1;
    if (identity == 0 || generation == 0 || table != dravResidentRenderApiV1()) return 2;
    ++script->resolves;
    // There is no device, so the buffers and the descriptor set are made-up nonzero values. They
    // can be compared and stored, but must not be passed to Vulkan or followed.
    const ModelPromotionDrawBinding binding{reinterpret_cast<VkBuffer_T*>(std::uintptr_t{1}),
                                            reinterpret_cast<VkBuffer_T*>(std::uintptr_t{2}),
                                            reinterpret_cast<VkDescriptorSet_T*>(std::uintptr_t{3}),
                                            &script->material,
                                            6,
                                            script->morph_links};
    const ModelPromotionRenderView view{6, 4, &script->material, 0, {}};
    RenderResources* r =
        createResidentRenderResources(&binding, &view, nullptr, residentRenderResourcesBytes(),
                                      script, &owner_retain, &owner_release);
    if (r == nullptr) return 4;
    // Counted after the null check, so a failed creation does not leave a record that nobody can
    // release.
    ++script->created;
    *out = r;
    return 0;
}

class ResidentScene : public SceneReconcile {
  protected:
    void SetUp() override {
        // Must run first: it creates and resets the host, and the application and entry table set
        // below would otherwise have no host to go into.
        SceneReconcile::SetUp();
        table_.header.version = 1;
        table_.header.size = sizeof table_;
        table_.resolve_residency = &scripted_resolve;
        host_->application = &script_;
        host_->session.entry_table = &table_;
    }
    void TearDown() override {
        // Destroying the scene is what releases the records, so the two counters can be compared
        // only after the base TearDown.
        SceneReconcile::TearDown();
        EXPECT_EQ(script_.created, script_.released) << "resident records left alive";
    }
    static void make_resident(SceneFrame& f, std::size_t i, abi::RawResidentHandleV1 full) {
        // Replaces the record's flags instead of adding to them, since a resident mesh may not
        // have a fallback as well. Handle 0 is the full model; 1 and 2 are the reduced and coarse
        // levels.
        f.resources[i].flags = abi::kResourceResident;
        f.residency[i].handles[0] = full;
    }
    std::uint64_t live() const { return script_.created - script_.released; }

    ResidencyScript script_;
    abi::RawApplicationEntryTableV1 table_{};
};

TEST_F(ResidentScene, ProbesMustAnswerZero) {
    SceneFrame f;
    f.add_mesh(1, "models/resident.glb");
    make_resident(f, 0, {9, 1, 1});
    script_.probe_answer = 4;
    EXPECT_FALSE(reconcile(f));
    // The probe comes before the resolve, and a nonzero answer stops there, so the refused frame
    // has no record to undo.
    EXPECT_EQ(script_.probes, 1U);
    EXPECT_EQ(script_.resolves, 0U);
    script_.probe_answer = 0;
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(script_.resolves, 1U);
    ASSERT_NE(slot_entity(0), nullptr);
    EXPECT_NE(slot_entity(0)->renderResourcesFull->resident, nullptr);
    EXPECT_EQ(live(), 1U);
}

TEST_F(ResidentScene, ReducedAndCoarseKeysEqualToTheFullKeyReuseItsResources) {
    SceneFrame f;
    f.add_mesh(1, "models/resident.glb");
    make_resident(f, 0, {9, 1, 1});
    f.residency[0].handles[1] = {9, 1, 1};
    f.residency[0].handles[2] = {9, 1, 1};
    ASSERT_TRUE(reconcile(f));
    const RenderEntity* e = slot_entity(0);
    ASSERT_NE(e, nullptr);
    // Three handles with one key lead to a single resolve, although each of them is probed.
    EXPECT_EQ(script_.resolves, 1U);
    EXPECT_EQ(script_.probes, 3U);  // full, reduced and coarse
    EXPECT_EQ(e->renderResourcesReduced, e->renderResourcesFull);
    EXPECT_EQ(e->renderResourcesCoarse, e->renderResourcesFull);
    // Each tier holds its own reference to the shared resources, which makes 3 for one entity.
    // Dropping them one by one must not free the record early.
    EXPECT_EQ(resident_render_resources_references(e->renderResourcesFull), 3U);
}

TEST_F(ResidentScene, DistinctLevelKeysResolveEachTier) {
    SceneFrame f;
    f.add_mesh(1, "models/resident.glb");
    make_resident(f, 0, {9, 1, 1});
    f.residency[0].handles[1] = {9, 2, 1};
    f.residency[0].handles[2] = {9, 2, 1};  // coarse equal to reduced
    ASSERT_TRUE(reconcile(f));
    const RenderEntity* e = slot_entity(0);
    EXPECT_EQ(script_.resolves, 2U);
    EXPECT_NE(e->renderResourcesReduced, e->renderResourcesFull);
    EXPECT_EQ(e->renderResourcesCoarse, e->renderResourcesReduced);
}

TEST_F(ResidentScene, ASecondMeshWithTheSameKeySharesWithoutASecondResolve) {
    SceneFrame f;
    f.add_mesh(1, "models/resident.glb");
    f.add_mesh(2, "models/resident.glb");
    make_resident(f, 0, {9, 1, 1});
    make_resident(f, 1, {9, 1, 1});
    ASSERT_TRUE(reconcile(f));
    // Both meshes are new in this frame, so the second has to find the resources among the staged
    // entities; no committed one exists yet.
    EXPECT_EQ(script_.resolves, 1U);
    ASSERT_NE(slot_entity(1), nullptr);
    EXPECT_EQ(slot_entity(0)->renderResourcesFull, slot_entity(1)->renderResourcesFull);
    // A third mesh next frame finds the resources on a committed entity.
    f.add_mesh(3, "models/resident.glb");
    make_resident(f, 2, {9, 1, 1});
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(script_.resolves, 1U);
    EXPECT_EQ(slot_entity(2)->renderResourcesFull, slot_entity(0)->renderResourcesFull);
    EXPECT_EQ(live(), 1U);
    // Three meshes with one tier each hold three references to the one live record.
    EXPECT_EQ(resident_render_resources_references(slot_entity(0)->renderResourcesFull), 3U);
    f.clear_items();
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(live(), 0U);
}

TEST_F(ResidentScene, AnEntryTableWithoutTheResolveSlotRefusesResidentMeshes) {
    SceneFrame f;
    f.add_mesh(1, "models/resident.glb");
    make_resident(f, 0, {9, 1, 1});
    // The function pointer is still set; the smaller size alone says that the table ends before
    // it. The size has to be checked before the slot is read, and zero probes show that the
    // function was not called.
    table_.header.size = 88;
    EXPECT_FALSE(reconcile(f));
    EXPECT_EQ(script_.probes, 0U);
    EXPECT_EQ(live(), 0U);
}

TEST_F(ResidentScene, AnEmptyFrameBringsTheResidentCountsBackToZero) {
    SceneFrame f;
    for (std::uint64_t id = 1; id <= 4; ++id) {
        f.add_mesh(id, "models/resident.glb");
        // Ids 1 and 3 get key part 1, ids 2 and 4 get 0, so four meshes share two records. The
        // list index is the id minus one.
        make_resident(f, id - 1, {9, static_cast<std::uint32_t>(id % 2), 1});
    }
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(script_.resolves, 2U);
    EXPECT_EQ(live(), 2U);
    ASSERT_TRUE(reconcile(f));
    // The unchanged frame adds no resolve, as the entities keep the resources they hold.
    EXPECT_EQ(script_.resolves, 2U);
    f.clear_items();
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(live(), 0U);
    EXPECT_EQ(script_.created, script_.released);
}

// ---- Morph targets.

TEST_F(SceneReconcile, AnInvisibleMorphingMeshIsAcceptedAndCheckedOnceVisible) {
    SceneFrame f;
    f.add_mesh(1, "models/cube.glb", false);
    f.materials[0].flags = abi::kMaterialMorph;
    f.morph[0].key = 3;
    f.morph[0].weight = 0.5F;
    // An invisible mesh has no model loaded, so its number of targets is unknown and the target
    // cannot be checked yet. The frame passes and the check waits.
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(slot_entity(0), nullptr);
    f.meshes[0].visible = 1;
    // Becoming visible loads cube.glb, which has no targets, and target 3 is refused. The slot
    // stays empty and the model must be released again.
    EXPECT_FALSE(reconcile_quietly(f));
    EXPECT_EQ(slot_entity(0), nullptr);
    EXPECT_EQ(getRenderResourceEntryCount(), entries_);
}

TEST_F(ResidentScene, AVisibleMorphWithinTheModelsTargetsReachesTheEntity) {
    // Targets count from 1, so with 4 links key 4 is the last valid one and key 5 is refused.
    script_.morph_links = 4;
    SceneFrame f;
    f.add_mesh(1, "models/resident.glb");
    make_resident(f, 0, {9, 1, 1});
    f.materials[0].flags = abi::kMaterialMorph;
    f.morph[0].key = 4;
    f.morph[0].weight = 0.5F;
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(slot_entity(0)->morphTarget, 4U);
    EXPECT_EQ(slot_entity(0)->morphWeight, 0.5F);
    f.morph[0].key = 5;
    EXPECT_FALSE(reconcile(f));
    // The refused frame must not write the new target into the committed entity, which still shows
    // 4.
    EXPECT_EQ(slot_entity(0)->morphTarget, 4U);
}

// ---- Explosions.

TEST_F(SceneReconcile, AnExplosionMeshAnnouncesItselfOnceWhenItsEntityIsMade) {
    std::vector<std::uint8_t> stream(kExplosionFxInstanceStreamBytes);
    context_.explosion_fx = create_explosion_fx_renderer_on_memory(stream.data(), 0);
    ASSERT_NE(context_.explosion_fx, nullptr);
    SceneFrame f;
    f.add_mesh(1, "models/cube.glb");
    f.meshes[0].position[0] = 4.0F;
    f.meshes[0].scale[0] = f.meshes[0].scale[1] = f.meshes[0].scale[2] = 3.0F;
    abi::RawMaterialV1& m = f.materials[0];
    m.flags = abi::kMaterialEffect;
    m.effect_kind = 10;
    // Elements 3 and 4 become the two halves of the seed: 5 in the low 16 bits and 3 in the high
    // ones, so (3 << 16) | 5 = 196613.
    const float payload[6] = {0, 1, 0, 5, 3, 0};
    std::memcpy(m.payload, payload, sizeof payload);
    f.resources[0].part_mask = 0;  // effect only: no model is loaded
    ASSERT_TRUE(reconcile(f));
    ExplosionFxTelemetry telemetry{};
    getExplosionFxTelemetry(&telemetry, context_.explosion_fx);
    EXPECT_EQ(telemetry.submitted, 1U);
    EXPECT_EQ(getRenderResourceEntryCount(), entries_);
    // The mesh moves in these frames, but its slot is already known, so the submitted count must
    // stay at 1. Announcing on each frame would start the same explosion again and again.
    for (int frame = 0; frame < 10; ++frame) {
        f.meshes[0].position[1] = static_cast<float>(frame);
        ASSERT_TRUE(reconcile(f));
    }
    getExplosionFxTelemetry(&telemetry, context_.explosion_fx);
    EXPECT_EQ(telemetry.submitted, 1U);
    syncExplosionFxRenderer(context_.explosion_fx, 0.0);
    const ExplosionFxInstance& in = explosion_fx_instances(context_.explosion_fx)[0];
    EXPECT_EQ(in.kind, 1U);
    EXPECT_EQ(in.seed, (3U << 16) | 5U);
    EXPECT_EQ(in.positionRadius[0], 4.0F);
    // The radius comes from the mesh scale of 3, and the position from where the mesh stood when
    // it was announced.
    EXPECT_EQ(in.positionRadius[3], 3.0F);
}

// ---- Emitters.

TEST_F(SceneReconcile, MovingValuesKeepTheEmitterAndAShaderChangeReplacesIt) {
    SceneFrame f = baseline();
    ASSERT_TRUE(reconcile(f));
    HostParticleEmitter* first = emitters().items[0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->spawnCount, 64U);
    EXPECT_EQ(first->lifetime, 2.0F);
    f.particles[0].position[2] = 6.0F;
    f.particles[0].second_timing = 30.0F;
    // The three changes cover a plain field, a timing value that arrives as the spawn rate, and an
    // element of the parameter array. None of them may cost the emitter its particles by replacing
    // it.
    f.particles[0].parameters[3] = -1.0F;  // spawn bounds minimum x
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(emitters().items[0], first);
    EXPECT_EQ(first->position[2], 6.0F);
    EXPECT_EQ(first->spawnRate, 30.0F);
    EXPECT_EQ(first->spawnMinimum[0], -1.0F);
    // The shader path is part of what identifies an emitter, so a new one is built. It takes the
    // moved position from the frame, and the count of 1 shows that the old emitter left the view.
    set_text(f.particles[0].fragment, &f.particles[0].fragment_length, "shaders/q.frag.spv");
    ASSERT_TRUE(reconcile(f));
    EXPECT_NE(emitters().items[0], first);
    EXPECT_EQ(emitters().items[0]->position[2], 6.0F);
    EXPECT_EQ(emitters().count, 1);
}

// ---- Record checks.

TEST(SceneRecordChecks, CameraUp) {
    SceneFrame f;
    f.seal();
    EXPECT_TRUE(dravCameraUpValid(&f.up, &f.frame, f.generation));  // absent
    f.up.present = 1;
    f.up.up[1] = 1.0F;
    EXPECT_TRUE(dravCameraUpValid(&f.up, &f.frame, f.generation));
    // The record is otherwise valid; an up vector that belongs to another generation of the frame
    // must be refused.
    EXPECT_FALSE(dravCameraUpValid(&f.up, &f.frame, f.generation + 1));
    f.up.up[1] = 1.0001F;  // |up|² off by 0.0002
    EXPECT_FALSE(dravCameraUpValid(&f.up, &f.frame, f.generation));
    f.up.up[1] = 0.0F;
    f.up.up[2] = 1.0F;  // parallel to the view direction (0, -2, 10) it is not
    EXPECT_TRUE(dravCameraUpValid(&f.up, &f.frame, f.generation));
    // The direction from eye to target is now (0, 0, 10), parallel to the up vector (0, 0, 1),
    // which leaves the camera's sideways axis undefined.
    f.set_camera(0, 0, -10, 0, 0, 0, 60);  // now it is
    EXPECT_FALSE(dravCameraUpValid(&f.up, &f.frame, f.generation));
    // Puts a valid up vector back, so that the missing camera is the one fault in the next check.
    f.up.up[2] = 0.0F;
    f.up.up[1] = 1.0F;
    f.frame.camera_present = 0;
    EXPECT_FALSE(dravCameraUpValid(&f.up, &f.frame, f.generation));
    f.up.present = 0;
    EXPECT_TRUE(dravCameraUpValid(&f.up, &f.frame, f.generation));
    // The record is marked absent here and its size is checked all the same.
    f.up.size = 28;
    EXPECT_FALSE(dravCameraUpValid(&f.up, &f.frame, f.generation));
}

TEST(SceneRecordChecks, MeshLists) {
    const FrameCase residency_faults[] = {
        {"resident with a fallback",
         [](SceneFrame& f) {
             f.resources[0].flags = abi::kResourceResident | abi::kResourceFallback;
             // The handle itself is valid, so the combination of the two flags is what gets
             // refused.
             f.residency[0].handles[0] = {1, 1, 1};
         }},
        {"resident without a generation",
         [](SceneFrame& f) {
             f.resources[0].flags = abi::kResourceResident;
             f.residency[0].handles[0] = {1, 1, 0};
         }},
        {"a key on a managed-by-file mesh",
         [](SceneFrame& f) { f.residency[0].handles[0].slot = 1; }},
        {"a coarse key without a reduced one",
         [](SceneFrame& f) {
             f.residency[0].handles[2] = {1, 1, 1};
         }},
        {"another id", [](SceneFrame& f) { f.residency[0].id = 9; }},
        {"version 1", [](SceneFrame& f) { f.residency_list.version = 1; }},
    };
    for (const FrameCase& c : residency_faults) {
        SceneFrame f;
        f.add_mesh(1);
        f.seal();
        // The fault goes in after sealing, so that nothing sealing writes can undo a changed id or
        // version. The dither and morph loops below change the frame first and seal it afterwards.
        c.change(f);
        EXPECT_FALSE(dravMeshResidencyValid(&f.residency_list, &f.frame, &f.resource_list))
            << c.name;
    }
    // The same one-mesh frame without a fault passes all three checks, so the refusals in the
    // tables come from the change each case makes.
    SceneFrame ok;
    ok.add_mesh(1);
    ok.seal();
    EXPECT_TRUE(dravMeshResidencyValid(&ok.residency_list, &ok.frame, &ok.resource_list));
    EXPECT_TRUE(dravMeshLodDitherValid(&ok.dither_list, &ok.frame, &ok.material_list));
    EXPECT_TRUE(
        dravMeshMorphValid(&ok.morph_list, &ok.frame, &ok.material_list, &ok.resource_list));

    const FrameCase dither_faults[] = {
        {"a mode without the dither flag", [](SceneFrame& f) { f.dither[0].layer = 1; }},
        {"the flag without a mode",
         [](SceneFrame& f) { f.materials[0].flags = abi::kMaterialDither; }},
        {"an amount without a mode", [](SceneFrame& f) { f.dither[0].fraction = 0.5F; }},
        {"mode 3",
         [](SceneFrame& f) {
             // The flag is set so that the mode itself is at fault: 2 is accepted elsewhere, 3 is
             // out of range.
             f.materials[0].flags = abi::kMaterialDither;
             f.dither[0].layer = 3;
         }},
    };
    for (const FrameCase& c : dither_faults) {
        SceneFrame f;
        f.add_mesh(1);
        c.change(f);
        f.seal();
        EXPECT_FALSE(dravMeshLodDitherValid(&f.dither_list, &f.frame, &f.material_list)) << c.name;
    }
    const FrameCase morph_faults[] = {
        {"a target without the morph flag", [](SceneFrame& f) { f.morph[0].key = 1; }},
        {"a weight without a target", [](SceneFrame& f) { f.morph[0].weight = 0.5F; }},
        {"a target on an attachment",
         [](SceneFrame& f) {
             // The flag and target would be valid on an ordinary mesh. Making entry 1 an
             // attachment of mesh 1 is the fault, which is why the loop below adds two meshes.
             f.materials[1].flags = abi::kMaterialMorph;
             f.morph[1].key = 1;
             make_attachment(f, 1, 1, 0);
         }},
        {"target 65537",
         [](SceneFrame& f) {
             f.materials[0].flags = abi::kMaterialMorph;
             // One more than 65536, with the morph flag set so that the size of the number is the
             // one fault. This check works on the records alone and does not look at a model's own
             // targets.
             f.morph[0].key = 65537;
         }},
    };
    for (const FrameCase& c : morph_faults) {
        SceneFrame f;
        f.add_mesh(1);
        f.add_mesh(2);
        c.change(f);
        f.seal();
        EXPECT_FALSE(
            dravMeshMorphValid(&f.morph_list, &f.frame, &f.material_list, &f.resource_list))
            << c.name;
    }
}

}  // namespace
}  // namespace presentation_scene_test
}  // namespace drav_native
