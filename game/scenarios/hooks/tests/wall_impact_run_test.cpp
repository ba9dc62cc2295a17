// The wall impact run: its state machine over scripted services, its checks and lines (against
// game/scenarios/oracles/acceptance_lines.py), its services over a staged runtime, and its hook on
// a hosted authority.
#include "drav_scenario_hooks/wall_impact_run.h"

#include "acceptance_oracle.h"
#include "arena_data/collision_query.h"
#include "drav_core/bits.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/bot_parity_run.h"
#include "recording_log.h"
#include "recording_physics_world.h"
#include "rendered_fixture.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

#include <gtest/gtest.h>

#include <bit>

#include <fmt/format.h>

namespace wall_impact_run_test {

namespace {

using acceptance_test::RecordingLog;
using drav_gameplay::PlayerId;
using drav_runtime::StaticWallImpactTelemetry;
using namespace drav_scenario_hooks::wall_impact;

// One call to launch or place as the scripted services saw it. The launch flag tells the two
// apart, and boost is false for a place.
struct Placement {
    float distance;
    float speed;
    bool launch;
    bool boost;
};

// Stands in for the runtime. A test changes the public fields between steps to script what the run
// sees next, and reads the recorded calls afterwards.
class ScriptedServices final : public WallImpactServices {
  public:
    bool ready = true;
    bool suspended = false;
    std::optional<std::string> arena = "rift-crucible";
    // Wall 6 and chunk 3 agree with wall_name below and with the indices in first_impact(). The
    // support of 0.25 and the heading of 90 come back in the armed line.
    std::optional<WallImpactStaging> staging =
        WallImpactStaging{6, 3, {-1.0f, 0.0f}, {992.0f, 208.0f}, 90.0f, 0.25f, 0};
    bool placements_succeed = true;
    std::vector<Placement> placements;
    int pins = 0;
    // Starts as zeroed telemetry, which means a ship that has hit nothing yet.
    std::optional<StaticWallImpactTelemetry> t = StaticWallImpactTelemetry{};

    bool ship_ready(drav_gameplay::PlayerId) override { return ready; }
    void suspend_bots() override { suspended = true; }
    std::optional<std::string> arena_id() override { return arena; }
    std::optional<WallImpactStaging> select(std::uint8_t case_index) override {
        if (!staging) return std::nullopt;
        auto chosen = *staging;
        // The copy takes the requested case, so one staging serves both cases and the default
        // stays as it was.
        chosen.case_index = case_index;
        return chosen;
    }
    bool launch(drav_gameplay::PlayerId, const WallImpactStaging&, float distance, float speed,
                bool boost) override {
        // Recorded before the result is returned, so a refused placement is listed as well.
        placements.push_back({distance, speed, true, boost});
        return placements_succeed;
    }
    bool place(drav_gameplay::PlayerId, const WallImpactStaging&, float distance,
               float speed) override {
        placements.push_back({distance, speed, false, false});
        return placements_succeed;
    }
    bool pin_vitality(drav_gameplay::PlayerId) override {
        ++pins;
        return true;
    }
    std::optional<std::string> wall_name(std::uint32_t wall) override {
        // Only the default staging's wall has a name. A test that sets another index makes the
        // name lookup fail.
        if (wall != 6) return std::nullopt;
        return "gen-boundary-east-0/body";
    }
    std::optional<StaticWallImpactTelemetry> telemetry(drav_gameplay::PlayerId) override {
        return t;
    }
};

// Telemetry just after one hit that passes the limits of both cases. The parts add up: 4 from the
// shield and 2 from the armour make 6 in total. 512.5 and 12.25 are exact in binary, so their bit
// patterns hold no rounding.
StaticWallImpactTelemetry first_impact() {
    StaticWallImpactTelemetry t;
    t.static_wall_impact_count = 1;
    t.last_collision_index = 6;
    t.last_map_chunk_index = 3;
    t.maximum_inward_speed = 512.5f;
    t.maximum_bounce_speed = 12.25f;
    t.damage_event_count = 1;
    t.total_damage = 6.0f;
    t.shield_damage = 4.0f;
    t.armor_damage = 2.0f;
    t.cue_event_count = 1;
    return t;
}

// Two more contacts after the first hit, both held back by the cooldown: 3 impacts are 1 damage
// event plus 2 suppressed ones. The damage totals stay as they were.
StaticWallImpactTelemetry cooled_down() {
    auto t = first_impact();
    t.static_wall_impact_count = 3;
    t.cooldown_suppressed_damage_count = 2;
    t.cue_cooldown_suppression_count = 2;
    return t;
}

std::string hex(float value) {
    return fmt::format("{:08x}", drav_core::bit_cast<std::uint32_t>(value));
}

std::vector<std::string> wall_lines(const RecordingLog& log) {
    std::vector<std::string> out;
    // Keeps the order of writing and drops lines for other targets.
    for (const auto& line : log.lines)
        if (line.target == "wall-impact") out.push_back(line.text);
    return out;
}

std::string state(std::string_view from, std::string_view to) {
    return fmt::format("[scenario-state] scenario=wall-impact from={} to={}", from, to);
}

// The owner's run of the straight case.
WallImpactRun straight_run() {
    return WallImpactRun(PlayerId{0}, 0);
}

// Builds the oracle's request for an evidence line from the values in cooled_down(). Only the
// verdict and the frame count vary. The doubled braces are fmt's escape for the literal braces of
// the JSON.
std::string evidence_request(std::string_view verdict, std::uint32_t frames) {
    return fmt::format(
        R"({{"line": "wall-impact-evidence", "verdict": "{}", "arena": "rift-crucible",
        "wall": "gen-boundary-east-0/body", "chunk": 3, "frames": {}, "inward": "{}",
        "bounce": "{}", "damageEvents": 1, "cooldownSuppressed": 2, "damage": "{}",
        "shieldDamage": "{}", "armorDamage": "{}", "cueEvents": 1, "cueSuppressed": 2,
        "case": 0}})",
        verdict, frames, hex(512.5f), hex(12.25f), hex(6.0f), hex(4.0f), hex(2.0f));
}

