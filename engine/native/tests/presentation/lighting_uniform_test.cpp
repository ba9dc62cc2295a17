// The lighting uniform and the two emitter uniforms: which lights fill the global slots, the
// shadow direction, the clamps, the shadow fields with and without a context, and every byte read
// back by Python's struct module (tools/oracles/scene_uniforms.py).
#include "renderer/lighting_uniform.h"

#include "drav_core/hex.h"
#include "drav_test/python.h"
#include "renderer/emitter/host_particle_emitter.h"
#include "renderer/gpu_layouts.h"
#include "renderer/render_bridge.h"
#include "renderer/renderer_context.h"
#include "renderer/shadow_pass.h"
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace drav_native {
namespace lighting_uniform_test {

namespace {

// Zero-initialises the record first, so fields not set here read 0. Colour and intensity (3.2) are
// the same for each light, and tests that need lights to differ overwrite them afterwards. The
// direction is stored as given, not normalised. `identity` is the tag by which tests tell which
// input light landed in which slot.
HostLightRecord light(std::uint32_t kind, float range, float dx, float dy, float dz,
                      std::uint32_t identity) {
    HostLightRecord l{};
    l.range = range;
    l.color[0] = 1.0F;
    l.color[1] = 0.94F;
    l.color[2] = 0.86F;
    l.color_w = 1.0F;
    l.direction[0] = dx;
    l.direction[1] = dy;
    l.direction[2] = dz;
    l.host_kind = kind;
    l.intensity = 3.2F;
    l.identity = identity;
    return l;
}

// The order is part of the fixture: two directional lights, then the ambient one, which the first
// test expects back in slots 0, 1 and 2. The first light keeps the colour and intensity that
// `light` gives it.
std::vector<HostLightRecord> default_lights() {
    std::vector<HostLightRecord> lights{light(kHostLightDirectional, 0, 0.35F, -0.82F, -0.28F, 0),
                                        light(kHostLightDirectional, 0, -0.7F, -0.35F, 0.62F, 0),
                                        light(kHostLightAmbient, 0, 0, 0, 0, 0)};
    lights[1].color[0] = 0.34F;
    lights[1].color[1] = 0.54F;
    lights[1].color[2] = 1.0F;
    lights[1].intensity = 1.35F;
    lights[2].color[0] = 0.18F;
    lights[2].color[1] = 0.22F;
    lights[2].color[2] = 0.30F;
    lights[2].intensity = 1.0F;
    return lights;
}

// Sends the raw object bytes, padding included, as hex to the Python script and returns its output
// as key and value strings, so offsets and types are read by something other than the C++ struct.
// The status check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value. A key missing after a failed run makes `at` throw in the caller.
template <typename T>
std::map<std::string, std::string> oracle(const char* kind, const T& block) {
    const std::string hex = drav_core::hex::lower(
        std::span(reinterpret_cast<const std::uint8_t*>(&block), sizeof block));
    const drav_test::PythonResult r = drav_test::run_python("scene_uniforms.py", {kind}, hex);
    EXPECT_EQ(r.status, 0) << r.err;
    return drav_test::key_value_lines(r.out);
}

// `view` points into `pointers`, whose entries point into `lights`. Changing `lights` can
// therefore leave both stale until the next `build`, so tests edit `lights` first and then build.
struct Lighting : ::testing::Test {
    HostCamera* camera = createDefaultCamera();
    std::vector<HostLightRecord> lights;
    std::vector<const HostLightRecord*> pointers;
    BridgeView<const HostLightRecord*> view{};
    LightingUniform u{};

    void SetUp() override {
        positionCamera(camera, 1.5F, 2.5F, -3.5F);
        applyCameraChanges(camera);
    }
    void TearDown() override { destroyCamera(camera); }
    // Rebuilds the pointer list on each call, because a `push_back` on `lights` may have moved the
    // records. Returns the builder's own result, which the tests expect to be 1 on success.
    int build(float opacity = 1.0F, const renderer_context* context = nullptr) {
        pointers.clear();
        for (const HostLightRecord& l : lights)
            pointers.push_back(&l);
        view = BridgeView<const HostLightRecord*>{pointers.data(), 133,
                                                  static_cast<std::int32_t>(pointers.size()),
                                                  static_cast<std::int32_t>(pointers.size())};
        // Fills the block with a non-zero pattern, so a field the builder leaves unwritten cannot
        // pass as zero, and nothing from an earlier build in the same test can pass as fresh
        // output.
        std::memset(&u, 0xcd, sizeof u);
        return buildLightingUBO(reinterpret_cast<std::uint8_t*>(&u), camera, &view, opacity,
                                context, nullptr, false, 0.0);
    }
};

TEST_F(Lighting, DefaultLightsFillKeyFillAndAmbientSlots) {
    lights = default_lights();
    ASSERT_EQ(build(), 1);
    const auto values = oracle("lighting", u);
    EXPECT_EQ(values.at("count"), "3");
    // The strings are 32-bit floats widened to double and printed in full, so 0.35F reads
    // 0.3499999940395355. Comparing text makes this an exact check with no tolerance.
    EXPECT_EQ(values.at("slot0.direction"),
              "0.3499999940395355,-0.8199999928474426,"
              "-0.2800000011920929");
    EXPECT_EQ(values.at("slot0.kind"), "2");
    EXPECT_EQ(values.at("slot1.intensity"), "1.350000023841858");
    EXPECT_EQ(values.at("slot2.kind"), "3");
    EXPECT_EQ(values.at("slot3.kind"), "0");
    EXPECT_EQ(values.at("slot3.color"), "0.0,0.0,0.0,0.0");
    // The ambient light holds a slot of its own here, so the floor stays at 0.01 and is not raised
    // by that light.
    EXPECT_EQ(values.at("ambient0"), "0.009999999776482582");
    EXPECT_EQ(values.at("ambient3"), "1.0");
    EXPECT_EQ(values.at("eye0"), "1.5");
    EXPECT_EQ(values.at("eye2"), "-3.5");
    EXPECT_EQ(values.at("eye3"), "1.0");
    EXPECT_EQ(values.at("opacity"), "1.0");
    EXPECT_EQ(values.at("gap_zero"), "1");
    // A null context leaves the shadow block zero.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(values.at("shadow" + std::to_string(i)), "0.0");
    EXPECT_EQ(values.at("minimum_bias"), "0.0");
    EXPECT_EQ(values.at("shadows"), "0.0");
}

TEST_F(Lighting, LocalLightsAreLeftToTheClusteredUniformAndFiveSlotsAtMost) {
    lights = {light(kHostLightPoint, 4.0F, 0, 0, 0, 1), light(kHostLightSpot, 2.0F, 0, -1, 0, 2)};
    // Having no global light is not a failure: the build still returns 1, with a count of 0.
    ASSERT_EQ(build(), 1);
    EXPECT_EQ(u.lightCount, 0U);
    // A point light without a positive range is a global light.
    lights.push_back(light(kHostLightPoint, 0.0F, 0, 0, 0, 3));
    ASSERT_EQ(build(), 1);
    EXPECT_EQ(u.lightCount, 1U);
    // The rangeless point light is third in the input but lands in slot 0, so slots are packed
    // without gaps for the skipped local lights.
    EXPECT_EQ(u.lights[0].identity, 3U);
    lights.clear();
    for (std::uint32_t i = 0; i < 6; ++i)
        lights.push_back(light(kHostLightDirectional, 0, 0, -1, 0, i));
    ASSERT_EQ(build(), 1);
    // Six lights with identities 0 to 5 compete for five slots. Identity 4 in the last slot shows
    // that input order is kept and the surplus light at the end is dropped.
    EXPECT_EQ(u.lightCount, 5U);
    EXPECT_EQ(u.lights[4].identity, 4U);
}

TEST_F(Lighting, ShadowDirectionComesFromTheFirstDirectionalSlot) {
    renderer_context context{};
    ShadowPassContext pass{};
    context.shadow_pass = &pass;
    context.quality.shadows = 0;
    context.quality.post_values[2] = 0.72F;
    pass.receiverBias[0] = 0.0008F;
    pass.receiverBias[1] = 0.0022F;
    // Gives each matrix element its own value, so a misplaced copy shows: element 3 must read 3.5,
    // where a transposed matrix would have 12.5.
    for (int i = 0; i < 16; ++i)
        pass.lightViewProjection[i] = static_cast<float>(i) + 0.5F;
    lights = {light(kHostLightAmbient, 0, 9, 9, 9, 1),
              light(kHostLightDirectional, 0, 0, -1, 0, 2)};
    // The opacity of 1.5 must come back clamped to 1. The second build below passes -0.2 to check
    // the lower bound of 0.
    ASSERT_EQ(build(1.5F, &context), 1);
    EXPECT_EQ(u.sceneOpacity, 1.0F);
    const auto values = oracle("lighting", u);
    EXPECT_EQ(values.at("shadow3"), "3.5");
    EXPECT_EQ(values.at("shadow15"), "15.5");
    EXPECT_EQ(values.at("minimum_bias"), "0.0007999999797903001");
    EXPECT_EQ(values.at("slope_bias"), "0.002199999988079071");
    EXPECT_EQ(values.at("post_value"), "0.7200000286102295");
    // Shadows are switched off in this build, yet the matrix and both biases above are still
    // filled from the pass. Only this flag follows the quality setting.
    EXPECT_EQ(values.at("shadows"), "0.0");
    context.quality.shadows = 1;
    ASSERT_EQ(build(-0.2F, &context), 1);
    EXPECT_EQ(u.sceneOpacity, 0.0F);
    EXPECT_EQ(u.shadowsEnabled, 1.0F);
}

// The light a surface of normal `n` and base colour 1 receives from the global lights, as
// basic.frag sums it: the full path's loop over the slots by kind, with the ambient floor, and the
// software path's two directional slots with the ambient floor that holds the ambient lights.
struct Received {
    float rgb[3];
};
// Cosine term clamped at zero. The dot product is negated because the direction points the way the
// light travels, and divided by the length because directions are not unit vectors. For normal (0,
// 1, 0) and direction (0.35, -0.82, -0.28) the length is about 0.9345, giving 0.82 / 0.9345, about
// 0.877.
float diffuse(const HostLightRecord& l, const float n[3]) {
    const float length =
        std::sqrt(l.direction[0] * l.direction[0] + l.direction[1] * l.direction[1] +
                  l.direction[2] * l.direction[2]);
    const float d =
        -(n[0] * l.direction[0] + n[1] * l.direction[1] + n[2] * l.direction[2]) / length;
    return d > 0.0F ? d : 0.0F;
}
Received full_path(const LightingUniform& u, const float n[3]) {
    Received r{};
    for (std::uint32_t i = 0; i < u.lightCount; ++i) {
        const HostLightRecord& l = u.lights[i];
        // A global point light takes up a slot but gets weight 0, so leaving it out of the packed
        // block does not change the sum.
        const float weight = l.host_kind == kHostLightDirectional ? diffuse(l, n)
                             : l.host_kind == kHostLightAmbient   ? 1.0F
                                                                  : 0.0F;
        for (int c = 0; c < 3; ++c)
            r.rgb[c] += l.color[c] * l.intensity * weight;
    }
    for (int c = 0; c < 3; ++c)
        r.rgb[c] += u.ambient[c];
    return r;
}
Received software_path(const LightingUniform& u, const float n[3]) {
    Received r{};
    // Reads the first two slots without looking at their kind, so the result is right only if the
    // builder has put directional lights there. The count check covers blocks with one or none.
    for (std::uint32_t i = 0; i < 2 && i < u.lightCount; ++i)
        for (int c = 0; c < 3; ++c)
            r.rgb[c] += u.lights[i].color[c] * u.lights[i].intensity * diffuse(u.lights[i], n);
    for (int c = 0; c < 3; ++c)
        r.rgb[c] += u.ambient[c];
    return r;
}

TEST_F(Lighting, TheSoftwarePathReceivesTheSameLightFromItsPackedBlock) {
    renderer_context context{};
    // The directional lights sit third and fifth, behind ambient and point lights, so the software
    // block has to move them to reach slots 0 and 1.
    lights = {light(kHostLightAmbient, 0, 0, 0, 0, 1), light(kHostLightPoint, 0.0F, 0, 0, 0, 2),
              light(kHostLightDirectional, 0, 0.35F, -0.82F, -0.28F, 3),
              light(kHostLightAmbient, 0, 0, 0, 0, 4),
              light(kHostLightDirectional, 0, -0.7F, -0.35F, 0.62F, 5)};
    // Makes the two ambient lights differ, so each must be scaled by its own colour and intensity.
    // The red floor becomes 0.01 + 1.0 * 0.5 + 1.0 * 3.2 = 3.71, and the blue 0.01 + 0.86 * 0.5 +
    // 0.3 * 3.2 = 1.40.
    lights[0].intensity = 0.5F;
    lights[3].color[2] = 0.3F;
    lights[4].intensity = 1.35F;
    ASSERT_EQ(build(1.0F, &context), 1);
    // Copied by value because the next `build` overwrites `u`.
    const LightingUniform bridge_order = u;
    ASSERT_EQ(bridge_order.lightCount, 5U);
    context.quality.shading_path = kShadingSoftware;
    ASSERT_EQ(build(1.0F, &context), 1);
    // The sun first, then the second directional light; the ambient lights are in the floor.
    ASSERT_EQ(u.lightCount, 2U);
    EXPECT_EQ(u.lights[0].identity, 3U);
    EXPECT_EQ(u.lights[1].identity, 5U);
    for (std::uint32_t slot = 2; slot < kLightingGlobalSlots; ++slot) {
        EXPECT_EQ(u.lights[slot].host_kind, 0U) << "slot " << slot;
        EXPECT_EQ(u.lights[slot].intensity, 0.0F) << "slot " << slot;
    }
    // Folding ambient light into the floor changes only the three colour channels; the fourth
    // component stays 1.
    EXPECT_EQ(u.ambient[3], 1.0F);
    // The first two normals face both directional lights, (0, 0, -1) faces only the second, and
    // (0, -1, 0) faces neither, which leaves the floor alone to compare.
    const float normals[][3] = {{0, 1, 0}, {0.6F, 0.8F, 0}, {0, 0, -1}, {0, -1, 0}};
    for (const auto& n : normals) {
        const Received expected = full_path(bridge_order, n);
        const Received packed = software_path(u, n);
        // The two paths add the same terms in a different order, so float rounding may differ
        // slightly and a small tolerance is needed.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(packed.rgb[c], expected.rgb[c], 1.0e-5F)
                << "normal " << n[0] << "," << n[1] << "," << n[2] << " channel " << c;
    }
}

TEST_F(Lighting, TheSoftwarePathKeepsTwoDirectionalLightsAtMost) {
    renderer_context context{};
    context.quality.shading_path = kShadingSoftware;
    // Identities start at 10 so that the 0 expected in slot 2 can only mean an empty slot.
    for (std::uint32_t i = 0; i < 4; ++i)
        lights.push_back(light(kHostLightDirectional, 0, 0, -1, 0, 10 + i));
    ASSERT_EQ(build(1.0F, &context), 1);
    EXPECT_EQ(u.lightCount, 2U);
    EXPECT_EQ(u.lights[0].identity, 10U);
    EXPECT_EQ(u.lights[1].identity, 11U);
    EXPECT_EQ(u.lights[2].identity, 0U);
    // Only ambient light: no directional slot, the floor raised.
    lights = {light(kHostLightAmbient, 0, 0, 0, 0, 1)};
    ASSERT_EQ(build(1.0F, &context), 1);
    EXPECT_EQ(u.lightCount, 0U);
    // The ambient light has red 1.0 and intensity 3.2, so the floor rises from 0.01 to 3.21 while
    // the light count stays 0.
    EXPECT_FLOAT_EQ(u.ambient[0], 0.01F + 1.0F * 3.2F);
}

TEST_F(Lighting, RefusesWithoutOutputCameraOrLights) {
    std::uint8_t block[448] = {};
    BridgeView<const HostLightRecord*> empty{};
    EXPECT_EQ(buildLightingUBO(nullptr, camera, &empty, 1.0F, nullptr, nullptr, false, 0.0), 0);
    EXPECT_EQ(buildLightingUBO(block, nullptr, &empty, 1.0F, nullptr, nullptr, false, 0.0), 0);
    EXPECT_EQ(buildLightingUBO(block, camera, nullptr, 1.0F, nullptr, nullptr, false, 0.0), 0);
    // An empty view is valid input, unlike a null one: the build succeeds and writes a count of 0.
    EXPECT_EQ(buildLightingUBO(block, camera, &empty, 1.0F, nullptr, nullptr, false, 0.0), 1);
    EXPECT_EQ(reinterpret_cast<const LightingUniform*>(block)->lightCount, 0U);
}

TEST(EmitterUniforms, TransformAndParametersReadBackByStruct) {
    HostParticleEmitter emitter{};
    emitter.scale[0] = emitter.scale[1] = emitter.scale[2] = 2.0F;
    emitter.position[0] = 7.0F;
    // With the other components zero this is the identity rotation, so the matrix shows scale and
    // translation alone: element 0 is the scale 2, and element 12 is the x position 7, as in a
    // column-major layout.
    emitter.orientation[3] = 1.0F;
    applyEmitterChanges(&emitter);
    HostCamera* camera = createDefaultCamera();
    positionCamera(camera, 1, 2, 3);
    applyCameraChanges(camera);
    EmitterTransformUniform transform{};
    build_emitter_transform_uniform(&emitter, camera, &transform);
    auto values = oracle("emitter-transform", transform);
    EXPECT_EQ(values.at("model0"), "2.0");
    EXPECT_EQ(values.at("model12"), "7.0");
    EXPECT_EQ(values.at("eye1"), "2.0");
    EXPECT_EQ(values.at("eye3"), "1.0");
    EXPECT_EQ(values.at("tail_zero"), "1");
    destroyCamera(camera);

    emitter.acceleration[1] = -9.5F;
    emitter.velocityMinimum[0] = 1.25F;
    emitter.spawnMaximum[2] = 3.0F;
    emitter.spawnRate = 40.0F;
    emitter.lifetime = 1.5F;
    // These four values travel in the fourth components of other vectors: 0.5 in `spawn_min3`,
    // 0.25 in `spawn_max3`, 3 in `velocity_min3` and 4 in `velocity_max3`.
    setEmitterPresentationState(&emitter, 0.5F, 0.25F, 3, 4);
    // Fills only frame 2. The frame count must then read 3, the highest index plus one, and the
    // untouched frame 0 must read as zeros. The 0.75 comes back beside the origin, and 0x77 reads
    // as 119.
    configureEmitterThrusterFrame(&emitter, 2, 1, 2, 3, 0, 0, -1, 0.75F, 0x5, 0x77);
    emitter.committedControlMask = 0x1;
    setEmitterThrusterControlMask(&emitter, 0x4);
    EmitterParamsUniform params{};
    build_emitter_params_uniform(&emitter, &params);
    values = oracle("emitter-params", params);
    EXPECT_EQ(values.at("acceleration1"), "-9.5");
    EXPECT_EQ(values.at("acceleration3"), "0.0");
    EXPECT_EQ(values.at("velocity_min0"), "1.25");
    EXPECT_EQ(values.at("velocity_min3"), "3.0");
    EXPECT_EQ(values.at("velocity_max3"), "4.0");
    EXPECT_EQ(values.at("spawn_min3"), "0.5");
    EXPECT_EQ(values.at("spawn_max2"), "3.0");
    EXPECT_EQ(values.at("spawn_max3"), "0.25");
    EXPECT_EQ(values.at("spawn_rate"), "40.0");
    EXPECT_EQ(values.at("lifetime"), "1.5");
    // The uniform carries the newly set mask, 0x4, not the committed 0x1.
    EXPECT_EQ(values.at("control_mask"), "4");
    EXPECT_EQ(values.at("frames"), "3");
    EXPECT_EQ(values.at("origin2"), "1.0,2.0,3.0,0.75");
    EXPECT_EQ(values.at("axis2"), "0.0,0.0,-1.0,0.0");
    // Active reflects the mask committed before the change (0x1 shares a bit with 0x5).
    EXPECT_EQ(values.at("control2"), "5,119,1,0");
    EXPECT_EQ(values.at("control0"), "0,0,0,0");
}

TEST(EmitterUniforms, AnEmitterWithoutBuffersIsSkippedWithoutMapping) {
    HostParticleEmitter emitter{};
    HostCamera* camera = createDefaultCamera();
    // No device and no buffers: neither writer may reach vkMapMemory.
    updateEmitterTransformUBO(VK_NULL_HANDLE, &emitter, camera);
    updateEmitterParamsUBO(VK_NULL_HANDLE, &emitter);
    updateEmitterTransformUBO(VK_NULL_HANDLE, nullptr, camera);
    EXPECT_EQ(emitter.transformBuffer, nullptr);
    destroyCamera(camera);
}

}  // namespace
}  // namespace lighting_uniform_test
}  // namespace drav_native
