// The camera rig suite's rules: the cockpit texts, the radar dots, the cannon sight paint, the
// clock and its stages, the residency cycles, the proof site and observer choices, the pass bits;
// and the run's state machine with its state lines.

#include "drav_scenarios/camera_rig.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace camera_rig_test {

namespace {

using namespace drav_game_product::acceptance;
using drav_presentation::UiPaintCommand;
using drav_presentation::UiPaintKind;

UiPaintCommand rectangle(std::uint64_t key, std::int32_t x, std::int32_t y, std::int32_t w,
                         std::int32_t h, float radius, float outline) {
    UiPaintCommand c;
    c.kind = UiPaintKind::Rectangle;
    c.corner_radius = radius;
    c.outline_width = outline;
    c.base.rect = {x, y, w, h};
    c.base.key = key;
    return c;
}

TEST(CameraRig, NoSignalFailsTheCockpitTextsButItsPrefixAloneDoesNot) {
    const std::vector<std::string_view> live{"SHIELD 100", "ARMOR 80", "CAP 55", "EMP RKT 2"};
    EXPECT_TRUE(cockpit_texts_live(live));
    auto with = live;
    with.push_back("NO SIGNAL");
    EXPECT_FALSE(cockpit_texts_live(with));
    with.back() = "NO SIGNAL - RELAY";
    EXPECT_FALSE(cockpit_texts_live(with));
    with.back() = "NO SIGNA";
    EXPECT_TRUE(cockpit_texts_live(with));
    const std::vector<std::string_view> kinetic{"SHIELD 1", "ARMOR 2", "CAP 3", "KINETIC RKT 4"};
    EXPECT_TRUE(cockpit_texts_live(kinetic));
    const std::vector<std::string_view> no_rocket{"SHIELD 1", "ARMOR 2", "CAP 3", "RKT 4"};
    EXPECT_FALSE(cockpit_texts_live(no_rocket));
    const std::vector<std::string_view> no_shield{"SHIELDS 1", "ARMOR 2", "CAP 3", "EMP RKT"};
    EXPECT_FALSE(cockpit_texts_live(no_shield));
}

TEST(CameraRig, RadarDotsAreFilledSixPixelRoundRectangles) {
    std::vector<UiPaintCommand> paints{
        rectangle(1, 0, 0, 6, 6, 3.0f, 0.0f), rectangle(2, 9, 9, 6, 6, 3.0f, 0.0f),
        rectangle(3, 0, 0, 6, 6, 3.0f, 1.0f),  // an outline
        rectangle(4, 0, 0, 6, 7, 3.0f, 0.0f), rectangle(5, 0, 0, 6, 6, 2.0f, 0.0f)};
    UiPaintCommand line = rectangle(6, 0, 0, 6, 6, 3.0f, 0.0f);
    line.kind = UiPaintKind::Line;
    paints.push_back(line);
    EXPECT_EQ(cockpit_radar_dot_count(paints), 2u);
}

TEST(CameraRig, TheSightPaintMustSitAtThePixelExactly) {
    const std::int32_t px = 700;
    const std::int32_t py = 380;
    struct Row {
        const char* name;
        std::int32_t x;
        std::int32_t y;
        std::optional<std::string_view> reason;
    };
    const std::vector<Row> rows{
        {"on the pixel", px - 52, py + 46, std::nullopt},
        {"one right", px - 51, py + 46, "published cannon sight lags the current hull/camera"},
        {"one up", px - 52, py + 45, "published cannon sight lags the current hull/camera"},
    };
    for (const Row& r : rows) {
        const std::vector<UiPaintCommand> paints{
            rectangle(400300, 0, 0, 3, 80, 0.0f, 0.0f),
            rectangle(kCannonSightKey, r.x, r.y, 104, 18, 0.0f, 0.0f)};
        EXPECT_EQ(check_cannon_sight(paints, px, py), r.reason) << r.name;
    }
    EXPECT_EQ(check_cannon_sight({}, px, py), "missing published cannon sight");
}

TEST(CameraRig, TheClockAdvancesByAtMostATenthOfASecond) {
    EXPECT_EQ(camera_rig_clock(1.0f, 0.016f), 1.0f + 0.016f);
    EXPECT_EQ(camera_rig_clock(1.0f, 0.25f), 1.0f + 0.1f);
    EXPECT_EQ(camera_rig_clock(1.0f, -0.5f), 1.0f);
    EXPECT_EQ(camera_rig_clock(1.0f, std::numeric_limits<float>::infinity()), 1.0f);
}

TEST(CameraRig, TheStagesRequestTheirViewsByTheClock) {
    struct Row {
        float t;
        std::uint8_t view;
        std::uint16_t pitch;
    };
    const std::vector<Row> rows{{0.0f, 2, 500}, {0.39f, 2, 500}, {0.4f, 3, 500},
                                {3.6f, 4, 500}, {5.2f, 0, 0},    {5.7f, 5, 500},
                                {6.2f, 6, 0},   {7.0f, 0, 0},    {-1.0f, 2, 500}};
    for (const Row& r : rows) {
        const auto stage = camera_rig_stage(r.t);
        ASSERT_TRUE(stage) << r.t;
        EXPECT_EQ(stage->view, r.view) << r.t;
        EXPECT_EQ(stage->cannon_pitch, r.pitch) << r.t;
    }
    EXPECT_TRUE(camera_rig_stage(1.0f)->relocate);
    EXPECT_TRUE(camera_rig_stage(6.5f)->cycle_observer);
    EXPECT_FALSE(camera_rig_stage(7.4f));
    EXPECT_EQ(camera_rig_stage(std::numeric_limits<float>::quiet_NaN())->view, 2);
}

TEST(CameraRig, ResidencyNeedsTwelveConsecutiveFramesPerHalf) {
    CockpitResidency r;
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(r.observe(true, false, 3));
    EXPECT_FALSE(r.observe(false, true, 3));  // not the expected view: restart
    EXPECT_EQ(r.held, 0);
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(r.observe(true, false, 3));
    EXPECT_EQ(r.observe(true, false, 3),
              "[camera] cockpit residency cycle=1 view=cockpit panels=3 validatedFrames=12");
    EXPECT_TRUE(r.expects_chase);
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(r.observe(false, true, 0));
    EXPECT_EQ(r.observe(false, true, 0),
              "[camera] cockpit residency cycle=1 view=chase panels=0 validatedFrames=12");
    EXPECT_EQ(r.cycles, 1);
    r.cycles = 10;
    EXPECT_FALSE(r.observe(true, false, 3));
    EXPECT_EQ(r.held, 0);
}

TEST(CameraRig, EqualProofSitesTakeTheFirstInRowMajorOrder) {
    // Grid 10 × 8: centre (5, 4). (4, 4) and (5, 3) and (6, 4) are all at distance 1.
    const std::vector<ProofSite> sites{{0, 0}, {5, 3}, {4, 4}, {6, 4}, {9, 7}};
    EXPECT_EQ(choose_proof_site(sites, 10, 8), 1u);
    EXPECT_FALSE(choose_proof_site({}, 10, 8));
}

TEST(CameraRig, ObserverCyclingNeedsAnotherShip) {
    const std::vector<std::uint8_t> one{3};
    EXPECT_FALSE(next_observer_subject(one, 3));
    const std::vector<std::uint8_t> three{1, 3, 7};
    EXPECT_EQ(next_observer_subject(three, 3), 7);
    EXPECT_EQ(next_observer_subject(three, 7), 1);
    EXPECT_FALSE(next_observer_subject({}, 0));
}

TEST(CameraRig, ThePassNeedsEveryBitButItsOwn) {
    EXPECT_TRUE(camera_rig_may_pass(0xEFF));
    EXPECT_FALSE(camera_rig_may_pass(0xFFF));  // already passed: the line comes once
    EXPECT_FALSE(camera_rig_may_pass(0xEFE));
    EXPECT_FALSE(camera_rig_may_pass(0x6FF));  // no cockpit exit
    EXPECT_TRUE(camera_rig_may_pass(0xFEFF));  // bits above the twelve are not read
}

using PlacementPass = MotionPlacement;
using Placement = std::expected<MotionPlacement, std::string_view>;

TEST(CameraRig, ThePlanFollowsTheClockThenTheCyclesThenTheMotionRun) {
    CameraRigAcceptance rig;
    // The clock stages: 0.05 s after the start is the target-focus view, with the relocation
    // once the clock is in the tactical stage and not yet done.
    auto c = rig.plan(0.05f);
    EXPECT_EQ(c.view, 2);
    EXPECT_EQ(c.cannon_pitch, 500);
    EXPECT_FALSE(c.relocate);
    rig.elapsed = 0.45f;
    c = rig.plan(0.0f);
    EXPECT_EQ(c.view, 3);
    EXPECT_TRUE(c.relocate);
    rig.relocated = true;
    EXPECT_FALSE(rig.plan(0.0f).relocate);
    rig.elapsed = 6.3f;
    c = rig.plan(0.0f);
    EXPECT_EQ(c.view, 6);
    EXPECT_EQ(c.cannon_pitch, 0);
    EXPECT_TRUE(c.cycle_observer);

    // The residency cycles from 7.4 s: cockpit with the cannon up, then chase with it down.
    rig.elapsed = 7.4f;
    c = rig.plan(0.0f);
    EXPECT_EQ(c.view, 4);
    EXPECT_EQ(c.cannon_pitch, 500);
    rig.residency.expects_chase = true;
    c = rig.plan(0.0f);
    EXPECT_EQ(c.view, 0);
    EXPECT_EQ(c.cannon_pitch, 0);

    // The motion run in the cockpit once ten cycles are done.
    rig.residency.cycles = 10;
    struct Row {
        std::uint16_t samples;
        bool vertical;
        std::int8_t forward;
        std::int8_t yaw;
    };
    for (const Row& r :
         {Row{0, true, 0, 0}, Row{59, true, 0, 0}, Row{60, false, 1, 1}, Row{149, false, 1, 1},
          Row{150, false, 1, -1}, Row{239, false, 1, -1}, Row{240, false, 0, 0}}) {
        rig.motion.samples = r.samples;
        c = rig.plan(0.016f);
        EXPECT_EQ(c.view, 4) << r.samples;
        EXPECT_EQ(c.vertical_thrust, r.vertical) << r.samples;
        EXPECT_EQ(c.forward, r.forward) << r.samples;
        EXPECT_EQ(c.yaw, r.yaw) << r.samples;
    }

    // One second in the cockpit after the motion passed, then chase from then on.
    rig.motion.passed = true;
    for (int frame = 0; frame < 9; ++frame)
        EXPECT_EQ(rig.plan(0.1f).view, 4) << frame;
    c = rig.plan(0.25f);  // clamped to 0.1: the hold reaches 1.0
    EXPECT_EQ(c.view, 0);
    EXPECT_EQ(c.cannon_pitch, 0);
    EXPECT_FALSE(c.vertical_thrust);
    EXPECT_EQ(rig.plan(0.0f).view, 0);
}

// 240 samples of distinct frames: the ship climbs 0.1 a sample, turns 0.2 degrees a sample
// and its speed reading changes once, unless a row says otherwise.
struct MotionRun {
    float climb = 0.1f;
    float turn_degrees = 0.2f;
    float speed = 2.0f;
    bool reading_changes = true;
};

std::optional<std::string> run_motion(CameraRigMotion& motion, const MotionRun& run) {
    for (std::uint16_t i = 0; i < CameraRigMotion::kSamples; ++i) {
        const float yaw = run.turn_degrees * static_cast<float>(i) / 57.29578f;
        const std::array<float, 3> position{0.0f, run.climb * static_cast<float>(i), 0.0f};
        const std::array<float, 3> forward{std::sin(yaw), 0.0f, std::cos(yaw)};
        const std::array<float, 3> velocity{0.0f, run.speed, 0.0f};
        const Placement placement =
            PlacementPass{0.2f, 0.001f, run.reading_changes && i > 100 ? 4u : 0u};
        if (auto failure = motion.sample(100 + i, placement, position, forward, velocity)) {
            return failure;
        }
    }
    return std::nullopt;
}

TEST(CameraRig, TheMotionRunNeedsTravelTurnSpeedAndAChangedReading) {
    {
        CameraRigMotion motion;
        EXPECT_EQ(run_motion(motion, {}), std::nullopt);
        EXPECT_TRUE(motion.passed);
        EXPECT_EQ(motion.samples, 240);
        EXPECT_FLOAT_EQ(motion.distance, 23.9f);
        EXPECT_EQ(motion.speed, 2.0f);
        EXPECT_EQ(motion.head_clearance, 0.2f);
        EXPECT_TRUE(motion.live_speed_changed);
        EXPECT_LE(motion.heading_cosine, 0.9659258f);
    }
    struct Row {
        const char* name;
        MotionRun run;
    };
    const std::vector<Row> rows{
        {"no turn", {0.1f, 0.0f, 2.0f, true}},
        {"a turn of 14 degrees", {0.1f, 14.0f / 239.0f, 2.0f, true}},
        {"no travel", {0.01f, 0.2f, 2.0f, true}},
        {"too slow", {0.1f, 0.2f, 0.9f, true}},
        {"the reading never changes", {0.1f, 0.2f, 2.0f, false}},
    };
    for (const Row& r : rows) {
        CameraRigMotion motion;
        EXPECT_EQ(run_motion(motion, r.run),
                  "insufficient authoritative travel, turn or live speed change")
            << r.name;
        EXPECT_FALSE(motion.passed) << r.name;
        // Once the run is over, any further sample fails.
        EXPECT_EQ(motion.sample(9999, PlacementPass{}, {}, {0.0f, 0.0f, 1.0f}, {}),
                  "motion evidence previously failed")
            << r.name;
    }
}

TEST(CameraRig, AMotionSampleRefusesARepeatedFrameAndCarriesThePlacementFailure) {
    CameraRigMotion motion;
    EXPECT_EQ(motion.sample(7, PlacementPass{0.3f, 0.0f, 5u}, {}, {0.0f, 0.0f, 1.0f}, {}),
              std::nullopt);
    EXPECT_EQ(motion.sample(7, PlacementPass{0.3f, 0.0f, 5u}, {}, {0.0f, 0.0f, 1.0f}, {}),
              "duplicate published frame");
    EXPECT_EQ(motion.sample(8, Placement{std::unexpect, "missing live cockpit panels"}, {},
                            {0.0f, 0.0f, 1.0f}, {}),
              "missing live cockpit panels");
    EXPECT_EQ(motion.samples, 1);
    // A degenerate forward keeps the first heading: no turn is counted.
    EXPECT_EQ(motion.sample(9, PlacementPass{0.3f, 0.0f, 5u}, {}, {0.0f, 0.0f, 0.0f}, {}),
              std::nullopt);
    EXPECT_EQ(motion.heading_cosine, 1.0f);
}

// The state lines' moves, "from>to".
std::vector<std::string> rig_moves(const acceptance_test::RecordingLog& log) {
    std::vector<std::string> out;
    for (const auto& text : log.states) {
        const std::string prefix = "[scenario-state] scenario=camera-rig from=";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        const auto to = text.find(" to=");
        out.push_back(text.substr(prefix.size(), to - prefix.size()) + ">" + text.substr(to + 4));
    }
    return out;
}

// The whole run: no command before the start; the clock's stages until 7.4 s, the ten cycles,
// the motion run and the return to the chase view each entered once, in order, with one state
// line a move; the pass only from the return with every other bit, and the commands after it.
TEST(CameraRigRun, TheStagesMoveInOrderEachWithItsStateLine) {
    acceptance_test::RecordingLog log;
    CameraRigRun run;
    EXPECT_FALSE(run.plan(log, 0.1f)) << "no command before the start";
    ASSERT_TRUE(run.follow(log));
    EXPECT_EQ(run.state(), CameraRigState::Waiting) << "only the start leaves the wait";
    EXPECT_FALSE(run.pass(log));
    EXPECT_TRUE(log.states.empty());

    run.suite().elapsed = 3.0f;  // the start resets the clock
    ASSERT_TRUE(run.start(log));
    EXPECT_FALSE(run.start(log)) << "started once";
    EXPECT_EQ(run.suite().elapsed, 0.0f);
    EXPECT_TRUE(run.running());

    // 7.4 s of stages at 0.1 s a frame: the views, then the cycles from the frame past 7.4 s.
    int frames = 0;
    while (run.state() == CameraRigState::Views && frames < 200) {
        const auto command = run.plan(log, 0.1f);
        ASSERT_TRUE(command) << frames;
        ++frames;
    }
    EXPECT_EQ(run.state(), CameraRigState::Residency);
    EXPECT_GE(run.suite().elapsed, 7.4f);
    EXPECT_TRUE(frames == 74 || frames == 75) << frames;

    // The cycles: nothing moves until the tenth is done, then the proofs' follow moves on.
    run.suite().residency.cycles = 9;
    ASSERT_TRUE(run.follow(log));
    EXPECT_EQ(run.state(), CameraRigState::Residency);
    run.suite().residency.cycles = 10;
    ASSERT_TRUE(run.follow(log));
    EXPECT_EQ(run.state(), CameraRigState::Motion);
    const auto motion = run.plan(log, 0.016f);
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->view, 4);
    EXPECT_TRUE(motion->vertical_thrust);

