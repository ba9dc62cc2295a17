// Weapon effects without a device: the shared quad budget and its counters, the deferred streaks
// of effect-class tracers, the choice between tracer and billboard, beams with their readable
// width and end flare, shields, colours, and the diagnostics line (in child processes, since the
// switch is read once per process).
#include "renderer/effects/weapon_fx.h"

#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace drav_native {
namespace weapon_fx_test {

namespace {

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 180;
constexpr std::uint64_t kExtent = (std::uint64_t{kHeight} << 32) | kWidth;

RenderEntity effect(std::uint32_t kind, float x = 0.0F) {
    RenderEntity e{};
    e.effectKind = kind;
    e.position[0] = x;
    e.scale[0] = e.scale[1] = e.scale[2] = 1.0F;
    e.alpha = 1.0F;
    e.effectVector[0] = 0.2F;  // effect colour
    e.effectVector[1] = 0.4F;
    e.effectVector[2] = 0.8F;
    e.effectVector[3] = 2.0F;  // intensity
    e.effectPair[0] = 0.5F;    // width
    e.effectPair[1] = 1.0F;    // length factor
    return e;
}

float distance(const float* a, const float* b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct WeaponFx : ::testing::Test {
    std::vector<std::uint8_t> stream = std::vector<std::uint8_t>(kWeaponFxVertexStreamBytes);
    WeaponFxRenderer* renderer = nullptr;
    HostCamera* camera = nullptr;
    std::vector<RenderEntity> entities;
    std::vector<RenderEntity*> pointers;

    void SetUp() override {
        renderer = create_weapon_fx_renderer_on_memory(stream.data());
        ASSERT_NE(renderer, nullptr);
        // On the z axis, ten units back, looking at the origin: view depth = 10 - z.
        camera = createCamera(
            CameraDescription{{0.0F, 0.0F, 10.0F}, 60.0F, 16.0F / 9.0F, 0.1F, 5000.0F});
        ASSERT_NE(camera, nullptr);
        setCameraLookAt(camera, 0.0F, 0.0F, 0.0F);
        applyCameraChanges(camera);
    }
    void TearDown() override {
        destroyWeaponFxRenderer(renderer);
        destroyCamera(camera);
    }
    void sync() {
        pointers.clear();
        for (RenderEntity& e : entities)
            pointers.push_back(&e);
        BridgeView<RenderEntity*> view{pointers.data(), static_cast<std::uint32_t>(pointers.size()),
                                       static_cast<std::int32_t>(pointers.size()),
                                       static_cast<std::int32_t>(pointers.size())};
        syncWeaponFxRenderer(renderer, &view, kExtent, camera);
    }
    std::uint32_t quads() const { return weapon_fx_vertex_count(renderer) / 6; }
    const WeaponFxVertex& vertex(std::uint32_t quad, std::uint32_t corner) const {
        return weapon_fx_vertices(renderer)[quad * 6 + corner];
    }
    WeaponFxTelemetry telemetry() const {
        WeaponFxTelemetry t{};
        getWeaponFxTelemetry(&t, renderer);
        return t;
    }
    // Screen pixels spanned by a world length at a view depth, from the camera's own numbers.
    static float pixels(float world_length, float depth) {
        const float focal = 1.0F / std::tan(30.0F * 3.14159265F / 180.0F);
        return world_length * focal / depth * static_cast<float>(kHeight) / 2.0F;
    }
};

TEST_F(WeaponFx, ThreeHundredGlowsFillTheBudgetAndCountTheRest) {
    for (int i = 0; i < 300; ++i)
        entities.push_back(effect(3, static_cast<float>(i) * 0.01F));
    sync();
    EXPECT_EQ(weapon_fx_vertex_count(renderer), 256U * 6U);
    WeaponFxTelemetry t = telemetry();
    EXPECT_EQ(t.primitives, 256U);
    EXPECT_EQ(t.peak, 256U);
    EXPECT_EQ(t.capacity, 256U);
    EXPECT_EQ(t.rejected, 44U);
    EXPECT_EQ(getWeaponFxPrimitiveCount(renderer), 256U);
    // The first 256 in bridge order got the quads.
    EXPECT_FLOAT_EQ(vertex(255, 0).kind[0], 3.0F);
    // Peak and rejected accumulate; the frame's count restarts.
    entities.resize(10);
    sync();
    t = telemetry();
    EXPECT_EQ(t.primitives, 10U);
    EXPECT_EQ(t.peak, 256U);
    EXPECT_EQ(t.rejected, 44U);
}

TEST_F(WeaponFx, AnEffectClassTracerGetsItsHeadFirstAndItsStreakLast) {
    RenderEntity tracer = effect(1, 2.0F);
    tracer.lodClass = 8;
    tracer.velocity[0] = 10.0F;
    entities.push_back(tracer);
    for (int i = 0; i < 254; ++i)
        entities.push_back(effect(3));
    sync();
    ASSERT_EQ(quads(), 256U);
    for (std::uint32_t c = 0; c < 6; ++c) {
        EXPECT_FLOAT_EQ(vertex(0, c).kind[0], 1.0F);
        EXPECT_FLOAT_EQ(vertex(0, c).kind[1], 1.0F) << c;  // the head billboard
        EXPECT_FLOAT_EQ(vertex(255, c).kind[0], 1.0F);
        EXPECT_FLOAT_EQ(vertex(255, c).kind[1], 0.0F) << c;  // the streak
    }
    // The head is a square centred on the position; the streak runs from one unit behind to a
    // quarter unit ahead (tail length (0.25 + 0.75) × 1 × 1), v from tail to head.
    const float head_x = (vertex(0, 0).position[0] + vertex(0, 2).position[0]) / 2.0F;
    EXPECT_NEAR(head_x, 2.0F, 1e-5F);
    EXPECT_NEAR(vertex(255, 0).position[0], 1.0F, 1e-5F);
    EXPECT_FLOAT_EQ(vertex(255, 0).uv[1], 0.0F);
    EXPECT_NEAR(vertex(255, 2).position[0], 2.25F, 1e-5F);
    EXPECT_FLOAT_EQ(vertex(255, 2).uv[1], 1.0F);
    EXPECT_EQ(telemetry().rejected, 0U);
}

TEST_F(WeaponFx, AnEffectClassTracerAfterAFullFirstWalkGetsNothing) {
    for (int i = 0; i < 256; ++i)
        entities.push_back(effect(3));
    RenderEntity tracer = effect(1);
    tracer.lodClass = 8;
    tracer.velocity[2] = -5.0F;
    entities.push_back(tracer);
    sync();
    ASSERT_EQ(quads(), 256U);
    for (std::uint32_t q = 0; q < 256; ++q)
        ASSERT_FLOAT_EQ(vertex(q, 0).kind[0], 3.0F) << q;
    // Only the head was refused: the deferred walk does not start on a full budget.
    EXPECT_EQ(telemetry().rejected, 1U);
}

TEST_F(WeaponFx, KindFourIsATracerAboveOneUnitPerSecondAndAGlowBelow) {
    struct Case {
        float speed;
        float emitted_kind;
    };
    for (const Case c : {Case{1.5F, 1.0F}, Case{0.5F, 4.0F}}) {
        entities = {effect(4)};
        entities[0].velocity[0] = c.speed;
        sync();
        ASSERT_EQ(quads(), 1U) << c.speed;
        EXPECT_FLOAT_EQ(vertex(0, 0).kind[0], c.emitted_kind) << c.speed;
        if (c.emitted_kind == 4.0F) {
            // A billboard: the lanes carry the velocity, and the square is centred.
            EXPECT_FLOAT_EQ(vertex(0, 0).kind[1], 0.5F);
            EXPECT_NEAR(vertex(0, 0).position[0] + vertex(0, 2).position[0], 0.0F, 1e-6F);
        } else {
            // A streak: along x from tail to head, lanes cleared.
            EXPECT_LT(vertex(0, 0).position[0], vertex(0, 2).position[0]);
            EXPECT_FLOAT_EQ(vertex(0, 0).kind[1], 0.0F);
        }
    }
}

TEST_F(WeaponFx, ATransparentTracerHasNoTail) {
    entities = {effect(1)};
    entities[0].velocity[0] = 20.0F;
    entities[0].alpha = 0.0F;
    sync();
    EXPECT_EQ(weapon_fx_vertex_count(renderer), 0U);
    EXPECT_EQ(telemetry().primitives, 0U);
    entities[0].alpha = 0.5F;
    sync();
    EXPECT_EQ(quads(), 1U);
}

TEST_F(WeaponFx, ABeamNeedsLengthAndItsEndFlareNeedsScale) {
    RenderEntity beam = effect(7);
    beam.velocity[0] = 1.0F;
    beam.scale[2] = 0.005F;
    entities = {beam};
    sync();
    EXPECT_EQ(weapon_fx_vertex_count(renderer), 0U);

    entities[0].scale[2] = 6.0F;
    entities[0].scale[0] = 0.4F;
    sync();
    ASSERT_EQ(quads(), 4U);  // three planes and the start flare
    const float planes[3] = {1.0F, 0.44F, 0.44F};
    for (std::uint32_t q = 0; q < 3; ++q) {
        for (std::uint32_t c = 0; c < 6; ++c) {
            EXPECT_FLOAT_EQ(vertex(q, c).kind[0], 7.0F);
            EXPECT_FLOAT_EQ(vertex(q, c).kind[1], planes[q]) << q;
        }
        // From the position to six units along the direction.
        EXPECT_NEAR((vertex(q, 0).position[0] + vertex(q, 1).position[0]) / 2.0F, 0.0F, 1e-5F);
        EXPECT_NEAR((vertex(q, 2).position[0] + vertex(q, 5).position[0]) / 2.0F, 6.0F, 1e-5F);
    }
    EXPECT_FLOAT_EQ(vertex(3, 0).kind[0], 6.0F);
    // The start flare: half size max(1.7 × 0.5, 0.58).
    EXPECT_NEAR(distance(vertex(3, 0).position, vertex(3, 1).position), 2.0F * 0.85F, 1e-5F);

    entities[0].scale[0] = 0.6F;
    sync();
    ASSERT_EQ(quads(), 5U);
    // The end flare at six units: half size max(1.15 × 0.5, 0.34), alpha capped at 0.86.
    EXPECT_NEAR((vertex(4, 0).position[0] + vertex(4, 2).position[0]) / 2.0F, 6.0F, 1e-5F);
    EXPECT_NEAR(distance(vertex(4, 0).position, vertex(4, 1).position), 2.0F * 0.575F, 1e-5F);
    EXPECT_FLOAT_EQ(vertex(4, 0).color[3], 0.86F);
}

TEST_F(WeaponFx, AFarBeamStaysSixPixelsWideUpToTheCap) {
    struct Case {
        float depth;
        bool capped;
    };
    for (const Case c : {Case{100.0F, false}, Case{2000.0F, true}}) {
        RenderEntity beam = effect(7, -2.0F);
        beam.position[2] = 10.0F - c.depth;
        beam.velocity[0] = 1.0F;
        beam.scale[2] = 4.0F;
        beam.effectPair[0] = 0.01F;  // a hair: half width 0.06 before widening
        entities = {beam};
        sync();
        ASSERT_GE(quads(), 3U);
        // The camera-facing plane: its ends' half widths.
        const float start = distance(vertex(0, 0).position, vertex(0, 1).position) / 2.0F;
        const float end = distance(vertex(0, 5).position, vertex(0, 2).position) / 2.0F;
        for (const float half : {start, end}) {
            EXPECT_LE(half, 2.5F + 1e-5F) << c.depth;
            if (c.capped) {
                EXPECT_NEAR(half, 2.5F, 1e-5F);
            } else {
                EXPECT_GE(pixels(2.0F * half, c.depth), 6.0F - 1e-3F) << c.depth;
                EXPECT_GT(half, 0.06F);
            }
        }
    }
}

TEST_F(WeaponFx, AStillShieldTakesItsSizeFromTheWidth) {
    for (const float width : {0.6F, 0.1F, 3.0F}) {
        RenderEntity shield = effect(2);
        shield.effectPair[0] = width;
        entities = {shield};
        sync();
        ASSERT_EQ(quads(), 1U);
        const float half = 1.05F * 0.5F * std::fmax(width, 0.2F);
        EXPECT_NEAR(distance(vertex(0, 0).position, vertex(0, 1).position), 2.0F * half, 1e-5F)
            << width;
        EXPECT_NEAR(distance(vertex(0, 0).position, vertex(0, 5).position), 2.0F * half, 1e-5F)
            << width;
        EXPECT_FLOAT_EQ(vertex(0, 0).kind[0], 2.0F);
    }
    // A moving shield takes its radius from the velocity's length.
    RenderEntity shield = effect(2);
    shield.velocity[1] = 3.0F;
    entities = {shield};
    sync();
    EXPECT_NEAR(distance(vertex(0, 0).position, vertex(0, 1).position), 2.0F * 1.05F * 3.0F, 1e-4F);
}

TEST_F(WeaponFx, ADebugColourAboveHalfAlphaColoursATracer) {
    struct Case {
        float debug_alpha;
        float red;  // the expected red before the intensity
    };
    for (const Case c : {Case{0.6F, 0.9F}, Case{0.5F, 0.2F}}) {
        RenderEntity tracer = effect(1);
        tracer.velocity[0] = 4.0F;
        tracer.debugColor[0] = 0.9F;
        tracer.debugColor[1] = 0.1F;
        tracer.debugColor[2] = 0.0F;
        tracer.debugColor[3] = c.debug_alpha;
        entities = {tracer};
        sync();
        ASSERT_EQ(quads(), 1U);
        EXPECT_FLOAT_EQ(vertex(0, 0).color[0], c.red * 2.0F) << c.debug_alpha;
    }
    // A glow never takes the debug colour.
    RenderEntity glow = effect(3);
    glow.debugColor[0] = 0.9F;
    glow.debugColor[3] = 1.0F;
    entities = {glow};
    sync();
    EXPECT_FLOAT_EQ(vertex(0, 0).color[0], 0.4F);
}

TEST_F(WeaponFx, AnEmptyViewEmitsAndRecordsNothing) {
    entities = {effect(3)};
    sync();
    ASSERT_EQ(quads(), 1U);
    entities.clear();
    sync();
    EXPECT_EQ(weapon_fx_vertex_count(renderer), 0U);
    EXPECT_EQ(telemetry().primitives, 0U);
    // The recorder returns before touching the (fake) command buffer.
    recordWeaponFxRenderer(renderer, reinterpret_cast<VkCommandBuffer>(std::uintptr_t{1}), kExtent,
                           camera);
    EXPECT_EQ(weapon_fx_recorded_draw_count(renderer), 0U);
    // Null arguments leave the last frame as it was.
    entities = {effect(3)};
    sync();
    syncWeaponFxRenderer(renderer, nullptr, kExtent, camera);
    EXPECT_EQ(quads(), 1U);
}

TEST_F(WeaponFx, EveryVertexOfAQuadFollowsTheCornerOrder) {
    entities = {effect(3)};
    sync();
    ASSERT_EQ(quads(), 1U);
    // p0, p1, p3, p0, p3, p2 with (u, v) = (0, 0), (1, 0), (1, 1), (0, 0), (1, 1), (0, 1).
    const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (std::uint32_t c = 0; c < 6; ++c) {
        EXPECT_FLOAT_EQ(vertex(0, c).uv[0], uv[c][0]) << c;
        EXPECT_FLOAT_EQ(vertex(0, c).uv[1], uv[c][1]) << c;
    }
    // The camera looks down -z with y up: p0 is bottom left, p3 top right.
    EXPECT_LT(vertex(0, 0).position[0], vertex(0, 2).position[0]);
    EXPECT_LT(vertex(0, 0).position[1], vertex(0, 2).position[1]);
    // Half size ((1 - 1) × 0.55 + 0.65) × 0.5 × 0.5 × 1.
    EXPECT_NEAR(distance(vertex(0, 0).position, vertex(0, 1).position), 2.0F * 0.1625F, 1e-6F);
}

TEST(WeaponFxGeometry, ReadableHalfWidth) {
    struct Case {
        float w, d, s, h, m, cap, expected;
    };
    const Case cases[] = {
        {0.1F, 100.0F, 2.0F, 200.0F, 3.0F, 2.5F, 1.5F},   // widened to 100 × 6 / 400
        {0.1F, 1000.0F, 2.0F, 200.0F, 3.0F, 2.5F, 2.5F},  // capped
        {3.0F, 1000.0F, 2.0F, 200.0F, 3.0F, 2.5F, 3.0F},  // never narrowed
        {-1.0F, 1.0F, 2.0F, 200.0F, 3.0F, 2.5F, 0.015F},  // negative counts as 0
        {0.1F, 100.0F, 2.0F, 0.0F, 3.0F, 2.5F, 0.1F},     // no height
        {0.1F, 0.0005F, 2.0F, 200.0F, 3.0F, 2.5F, 0.1F},  // too near
        {0.1F, 100.0F, 0.0005F, 200.0F, 3.0F, 2.5F, 0.1F},
        {0.1F, 100.0F, 2.0F, 200.0F, 0.0F, 2.5F, 0.1F},
        {0.1F, 100.0F, 2.0F, 200.0F, 3.0F, 0.0F, 0.1F},
        {NAN, 100.0F, 2.0F, 200.0F, 3.0F, 2.5F, 0.0F},
        {0.1F, INFINITY, 2.0F, 200.0F, 3.0F, 2.5F, 0.1F},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(weaponFxReadableHalfWidth(c.w, c.d, c.s, c.h, c.m, c.cap), c.expected, 1e-6F)
            << c.w << " " << c.d << " " << c.s << " " << c.h << " " << c.m << " " << c.cap;
    }
}

TEST(WeaponFxGeometry, PerpendicularsSegmentsAndBasis) {
    float out[3];
    const float x[3] = {1, 0, 0};
    const float y[3] = {0, 1, 0};
    ASSERT_TRUE(stablePerpendicular(x, y, out));
    EXPECT_FLOAT_EQ(out[2], 1.0F);
    // Parallel: A × E with E the axis of A's smallest component (y for the x axis), so z again.
    const float along[3] = {2, 0, 0};
    ASSERT_TRUE(stablePerpendicular(x, along, out));
    EXPECT_FLOAT_EQ(out[2], 1.0F);
    const float zero[3] = {0, 0, 0};
    EXPECT_FALSE(stablePerpendicular(zero, y, out));

    float a[3];
    float b[3];
    const float start[3] = {1, 2, 3};
    const float d[3] = {0, 0, 4};
    ASSERT_TRUE(weaponFxResolveBeamSegment(start, d, 2.0F, a, b));
    EXPECT_FLOAT_EQ(a[2], 3.0F);
    EXPECT_FLOAT_EQ(b[2], 5.0F);
    EXPECT_FALSE(weaponFxResolveBeamSegment(start, d, 0.009F, a, b));
    EXPECT_FALSE(weaponFxResolveBeamSegment(start, d, INFINITY, a, b));
    EXPECT_FALSE(weaponFxResolveBeamSegment(start, zero, 2.0F, a, b));

    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float right[3];
    float up[3];
    ASSERT_TRUE(weaponFxBillboardBasis(identity, right, up));
    EXPECT_FLOAT_EQ(right[0], 1.0F);
    EXPECT_FLOAT_EQ(up[1], 1.0F);
    identity[4] = 0.5F;  // the rows are no longer orthogonal
    EXPECT_FALSE(weaponFxBillboardBasis(identity, right, up));
    float flat[16] = {};
    EXPECT_FALSE(weaponFxBillboardBasis(flat, right, up));
}

TEST(WeaponFxCapacityCounters, ReserveBeginAndSnapshot) {
    WeaponFxCapacity c{};
    weaponFxCapacityReset(&c);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(weaponFxCapacityTryReserve(&c));
    EXPECT_FALSE(weaponFxCapacityTryReserve(&c));
    weaponFxCapacityBeginFrame(&c);
    EXPECT_TRUE(weaponFxCapacityTryReserve(&c));
    WeaponFxCapacity snapshot{};
    weaponFxCapacitySnapshot(&snapshot, &c);
    EXPECT_EQ(snapshot.primitives, 1U);
    EXPECT_EQ(snapshot.peak, 256U);
    EXPECT_EQ(snapshot.rejected, 1U);
    WeaponFxTelemetry t{1, 1, 1, 1};
    getWeaponFxTelemetry(&t, nullptr);
    EXPECT_EQ(t.capacity, 0U);
}

// The switch is read once per process, so each case runs in a child of its own, started afresh
// (a forked child would inherit what earlier tests of this process read).
void shield_frame(const char* diagnostics, const char* later) {
    if (diagnostics != nullptr)
        setenv("DRAV_WEAPON_FX_DIAGNOSTICS", diagnostics, 1);
    else
        unsetenv("DRAV_WEAPON_FX_DIAGNOSTICS");
    std::vector<std::uint8_t> stream(kWeaponFxVertexStreamBytes);
    WeaponFxRenderer* renderer = create_weapon_fx_renderer_on_memory(stream.data());
    HostCamera* camera =
        createCamera(CameraDescription{{0.0F, 0.0F, 10.0F}, 60.0F, 1.0F, 0.1F, 100.0F});
    setCameraLookAt(camera, 0.0F, 0.0F, 0.0F);
    applyCameraChanges(camera);
    RenderEntity shield = effect(2, 1.0F);
    RenderEntity* items[1] = {&shield};
    BridgeView<RenderEntity*> view{items, 1, 1, 1};
    syncWeaponFxRenderer(renderer, &view, kExtent, camera);
    if (later != nullptr) setenv("DRAV_WEAPON_FX_DIAGNOSTICS", later, 1);
    syncWeaponFxRenderer(renderer, &view, kExtent, camera);
    destroyWeaponFxRenderer(renderer);
    destroyCamera(camera);
    std::exit(0);
}

TEST(WeaponFxDiagnostics, TheShieldLineAppearsWithTheSwitch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(shield_frame("1", nullptr), ::testing::ExitedWithCode(0),
                "\\[weapon-fx\\] phase=shield-submit position=1\\.000000,0\\.000000,0\\.000000 "
                "directionRadius=0\\.000000,0\\.000000,0\\.000000 radius=0\\.000000 "
                "alpha=1\\.000000 scale=1\\.000000 intensity=2\\.000000 "
                "camera=0\\.000000,0\\.000000,10\\.000000 cameraForward=-?0\\.000000,0\\.000000,"
                "-1\\.000000 cameraUp=0\\.000000,1\\.000000,0\\.000000 vertices=6\n");
}

TEST(WeaponFxDiagnostics, TheSwitchIsReadOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Switched on after the first read: still silent. Switched off later: still printing.
    EXPECT_EXIT(shield_frame(nullptr, "1"), ::testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(shield_frame("1", "0"), ::testing::ExitedWithCode(0),
                "vertices=6\n(.|\n)*vertices=6\n");
    EXPECT_EXIT(shield_frame("0", nullptr), ::testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(shield_frame("", nullptr), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace weapon_fx_test
}  // namespace drav_native
