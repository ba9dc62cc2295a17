// The terrain/metal seam run's state machine over a scripted ship: the staging, the traversal's
// stall and arrival bookkeeping, the settle window, the evidence rules, the failure lines and the
// state lines; its launch and sample of a staged runtime; and its hook on a hosted authority over
// the proving arena.

#include "drav_scenario_hooks/terrain_metal_seam_run.h"

#include "drav_runtime/runtime.h"
#include "recording_log.h"
#include "recording_physics_world.h"
#include "rendered_fixture.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace terrain_metal_seam_run_test {

namespace {

using acceptance_test::RecordingLog;
using drav_gameplay::PlayerId;
using namespace drav_scenario_hooks::terrain_metal_seam;
using State = TerrainMetalSeamState;

// The seam the scripted tests cross: a face at x 480, z 160 whose outward side points to -x, so
// the low ground lies below x 480 and the way across is +x. The tops at 0 and 4 give the rise of 4
// seen in the log lines.
TerrainMetalSeamStaging deck() {
    TerrainMetalSeamStaging s;
    s.kind = TerrainMetalSeamKind::BakedMetal;
    s.module_id = "seam-rock";
    s.substrate_id = "baked-terrain";
    s.deck_id = "seam-rock/deck-0";
    s.face = {480.0f, 160.0f};
    s.outward = {-1.0f, 0.0f};
    s.lower_top = 0.0f;
    s.upper_top = 4.0f;
    return s;
}

// The ship moves `gain` units along +x a call and steps onto the deck past x 480.
struct ScriptedSeam final : TerrainMetalSeamServices {
    // Three answers: no value stands for no ship world, false for a ship out of play, true for one
    // ready to launch. The run waits on the first two.
    std::optional<bool> ship_in_play(PlayerId) override { return in_play; }
    void suspend_bots() override { suspended = true; }
    // A failed query and an absent target are reported separately. With query_fails set the target
    // is still returned, so a run that looked at the value and not at the flag would carry on and
    // be caught.
    std::optional<TerrainMetalSeamStaging> resolve_target(bool& failed) override {
        failed = query_fails;
        return target;
    }
    bool place(PlayerId, const std::array<float, 3>& p, float heading,
               const std::array<float, 2>& v) override {
        // A refusal leaves the recorded placement and x untouched, as if the call had not been
        // made.
        if (refuse_place) return false;
        placed = p;
        placed_heading = heading;
        placed_velocity = v;
        // Sampling continues from where the run placed the ship, so the launch position decides
        // how many calls the crossing takes.
        x = p[0];
        return true;
    }
    bool stop(PlayerId) override {
        if (refuse_stop) return false;
        stopped = true;
        return true;
    }
    std::optional<TerrainMetalSeamSample> sample(PlayerId,
                                                 const TerrainMetalSeamStaging&) override {
        // Tested before the counter moves, so a failed sample is not counted and the later ones
        // fail as well. With the limit at 5, four samples succeed and the fifth returns nothing.
        if (fail_sample_from && calls + 1 >= *fail_sample_from) return std::nullopt;
        // The first sample reads the ship exactly where it was placed; from the second on it moves
        // by gain(n), n being the number of that call. Once stopped it stays put, so settling sees
        // a resting ship.
        if (calls++ > 0 && !stopped) x += gain(calls);
        TerrainMetalSeamSample s;
        // The deck counts as reached 7.4 units ahead of the ship's centre, at x 472.6. From the
        // launch at 448.6 that is 24 units, about twenty calls at 1.2 each.
        const bool on_deck = x + 7.4f >= 480.0f;
        s.support_top = on_deck ? 4.0f : 0.0f;
        // The height follows the support at a constant 4 units, 4 over the ground and 8 over the
        // deck, so the clearance reads 4 on both sides of the step.
        s.position = {x, (on_deck ? 4.0f : 0.0f) + 4.0f, 160.0f};
        s.speed = stopped ? 0.0f : speed;
        s.suspension_steps = on_deck ? 1 : 0;
        s.suspension_rise = on_deck ? 4.0f : 0.0f;
        return s;
    }
    std::optional<std::string> arena_id() override { return "proving-grounds"; }