// Walks the run through its whole successful path. The test changes the telemetry between steps,
// and each change lets the run leave one state.
TEST(WallImpactRun, ArmsProvesTheCooldownAndPassesNoEarlierThanFrame180) {
    ScriptedServices services;
    RecordingLog log;
    WallImpactRun run = straight_run();
    // Not ready: the total frame count stays at 0.
    services.ready = false;
    // Waiting for the ship is a success, not a failure, so the caller keeps stepping. It costs no
    // frames and leaves the bots running.
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(run.total_frames(), 0u);
    EXPECT_EQ(run.state(), WallImpactState::WaitingForShip);
    EXPECT_FALSE(services.suspended);
    services.ready = true;
    // One step does all the arming: it suspends the bots, picks the wall, launches the ship and
    // writes the armed line.
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_TRUE(services.suspended);
    EXPECT_EQ(run.state(), WallImpactState::AwaitFirstImpact);
    EXPECT_TRUE(run.drive());
    ASSERT_EQ(services.placements.size(), 1u);
    EXPECT_EQ(services.placements[0].distance, 33.4f);
    EXPECT_EQ(services.placements[0].speed, 520.0f);
    EXPECT_TRUE(services.placements[0].launch);
    EXPECT_TRUE(services.placements[0].boost);
    // Waiting for the impact pins the vitality every step.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(services.pins, 5);
    services.t = first_impact();
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(run.state(), WallImpactState::ProveCooldown);
    EXPECT_FALSE(run.drive());
    // Every step re-places the ship until two damages were suppressed.
    const auto placed = services.placements.size();
    // first_impact() has no suppressed damage yet, so both steps stay in the proof and push the
    // ship at the wall again from close by.
    ASSERT_TRUE(run.advance(services, log));
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(services.placements.size(), placed + 2);
    EXPECT_EQ(services.placements.back().distance, 6.65f);
    EXPECT_EQ(services.placements.back().speed, 100.0f);
    services.t = cooled_down();
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(run.state(), WallImpactState::AwaitCapture);
    // The proof ends with a single retreat: the ship is put at rest 43.4 m out, 10 m farther than
    // its launch point, where it can touch the wall no more.
    EXPECT_EQ(run.retreat(), 1u);
    EXPECT_EQ(services.placements.back().distance, 43.4f);
    EXPECT_EQ(services.placements.back().speed, 0.0f);
    // The capture waits for 180 total frames however fast the proof was.
    while (run.total_frames() < 179) {
        ASSERT_TRUE(run.advance(services, log));
        ASSERT_EQ(run.state(), WallImpactState::AwaitCapture);
    }
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(run.state(), WallImpactState::Passed);
    EXPECT_EQ(run.total_frames(), 180u);
    // The measured and the passed line both carry frame 180, so the measured line too is written
    // at the end of the wait and not when the cooldown was proven.
    EXPECT_EQ(wall_lines(log),
              oracle_lines({fmt::format(R"({{"line": "wall-impact-armed", "case": 0,
                            "arena": "rift-crucible", "wall": "gen-boundary-east-0/body",
                            "support": "{}", "heading": "{}"}})",
                                        hex(0.25f), hex(90.0f)),
                            evidence_request("measured", 180), evidence_request("passed", 180)}));
    EXPECT_EQ(log.states, (std::vector<std::string>{
                              state("waiting-for-ship", "await-first-impact"),
                              state("await-first-impact", "prove-cooldown"),
                              state("prove-cooldown", "await-capture"),
                              state("await-capture", "passed"),
                          }));
    // Passed: nothing more.
    const auto lines = log.lines.size();
    const auto placements = services.placements.size();
    // Passed is a final state. Further steps succeed but count no frame, write no line and move no
    // ship.
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(log.lines.size(), lines);
    EXPECT_EQ(log.states.size(), 4u);
    EXPECT_EQ(services.placements.size(), placements);
    EXPECT_EQ(run.total_frames(), 180u);
}