    // The motion passed: the return, which may pass only with every other progress bit.
    run.suite().motion.passed = true;
    ASSERT_TRUE(run.plan(log, 0.1f));
    EXPECT_EQ(run.state(), CameraRigState::Returning);
    run.suite().flags = kCameraRigAllButPass & ~0x010;
    EXPECT_FALSE(run.may_pass());
    EXPECT_FALSE(run.pass(log));
    run.suite().flags = kCameraRigAllButPass;
    EXPECT_TRUE(run.may_pass());
    ASSERT_TRUE(run.pass(log));
    EXPECT_EQ(run.state(), CameraRigState::Passed);
    EXPECT_TRUE(run.suite().has(kCameraRigPassBit));
    EXPECT_FALSE(run.may_pass()) << "the pass line comes once";
    EXPECT_FALSE(run.running());
    // The passed run keeps commanding the chase view for the frames that follow.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(run.plan(log, 0.1f));
    EXPECT_EQ(run.plan(log, 0.1f)->view, 0);
    run.fail(log);
    EXPECT_EQ(run.state(), CameraRigState::Passed) << "a passed run does not fail";

    EXPECT_EQ(rig_moves(log),
              (std::vector<std::string>{"waiting>views", "views>residency", "residency>motion",
                                        "motion>returning", "returning>passed"}));
    EXPECT_TRUE(log.lines.empty()) << "the suite's own lines are the caller's to write";
}