    std::optional<bool> in_play = true;
    std::optional<TerrainMetalSeamStaging> target = deck();
    bool query_fails = false;
    bool refuse_place = false;
    bool refuse_stop = false;
    // The samples from this call on (the first is 1) fail.
    std::optional<int> fail_sample_from;
    bool suspended = false;
    bool stopped = false;
    std::array<float, 3> placed{};
    float placed_heading = 0.0f;
    std::array<float, 2> placed_velocity{};
    float x = 0.0f;
    float speed = 72.0f;
    // Counts successful samples. Tests also compare it before and after a frame to prove that a
    // finished run no longer samples.
    int calls = 0;
    // Units gained on call n (n >= 2); 1.2 a call by default.
    float (*gain)(int) = [](int) { return 1.2f; };
};

// Bundles a run with its scripted ship and log so that each test begins from a fresh state
// machine; the run takes the ship and the log as arguments on each advance and is otherwise on its
// own.
struct SeamRun {
    TerrainMetalSeamRun run{PlayerId{0}};
    ScriptedSeam ship;
    RecordingLog log;

    // Calls advance until the state leaves `state` or it fails; false on a failure.
    bool through(State state, int limit = 400) {
        // The limit of 400 lies well above the 240 frames a traversal may take, so a stuck run
        // ends by failing. Running into the limit also returns true, which is why callers check
        // the state they reached.
        for (int n = 0; n < limit && run.state() == state; ++n)
            if (!run.advance(ship, log)) return false;
        return true;
    }
    // Keeps the messages written under the run's own target. The state lines are checked
    // separately through log.states, so counts from here leave them out.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& line : log.lines)
            if (line.target == "terrain-metal-seam") out.push_back(line.text);
        return out;
    }
};

std::string state(std::string_view from, std::string_view to) {
    return fmt::format("[scenario-state] scenario=terrain-metal-seam from={} to={}", from, to);
}

// One advance does the whole launch: it suspends the bots, resolves the seam, places the ship,
// takes the first sample and writes the armed line. The ship starts 31.4 units short of the face,
// 480 - 31.4 = 448.6, at the face's z, moving against the outward direction.
TEST(TerrainMetalSeam, StagesTheShipOnTheLowerSideHeadingAcrossTheSeam) {
    SeamRun r;
    ASSERT_TRUE(r.run.advance(r.ship, r.log));
    EXPECT_TRUE(r.ship.suspended);
    EXPECT_EQ(r.run.state(), State::Traversing);
    // Compared with a tolerance because 448.6 has no exact float and may be the result of a
    // subtraction; the neighbouring values are exact.
    EXPECT_FLOAT_EQ(r.ship.placed[0], 448.6f);
    EXPECT_EQ(r.ship.placed[1], 3.75f);
    EXPECT_EQ(r.ship.placed[2], 160.0f);
    EXPECT_EQ(r.ship.placed_heading, 90.0f);
    EXPECT_EQ(r.ship.placed_velocity, (std::array<float, 2>{72.0f, 0.0f}));
    // The launch frame already counts as frame 1, which shifts the timeout counts checked further
    // down by one.
    EXPECT_EQ(r.run.measure().frames, 1u);
    EXPECT_EQ(r.run.measure().staging, deck());
    ASSERT_EQ(r.lines().size(), 1u);
    EXPECT_EQ(r.lines()[0],
              "[terrain-metal-seam] armed arena=proving-grounds kind=baked_metal module=seam-rock "
              "substrate=baked-terrain metal=seam-rock/deck-0 rise=4 heading=90 lower=0 upper=4");
    EXPECT_EQ(r.log.states, std::vector<std::string>{state("waiting-for-ship", "traversing")});
}

