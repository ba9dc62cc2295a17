// The network beam observer over scripted frames; its lines against
// game/scenarios/oracles/acceptance_lines.py.

#include "drav_scenarios/network_beam_observer.h"
#include "acceptance_oracle.h"
#include "drav_core/bits.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace network_beam_observer_test {

namespace {

using namespace drav_game_product::acceptance;
using Failure = NetworkBeamObserverFailure;
using Stage = BeamObserverStage;

// Tests the observer that follows one beam from the local ship to its target, by scripting the
// presented ships and the beam summary frame by frame. BeamRun holds the ships, the summary, the
// observer and its log; a test edits the ships or the summary and then calls frame(), which hands
// them to the observer. The observer arms once both ships are there, waits for the beam, follows
// it, lets it settle and finishes. The tests check its stage, its counters, the failure it returns
// and the lines it writes.
std::string hex(float value) {
    // Writes the float's bit pattern, so the comparison with the oracle involves no decimal
    // rounding: 80.0f becomes "42a00000". The quotes are part of the result because it is pasted
    // into JSON text as a string.
    return fmt::format("\"{:08x}\"", drav_core::bit_cast<std::uint32_t>(value));
}

PresentedShip ship(std::uint8_t player, float energy, float shield) {
    PresentedShip s;
    s.player = player;
    s.active = true;
    s.energy = energy;
    s.shield = shield;
    return s;
}

// Player 2, the local one, is the beam's source at index 0, and player 5 the target at index 1.
// beam_on and beam_off go by these positions, so the order of `ships` must be kept.
struct BeamRun {
    acceptance_test::RecordingLog log;
    NetworkBeamObserver observer;
    std::vector<PresentedShip> ships{ship(2, 80.0f, 100.0f), ship(5, 64.0f, 100.0f)};
    std::optional<BeamPresentationSummary> summary;
    bool playing = true;

    std::expected<void, Failure> frame() {
        // The frame is built anew on each call and its span points into `ships`, so the next call
        // sees whatever a test changed in between.
        BeamFrame f;
        f.playing = playing;
        f.local_player = 2;
        f.ships = std::span<const PresentedShip>(ships);
        f.summary = summary;
        f.arena = "rift-crucible";
        return observer.advance(log, f);
    }
    // The energy belongs to the source and the shield to the target, the two values the observer
    // tracks. The summary is set to agree with the ship's own state, so a row can then break one
    // side of that agreement.
    void beam_on(float energy, float shield) {
        ships[0].beam_active = true;
        ships[0].beam_selected = true;
        ships[0].beam_target = 5;
        ships[0].beam_burst = 3;
        ships[0].energy = energy;
        ships[1].shield = shield;
        summary = BeamPresentationSummary{1, 5, 87.5f};
    }
    // Energy, shield and burst keep their last values, so settling starts from what the beam left
    // behind.
    void beam_off() {
        ships[0].beam_active = false;
        ships[0].beam_selected = false;
        ships[0].beam_target.reset();
        summary.reset();
    }
};

TEST(NetworkBeamObserver, ABeamThatHitsPassesWithTheOracleLines) {
    BeamRun run;
    ASSERT_TRUE(run.frame().has_value());  // armed
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(run.frame().has_value());
    run.beam_on(78.0f, 98.5f);
    ASSERT_TRUE(run.frame().has_value());
    ASSERT_EQ(run.observer.stage, Stage::Active);
    run.beam_on(71.25f, 93.0f);
    // Together with the frame that made the stage Active these are the 11 active frames of the
    // final line.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(run.frame().has_value());
    run.beam_off();
    ASSERT_TRUE(run.frame().has_value());
    ASSERT_EQ(run.observer.stage, Stage::Settling);
    // Energy recovers after the beam; the minimum stays.
    run.ships[0].energy = 75.0f;
    // The frame that ended the beam does not count as stable. After these 23 one more is needed to
    // reach the 24 of the final line.
    for (int i = 0; i < 23; ++i)
        ASSERT_TRUE(run.frame().has_value());
    ASSERT_EQ(run.observer.stage, Stage::Settling);
    const auto before = run.log.lines.size();
    ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.stage, Stage::Finished);
    EXPECT_EQ(run.log.lines.size(), before + 2);  // final and passed in the same frame
    ASSERT_TRUE(run.frame().has_value());
    // 1 armed, 5 idle, 11 active, 1 for the end of the beam and 24 settling make 42. The extra
    // frame just before adds nothing, as a finished observer stops counting.
    EXPECT_EQ(run.observer.observer_ticks, 42u);
    EXPECT_EQ(run.observer.active_ticks, 11u);

