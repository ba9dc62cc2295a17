// Explosion effects without a device: the event table's capacity, ageing and expiry against the
// frame clock, the lent lights with their weights and accessibility damping, seeds and the
// accessibility switch.
#include "renderer/effects/explosion_fx.h"

#include "renderer/gpu_layouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace drav_native {
namespace explosion_fx_test {

namespace {

// Runs the explosion effects on plain memory, with time supplied by the tests instead of a real
// clock. The usual path is to create a renderer, sync it to a frame time, submit events built
// here, sync again to age them, and then read telemetry, the instance records or the lights added
// to a lighting block. Event ages depend on the sequence of sync calls, so their order is part of
// each scenario. Separate tests cover the capped clock that can feed those syncs, the
// accessibility words and the bare capacity counters.
ExplosionFxEvent event_at(float x, float radius, std::uint32_t seed = 1) {
    ExplosionFxEvent e{};
    e.position[0] = x;
    e.direction[1] = 1.0F;
    e.velocity[0] = 10.0F;
    e.radius = radius;
    e.seed = seed;
    return e;
}

// Owns the memory that the renderer is created on. TearDown destroys the renderer before the
// vector member is released, so the stream outlives its user. Tests call make themselves because
// the accessibility mode is fixed at creation.
struct Explosions : ::testing::Test {
    std::vector<std::uint8_t> stream = std::vector<std::uint8_t>(kExplosionFxInstanceStreamBytes);
    ExplosionFxRenderer* renderer = nullptr;
    void make(std::uint32_t accessibility = 0) {
        // Creation prints one line to stdout; it is captured so that tests can compare it through
        // the line member.
        testing::internal::CaptureStdout();
        renderer = create_explosion_fx_renderer_on_memory(stream.data(), accessibility);
        line = testing::internal::GetCapturedStdout();
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override { destroyExplosionFxRenderer(renderer); }
    ExplosionFxTelemetry telemetry() const {
        ExplosionFxTelemetry t{};
        getExplosionFxTelemetry(&t, renderer);
        return t;
    }
    std::string line;
};

TEST_F(Explosions, TheSixtyFifthEventIsRejected) {
    make();
    EXPECT_EQ(line, "[explosion-fx] accessibility=0 eventCapacity=64\n");
    syncExplosionFxRenderer(renderer, 0.0);
    for (int i = 0; i < 64; ++i) {
        const ExplosionFxEvent e = event_at(static_cast<float>(i), 1.0F);
        ASSERT_TRUE(submitExplosionFxEvent(renderer, 0, &e)) << i;
    }
    const ExplosionFxEvent e = event_at(99.0F, 1.0F);
    // A full table refuses the event and counts it as rejected. It does not count as submitted,
    // which stays at 64.
    EXPECT_FALSE(submitExplosionFxEvent(renderer, 0, &e));
    const ExplosionFxTelemetry t = telemetry();
    EXPECT_EQ(t.live, 64U);
    EXPECT_EQ(t.peak, 64U);
    EXPECT_EQ(t.capacity, 64U);
    EXPECT_EQ(t.submitted, 64U);
    EXPECT_EQ(t.rejected, 1U);
    // Malformed events are refused without counting.
    ExplosionFxEvent bad = event_at(1.0F, 0.0F);
    // The table is emptied first so that the refusals below can only come from the events
    // themselves and not from lack of room. The rejected count must still be the 1 left by the
    // full table.
    syncExplosionFxRenderer(renderer, 100.0);  // all expire
    EXPECT_EQ(telemetry().expired, 64U);
    EXPECT_FALSE(submitExplosionFxEvent(renderer, 0, &bad));
    bad.radius = NAN;
    EXPECT_FALSE(submitExplosionFxEvent(renderer, 0, &bad));
    // The event is well formed here; kind 4 is what gets it refused.
    EXPECT_FALSE(submitExplosionFxEvent(renderer, 4, &e));
    EXPECT_EQ(telemetry().rejected, 1U);
}

TEST_F(Explosions, KindZeroExpiresAtItsDurationAndItsLightStopsEarlier) {
    make();
    syncExplosionFxRenderer(renderer, 0.0);
    const ExplosionFxEvent e = event_at(0.0F, 4.0F);
    ASSERT_TRUE(submitExplosionFxEvent(renderer, 0, &e));
    LightingUniform u{};
    syncExplosionFxRenderer(renderer, 0.2);
    EXPECT_EQ(applyExplosionFxLights(renderer, reinterpret_cast<std::uint8_t*>(&u)), 1U);
    // Lights are appended after lightCount, so the block is cleared to start each measurement from
    // an empty list.
    u = LightingUniform{};
    syncExplosionFxRenderer(renderer, 0.24);
    EXPECT_EQ(applyExplosionFxLights(renderer, reinterpret_cast<std::uint8_t*>(&u)), 0U);
    syncExplosionFxRenderer(renderer, 1.0999);
    EXPECT_EQ(telemetry().live, 1U);
    // Expiry includes the end point: an event of duration 1.1 is live at 1.0999 and gone at 1.1.
    // Its light has already ended somewhere after 0.2 and by 0.24.
    syncExplosionFxRenderer(renderer, 1.1);
    EXPECT_EQ(telemetry().live, 0U);
    EXPECT_EQ(telemetry().expired, 1U);
}

TEST_F(Explosions, OnlyTheHeaviestFillTheFreeSlots) {
    make();
    syncExplosionFxRenderer(renderer, 0.0);
    const float radii[5] = {1.0F, 9.0F, 4.0F, 16.0F, 0.25F};
    for (float r : radii) {
        // The radius doubles as the x position, so a light's position tells which event it came
        // from.
        const ExplosionFxEvent e = event_at(r, r);
        ASSERT_TRUE(submitExplosionFxEvent(renderer, 2, &e));
    }
    LightingUniform u{};
    // Three lights already present leave two free slots, as the list holds five. The events of
    // radius 16 and 9 take them, heaviest first, although 9 was submitted before 16.
    u.lightCount = 3;
    EXPECT_EQ(applyExplosionFxLights(renderer, reinterpret_cast<std::uint8_t*>(&u)), 2U);
    EXPECT_EQ(u.lightCount, 5U);
    // Kind 2: weight √radius × 12 at age 0; radius 16 gives 48 (intensity 40), 9 gives 36.
    EXPECT_EQ(u.lights[3].position[0], 16.0F);
    EXPECT_EQ(u.lights[3].intensity, 40.0F);
    EXPECT_EQ(u.lights[4].position[0], 9.0F);
    EXPECT_FLOAT_EQ(u.lights[4].intensity, 36.0F);
    EXPECT_EQ(u.lights[4].host_kind, kHostLightPoint);
    EXPECT_EQ(u.lights[4].range, 1.0F);
    EXPECT_EQ(u.lights[4].color[1], 0.28F);
    EXPECT_EQ(u.lights[4].color_w, 1.0F);
    LightingUniform full{};
    full.lightCount = 5;
    // With no free slot nothing is added, and the scene's own lights and their count stay
    // untouched.
    EXPECT_EQ(applyExplosionFxLights(renderer, reinterpret_cast<std::uint8_t*>(&full)), 0U);
    EXPECT_EQ(full.lightCount, 5U);
}

TEST_F(Explosions, KindTwoWeightsAndTheIntensityLimit) {
    make();
    syncExplosionFxRenderer(renderer, 0.0);
    for (float radius : {4.0F, 25.0F}) {
        // Each radius needs a renderer of its own, or the first event's light would still be there
        // beside the second. The old one is destroyed before make overwrites the pointer.
        destroyExplosionFxRenderer(renderer);
        make();
        syncExplosionFxRenderer(renderer, 0.0);
        const ExplosionFxEvent e = event_at(0.0F, radius);
        ASSERT_TRUE(submitExplosionFxEvent(renderer, 2, &e));
        LightingUniform u{};
        ASSERT_EQ(applyExplosionFxLights(renderer, reinterpret_cast<std::uint8_t*>(&u)), 1U);
        // Radius 4 gives √4 × 12 = 24, below the limit. Radius 25 gives 60, which is cut to 40.
        EXPECT_EQ(u.lights[0].intensity, radius == 4.0F ? 24.0F : 40.0F);
    }
}

TEST_F(Explosions, ReducedFlashStartsDarkAndStaysBelowTwelvePercent) {
    make(1);
    EXPECT_EQ(line, "[explosion-fx] accessibility=1 eventCapacity=64\n");
    syncExplosionFxRenderer(renderer, 0.0);
    const ExplosionFxEvent e = event_at(0.0F, 4.0F);
    ASSERT_TRUE(submitExplosionFxEvent(renderer, 2, &e));
    EXPECT_EQ(explosion_fx_instances(renderer)[0].accessibility, 1U);
    float previous = -1.0F;
    for (double t : {0.0, 0.03, 0.06, 0.09, 0.12, 0.2, 0.3}) {
        syncExplosionFxRenderer(renderer, t);
        LightingUniform u{};
        // The light is still added at time 0, when its intensity is zero, so a dark light takes up
        // a slot.
        ASSERT_EQ(applyExplosionFxLights(renderer, reinterpret_cast<std::uint8_t*>(&u)), 1U);
        const float fade = 1.0F - static_cast<float>(t) / 0.46F;
        const float normal = 24.0F * fade * fade;
        const float s = std::fmin(static_cast<float>(t) / 0.12F, 1.0F);
        // The undamped light fades as 24 × (1 - t / 0.46)². Reduced flash multiplies it by a
        // smooth ramp over the first 0.12 s and by 0.12. At t = 0.06 the fade leaves about 18.15,
        // the ramp is 0.5, and the result is about 1.09.
        EXPECT_NEAR(u.lights[0].intensity, normal * s * s * (3 - 2 * s) * 0.12F, 1e-5) << t;
        EXPECT_LE(u.lights[0].intensity, 0.12F * normal + 1e-6F) << t;
        if (t == 0.0) {
            EXPECT_EQ(u.lights[0].intensity, 0.0F);
        }
        // Intensity may only rise while the ramp runs. After 0.12 s the ramp stays at 1 and the
        // fade alone lowers the light, so the check stops there.
        if (t <= 0.12) {
            EXPECT_GE(u.lights[0].intensity, previous) << t;
        }
        previous = u.lights[0].intensity;
    }
}

TEST_F(Explosions, SeedsDirectionsAndTheRecordLayout) {
    make();
    ExplosionFxEvent e = event_at(1.0F, 600.0F, 0);
    e.direction[1] = 0.0F;
    ASSERT_TRUE(submitExplosionFxEvent(renderer, 1, &e));
    const ExplosionFxInstance& in = explosion_fx_instances(renderer)[0];
    // A seed of 0 is replaced by a non-zero one before it reaches the record.
    EXPECT_EQ(in.seed, 0x3d7648d5U);
    // The fourth components carry scalars: radius here, age after the direction and duration after
    // the velocity. The submitted radius of 600 is limited to 512.
    EXPECT_EQ(in.positionRadius[3], 512.0F);
    EXPECT_EQ(in.directionAge[1], 1.0F);  // a zero direction points up
    EXPECT_EQ(in.velocityDuration[3], 1.05F);
    EXPECT_EQ(in.kind, 1U);
}

TEST_F(Explosions, TheClockSteppingBackKeepsAgesAndEarlyEventsTakeTheFirstFrame) {
    make();
    const ExplosionFxEvent e = event_at(0.0F, 1.0F);
    ASSERT_TRUE(submitExplosionFxEvent(renderer, 3, &e));  // before any frame time
    syncExplosionFxRenderer(renderer, 50.0);
    // An event submitted before the first sync starts its age at that frame, so it is 0 and not 50
    // seconds old.
    EXPECT_EQ(explosion_fx_instances(renderer)[0].directionAge[3], 0.0F);
    syncExplosionFxRenderer(renderer, 50.5);
    EXPECT_EQ(explosion_fx_instances(renderer)[0].directionAge[3], 0.5F);
    // A backward step adds no age but becomes the new base. The next sync, from 40.5 to 41.0,
    // therefore adds 0.5 and brings the age to 1.0.
    syncExplosionFxRenderer(renderer, 40.5);
    EXPECT_EQ(explosion_fx_instances(renderer)[0].directionAge[3], 0.5F);
    syncExplosionFxRenderer(renderer, 41.0);
    EXPECT_EQ(explosion_fx_instances(renderer)[0].directionAge[3], 1.0F);
    // A frame time that is not a number leaves the ages alone.
    syncExplosionFxRenderer(renderer, NAN);
    EXPECT_EQ(explosion_fx_instances(renderer)[0].directionAge[3], 1.0F);
}

// Frame times and steps are binary fractions, so every expected clock value is exact.
TEST(ExplosionClock, TheCapHoldsBackOnlyTheExcessOfALongFrame) {
    // One sequence of frame times and the clock value expected after each. The first frame sets
    // the clock directly, and a cap of 0 means no limit. In the last case 10 to 11 advances only
    // 0.125, to 10.125; going back to 10.5 subtracts the full 0.5, giving 9.625; the next 0.125
    // gives 9.75.
    struct Case {
        const char* name;
        double cap;
        std::vector<double> frames;
        std::vector<double> clock;
    };
    const Case cases[] = {
        {"no cap follows the frame time",
         0.0,
         {10.0, 10.25, 11.0, 10.5},
         {10.0, 10.25, 11.0, 10.5}},
        {"slow frames step by the cap",
         0.125,
         {10.0, 10.5, 11.0, 11.25},
         {10.0, 10.125, 10.25, 10.375}},
        {"frames within the cap pass whole",
         0.125,
         {10.0, 10.0625, 10.1875, 10.3125},
         {10.0, 10.0625, 10.1875, 10.3125}},
        {"a clock going back passes whole",
         0.125,
         {10.0, 11.0, 10.5, 10.625},
         {10.0, 10.125, 9.625, 9.75}},
    };
    for (const Case& c : cases) {
        // The clock keeps state between frames, so each case starts with a fresh one.
        ExplosionFxClock clock{};
        ASSERT_EQ(c.frames.size(), c.clock.size()) << c.name;
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(advance_explosion_fx_clock(&clock, c.frames[i], c.cap), c.clock[i])
                << c.name << " frame " << i;
    }
    ExplosionFxClock clock{};
    EXPECT_EQ(advance_explosion_fx_clock(&clock, 2.0, 0.125), 2.0);
    // The caller gets the bad value back, while the stored state is kept for the next frame.
    EXPECT_TRUE(std::isnan(advance_explosion_fx_clock(&clock, NAN, 0.125)));
    // A frame time that is not a number leaves the clock where it was.
    EXPECT_EQ(advance_explosion_fx_clock(&clock, 2.0625, 0.125), 2.0625);
    // Without a clock the frame time is passed through and the cap has no effect.
    EXPECT_EQ(advance_explosion_fx_clock(nullptr, 3.0, 0.125), 3.0);
}

// A software renderer taking a quarter of a second a frame: aged by the frame time a kinetic
// burst is gone after five frames; on the capped clock it lives its 1.1 s as 71 recorded frames.
TEST_F(Explosions, ABurstOnSlowFramesLivesItsDurationInRecordedFrames) {
    constexpr double kCap = 0.015625;
    constexpr double kFrame = 0.25;
    make();
    // The second renderer ages by the raw frame time for comparison. It needs its own stream so
    // that the two do not write over each other's records.
    std::vector<std::uint8_t> raw_stream(kExplosionFxInstanceStreamBytes);
    ExplosionFxRenderer* raw = create_explosion_fx_renderer_on_memory(raw_stream.data(), 0);
    ASSERT_NE(raw, nullptr);
    ExplosionFxClock clock{};
    // Both renderers are synced to 0 before the event is submitted, so the two copies start at the
    // same age.
    syncExplosionFxRenderer(renderer, advance_explosion_fx_clock(&clock, 0.0, kCap));
    syncExplosionFxRenderer(raw, 0.0);
    const ExplosionFxEvent e = event_at(0.0F, 4.0F);
    ASSERT_TRUE(submitExplosionFxEvent(renderer, 0, &e));
    ASSERT_TRUE(submitExplosionFxEvent(raw, 0, &e));
    ExplosionFxTelemetry raw_telemetry{};
    for (int frame = 1; frame <= 71; ++frame) {
        const double now = kFrame * frame;
        syncExplosionFxRenderer(renderer, advance_explosion_fx_clock(&clock, now, kCap));
        syncExplosionFxRenderer(raw, now);
        getExplosionFxTelemetry(&raw_telemetry, raw);
        if (frame == 4) {
            EXPECT_EQ(raw_telemetry.live, 1U);
        }
        // Raw time is 4 × 0.25 = 1.0 at frame 4, still under 1.1, and 1.25 at frame 5, past it.
        if (frame == 5) {
            EXPECT_EQ(raw_telemetry.live, 0U);
        }
        if (frame == 12) {
            ASSERT_EQ(telemetry().live, 1U);
            // Twelve steps of 0.015625 make an age of 0.1875, early enough for the light to be on.
            EXPECT_EQ(explosion_fx_instances(renderer)[0].directionAge[3], 0.1875F);
            LightingUniform u{};
            EXPECT_EQ(applyExplosionFxLights(renderer, reinterpret_cast<std::uint8_t*>(&u)), 1U);
        }
        // Seventy steps reach 1.09375, just short of the duration; the seventy-first reaches
        // 1.109375 and ends the burst.
        if (frame == 70) {
            EXPECT_EQ(telemetry().live, 1U);
        }
    }
    EXPECT_EQ(telemetry().live, 0U);
    EXPECT_EQ(telemetry().expired, 1U);
    destroyExplosionFxRenderer(raw);
}

// Matching is case-sensitive, and a null or unrecognised word falls back to mode 0.
TEST(ExplosionAccessibility, OnlyTheExactWordsSelectAMode) {
    EXPECT_EQ(explosion_fx_accessibility_mode("reduced-flash"), 1U);
    EXPECT_EQ(explosion_fx_accessibility_mode("reduced-intensity"), 2U);
    EXPECT_EQ(explosion_fx_accessibility_mode("Reduced-Flash"), 0U);
    EXPECT_EQ(explosion_fx_accessibility_mode(nullptr), 0U);
    EXPECT_EQ(explosion_fx_accessibility_mode(""), 0U);
}

TEST(ExplosionCapacity, ReserveExpireAndSnapshot) {
    ExplosionFxCapacity c{};
    explosionFxCapacityReset(&c);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(explosionFxCapacityTryReserve(&c));
    // Expiring more than is live takes only what is there: 5 requested from 3 leaves live at 0 and
    // expired at 3, with no wrap below zero. The peak keeps its high mark.
    explosionFxCapacityExpire(&c, 5);
    ExplosionFxCapacity snapshot{};
    explosionFxCapacitySnapshot(&snapshot, &c);
    EXPECT_EQ(snapshot.live, 0U);
    EXPECT_EQ(snapshot.expired, 3U);
    EXPECT_EQ(snapshot.peak, 3U);
    // The fields start at 1 so that the zero capacity shows the struct is written even when the
    // renderer is null.
    ExplosionFxTelemetry none{1, 1, 1, 1, 1, 1};
    getExplosionFxTelemetry(&none, nullptr);
    EXPECT_EQ(none.capacity, 0U);
}

}  // namespace
}  // namespace explosion_fx_test
}  // namespace drav_native
