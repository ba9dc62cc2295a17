/*
 * Checks the title screen's looping camera flight: its timing, holds, log lines, lighting, poses
 * and the rules for when a camera exists. Most tests go through a small driver that feeds frame
 * times to a real frontend and then read its cinematic state, while the lighting, far clip and
 * pose tests call title_shot directly. A flight test opens with a zero-length frame, which starts
 * the first shot without advancing it. Later steps build on the time already run, so the order of
 * runs inside a test matters.
 */
#include "frontend_test_support.h"

#include "drav_core/bits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace title_cinematic_test {

namespace {

using drav_game_product::frontend::FrontendScreen;
using drav_game_product::frontend::GameFrontend;
using drav_game_product::frontend::TitleArena;
using drav_game_product::frontend::TitleShotRecord;
namespace camera = drav_game_product::frontend::camera;

// Only the address matters: a different address restarts the flight even when the arena's
// dimensions are the same.
const int kArenaIdentity = 0;
// rift-crucible: 64 x 48 cells of 16 units.
constexpr TitleArena kRift{&kArenaIdentity, 64, 48, 16};

// Keeps one frontend alive across frames, so shot time, holds and pending logs carry over. A fresh
// Driver is a fresh flight.
struct Driver {
    GameFrontend f;
    void frame(float dt, const TitleArena& arena = kRift) {
        (void)f.update(frontend_test::FrameInput{}.frame(), dt, arena);
    }
    // Runs whole frames of `dt` until `seconds` have passed.
    // Frames of 1/16 s add up exactly in binary32.
    void run(float seconds, float dt = 0.0625f) {
        // The half-frame margin keeps rounding in t from adding or dropping a frame. When seconds
        // is no multiple of dt the nearest whole count runs: 2.4 at 1/16 gives 38 frames, or 2.375
        // s.
        for (float t = 0.0f; t + dt / 2 < seconds; t += dt)
            frame(dt);
    }
    // Frames of 1/16 s until `done` holds; false after 2000 frames.
    template <typename Done>
    bool until(Done done) {
        // 2000 frames are 125 s, enough for several loops even with the holds. The condition is
        // tested before each frame, so one that already holds costs no time.
        for (int i = 0; i < 2000; ++i) {
            if (done()) return true;
            frame(0.0625f);
        }
        return false;
    }
    const auto& c() const { return f.title_cinematic; }
};

TEST(TitleCinematic, FrameTimesAreClampedAndNonFiniteOnesCountAsZero) {
    struct Case {
        float dt;
        float advanced;
    };
    // A frame may advance the shot by 0.1 s at most and never backwards. NaN and infinity must
    // count as zero, since adding either would spoil the shot clock for good.
    const Case cases[] = {{0.5f, 0.1f},
                          {0.05f, 0.05f},
                          {-1.0f, 0.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {std::numeric_limits<float>::infinity(), 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        Driver d;
        d.frame(0.0f);
        d.frame(c.dt);
        EXPECT_EQ(d.c().shot, 0);
        EXPECT_FLOAT_EQ(d.c().shot_seconds, c.advanced);
    }
}

TEST(TitleCinematic, TheLoopReturnsToTheOverviewAfterThirtySixAndAHalfSeconds) {
    Driver d;
    d.frame(0.0f);
    // 159 frames stop one frame short of the 10 s overview, and the next frame must switch shots.
    // The same pattern closes the loop: 10 + 25 + 1.4375 s is still shot 4, and one more frame
    // makes 36.5 s and wraps to shot 0 with a clock of exactly zero.
    d.run(9.9375f);
    EXPECT_EQ(d.c().shot, 0);
    d.run(0.0625f);
    EXPECT_EQ(d.c().shot, 1);
    d.run(25.0f);
    EXPECT_EQ(d.c().shot, 4);
    d.run(1.4375f);
    EXPECT_EQ(d.c().shot, 4);
    d.run(0.0625f);
    EXPECT_EQ(d.c().shot, 0);
    EXPECT_EQ(d.c().shot_seconds, 0.0f);
    // Without an acceptance mode the time scale does nothing.
    Driver scaled;
    scaled.f.showcase.reset();
    scaled.frame(0.0f);
    scaled.run(1.0f);
    EXPECT_NEAR(scaled.c().shot_seconds, 1.0f, 1e-4f);
}

TEST(TitleCinematic, TheShowcaseHoldsTwiceOnEveryLoopAndLogsEachCaptureOnce) {
    Driver d;
    d.f.showcase = GameFrontend::Showcase{1.0f, false};
    d.frame(0.0f);
    std::vector<std::string> captures;
    const auto collect = [&] {
        // Drains the pending captures, as each call takes one line and an empty result ends the
        // loop.
        while (auto line = d.f.take_title_acceptance_capture_log())
            captures.push_back(*line);
    };
    // The second pass shows that both holds arm again after the flight wraps.
    for (int loop = 0; loop < 2; ++loop) {
        SCOPED_TRACE(loop);
        ASSERT_TRUE(d.until([&] { return d.c().overview_hold_seconds > 0.0f; }));
        collect();
        EXPECT_EQ(d.c().shot, 0);
        EXPECT_FLOAT_EQ(d.c().shot_seconds, 5.0f);
        EXPECT_FLOAT_EQ(d.c().overview_hold_seconds, 3.0f);
        int held = 0;
        // The cap of 1000 frames turns a hold that never ends into a failed count instead of a
        // hang.
        while (d.c().overview_hold_seconds > 0.0f && held < 1000) {
            d.frame(0.0625f);
            ++held;
            // The frame that ends the hold is left out, because the shot clock need not stand
            // still there.
            if (d.c().overview_hold_seconds > 0.0f) {
                EXPECT_FLOAT_EQ(d.c().shot_seconds, 5.0f);
            }
        }
        EXPECT_EQ(held, 48);  // 3.0 s
        ASSERT_TRUE(d.until([&] { return d.c().reveal_hold_seconds > 0.0f; }));
        collect();
        EXPECT_EQ(d.c().shot, 3);
        // 1.4 s is no multiple of 1/16, so the clock must be set to the hold point itself: the
        // crossing frame alone would leave it at 1.4375. The hold also starts with its full
        // second.
        EXPECT_FLOAT_EQ(d.c().shot_seconds, 1.4f);
        EXPECT_FLOAT_EQ(d.c().reveal_hold_seconds, 1.0f);
        held = 0;
        while (d.c().reveal_hold_seconds > 0.0f && held < 1000) {
            d.frame(0.0625f);
            ++held;
        }
        EXPECT_EQ(held, 16);  // 1.0 s
        ASSERT_TRUE(d.until([&] { return d.c().shot == 0; }));
        collect();
    }
    // The comparison is exact and ordered, so a missing, repeated or swapped capture fails.
    // Progress 0.5 is 5 s of the 10 s overview.
    const std::vector<std::string> expected{
        "[title-cinematic] capture=tactical_overview progress=0.5 dwellSeconds=3.0",
        "[title-cinematic] capture=hull_reveal progress=0.2 dwellSeconds=1.0",
        "[title-cinematic] capture=tactical_overview progress=0.5 dwellSeconds=3.0",
        "[title-cinematic] capture=hull_reveal progress=0.2 dwellSeconds=1.0",
    };
    EXPECT_EQ(captures, expected);
}

TEST(TitleCinematic, EachShotStartIsLoggedOnceWithAnAcceptanceMode) {
    Driver d;
    d.f.showcase = GameFrontend::Showcase{1.0f, false};
    d.frame(0.0f);
    EXPECT_EQ(d.f.take_title_acceptance_shot_log(),
              "[title-cinematic] shot=tactical_overview index=1/5 ship=false lighting=0.035 "
              "nearClip=2.0");
    // Taking the log clears it, so the same shot start can't be reported twice.
    EXPECT_FALSE(d.f.take_title_acceptance_shot_log());
    d.run(5.0f);
    d.run(3.0f);  // the overview hold
    // The rest of the overview takes 5 s and the next two shots 9 s each, which lands on the start
    // of shot 3.
    d.run(5.0f + 9.0f + 9.0f);
    EXPECT_EQ(d.c().shot, 3);
    // Only the latest pending shot is kept.
    EXPECT_EQ(d.f.take_title_acceptance_shot_log(),
              "[title-cinematic] shot=hull_reveal index=4/5 ship=true lighting=0.035 "
              "nearClip=0.5");
    // Another arena restarts the flight and its log history.
    const int other = 0;
    // No time passes in this frame, so the return to shot 0 can come only from the new identity.
    d.frame(0.0f, TitleArena{&other, 64, 48, 16});
    EXPECT_EQ(d.c().shot, 0);
    EXPECT_TRUE(d.f.take_title_acceptance_shot_log().has_value());
    // Off the title nothing is taken.
    d.f.set_screen(FrontendScreen::LanServers);
    EXPECT_FALSE(d.f.take_title_acceptance_capture_log());
}

TEST(TitleCinematic, LightingFadesOverTheFirstAndLastQuarterOfAShot) {
    struct Case {
        float progress;
        float lighting;
    };
    // Light is full from progress 0.24 to 0.76 and 0.035 at both ends. Progress 0.12 is halfway up
    // the ramp: 0.035 + 0.965 * 0.5 = 0.5175.
    const Case cases[] = {{0.0f, 0.035f}, {1.0f, 0.035f}, {0.24f, 1.0f},
                          {0.5f, 1.0f},   {0.76f, 1.0f},  {0.12f, 0.035f + 0.965f * 0.5f}};
    for (std::uint8_t order = 0; order < 4; ++order) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << int(order) << " at " << c.progress);
            EXPECT_NEAR(
                drav_game_product::frontend::title_shot(order, c.progress, 0.0f, false, kRift)
                    .lighting,
                c.lighting, 1e-6f);
        }
    }
    // Shot 4 has no ramp and stays at the low level even at its middle. The check after it shows
    // that a true fourth argument gives full light at progress 0.
    EXPECT_EQ(drav_game_product::frontend::title_shot(4, 0.5f, 0.0f, false, kRift).lighting,
              0.035f);
    EXPECT_EQ(drav_game_product::frontend::title_shot(0, 0.0f, 0.0f, true, kRift).lighting, 1.0f);
}