// Cuts the log off after each possible number of lines. The run must stop at the first line it
// cannot write, since a pass without its full record would prove nothing.
TEST(WallImpactRun, ARefusedLineFailsTheRun) {
    struct Row {
        const char* name;
        std::size_t accepted;  // lines the log takes before it refuses
        WallImpactState reached;
    };
    // In order: the state line into the first impact, the armed line, the state lines into the
    // cooldown proof and the capture, the measured line, the state line into passed and the
    // passed line (the measure lines are off without DRAV_ACCEPTANCE_MEASURE).
    const std::vector<Row> rows{
        {"the state line into the first impact", 0, WallImpactState::Failed},
        {"the armed line", 1, WallImpactState::Failed},
        {"the state line into the cooldown proof", 2, WallImpactState::Failed},
        {"the state line into the capture", 3, WallImpactState::Failed},
        {"the measured line", 4, WallImpactState::Failed},
        {"the state line into passed", 5, WallImpactState::Failed},
        {"the passed line", 6, WallImpactState::Failed},
        {"nothing refused", 7, WallImpactState::Passed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServices services;
        RecordingLog log;
        // State lines and wall-impact lines draw on the same allowance. A full run writes 4 state
        // lines and 3 others, so 7 is the first value that refuses nothing.
        log.refuse_from = row.accepted;
        WallImpactRun run = straight_run();
        // From here each step runs only while the earlier ones succeeded, so the final state is
        // that of the first refusal.
        bool ok = run.advance(services, log);
        services.t = first_impact();
        if (ok) ok = run.advance(services, log);
        services.t = cooled_down();
        // The frame limit ends the loop for the row that passes, and a refused line ends it for
        // the others.
        while (ok && run.total_frames() < 180)
            ok = run.advance(services, log);
        EXPECT_EQ(ok, row.reached == WallImpactState::Passed);
        // With 6 lines accepted, the state line into passed is already written when the passed
        // line is refused, yet the run must still end as Failed.
        EXPECT_EQ(run.state(), row.reached);
        // A run that failed before its passed line never wrote it.
        const auto lines = wall_lines(log);
        // back() on an empty vector is undefined, and the first two rows leave no wall-impact line
        // at all.
        const bool passed_line = !lines.empty() && lines.back().starts_with("[wall-impact] passed");
        EXPECT_EQ(passed_line, row.reached == WallImpactState::Passed);
    }
}

// Case 1 is tied to one arena. The wrong arena must fail the run before it places a ship or writes
// a wall-impact line, leaving only the state line.
TEST(WallImpactRun, TheSlopeCaseNeedsRiftCrucible) {
    ScriptedServices services;
    services.arena = "iron-meridian";
    RecordingLog log;
    WallImpactRun run(PlayerId{0}, 1);
    EXPECT_FALSE(run.advance(services, log));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(services.placements.empty());
    EXPECT_EQ(log.states, std::vector<std::string>{state("waiting-for-ship", "failed")});
    // A failed run stays failed on the right arena too.
    services.arena = "rift-crucible";
    EXPECT_FALSE(run.advance(services, log));
    EXPECT_EQ(run.state(), WallImpactState::Failed);
    EXPECT_TRUE(services.placements.empty());
    WallImpactRun slope(PlayerId{0}, 1);
    ASSERT_TRUE(slope.advance(services, log));
    ASSERT_EQ(services.placements.size(), 1u);
    // The slope case launches at 130 without boost, while the straight case uses 520 with it.
    EXPECT_EQ(services.placements[0].speed, 130.0f);
    EXPECT_FALSE(services.placements[0].boost);
    EXPECT_EQ(slope.case_index(), 1);
    EXPECT_TRUE(slope.drive());
    // Case 0 runs on any arena.
    ScriptedServices other;
    other.arena = "iron-meridian";
    WallImpactRun straight = straight_run();
    EXPECT_TRUE(straight.advance(other, log));
    EXPECT_EQ(straight.state(), WallImpactState::AwaitFirstImpact);
}

// Breaks one service per pass: no arena id, no staging, a refused launch, and wall 7, which has no
// name. Each must fail the first step with a state line and nothing else.
TEST(WallImpactRun, StagingFailuresFailWithoutALine) {
    using Breaker = void (*)(ScriptedServices&);
    // Every lambda has a type of its own, so the list names Breaker to turn them all into plain
    // function pointers.
    for (const Breaker broken :
         std::initializer_list<Breaker>{[](ScriptedServices& s) { s.arena.reset(); },
                                        [](ScriptedServices& s) { s.staging.reset(); },
                                        [](ScriptedServices& s) { s.placements_succeed = false; },
                                        [](ScriptedServices& s) { s.staging->wall = 7; }}) {
        ScriptedServices services;
        broken(services);
        RecordingLog log;
        WallImpactRun run = straight_run();
        EXPECT_FALSE(run.advance(services, log));
        EXPECT_EQ(run.state(), WallImpactState::Failed);
        EXPECT_TRUE(log.lines.empty());
        // It failed where it stood: waiting for the ship.
        EXPECT_EQ(log.states, std::vector<std::string>{state("waiting-for-ship", "failed")});
    }
}

// The timeouts of two stages, each run to its end, followed by the failure line of a run that
// never started.
TEST(WallImpactRun, TimeoutsAndTheirFailureLines) {
    // No damage within 91 stage frames.
    ScriptedServices services;
    RecordingLog log;
    WallImpactRun run = straight_run();
    ASSERT_TRUE(run.advance(services, log));
    // The bound of 200 steps turns a timeout that never fires into a failed assertion instead of
    // an endless loop.
    int steps = 0;
    while (run.advance(services, log))
        ASSERT_LT(++steps, 200);
    // The limit is 90 frames in the stage: frame 90 still passes and frame 91 fails.
    EXPECT_EQ(run.stage_frames(), 91u);
    EXPECT_EQ(run.state(), WallImpactState::Failed);
    EXPECT_EQ(log.states.back(), state("await-first-impact", "failed"));
    // The zeroed telemetry written out field by field for the oracle, each value tagged with its
    // type. Floats are given as bits, and the two indices are none because no wall was hit.
    const auto telemetry_tree = R"({"record": "StaticWallImpactTelemetry", "fields": [
        ["static_wall_impact_count", {"int": 0}], ["last_collision_index", {"none": true}],
        ["last_map_chunk_index", {"none": true}], ["maximum_inward_speed", {"f32": "00000000"}],
        ["maximum_bounce_speed", {"f32": "00000000"}], ["damage_event_count", {"int": 0}],
        ["cooldown_suppressed_damage_count", {"int": 0}], ["total_damage", {"f32": "00000000"}],
        ["shield_damage", {"f32": "00000000"}], ["armor_damage", {"f32": "00000000"}],
        ["cue_event_count", {"int": 0}], ["cue_cooldown_suppression_count", {"int": 0}],
        ["last_cue_position", {"list": [{"f32": "00000000"}, {"f32": "00000000"},
                                        {"f32": "00000000"}]}],
        ["last_cue_inward_speed", {"f32": "00000000"}]]})";
    // The total frame count is taken from the run, because this test fixes only the count within
    // the stage.
    const auto expected = oracle_lines({fmt::format(
        R"({{"line": "wall-impact-failed", "reason": "first-impact-timeout", "case": 0,
        "stage": "AwaitFirstImpact", "stageFrames": 91, "totalFrames": {},
        "telemetry": {{"some": {}}}}})",
        run.total_frames(), telemetry_tree)});
    EXPECT_EQ(wall_lines(log).back(), expected.at(0));
    EXPECT_EQ(log.lines.back().level, 3u);
    // A failed run fails every later frame and writes nothing more.
    const auto lines = log.lines.size();
    EXPECT_FALSE(run.advance(services, log));
    EXPECT_EQ(log.lines.size(), lines);

    // The cooldown not proven within 10 stage frames.
    ScriptedServices slow;
    RecordingLog slow_log;
    WallImpactRun cooling = straight_run();
    ASSERT_TRUE(cooling.advance(slow, slow_log));
    // One impact with nothing suppressed takes the run into ProveCooldown and then holds it there
    // until the time runs out.
    slow.t = first_impact();
    ASSERT_TRUE(cooling.advance(slow, slow_log));
    ASSERT_EQ(cooling.state(), WallImpactState::ProveCooldown);
    int frames = 0;
    while (cooling.advance(slow, slow_log))
        ASSERT_LT(++frames, 50);
    // The limit here is 10 frames in the stage, so the failure comes on frame 11. The stage count
    // started afresh when the run left AwaitFirstImpact.
    EXPECT_EQ(cooling.stage_frames(), 11u);
    // Checks the line only up to the stage frames. The full layout, with the telemetry, is
    // compared with the oracle above.
    EXPECT_NE(wall_lines(slow_log).back().find(
                  "[wall-impact] failed reason=cooldown-timeout case=straight-boost "
                  "stage=ProveCooldown stageFrames=11 "),
              std::string::npos);
    EXPECT_EQ(slow_log.states.back(), state("prove-cooldown", "failed"));

    // Without the ship the telemetry prints None.
    const WallImpactRun missing = straight_run();
    EXPECT_EQ(missing.failure_line("x", std::nullopt),
              "[wall-impact] failed reason=x case=straight-boost stage=WaitingForShip "
              "stageFrames=0 totalFrames=0 telemetry=None");
}