// A missing ship world and a ship out of play are treated alike: the run stays waiting for as long
// as it lasts, and neither the bots nor the log nor the sampler is touched.
TEST(TerrainMetalSeam, WaitsForTheShipWithoutTouchingTheMatch) {
    for (const std::optional<bool> in_play : {std::optional<bool>(), std::optional<bool>(false)}) {
        SCOPED_TRACE(in_play ? "out of play" : "no ship world");
        SeamRun r;
        r.ship.in_play = in_play;
        for (int frame = 0; frame < 5; ++frame)
            ASSERT_TRUE(r.run.advance(r.ship, r.log));
        EXPECT_EQ(r.run.state(), State::WaitingForShip);
        EXPECT_FALSE(r.run.drive());
        EXPECT_FALSE(r.ship.suspended);
        EXPECT_EQ(r.ship.calls, 0);
        EXPECT_TRUE(r.log.lines.empty());
        EXPECT_TRUE(r.log.states.empty());
    }
}

TEST(TerrainMetalSeam, ATraversalThatArrivesPassesAfterTwelveSettleFrames) {
    SeamRun r;
    // The pilot thrusts only between the launch and the stop.
    EXPECT_FALSE(r.run.drive());
    ASSERT_TRUE(r.through(State::WaitingForShip));
    EXPECT_TRUE(r.run.drive());
    // Arrival is what ends this state: the ship is stopped on the same frame, before the state
    // becomes Settling.
    ASSERT_TRUE(r.through(State::Traversing));
    ASSERT_EQ(r.run.state(), State::Settling);
    EXPECT_TRUE(r.ship.stopped);
    EXPECT_FALSE(r.run.drive());
    // Eleven further frames before the evidence is judged.
    int settling = 0;
    while (r.run.state() == State::Settling) {
        ASSERT_TRUE(r.run.advance(r.ship, r.log));
        ++settling;
    }
    // The arrival frame is the first of the twelve settle frames, which leaves eleven calls here.
    EXPECT_EQ(settling, 11);
    EXPECT_EQ(r.run.state(), State::Passed);
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("[terrain-metal-seam] measured arena=proving-grounds kind=baked_metal "
                             "module=seam-rock substrate=baked-terrain metal=seam-rock/deck-0 "
                             "rise=4 frames=",
                             0),
              0u)
        << lines[1];
    // The frame count before this part is left open. The rest follows from the script: one step of
    // 4 onto the deck, 72 of 72 units of speed kept for a ratio of 1, and the constant clearance
    // of 4.
    EXPECT_NE(
        lines[1].find(" suspensionSteps=1 suspensionRise=4 collisionGlides=0 collisionRise=0 "
                      "retainedRatio=1 stallMax=0 clearanceMin=4 wallEvents=0 damageEvents=0"),
        std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2].substr(0, 28), "[terrain-metal-seam] passed ");
    // The two heads are 28 and 30 characters long, as "passed" is two letters shorter than
    // "measured". What follows must be identical, so the verdict repeats the measured figures
    // unchanged.
    EXPECT_EQ(lines[2].substr(28), lines[1].substr(30));
    EXPECT_EQ(r.log.states, (std::vector<std::string>{state("waiting-for-ship", "traversing"),
                                                      state("traversing", "settling"),
                                                      state("settling", "passed")}));
    // Passed: nothing more is sampled or written.
    const int calls = r.ship.calls;
    // A passed run still answers true, so its hook can go on being called without ending the
    // frame.
    ASSERT_TRUE(r.run.advance(r.ship, r.log));
    EXPECT_EQ(r.ship.calls, calls);
    EXPECT_EQ(r.lines().size(), 3u);
    EXPECT_EQ(r.log.states.size(), 3u);
}

