// The basic submission plan without a device: grouping, winding, translucent ordering, detail
// tiers and their commit, capacities, the capacity and telemetry lines, and the instance record
// bytes. Entities and resources are built in code; the detail selector is scripted.
#include "scene/basic_submission_plan.h"
#include "model/model_data.h"
#include "renderer/basic_shading_variants.h"
#include "renderer/renderresources.h"
#include "scene/camera.h"
#include "scene/visibility/render_visibility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace drav_native {
namespace basic_submission_plan_test {

namespace {

// No device exists here, so a handle is just a distinct non-null number that must never reach a
// Vulkan call. The cast relies on non-dispatchable handles being pointer types, as they are in
// 64-bit builds.
VkBuffer fake_buffer(std::uintptr_t value) {
    return reinterpret_cast<VkBuffer>(value);
}
VkDescriptorSet fake_set(std::uintptr_t value) {
    return reinterpret_cast<VkDescriptorSet>(value);
}

// The views and buffer pairs the records point at outlive every record built here.
struct RecordStorage {
    // Deques, because emplace_back on a deque leaves references to existing elements valid. A
    // vector would move its elements as it grew, and the renderView and buffer pointers already
    // handed out would dangle.
    std::deque<ModelPromotionRenderView> views;
    std::deque<BufferAllocation> buffers;
};

// The static is built on first use and lives until the process ends. Nothing is removed from it,
// so it grows with each cube_resources() call across the tests.
RecordStorage& storage() {
    static RecordStorage held;
    return held;
}

// Dropping const is allowed because cube_resources() created the view as a non-const object in
// storage(). Copies of a RenderResources share one view, so a change made through one copy shows
// in the others too.
ModelPromotionRenderView* view_of(const RenderResources& r) {
    return const_cast<ModelPromotionRenderView*>(r.renderView);
}

// Each call makes its own view and buffer pair but reuses the same handle values, so tests tell
// resources apart by address or key and not by handle. The default of 36 indices is 12 triangles.
RenderResources cube_resources(const char* key, std::uint64_t index_count = 36) {
    RenderResources r{};
    // Only the pointer is kept, so the key has to outlive the resource; the callers pass string
    // literals.
    r.key = key;
    ModelPromotionRenderView& view = storage().views.emplace_back();
    view.indexCount = index_count;
    view.vertexCount = 24;
    r.renderView = &view;
    r.vertexBuffer = &storage().buffers.emplace_back(BufferAllocation{fake_buffer(0x10), nullptr});
    r.indexBuffer = &storage().buffers.emplace_back(BufferAllocation{fake_buffer(0x20), nullptr});
    r.materialSets[0].descriptorSet = fake_set(0x30);
    // With one material set, skin index 0 is the one valid choice. Tests that need skin 1 add a
    // second set and raise this count.
    r.materialSetCount = 1;
    return r;
}

// The result is opaque, shows every component and has a determinant of 1. The caller keeps
// ownership of the resource, which must outlive the entity.
RenderEntity entity_at(RenderResources* full, float x, float y, float z) {
    RenderEntity e{};
    e.alpha = 1.0F;
    // All 64 bits are set, so a test hides a component by clearing its bit.
    e.renderComponentMask = ~std::uint64_t{0};
    e.renderResourcesFull = full;
    // The matrix is stored by columns, so the translation sits in elements 12 to 14. Element 0 is
    // the x scale, which tests change to mirror or flatten an entity.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    std::memcpy(e.modelMatrix, m, sizeof(m));
    return e;
}

// Reads floats by byte offset and not through a record type, so the tests pin the packed layout
// itself. It points into the plan's own buffer and owns nothing.
struct BasicInstanceRecordView {
    const std::uint8_t* bytes;
    // The offset is in bytes: translation x is matrix element 12, so it is read at 48, and
    // translation z, element 14, at 56.
    float at(std::size_t offset) const {
        float value;
        // A copy avoids reading the byte buffer through a float pointer, which aliasing and
        // alignment rules forbid.
        std::memcpy(&value, bytes + offset, sizeof(value));
        return value;
    }
};

// A test fills a vector of entities, passes it to use(), calls prepare(), and then reads the
// outcome through groups(), stats() and record(). Each test gets its own fixture, and so its own
// plan and camera.
struct PlanFixture : ::testing::Test {
    // These are handed over when a plan is created, so a test that changes them has to call
    // make_plan() afterwards.
    BasicSubmissionSettings settings{true, false, true, false};
    // Starts null because the first make_plan() destroys the old plan before creating one;
    // basicSubmissionPlanDestroy therefore has to accept null.
    BasicSubmissionPlan* plan = nullptr;
    HostCamera* camera = createDefaultCamera();
    std::uint8_t lighting[kBasicLightingUniformBytes]{};
    // Backs list.entities, so it has to stay unchanged while the list is in use.
    std::vector<RenderEntity*> pointers;
    RenderVisibleEntityList list{};