TEST(WallImpactRun, DamageAfterTheRetreatFails) {
    ScriptedServices services;
    RecordingLog log;
    WallImpactRun run = straight_run();
    ASSERT_TRUE(run.advance(services, log));
    services.t = first_impact();
    ASSERT_TRUE(run.advance(services, log));
    services.t = cooled_down();
    ASSERT_TRUE(run.advance(services, log));
    // The only change from valid evidence is a second damage event, so nothing else can explain
    // the failure below.
    services.t->damage_event_count = 2;
    // The extra damage goes unnoticed while the run waits. The evidence is judged again at frame
    // 180, so the steps up to 179 succeed and the next one fails.
    while (run.total_frames() < 179)
        ASSERT_TRUE(run.advance(services, log));
    EXPECT_FALSE(run.advance(services, log));
    EXPECT_NE(wall_lines(log).back().find("reason=damage-after-retreat"), std::string::npos);
    EXPECT_NE(wall_lines(log).back().find(" stage=AwaitCapture "), std::string::npos);
    EXPECT_EQ(log.states.back(), state("await-capture", "failed"));
}

// The state names go into the state lines and the stage names into the failure line. They differ
// in more than spelling: the Passed state has the stage name Complete.
TEST(WallImpactRun, TheStateAndStageNames) {
    struct Row {
        WallImpactState state;
        const char* name;
        const char* stage;
    };
    for (const Row& row :
         {Row{WallImpactState::WaitingForShip, "waiting-for-ship", "WaitingForShip"},
          Row{WallImpactState::AwaitFirstImpact, "await-first-impact", "AwaitFirstImpact"},
          Row{WallImpactState::ProveCooldown, "prove-cooldown", "ProveCooldown"},
          Row{WallImpactState::AwaitCapture, "await-capture", "AwaitCapture"},
          Row{WallImpactState::Passed, "passed", "Complete"},
          Row{WallImpactState::Failed, "failed", "Failed"}}) {
        EXPECT_EQ(state_name(row.state), row.name);
        EXPECT_EQ(stage_name(row.state), row.stage);
    }
    EXPECT_EQ(wall_impact_case_name(0), "straight-boost");
    EXPECT_EQ(wall_impact_case_name(1), "rift-south-wall-slope");
    EXPECT_EQ(wall_impact_sweep_name(0), "boost-max");
    EXPECT_EQ(wall_impact_sweep_name(1), "cruise-straight");
}