    // The active line shows the samples of the first beam frame, 78 and 98.5, while the final line
    // shows the minimums, 71.25 and 93. The recovery to 75 must not appear.
    const auto lines = oracle_lines({
        fmt::format(R"({{"line":"network-beam-armed","arena":"rift-crucible","source":2,)"
                    R"("target":5,"energy":{},"shield":{}}})",
                    hex(80.0f), hex(100.0f)),
        fmt::format(R"({{"line":"network-beam-active","source":2,"target":5,"energy":{},)"
                    R"("shield":{},"burst":3,"visible":1,"length":{}}})",
                    hex(78.0f), hex(98.5f), hex(87.5f)),
        fmt::format(R"({{"line":"network-beam-final","source":2,"target":5,"energy":{},)"
                    R"("shield":{},"active":11,"stable":24}})",
                    hex(71.25f), hex(93.0f)),
        R"({"line":"network-beam-passed","ticks":42})",
    });
    ASSERT_EQ(run.log.texts(), lines);
}

TEST(NetworkBeamObserver, CountsNothingOutsideThePlayingMatch) {
    BeamRun run;
    run.playing = false;
    // 1500 is more than the 1200 frames a playing match allows, so a count kept here would end in
    // a failure.
    for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.observer_ticks, 0u);
    EXPECT_EQ(run.observer.stage, Stage::Arming);
    EXPECT_TRUE(run.log.lines.empty());
}

TEST(NetworkBeamObserver, OneShipKeepsArmingUntilTheFrameLimit) {
    BeamRun run;
    run.ships.pop_back();
    // Frames spent arming count towards the limit: 1200 go through and the 1201st fails.
    for (int i = 0; i < 1200; ++i)
        ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.stage, Stage::Arming);
    EXPECT_TRUE(run.log.lines.empty());
    const auto failed = run.frame();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), Failure::MaximumTicks);
    ASSERT_EQ(run.log.lines.size(), 1u);
    EXPECT_EQ(run.log.lines[0].text, "[network-beam] observer-failed error=MaximumTicks");
    EXPECT_EQ(run.log.lines[0].level, 3u);
}

TEST(NetworkBeamObserver, AwaitingActiveFailures) {
    struct Row {
        const char* name;
        // Runs after beam_on, so each row breaks one thing in an otherwise good beam.
        void (*change)(BeamRun&);
        Failure failure;
    };
    // The failure tells which side is wrong: PresentationMissing for the summary,
    // InvalidActiveState for the source ship's own beam fields, and MissingSubject when the target
    // is no longer among the ships.
    const Row rows[] = {
        {"two visible beams", [](BeamRun& r) { r.summary->visible_beams = 2; },
         Failure::PresentationMissing},
        {"summary aimed elsewhere", [](BeamRun& r) { r.summary->target = 7; },
         Failure::PresentationMissing},
        {"zero length", [](BeamRun& r) { r.summary->length = 0.0f; }, Failure::PresentationMissing},
        {"too long", [](BeamRun& r) { r.summary->length = 300.01f; }, Failure::PresentationMissing},
        {"not beam-selected", [](BeamRun& r) { r.ships[0].beam_selected = false; },
         Failure::InvalidActiveState},
        {"beam on another ship", [](BeamRun& r) { r.ships[0].beam_target = 9; },
         Failure::InvalidActiveState},
        {"target gone", [](BeamRun& r) { r.ships.pop_back(); }, Failure::MissingSubject},
    };
    for (const auto& row : rows) {
        BeamRun run;
        ASSERT_TRUE(run.frame().has_value());
        run.beam_on(70.0f, 90.0f);
        row.change(run);
        const auto failed = run.frame();
        ASSERT_FALSE(failed.has_value()) << row.name;
        EXPECT_EQ(failed.error(), row.failure) << row.name;
        EXPECT_EQ(run.observer.stage, Stage::AwaitingActive) << row.name;
    }
    // The longest accepted beam.
    BeamRun longest;
    ASSERT_TRUE(longest.frame().has_value());
    longest.beam_on(70.0f, 90.0f);
    // 300 is accepted and 300.01 is not, so the upper bound is inclusive; the lower one is not,
    // since a length of zero fails.
    longest.summary->length = 300.0f;
    ASSERT_TRUE(longest.frame().has_value());
    EXPECT_EQ(longest.observer.stage, Stage::Active);
    // An active beam not yet presented waits.
    BeamRun unpresented;
    ASSERT_TRUE(unpresented.frame().has_value());
    unpresented.beam_on(70.0f, 90.0f);
    // No summary at all is tolerated before the stage is Active, unlike one that disagrees. The
    // frame still counts as active, though the stage does not move.
    unpresented.summary.reset();
    ASSERT_TRUE(unpresented.frame().has_value());
    EXPECT_EQ(unpresented.observer.stage, Stage::AwaitingActive);
    EXPECT_EQ(unpresented.observer.active_ticks, 1u);
}

