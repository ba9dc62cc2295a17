// The wall impact run over scripted services: its stages, checks and lines (against
// game/scenarios/oracles/acceptance_lines.py).
#include "drav_server/rendered/wall_impact_acceptance.h"
#include "drav_core/bits.h"
#include "drav_test/python.h"
#include "fake_datagram_transport.h"

#include <gtest/gtest.h>

#include <bit>
#include <sstream>

#include <fmt/format.h>

namespace wall_impact_acceptance_test {

namespace {

using drav_runtime::StaticWallImpactTelemetry;
using drav_runtime::WallImpactStaging;
using drav_server::rendered::valid_cooldown_evidence;
using drav_server::rendered::valid_first_impact;
using drav_server::rendered::WallImpactAcceptance;
using drav_server::rendered::WallImpactServices;
using drav_server::rendered::WallImpactStage;

// One recorded call to the launch or place service, in call order. `launch` tells the two apart,
// and `boost` stays false for a place call because that service has no such argument.
struct Placement {
    float distance;
    float speed;
    bool launch;
    bool boost;
};

// The defaults describe a run in which every service succeeds, so a test changes just the field it
// is about. The fields are public because tests change them between two advances to script what
// the run sees next.
class ScriptedServices final : public WallImpactServices {
  public:
    bool ready = true;
    bool suspended = false;
    std::optional<std::string> arena = "rift-crucible";
    // The first two values are the wall index and the chunk. Wall 6 is the one index `wall_name`
    // can name, and 90 and 0.25 come back as the heading and support of the armed line.
    std::optional<WallImpactStaging> staging =
        WallImpactStaging{6, 3, {-1.0f, 0.0f}, {992.0f, 208.0f}, 90.0f, 0.25f, 0};
    bool placements_succeed = true;
    std::vector<Placement> placements;
    int pins = 0;
    // Starts with telemetry present but without any impact, so a run that has been armed keeps
    // waiting until a test puts `first_impact()` here.
    std::optional<StaticWallImpactTelemetry> t = StaticWallImpactTelemetry{};

    bool ship_ready(drav_gameplay::PlayerId) override { return ready; }
    void suspend_bots() override { suspended = true; }
    std::optional<std::string> arena_id() override { return arena; }
    std::optional<WallImpactStaging> select(std::uint8_t case_index) override {
        if (!staging) return std::nullopt;
        auto chosen = *staging;
        // The requested case replaces the one in the scripted staging, so a test picks its case
        // through the run's `case_index` alone.
        chosen.case_index = case_index;
        return chosen;
    }
    bool launch(drav_gameplay::PlayerId, const WallImpactStaging&, float distance, float speed,
                bool boost) override {
        // Recorded before the result is returned, so a refused launch would still show up in
        // `placements`.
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
        // Any other index has no name, which is how the staging failure test gets a wall that
        // cannot be reported, by moving the staging to wall 7.
        if (wall != 6) return std::nullopt;
        return "gen-boundary-east-0/body";
    }
    std::optional<StaticWallImpactTelemetry> telemetry(drav_gameplay::PlayerId) override {
        return t;
    }
};

// Evidence that passes the first impact check for case 0: one impact, an inward speed above 450
// and a bounce between 10 and 16.01. Shield 4 and armour 2 add up to the total of 6. The index and
// chunk match the default staging.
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

// The same single damage and single cue after two more contacts: three impacts, of which one did
// damage and two were suppressed, with the cues counted the same way. The damage totals must stay
// those of the first impact.
StaticWallImpactTelemetry cooled_down() {
    auto t = first_impact();
    t.static_wall_impact_count = 3;
    t.cooldown_suppressed_damage_count = 2;
    t.cue_cooldown_suppression_count = 2;
    return t;
}

// The bit pattern as eight hex digits, so the oracle receives the exact float and no decimal
// rounding can enter the comparison. For example 0.25f becomes 3e800000.
std::string hex(float value) {
    return fmt::format("{:08x}", drav_core::bit_cast<std::uint32_t>(value));
}

// Joins the requests into one JSON array, runs the oracle script once over it and returns its
// output split into lines. The expected text thus comes from the script and not from strings
// copied into the tests.
std::vector<std::string> oracle_lines(const std::vector<std::string>& requests) {
    std::string json = "[";
    for (std::size_t i = 0; i < requests.size(); ++i)
        json += (i ? ",\n" : "") + requests[i];
    const auto result = drav_test::run_python(
        drav_test::source_path("game/scenarios/oracles/acceptance_lines.py"), {}, json + "]");
    // An EXPECT, since a fatal assertion cannot be used in a function that returns a value. After
    // a failed script the result may be short, so callers that index it need a checked access.
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream stream(result.out);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The request for an evidence line holding the values of `cooled_down()`; those numbers must
// change together. Just the verdict and the frame count vary. The doubled braces are format
// escapes for single ones.
std::string evidence_request(std::string_view verdict, std::uint32_t frames) {
    return fmt::format(
        R"({{"line": "wall-impact-evidence", "verdict": "{}", "arena": "rift-crucible",
        "wall": "gen-boundary-east-0/body", "chunk": 3, "frames": {}, "inward": "{}",
        "bounce": "{}", "damageEvents": 1, "cooldownSuppressed": 2, "damage": "{}",
        "shieldDamage": "{}", "armorDamage": "{}", "cueEvents": 1, "cueSuppressed": 2,
        "case": 0}})",
        verdict, frames, hex(512.5f), hex(12.25f), hex(6.0f), hex(4.0f), hex(2.0f));
}