    void SetUp() override {
        ASSERT_NE(camera, nullptr);
        // Identity view: a translation's view depth is its negated z.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Only the view matrix is replaced. The eye and the projection stay as the default camera
        // has them, and tests that depend on those set them or place entities to suit.
        std::memcpy(camera->view, identity, sizeof(identity));
        make_plan();
    }
    void TearDown() override {
        basicSubmissionPlanDestroy(plan);
        destroyCamera(camera);
    }
    // The new plan starts without the old one's selector, scene rows and frame count, so tests set
    // those again after this call. A failed ASSERT in this helper leaves only the helper, not the
    // test that called it.
    void make_plan() {
        basicSubmissionPlanDestroy(plan);
        plan = basicSubmissionPlanCreate(settings);
        ASSERT_NE(plan, nullptr);
    }
    // Stores the addresses of the vector's elements, so the vector must neither grow nor go away
    // before the last prepare(). Edits to the entities themselves are seen by the next prepare()
    // without another use().
    void use(std::vector<RenderEntity>& entities) {
        pointers.clear();
        for (RenderEntity& e : entities)
            pointers.push_back(&e);
        list = RenderVisibleEntityList{.entities = pointers.data(),
                                       .count = pointers.size(),
                                       .capacity = kRenderVisibleEntityCapacity,
                                       .culling = 1};
    }
    // Returns false when the plan refuses the input; nothing can be committed then, even if an
    // earlier prepare() succeeded.
    bool prepare() { return basicSubmissionPlanPrepare(plan, &list, camera, lighting); }
    const BasicSubmissionStats& stats() const { return basicSubmissionPlanStats(plan); }
    // Returns a copy, so a test can hold on to it without depending on the plan's own array.
    std::vector<BasicSubmissionGroup> groups() const {
        const BasicSubmissionGroup* g = basicSubmissionPlanGroups(plan);
        return {g, g + basicSubmissionPlanGroupCount(plan)};
    }
    BasicInstanceRecordView record(std::uint64_t slot) const;
};

// The slot counts through the whole instance buffer, not within a group: instance i of a group is
// at firstInstance + i. There is no bounds check, so the slot must be below the plan's instance
// count.
BasicInstanceRecordView PlanFixture::record(std::uint64_t slot) const {
    return {basicSubmissionPlanInstances(plan) + slot * kBasicInstanceStride};
}

// A scripted selector: one decision per position of the visible list, recording what it was told.
struct LodScript {
    // Used in turn and started again at the end. With two decisions and two entities, entity 0
    // gets the first and entity 1 the second; an empty vector gives each entity a default
    // selection.
    std::vector<RenderLodSelection> decisions;
    std::vector<bool> previousValid;
    std::vector<std::uint32_t> previousTier;
    // Runs on across prepares. A second frame starts at the first decision again only if the calls
    // so far are a multiple of the number of decisions.
    std::size_t calls = 0;
    // A static function with a context pointer, because the plan stores a plain function pointer;
    // the script comes back through the context and must outlive the prepares that use it.
    static void select(void* context, RenderLodSelection* out, std::uint32_t, const float*,
                       const float*, float radius, std::uint32_t previous_tier,
                       bool previous_valid) {
        auto* script = static_cast<LodScript*>(context);
        // The resources that reach this selector leave hasOwnBounds at zero, and -1 is the radius
        // the plan is expected to pass for them.
        EXPECT_EQ(radius, -1.0F);
        *out = script->decisions.empty()
                   ? RenderLodSelection{}
                   : script->decisions[script->calls % script->decisions.size()];
        script->previousValid.push_back(previous_valid);
        script->previousTier.push_back(previous_tier);
        ++script->calls;
    }
};

TEST_F(PlanFixture, EmptyListPreparesAndCommitsAndCopiesTheUniforms) {
    // Marking the first and the last byte makes a copy that is too short or shifted fail the
    // comparison below.
    lighting[0] = 7;
    lighting[kBasicLightingUniformBytes - 1] = 9;
    camera->projection[5] = -3.5F;
    // With a count of zero the array is not needed, so a null pointer and a real one must both be
    // accepted.
    for (const bool with_array : {false, true}) {
        RenderEntity* none[1] = {nullptr};
        list = RenderVisibleEntityList{
            .entities = with_array ? none : nullptr, .count = 0, .capacity = 8192, .culling = 1};
        ASSERT_TRUE(prepare());
        EXPECT_EQ(basicSubmissionPlanInstanceCount(plan), 0U);
        EXPECT_EQ(basicSubmissionPlanGroupCount(plan), 0U);
        EXPECT_EQ(stats().instanceCandidates, 0U);
        EXPECT_TRUE(basicSubmissionPlanCommitPresentationState(plan));
        EXPECT_FALSE(basicSubmissionPlanCommitPresentationState(plan));  // once per prepare
    }
    // The frame uniform is the view matrix in bytes 0 to 63, followed by the projection matrix in
    // bytes 64 to 127.
    EXPECT_EQ(std::memcmp(basic_submission_plan_frame_uniform(plan), camera->view, 64), 0);
    EXPECT_EQ(std::memcmp(basic_submission_plan_frame_uniform(plan) + 64, camera->projection, 64),
              0);
    EXPECT_EQ(std::memcmp(basic_submission_plan_lighting_uniform(plan), lighting, sizeof(lighting)),
              0);
    // The index rises by one for each prepare that succeeded, and the loop above made two.
    EXPECT_EQ(basicSubmissionPlanFrameIndex(plan), 2U);
    // A missing list, camera or lighting block is a refusal and not an empty frame, unlike the
    // null entity array with count zero above.
    EXPECT_FALSE(basicSubmissionPlanPrepare(plan, nullptr, camera, lighting));
    EXPECT_FALSE(basicSubmissionPlanPrepare(plan, &list, nullptr, lighting));
    EXPECT_FALSE(basicSubmissionPlanPrepare(plan, &list, camera, nullptr));
    EXPECT_FALSE(basicSubmissionPlanCommitPresentationState(plan));
}

TEST_F(PlanFixture, SameDrawsShareAGroupAndAMirroredCopyGetsItsOwn) {
    RenderResources cube = cube_resources("cube");
    std::vector<RenderEntity> entities = {entity_at(&cube, 0, 0, 0), entity_at(&cube, 2, 0, 0),
                                          entity_at(&cube, 4, 0, 0)};
    // Negating the x scale turns the determinant from 1 to -1, which reverses the winding of the
    // triangles. The copy needs other raster state, so it cannot share a draw with the first two.
    entities[2].modelMatrix[0] = -1.0F;  // mirrored
    use(entities);
    ASSERT_TRUE(prepare());
    const auto g = groups();
    ASSERT_EQ(g.size(), 2U);
    EXPECT_EQ(g[0].instanceCount, 2U);
    EXPECT_EQ(g[0].mirrored, 0);
    EXPECT_EQ(g[1].instanceCount, 1U);
    EXPECT_EQ(g[1].mirrored, 1);
    // Groups take consecutive slots: the first holds slots 0 and 1, so the second starts at 2.
    EXPECT_EQ(g[1].firstInstance, 2U);
    // Offset 152 holds the sign of the determinant, so each record carries the winding its group
    // was chosen by.
    EXPECT_EQ(record(0).at(152), 1.0F);
    EXPECT_EQ(record(1).at(152), 1.0F);
    EXPECT_EQ(record(2).at(152), -1.0F);
    EXPECT_EQ(record(2).at(48), 4.0F);  // translation x of the mirrored copy
    EXPECT_EQ(stats().instanceGroups, 2U);
    // Counts the objects in groups of more than one, here the pair; the mirrored copy counts as a
    // singleton draw instead.
    EXPECT_EQ(stats().instancedObjects, 2U);
    EXPECT_EQ(stats().singletonDraws, 1U);
    EXPECT_EQ(stats().opaqueGroups, 2U);
    EXPECT_EQ(stats().instanceBytes, 3U * 208U);

    // Another skin or a discard variant breaks the group.
    RenderResources skinned = cube;
    // The copy shares the cube's view and buffers, so the skin and the dither are the only things
    // that can split the groups below.
    skinned.materialSets[1].descriptorSet = fake_set(0x31);
    skinned.materialSetCount = 2;
    std::vector<RenderEntity> variants = {
        entity_at(&skinned, 0, 0, 0), entity_at(&skinned, 1, 0, 0), entity_at(&skinned, 2, 0, 0)};
    variants[1].skinIndex = 1;
    // A dither other than zero needs the shader variant that discards fragments. This entity uses
    // skin 0 like the first one, so the variant alone keeps them apart.
    variants[2].lodDither = 0.5F;
    use(variants);
    ASSERT_TRUE(prepare());
    ASSERT_EQ(groups().size(), 3U);
    // The three entities have equal depth, so their groups stay in list order and the dithered one
    // comes last.
    EXPECT_EQ(groups()[2].discardVariant, 1);
}

TEST_F(PlanFixture, TinyDeterminantsAndUnrenderableItemsAreNeverDrawn) {
    RenderResources cube = cube_resources("cube");
    // Each broken copy lacks exactly one thing a draw needs, so a failing case points at that
    // check.
    RenderResources no_index = cube;
    no_index.indexBuffer = nullptr;
    RenderResources no_set = cube;
    no_set.materialSets[0].descriptorSet = VK_NULL_HANDLE;
    struct Case {
        float scale;
        RenderResources* resource;
        std::int32_t skin;
        bool drawn;
    };
    // The other two axes have scale 1, so the x scale is the determinant. The limit applies to its
    // size and not its sign: 1e-6 is rejected and 2e-6 drawn, both ways. The skins 1 and -1 fail
    // because the cube has one material set.
    const Case cases[] = {{1e-6F, &cube, 0, false},    {-1e-6F, &cube, 0, false},
                          {2e-6F, &cube, 0, true},     {-2e-6F, &cube, 0, true},
                          {1.0F, &no_index, 0, false}, {1.0F, &no_set, 0, false},
                          {1.0F, &cube, 1, false},     {1.0F, &cube, -1, false}};
    for (const Case& c : cases) {
        std::vector<RenderEntity> entities = {entity_at(c.resource, 0, 0, 0)};
        entities[0].modelMatrix[0] = c.scale;
        entities[0].skinIndex = c.skin;
        use(entities);
        // An item that cannot be drawn is left out and the prepare still succeeds, so one bad
        // entity does not cost the frame.
        ASSERT_TRUE(prepare());
        EXPECT_EQ(basicSubmissionPlanInstanceCount(plan), c.drawn ? 1U : 0U) << c.scale;
        // Such items are dropped before they are counted, so they use up none of the instance
        // capacity either.
        EXPECT_EQ(stats().instanceCandidates, c.drawn ? 1U : 0U) << c.scale;
    }
}

TEST_F(PlanFixture, TranslucentRangesDrawFarToNearAndMergeOnlyWhenAdjacent) {
    RenderResources glass = cube_resources("glass");
    RenderResources smoke = cube_resources("smoke");
    RenderResources opaque = cube_resources("opaque");
    // Depths (negated z): 5, 4, 3, 3, 3, 1; the opaque one is drawn first regardless.
    std::vector<RenderEntity> entities = {entity_at(&glass, 0, 0, -3), entity_at(&smoke, 0, 0, -4),
                                          entity_at(&glass, 0, 0, -5), entity_at(&opaque, 0, 0, -9),
                                          entity_at(&smoke, 0, 0, -3), entity_at(&smoke, 0, 0, -3),
                                          entity_at(&glass, 0, 0, -1)};
    // The entity at index 3 stays opaque. It is also the farthest at depth 9, so its place at the
    // front cannot come from the depth order.
    for (RenderEntity& e : entities)
        e.alpha = &e == &entities[3] ? 1.0F : 0.5F;
    use(entities);
    ASSERT_TRUE(prepare());
    const auto g = groups();
    // One opaque group and five translucent ones. The three glass entities stay apart because
    // smoke lies between them in depth order, and merging across it would blend the layers in the
    // wrong order.
    ASSERT_EQ(g.size(), 6U);
    EXPECT_EQ(g[0].resource, &opaque);
    EXPECT_EQ(g[0].translucent, 0);
    // glass@5 | smoke@4 | glass@3 (list position 0) | smoke@3 x2 (positions 4, 5) | glass@1
    const RenderResources* order[] = {&glass, &smoke, &glass, &smoke, &glass};
    const std::uint32_t counts[] = {1, 1, 1, 2, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g[i + 1].resource, order[i]) << i;
        EXPECT_EQ(g[i + 1].translucent, 1) << i;
        EXPECT_EQ(g[i + 1].instanceCount, counts[i]) << i;
    }
    // Records are packed in draw order, so reading the slots in sequence gives the translucent
    // depths from far to near: 5, 4, 3, 3, 3, 1.
    const float z[] = {-9, -5, -4, -3, -3, -3, -1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(record(i).at(56), z[i]) << i;
    EXPECT_EQ(stats().transparentDraws, 5U);
    EXPECT_EQ(stats().opaqueGroups, 1U);
    EXPECT_EQ(stats().transparentSortViolations, 0U);
    EXPECT_EQ(stats().instanceCandidates, 7U);

    // Alpha 1 with a blended mesh is translucent; treatment kind 2 is always opaque.
    RenderResources blended = cube_resources("blended");
    // The blend flag sits on the view, so it affects whatever uses this resource, whatever its
    // alpha.
    view_of(blended)->blend = 1;
    std::vector<RenderEntity> kinds = {entity_at(&blended, 0, 0, -1),
                                       entity_at(&blended, 0, 0, -2)};
    // Both an alpha below 1 and the blended mesh would make this entity translucent, so its opaque
    // result shows that the treatment kind overrides the two of them.
    kinds[1].alpha = 0.25F;
    kinds[1].surfaceTreatment[7] = 2.0F;
    use(kinds);
    ASSERT_TRUE(prepare());
    ASSERT_EQ(groups().size(), 2U);
    // It is second in the list but drawn first, since opaque groups come before translucent ones.
    EXPECT_EQ(groups()[0].translucent, 0);  // the kind-2 entity
    EXPECT_EQ(groups()[1].translucent, 1);
}

TEST_F(PlanFixture, OpaqueGroupsDrawNearToFarByTheirNearestInstanceAndTheSkyLast) {
    RenderResources sky = cube_resources("sky");
    RenderResources rock = cube_resources("rock");
    RenderResources wall = cube_resources("wall");
    RenderResources post = cube_resources("post");
    RenderResources glass = cube_resources("glass");
    // Listed sky first, as the arena publishes it; rock at depths 8 and 2 (nearest 2), wall at 5,
    // post at 5 after the wall (a tie keeps the list's order), glass translucent at 1.
    std::vector<RenderEntity> entities = {entity_at(&sky, 0, 0, 0),   entity_at(&rock, 0, 0, -8),
                                          entity_at(&wall, 0, 0, -5), entity_at(&glass, 0, 0, -1),
                                          entity_at(&rock, 0, 0, -2), entity_at(&post, 0, 0, -5)};
    entities[0].lodClass = 1;  // the sky's render class
    // At depth 1 the glass is nearer than the rock, wall and post, yet it still has to come after
    // the opaque groups, which it blends over.
    entities[3].alpha = 0.5F;
    use(entities);
    ASSERT_TRUE(prepare());
    const auto g = groups();
    ASSERT_EQ(g.size(), 5U);
    // The rock leads by its nearest instance at depth 2, although its first listed one is at 8.
    // The sky has depth 0 and would come first by distance; its class moves it behind the other
    // opaque groups but ahead of the translucent ones.
    const RenderResources* order[] = {&rock, &wall, &post, &sky, &glass};
    const std::uint32_t counts[] = {2, 1, 1, 1, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g[i].resource, order[i]) << i;
        EXPECT_EQ(g[i].instanceCount, counts[i]) << i;
        EXPECT_EQ(g[i].translucent, i == 4 ? 1 : 0) << i;
    }
    // Each group's records follow its own: the rocks in list order, then wall, post, sky, glass.
    const float z[] = {-8, -2, -5, -5, 0, -1};
    // Within an opaque group the instances are not sorted by depth: the rock at -8 stays ahead of
    // the one at -2.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(record(i).at(56), z[i]) << i;
    EXPECT_EQ(stats().opaqueGroups, 4U);
    EXPECT_EQ(stats().transparentDraws, 1U);
}

TEST_F(PlanFixture, CulledDecisionRemovesEveryItemOfItsEntity) {
    RenderResources cube = cube_resources("cube");
    RenderResources turret = cube_resources("turret");
    std::vector<RenderEntity> entities = {entity_at(&cube, 0, 0, 0), entity_at(&cube, 1, 0, 0)};
    for (RenderEntity& e : entities) {
        e.attachments[0].active = 1;
        e.attachments[0].resources = &turret;
        // An attachment carries its own full matrix. Left at zero it would have a zero determinant
        // and be dropped for that reason, which would hide what this test checks.
        std::memcpy(e.attachments[0].worldMatrix, e.modelMatrix, sizeof(e.modelMatrix));
        e.alpha = 1.0F;
    }
    // Slot 1 stays inactive, so the active slots need not be contiguous. The copy uses the same
    // cube as the bodies, so if it survived the cull it would join the first entity's group and
    // raise its count to 2.
    entities[1].attachments[2] = entities[1].attachments[0];
    entities[1].attachments[2].resources = &cube;
    entities[1].attachments[2].worldMatrix[12] = 7.0F;
    LodScript script;
    RenderLodSelection culled{};
    culled.tier = 2;
    culled.culled = 1;
    // Entity 0 is kept and entity 1 culled, one decision for each place in the list.
    script.decisions = {RenderLodSelection{}, culled};
    basic_submission_plan_set_lod_selector(plan, LodScript::select, &script);
    use(entities);
    ASSERT_TRUE(prepare());
    // What remains is the body and the one attachment of entity 0; the body and both attachments
    // of entity 1 are gone.
    EXPECT_EQ(basicSubmissionPlanInstanceCount(plan), 2U);
    // Counts the culled entity once and not once for each of its three items.
    EXPECT_EQ(stats().lodComponentCulled, 1U);
    EXPECT_EQ(stats().attachmentSubmitted, 1U);
    EXPECT_EQ(stats().attachmentGroups, 1U);
    for (const BasicSubmissionGroup& g : groups())
        EXPECT_EQ(g.instanceCount, 1U);
    // Entity 0 stands at x 0, while the items of entity 1 are at 1 and 7, so a zero in both
    // records shows whose items were kept.
    EXPECT_EQ(record(0).at(48), 0.0F);
    EXPECT_EQ(record(1).at(48), 0.0F);
}

TEST(BasicSubmissionSettings, EnvironmentSwitches) {
    struct Case {
        const char* lod;
        bool lodEnabled;
        const char* telemetry;
        bool telemetryEnabled;
    };
    // Detail is on by default and goes off for the exact words "0" and "off"; "00" and an empty
    // string leave it on. Telemetry is the reverse: off by default and on only for "1", not for
    // "true" or "01".
    const Case cases[] = {{nullptr, true, nullptr, false},
                          {"off", false, "1", true},
                          {"0", false, "true", false},
                          {"", true, "", false},
                          {"00", true, "01", false}};
    for (const Case& c : cases) {
        if (c.lod == nullptr) {
            // An unset variable and an empty one are separate cases, and setenv cannot produce the
            // first.
            unsetenv("DRAV_RENDER_LOD");
        } else {
            setenv("DRAV_RENDER_LOD", c.lod, 1);
        }
        if (c.telemetry == nullptr) {
            unsetenv("DRAV_RENDER_LOD_RESOURCE_TELEMETRY");
        } else {
            setenv("DRAV_RENDER_LOD_RESOURCE_TELEMETRY", c.telemetry, 1);
        }
        const BasicSubmissionSettings s = basic_submission_settings_from_environment();
        EXPECT_EQ(s.lodEnabled, c.lodEnabled) << (c.lod ? c.lod : "unset");
        EXPECT_EQ(s.lodResourceTelemetry, c.telemetryEnabled);
    }
    // The environment belongs to the whole process, so a value left behind would change the
    // settings of tests that run later.
    unsetenv("DRAV_RENDER_LOD");
    unsetenv("DRAV_RENDER_LOD_RESOURCE_TELEMETRY");
}

TEST(BasicSubmissionSettings, RouteLinesAreOnUnlessSwitchedOff) {
    // Here "off" and "FALSE" both switch the lines off, so the upper-case spelling has to be
    // recognised too.
    const std::pair<const char*, bool> rows[] = {
        {nullptr, true}, {"1", true}, {"0", false}, {"off", false}, {"FALSE", false}};
    for (const auto& [text, on] : rows) {
        if (text == nullptr) {
            unsetenv("DRAV_RENDER_ROUTE_LINES");
        } else {
            setenv("DRAV_RENDER_ROUTE_LINES", text, 1);
        }
        EXPECT_EQ(basic_submission_settings_from_environment().routeLines, on)
            << (text ? text : "unset");
    }
    unsetenv("DRAV_RENDER_ROUTE_LINES");
}

// With route lines on, a power route beyond the full detail tier is one line a record (no index
// range), in a group of its own beside the same model's triangles; nothing else ever is.
TEST_F(PlanFixture, DistantPowerRoutesAreLinesWhenTheSettingsSaySo) {
    // These numbers have to match the classes the plan reads from lodClass.
    constexpr std::uint32_t kPowerRoute = 4;
    constexpr std::uint32_t kMapHero = 3;
    struct Case {
        bool routeLines;
        std::uint32_t lodClass;
        std::uint32_t tier;
        bool lines;
    };
    // Lines need all three conditions: the setting, the power route class and a tier of at least
    // 1. Each false row breaks one of them while the other two hold.
    const Case cases[] = {{true, kPowerRoute, 1, true},  {true, kPowerRoute, 2, true},
                          {true, kPowerRoute, 0, false}, {true, kMapHero, 1, false},
                          {true, kMapHero, 2, false},    {false, kPowerRoute, 2, false}};
    RenderResources conduit = cube_resources("conduit");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.routeLines << " class " << c.lodClass << " tier " << c.tier);
        settings.routeLines = c.routeLines;
        // The setting only reaches a plan when it is created, so each case needs a new one, and
        // the selector has to be installed on it again.
        make_plan();
        LodScript script;
        RenderLodSelection decision{};
        decision.tier = c.tier;
        // The single decision serves both entities, so they end up alike and share one group.
        script.decisions = {decision};
        basic_submission_plan_set_lod_selector(plan, LodScript::select, &script);
        std::vector<RenderEntity> entities = {entity_at(&conduit, 0, 0, -5),
                                              entity_at(&conduit, 3, 0, -5)};
        for (RenderEntity& e : entities)
            e.lodClass = c.lodClass;
        use(entities);
        ASSERT_TRUE(prepare());
        ASSERT_EQ(groups().size(), 1U);
        const BasicSubmissionGroup group = groups()[0];
        EXPECT_EQ(group.lines, c.lines ? 1 : 0);
        EXPECT_EQ(group.instanceCount, 2U);
        // A line has no index range, so the group reports 0 indices where triangles would report
        // the cube's 36.
        EXPECT_EQ(group.indexCount, c.lines ? 0U : 36U);
        EXPECT_EQ(record(1).at(148), static_cast<float>(c.tier));  // the record is kept whole
    }
    // A near route and a far one of the same model: two draws, triangles and a line.
    settings.routeLines = true;
    make_plan();
    LodScript script;
    RenderLodSelection near_decision{};
    RenderLodSelection far_decision{};
    far_decision.tier = 1;
    script.decisions = {near_decision, far_decision};
    basic_submission_plan_set_lod_selector(plan, LodScript::select, &script);
    // Model and class are the same and only the scripted tiers differ, so the split into two
    // groups can come from nothing but the line choice.
    std::vector<RenderEntity> entities = {entity_at(&conduit, 0, 0, -5),
                                          entity_at(&conduit, 0, 0, -50)};
    for (RenderEntity& e : entities)
        e.lodClass = kPowerRoute;
    use(entities);
    ASSERT_TRUE(prepare());
    ASSERT_EQ(groups().size(), 2U);
    // The sums hold whichever group comes first: one group is lines with 0 indices, the other
    // triangles with 36.
    EXPECT_EQ(groups()[0].lines + groups()[1].lines, 1);
    EXPECT_EQ(groups()[0].indexCount + groups()[1].indexCount, 36U);
}

