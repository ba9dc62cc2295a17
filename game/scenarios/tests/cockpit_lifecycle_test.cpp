// The cockpit lifecycle check over scripted samples; its lines against
// game/scenarios/oracles/acceptance_lines.py.

#include "drav_scenarios/cockpit_lifecycle.h"
#include "acceptance_oracle.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

namespace cockpit_lifecycle_test {

namespace {

using namespace drav_game_product::acceptance;
using Stage = CockpitLifecycleStage;

TEST(CockpitReading, TheTextTable) {
    struct Row {
        std::string_view text;
        std::optional<std::uint16_t> reading;
    };
    // After the prefix come at most one plus sign, then digits, then the percent sign, with
    // nothing between them. 65535 is the largest 16-bit value, so 65536 must give no reading
    // instead of wrapping to 0.
    for (const Row& row : {Row{"SHIELD +100%", 100}, Row{"SHIELD 100%", 100}, Row{"SHIELD 0%", 0},
                           Row{"SHIELD 65535%", 65535}, Row{"SHIELD 70000%", std::nullopt},
                           Row{"SHIELD 65536%", std::nullopt}, Row{"SHIELD 100", std::nullopt},
                           Row{"SHIELD -7%", std::nullopt}, Row{"SHIELD +%", std::nullopt},
                           Row{"SHIELD %", std::nullopt}, Row{"SHIELD 1 0%", std::nullopt},
                           Row{"SHIELD ++5%", std::nullopt}, Row{"ARMOR 100%", std::nullopt},
                           Row{"SHIELD100%", std::nullopt}}) {
        // Each row is read alone, so a rejected text has no later one to fall back on and must
        // give nullopt.
        const std::array texts{row.text};
        EXPECT_EQ(cockpit_reading(texts, "SHIELD "), row.reading) << row.text;
    }
    // The first qualifying text in paint order counts.
    const std::array texts{std::string_view("SHIELD x%"), std::string_view("ARMOR 40%"),
                           std::string_view("SHIELD 55%"), std::string_view("SHIELD 10%")};
    // "SHIELD x%" has the prefix but no digits and is passed over, the ARMOR text has the wrong
    // prefix, and 55 is found before 10.
    EXPECT_EQ(cockpit_reading(texts, "SHIELD "), 55);
    EXPECT_EQ(cockpit_reading(texts, "ARMOR "), 40);
}

// A healthy ship in the live cockpit.
CockpitLifecycleSample live_healthy(std::uint64_t generation) {
    // The tests start from this sample and spoil single fields, so it must satisfy each condition
    // of the check. A new condition in the check needs its healthy value here, or unrelated tests
    // will fail.
    CockpitLifecycleSample s;
    s.match_phase = true;
    s.cockpit_frame = true;
    s.owner = 2;
    s.world = true;
    // Health is held in tenths here, as armor_tenths shows: 1000 is the 100 that the instruments
    // read.
    s.ship = CockpitLifecycleSample::Ship{1000, 1000, true};
    s.presented = CockpitLifecycleSample::Presented{true, 100.0f, 100.0f, std::nullopt};
    s.world_ui = true;
    s.shield_reading = 100;
    s.armor_reading = 100;
    s.camera = true;
    s.camera_explicit_up = true;
    s.product = true;
    s.visible_interiors = 1;
    s.generation = generation;
    return s;
}

// The same ship with the cockpit cleared.
CockpitLifecycleSample chase(std::uint64_t generation) {
    auto s = live_healthy(generation);
    // The signs of a live cockpit are all taken back together. Tests later restore just one of
    // them, such as the interior or the explicit up, to provoke a failure.
    s.cockpit_frame = false;
    s.world_ui_empty = true;
    s.shield_reading.reset();
    s.armor_reading.reset();
    s.camera_explicit_up = false;
    s.visible_interiors = 0;
    return s;
}

CockpitLifecycleSample dead(std::uint64_t generation) {
    auto s = chase(generation);
    // The simulated ship and the presented one each carry an active flag, and both are cleared so
    // that the two views agree on the death.
    s.ship->active = false;
    s.ship->armor_tenths = 0;
    s.presented->active = false;
    return s;
}

// The state lines' moves, "from>to".
std::vector<std::string> cockpit_moves(const acceptance_test::RecordingLog& log) {
    std::vector<std::string> out;
    for (const auto& text : log.states) {
        const std::string prefix = "[scenario-state] scenario=cockpit-lifecycle from=";
        // rfind with position 0 matches only at the start of the text, so this is a prefix test.
        // The substr calls below rely on it.
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        const auto to = text.find(" to=");
        // The 4 is the length of " to=". A line ending in "from=baseline to=await-damage" becomes
        // "baseline>await-damage".
        out.push_back(text.substr(prefix.size(), to - prefix.size()) + ">" + text.substr(to + 4));
    }
    return out;
}

// Drives one run with rising generations and gathers the lines it returns. It suits checks that
// must succeed; a test expecting a failure calls run.check itself and advances generation by hand.
struct Walk {
    acceptance_test::RecordingLog log;
    CockpitLifecycle run;
    std::uint64_t generation = 100;
    std::vector<std::string> lines;