TEST(WallImpactRun, ArmsProvesTheCooldownAndPassesNoEarlierThanFrame180) {
    ScriptedServices services;
    drav_lan_test::RecordingLogSink log;
    WallImpactAcceptance run;
    // Not ready: the total frame count stays at 0.
    services.ready = false;
    // An unready ship is a wait and not a failure, so the advance still answers true.
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(run.total_frames, 0u);
    services.ready = true;
    // A single step does the whole arming: it suspends the bots, selects the staging, launches the
    // ship and moves to the next stage.
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_TRUE(services.suspended);
    EXPECT_EQ(run.stage, WallImpactStage::AwaitFirstImpact);
    EXPECT_TRUE(run.drive());
    ASSERT_EQ(services.placements.size(), 1u);
    EXPECT_EQ(services.placements[0].distance, 33.4f);
    EXPECT_EQ(services.placements[0].speed, 520.0f);
    EXPECT_TRUE(services.placements[0].launch);
    EXPECT_TRUE(services.placements[0].boost);
    // Waiting for the impact pins the vitality every step.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(run.advance(services, log));
    // Exactly five pins after five waiting steps also shows that the arming step before them did
    // not pin.
    EXPECT_EQ(services.pins, 5);
    services.t = first_impact();
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(run.stage, WallImpactStage::ProveCooldown);
    EXPECT_FALSE(run.drive());
    // Every step re-places the ship until two damages were suppressed.
    const auto placed = services.placements.size();
    ASSERT_TRUE(run.advance(services, log));
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(services.placements.size(), placed + 2);
    EXPECT_EQ(services.placements.back().distance, 6.65f);
    EXPECT_EQ(services.placements.back().speed, 100.0f);
    // With two damages suppressed the next step accepts the proof and retreats: it puts the ship
    // 43.4 away at speed 0, so that no further contact is made while the run waits for its
    // capture.
    services.t = cooled_down();
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(run.stage, WallImpactStage::AwaitCapture);
    EXPECT_EQ(run.retreat, 1u);
    EXPECT_EQ(services.placements.back().distance, 43.4f);
    EXPECT_EQ(services.placements.back().speed, 0.0f);
    // The capture waits for 180 total frames however fast the proof was.
    while (run.total_frames < 179) {
        ASSERT_TRUE(run.advance(services, log));
        ASSERT_EQ(run.stage, WallImpactStage::AwaitCapture);
    }
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(run.stage, WallImpactStage::Complete);
    EXPECT_EQ(run.total_frames, 180u);
    // The whole log is compared, so order and count matter as well as text: the armed line, then
    // the measured and passed lines, both carrying frame 180 and the same evidence.
    EXPECT_EQ(log.messages("wall-impact"),
              oracle_lines({fmt::format(R"({{"line": "wall-impact-armed", "case": 0,
                            "arena": "rift-crucible", "wall": "gen-boundary-east-0/body",
                            "support": "{}", "heading": "{}"}})",
                                        hex(0.25f), hex(90.0f)),
                            evidence_request("measured", 180), evidence_request("passed", 180)}));
    // Complete: nothing more.
    const auto lines = log.lines().size();
    ASSERT_TRUE(run.advance(services, log));
    EXPECT_EQ(log.lines().size(), lines);
}