// The default selector over a ship 300 units from the eye (the sphere around its unit box):
// full in a 720-row picture, reduced in a 360-row one, full again once the rows are
// unknown (0) or beyond 720.
TEST_F(PlanFixture, AShorterSceneDrawsAShipAtAReducedTierNearer) {
    constexpr std::uint32_t kShip = 5;
    RenderResources full = cube_resources("ship");
    full.hasOwnBounds = 1;
    // A cube of side 1 around the origin, so its half diagonal, the radius of a sphere around it,
    // is about 0.87.
    full.ownBounds = ModelNodeBounds{{-0.5F, -0.5F, -0.5F}, {0.5F, 0.5F, 0.5F}, {}, {}};
    RenderResources reduced = cube_resources("ship-lod1", 12);
    const float eye[3] = {0.0F, 0.0F, 0.0F};
    // The fixture replaces only the view matrix, so the eye is moved to the origin here to agree
    // with it.
    std::memcpy(camera->eye, eye, sizeof(eye));
    const struct {
        std::uint32_t rows;
        const RenderResources* drawn;
    } cases[] = {{720, &full}, {360, &reduced}, {0, &full}, {1080, &full}, {719, &full}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows");
        // Plan and entity are both new for each row count, so no tier remembered from the previous
        // case can influence the choice.
        make_plan();
        basic_submission_plan_set_scene_rows(plan, c.rows);
        std::vector<RenderEntity> entities = {entity_at(&full, 0, 0, -300.5F)};
        entities[0].renderResourcesReduced = &reduced;
        entities[0].lodClass = kShip;
        use(entities);
        ASSERT_TRUE(prepare());
        ASSERT_EQ(groups().size(), 1U);
        EXPECT_EQ(groups()[0].resource, c.drawn);
    }
    // A scripted selector does not see the scale, and the default one comes back with it.
    make_plan();
    basic_submission_plan_set_scene_rows(plan, 360);
    LodScript script;
    // The script is installed and then removed by passing null. The rows were set before both
    // calls, so drawing the reduced model shows that swapping selectors did not lose them.
    basic_submission_plan_set_lod_selector(plan, LodScript::select, &script);
    basic_submission_plan_set_lod_selector(plan, nullptr, nullptr);
    std::vector<RenderEntity> entities = {entity_at(&full, 0, 0, -300.5F)};
    entities[0].renderResourcesReduced = &reduced;
    entities[0].lodClass = kShip;
    use(entities);
    ASSERT_TRUE(prepare());
    EXPECT_EQ(script.calls, 0U);
    ASSERT_EQ(groups().size(), 1U);
    EXPECT_EQ(groups()[0].resource, &reduced);
}

