// Host particle emitters without a renderer: visibility classes, the conservative radius, the
// setters' "marks changed" rules, orientation, thruster frames and masks, and the transform.
#include "renderer/emitter/host_particle_emitter.h"

#include "model/model_data.h"
#include "renderer/renderer_context.h"
#include "renderer/renderresources.h"
#include "renderer/visibility/clip_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace drav_native {
namespace host_particle_emitter_test {

namespace {

// Leaves the shader paths at their initial values, which the first test shows to be classed as
// general. Tests that need another class replace the paths.
HostParticleEmitterDescription general(float lifetime) {
    HostParticleEmitterDescription d{};
    d.scale[0] = d.scale[1] = d.scale[2] = 1.0F;
    d.particleCapacity = 64;
    d.lifetime = lifetime;
    return d;
}

// The framework builds a new fixture for each test, so no context is shared. The fixture destroys
// nothing itself: each test hands its emitters back to destroyEmitter.
struct Emitters : ::testing::Test {
    renderer_context context{};  // no renderer
    HostParticleEmitter* make(const HostParticleEmitterDescription& d) {
        HostParticleEmitter* e = createEmitter(&context, &d);
        EXPECT_NE(e, nullptr);
        return e;
    }
};

TEST_F(Emitters, ClassesComeFromTheExactShaderPair) {
    HostParticleEmitterDescription d = general(0.5F);
    HostParticleEmitter* standard = make(d);
    EXPECT_EQ(standard->visibilityClass, kEmitterVisibilityGeneral);
    EXPECT_EQ(standard->cullingSupported, 1U);
    // Only the vertex shader changes here, so the pair no longer matches and the class falls to
    // unknown instead of following one half.
    d.vertexShaderPath = "assets/shaders/particle2.vert.spv";
    HostParticleEmitter* mixed = make(d);
    EXPECT_EQ(mixed->visibilityClass, kEmitterVisibilityUnknown);
    EXPECT_EQ(mixed->cullingSupported, 0U);
    mixed->visibilityChanged = 0;
    RenderClipVolume volume{};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(renderClipVolumeBuild(&volume, identity, false));
    // A million units away is far outside the volume built from the identity matrix. The answer
    // can therefore only be true because an unknown class is never culled, which the forced flag
    // reports.
    setEmitterPosition(mixed, 1e6F, 0, 0);
    bool forced = false;
    EXPECT_TRUE(emitterIntersectsClipVolume(mixed, &volume, &forced));
    EXPECT_TRUE(forced);
    d.computeShaderPath = "assets/shaders/ship_thruster.comp.spv";
    d.vertexShaderPath = "assets/shaders/ship_thruster.vert.spv";
    HostParticleEmitter* thruster = make(d);
    EXPECT_EQ(thruster->visibilityClass, kEmitterVisibilityThruster);
    destroyEmitter(&context, standard);
    destroyEmitter(&context, mixed);
    destroyEmitter(&context, thruster);
}

TEST_F(Emitters, GeneralQuadRadiusIsSixtyFourAndAnEmptyThrusterEight) {
    HostParticleEmitter* e = make(general(0.5F));
    // Without bounds the radius is infinite, so the emitter counts as reaching everywhere.
    EXPECT_TRUE(std::isinf(emitterConservativeVisibilityRadius(e)));  // no model bounds
    RenderResources quad{};
    quad.ownBounds = ModelNodeBounds{{-0.5F, -0.5F, 0}, {0.5F, 0.5F, 0}, {}, {}};
    quad.hasOwnBounds = 1;
    e->renderResources = &quad;
    EXPECT_EQ(emitterConservativeVisibilityRadius(e), 64.0F);
    // The quad is a local of this test, so the pointer is taken back before the emitter is
    // destroyed.
    e->renderResources = nullptr;
    destroyEmitter(&context, e);

    HostParticleEmitterDescription d = general(0.5F);
    d.computeShaderPath = "assets/shaders/ship_thruster.comp.spv";
    d.vertexShaderPath = "assets/shaders/ship_thruster.vert.spv";
    HostParticleEmitter* thruster = make(d);
    EXPECT_EQ(emitterConservativeVisibilityRadius(thruster), 8.0F);
    configureEmitterThrusterFrame(thruster, 0, 0, 0, 0, 0, 0, 1, 10.0F, 1, 0);
    // t = 1.12 × 0.5 + 0.1; e = 1.18 × 1 × t + 0 + max(1.18 × 0.0375, 10 × 1.08 × 1.6).
    const float t = 1.12F * 0.5F + 0.1F;
    // With t = 0.66 the sum is 0.7788 + 0 + 17.28 = 18.0588, and the base radius of 8 makes it
    // 26.0588. The other arm of the maximum, 1.18 × 0.0375 = 0.04425, is far smaller and is left
    // out.
    const float expected = 1.0F * (1.18F * t + 0.0F + 10.0F * 1.08F * 1.6F) + 8.0F;
    EXPECT_FLOAT_EQ(emitterConservativeVisibilityRadius(thruster), expected);
    destroyEmitter(&context, thruster);
}

TEST_F(Emitters, VectorLengthsAreInfiniteForNonFiniteInput) {
    const float finite[3] = {3, 4, 0};
    const float broken[3] = {1, std::numeric_limits<float>::quiet_NaN(), 0};
    EXPECT_EQ(vectorLength3(finite), 5.0F);
    // A NaN would fail every ordered comparison later on; infinity compares normally and errs
    // towards keeping the emitter visible.
    EXPECT_TRUE(std::isinf(vectorLength3(broken)));
    // The finite vector of length 5 must not hide the broken one.
    EXPECT_TRUE(std::isinf(maximumVectorLength(finite, broken)));
    const float small[3] = {1, 0, 0};
    EXPECT_EQ(maximumVectorLength(small, finite), 5.0F);
}

TEST_F(Emitters, SamePositionMarksOnceAndThrustersNeverMarkThroughTransforms) {
    HostParticleEmitter* e = make(general(0.5F));
    // The mark is cleared by hand before a step, so a 1 afterwards can only come from the setter
    // just called.
    e->visibilityChanged = 0;
    setEmitterPosition(e, 1, 2, 3);
    EXPECT_EQ(e->visibilityChanged, 1U);
    e->visibilityChanged = 0;
    setEmitterPosition(e, 1, 2, 3);
    EXPECT_EQ(e->visibilityChanged, 0U);
    // The spawn rate leaves the mark alone while the lifetime sets it, in keeping with the radius
    // formula, where lifetime enters through t.
    setEmitterSpawnRate(e, 99.0F);
    EXPECT_EQ(e->visibilityChanged, 0U);
    setEmitterLifeTime(e, 0.75F);
    EXPECT_EQ(e->visibilityChanged, 1U);
    destroyEmitter(&context, e);

    HostParticleEmitterDescription d = general(0.5F);
    d.computeShaderPath = "assets/shaders/ship_thruster.comp.spv";
    d.vertexShaderPath = "assets/shaders/ship_thruster.vert.spv";
    HostParticleEmitter* thruster = make(d);
    // One clearing serves all four setters: if any of them marked the emitter, the check at the
    // end would see it.
    thruster->visibilityChanged = 0;
    setEmitterPosition(thruster, 5, 6, 7);
    setEmitterRotation(thruster, 10, 0, 0);
    setEmitterScale(thruster, 2, 2, 2);
    setEmitterOrientation(thruster, 0, 1, 0, 0);
    EXPECT_EQ(thruster->visibilityChanged, 0U);
    destroyEmitter(&context, thruster);
}

TEST_F(Emitters, OrientationNormalisesAndAZeroQuaternionIsIdentity) {
    HostParticleEmitter* e = make(general(0.5F));
    setEmitterOrientation(e, 0, 0, 0, 0);
    EXPECT_EQ(e->orientation[0], 0.0F);
    EXPECT_EQ(e->orientation[3], 1.0F);
    EXPECT_EQ(e->orientationMode, 1U);
    // The setter takes w first but the array stores it last. The third argument is therefore y,
    // and (0, 0, 2, 0) normalises to 1 in orientation[1] with w = 0 in orientation[3].
    setEmitterOrientation(e, 0, 0, 2, 0);
    EXPECT_EQ(e->orientation[1], 1.0F);
    EXPECT_EQ(e->orientation[3], 0.0F);
    // Setting angles switches the emitter back from quaternion mode 1 to mode 0, so the last
    // setter called decides.
    setEmitterRotation(e, 0, 0, 0);
    EXPECT_EQ(e->orientationMode, 0U);
    destroyEmitter(&context, e);
}

TEST_F(Emitters, GraphicsStyleTwoIsRefused) {
    HostParticleEmitterDescription d = general(0.5F);
    d.graphicsStyleA = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(createEmitter(&context, &d), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Invalid immutable particle graphics style"), std::string::npos) << err;
}

TEST_F(Emitters, MaskChangeTakesTheCommittedMaskAndKeepsAFullReset) {
    HostParticleEmitter* e = make(general(0.5F));
    configureEmitterThrusterFrame(e, 0, 0, 0, 0, 0, 0, 1, 1, 0x1, 0);
    // The frame count is the highest index plus one, so frames 0 and 3 give 4 even though only two
    // were configured.
    configureEmitterThrusterFrame(e, 3, 0, 0, 0, 0, 0, 1, 1, 0x2, 0);
    EXPECT_EQ(e->thrusterFrameCount, 4U);
    EXPECT_EQ(e->pendingReset, 1U);
    e->pendingReset = 0;
    e->committedControlMask = 0x2;
    // The controls are worked out from the committed mask 0x2, not the new 0x1. Frame 0 has mask
    // 0x1, which shares no bit with 0x2, so it is off; frame 3 has 0x2 and is on.
    setEmitterThrusterControlMask(e, 0x1);
    EXPECT_EQ(e->controlMask, 0x1U);
    EXPECT_EQ(e->thrusterControls[0][2], 0U);  // the committed mask 0x2 is in force
    EXPECT_EQ(e->thrusterControls[3][2], 1U);
    EXPECT_EQ(e->pendingReset, 2U);
    resetEmitter(e);
    // Alone, a mask change asks for reset 2, as seen above. Here a full reset is already pending
    // and must not be weakened to that.
    setEmitterThrusterControlMask(e, 0x3);
    EXPECT_EQ(e->pendingReset, 1U);  // a full reset stays a full reset
    // Index 16 is out of range, so the call is ignored and the count stays as it was.
    configureEmitterThrusterFrame(e, 16, 0, 0, 0, 0, 0, 1, 1, 0x1, 0);
    EXPECT_EQ(e->thrusterFrameCount, 4U);
    destroyEmitter(&context, e);
}

TEST_F(Emitters, AnglesRotateZThenYThenX) {
    HostParticleEmitter* e = make(general(0.5F));
    setEmitterRotation(e, 90, 0, 90);
    // The transform is read only after the changes are applied, in this test after each group of
    // setters.
    applyEmitterChanges(e);
    // Rx(90) · Rz(90) takes x to y (Rz) and y to z (Rx): column 0 is (0, 0, 1).
    EXPECT_NEAR(e->transform[0], 0.0F, 1e-6);
    EXPECT_NEAR(e->transform[1], 0.0F, 1e-6);
    EXPECT_NEAR(e->transform[2], 1.0F, 1e-6);
    setEmitterRotation(e, 0, 90, 0);
    setEmitterPosition(e, 4, 5, 6);
    applyEmitterChanges(e);
    EXPECT_NEAR(e->transform[2], -1.0F, 1e-6);  // Ry takes x to −z
    // The matrix is stored by columns, so elements 12 to 14 hold the translation.
    EXPECT_EQ(e->transform[12], 4.0F);
    EXPECT_EQ(e->transform[15], 1.0F);
    destroyEmitter(&context, e);
}

TEST(UnitQuad, TwoTrianglesOfTheHalfUnitSquare) {
    ModelVertex v[6];
    // Spot checks of the six corners: the right edge has u = 1, and the normals all face +z.
    unitQuadVertices(v);
    EXPECT_EQ(v[0].position[0], 0.5F);
    EXPECT_EQ(v[0].texcoord[0], 1.0F);
    EXPECT_EQ(v[2].position[1], -0.5F);
    EXPECT_EQ(v[4].texcoord[1], 0.0F);
    for (const ModelVertex& vertex : v)
        EXPECT_EQ(vertex.normal[2], 1.0F);
}

}  // namespace
}  // namespace host_particle_emitter_test
}  // namespace drav_native