TEST(NetworkBeamObserver, ABeamThatNeverComesTimesOutAfter541Frames) {
    BeamRun run;
    ASSERT_TRUE(run.frame().has_value());
    // These come after the arming frame, so 542 frames have gone by when the next one fails. That
    // is well under the limit of 1200, which leaves the wait for the beam as the cause.
    for (int i = 0; i < 541; ++i)
        ASSERT_TRUE(run.frame().has_value()) << i;
    const auto failed = run.frame();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), Failure::ActiveTimeout);
}

TEST(NetworkBeamObserver, ActiveStageFailures) {
    // The presentation lost while the beam is active.
    BeamRun lost;
    ASSERT_TRUE(lost.frame().has_value());
    lost.beam_on(70.0f, 90.0f);
    ASSERT_TRUE(lost.frame().has_value());
    // Once the stage is Active a missing summary is a failure; the same gap one stage earlier is
    // waited out.
    lost.summary.reset();
    const auto failed = lost.frame();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), Failure::PresentationMissing);
}

TEST(NetworkBeamObserver, NoShieldLossTimesOutInTheSettlingFrame301) {
    BeamRun run;
    ASSERT_TRUE(run.frame().has_value());
    // The target's shield stays at its armed value of 100 while the source spends energy: a beam
    // without a hit.
    run.beam_on(70.0f, 100.0f);
    ASSERT_TRUE(run.frame().has_value());
    run.beam_off();
    ASSERT_TRUE(run.frame().has_value());
    ASSERT_EQ(run.observer.stage, Stage::Settling);
    int frames = 0;
    std::expected<void, Failure> result;
    // frame() runs before the bound is tested, and a failing call does not raise `frames`, so the
    // count is of steps that went through. The 400 stops the loop if no failure comes.
    while ((result = run.frame()).has_value() && frames < 400)
        ++frames;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), Failure::SettleTimeout);
    // Without a loss of shield no frame counts as stable, however quiet the ships are, so the 24
    // needed are out of reach.
    EXPECT_EQ(run.observer.stable_ticks, 0u);
    // Settling steps 1 to 300 go on; the 301st fails.
    EXPECT_EQ(frames, 300);
}

TEST(NetworkBeamObserver, SamplesThatAreNotANumberLeaveTheMinimums) {
    BeamRun run;
    ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.minimum_energy, 80.0f);
    EXPECT_EQ(run.observer.minimum_shield, 100.0f);
    // Comparisons with NaN are false, so a minimum that once took such a sample could refuse later
    // real values. The 60 and 90 below check that real samples still get through.
    run.ships[0].energy = std::nanf("");
    run.ships[1].shield = std::nanf("");
    ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.minimum_energy, 80.0f);
    EXPECT_EQ(run.observer.minimum_shield, 100.0f);
    run.ships[0].energy = 60.0f;
    run.ships[1].shield = 90.0f;
    ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.minimum_energy, 60.0f);
    EXPECT_EQ(run.observer.minimum_shield, 90.0f);
}