TEST_F(PlanFixture, DisabledDetailDrawsEveryEntityAtFullTier) {
    // The variable is needed only while the settings are read on the next line, and is cleared at
    // once so that other tests do not see it.
    setenv("DRAV_RENDER_LOD", "0", 1);
    settings = basic_submission_settings_from_environment();
    unsetenv("DRAV_RENDER_LOD");
    make_plan();
    LodScript script;  // must never be asked
    basic_submission_plan_set_lod_selector(plan, LodScript::select, &script);
    RenderResources cube = cube_resources("cube");
    RenderResources reduced = cube_resources("reduced");
    std::vector<RenderEntity> entities = {entity_at(&cube, 0, 0, 0), entity_at(&cube, 1, 0, 0),
                                          entity_at(&cube, 2, 0, 0)};
    // A reduced model is on offer, so the single group of the full cube at the end shows that it
    // was ignored.
    entities[1].renderResourcesReduced = &reduced;
    // This entity claims to have been drawn at tier 1 before. Being forced to tier 0 is a change
    // for it, and that is the one transition counted below.
    entities[2].lodStateValid = 1;
    entities[2].lastLodTier = 1;
    use(entities);
    ASSERT_TRUE(prepare());
    EXPECT_EQ(script.calls, 0U);
    EXPECT_EQ(stats().lod0, 3U);
    // The forced count covers each of the three entities, including the two that had no earlier
    // tier to change from.
    EXPECT_EQ(stats().lodForced0, 3U);
    EXPECT_EQ(stats().lodTransitions, 1U);
    ASSERT_EQ(groups().size(), 1U);
    EXPECT_EQ(groups()[0].resource, &cube);
}