TEST(WallImpactRun, TheSlopeCaseNeedsRiftCrucible) {
    ScriptedServices services;
    services.arena = "iron-meridian";
    drav_lan_test::RecordingLogSink log;
    WallImpactAcceptance run;
    run.case_index = 1;
    // The arena is refused before anything is placed or logged, and the run can still be armed:
    // the same object succeeds below once the arena is right.
    EXPECT_FALSE(run.advance(services, log));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(services.placements.empty());
    services.arena = "rift-crucible";
    ASSERT_TRUE(run.advance(services, log));
    ASSERT_EQ(services.placements.size(), 1u);
    EXPECT_EQ(services.placements[0].speed, 130.0f);
    EXPECT_FALSE(services.placements[0].boost);
    // Case 0 runs on any arena.
    ScriptedServices other;
    other.arena = "iron-meridian";
    WallImpactAcceptance straight;
    EXPECT_TRUE(straight.advance(other, log));
}

TEST(WallImpactRun, StagingFailuresFailWithoutALine) {
    using Breaker = void (*)(ScriptedServices&);
    // Each entry breaks one service: no arena, no staging, a refused launch, and a wall without a
    // name. The list type is spelled out because every lambda has its own type, and without
    // captures each converts to the function pointer.
    for (const Breaker broken :
         std::initializer_list<Breaker>{[](ScriptedServices& s) { s.arena.reset(); },
                                        [](ScriptedServices& s) { s.staging.reset(); },
                                        [](ScriptedServices& s) { s.placements_succeed = false; },
                                        [](ScriptedServices& s) { s.staging->wall = 7; }}) {
        ScriptedServices services;
        broken(services);
        drav_lan_test::RecordingLogSink log;
        WallImpactAcceptance run;
        EXPECT_FALSE(run.advance(services, log));
        // The stage moves on only when all of the arming succeeded, so a refused arming leaves the
        // run where it began.
        EXPECT_EQ(run.stage, WallImpactStage::WaitingForShip);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(WallImpactRun, TimeoutsAndTheirFailureLines) {
    // No damage within 91 stage frames.
    ScriptedServices services;
    drav_lan_test::RecordingLogSink log;
    WallImpactAcceptance run;
    ASSERT_TRUE(run.advance(services, log));
    int steps = 0;
    while (run.advance(services, log))
        ASSERT_LT(++steps, 200);
    EXPECT_EQ(run.stage_frames, 91u);
    EXPECT_EQ(run.stage, WallImpactStage::AwaitFirstImpact);
    // The default telemetry as the oracle's field tree, floats as bit patterns and empty optionals
    // as none. It is passed as a format argument and not as part of the format string, so its
    // braces are not doubled.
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
    const auto expected = oracle_lines({fmt::format(
        R"({{"line": "wall-impact-failed", "reason": "first-impact-timeout", "case": 0,
        "stage": "AwaitFirstImpact", "stageFrames": 91, "totalFrames": {},
        "telemetry": {{"some": {}}}}})",
        run.total_frames, telemetry_tree)});
    // The armed line was logged first, so the failure is the last one. The checked access throws
    // if the oracle gave no line.
    EXPECT_EQ(log.messages("wall-impact").back(), expected.at(0));
    EXPECT_EQ(log.lines().back().level, 3u);

    // The cooldown not proven within 10 stage frames.
    ScriptedServices slow;
    drav_lan_test::RecordingLogSink slow_log;
    WallImpactAcceptance cooling;
    ASSERT_TRUE(cooling.advance(slow, slow_log));
    // This telemetry has no suppressed damage and is never updated, so the cooldown proof cannot
    // finish.
    slow.t = first_impact();
    ASSERT_TRUE(cooling.advance(slow, slow_log));
    ASSERT_EQ(cooling.stage, WallImpactStage::ProveCooldown);
    int frames = 0;
    while (cooling.advance(slow, slow_log))
        ASSERT_LT(++frames, 50);
    // Ten frames are allowed and the eleventh fails. The stage stays at ProveCooldown, so the
    // failure line names the stage that timed out.
    EXPECT_EQ(cooling.stage_frames, 11u);
    EXPECT_NE(slow_log.messages("wall-impact")
                  .back()
                  .find("[wall-impact] failed reason=cooldown-timeout case=straight-boost "
                        "stage=ProveCooldown stageFrames=11 "),
              std::string::npos);

    // Without the ship the telemetry prints None.
    WallImpactAcceptance missing;
    EXPECT_EQ(missing.failure_line("x", std::nullopt),
              "[wall-impact] failed reason=x case=straight-boost stage=WaitingForShip "
              "stageFrames=0 totalFrames=0 telemetry=None");
}