// The far clip is 3.4641016 * M + 160 but at least 10000. A side of 2840 gives about 9998, so the
// floor still applies, while 2900 gives about 10206.
TEST(TitleCinematic, FarClipFollowsTheArenasLargerSide) {
    struct Case {
        std::uint32_t width_cells;
        float far_clip;
    };
    // One-unit cells, so the larger side M is the width.
    const Case cases[] = {{100, 10000.0f},
                          {2840, 10000.0f},
                          {2900, 3.4641016f * 2900.0f + 160.0f},
                          {6000, 3.4641016f * 6000.0f + 160.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width_cells);
        const TitleArena arena{&kArenaIdentity, c.width_cells, 10, 1};
        EXPECT_NEAR(drav_game_product::frontend::title_shot(0, 0.0f, 0.0f, false, arena).far_clip,
                    c.far_clip, c.far_clip * 1e-6f);
    }
}

TEST(TitleCinematic, ShotPosesAgreeWithTheBinary32Oracle) {
    std::ifstream in(DRAV_TITLE_POSES_ORACLE);
    ASSERT_TRUE(in) << DRAV_TITLE_POSES_ORACLE;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // Read as int because extracting into a std::uint8_t would take a single character instead
        // of a number.
        int order = 0;
        int progress = 0;
        fields >> order >> progress;
        std::array<std::uint32_t, 7> expected{};
        // The seven words are hexadecimal bit patterns. std::hex stays set on a stream, so
        // std::dec puts it back after each word.
        for (auto& word : expected)
            fields >> std::hex >> word >> std::dec;
        const TitleShotRecord r = drav_game_product::frontend::title_shot(
            static_cast<std::uint8_t>(order), static_cast<float>(progress), 0.0f, false, kRift);
        const std::array<float, 7> got{r.eye.x,    r.eye.y,    r.eye.z,      r.target.x,
                                       r.target.y, r.target.z, r.fov_degrees};
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ here.
            EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(got[i]), expected[i])
                << "shot " << order << " progress " << progress << " value " << i;
        }
        ++rows;
    }
    // An empty or shortened file would otherwise pass with few or no comparisons.
    EXPECT_EQ(rows, 10);
}