// Rows sit on both sides of each limit with the other values kept valid. Bounce holds from 10 to
// 16.01, and the impact count must be exactly 1, as 0 and 2 both fail. The least inward speed
// depends on the case: 449.9 fails for case 0 but passes for case 1, which in turn refuses 99.9.
TEST(WallImpactEvidence, FirstImpactLimits) {
    struct Row {
        float inward;
        float bounce;
        std::uint64_t impacts;
        std::uint8_t case_index;
        bool valid;
    };
    for (const Row& row : {Row{450.0f, 16.01f, 1, 0, true}, Row{450.0f, 16.02f, 1, 0, false},
                           Row{450.0f, 10.0f, 1, 0, true}, Row{450.0f, 9.99f, 1, 0, false},
                           Row{449.9f, 12.0f, 1, 0, false}, Row{449.9f, 12.0f, 1, 1, true},
                           Row{99.9f, 12.0f, 1, 1, false}, Row{500.0f, 12.0f, 2, 0, false},
                           Row{500.0f, 12.0f, 0, 0, false}}) {
        auto t = first_impact();
        t.maximum_inward_speed = row.inward;
        t.maximum_bounce_speed = row.bounce;
        t.static_wall_impact_count = row.impacts;
        EXPECT_EQ(valid_first_impact(t, row.case_index), row.valid)
            << row.inward << " " << row.bounce << " " << row.impacts << " " << int(row.case_index);
    }
}