    CockpitLifecycle::Check step(CockpitLifecycleSample sample, bool complete = false) {
        // The sample's own generation is overwritten, which is why callers can pass 0. The
        // increment comes first, so check number n publishes generation 100 + n.
        sample.generation = ++generation;
        auto check = run.check(log, sample, complete);
        // The dereference is evaluated only when the expectation fails, and then failure holds a
        // value.
        EXPECT_FALSE(check.failure) << *check.failure;
        lines.insert(lines.end(), check.lines.begin(), check.lines.end());
        return check;
    }
};

// Baseline to Complete along the shortest path.
void walk_to_complete(Walk& w) {
    // Checks 1 to 12; the twelfth healthy one in a row leaves Baseline.
    for (int i = 0; i < 12; ++i)
        w.step(live_healthy(0));
    EXPECT_EQ(w.run.stage, Stage::AwaitDamage);
    // Checks 13 and 14 show damage on the shield and then on the armour. Both must have been seen
    // before the death at check 15, or the run fails.
    auto hit = live_healthy(0);
    hit.shield_reading = 40;
    w.step(hit);
    hit.shield_reading = 0;
    hit.armor_reading = 70;
    w.step(hit);
    w.step(dead(0));
    EXPECT_EQ(w.run.stage, Stage::Dead);
    auto respawning = chase(0);
    // Check 16 stays one tick short of the 300 needed, and check 17 reaches it and moves to
    // Respawned.
    respawning.presented->materialization_ticks = 299;
    w.step(respawning);
    EXPECT_EQ(w.run.stage, Stage::Dead) << "299 materialisation ticks are not enough";
    respawning.presented->materialization_ticks = 300;
    w.step(respawning);
    EXPECT_EQ(w.run.stage, Stage::Respawned);
    // Checks 18 to 77, counted after the one that entered Respawned.
    for (int i = 0; i < 60; ++i)
        w.step(chase(0));
    EXPECT_EQ(w.run.stage, Stage::RespawnChase);
    // Checks 78 to 89, still outside the cockpit.
    for (int i = 0; i < 12; ++i)
        w.step(chase(0));
    EXPECT_EQ(w.run.stage, Stage::Reentry);
    // Checks 90 to 149. The re-entry capture is written on the twelfth of them, long before the
    // stage becomes Complete.
    for (int i = 0; i < 60; ++i)
        w.step(live_healthy(0));
    EXPECT_EQ(w.run.stage, Stage::Complete);
}

TEST(CockpitLifecycleRun, TheStageWalkCapturesFourTimesAndPassesOnce) {
    Walk w;
    EXPECT_EQ(w.run.requested_view(), 0);
    walk_to_complete(w);
    EXPECT_FALSE(w.run.passed) << "the combat-feel run is not complete yet";
    EXPECT_EQ(w.run.requested_view(), 4);
    w.step(live_healthy(0), true);
    EXPECT_TRUE(w.run.passed);
    // The checks go on after the passed line, far beyond the phase limit, without a failure.
    for (int i = 0; i < 1900; ++i)
        w.step(live_healthy(0), true);
    // One check with the completed combat-feel run plus 1900 more. The counter keeps running past
    // 1800, so it is the timeout that no longer applies, not the counting.
    EXPECT_EQ(w.run.phase_frames, 1901);
    std::vector<std::string> requests;
    // The generations of the four captures: 12th check, the death (15th), the 60th respawned
    // check (17 + 60 = 77th) and the 12th re-entry check (77 + 12 + 12 = 101st).
    for (const auto& [phase, check] : std::initializer_list<std::pair<const char*, int>>{
             {"baseline", 12}, {"death", 15}, {"respawn-chase", 77}, {"reentered", 101}}) {
        // Doubled braces are fmt's escape for literal ones. Walk starts from generation 100, so
        // check 12 is expected as 112 and check 101 as 201.
        requests.push_back(fmt::format(
            R"({{"line": "cockpit-capture", "phase": "{}", "owner": 2, "generation": {}}})", phase,
            100 + check));
    }
    requests.push_back(R"({"line": "cockpit-passed"})");
    // Comparing the whole list also proves the order of the lines, and that the 1900 further
    // checks added no second passed line.
    EXPECT_EQ(w.lines, oracle_lines(requests));
    EXPECT_EQ(w.lines.back().size(), 176u);
    // Every move is one state line naming the stage left and the stage entered.
    EXPECT_EQ(cockpit_moves(w.log),
              (std::vector<std::string>{"baseline>await-damage", "await-damage>dead",
                                        "dead>respawned", "respawned>respawn-chase",
                                        "respawn-chase>reentry", "reentry>complete"}));
    EXPECT_TRUE(w.log.lines.empty()) << "the check's own lines are the caller's to write";
}

TEST(CockpitLifecycleRun, RequestedViewsAlongTheRun) {
    acceptance_test::RecordingLog log;
    CockpitLifecycle run;
    std::uint64_t generation = 1;
    for (int i = 0; i < 9; ++i)
        (void)run.check(log, live_healthy(++generation), false);
    EXPECT_EQ(run.requested_view(), 0);
    (void)run.check(log, chase(++generation), false);
    // Nine healthy checks and one without a cockpit make ten. That is too few for the twelve
    // healthy ones, so the run is still in Baseline when the request changes to 4.
    EXPECT_EQ(run.phase_frames, 10);
    EXPECT_EQ(run.requested_view(), 4);
    // The stage is set by hand and phase_frames stays at 10, so the differing answers below come
    // from the stage alone.
    run.stage = Stage::RespawnChase;
    EXPECT_EQ(run.requested_view(), 0);
    run.stage = Stage::Reentry;
    EXPECT_EQ(run.requested_view(), 4);
}

TEST(CockpitLifecycleRun, BaselineNeedsTwelveConsecutiveChecks) {
    Walk w;
    for (int i = 0; i < 11; ++i)
        w.step(live_healthy(0));
    auto low = live_healthy(0);
    // One point below full is enough to break the run. The count falls to 0, so the next eleven
    // healthy checks still leave it one short.
    low.shield_reading = 99;
    w.step(low);
    EXPECT_EQ(w.run.baseline_run, 0);
    for (int i = 0; i < 11; ++i)
        w.step(live_healthy(0));
    EXPECT_EQ(w.run.stage, Stage::Baseline);
    w.step(live_healthy(0));
    EXPECT_EQ(w.run.stage, Stage::AwaitDamage);
}

TEST(CockpitLifecycleRun, ResidencyWaitHoldsTheCheckUpTo600Frames) {
    acceptance_test::RecordingLog log;
    CockpitLifecycle run;
    // The same generation is sent each time. This works only because a waiting frame is not
    // recorded; otherwise the second one would fail as a duplicate.
    auto waiting = live_healthy(7);
    waiting.interior_waiting = true;
    for (int i = 0; i < 600; ++i) {
        const auto check = run.check(log, waiting, false);
        ASSERT_FALSE(check.failure) << i;
    }
    EXPECT_EQ(run.phase_frames, 0);
    EXPECT_FALSE(run.last_frame) << "a waiting frame records no generation";
    // The 601st waiting frame is the first over the limit.
    const auto check = run.check(log, waiting, false);
    ASSERT_TRUE(check.failure);
    EXPECT_EQ(*check.failure, "cockpit residency exceeded 600 published frames");
    // A frame without the wait resets it.
    CockpitLifecycle again;
    // The wait is brought right to its limit, so the next frame shows that a check without the
    // wait clears the count instead of failing.
    for (int i = 0; i < 600; ++i)
        (void)again.check(log, waiting, false);
    EXPECT_FALSE(again.check(log, live_healthy(8), false).failure);
    EXPECT_EQ(again.residency_wait, 0);
    // A hidden but resident interior does not wait: it is no visible interior.
    auto hidden = live_healthy(9);
    hidden.visible_interiors = 0;
    EXPECT_EQ(again.check(log, hidden, false).failure,
              "cockpit requires exactly one visible interior");
}

TEST(CockpitLifecycleRun, MissingPiecesFailInOrder) {
    acceptance_test::RecordingLog log;
    using Change = void (*)(CockpitLifecycleSample&);
    // The changes are lambdas without captures, which convert to the plain function pointer type
    // Change.
    struct Row {
        Change change;
        const char* failure;
    };
    const std::vector<Row> rows{
        {[](CockpitLifecycleSample& s) { s.owner.reset(); }, "missing owner"},
        {[](CockpitLifecycleSample& s) { s.world = false; }, "missing world"},
        {[](CockpitLifecycleSample& s) { s.ship.reset(); }, "missing owner health"},
        {[](CockpitLifecycleSample& s) { s.presented.reset(); },
         "missing same-process combat observation"},
        {[](CockpitLifecycleSample& s) { s.world_ui = false; }, "missing world UI publication"},
        {[](CockpitLifecycleSample& s) { s.camera = false; }, "missing camera"},
        {[](CockpitLifecycleSample& s) { s.product = false; }, "missing product"},
        {[](CockpitLifecycleSample& s) { s.placement_failure = "cockpit eye off the seat"; },
         "cockpit eye off the seat"},
        {[](CockpitLifecycleSample& s) { s.placement_failure = ""; }, ""},
        {[](CockpitLifecycleSample& s) { s.visible_interiors = 2; },
         "cockpit requires exactly one visible interior"},
    };
    for (const auto& row : rows) {
        // A new run for each row keeps generation 3 from counting as a duplicate and keeps one
        // row's failure out of the next.
        CockpitLifecycle run;
        auto sample = live_healthy(3);
        row.change(sample);
        const auto check = run.check(log, sample, false);
        ASSERT_TRUE(check.failure) << row.failure;
        EXPECT_EQ(*check.failure, row.failure);
    }
    // Outside the match phase nothing is checked.
    CockpitLifecycle idle;
    CockpitLifecycleSample nothing;
    EXPECT_FALSE(idle.check(log, nothing, false).failure);
}

TEST(CockpitLifecycleRun, FrameAndOwnerContinuity) {
    acceptance_test::RecordingLog log;
    CockpitLifecycle run;
    EXPECT_FALSE(run.check(log, live_healthy(5), false).failure);
    EXPECT_EQ(run.check(log, live_healthy(5), false).failure, "duplicate published frame");
    // The generation is new, so the changed owner is the only thing left to fail on. The run took
    // owner 2 from its first check.
    auto other = live_healthy(6);
    other.owner = 3;
    EXPECT_EQ(run.check(log, other, false).failure, "combat victim ownership changed");
}

TEST(CockpitLifecycleRun, StageFailures) {
    acceptance_test::RecordingLog log;
    {
        // Death after shield damage only.
        Walk w;
        for (int i = 0; i < 12; ++i)
            w.step(live_healthy(0));
        auto hit = live_healthy(0);
        // The armour reading stays at 100, so only half of the required damage has been shown when
        // the ship dies.
        hit.shield_reading = 20;
        w.step(hit);
        auto death = dead(0);
        // The failure is expected here, so the check is called directly, and the generation must
        // be advanced by hand to avoid the duplicate failure.
        death.generation = ++w.generation;
        EXPECT_EQ(w.run.check(w.log, death, false).failure,
                  "live instruments did not show shield and hull damage");
    }
    {
        // The cockpit lost while alive in AwaitDamage.
        Walk w;
        for (int i = 0; i < 12; ++i)
            w.step(live_healthy(0));
        auto lost = chase(++w.generation);
        EXPECT_EQ(w.run.check(w.log, lost, false).failure,
                  "living combat owner lost cockpit instruments");
    }
    {
        // A dead ship keeping its interior, and a respawn re-entering the cockpit.
        Walk w;
        for (int i = 0; i < 12; ++i)
            w.step(live_healthy(0));
        auto hit = live_healthy(0);
        // Both readings drop in a single sample, which is enough; the damage need not be spread
        // over several checks as in walk_to_complete.
        hit.shield_reading = 0;
        hit.armor_reading = 10;
        w.step(hit);
        auto kept = dead(++w.generation);
        kept.visible_interiors = 1;
        EXPECT_EQ(w.run.check(w.log, kept, false).failure,
                  "dead owner retained cockpit camera, interior or instruments");
        // The failed check above did not move the stage, so the same run can still take a proper
        // death and reach Dead.
        w.step(dead(0));
        ASSERT_EQ(w.run.stage, Stage::Dead);
        auto reentered = chase(++w.generation);
        // One sign of the cockpit is enough for this failure; interior and instruments are still
        // absent.
        reentered.camera_explicit_up = true;
        EXPECT_EQ(w.run.check(w.log, reentered, false).failure,
                  "respawn automatically re-entered cockpit");
    }
    {
        // Without passing, more than 1800 checks in one stage time out.
        CockpitLifecycle run;
        // Without instrument readings the healthy run cannot build up, so the stage stays Baseline
        // while its frame counter climbs. The generation has to rise in the loop, or the duplicate
        // failure would come before the timeout.
        auto waiting = chase(0);
        for (std::uint64_t i = 1; i <= 1800; ++i) {
            waiting.generation = i;
            ASSERT_FALSE(run.check(log, waiting, false).failure) << i;
        }
        waiting.generation = 1801;
        EXPECT_EQ(run.check(log, waiting, false).failure, "lifecycle phase timed out");
    }
}

TEST(CockpitLifecycleRun, ARefusedStateLineFailsTheCheckWithoutALine) {
    Walk w;
    for (int i = 0; i < 11; ++i)
        w.step(live_healthy(0));
    // The twelfth healthy check moves to AwaitDamage; its state line is refused.
    w.log.refuse_from = w.log.attempts;
    auto sample = live_healthy(0);
    sample.generation = ++w.generation;
    const auto check = w.run.check(w.log, sample, false);
    ASSERT_TRUE(check.failure);
    // The failure is present but has no text. Code that handles a check must therefore test
    // whether failure is set, not whether its text is empty.
    EXPECT_TRUE(check.failure->empty());
    EXPECT_TRUE(check.lines.empty()) << "no capture line after a refused move";
    EXPECT_TRUE(w.log.states.empty());
}

TEST(CockpitLifecycleRun, ThePassedLineWaitsForTheCombatFeelRun) {
    Walk w;
    walk_to_complete(w);
    const auto before = w.lines.size();
    for (int i = 0; i < 5; ++i)
        w.step(live_healthy(0), false);
    EXPECT_EQ(w.lines.size(), before);
    // In Complete the ship's state no longer matters: a dead sample neither fails nor holds back
    // the line once the combat-feel run is complete.
    w.step(dead(0), true);  // also written while the ship is dead
    ASSERT_EQ(w.lines.size(), before + 1);
    EXPECT_EQ(w.lines.back(), kCockpitPassedLine);
    w.step(live_healthy(0), true);
    // The line is written once, so a further check with complete set adds nothing.
    EXPECT_EQ(w.lines.size(), before + 1);
}

}  // namespace

}  // namespace cockpit_lifecycle_test