TEST_F(PlanFixture, PreviousDecisionIsValidOnlyWhenCommittedByThePreviousFrame) {
    LodScript script;
    RenderLodSelection reduced{};
    reduced.tier = 1;
    script.decisions = {reduced};
    basic_submission_plan_set_lod_selector(plan, LodScript::select, &script);
    RenderResources cube = cube_resources("cube");
    std::vector<RenderEntity> entities = {entity_at(&cube, 0, 0, 0)};
    use(entities);
    ASSERT_TRUE(prepare());  // frame 1, never committed before
    ASSERT_TRUE(basicSubmissionPlanCommitPresentationState(plan));
    // The commit writes the drawn tier and the frame index back into the entity, and the next
    // prepare checks them there.
    EXPECT_EQ(entities[0].lastLodTier, 1U);
    EXPECT_EQ(entities[0].lodGeneration, 1U);
    ASSERT_TRUE(prepare());  // frame 2, committed by frame 1
    ASSERT_TRUE(prepare());  // frame 3, frame 2 was not committed
    ASSERT_TRUE(basicSubmissionPlanCommitPresentationState(plan));
    ASSERT_TRUE(prepare());  // frame 4, committed by frame 3
    // Frame 1 has nothing stored. Frame 2 finds generation 1, from the frame just before. Frame 3
    // still finds 1, which is two frames old, so it is no longer valid. Frame 4 finds the 3
    // committed by frame 3.
    EXPECT_EQ(script.previousValid, (std::vector<bool>{false, true, false, true}));
    // Entry 1 belongs to frame 2. The tier is checked there because the selector was told it was
    // valid.
    EXPECT_EQ(script.previousTier[1], 1U);
}