TEST(TerrainMetalSeam, MeasureModeWritesTheJudgedQuantitiesBeforeTheVerdict) {
    ::setenv("DRAV_ACCEPTANCE_MEASURE", "1", 1);
    SeamRun r;
    r.ship.speed = 72.0f;
    ASSERT_TRUE(r.through(State::WaitingForShip));
    ASSERT_TRUE(r.through(State::Traversing));
    ASSERT_TRUE(r.through(State::Settling));
    ::unsetenv("DRAV_ACCEPTANCE_MEASURE");
    const auto lines = r.lines();
    // Seven lines: the armed one, four measured quantities, the measured summary and the passed
    // one. The quantities go out under the same target, otherwise lines() would not pick them up.
    ASSERT_EQ(lines.size(), 7u);
    // The count is read after the run has passed and still matches the one written before the
    // verdict, so it is not changed by the verdict itself.
    const std::string frames = std::to_string(r.run.measure().frames);
    EXPECT_EQ(lines[1],
              "[acceptance-measure] fixture=terrain-metal-seam quantity=traversalFrames "
              "value=" +
                  frames + " limit=240");
    // The limits do not all point the same way. The ratio of 1 against 0.72 and the clearance of 4
    // against 3.2 are floors, while the frame count and the longest stall are ceilings.
    EXPECT_EQ(lines[2],
              "[acceptance-measure] fixture=terrain-metal-seam quantity=retainedRatio "
              "value=1 limit=0.72");
    EXPECT_EQ(lines[3],
              "[acceptance-measure] fixture=terrain-metal-seam quantity=stallMax value=0 limit=6");
    EXPECT_EQ(lines[4],
              "[acceptance-measure] fixture=terrain-metal-seam quantity=clearanceMin "
              "value=4 limit=3.2");
    EXPECT_EQ(lines[5].rfind("[terrain-metal-seam] measured ", 0), 0u);
}

// A stall does not end the traversal: the ship still arrives and settles, and the seven frames
// count against it only when the evidence is judged. The reason in the line is therefore
// invalid-evidence and the failure starts from Settling.
TEST(TerrainMetalSeam, SevenStalledFramesFailTheEvidenceEvenAfterArriving) {
    SeamRun r;
    // Seven calls in a row gaining only 0.03, then on across the seam.
    r.ship.gain = [](int n) { return n >= 3 && n < 10 ? 0.03f : 1.2f; };
    ASSERT_TRUE(r.through(State::WaitingForShip));
    ASSERT_TRUE(r.through(State::Traversing));
    // Calls 3 to 9 are the slow ones, seven in a row. The quick calls that follow do not lower the
    // recorded maximum.
    EXPECT_EQ(r.run.measure().maximum_stall, 7u);
    EXPECT_FALSE(r.through(State::Settling));
    EXPECT_EQ(r.run.state(), State::Failed);
    const auto lines = r.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("[terrain-metal-seam] failed reason=invalid-evidence arena=", 0),
              0u)
        << lines.back();
    EXPECT_EQ(r.log.lines.back().level, 3u);
    EXPECT_EQ(r.log.states.back(), state("settling", "failed"));
}

// The other side of the limit: calls 3 to 8 are slow, which makes six, and six is still allowed.
// Together with the test above this fixes the bound as inclusive.
TEST(TerrainMetalSeam, SixStalledFramesStillPass) {
    SeamRun r;
    r.ship.gain = [](int n) { return n >= 3 && n < 9 ? 0.03f : 1.2f; };
    ASSERT_TRUE(r.through(State::WaitingForShip));
    ASSERT_TRUE(r.through(State::Traversing));
    ASSERT_TRUE(r.through(State::Settling));
    EXPECT_EQ(r.run.measure().maximum_stall, 6u);
    EXPECT_EQ(r.run.state(), State::Passed);
}

// A speed only 0.02 below the 72 asked for is refused at launch, so the tolerance is tighter than
// that. The check comes before the frame is counted and before the armed line, which is why the
// line reports zero frames and is the only one.
TEST(TerrainMetalSeam, AWrongLaunchSpeedFailsWithItsLineAndStaysFailed) {
    SeamRun r;
    r.ship.speed = 71.98f;
    EXPECT_FALSE(r.run.advance(r.ship, r.log));
    ASSERT_EQ(r.lines().size(), 1u);
    EXPECT_EQ(r.lines()[0],
              "[terrain-metal-seam] failed reason=initial-speed stage=WaitingForShip frames=0 "
              "progress=0 stall=0 speed=Some(71.98) target=Some(TerrainMetalSeamStaging { kind: "
              "Some(BakedMetal), module_id: \"seam-rock\", substrate_id: \"baked-terrain\", "
              "deck_id: \"seam-rock/deck-0\", face: [480.0, 160.0], outward: [-1.0, 0.0], "
              "lower_top: 0.0, upper_top: 4.0 })");
    EXPECT_EQ(r.run.state(), State::Failed);
    EXPECT_EQ(r.log.states, std::vector<std::string>{state("waiting-for-ship", "failed")});
    // A failed run fails every later frame without sampling or writing.
    const int calls = r.ship.calls;
    // Failure is sticky: the call returns false again, but without a second line, so a caller that
    // keeps advancing does not flood the log.
    EXPECT_FALSE(r.run.advance(r.ship, r.log));
    EXPECT_EQ(r.ship.calls, calls);
    EXPECT_EQ(r.lines().size(), 1u);
}