// Starts from telemetry that passes and changes it row by row, so each refusal is down to the
// named field.
TEST(WallImpactEvidence, CooldownEvidence) {
    EXPECT_TRUE(valid_cooldown_evidence(cooled_down(), 0));
    using Change = void (*)(StaticWallImpactTelemetry&);
    struct Row {
        const char* name;
        Change change;
        bool valid;
    };
    // Each damage figure may be off by 0.05 and is checked on its own. In the first row all three
    // are off by 0.04 and pass; a total of 6.06 fails although shield and armour are still right.
    // Three impacts are needed, but exactly one damage event and one cue. The last two rows show
    // that the speed limits of the first impact still apply.
    const std::vector<Row> rows{
        {"damage within 0.05",
         [](StaticWallImpactTelemetry& t) {
             t.total_damage = 6.04f;
             t.shield_damage = 3.96f;
             t.armor_damage = 2.04f;
         },
         true},
        {"damage 6.06", [](StaticWallImpactTelemetry& t) { t.total_damage = 6.06f; }, false},
        {"shield 4.06", [](StaticWallImpactTelemetry& t) { t.shield_damage = 4.06f; }, false},
        {"armour 1.94", [](StaticWallImpactTelemetry& t) { t.armor_damage = 1.94f; }, false},
        {"two impacts", [](StaticWallImpactTelemetry& t) { t.static_wall_impact_count = 2; },
         false},
        {"two damages", [](StaticWallImpactTelemetry& t) { t.damage_event_count = 2; }, false},
        {"two cues", [](StaticWallImpactTelemetry& t) { t.cue_event_count = 2; }, false},
        {"no cue suppressed",
         [](StaticWallImpactTelemetry& t) { t.cue_cooldown_suppression_count = 0; }, false},
        {"no collision index", [](StaticWallImpactTelemetry& t) { t.last_collision_index.reset(); },
         false},
        {"no chunk", [](StaticWallImpactTelemetry& t) { t.last_map_chunk_index.reset(); }, false},
        {"slow", [](StaticWallImpactTelemetry& t) { t.maximum_inward_speed = 449.0f; }, false},
        {"bounce 16.02", [](StaticWallImpactTelemetry& t) { t.maximum_bounce_speed = 16.02f; },
         false},
    };
    for (const auto& row : rows) {
        // A new copy for each row, so that one change does not carry over into the next.
        auto t = cooled_down();
        row.change(t);
        EXPECT_EQ(valid_cooldown_evidence(t, 0), row.valid) << row.name;
    }
}