TEST_F(PlanFixture, ScriptedTiersPickTheReducedThenTheCoarseResourceWithFallbacks) {
    RenderResources full = cube_resources("full");
    RenderResources reduced = cube_resources("reduced", 12);
    RenderResources coarse = cube_resources("coarse", 6);
    struct Case {
        std::uint32_t tier;
        bool has_reduced;
        bool has_coarse;
        const RenderResources* expected;
    };
    // Tier 2 falls back from coarse to reduced to full. Tier 1 without a reduced model goes to
    // full and never to the coarser one, so a missing model costs speed and not detail.
    const Case cases[] = {{0, true, true, &full},   {1, true, true, &reduced},
                          {2, true, true, &coarse}, {2, true, false, &reduced},
                          {2, false, false, &full}, {1, false, true, &full}};
    for (const Case& c : cases) {
        LodScript script;
        RenderLodSelection decision{};
        decision.tier = c.tier;
        script.decisions = {decision};
        basic_submission_plan_set_lod_selector(plan, LodScript::select, &script);
        std::vector<RenderEntity> entities = {entity_at(&full, 0, 0, 0)};
        entities[0].renderResourcesReduced = c.has_reduced ? &reduced : nullptr;
        entities[0].renderResourcesCoarse = c.has_coarse ? &coarse : nullptr;
        use(entities);
        ASSERT_TRUE(prepare());
        ASSERT_EQ(groups().size(), 1U);
        EXPECT_EQ(groups()[0].resource, c.expected) << c.tier << c.has_reduced << c.has_coarse;
        EXPECT_EQ(groups()[0].indexCount, c.expected->renderView->indexCount);
        // The record holds the tier that was decided, not the model that was found: the tier 2
        // case with neither smaller model draws the full one but still stores 2.
        EXPECT_EQ(record(0).at(148), static_cast<float>(c.tier));
        // Packs the three counters into one number. With one entity the sum is 1, 10 or 100, so
        // counting it under the wrong tier, or under two, gives a different value.
        EXPECT_EQ(stats().lod0 + stats().lod1 * 10 + stats().lod2 * 100,
                  c.tier == 0 ? 1U : (c.tier == 1 ? 10U : 100U));
    }
}

TEST_F(PlanFixture, ComponentRangesFollowTheMaskAndExplicitRanges) {
    ModelComponentRange parts[3]{};
    // The three parts cover indices 0 to 5, 6 to 11 and 12 to 17, which together are the 18
    // indices of the ship.
    for (std::uint32_t i = 0; i < 3; ++i) {
        parts[i].firstIndex = 6 * i;
        parts[i].indexCount = 6;
        parts[i].component = i;
    }
    RenderResources ship = cube_resources("ship", 18);
    // The view keeps a pointer to the local array, so parts has to stay alive for both prepares in
    // this test.
    view_of(ship)->metadata.componentRanges = parts;
    view_of(ship)->metadata.componentRangeCount = 3;
    // In front of the eye, so that the camera's clip volume keeps every range.
    std::vector<RenderEntity> entities = {entity_at(&ship, 0, 0, -5), entity_at(&ship, 1, 0, -5),
                                          entity_at(&ship, 2, 0, -5)};
    // The complement of 2 clears bit 1. The parts left over are 0 to 5 and 12 to 17, which do not
    // touch, so this entity needs two draws.
    entities[1].renderComponentMask = ~std::uint64_t{2};  // component 1 hidden
    // The explicit range of indices 3 to 11 starts in one component and ends at the close of the
    // next. It is drawn as a single range, without being cut at the boundary.
    entities[2].indexRangeSet = 1;
    entities[2].firstIndex = 3;
    entities[2].indexCount = 9;
    use(entities);
    ASSERT_TRUE(prepare());
    const auto g = groups();
    // One draw for the whole ship, two for the masked entity and one for the explicit range.
    ASSERT_EQ(g.size(), 4U);
    EXPECT_EQ(g[0].firstIndex, 0U);  // whole set
    EXPECT_EQ(g[0].indexCount, 18U);
    EXPECT_EQ(g[1].firstIndex, 0U);
    EXPECT_EQ(g[1].indexCount, 6U);
    EXPECT_EQ(g[2].firstIndex, 12U);
    EXPECT_EQ(g[3].firstIndex, 3U);
    EXPECT_EQ(g[3].indexCount, 9U);
    // Only the masked entity is broken into components for these counts: three candidates, of
    // which two are visible and one is hidden.
    EXPECT_EQ(stats().clusterCandidates, 3U);
    EXPECT_EQ(stats().clustersVisible, 2U);
    EXPECT_EQ(stats().clustersCulled, 1U);
    EXPECT_EQ(stats().clusteredComponents, 1U);

    entities[2].indexCount = 10;  // not a multiple of 3
    // A range that is not whole triangles makes the entire prepare fail; it is not skipped like an
    // item without an index buffer.
    EXPECT_FALSE(prepare());
    // The successful prepare above was never committed, so this also shows that a failed prepare
    // cancels the one waiting.
    EXPECT_FALSE(basicSubmissionPlanCommitPresentationState(plan));
}

// Entities that each draw their own three-index range of one resource.
struct DistinctDraws {
    // Room for 8200 triangles. The largest test uses 8193 draws, whose last range ends at index
    // 24579 of 24600.
    RenderResources resource = cube_resources("strip", 3 * 8200);
    // These entities point at the resource member of this same object, so a copied or moved
    // DistinctDraws would still refer to the original's resource.
    std::vector<RenderEntity> entities;
    explicit DistinctDraws(std::size_t count) {
        entities.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            entities.push_back(entity_at(&resource, 0, 0, 0));
            entities.back().indexRangeSet = 1;
            // Draw i starts at index 3 * i. No two ranges are equal, so no two entities can share
            // a group.
            entities.back().firstIndex = static_cast<std::uint32_t>(3 * i);
            entities.back().indexCount = 3;
        }
    }
};

TEST_F(PlanFixture, DistinctDrawsFillTheGroupsAndTheOverflowPrintsOnce) {
    DistinctDraws draws(8192);
    use(draws.entities);
    ::testing::internal::CaptureStderr();
    // Exactly at the limit for both instances and groups: 8192 is accepted, and nothing may be
    // printed.
    ASSERT_TRUE(prepare());
    EXPECT_EQ(basicSubmissionPlanGroupCount(plan), 8192U);
    EXPECT_EQ(basicSubmissionPlanInstanceCount(plan), 8192U);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // One attachment makes the 8193rd distinct draw.
    RenderResources extra = cube_resources("extra");
    draws.entities[100].attachments[0].active = 1;
    draws.entities[100].attachments[0].resources = &extra;
    // The zeroed matrix needs a nonzero diagonal. With a determinant of 0 the attachment would be
    // dropped as undrawable, the count would stay at 8192 and the prepare would succeed.
    draws.entities[100].attachments[0].worldMatrix[0] = 1.0F;
    draws.entities[100].attachments[0].worldMatrix[5] = 1.0F;
    draws.entities[100].attachments[0].worldMatrix[10] = 1.0F;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(prepare());
    const std::string first = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(basicSubmissionPlanCommitPresentationState(plan));
    ::testing::internal::CaptureStderr();
    // The input is unchanged and fails again, but the same plan has already printed its line, so a
    // scene that stays too full does not flood the log each frame.
    EXPECT_FALSE(prepare());
    const std::string later = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first,
              "Basic instance capacity exceeded: candidates=8193 maxInstances=8192 "
              "maxGroups=8192\n");
    EXPECT_EQ(later, "");
}