// At 0.05 a call the ship covers about 12 units in 240 frames and needs 24 to touch the deck, so
// the time limit is what ends the run.
TEST(TerrainMetalSeam, AShipThatNeverArrivesTimesOutAfter240Frames) {
    SeamRun r;
    r.ship.gain = [](int) { return 0.05f; };
    ASSERT_TRUE(r.run.advance(r.ship, r.log));
    int frames = 0;
    while (r.run.advance(r.ship, r.log))
        ++frames;
    // The launch above was frame 1, so 239 more successes bring the run to frame 240, which is
    // still allowed. The next one is frame 241 and fails, as the line says.
    EXPECT_EQ(frames, 239);
    EXPECT_EQ(r.lines().back().rfind("[terrain-metal-seam] failed reason=traversal-timeout "
                                     "stage=Traversing frames=241 ",
                                     0),
              0u)
        << r.lines().back();
    // The timeout line leaves the speed empty, unlike the initial-speed failure, which reports the
    // value it refused.
    EXPECT_NE(r.lines().back().find(" speed=None target=Some("), std::string::npos);
    EXPECT_EQ(r.log.states.back(), state("traversing", "failed"));
}

// Here the query succeeds and finds no seam. The run does not wait for one to appear; it fails at
// once, and the only trace is the absence of an armed line together with the Failed state.
TEST(TerrainMetalSeam, NoTargetFailsWithoutALine) {
    SeamRun r;
    r.ship.target.reset();
    EXPECT_FALSE(r.run.advance(r.ship, r.log));
    EXPECT_TRUE(r.lines().empty());
    EXPECT_EQ(r.run.state(), State::Failed);
}