// A 1-vs-1 match on rift-crucible whose ship 0 is active and damaged.
drav_runtime::DravRuntime one_ship_runtime() {
    drav_runtime::DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    drav_runtime_test::stage_ship_records(runtime);
    auto& ship = *runtime.physical_ship_world->ships[0];
    ship.active = true;
    // Neither value is what pin_vitality sets, so the ship starts out visibly unpinned.
    ship.vitality = {30.0f, 60.0f};
    return runtime;
}

// Runs the real services against a staged runtime and a recording physics world, first the reads
// and then the calls that change the match.
TEST(WallImpactServices, TheRuntimeServicesReadAndStageTheHostedMatch) {
    drav_runtime::DravRuntime runtime = one_ship_runtime();
    drav_runtime_test::RecordingPhysicsWorld physics;
    RuntimeWallImpactServices services(runtime, physics);
    EXPECT_TRUE(services.ship_ready(PlayerId{0}));
    EXPECT_FALSE(services.ship_ready(PlayerId{5})) << "no ship in an empty slot";
    runtime.physical_ship_world->ships[1]->active = false;
    EXPECT_FALSE(services.ship_ready(PlayerId{1})) << "a ship out of play";
    EXPECT_EQ(services.arena_id(), std::optional<std::string>("rift-crucible"));
    const auto staging = services.select(0);
    ASSERT_TRUE(staging);
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    ASSERT_TRUE(scratch);
    // The service must choose what a direct search of the same arena data chooses, here with a
    // scratch of its own.
    EXPECT_EQ(*staging, *select_wall_impact_staging(runtime.arena->data, *scratch, 0));
    EXPECT_EQ(services.wall_name(staging->wall),
              std::optional<std::string>("gen-boundary-east-0/body"));
    // An index beyond the arena's walls gives no name rather than an error.
    EXPECT_FALSE(services.wall_name(0xFFFFFFFFu));
    EXPECT_FALSE(services.telemetry(PlayerId{30}));

    // Cleared first, so the flag can only be true afterwards because of the call.
    runtime.bots_suspended = false;
    services.suspend_bots();
    EXPECT_TRUE(runtime.bots_suspended);
    // Old telemetry from before the launch. The launch must wipe it, or earlier hits would count
    // as evidence for this run.
    runtime.physical_ship_world->wall_impacts[0].damage_event_count = 3;
    ASSERT_TRUE(services.launch(PlayerId{0}, *staging, 33.4f, 520.0f, true));
    // Refers to the ship inside the runtime, so the checks below see each later change without
    // fetching it again.
    const auto& ship = *runtime.physical_ship_world->ships[0];
    // The wall's face is at x = 992 and looks towards -x, so a distance of 33.4 puts the ship at
    // 958.6.
    EXPECT_EQ(ship.transform.position.x(), 992.0f - 33.4f);
    EXPECT_EQ(services.telemetry(PlayerId{0}), StaticWallImpactTelemetry{});
    runtime.physical_ship_world->ships[0]->vitality = {0.0f, 90.0f};
    ASSERT_TRUE(services.pin_vitality(PlayerId{0}));
    // The shield is pinned low on purpose for the evidence: a hit of 6 uses up the 4 points of
    // shield and takes the other 2 from the armour, the split that valid_cooldown_evidence asks
    // for.
    EXPECT_EQ(ship.vitality.shield, 4.0f);
    EXPECT_EQ(ship.vitality.armor, 100.0f);
    ASSERT_TRUE(services.place(PlayerId{0}, *staging, 43.4f, 0.0f));
    EXPECT_EQ(ship.transform.position.x(), 992.0f - 43.4f);
    // Slot 5 holds no ship, so each call that would change one reports failure.
    EXPECT_FALSE(services.launch(PlayerId{5}, *staging, 33.4f, 520.0f, true));
    EXPECT_FALSE(services.place(PlayerId{5}, *staging, 33.4f, 0.0f));
    EXPECT_FALSE(services.pin_vitality(PlayerId{5}));
}