TEST_F(PlanFixture, TranslucentCandidatesBeyondCapacityFail) {
    RenderResources glass = cube_resources("glass");
    // All the entities are copies with the same depth and model, so they need a single group and
    // the instance count alone reaches the limit.
    std::vector<RenderEntity> entities(8192, entity_at(&glass, 0, 0, 0));
    for (RenderEntity& e : entities)
        e.alpha = 0.5F;
    use(entities);
    ASSERT_TRUE(prepare());
    EXPECT_EQ(basicSubmissionPlanInstanceCount(plan), 8192U);
    EXPECT_EQ(basicSubmissionPlanGroupCount(plan), 1U);  // equal depths, adjacent, one model
    EXPECT_EQ(stats().transparentSortViolations, 0U);
    // One translucent attachment makes the 8193rd candidate.
    entities[0].attachments[0].active = 1;
    // The attachment belongs to an entity with alpha 0.5 and is therefore translucent as well, so
    // it takes the sorted path and not the opaque one.
    entities[0].attachments[0].resources = &glass;
    // As in the test above, the diagonal keeps the determinant away from 0 so that the attachment
    // counts.
    entities[0].attachments[0].worldMatrix[0] = 1.0F;
    entities[0].attachments[0].worldMatrix[5] = 1.0F;
    entities[0].attachments[0].worldMatrix[10] = 1.0F;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(prepare());
    // The line is expected here even if another test has already printed it, so the memory of
    // having printed must belong to the plan and not to the process.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Basic instance capacity exceeded: candidates=8193 maxInstances=8192 "
              "maxGroups=8192\n");
}

TEST_F(PlanFixture, ListCountsAreCheckedBeforeTraversal) {
    LodScript script;
    basic_submission_plan_set_lod_selector(plan, LodScript::select, &script);
    DistinctDraws draws(8193);
    use(draws.entities);
    // Raising the list's own capacity to its count leaves the plan's fixed limit of 8192 as the
    // one reason to refuse.
    list.capacity = 8193;
    EXPECT_FALSE(prepare());  // above 8192
    list.count = 8192;
    list.capacity = 8191;
    EXPECT_FALSE(prepare());  // above the list's capacity
    // With a count above zero the array is required; a null one is accepted only for an empty
    // list.
    list.count = 1;
    list.entities = nullptr;
    EXPECT_FALSE(prepare());
    // No entity was looked at in the three refusals, so a bad count cannot lead to a read past the
    // array.
    EXPECT_EQ(script.calls, 0U);
    list.entities = pointers.data();
    // The same plan works again once the list is valid, and it asks the selector once for each of
    // the 8192 listed entities.
    list.count = 8192;
    list.capacity = 8192;
    EXPECT_TRUE(prepare());
    EXPECT_EQ(script.calls, 8192U);
}

TEST_F(PlanFixture, InstanceRecordBytes) {
    RenderResources cube = cube_resources("cube");
    // The largest morph target the cases below expect to be accepted, so 65536 can be tried as the
    // last valid one and 65537 as the first invalid one.
    cube.morphLinkCount = 65536;
    RenderEntity e = entity_at(&cube, 3, 4, 5);
    e.alpha = 0.75F;
    // Each field gets its own range of ten: treatment 10, material 20, terrain 30, debug colour
    // 40, effect 50, emissive 60, reveal 70. A value at a wrong offset therefore shows which field
    // it came from.
    for (int i = 0; i < 8; ++i)
        e.surfaceTreatment[i] = 10.0F + i;
    e.surfaceTreatment[7] = 1.0F;
    for (int i = 0; i < 4; ++i) {
        e.proceduralMaterial[i] = 20.0F + i;
        e.debugColor[i] = 40.0F + i;
        e.effectVector[i] = 50.0F + i;
        e.emissiveGroups.vector[i] = 60.0F + i;
        e.surfaceReveal.vector[i] = 70.0F + i;
    }
    for (int i = 0; i < 3; ++i)
        e.proceduralTerrain[i] = 30.0F + i;
    // The mode is an integer whose bits are copied unchanged. Read back as a float at offset 124
    // these bits give 1.0, whereas a numeric conversion would give a value above a billion.
    e.proceduralTerrainMode = 0x3F800000U;  // the bits of 1.0
    e.effectPair[0] = 55.0F;
    e.effectPair[1] = 56.0F;
    e.emissiveGroups.groupValue = 65535;
    e.emissiveGroups.value = 66.0F;
    e.surfaceReveal.pair[0] = 75.0F;
    e.surfaceReveal.pair[1] = 76.0F;
    e.lodDither = -1.25F;
    e.morphWeight = 0.5F;

    // Three sources compete for one block, and the rows show the order: kind 3 takes the effect
    // vector even with the others present, then the emissive groups, then the reveal, and
    // otherwise zeros. The marker says 1 for emissive and 2 for reveal, but stays 0 for the effect
    // vector.
    struct Case {
        float kind;
        bool emissive;
        bool reveal;
        std::uint32_t morph;
        float marker;
        float aux0;
        float pair0;
        float pair1;
        float morph0;
    };
    const Case cases[] = {
        {3.0F, true, true, 0, 0.0F, 50.0F, 55.0F, 56.0F, 0.0F},
        {1.0F, true, true, 1, 1.0F, 60.0F, 65535.0F, 66.0F, 1.0F},
        {1.0F, false, true, 65537, 2.0F, 70.0F, 75.0F, 76.0F, 0.0F},
        {1.0F, false, false, 65536, 0.0F, 0.0F, 0.0F, 0.0F, 65536.0F},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so what one case changes cannot reach the next.
        RenderEntity entity = e;
        entity.surfaceTreatment[7] = c.kind;
        entity.emissiveGroups.present = c.emissive;
        entity.surfaceReveal.present = c.reveal;
        entity.morphTarget = c.morph;
        std::vector<RenderEntity> entities = {entity};
        use(entities);
        ASSERT_TRUE(prepare());
        ASSERT_EQ(basicSubmissionPlanInstanceCount(plan), 1U);
        const BasicInstanceRecordView r = record(0);
        EXPECT_EQ(std::memcmp(r.bytes, entity.modelMatrix, 64), 0);
        EXPECT_EQ(r.at(48), 3.0F);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(r.at(64 + 4 * i), 10.0F + i);
        EXPECT_EQ(r.at(92), c.kind);
        EXPECT_EQ(r.at(96), 20.0F);
        // Checking the first and the last float of a block, here 96 and 108, is enough to fix its
        // place, since the values rise by one.
        EXPECT_EQ(r.at(108), 23.0F);
        EXPECT_EQ(r.at(112), 30.0F);
        EXPECT_EQ(r.at(124), 1.0F);
        EXPECT_EQ(r.at(128), 40.0F);
        EXPECT_EQ(r.at(140), 43.0F);
        EXPECT_EQ(r.at(144), 0.75F);
        EXPECT_EQ(r.at(148), 0.0F);
        EXPECT_EQ(r.at(152), 1.0F);
        EXPECT_EQ(r.at(156), -1.25F);
        EXPECT_EQ(r.at(160), c.aux0) << c.marker;
        // The block has four floats from 160 to 175 filled with rising values, so the last is the
        // first plus 3: 50 gives 53. The case without a source leaves zeros.
        EXPECT_EQ(r.at(172), c.aux0 == 0.0F ? 0.0F : c.aux0 + 3.0F);
        EXPECT_EQ(r.at(176), c.pair0);
        EXPECT_EQ(r.at(180), c.pair1);
        EXPECT_EQ(r.at(184), c.marker);
        EXPECT_EQ(r.at(188), 0.0F);
        EXPECT_EQ(r.at(192), c.morph0) << c.morph;
        // The weight is written only together with an accepted target. Targets 0 and 65537 leave
        // both at zero, although the entity's weight is 0.5.
        EXPECT_EQ(r.at(196), c.morph0 == 0.0F ? 0.0F : 0.5F);
        EXPECT_EQ(r.at(200), 0.0F);
        EXPECT_EQ(r.at(204), 0.0F);
        // The dither or the reveal block selects the discard variant.
        EXPECT_EQ(groups()[0].discardVariant, 1);
    }
}

