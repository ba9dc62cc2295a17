// The follow filter against the 1/60 s reference, the clear-path clamp and the camera volumes.

#include "drav_game_product/world_presentation/camera.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>

namespace camera_test {

namespace {

namespace wp = drav_game_product::world_presentation;
using wp::Vec3f;

std::map<int, double> reference_follow(double rate, double speed, int steps) {
    const auto result = drav_test::run_python(
        "camera_follow.py", {std::to_string(rate), std::to_string(speed), std::to_string(steps)});
    EXPECT_EQ(result.status, 0) << result.err;
    std::map<int, double> out;
    std::istringstream lines(result.out);
    int step = 0;
    double value = 0;
    while (lines >> step >> value)
        out[step] = value;
    return out;
}

// Samples a target moving at 10 m/s along x at `hz` for two seconds; the output at each sample.
std::map<int, float> follow_at(int hz, float rate) {
    wp::MovingTargetFilter filter;
    std::optional<Vec3f> output;
    std::map<int, float> out;  // keyed by the 1/60 s step of the instant
    const float dt = 1.0f / static_cast<float>(hz);
    for (int i = 0; i <= 2 * hz; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(hz);
        const Vec3f target{10.0f * t, 2.0f, -3.0f};
        output = filter.sample(output, target, dt, rate, true);
        if ((i * 60) % hz == 0) out[i * 60 / hz] = (*output)[0];
    }
    return out;
}

TEST(MovingTargetFilter, MatchesTheSixtyHertzReferenceAtEverySampleRate) {
    const auto reference = reference_follow(20.0, 10.0, 120);
    ASSERT_EQ(reference.size(), 120u);
    for (const int hz : {30, 60, 120}) {
        const auto got = follow_at(hz, 20.0f);
        int compared = 0;
        for (const auto& [step, value] : got) {
            if (step == 0) continue;
            EXPECT_NEAR(value, reference.at(step), 1e-4) << hz << " Hz, step " << step;
            ++compared;
        }
        EXPECT_EQ(compared, hz == 30 ? 60 : 120);
    }
    // Settled lag at rate 20: v (1/rate - 1/60) = 10 / 30.
    const auto got = follow_at(60, 20.0f);
    EXPECT_NEAR(20.0f - got.at(120), 0.3333f, 1e-4);
}

TEST(MovingTargetFilter, FirstSampleDegenerateStepsAndRateBounds) {
    wp::MovingTargetFilter filter;
    const Vec3f a{1, 2, 3};
    EXPECT_EQ(filter.sample(std::nullopt, a, 0.016f, 20.0f, true), a);
    EXPECT_TRUE(filter.has_last_target);
    EXPECT_EQ(filter.last_target, a);

    const Vec3f previous{0, 0, 0};
    const Vec3f b{5, 5, 5};
    for (const float dt : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(filter.sample(previous, b, dt, 20.0f, true), previous) << dt;
        EXPECT_EQ(filter.last_target, a) << "the memory stays for dt " << dt;
    }
    EXPECT_EQ(filter.sample(previous, b, 0.016f, 60.0f, true), b);
    EXPECT_EQ(filter.sample(previous, b, 0.016f, 240.0f, true), b);
    EXPECT_EQ(filter.sample(previous, b, 0.016f, 0.0f, true), previous);
    // Without compensation: a plain clamped blend.
    const Vec3f half = filter.sample(previous, Vec3f{4, 0, -2}, 0.025f, 20.0f, false);
    EXPECT_FLOAT_EQ(half[0], 2.0f);
    EXPECT_FLOAT_EQ(half[2], -1.0f);
    EXPECT_EQ(filter.sample(previous, Vec3f{4, 0, -2}, 1.0f, 20.0f, false), (Vec3f{4, 0, -2}));
}

TEST(ClearPath, ClampTable) {
    const Vec3f pivot{0, 0, 0};
    const Vec3f eye{0, 0, -10};
    struct Case {
        float fraction;
        float t;
    };
    for (const Case c : {Case{0.5f, 0.375f}, Case{0.05f, 0.03f}, Case{0.0f, 0.03f},
                         Case{0.999f, 1.0f}, Case{1.0f, 1.0f}, Case{0.9f, 0.775f},
                         Case{std::numeric_limits<float>::quiet_NaN(), 0.03f}}) {
        const Vec3f got = wp::clear_path_point(pivot, eye, c.fraction);
        EXPECT_FLOAT_EQ(got[2], -10.0f * c.t) << c.fraction;
        EXPECT_EQ(got[0], 0.0f);
    }
    // Within a millimetre of the pivot the eye stays wherever the sweep stopped.
    const Vec3f close{0.0005f, 0, 0};
    EXPECT_EQ(wp::clear_path_point(pivot, close, 0.0f), close);
    // No arena, no scratch: the desired eye.
    wp::CameraRig rig;
    EXPECT_EQ(rig.clamp_to_clear_path(nullptr, pivot, eye), eye);
}

arena_data::ArenaCameraVolume volume_at(float cx, float cz, std::int32_t priority) {
    arena_data::ArenaCameraVolume v;
    v.center_x = static_cast<std::int32_t>(cx);
    v.center_z = static_cast<std::int32_t>(cz);
    v.center_y = 10;
    v.half_extent_x = 40;
    v.half_extent_y = 40;
    v.half_extent_z = 40;
    v.blend_distance = 20;
    v.priority = priority;
    v.boom_height = 9;
    v.boom_distance = 30;
    v.look_ahead = 44;
    v.target_height = 5;
    return v;
}

TEST(CameraVolumes, EqualPrioritiesKeepTheFirstUnlessTheSecondWeighsMore) {
    arena_data::PreparedArenaData arena;
    // Both contain the origin: equal weight 1, the first stays.
    arena.camera_volumes = {volume_at(0, 0, 3), volume_at(10, 0, 3)};
    EXPECT_EQ(wp::select_camera_volume(&arena, {0, 10, 0}), &arena.camera_volumes[0]);
    // The point lies outside the first (weight 0.5) and inside the second: the second wins.
    EXPECT_EQ(wp::select_camera_volume(&arena, {50, 10, 0}), &arena.camera_volumes[1]);
    // A higher priority wins even with a smaller weight.
    arena.camera_volumes = {volume_at(10, 0, 3), volume_at(0, 0, 4)};
    EXPECT_EQ(wp::select_camera_volume(&arena, {50, 10, 0}), &arena.camera_volumes[1]);
    // Nothing near: none; no arena: none.
    EXPECT_EQ(wp::select_camera_volume(&arena, {500, 10, 0}), nullptr);
    EXPECT_EQ(wp::select_camera_volume(nullptr, {0, 0, 0}), nullptr);
}

TEST(CameraVolumes, EnvironmentFramesOnlyAlongTheForward) {
    auto v = volume_at(0, 0, 1);
    v.forward_x = 0;
    v.forward_z = 5;
    v.hysteresis_milliseconds = 400;
    const Vec3f p{0, 10, 0};
    // Heading with the forward: framing, boom straight back.
    auto env = wp::camera_environment(v, p, {0, 0, 1});
    ASSERT_TRUE(env.framing);
    EXPECT_FLOAT_EQ(env.framing->boom_x, 0.0f);
    EXPECT_FLOAT_EQ(env.framing->boom_z, -28.0f);  // clamped to the box less 12 m
    EXPECT_FLOAT_EQ(env.framing->boom_height, 9.0f + 0.7f * 2.0f);
    EXPECT_EQ(*env.forward, (Vec3f{0, 0, 1}));
    EXPECT_FLOAT_EQ(*env.hysteresis_seconds, 0.4f);
    EXPECT_FLOAT_EQ(env.weight, 1.0f);
    // Heading away (F.D = 0.34 < 0.35) and bidirectional: weight, look-ahead and height only.
    const float s = std::sqrt(1.0f - 0.34f * 0.34f);
    for (const bool bidirectional : {false, true}) {
        auto w = v;
        w.bidirectional = bidirectional;
        const Vec3f f = bidirectional ? Vec3f{0, 0, 1} : Vec3f{s, 0, 0.34f};
        env = wp::camera_environment(w, p, f);
        EXPECT_FALSE(env.framing);
        EXPECT_FALSE(env.forward);
        EXPECT_FLOAT_EQ(env.weight, 1.0f);
        EXPECT_FLOAT_EQ(env.look_ahead, 44.0f);
        EXPECT_FLOAT_EQ(env.target_height, 5.0f);
        EXPECT_EQ(env.lateral_nudge, (Vec3f{0, 0, 0}));
    }
    // Without a forward there is no framing either.
    v.forward_z.reset();
    EXPECT_FALSE(wp::camera_environment(v, p, {0, 0, 1}).framing);
}

TEST(CameraVolumes, HangarCombatVolumesPullTowardTheirCentreLine) {
    auto v = volume_at(0, 0, 1);
    v.half_extent_x = 100;
    v.half_extent_z = 100;
    v.forward_x = 0;
    v.forward_z = 1;
    v.profile = "hangar-combat-west";
    // The subject 50 m right of the centre line: L = (-50, 0, 0), limited to 18 for the boom
    // and 6 for the nudge.
    const Vec3f p{50, 10, 0};
    auto env = wp::camera_environment(v, p, {0, 0, 1});
    ASSERT_TRUE(env.framing);
    EXPECT_FLOAT_EQ(env.framing->boom_x, -18.0f);
    EXPECT_FLOAT_EQ(env.framing->boom_z, -30.0f);
    EXPECT_FLOAT_EQ(env.lateral_nudge[0], 6.0f);
    // A volume of another profile has no pull.
    v.profile = "hangar-combat";
    env = wp::camera_environment(v, p, {0, 0, 1});
    EXPECT_FLOAT_EQ(env.framing->boom_x, 0.0f);
    EXPECT_FLOAT_EQ(env.lateral_nudge[0], 0.0f);
}

TEST(CameraVolumes, FarPlane) {
    EXPECT_EQ(wp::camera_far_plane(nullptr), 5000.0f);
    arena_data::PreparedArenaData arena;
    arena.tile_size = 10;
    arena.spatial.chunk_size_cells = 16;
    arena.spatial.chunks_wide = 12;
    arena.spatial.chunks_high = 9;
    // E = 12 * 16 * 10 = 1920; 1.7320508 * 3840 + 160.
    EXPECT_FLOAT_EQ(wp::camera_far_plane(&arena), 1.7320508f * 3840.0f + 160.0f);
    arena.spatial.chunks_wide = 2;
    arena.spatial.chunks_high = 3;
    EXPECT_EQ(wp::camera_far_plane(&arena), 5000.0f);
}

}  // namespace

}  // namespace camera_test