// Follows the run from arming through its hook to a failed frame on a hosted authority, then shows
// that a LAN authority refuses it.
TEST(WallImpactHook, ArmsForTheOwnerAndStepsInTheMatchPhaseOnly) {
    using drav_rendered_test::Hosted;
    using Kind = drav_server::rendered::RenderedServerAuthorityError::Kind;
    Hosted h;
    const auto authority = h.prepare(drav_rendered_test::local_spec());
    ASSERT_TRUE(authority);
    const auto run = arm_wall_impact(*authority, 1);
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)->case_index(), 1);
    EXPECT_EQ((*run)->player(), authority->lan_server.local_peer->player);
    EXPECT_EQ((*run)->state(), WallImpactState::WaitingForShip);
    EXPECT_EQ(authority->hooks().size(), 1u);
    // One run per server: a second run and a fixture are refused, and nothing is stored.
    EXPECT_EQ(arm_wall_impact(*authority, 0).error().kind(), Kind::Configuration);
    EXPECT_EQ(drav_scenario_hooks::bot_parity::arm_bot_parity(*authority, h.host).error().kind(),
              Kind::Configuration);
    EXPECT_EQ(authority->hooks().size(), 1u);

    // Its ship active: outside the match the hook leaves the run waiting; in it, the run launches
    // the ship at the south wall on the host's physics.
    auto& ship = *authority->runtime.physical_ship_world->ships[(*run)->player().value];
    ship.active = true;
    // The second argument says whether the match phase is on. Without it the step succeeds but the
    // run does not move, even though its ship is ready.
    ASSERT_TRUE(authority->advance_hooks(h.host, false));
    EXPECT_EQ((*run)->state(), WallImpactState::WaitingForShip);
    EXPECT_EQ((*run)->total_frames(), 0u);
    // Preparing the authority may already have used the physics, so only calls beyond this count
    // show that the launch reached the host's world.
    const auto calls = h.physics.call_count();
    ASSERT_TRUE(authority->advance_hooks(h.host, true));
    EXPECT_EQ((*run)->state(), WallImpactState::AwaitFirstImpact);
    EXPECT_TRUE((*run)->drive());
    EXPECT_TRUE(authority->runtime.bots_suspended);
    EXPECT_GT(h.physics.call_count(), calls);
    // The south wall's face is at z = 736, so the ship starts at 702.6 and flies towards +z at the
    // slope case's 130.
    EXPECT_EQ(ship.transform.position.z(), 736.0f - 33.4f);
    EXPECT_EQ(ship.transform.linear_velocity.z(), 130.0f);
    EXPECT_EQ(
        h.log.messages("scenario-state"),
        std::vector<std::string>{"[scenario-state] scenario=wall-impact from=waiting-for-ship "
                                 "to=await-first-impact"});
    const auto armed = h.log.messages("wall-impact");
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_TRUE(
        armed[0].starts_with("[wall-impact] armed case=rift-south-wall-slope arena=rift-crucible "
                             "wall=gen-boundary-south-0/body "))
        << armed[0];
    // A failing step (the ship left play, so its vitality cannot be pinned) fails the frame with
    // the run's variant.
    ship.active = false;
    const auto failed = authority->advance_hooks(h.host, true);
    ASSERT_FALSE(failed);
    // The hook reports the run's failure under its own kind, so the caller can tell it from a
    // Configuration refusal.
    EXPECT_EQ(failed.error().kind(), Kind::WallImpact);
    EXPECT_EQ(to_string(failed.error()), "rendered wall-impact acceptance failed");
    EXPECT_EQ((*run)->state(), WallImpactState::Failed);
    authority->shutdown(h.host);

    Hosted l;
    const auto lan = l.prepare(drav_rendered_test::lan_spec());
    ASSERT_TRUE(lan);
    // The refusal is a Configuration error here too, and it leaves no hook behind.
    EXPECT_EQ(arm_wall_impact(*lan, 0).error().kind(), Kind::Configuration);
    EXPECT_TRUE(lan->hooks().empty());
    lan->shutdown(l.host);
}

}  // namespace

}  // namespace wall_impact_run_test