TEST(TitleCinematic, TheTitleCameraIsTheShotRecordOnTheTitleOnly) {
    Driver d;
    EXPECT_FALSE(d.f.title_camera());
    d.frame(0.0f);
    const auto camera = d.f.title_camera();
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->up);
    EXPECT_EQ(camera->projection_offset, 0.0f);
    EXPECT_EQ(camera->eye, d.c().shot_record->eye);
    // The arena's larger side is 64 * 16 = 1024 units, which gives about 3707, so the 10000 floor
    // applies.
    EXPECT_EQ(camera->far_clip, 10000.0f);
    EXPECT_TRUE(camera->is_valid());
    d.f.set_screen(FrontendScreen::SystemsArchive);
    EXPECT_FALSE(d.f.title_camera());
    // Without a title arena the cinematic stops.
    d.f.set_screen(FrontendScreen::Title);
    (void)d.f.update(frontend_test::FrameInput{}.frame(), 0.1f, std::nullopt);
    EXPECT_FALSE(d.f.title_camera());
}

TEST(TitleCinematic, WaitingForResidencyHoldsTheFlightAndFadesTheSceneIn) {
    Driver d;
    d.frame(0.0f);
    // With the flag down, the shot clock stands still while wait_fade climbs to 0.24, the progress
    // at which lighting is full, and stops there.
    d.f.title_cinematic.title_residency_ready = false;
    for (int i = 0; i < 40; ++i)
        d.frame(0.1f);
    EXPECT_EQ(d.c().shot_seconds, 0.0f);
    EXPECT_FLOAT_EQ(d.c().wait_fade, 0.24f);
    EXPECT_NEAR(d.c().shot_record->lighting, 1.0f, 1e-6f);
    d.f.title_cinematic.title_residency_ready = true;
    d.frame(0.1f);
    EXPECT_FLOAT_EQ(d.c().wait_fade, 0.24f);  // kept until the progress catches up
    // The shot has now run 0.1 + 2.375 s, a progress of 0.2475. That is past 0.24, so wait_fade
    // can drop to zero without the scene going dark again.
    d.run(2.4f);
    EXPECT_EQ(d.c().wait_fade, 0.0f);
}

TEST(FormatLogFloat, WholeValuesGetOneDecimalOthersTheShortestText) {
    struct Case {
        float value;
        const char* text;
    };
    // Most fractions here have no exact binary32 value, so 0.2f printed with more digits would
    // show 0.200000003. The log lines compared above rely on the short form.
    const Case cases[] = {{1.0f, "1.0"}, {0.2f, "0.2"}, {0.035f, "0.035"},
                          {3.0f, "3.0"}, {0.0f, "0.0"}, {0.35f, "0.35"},
                          {0.5f, "0.5"}, {2.5f, "2.5"}, {-1.0f, "-1.0"}};
    for (const auto& c : cases)
        EXPECT_EQ(camera::format_log_float(c.value), c.text);
}

}  // namespace

}  // namespace title_cinematic_test