// A failing operation fails the run in the state it was in, without a line of the run's own.
TEST(TerrainMetalSeam, AFailingOperationFailsTheRunWithoutALine) {
    struct Row {
        const char* name;
        void (*change)(ScriptedSeam&);
        // Shows which state was still current when the operation failed. The stop is expected in
        // traversing because the run stops the ship before it moves on to settling.
        const char* failed_from;
        std::size_t seam_lines;  // the armed line once launched
    };
    // The sample numbers pick the phase. Sample 1 belongs to the launch and fails before the armed
    // line, sample 5 is well short of the deck, and sample 40 falls after the arrival but inside
    // the settling frames of a ship that gains 1.2 a call.
    const Row rows[] = {
        {"the seam query", [](ScriptedSeam& s) { s.query_fails = true; }, "waiting-for-ship", 0},
        {"the placement", [](ScriptedSeam& s) { s.refuse_place = true; }, "waiting-for-ship", 0},
        {"the first sample", [](ScriptedSeam& s) { s.fail_sample_from = 1; }, "waiting-for-ship",
         0},
        {"a sample of the traversal", [](ScriptedSeam& s) { s.fail_sample_from = 5; }, "traversing",
         1},
        {"the stop", [](ScriptedSeam& s) { s.refuse_stop = true; }, "traversing", 1},
        {"a sample of the settling", [](ScriptedSeam& s) { s.fail_sample_from = 40; }, "settling",
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SeamRun r;
        row.change(r.ship);
        bool ok = true;
        for (int frame = 0; frame < 400 && ok; ++frame)
            ok = r.run.advance(r.ship, r.log);
        EXPECT_FALSE(ok);
        EXPECT_EQ(r.run.state(), State::Failed);
        // The armed line is the most that may be there: a failing operation adds no failure line,
        // and none of these runs gets as far as the measured one.
        EXPECT_EQ(r.lines().size(), row.seam_lines);
        ASSERT_FALSE(r.log.states.empty());
        EXPECT_EQ(r.log.states.back(), state(row.failed_from, "failed"));
    }
}

// Walks the refusal through each of the six writes of a complete run. Any lost line fails the run,
// even the last one, where the passed line has already been accepted but the change into Passed
// has not.
TEST(TerrainMetalSeam, ARefusedLineFailsTheRun) {
    struct Row {
        const char* name;
        std::size_t accepted;  // lines the log takes before it refuses
        State reached;
    };
    // In order: the state line into traversing, the armed line, the state line into settling,
    // the measured line, the passed line, the state line into passed (the measure lines are off
    // without DRAV_ACCEPTANCE_MEASURE).
    const std::vector<Row> rows{
        {"the state line into traversing", 0, State::Failed},
        {"the armed line", 1, State::Failed},
        {"the state line into settling", 2, State::Failed},
        {"the measured line", 3, State::Failed},
        {"the passed line", 4, State::Failed},
        {"the state line into passed", 5, State::Failed},
        {"nothing refused", 6, State::Passed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SeamRun r;
        r.log.refuse_from = row.accepted;
        bool ok = true;
        // The loop has to stop at Passed itself, because a passed run keeps returning true and
        // would otherwise use up all the frames.
        for (int frame = 0; frame < 400 && ok && r.run.state() != State::Passed; ++frame)
            ok = r.run.advance(r.ship, r.log);
        EXPECT_EQ(ok, row.reached == State::Passed);
        EXPECT_EQ(r.run.state(), row.reached);
        EXPECT_FALSE(r.run.drive());
    }
}

// ---- Over a staged runtime.

drav_runtime::DravRuntime one_ship_runtime() {
    // One ship a team is enough here, since these tests call the launch and the sample directly
    // for player 0 without a state machine around them.
    drav_runtime::DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    drav_runtime_test::stage_ship_records(runtime);
    auto& ship = *runtime.physical_ship_world->ships[0];
    ship.active = true;
    ship.vitality = {30.0f, 60.0f};
    return runtime;
}

TEST(TerrainMetalSeamShip, TheLaunchPlacesTheShipMovingAcrossTheSeamAndTheSampleReadsIt) {
    using drav_runtime::PhysicalShipWorldUpdateErrorKind;
    drav_runtime::DravRuntime runtime = one_ship_runtime();
    drav_runtime_test::RecordingPhysicsWorld physics;
    const TerrainMetalSeamStaging staging = deck();
    // Position, heading, the velocity on x and z, and the forward speed are separate arguments.
    // The pair (72, 0) becomes a linear velocity of (72, 0, 0), and the last 72 goes into the
    // flight state, so both descriptions of the motion must agree.
    ASSERT_TRUE(place_launched_ship(runtime, physics, PlayerId{0}, {448.6f, 3.75f, 160.0f}, 90.0f,
                                    {72.0f, 0.0f}, 72.0f));
    // A reference into the slot, so the checks after the refused placements below see the live
    // ship and not a copy.
    const auto& ship = *runtime.physical_ship_world->ships[0];
    EXPECT_EQ(ship.transform.position.x(), 448.6f);
    EXPECT_EQ(ship.transform.position.y(), 3.75f);
    EXPECT_EQ(ship.transform.position.z(), 160.0f);
    EXPECT_EQ(ship.transform.linear_velocity.x(), 72.0f);
    EXPECT_EQ(ship.transform.linear_velocity.y(), 0.0f);
    EXPECT_EQ(ship.transform.linear_velocity.z(), 0.0f);
    EXPECT_EQ(ship.flight.yaw_degrees, 90.0f);
    EXPECT_EQ(ship.flight.local_forward_velocity, 72.0f);

    // The counters are set by hand, with different values, so that a sample that swapped wall
    // events and damage events would be noticed.
    runtime.physical_ship_world->wall_impacts[0].static_wall_impact_count = 2;
    runtime.physical_ship_world->wall_impacts[0].damage_event_count = 1;
    const auto sample = sample_runtime_ship(runtime, PlayerId{0}, staging);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->position, (std::array<float, 3>{448.6f, 3.75f, 160.0f}));
    EXPECT_EQ(sample->speed, 72.0f);
    EXPECT_EQ(sample->wall_events, 2u);
    EXPECT_EQ(sample->damage_events, 1u);
    EXPECT_EQ(sample->suspension_steps, ship.hover.glidable_support_step_count);
    // Player 9 has no slot in a match of this size; the sample reports a missing player instead of
    // reading past the ships.
    EXPECT_EQ(sample_runtime_ship(runtime, PlayerId{9}, staging).error().kind,
              PhysicalShipWorldUpdateErrorKind::MissingPlayer);

    // A heading or a velocity that is no number moves nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(place_launched_ship(runtime, physics, PlayerId{0}, {0.0f, 3.75f, 0.0f}, nan,
                                  {72.0f, 0.0f}, 72.0f)
                  .error()
                  .kind,
              PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition);
    EXPECT_EQ(place_launched_ship(runtime, physics, PlayerId{0}, {0.0f, 3.75f, 0.0f}, 90.0f,
                                  {nan, 0.0f}, 72.0f)
                  .error()
                  .kind,
              PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition);
    // Both refused calls asked for x 0, so an unchanged 448.6 proves the arguments are checked
    // before the ship is touched.
    EXPECT_EQ(ship.transform.position.x(), 448.6f);
    // A ship out of play is not placed.
    runtime.physical_ship_world->ships[0]->active = false;
    EXPECT_FALSE(place_launched_ship(runtime, physics, PlayerId{0}, {0.0f, 3.75f, 0.0f}, 90.0f,
                                     {72.0f, 0.0f}, 72.0f));
}

