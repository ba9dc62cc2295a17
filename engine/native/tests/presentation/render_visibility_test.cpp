// Clip volumes and the visible-entity list: the margin rule, degenerate matrices, the camera
// build against the plain build, sphere scale, the culling switch and the list's counters.
#include "scene/visibility/render_visibility.h"
#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"
#include "renderer/renderresources.h"
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace drav_native {
namespace render_visibility_test {

namespace {

// With the identity as the matrix, clip space equals world space, so the planes stand at ±1 and
// distances can be read straight off the coordinates.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(RenderClipVolume, SphereIsDroppedOnlyBeyondItsRadiusAndMargin) {
    // Plane 0 of the identity is x + 1 ≥ 0: a centre at x = −1 − k lies k outside it.
    RenderClipVolume volume{};
    ASSERT_TRUE(renderClipVolumeBuild(&volume, kIdentity, false));
    struct Case {
        float outside;
        float radius;
        bool kept;
    };
    // The margin grows with the radius: at radius 0 it lies between 0.04 and 0.06, and at radius
    // 10 between 0.19 and 0.21. The pairs sit close to each side of the limit, so a small change
    // to the rule shows up here.
    const Case cases[] = {{0.04F, 0.0F, true},    {0.06F, 0.0F, false}, {10.19F, 10.0F, true},
                          {10.21F, 10.0F, false}, {0.0F, 0.0F, true},   {-3.0F, 0.0F, false}};
    for (const Case& c : cases) {
        // −3 outside means x = 2: beyond plane 1 (1 − x ≥ 0) by 1.
        const float centre[3] = {-1.0F - c.outside, 0.0F, 0.0F};
        EXPECT_EQ(renderSphereIntersectsClipVolume(&volume, centre, c.radius), c.kept)
            << c.outside << " " << c.radius;
    }
    // A position that is not a number cannot be proved to be outside, so the sphere is kept.
    const float nan_centre[3] = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
    EXPECT_TRUE(renderSphereIntersectsClipVolume(&volume, nan_centre, 0.0F));
    // The centre is 99 units outside plane 0, so only the negative radius explains why it is kept:
    // an unusable radius also counts as no answer.
    const float far[3] = {-100.0F, 0, 0};
    EXPECT_TRUE(renderSphereIntersectsClipVolume(&volume, far, -1.0F));
}

// A zero matrix yields no usable plane normals. The build fails and leaves the volume not valid,
// and a volume in that state keeps even a centre a million units away, so a broken matrix costs
// drawing time but never hides anything.
TEST(RenderClipVolume, AllZeroMatrixIsNotEnabledAndKeepsEverything) {
    RenderClipVolume volume{};
    const float zero[16] = {};
    EXPECT_FALSE(renderClipVolumeBuild(&volume, zero, false));
    EXPECT_EQ(volume.valid, 0);
    const float far[3] = {1e6F, 0, 0};
    EXPECT_TRUE(renderSphereIntersectsClipVolume(&volume, far, 0.0F));
    EXPECT_FALSE(renderClipVolumeBuild(nullptr, kIdentity, false));
    EXPECT_FALSE(renderClipVolumeBuild(&volume, nullptr, false));
}

// With depth from 0 to 1 the near plane is z ≥ 0, which is row 2 alone. With depth from −1 to 1 it
// is z + 1 ≥ 0, the sum of rows 3 and 2. Only the offset in planes[4][3] tells the two apart here,
// 0 against 1.
TEST(RenderClipVolume, ZeroToOneDepthUsesRowTwoAsTheNearPlane) {
    RenderClipVolume volume{};
    ASSERT_TRUE(renderClipVolumeBuild(&volume, kIdentity, true));
    EXPECT_FLOAT_EQ(volume.planes[4][2], 1.0F);
    EXPECT_FLOAT_EQ(volume.planes[4][3], 0.0F);
    ASSERT_TRUE(renderClipVolumeBuild(&volume, kIdentity, false));
    // r3 + r2 = (0, 0, 1, 1): its normal already has unit length.
    EXPECT_FLOAT_EQ(volume.planes[4][2], 1.0F);
    EXPECT_FLOAT_EQ(volume.planes[4][3], 1.0F);
}

TEST(RenderClipVolume, CameraBuildEqualsThePlainBuildOfProjectionTimesView) {
    HostCamera* camera = createDefaultCamera();
    ASSERT_NE(camera, nullptr);
    positionCamera(camera, 3.0F, 2.0F, 5.0F);
    setCameraLookAt(camera, 0.0F, 0.0F, -4.0F);
    // Called before the product below, which reads the camera's view and projection and must see
    // the new position and target.
    applyCameraChanges(camera);
    float m[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // Multiplies projection by view with both stored by columns. The sum runs in double
            // and is rounded once at the end, which keeps the difference from the camera's own
            // build within 1e-5.
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += double{camera->projection[k * 4 + r]} * camera->view[c * 4 + k];
            m[c * 4 + r] = static_cast<float>(sum);
        }
    }
    RenderClipVolume a{};
    RenderClipVolume b{};
    ASSERT_TRUE(renderCameraClipVolumeBuild(&a, camera));
    // The plain build is told that depth runs from −1 to 1, so the match also fixes which near
    // plane rule the camera build uses.
    ASSERT_TRUE(renderClipVolumeBuild(&b, m, false));
    for (int p = 0; p < 6; ++p) {
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(a.planes[p][k], b.planes[p][k], 1e-5) << p << k;
    }
    RenderClipVolume none{};
    none.valid = 1;
    EXPECT_FALSE(renderCameraClipVolumeBuild(&none, nullptr));
    EXPECT_EQ(none.valid, 0);
    destroyCamera(camera);
}

// The box is centred on the origin and reaches 1 along each axis, so its corners are √3 away, the
// radius the sphere test expects at scale 1.
RenderResources bounded_resources() {
    RenderResources resources{};
    resources.ownBounds = ModelNodeBounds{{-1, -1, -1}, {1, 1, 1}, {}, {}};
    resources.hasOwnBounds = 1;
    return resources;
}

// The entity starts zeroed, so the scale has to be filled in or the bounds would shrink to a
// point. It keeps only a pointer to the resources, which must outlive it.
RenderEntity placed(RenderResources* resources, float x, float y, float z, float scale = 1.0F) {
    RenderEntity entity{};
    entity.renderResourcesFull = resources;
    entity.rotation[0] = 1.0F;
    for (float& s : entity.scale)
        s = scale;
    setEntityPosition(&entity, x, y, z);
    // Comes last, after scale, rotation and position have been written, so that all of them are
    // taken into account.
    applyEntityChanges(&entity);
    return entity;
}

// The box is centred on the origin, so the world centre is simply the entity's position. The
// radius goes from √3 to 2√3 at scale 2. Resources without bounds give no sphere at all.
TEST(RenderEntitySphere, UniformScaleTwoDoublesTheRadius) {
    RenderResources resources = bounded_resources();
    RenderEntity one = placed(&resources, 1, 2, 3);
    RenderEntity two = placed(&resources, 1, 2, 3, 2.0F);
    float centre[3];
    float r1 = 0.0F;
    float r2 = 0.0F;
    ASSERT_TRUE(renderEntityWorldBoundingSphere(&one, centre, &r1));
    EXPECT_FLOAT_EQ(centre[0], 1.0F);
    EXPECT_FLOAT_EQ(centre[2], 3.0F);
    ASSERT_TRUE(renderEntityWorldBoundingSphere(&two, centre, &r2));
    EXPECT_FLOAT_EQ(r1, std::sqrt(3.0F));
    EXPECT_FLOAT_EQ(r2, 2.0F * r1);
    RenderResources unbounded{};
    RenderEntity none = placed(&unbounded, 0, 0, 0);
    EXPECT_FALSE(renderEntityWorldBoundingSphere(&none, centre, &r1));
}

TEST(RenderMeshCulling, OnlyExactOffAndZeroSwitchItOff) {
    struct Case {
        const char* value;
        bool enabled;
    };
    // The comparison is exact: "OFF", "false" and "00" leave culling on, and so do an unset and an
    // empty variable.
    const Case cases[] = {{nullptr, true}, {"1", true},    {"OFF", true}, {"false", true},
                          {"00", true},    {"off", false}, {"0", false},  {"", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(renderMeshCullingEnabledForMode(c.value), c.enabled)
            << (c.value == nullptr ? "(unset)" : c.value);
    }
}

// Gives each test a fresh list, camera and set of entities. Tests add entities first and call
// make_view afterwards, because the view and the list work with pointers into these vectors.
struct ListFixture : ::testing::Test {
    RenderVisibleEntityList list{};
    HostCamera* camera = createDefaultCamera();
    RenderResources resources = bounded_resources();
    RenderResources unbounded{};
    std::vector<RenderEntity> entities;
    std::vector<RenderEntity*> references;
    BridgeView<RenderEntity*> view{};

    void SetUp() override {
        ASSERT_TRUE(renderVisibleEntityListInitialize(&list, kRenderVisibleEntityCapacity, true));
        // The camera stands at the origin and looks along −z, so an entity at z = −10 is in view
        // and one at z = 50 is behind it.
        positionCamera(camera, 0, 0, 0);
        setCameraLookAt(camera, 0, 0, -10);
        applyCameraChanges(camera);
    }
    void TearDown() override {
        renderVisibleEntityListDestroy(&list);
        destroyCamera(camera);
    }
    // Must run again after entities grows, since a growing vector may move its elements and leave
    // the collected pointers dangling.
    void make_view() {
        references.clear();
        for (RenderEntity& e : entities)
            references.push_back(&e);
        view = BridgeView<RenderEntity*>{references.data(), kRenderVisibleEntityCapacity,
                                         static_cast<std::int32_t>(references.size()),
                                         static_cast<std::int32_t>(references.size())};
    }
};

TEST_F(ListFixture, KeepsWhatItCannotTestAndCullsWhatLiesBehind) {
    entities.push_back(placed(&resources, 0, 0, -10));  // visible
    entities.push_back(placed(&resources, 0, 0, 50));   // behind: culled
    entities.push_back(placed(&unbounded, 0, 0, 50));   // no bounds: always visible
    entities.push_back(placed(&resources, 0, 0, 50));   // mode 3: always visible
    entities.back().surfaceTreatment[7] = 3.0F;
    make_view();
    references.push_back(nullptr);  // a null reference is kept in place
    // Adding the null may have moved the references to new storage, so both the count and the
    // pointer in the view are refreshed.
    view.count = static_cast<std::int32_t>(references.size());
    view.items = references.data();
    ASSERT_EQ(renderVisibleEntityListBuild(&list, &view, camera), 1);
    // The five candidates split into four visible and one culled. alwaysVisible is a part of
    // visible, not a third group: it counts the entity without bounds, the one in mode 3 and the
    // null reference.
    EXPECT_EQ(list.candidates, 5U);
    EXPECT_EQ(list.visible, 4U);
    EXPECT_EQ(list.count, 4U);
    EXPECT_EQ(list.frustumCulled, 1U);
    EXPECT_EQ(list.alwaysVisible, 3U);
    EXPECT_EQ(list.visible + list.frustumCulled, list.candidates);
    // The kept references close up over the culled one but stay in their original order.
    EXPECT_EQ(list.entities[0], &entities[0]);
    EXPECT_EQ(list.entities[1], &entities[2]);
    EXPECT_EQ(list.entities[2], &entities[3]);
    EXPECT_EQ(list.entities[3], nullptr);
    EXPECT_EQ(list.capacitySnapshot, kRenderVisibleEntityCapacity);

    // Without a camera every reference is kept as always visible.
    ASSERT_EQ(renderVisibleEntityListBuild(&list, &view, nullptr), 1);
    EXPECT_EQ(list.visible, 5U);
    EXPECT_EQ(list.alwaysVisible, 5U);
    EXPECT_EQ(list.frustumCulled, 0U);
}

TEST_F(ListFixture, CullingSwitchedOffKeepsEveryReference) {
    RenderVisibleEntityList off{};
    // Uses its own list because the fixture's has culling on. The entity behind the camera now
    // stays, and neither counts as always visible, since that counter is not used when culling is
    // off.
    ASSERT_TRUE(renderVisibleEntityListInitialize(&off, 4, false));
    entities.push_back(placed(&resources, 0, 0, 50));
    entities.push_back(placed(&resources, 0, 0, -10));
    make_view();
    EXPECT_EQ(renderVisibleEntityListBuild(&off, &view, camera), 1);
    EXPECT_EQ(off.visible, 2U);
    EXPECT_EQ(off.frustumCulled, 0U);
    EXPECT_EQ(off.alwaysVisible, 0U);
    renderVisibleEntityListDestroy(&off);
    // Destroying the list also resets its fields, so it no longer points at released storage.
    EXPECT_EQ(off.entities, nullptr);
    EXPECT_EQ(off.culling, 0);
}

TEST_F(ListFixture, MoreReferencesThanTheCapacityAreRefusedAndCounted) {
    // Null references are enough, because the list is refused for its length. The capacity is 8192
    // and 8193 are offered: none are taken, not even the first 8192, but the candidates and the
    // reject are still counted.
    std::vector<RenderEntity*> many(kRenderVisibleEntityCapacity + 1, nullptr);
    view = BridgeView<RenderEntity*>{many.data(), kRenderVisibleEntityCapacity + 1,
                                     static_cast<std::int32_t>(many.size()),
                                     static_cast<std::int32_t>(many.size())};
    EXPECT_EQ(renderVisibleEntityListBuild(&list, &view, camera), 0);
    EXPECT_EQ(list.capacityRejects, 1U);
    EXPECT_EQ(list.capacityRejectsSnapshot, 1U);
    EXPECT_EQ(list.candidates, 8193U);
    EXPECT_EQ(list.visible, 0U);
    EXPECT_EQ(list.frustumCulled, 0U);
    EXPECT_EQ(list.alwaysVisible, 0U);
}

TEST_F(ListFixture, EmptyViewSucceedsAndBrokenInputsAreRefused) {
    make_view();
    // An empty view is a valid result with no entities, unlike the refusals below, which return 0.
    EXPECT_NE(renderVisibleEntityListBuild(&list, &view, camera), 0);
    EXPECT_EQ(list.candidates, 0U);
    EXPECT_EQ(list.count, 0U);
    view.count = -1;
    EXPECT_EQ(renderVisibleEntityListBuild(&list, &view, camera), 0);
    // One entry is announced but there is no array to read it from.
    view.count = 1;
    view.items = nullptr;
    EXPECT_EQ(renderVisibleEntityListBuild(&list, &view, camera), 0);
    EXPECT_EQ(renderVisibleEntityListBuild(nullptr, &view, camera), 0);
    EXPECT_EQ(renderVisibleEntityListBuild(&list, nullptr, camera), 0);
    RenderVisibleEntityList refused{};
    EXPECT_FALSE(renderVisibleEntityListInitialize(&refused, 0, true));
    // 2^61 pointers of 8 bytes need 2^64 bytes, which wraps to 0 in 64 bits, so the size has to be
    // rejected before anything is allocated.
    EXPECT_FALSE(renderVisibleEntityListInitialize(&refused, std::uint64_t{1} << 61, true));
}

}  // namespace
}  // namespace render_visibility_test
}  // namespace drav_native