TEST(WallImpactRun, DamageAfterTheRetreatFails) {
    ScriptedServices services;
    drav_lan_test::RecordingLogSink log;
    WallImpactAcceptance run;
    ASSERT_TRUE(run.advance(services, log));
    services.t = first_impact();
    ASSERT_TRUE(run.advance(services, log));
    services.t = cooled_down();
    ASSERT_TRUE(run.advance(services, log));
    // A second damage event appears once the ship has retreated. The steps up to frame 179 still
    // succeed, because the evidence is judged again only at the capture, on frame 180.
    services.t->damage_event_count = 2;
    while (run.total_frames < 179)
        ASSERT_TRUE(run.advance(services, log));
    EXPECT_FALSE(run.advance(services, log));
    EXPECT_NE(log.messages("wall-impact").back().find("reason=damage-after-retreat"),
              std::string::npos);
}

TEST(WallImpactEvidence, FirstImpactLimits) {
    struct Row {
        float inward;
        float bounce;
        std::uint64_t impacts;
        std::uint8_t case_index;
        bool valid;
    };
    // Pairs of rows sit on either side of each limit. Bounce passes from 10 to 16.01 and fails at
    // 9.99 and 16.02. Inward speed 449.9 fails case 0 but passes case 1, which in turn refuses
    // 99.9. The impact count must be exactly one, so both 0 and 2 fail.
    for (const Row& row : {Row{450.0f, 16.01f, 1, 0, true}, Row{450.0f, 16.02f, 1, 0, false},
                           Row{450.0f, 10.0f, 1, 0, true}, Row{450.0f, 9.99f, 1, 0, false},
                           Row{449.9f, 12.0f, 1, 0, false}, Row{449.9f, 12.0f, 1, 1, true},
                           Row{99.9f, 12.0f, 1, 1, false}, Row{500.0f, 12.0f, 2, 0, false},
                           Row{500.0f, 12.0f, 0, 0, false}}) {
        auto t = first_impact();
        t.maximum_inward_speed = row.inward;
        t.maximum_bounce_speed = row.bounce;
        t.static_wall_impact_count = row.impacts;
        // The rows have no names, so a failure prints their values. The case is cast to int
        // because a uint8_t would be streamed as a character.
        EXPECT_EQ(valid_first_impact(t, row.case_index), row.valid)
            << row.inward << " " << row.bounce << " " << row.impacts << " " << int(row.case_index);
    }
}

TEST(WallImpactEvidence, CooldownEvidence) {
    // The unchanged evidence passes, so when a row below is refused, its own change is the cause.
    EXPECT_TRUE(valid_cooldown_evidence(cooled_down(), 0));
    using Change = void (*)(StaticWallImpactTelemetry&);
    struct Row {
        const char* name;
        Change change;
        bool valid;
    };
    const std::vector<Row> rows{
        {"damage within 0.05",
         [](StaticWallImpactTelemetry& t) {
             // Each value is 0.04 from its expected 6, 4 or 2 and is accepted. Shield and armour
             // add up to 6.00 here against a total of 6.04, so the parts need not match the total
             // exactly. The next rows move one value by 0.06 and fail.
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
        // A fresh copy for each row keeps one row's change from reaching the next.
        auto t = cooled_down();
        row.change(t);
        EXPECT_EQ(valid_cooldown_evidence(t, 0), row.valid) << row.name;
    }
}

}  // namespace

}  // namespace wall_impact_acceptance_test