// ---- On a hosted authority over the proving arena.

drav_rendered_test::RenderedServerSpec proving_spec() {
    // One player a team, with the arena swapped for the one that holds the seam. The name must
    // match the key that serve_proving_arena fills in.
    auto spec = drav_rendered_test::local_spec(1);
    spec.arena_locator = "proving-grounds";
    return spec;
}

// Puts the arena's JSON into the host's resources under the name the spec asks for. It is called
// ahead of prepare, so the arena is already there when the authority is set up.
void serve_proving_arena(drav_rendered_test::Hosted& h) {
    h.resources.arenas["proving-grounds"] = drav_test::read_file(
        std::string(ARENA_CONTENT_DIR) + "/../fixture-arenas/proving-grounds.runtime-arena.json");
}

// Follows one run on a real authority from arming to its timeout. It covers who the run belongs
// to, that a second run is refused, that only match frames advance it, and which error the frame
// carries in the end.
TEST(TerrainMetalSeamHook, ArmsForTheOwnerAndLaunchesTheShipInTheMatchPhaseOnly) {
    using Kind = drav_server::rendered::RenderedServerAuthorityError::Kind;
    drav_rendered_test::Hosted h;
    serve_proving_arena(h);
    const auto authority = h.prepare(proving_spec());
    ASSERT_TRUE(authority);
    const auto run = arm_terrain_metal_seam(*authority);
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)->player(), authority->lan_server.local_peer->player);
    EXPECT_EQ((*run)->state(), State::WaitingForShip);
    EXPECT_EQ(authority->hooks().size(), 1u);
    // One run per server: a second seam run and any fixture are refused.
    EXPECT_EQ(arm_terrain_metal_seam(*authority).error().kind(), Kind::Configuration);
    EXPECT_EQ(authority->arming_guard().error().kind(), Kind::Configuration);
    // Neither refused request may leave a hook behind; a second one would advance another run on
    // the same ship.
    EXPECT_EQ(authority->hooks().size(), 1u);

    // Its ship in play: outside the match the hook leaves the run waiting; in it, the ship is
    // launched at the proving arena's deck.
    auto& runtime = authority->runtime;
    auto& ship = *runtime.physical_ship_world->ships[(*run)->player().value];
    ship.active = true;
    ship.vitality = {30.0f, 60.0f};
    // Cleared first, so that the later true can only come from the launch and not from the way the
    // authority was prepared.
    runtime.bots_suspended = false;
    // A frame outside the match does not reach the run at all, even with the ship ready, and so
    // does not count towards its frames either.
    ASSERT_TRUE(authority->advance_hooks(h.host, false));
    EXPECT_EQ((*run)->state(), State::WaitingForShip);
    EXPECT_FALSE(runtime.bots_suspended);
    ASSERT_TRUE(authority->advance_hooks(h.host, true));
    EXPECT_EQ((*run)->state(), State::Traversing);
    EXPECT_TRUE((*run)->drive());
    EXPECT_TRUE(runtime.bots_suspended);
    EXPECT_FLOAT_EQ(ship.transform.position.x(), 448.6f);
    EXPECT_EQ(ship.transform.position.y(), 3.75f);
    EXPECT_EQ(ship.transform.position.z(), 160.0f);
    EXPECT_EQ(ship.flight.local_forward_velocity, 72.0f);
    EXPECT_EQ(h.log.messages("terrain-metal-seam"),
              std::vector<std::string>{
                  "[terrain-metal-seam] armed arena=proving-grounds kind=baked_metal "
                  "module=seam-rock substrate=baked-terrain metal=seam-rock/deck-0 rise=4 "
                  "heading=90 lower=0 upper=4"});
    EXPECT_EQ(h.log.messages("scenario-state"),
              std::vector<std::string>{state("waiting-for-ship", "traversing")});
    // The next frame samples the ship where it was launched, 3.75 above the arena's flat ground.
    ASSERT_TRUE(authority->advance_hooks(h.host, true));
    // Launch and this frame make two. The clearance is the launch height of 3.75 over ground at 0,
    // and progress stays at zero because nothing has moved the ship.
    EXPECT_EQ((*run)->measure().frames, 2u);
    EXPECT_EQ((*run)->measure().minimum_clearance, 3.75f);
    EXPECT_EQ((*run)->measure().maximum_progress, 0.0f);
    EXPECT_FALSE((*run)->measure().reached_upper);

    // No tick moves the ship here: the traversal times out after 240 frames and fails the frame
    // with the run's variant.
    int calls = 2;
    // The count already holds the two match frames above, and each pass of the loop adds the
    // success that let it in. At the end it is therefore the number of frames that succeeded, 240,
    // one less than the 241 in the failure line.
    auto stepped = authority->advance_hooks(h.host, true);
    while (stepped && calls < 300) {
        stepped = authority->advance_hooks(h.host, true);
        ++calls;
    }
    ASSERT_FALSE(stepped);
    EXPECT_EQ(calls, 240);
    // The hook turns the run's plain false into this error kind, which lets the caller tell a
    // failed seam run from other frame errors.
    EXPECT_EQ(stepped.error().kind(), Kind::TerrainMetalSeam);
    EXPECT_EQ(to_string(stepped.error()), "rendered terrain/metal seam acceptance failed");
    EXPECT_EQ((*run)->state(), State::Failed);
    EXPECT_EQ(h.log.messages("terrain-metal-seam")
                  .back()
                  .rfind("[terrain-metal-seam] failed reason=traversal-timeout stage=Traversing "
                         "frames=241 progress=0 stall=",
                         0),
              0u);
    EXPECT_EQ(h.log.messages("scenario-state").back(), state("traversing", "failed"));
    authority->shutdown(h.host);

    // A separate host for the LAN case: arming is refused there as a matter of configuration, and
    // the hook list stays empty.
    drav_rendered_test::Hosted l;
    const auto lan = l.prepare(drav_rendered_test::lan_spec());
    ASSERT_TRUE(lan);
    EXPECT_EQ(arm_terrain_metal_seam(*lan).error().kind(), Kind::Configuration);
    EXPECT_TRUE(lan->hooks().empty());
    lan->shutdown(l.host);
}

}  // namespace

}  // namespace terrain_metal_seam_run_test
