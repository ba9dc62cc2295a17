// Render entities without a device: creation defaults, the model matrix, attachments, the
// material clamps, level-of-detail resources, the index range, and physics through the layer.
#include "renderer/render_entity.h"
#include "drav_core/bits.h"
#include "drav_physics_layer/physics_layer.h"
#include "model/model_fixtures.h"
#include "renderer/model_promotion_records.h"
#include "renderer/renderresources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace drav_native {
namespace render_entity_test {

namespace {

using drav_native_model_test::fixture_dir;

// Returns an owned string. Callers that need a raw pointer keep the result in a named local,
// because the `c_str()` of a temporary would dangle after the statement.
std::string fixture(const char* name) {
    return (fixture_dir() / name).string();
}

// Everything not set here stays zero, including `modelPath`, so no model is loaded unless a test
// fills it in. The quaternion is stored w first, so `rotation[0] = 1` means no rotation. The scale
// has to be set, as the zeroed value would flatten the matrix.
RenderEntityDescription plain_description() {
    RenderEntityDescription d{};
    d.rotation[0] = 1.0F;
    d.scale[0] = d.scale[1] = d.scale[2] = 1.0F;
    return d;
}

// Ties the entity's lifetime to the test scope, so a failed `ASSERT_` that returns early still
// destroys it. Both calls get a null device.
struct EntityHolder {
    RenderEntity* entity;
    explicit EntityHolder(const RenderEntityDescription& d) : entity(createEntity(nullptr, &d)) {}
    ~EntityHolder() { destroyEntity(nullptr, entity); }
};

TEST(RenderEntity, CreationDefaultsAndAClassOutsideTheTableBecomesAuto) {
    RenderEntityDescription d = plain_description();
    // 11 is the first class past the end of the table and falls back to 0. Class 10, tried further
    // down with the same description, is the last one kept as given.
    d.lodClass = 11;
    d.effectKind = 9;
    d.effectVector[2] = 7.0F;
    EntityHolder holder(d);
    const RenderEntity* e = holder.entity;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->lodClass, 0U);
    EXPECT_EQ(e->alpha, 1.0F);
    // All 64 bits are set, so a new entity starts with every component enabled in the mask.
    EXPECT_EQ(e->renderComponentMask, ~std::uint64_t{0});
    EXPECT_EQ(e->effectKind, 9U);
    EXPECT_EQ(e->effectVector[2], 7.0F);
    const float material[4] = {0.55F, 1.65F, 0.32F, 1.0F};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(e->proceduralMaterial[i], material[i]);
    EXPECT_EQ(e->proceduralTerrain[1], 1.0F);
    EXPECT_EQ(e->proceduralTerrain[2], 0.35F);
    EXPECT_EQ(e->collisionBoxCount, 0);
    d.lodClass = 10;
    EntityHolder fixed(d);
    EXPECT_EQ(fixed.entity->lodClass, 10U);
}

TEST(RenderEntity, HalfTurnAboutXAndZeroQuaternionColumns) {
    RenderEntityDescription d = plain_description();
    d.scale[0] = 2.0F;
    d.scale[1] = 3.0F;
    d.scale[2] = 4.0F;
    d.position[0] = 5.0F;
    EntityHolder holder(d);
    RenderEntity* e = holder.entity;
    // The quaternion has length 2 and must be normalised. Used raw, the y term would be 1 - 2·2² =
    // -7, and -21 after the scale of 3. As a unit half turn it gives -1, hence -3, and likewise -4
    // for z.
    setEntityRotation(e, 0.0F, 2.0F, 0.0F, 0.0F);
    // The setters alone are not relied on here: changes are applied before the matrix is read. The
    // layout is column by column, with the translation in elements 12 to 14.
    applyEntityChanges(e);
    const float expected[16] = {2, 0, 0, 0, 0, -3, 0, 0, 0, 0, -4, 0, 5, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(e->modelMatrix[i], expected[i]) << i;
    // A quaternion of no length cannot be normalised. It counts as no rotation, so the diagonal
    // returns to the plain scale 2, 3, 4 and the position stays.
    setEntityRotation(e, 0.0F, 0.0F, 0.0F, 0.0F);
    applyEntityChanges(e);
    const float identity_scaled[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(e->modelMatrix[i], identity_scaled[i]) << i;
}

TEST(RenderEntity, SurfaceTreatmentModes) {
    EntityHolder holder(plain_description());
    RenderEntity* e = holder.entity;
    struct Case {
        float requested;
        float w2;
        float mode;
    };
    // At a request of 0.5 the mode depends on `w2`: 0 gives mode 0 and 0.1 gives mode 1. From 1.0
    // upwards the results fit the nearest whole number plus one, so 1.6 gives 3 and 3.6 gives 5.
    const Case cases[] = {{0.5F, 0.0F, 0.0F}, {0.5F, 0.1F, 1.0F}, {3.6F, 0.0F, 5.0F},
                          {2.6F, 0.0F, 4.0F}, {1.6F, 0.0F, 3.0F}, {1.0F, 0.0F, 2.0F}};
    for (const Case& c : cases) {
        setEntitySurfaceTreatment(e, 1.0F, 0.0F, c.w2, 0.0F, 0.0F, 0.0F, c.requested);
        EXPECT_EQ(e->surfaceTreatment[7], c.mode) << c.requested << " " << c.w2;
    }
    // The parameter's bits travel unchanged; weights clamp, NaN kept; scaled weight 0.8 × w1.
    const float nan_bits = drav_core::bit_cast<float>(0x7fc01234U);
    setEntitySurfaceTreatment(e, -3.0F, 1.5F, -1.0F, std::numeric_limits<float>::quiet_NaN(), 0.25F,
                              nan_bits, 0.0F);
    // Compared as integers because a NaN is unequal to itself, so a float comparison would fail
    // even with identical bits.
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(e->surfaceTreatment[5]), 0x7fc01234U);
    // The stored slots do not line up with the argument order: slot 0 holds the second weight, 1.5
    // clamped to 1, and the NaN passed as the fourth weight is found in slot 2.
    EXPECT_EQ(e->surfaceTreatment[0], 1.0F);
    EXPECT_EQ(e->surfaceTreatment[1], 0.0F);
    EXPECT_TRUE(std::isnan(e->surfaceTreatment[2]));
    EXPECT_EQ(e->surfaceTreatment[4], 0.0F);
    // The clamp comes before the scaling: 1.5 becomes 1 and then 0.8. Scaling the raw weight would
    // give 1.2.
    EXPECT_FLOAT_EQ(e->surfaceTreatment[6], 0.8F);
}

TEST(RenderEntity, ProceduralClampsTurnNaNIntoTheUpperBound) {
    EntityHolder holder(plain_description());
    RenderEntity* e = holder.entity;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so the way a clamp is written decides what NaN becomes. Here
    // it ends at the upper bound 4096. The others are ordinary clamps: 5 down to 4, -1 up to 0,
    // and 0.1 up to 0.25.
    setEntityProceduralMaterial(e, nan, 5.0F, -1.0F, 0.1F);
    EXPECT_EQ(e->proceduralMaterial[0], 4096.0F);
    EXPECT_EQ(e->proceduralMaterial[1], 4.0F);
    EXPECT_EQ(e->proceduralMaterial[2], 0.0F);
    EXPECT_EQ(e->proceduralMaterial[3], 0.25F);
    setEntityProceduralTerrain(e, nan, nan, 2.0F, 0xabcdU);
    EXPECT_TRUE(std::isnan(e->proceduralTerrain[0]));  // a plain clamp keeps NaN
    EXPECT_EQ(e->proceduralTerrain[1], 4.0F);
    EXPECT_EQ(e->proceduralTerrain[2], 1.0F);
    EXPECT_EQ(e->proceduralTerrainMode, 0xabcdU);
    // Reset puts back the same value that a newly created entity has in this slot, replacing the 4
    // left by the NaN above.
    resetEntityProceduralTerrain(e);
    EXPECT_EQ(e->proceduralTerrain[1], 1.0F);
    // Colour channels are clamped to the range 0 to 1, but a NaN passes through, unlike in the
    // procedural material.
    setEntityDebugColor(e, -1.0F, 2.0F, 0.5F, nan);
    EXPECT_EQ(e->debugColor[0], 0.0F);
    EXPECT_EQ(e->debugColor[1], 1.0F);
    EXPECT_TRUE(std::isnan(e->debugColor[3]));
}

TEST(RenderEntity, LevelOfDetailResourcesFallBackTowardsFull) {
    // Built on the stack rather than through `createEntity`, so it must not go to `destroyEntity`:
    // the three resources are locals that the entity merely points at.
    RenderEntity e{};
    RenderResources full{};
    RenderResources reduced{};
    RenderResources coarse{};
    e.renderResourcesFull = &full;
    // With only the full resources set, levels 1 and 2 both end there. Once the reduced ones
    // exist, level 2 takes them, and it moves on to the coarse ones when those are set too.
    EXPECT_EQ(entityRenderResourcesForLod(&e, 2), &full);
    EXPECT_EQ(entityRenderResourcesForLod(&e, 1), &full);
    e.renderResourcesReduced = &reduced;
    EXPECT_EQ(entityRenderResourcesForLod(&e, 2), &reduced);
    e.renderResourcesCoarse = &coarse;
    EXPECT_EQ(entityRenderResourcesForLod(&e, 2), &coarse);
    EXPECT_EQ(entityRenderResourcesForLod(&e, 1), &reduced);
    // An unknown level is not clamped to the nearest one: 7 gives the full resources although
    // coarse ones are present.
    EXPECT_EQ(entityRenderResourcesForLod(&e, 7), &full);
    EXPECT_EQ(entityRenderResourcesForLod(nullptr, 0), nullptr);
}

TEST(RenderEntity, IndexRangeMustBeWholeTrianglesInsideTheModel) {
    RenderEntityDescription d = plain_description();
    const std::string path = fixture("aabb_nodes.glb");
    d.modelPath = path.c_str();
    EntityHolder holder(d);
    RenderEntity* e = holder.entity;
    ASSERT_NE(e->renderResourcesFull, nullptr);
    const auto total = static_cast<std::uint32_t>(e->renderResourcesFull->modelData->indexCount);
    // Also keeps `total - 3` below from wrapping round, as the count is unsigned.
    ASSERT_GE(total, 3U);
    // Three ways to be refused: 4 indices are not whole triangles, a start at `total` lies past
    // the end, and a count of 0 draws nothing. None of them may set the range flag.
    EXPECT_FALSE(setEntityRenderIndexRange(e, 0, 4));
    EXPECT_FALSE(setEntityRenderIndexRange(e, total, 3));
    EXPECT_FALSE(setEntityRenderIndexRange(e, 0, 0));
    EXPECT_EQ(e->indexRangeSet, 0);
    // The last triangle is accepted, since its end equals `total` exactly. With 36 indices this
    // would be the range from 33 up to 36.
    EXPECT_TRUE(setEntityRenderIndexRange(e, total - 3, 3));
    EXPECT_EQ(e->indexRangeSet, 1);
    EXPECT_EQ(e->firstIndex, total - 3);
    EXPECT_EQ(e->indexCount, 3U);
}

TEST(RenderEntityAttachment, AlignedFrameEqualsTheModelMatrixAndSkewIsRefused) {
    RenderEntityDescription d = plain_description();
    d.position[1] = 4.0F;
    EntityHolder holder(d);
    RenderEntity* e = holder.entity;
    // cos 22.5° and sin 22.5°, a turn of 45° about y. The rotation makes the matrix comparison
    // below meaningful, where an unrotated entity could hide a wrong multiplication order.
    setEntityRotation(e, 0.9238795F, 0.0F, 0.3826834F, 0.0F);
    const std::string path = fixture("attributes.glb");
    // The registry is shared by the whole process, so the test measures differences from this
    // count instead of expecting fixed numbers.
    const std::uint32_t entries = getRenderResourceEntryCount();
    ASSERT_TRUE(
        configureEntityRenderAttachment(e, 0, path.c_str(), 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0));
    EXPECT_EQ(getRenderResourceEntryCount(), entries + 1);
    // Zero offset, forward +z and up +y make the attachment's own frame the identity, so its world
    // matrix must equal the entity's.
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(e->attachments[0].worldMatrix[i], e->modelMatrix[i], 1e-6) << i;
    }
    // A normalised dot of 0.03 between forward and up is refused; nothing changes.
    const float up_y = std::sqrt(1.0F - 0.03F * 0.03F);
    EXPECT_FALSE(configureEntityRenderAttachment(e, 1, path.c_str(), 0, 0, 0, 0, 0, 1, 0, up_y,
                                                 0.03F, 0, 1, 0));
    EXPECT_EQ(e->attachments[1].active, 0);
    EXPECT_FALSE(
        configureEntityRenderAttachment(e, 4, path.c_str(), 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0));
    // NaN answers both for a slot index outside the table, 4, and for a slot that exists but is
    // inactive, 1.
    EXPECT_TRUE(std::isnan(getEntityRenderAttachmentAngle(e, 4)));
    EXPECT_TRUE(std::isnan(getEntityRenderAttachmentAngle(e, 1)));
    setEntityRenderAttachmentAngle(e, 0, 0.5F);
    EXPECT_EQ(getEntityRenderAttachmentAngle(e, 0), 0.5F);
    clearEntityRenderAttachment(e, 0);
    EXPECT_EQ(e->attachments[0].active, 0);
    EXPECT_EQ(getRenderResourceEntryCount(), entries);
}

TEST(RenderEntityAttachment, OffsetAndSpinFollowTheEntity) {
    EntityHolder holder(plain_description());
    RenderEntity* e = holder.entity;
    setEntityPosition(e, 1.0F, 2.0F, 3.0F);
    const std::string path = fixture("attributes.glb");
    // The offset (0, 0, 2) is added to the entity's position (1, 2, 3), giving (1, 2, 5). The spin
    // turns the axes but leaves that point where it is.
    ASSERT_TRUE(configureEntityRenderAttachmentQuaternion(e, 2, path.c_str(), 0.0F, 0.0F, 2.0F,
                                                          1.0F, 0.0F, 0.0F, 0.0F));
    setEntityRenderAttachmentAngle(e, 2, 1.5707964F);  // a quarter turn about up (y)
    const float* w = e->attachments[2].worldMatrix;
    EXPECT_NEAR(w[12], 1.0F, 1e-6);
    EXPECT_NEAR(w[13], 2.0F, 1e-6);
    EXPECT_NEAR(w[14], 5.0F, 1e-6);
    // x turns into −z under a quarter turn about +y.
    EXPECT_NEAR(w[0], 0.0F, 1e-6);
    EXPECT_NEAR(w[2], -1.0F, 1e-6);
    float forward[3];
    float up[3];
    EXPECT_FALSE(attachmentQuaternionBasis(0, 0, 0, 0, forward, up));
    ASSERT_TRUE(attachmentQuaternionBasis(0.70710677F, 0.70710677F, 0, 0, forward, up));
    EXPECT_NEAR(forward[1], -1.0F, 1e-6);  // a quarter turn about x takes +z to −y
    EXPECT_NEAR(up[2], 1.0F, 1e-6);
}

// Counts the callbacks. It is declared before the entity holder in the test, so it is destroyed
// later and outlives whatever may still call back into it.
struct ResidentOwner {
    int retained = 0;
    int released = 0;
};
void resident_retain(void* owner) {
    ++static_cast<ResidentOwner*>(owner)->retained;
}
void resident_release(void* owner) {
    ++static_cast<ResidentOwner*>(owner)->released;
}
// Makes a non-null pointer out of a small number. The result can be stored and compared but must
// not be dereferenced, as no object lives there.
template <typename T>
T* fake_handle(std::uintptr_t value) {
    return reinterpret_cast<T*>(value);
}

TEST(RenderEntityAttachment, AResidentAttachmentIsRetainedOnceAndReleasedOnClear) {
    PreparedMaterial material{};
    const ModelPromotionDrawBinding binding{fake_handle<VkBuffer_T>(1),
                                            fake_handle<VkBuffer_T>(2),
                                            fake_handle<VkDescriptorSet_T>(3),
                                            &material,
                                            6,
                                            0};
    const ModelPromotionRenderView view{6, 4, &material, 0, {}};
    ResidentOwner owner;
    RenderResources* resident =
        createResidentRenderResources(&binding, &view, nullptr, residentRenderResourcesBytes(),
                                      &owner, &resident_retain, &resident_release);
    ASSERT_NE(resident, nullptr);
    // The creator's own references are read rather than assumed, so the checks below see just what
    // the attachment adds and removes.
    const std::uint64_t held = resident_render_resources_references(resident);
    EntityHolder holder(plain_description());
    RenderEntity* e = holder.entity;
    const std::uint32_t entries = getRenderResourceEntryCount();
    ASSERT_TRUE(
        configureEntityResidentRenderAttachmentQuaternion(e, 1, resident, 0, 1, 0, 1, 0, 0, 0));
    EXPECT_EQ(resident_render_resources_references(resident), held + 1);
    EXPECT_EQ(getRenderResourceEntryCount(), entries);  // never registered
    EXPECT_EQ(e->attachments[1].resources, resident);
    EXPECT_NEAR(e->attachments[1].worldMatrix[13], 1.0F, 1e-6);
    // A quaternion of no length is refused before anything is retained.
    EXPECT_FALSE(
        configureEntityResidentRenderAttachmentQuaternion(e, 2, resident, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(resident_render_resources_references(resident), held + 1);
    clearEntityRenderAttachment(e, 1);
    EXPECT_EQ(resident_render_resources_references(resident), held);
    // Gives back the test's own reference. The slot was cleared first, so the entity no longer
    // points at these resources when they go.
    releaseResidentRenderResources(resident);
    EXPECT_EQ(owner.retained, owner.released);
}

TEST(RenderEntityPhysics, BoxesMakeALayerBodyAndASecondInitChangesNothing) {
    RenderEntityDescription d = plain_description();
    const std::string path = fixture("aabb_nodes.glb");
    d.modelPath = path.c_str();
    d.mass = 0.0F;
    d.collisionFilter[0] = 1;
    d.collisionFilter[1] = 1;
    EntityHolder holder(d);
    RenderEntity* e = holder.entity;
    // The boxes come from the model file here. Without at least one, physics initialisation would
    // be refused.
    ASSERT_GE(e->collisionBoxCount, 1);
    const float gravity[3] = {0.0F, -9.81F, 0.0F};
    PhysicsLibraryWorld* world = initPhysics(gravity);
    ASSERT_NE(world, nullptr);
    const std::size_t bodies = getLivePhysicsRigidBodyCount();
    initEntityPhysics(e, world, 1);
    ASSERT_NE(e->physicsBody, nullptr);
    EXPECT_EQ(getLivePhysicsRigidBodyCount(), bodies + 1);
    PhysicsLibraryBody* first = e->physicsBody;
    testing::internal::CaptureStderr();
    // Passes the opposite kinematic value on purpose: if the refused call changed the entity after
    // all, `kinematic` would no longer be 1.
    initEntityPhysics(e, world, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Entity already has a physics body, remove it first"), std::string::npos)
        << err;
    EXPECT_EQ(e->physicsBody, first);
    EXPECT_EQ(e->kinematic, 1);
    EXPECT_EQ(getLivePhysicsRigidBodyCount(), bodies + 1);
    testing::internal::CaptureStderr();
    setEntityCollisionBoxes(e, nullptr, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Cannot replace collision boxes after entity physics initialization"),
              std::string::npos);
    // The body has to leave the world before the world is destroyed. The holder cannot do it
    // later, since its destructor runs after `destroyPhysics` and passes no world.
    removeEntityPhysics(e, world);
    EXPECT_EQ(e->physicsBody, nullptr);
    EXPECT_EQ(getLivePhysicsRigidBodyCount(), bodies);
    destroyPhysics(world);
}

TEST(RenderEntityPhysics, ExplicitBoxesAreConvertedFromCentreAndHalfExtent) {
    EntityHolder holder(plain_description());
    RenderEntity* e = holder.entity;
    testing::internal::CaptureStderr();
    // The entity has no boxes yet, and the message about them is expected even though the world is
    // null too.
    initEntityPhysics(e, nullptr, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Cannot initialize entity physics without collision boxes"),
              std::string::npos);
    // One box is given as nine floats: centre (1, 2, 3), half extent (0.5, 1.5, 2.5) and three
    // zeros. The stored minimum and maximum are relative to the centre, so y starts at -1.5 and
    // not at 2 - 1.5 = 0.5.
    const float boxes[9] = {1, 2, 3, 0.5F, 1.5F, 2.5F, 0, 0, 0};
    setEntityCollisionBoxes(e, boxes, 1);
    ASSERT_EQ(e->collisionBoxCount, 1);
    EXPECT_EQ(e->explicitCollisionBoxes, 1);
    EXPECT_EQ(e->collisionBoxes[0].minimum[1], -1.5F);
    EXPECT_EQ(e->collisionBoxes[0].maximum[2], 2.5F);
    EXPECT_EQ(e->collisionBoxes[0].center[0], 1.0F);
}

}  // namespace
}  // namespace render_entity_test
}  // namespace drav_native
