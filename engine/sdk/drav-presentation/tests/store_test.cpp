/*
 * Tests the cycle of a store with two frames. begin() clears the back frame and returns a draft
 * that writes into it, each push answers with an outcome, and a publish call swaps that frame to
 * the front and numbers it one higher than the last. The draft is only a handle: letting it go
 * neither publishes nor discards what was pushed. Staged publication adds a step in which a
 * callback maps each mesh into a staging buffer and the resulting ids are checked before the swap.
 */
#include "drav_presentation/store.h"

#include "test_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace drav_presentation {
namespace store_test {

namespace {

using testing::loc;
using testing::pid;
using testing::point_light;
using testing::valid_camera;
using testing::valid_emitter;
using testing::valid_mesh;

// 16 meshes, 8 interface commands, 4 texts and 2 images, small enough for the tests to fill a list
// by hand.
constexpr PresentationCapacities kSmall{16, 8, 4, 2};

// The smallest grid that forms a surface: 2 by 2 points, so heights and normals have four entries
// each. The six indices make two triangles that share the edge between points 1 and 2. Height
// limits and counts have to agree with the arrays, or value() fails. It is returned shared, so
// that a test can follow its reference count.
std::shared_ptr<const BakedTerrainGeometry> tiny_terrain() {
    BakedTerrainDescriptor d;
    d.source_digest.write_str(std::string(64, 'a'));
    d.heights =
        std::make_shared<const std::vector<std::int32_t>>(std::vector<std::int32_t>{0, 1, 2, 3});
    d.normal_x = std::make_shared<const std::vector<std::int16_t>>(4, std::int16_t{0});
    d.normal_y = std::make_shared<const std::vector<std::int16_t>>(4, std::int16_t{32767});
    d.normal_z = std::make_shared<const std::vector<std::int16_t>>(4, std::int16_t{0});
    d.indices = std::make_shared<const std::vector<std::uint32_t>>(
        std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3});
    d.spacing = 1000;
    d.columns = 2;
    d.rows = 2;
    d.min_height = 0;
    d.max_height = 3;
    return std::make_shared<const BakedTerrainGeometry>(BakedTerrainGeometry::try_new(d).value());
}

TEST(PresentationStoreTest, BeginRefusesBadCanvasAndOpacity) {
    PresentationStore store(kSmall);
    EXPECT_EQ(store.begin(0, 720, 1.0f).error(), BeginError::CanvasSize);
    EXPECT_EQ(store.begin(1280, 0, 1.0f).error(), BeginError::CanvasSize);
    EXPECT_EQ(store.begin(1280, 720, 1.5f).error(), BeginError::Opacity);
    // NaN needs its own case: every ordered comparison with it is false, so a check written as
    // "below 0 or above 1" would let it through.
    EXPECT_EQ(store.begin(1280, 720, std::numeric_limits<float>::quiet_NaN()).error(),
              BeginError::Opacity);
    EXPECT_TRUE(store.begin(1280, 720, 0.0f).has_value());
}

TEST(PresentationStoreTest, NewStoreShowsAnEmptyOneByOneFrame) {
    const PresentationStore store(kSmall);
    const PresentationFrame& f = store.front();
    EXPECT_EQ(f.generation, 0u);
    EXPECT_EQ(f.canvas_width, 1u);
    EXPECT_EQ(f.canvas_height, 1u);
    EXPECT_EQ(f.scene_opacity, 1.0f);
    EXPECT_FALSE(f.camera.has_value());
    EXPECT_FALSE(f.world_ui.has_value());
    // The mesh and interface sizes come from kSmall, whereas 133 lights and 32 terrain instances
    // are fixed. Without a count given, there is no room for emitters.
    EXPECT_EQ(f.meshes.capacity(), 16u);
    EXPECT_EQ(f.lights.capacity(), 133u);
    EXPECT_EQ(f.terrain.capacity(), 32u);
    EXPECT_EQ(f.particle_emitters.capacity(), 0u);
    EXPECT_EQ(f.ui.command_capacity(), 8u);
    EXPECT_EQ(f.ui.text_capacity(), 4u);
    EXPECT_EQ(f.ui.image_capacity(), 2u);
    // The 3 is the emitter capacity. The sizes of the world interface are fixed and do not follow
    // kSmall: 4 panels, 192 commands, 32 texts and no images.
    const auto world = PresentationStore::new_with_world_ui(kSmall, 3);
    ASSERT_TRUE(world.front().world_ui.has_value());
    EXPECT_EQ(world.front().world_ui->panels.capacity(), 4u);
    EXPECT_EQ(world.front().world_ui->paint.command_capacity(), 192u);
    EXPECT_EQ(world.front().world_ui->paint.text_capacity(), 32u);
    EXPECT_EQ(world.front().world_ui->paint.image_capacity(), 0u);
    EXPECT_EQ(world.front().particle_emitters.capacity(), 3u);
}

TEST(PresentationStoreTest, LightAndTerrainCapacities) {
    PresentationStore store(kSmall);
    auto draft = store.begin(1280, 720, 1.0f).value();
    for (std::uint64_t i = 1; i <= 133; ++i) {
        ASSERT_EQ(draft.push_light(point_light(i)), PushOutcome::accepted()) << i;
    }
    // The list is full from here on, and the three pushes fix the order of the checks: a bad light
    // is invalid and a known id is a duplicate even without room, so only a good, new light
    // reports the capacity.
    EXPECT_EQ(draft.push_light(point_light(134)), PushOutcome::capacity_exhausted(133));
    EXPECT_EQ(draft.push_light(point_light(5)), PushOutcome::duplicate());
    SceneLight bad = point_light(200);
    bad.cone = 0.1f;
    EXPECT_EQ(draft.push_light(bad), PushOutcome::invalid());

    const auto geometry = tiny_terrain();
    for (std::uint64_t i = 1; i <= 32; ++i) {
        ASSERT_EQ(draft.push_baked_terrain({geometry, pid(i), 1}), PushOutcome::accepted());
    }
    // 32 instances and the local pointer make 33 references.
    EXPECT_EQ(geometry.use_count(), 33);
    EXPECT_EQ(draft.push_baked_terrain({geometry, pid(33), 1}),
              PushOutcome::capacity_exhausted(32));
    EXPECT_EQ(draft.push_baked_terrain({geometry, pid(3), 1}), PushOutcome::duplicate());
    EXPECT_EQ(draft.push_baked_terrain({nullptr, pid(40), 1}), PushOutcome::invalid());
    EXPECT_EQ(geometry.use_count(), 33);  // refused pushes released their reference
    store.publish();
    EXPECT_EQ(store.front().terrain.size(), 32u);
    (void)store.begin(1280, 720, 1.0f);
    store.publish();  // the frame holding the terrain is now the back frame
    // Swapping alone releases nothing; the old front frame keeps its instances until it is begun
    // again.
    EXPECT_EQ(geometry.use_count(), 33);
    (void)store.begin(1280, 720, 1.0f);  // begin releases every instance's reference
    EXPECT_EQ(geometry.use_count(), 1);
}

TEST(PresentationStoreTest, DuplicateMeshUntilNextBegin) {
    PresentationStore store(kSmall);
    {
        auto draft = store.begin(10, 10, 1.0f).value();
        EXPECT_EQ(draft.push_mesh(valid_mesh(9)), PushOutcome::accepted());
        EXPECT_EQ(draft.push_mesh(valid_mesh(9)), PushOutcome::duplicate());
        // A refused mesh must not leave its id behind, or the corrected mesh with id 10 below
        // would count as a duplicate.
        MeshInstance bad = valid_mesh(10);
        bad.scale.x = 0.0f;
        EXPECT_EQ(draft.push_mesh(bad), PushOutcome::invalid());
        EXPECT_EQ(draft.push_mesh(valid_mesh(10)), PushOutcome::accepted());
        // A light may share a mesh's id.
        EXPECT_EQ(draft.push_light(point_light(9)), PushOutcome::accepted());
    }
    // Nothing was published, so this begins the same back frame again; id 9 is accepted because
    // begin() also forgets the ids.
    auto draft = store.begin(10, 10, 1.0f).value();
    EXPECT_EQ(draft.push_mesh(valid_mesh(9)), PushOutcome::accepted());
    // Ids 100 to 114 are 15 meshes, which with id 9 fill the 16 places.
    for (std::uint64_t i = 100; i < 115; ++i)
        ASSERT_EQ(draft.push_mesh(valid_mesh(i)), PushOutcome::accepted());
    EXPECT_EQ(draft.push_mesh(valid_mesh(200)), PushOutcome::capacity_exhausted(16));
}

TEST(PresentationStoreTest, EmitterCapacityZeroAndDuplicates) {
    // A capacity of zero is allowed and simply refuses the first emitter.
    PresentationStore none = PresentationStore::new_with_particle_emitters(kSmall, 0);
    auto d0 = none.begin(10, 10, 1.0f).value();
    EXPECT_EQ(d0.push_particle_emitter(valid_emitter(1)), PushOutcome::capacity_exhausted(0));

    PresentationStore two = PresentationStore::new_with_particle_emitters(kSmall, 2);
    auto d = two.begin(10, 10, 1.0f).value();
    EXPECT_EQ(d.push_particle_emitter(valid_emitter(1)), PushOutcome::accepted());
    EXPECT_EQ(d.push_particle_emitter(valid_emitter(1)), PushOutcome::duplicate());
    // The refused emitter takes neither a place nor its id, so the valid one with id 2 still fits
    // as the second of two.
    ParticleEmitter bad = valid_emitter(2);
    bad.config.spawn_count = 0;
    EXPECT_EQ(d.push_particle_emitter(bad), PushOutcome::invalid());
    EXPECT_EQ(d.push_particle_emitter(valid_emitter(2)), PushOutcome::accepted());
    EXPECT_EQ(d.push_particle_emitter(valid_emitter(3)), PushOutcome::capacity_exhausted(2));
}

TEST(PresentationStoreTest, CameraAnswers) {
    PresentationStore store(kSmall);
    auto draft = store.begin(10, 10, 1.0f).value();
    Camera bad = valid_camera();
    bad.vertical_fov_degrees = 179.0f;
    EXPECT_EQ(draft.set_camera(bad), CameraAnswer::Refused);
    // A refused camera leaves the draft without one instead of storing the bad value.
    EXPECT_FALSE(draft.camera().has_value());
    EXPECT_EQ(draft.set_camera(valid_camera()), CameraAnswer::Accepted);
    // The numeric values are pinned too, so reordering the enumerators would fail here.
    EXPECT_EQ(static_cast<int>(CameraAnswer::Accepted), 0);
    EXPECT_EQ(static_cast<int>(CameraAnswer::Refused), 1);
    store.publish();
    EXPECT_EQ(store.front().camera, valid_camera());
    (void)store.begin(10, 10, 1.0f);
    store.publish();
    // The camera does not carry over: a frame that sets none is published without one.
    EXPECT_FALSE(store.front().camera.has_value());
}

TEST(PresentationStoreTest, GenerationsRunAndSaturate) {
    PresentationStore store(kSmall);
    (void)store.begin(10, 10, 1.0f);
    store.publish();
    EXPECT_EQ(store.front().generation, 1u);
    (void)store.begin(20, 10, 0.5f);
    store.publish();
    EXPECT_EQ(store.front().generation, 2u);
    EXPECT_EQ(store.front().canvas_width, 20u);
    EXPECT_EQ(store.front().scene_opacity, 0.5f);
    EXPECT_TRUE(store.front().meshes.span().empty());

    // Force the front frame to the maximum through the mutable frame the next publish reads.
    PresentationStore saturating(kSmall);
    auto draft = saturating.begin(10, 10, 1.0f).value();
    (void)draft;
    saturating.publish();
    const_cast<PresentationFrame&>(saturating.front()).generation =
        std::numeric_limits<std::uint64_t>::max();
    (void)saturating.begin(10, 10, 1.0f);
    saturating.publish();
    // At the largest value the number stays where it is; wrapping to 0 would make a new frame look
    // like that of an unused store.
    EXPECT_EQ(saturating.front().generation, std::numeric_limits<std::uint64_t>::max());
}

TEST(PresentationStoreTest, PublishUiWithoutSceneKeepsTheUiAndDropsTheScene) {
    auto store = PresentationStore::new_with_world_ui(kSmall, 0);
    auto draft = store.begin(100, 100, 0.25f).value();
    ASSERT_EQ(draft.push_mesh(valid_mesh(1)), PushOutcome::accepted());
    ASSERT_EQ(draft.push_light(point_light(1)), PushOutcome::accepted());
    ASSERT_EQ(draft.set_camera(valid_camera()), CameraAnswer::Accepted);
    // One item of each sort goes into the frame, so the checks below can tell what is kept from
    // what is dropped.
    ASSERT_EQ(draft.push_ui_rectangle({{0, 0, 5, 5}, {0, 0, 100, 100}, 1, 0xFF0000FFu, 1.0f}, 0, 0),
              PushOutcome::accepted());
    ASSERT_NE(draft.world_ui(), nullptr);
    ASSERT_TRUE(
        draft.world_ui()->panels.push(WorldUiPanel{1, 64, 64, {}, {1, 0, 0}, {0, 1, 0}, 1, 1, {}}));
    store.publish_ui_without_scene();
    const PresentationFrame& f = store.front();
    EXPECT_EQ(f.generation, 1u);
    EXPECT_EQ(f.ui.commands().size(), 1u);
    EXPECT_TRUE(f.meshes.empty());
    EXPECT_TRUE(f.lights.empty());
    EXPECT_FALSE(f.camera.has_value());
    EXPECT_TRUE(f.world_ui->panels.empty());
    // The opacity belongs to the scene and returns to 1 from the 0.25 given to begin(), while the
    // canvas interface is kept and the generation still advances.
    EXPECT_EQ(f.scene_opacity, 1.0f);
}

TEST(PresentationStoreTest, DroppedDraftLeavesTheFrontFrame) {
    PresentationStore store(kSmall);
    {
        auto draft = store.begin(10, 10, 1.0f).value();
        ASSERT_EQ(draft.push_mesh(valid_mesh(1)), PushOutcome::accepted());
    }
    // The draft is already gone at this point, yet its mesh is published, since it was written
    // straight into the back frame.
    store.publish();
    {
        auto draft = store.begin(10, 10, 1.0f).value();
        ASSERT_EQ(draft.push_mesh(valid_mesh(2)), PushOutcome::accepted());
    }
    // Mesh 2 sits in the back frame only, so the front still shows mesh 1.
    ASSERT_EQ(store.front().meshes.size(), 1u);
    EXPECT_EQ(store.front().meshes[0].id, pid(1));
}

TEST(MeshMappingOutputTest, ThirdCopyStaysInvalid) {
    MeshStagingBuffer staging(8);
    // At most two copies may be made through this output, although the buffer has room for eight.
    MeshMappingOutput out(staging.meshes, 2);
    EXPECT_TRUE(out.push_copy(valid_mesh(1)).has_value());
    auto second = out.push_copy(valid_mesh(2));
    ASSERT_TRUE(second.has_value());
    (*second)->alpha = 0.5f;
    // push_copy returns a pointer to the copy in the buffer itself, so changes made through it
    // need no writing back.
    EXPECT_EQ(staging.meshes[1].alpha, 0.5f);
    EXPECT_EQ(out.push_copy(valid_mesh(3)).error(), PushOutcome::invalid());
    // Once refused, the output keeps its answer, and status() reports it to whoever looks after
    // the callback has returned.
    EXPECT_EQ(out.push_copy(valid_mesh(4)).error(), PushOutcome::invalid());
    EXPECT_EQ(out.status(), PushOutcome::invalid());
    EXPECT_EQ(staging.meshes.size(), 2u);

    // Here the buffer runs out before the limit of two copies does, so the answer names the
    // capacity, and later pushes repeat it.
    MeshStagingBuffer full(1);
    MeshMappingOutput out2(full.meshes, 2);
    EXPECT_TRUE(out2.push_copy(valid_mesh(1)).has_value());
    EXPECT_EQ(out2.push_copy(valid_mesh(2)).error(), PushOutcome::capacity_exhausted(1));
    EXPECT_EQ(out2.push_copy(valid_mesh(3)).error(), PushOutcome::capacity_exhausted(1));
}

// Settings for shift_ids, passed through its untyped context pointer.
struct IdShift {
    std::uint64_t shift;
    bool twice;
};

// Copies the mesh into the staging buffer and adds the shift to its id: with a shift of 100, mesh
// 1 becomes 101. With twice set, a second copy gets double the shift. It returns false as soon as
// a copy is refused, and leaves the reason in the output.
bool shift_ids(void* context, const MeshInstance& source, MeshMappingOutput& out) {
    const auto* s = static_cast<const IdShift*>(context);
    auto copy = out.push_copy(source);
    if (!copy) return false;
    (*copy)->id = pid(source.id.get() + s->shift);
    (*copy)->resources.primary_resident = {1, 2, 3};
    if (s->twice) {
        // Copied from the source again, so the second copy does not take over the resident
        // reference set on the first.
        auto second = out.push_copy(source);
        if (!second) return false;
        (*second)->id = pid(source.id.get() + 2 * s->shift);
    }
    return true;
}

TEST(PresentationStoreTest, StagedPublicationMapsAndChecksIds) {
    PresentationStore store(kSmall);
    // The staging capacity has to equal the mesh capacity of the store, 16 here; the buffer of 8
    // further down is refused for that.
    MeshStagingBuffer staging(16);
    {
        auto draft = store.begin(10, 10, 1.0f).value();
        ASSERT_EQ(draft.push_mesh(valid_mesh(1)), PushOutcome::accepted());
        ASSERT_EQ(draft.push_mesh(valid_mesh(2)), PushOutcome::accepted());
    }
    IdShift shift{100, false};
    // The callback receives a bare pointer to shift, which therefore has to outlive the call.
    ASSERT_TRUE(store.publish_staged(staging, {shift_ids, &shift}, StagedFrame::Scene).has_value());
    ASSERT_EQ(store.front().meshes.size(), 2u);
    EXPECT_EQ(store.front().meshes[0].id, pid(101));
    EXPECT_EQ(store.front().meshes[1].resources.primary_resident, (ResidentResourceRef{1, 2, 3}));
    EXPECT_EQ(store.front().generation, 1u);

    // Two copies per mesh with ids 1+1, 1+2 and 2+1, 2+2: 3 collides.
    {
        auto draft = store.begin(10, 10, 1.0f).value();
        ASSERT_EQ(draft.push_mesh(valid_mesh(1)), PushOutcome::accepted());
        ASSERT_EQ(draft.push_mesh(valid_mesh(2)), PushOutcome::accepted());
    }
    IdShift colliding{1, true};
    EXPECT_EQ(store.publish_staged(staging, {shift_ids, &colliding}, StagedFrame::Scene).error(),
              StagedPublishError::DuplicateId);
    // A failed publication swaps nothing, so the front frame and its number stay as they were.
    EXPECT_EQ(store.front().generation, 1u);
    MeshStagingBuffer wrong(8);
    EXPECT_EQ(store.publish_staged(wrong, {shift_ids, &shift}, StagedFrame::Scene).error(),
              StagedPublishError::CapacityMismatch);
    // There is no begin() in between: after the two failures the back frame can still be
    // published. In this mode the meshes are left out, yet the generation goes up.
    ASSERT_TRUE(
        store.publish_staged(staging, {shift_ids, &shift}, StagedFrame::UiOnly).has_value());
    EXPECT_TRUE(store.front().meshes.empty());
    EXPECT_EQ(store.front().generation, 2u);
}

}  // namespace
}  // namespace store_test
}  // namespace drav_presentation