// One move a call: a record that already calls for a later stage still enters each in turn.
TEST(CameraRigRun, AFollowMakesOneMoveAtATime) {
    acceptance_test::RecordingLog log;
    CameraRigRun run;
    ASSERT_TRUE(run.start(log));
    run.suite().elapsed = 8.0f;
    run.suite().residency.cycles = 10;
    run.suite().motion.passed = true;
    const std::vector<CameraRigState> expected{CameraRigState::Residency, CameraRigState::Motion,
                                               CameraRigState::Returning,
                                               CameraRigState::Returning};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(run.follow(log));
        EXPECT_EQ(run.state(), expected[i]) << i;
    }
    EXPECT_EQ(log.states.size(), 4u);
}

// A failure from each state writes its move; a failed run commands nothing more; a refused state
// line fails the step that made the move.
TEST(CameraRigRun, AFailureEndsTheRunAndARefusedStateLineFailsItsStep) {
    struct Row {
        const char* name;
        float elapsed;
        std::uint8_t cycles;
        bool motion;
        const char* from;
    };
    const std::vector<Row> rows{
        {"views", 1.0f, 0, false, "views"},
        {"residency", 7.5f, 3, false, "residency"},
        {"motion", 7.5f, 10, false, "motion"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        acceptance_test::RecordingLog log;
        CameraRigRun run;
        ASSERT_TRUE(run.start(log));
        run.suite().elapsed = r.elapsed;
        run.suite().residency.cycles = r.cycles;
        run.suite().motion.passed = r.motion;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(run.follow(log));
        ASSERT_EQ(std::string(state_name(run.state())), r.from);
        run.fail(log);
        EXPECT_EQ(run.state(), CameraRigState::Failed);
        EXPECT_EQ(log.states.back(), std::string("[scenario-state] scenario=camera-rig from=") +
                                         r.from + " to=failed");
        const auto written = log.states.size();
        run.fail(log);
        EXPECT_EQ(log.states.size(), written) << "failed once";
        EXPECT_FALSE(run.plan(log, 0.1f));
        EXPECT_FALSE(run.start(log));
    }
    {
        acceptance_test::RecordingLog log;
        log.refuse_from = 0;
        CameraRigRun run;
        EXPECT_FALSE(run.start(log));
    }
    acceptance_test::RecordingLog log;
    CameraRigRun run;
    ASSERT_TRUE(run.start(log));
    run.suite().elapsed = 7.35f;
    log.refuse_from = log.attempts;
    EXPECT_FALSE(run.plan(log, 0.1f)) << "the move to the cycles was refused";
    EXPECT_EQ(run.state(), CameraRigState::Residency);
}

}  // namespace

}  // namespace camera_rig_test