TEST(NetworkBeamObserver, ARefusedLineIsAHostLogFailure) {
    BeamRun run;
    // The armed line comes before the move, so refusing it leaves the observer Arming. A refused
    // state line is different: by then the stage has moved.
    run.log.refuse_from = 0;
    const auto failed = run.frame();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), Failure::HostLog);
    EXPECT_EQ(run.observer.stage, Stage::Arming);
}

// The run of the passing test, frame by frame: armed, beam on, beam off, settled.
void run_through(BeamRun& run, std::size_t frames) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
        // Frames count from 0 here: 0 arms, 1 to 5 idle, 6 to 16 have the beam, 17 ends it and 18
        // starts the recovery. Frame 41, the 42nd, finishes the run.
        if (frame == 6) run.beam_on(78.0f, 98.5f);
        if (frame == 7) run.beam_on(71.25f, 93.0f);
        if (frame == 17) run.beam_off();
        if (frame == 18) run.ships[0].energy = 75.0f;
        if (!run.frame()) return;
    }
}

// Every stage is entered through one state line naming the stage left and the stage entered.
TEST(NetworkBeamObserver, EveryMoveWritesItsStateLine) {
    BeamRun run;
    // 42 frames finish the run; the two beyond must not add a state line.
    run_through(run, 44);
    ASSERT_EQ(run.observer.stage, Stage::Finished);
    const std::string prefix = "[scenario-state] scenario=network-beam ";
    EXPECT_EQ(run.log.states, (std::vector<std::string>{prefix + "from=arming to=awaiting-active",
                                                        prefix + "from=awaiting-active to=active",
                                                        prefix + "from=active to=settling",
                                                        prefix + "from=settling to=finished"}));
}

// A refused state line fails the step whose move it was, as a refused line does.
TEST(NetworkBeamObserver, ARefusedStateLineIsAHostLogFailure) {
    struct Row {
        const char* name;
        std::size_t states;  // state lines taken before the refused one
        Stage stage;         // the stage the refused move entered
    };
    const std::vector<Row> rows{{"armed", 0, Stage::AwaitingActive},
                                {"active", 1, Stage::Active},
                                {"beam off", 2, Stage::Settling},
                                {"settled", 3, Stage::Finished}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A clean run counts the log's attempts up to and with the refused move's state line.
        std::size_t attempts = 0;
        // The probe grows by one frame until it holds one state line more than the row allows, so
        // it stops right after the frame of the wanted move. Each probe starts afresh on the same
        // script, so its count of attempts holds for the real run too.
        for (std::size_t frames = 1; frames < 60; ++frames) {
            BeamRun probe;
            run_through(probe, frames);
            if (probe.log.states.size() > row.states) {
                attempts = probe.log.attempts;
                break;
            }
        }
        ASSERT_GT(attempts, 0u);
        BeamRun run;
        // Attempts count from 0, so the probe's last one has index attempts - 1. In the armed row
        // the probe makes 2 attempts, the armed line and its state line, and refuse_from becomes
        // 1. The check above keeps the subtraction from wrapping.
        run.log.refuse_from = attempts - 1;
        std::optional<Failure> failure;
        // The script is repeated because run_through drops the error this test has to look at. Its
        // frame numbers must stay the same as there, or the attempt count from the probe no longer
        // fits.
        for (std::size_t frame = 0; frame < 60 && !failure; ++frame) {
            if (frame == 6) run.beam_on(78.0f, 98.5f);
            if (frame == 7) run.beam_on(71.25f, 93.0f);
            if (frame == 17) run.beam_off();
            if (frame == 18) run.ships[0].energy = 75.0f;
            if (auto stepped = run.frame(); !stepped) failure = stepped.error();
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, Failure::HostLog);
        EXPECT_EQ(run.observer.stage, row.stage);
        EXPECT_EQ(run.log.states.size(), row.states);
    }
}

}  // namespace

}  // namespace network_beam_observer_test