TEST_F(PlanFixture, MorphSlotNeedsTheFullResourceAndAValidWeight) {
    RenderResources full = cube_resources("full");
    full.morphLinkCount = 4;
    RenderResources reduced = cube_resources("reduced", 12);
    // The reduced model has as many links as the full one, so the tier 1 case can only fail
    // because the full model was not drawn.
    reduced.morphLinkCount = 4;
    struct Case {
        std::uint32_t tier;
        std::uint32_t target;
        float weight;
        bool filled;
    };
    // Targets count from 1, so with 4 links target 4 is valid and 5 is not. The weight must lie
    // between 0 and 1. A weight of exactly 0 still keeps its target, as the last case shows.
    const Case cases[] = {{0, 4, 1.0F, true},  {0, 5, 1.0F, false},  {1, 1, 0.5F, false},
                          {0, 1, 1.5F, false}, {0, 1, -0.1F, false}, {0, 2, 0.0F, true}};
    for (const Case& c : cases) {
        LodScript script;
        RenderLodSelection decision{};
        decision.tier = c.tier;
        script.decisions = {decision};
        basic_submission_plan_set_lod_selector(plan, LodScript::select, &script);
        std::vector<RenderEntity> entities = {entity_at(&full, 0, 0, 0)};
        entities[0].renderResourcesReduced = &reduced;
        entities[0].morphTarget = c.target;
        entities[0].morphWeight = c.weight;
        use(entities);
        ASSERT_TRUE(prepare());
        EXPECT_EQ(record(0).at(192), c.filled ? static_cast<float>(c.target) : 0.0F)
            << c.tier << " " << c.target << " " << c.weight;
    }
}

TEST_F(PlanFixture, ResourceTelemetryPrintsOnTheFirstDecisionOnly) {
    settings.lodResourceTelemetry = true;
    make_plan();
    LodScript script;
    RenderLodSelection decision{};
    decision.tier = 1;
    script.decisions = {decision};
    basic_submission_plan_set_lod_selector(plan, LodScript::select, &script);
    RenderResources full = cube_resources("models/ship.glb");
    RenderResources reduced = cube_resources("models/ship-lod1.glb", 12);
    RenderResources other = cube_resources("models/cube.glb");
    // The second entity has no reduced model, so despite its tier 1 decision it draws its full
    // one, and no line is expected for it.
    std::vector<RenderEntity> entities = {entity_at(&full, 0, 0, 0), entity_at(&other, 1, 0, 0)};
    entities[0].renderResourcesReduced = &reduced;
    entities[0].lodClass = 5;
    use(entities);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(basicSubmissionPlanCommitPresentationState(plan));
    // The second frame makes the same decision again, and the expected output below still holds a
    // single line.
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(basicSubmissionPlanCommitPresentationState(plan));
    // The class name comes from lodClass 5, and the 4 triangles are the 12 indices of the reduced
    // model.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[render-lod-resource] class=ship tier=reduced full=models/ship.glb "
              "selected=models/ship-lod1.glb triangles=4\n");
}

// A group's shading channels are the union of its instances' records, so the one pipeline that
// shades the group has every channel any of its instances uses.
TEST_F(PlanFixture, AGroupsShadingChannelsAreTheUnionOfItsInstances) {
    RenderResources shared = cube_resources("shared");
    RenderResources lone = cube_resources("lone");
    RenderResources glowing = cube_resources("glowing");
    RenderResources revealed = cube_resources("revealed");
    // An entity with these four values uses no procedural material channel. They are copied into
    // each entity so that only the changes made below switch channels on.
    const float reset[4] = {0.55F, 1.65F, 0.32F, 1.0F};
    std::vector<RenderEntity> entities = {
        entity_at(&shared, 0, 0, 0), entity_at(&shared, 2, 0, 0),  entity_at(&shared, 4, 0, 0),
        entity_at(&lone, 6, 0, 0),   entity_at(&glowing, 8, 0, 0), entity_at(&revealed, 10, 0, 0),
        entity_at(&lone, 12, 0, 0)};
    for (RenderEntity& e : entities)
        std::memcpy(e.proceduralMaterial, reset, sizeof(reset));
    // The three shared cubes differ only in their record data, which does not split a group. The
    // first one adds no channel, the second the tint, the third treatment and terrain.
    entities[1].debugColor[3] = 0.5F;  // a team tint
    entities[2].surfaceTreatment[7] = 1.0F;
    entities[2].proceduralTerrain[0] = 0.8F;  // treated terrain
    entities[4].emissiveGroups.present = 1;
    entities[5].surfaceReveal.present = 1;
    // Only the third value differs from the reset, 0.5 against 0.32, and that is enough to switch
    // the material channel on for the whole lone group.
    entities[6].proceduralMaterial[2] = 0.5F;  // a procedural material on the second lone cube
    use(entities);
    ASSERT_TRUE(prepare());
    const auto g = groups();
    ASSERT_EQ(g.size(), 4U);
    for (const BasicSubmissionGroup& group : g) {
        // Groups are recognised by key, so the test does not depend on the order in which they are
        // drawn.
        const std::string key = group.resource->key;
        std::uint32_t expected = 0;
        if (key == "shared") {
            EXPECT_EQ(group.instanceCount, 3U);
            expected = kShadingChannelTint | kShadingChannelTreatment | kShadingChannelTerrain;
        } else if (key == "lone") {
            EXPECT_EQ(group.instanceCount, 2U);
            expected = kShadingChannelMaterial;
        } else if (key == "glowing") {
            expected = kShadingChannelEmissiveGroups;
        } else {
            // The reveal also needs the discarding shader variant, besides its shading channel.
            EXPECT_EQ(group.discardVariant, 1);
            expected = kShadingChannelReveal;
        }
        EXPECT_EQ(group.shadingChannels, expected) << key;
        // Recomputed from the packed bytes of the group's own records.
        std::uint32_t from_records = 0;
        for (std::uint32_t i = 0; i < group.instanceCount; ++i) {
            BasicInstanceRecord r{};
            std::memcpy(&r,
                        basicSubmissionPlanInstances(plan) +
                            std::size_t{group.firstInstance + i} * kBasicInstanceStride,
                        sizeof(r));
            // Works from the packed bytes and not from the entities, so the group's mask is
            // compared with what the records really contain.
            from_records |= basic_instance_shading_channels(r);
        }
        EXPECT_EQ(from_records, expected) << key;
    }
}

}  // namespace
}  // namespace basic_submission_plan_test
}  // namespace drav_native
