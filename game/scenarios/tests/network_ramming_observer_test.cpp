// The network ramming observer over scripted frames; its lines and failure texts against
// game/scenarios/oracles/acceptance_lines.py.

#include "drav_scenarios/network_ramming_observer.h"
#include "acceptance_oracle.h"
#include "drav_core/bits.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include <fmt/format.h>

namespace network_ramming_observer_test {

namespace {

using namespace drav_game_product::acceptance;
using Kind = NetworkRammingObserverFailure::Kind;

// Formats the float's exact bits as eight hex digits inside JSON quotes, so the result can stand
// as a string value in an oracle request. 100.0f becomes "42c80000" and 0.0f keeps its leading
// zeros as "00000000". Comparing bits leaves no decimal rounding to hide a small difference.
std::string hex(float value) {
    return fmt::format("\"{:08x}\"", drav_core::bit_cast<std::uint32_t>(value));
}

// Builds an active ship at full shield, which is what arming needs. Velocity is left at its
// default, and the final line's request expects zero bits for it. Tests then lower `shield` or
// shift `x` between frames to script a hit or a drift.
PresentedShip ship(std::uint8_t player, float x) {
    PresentedShip s;
    s.player = player;
    s.active = true;
    s.x = x;
    s.z = 12.5f;
    s.shield = 100.0f;
    return s;
}

// Holds the script's state between frames: tests change a field, then call frame(), and the value
// stays until changed again. One ram() is therefore a single drop and a single counter step,
// however many frames follow. Log, observer and ships are held by value, so copying a RamRun forks
// the run, which the refused state line test relies on.
struct RamRun {
    acceptance_test::RecordingLog log;
    NetworkRammingObserver observer;
    std::vector<PresentedShip> ships{ship(0, 0.0f), ship(1, 40.0f)};
    // Both counters start above zero and apart from each other, so a raw count cannot pass for a
    // count since the baseline. After one ram they stand at 8 and 10, yet the final line must
    // report 1 and 1.
    std::uint64_t presentation = 7;
    std::uint64_t collision = 9;
    // Player 0 is the local one and comes out as the source in the lines; the ship of player 1
    // becomes the target.
    std::optional<std::uint8_t> local = 0;
    bool sampled = true;

    std::expected<void, NetworkRammingObserverFailure> frame() {
        RammingFrame f;
        f.local_player = local;
        // The span only views `ships`, so the vector must not change while advance() runs. Taking
        // it anew for each frame lets a test add, drop or replace ships in between.
        if (sampled) f.ships = std::span<const PresentedShip>(ships);
        f.presentation_events = presentation;
        f.collision_feedback_events = collision;
        f.arena = "rift-crucible";
        return observer.advance(log, f);
    }
    // Arms, then runs the baseline through to the first frame of await-damage.
    void arm_and_baseline() {
        // Frame 1 arms and the next 31 run the baseline, so 32 frames are spent when this helper
        // returns. The tick totals and frame counts in the tests below build on that number.
        ASSERT_TRUE(frame().has_value());
        ASSERT_EQ(observer.stage, RammingStage::Baseline);
        for (int i = 0; i < 31; ++i)
            ASSERT_TRUE(frame().has_value());
        ASSERT_EQ(observer.stage, RammingStage::AwaitDamage);
    }
    // One ram: both ships lose shield and both counters rise once.
    void ram() {
        // The drops differ, 8.5 and 11.75, so swapped source and target shields would show in the
        // final line. Both values are exact in binary.
        ships[0].shield = 91.5f;
        ships[1].shield = 88.25f;
        ++presentation;
        ++collision;
    }
};

TEST(NetworkRammingObserver, ARamThatSettlesPassesWithTheOracleLines) {
    RamRun run;
    run.arm_and_baseline();
    run.ram();
    // Frame 33 is the first await-damage frame to see both losses, and it moves the run to settle
    // at once.
    ASSERT_TRUE(run.frame().has_value());
    ASSERT_EQ(run.observer.stage, RammingStage::Settle);
    // Settling takes 30 stable frames: 29 must leave the stage alone and the 30th finishes it.
    for (int i = 0; i < 29; ++i)
        ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.stage, RammingStage::Settle);
    ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.stage, RammingStage::Finished);
    // Nothing more after finishing.
    ASSERT_TRUE(run.frame().has_value());
    // 32 frames to the end of the baseline, 1 for the ram and 30 to settle make 63. The extra
    // frame after finishing is not counted.
    EXPECT_EQ(run.observer.total_ticks, 63u);

    // Each ship has one loss sample although its shield stayed low for 31 frames, because a sample
    // is a drop from one frame to the next and not a frame spent below full.
    const auto lines = oracle_lines({
        fmt::format(R"({{"line":"network-ramming-armed","arena":"rift-crucible","source":0,)"
                    R"("target":1,"shield":{}}})",
                    hex(100.0f)),
        fmt::format(R"({{"line":"network-ramming-final","source":0,"target":1,)"
                    R"("sourceShield":{},"targetShield":{},"sourceX":{},"sourceZ":{},)"
                    R"("targetX":{},"targetZ":{},"sourceVelocityX":{},"sourceVelocityZ":{},)"
                    R"("targetVelocityX":{},"targetVelocityZ":{},"sourceSamples":1,)"
                    R"("targetSamples":1,"presentation":1,"collision":1,"stable":30}})",
                    hex(91.5f), hex(88.25f), hex(0.0f), hex(12.5f), hex(40.0f), hex(12.5f),
                    hex(0.0f), hex(0.0f), hex(0.0f), hex(0.0f)),
        R"({"line":"network-ramming-passed","ticks":63})",
    });
    // Comparing the whole list also catches a surplus or reordered line. State lines do not
    // disturb it, since the log keeps them in `states`.
    ASSERT_EQ(run.log.texts(), lines);
    for (const auto& line : run.log.lines) {
        EXPECT_EQ(line.target, "network-ramming");
        EXPECT_EQ(line.level, 1u);
    }
}

TEST(NetworkRammingObserver, WaitsForFullShieldsOnBothShips) {
    RamRun run;
    run.ships[1].shield = 99.9f;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.stage, RammingStage::Waiting);
    // Waiting frames count towards the total as well, which is how a run that never arms can reach
    // the frame limit.
    EXPECT_EQ(run.observer.total_ticks, 10u);
    EXPECT_TRUE(run.log.lines.empty());
    // Within 0.001 of full arms.
    run.ships[1].shield = 99.9990005f;
    ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.stage, RammingStage::Baseline);
    // Frames before the first sample count too.
    RamRun unsampled;
    unsampled.sampled = false;
    ASSERT_TRUE(unsampled.frame().has_value());
    EXPECT_EQ(unsampled.observer.total_ticks, 1u);
    EXPECT_EQ(unsampled.observer.stage, RammingStage::Waiting);
}

TEST(NetworkRammingObserver, ShipsOfADeployingMatchDoNotArmIt) {
    RamRun run;
    for (int i = 0; i < 5; ++i) {
        // The helper marks the ships as out of play, and full shields alone must then not be
        // enough to arm.
        hold_out_of_play(run.ships, false);
        ASSERT_TRUE(run.frame().has_value());
    }
    EXPECT_EQ(run.observer.stage, RammingStage::Waiting);
    EXPECT_EQ(run.observer.total_ticks, 5u);
    EXPECT_TRUE(run.log.lines.empty());
    // Once the match plays the same ships arm it.
    run.ships = {ship(0, 0.0f), ship(1, 40.0f)};
    // The ships are rebuilt first, so nothing the earlier calls left in the vector carries over
    // into the playing match.
    hold_out_of_play(run.ships, true);
    ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.stage, RammingStage::Baseline);
    ASSERT_EQ(run.log.lines.size(), 1u);
}

TEST(NetworkRammingObserver, AShieldDropCountsOnlyBeyondOneThousandth) {
    struct Row {
        float after;
        std::uint32_t samples;
    };
    // Floats near 100 lie about 0.0000076 apart, so 100 - 0.001 is stored as a drop of about
    // 0.00099945, just under the limit, while 100 - 0.0011 stays above it at about 0.0010986. An
    // unchanged or rising shield is no loss.
    for (const Row& row :
         {Row{100.0f - 0.001f, 0}, Row{100.0f - 0.0011f, 1}, Row{100.0f, 0}, Row{100.5f, 0}}) {
        RamRun run;
        ASSERT_TRUE(run.frame().has_value());
        run.ships[1].shield = row.after;
        ASSERT_TRUE(run.frame().has_value());
        // The second frame is still in the baseline stage, so losses are sampled there and not
        // only while damage is awaited.
        EXPECT_EQ(run.observer.target_health_loss_samples, row.samples) << row.after;
        EXPECT_EQ(run.observer.source_health_loss_samples, 0u);
    }
}

TEST(NetworkRammingObserver, ALossDuringTheBaselineMovesToSettleInTheFirstAwaitFrame) {
    RamRun run;
    ASSERT_TRUE(run.frame().has_value());
    run.ram();
    // The baseline keeps its full length of 31 frames even though both ships have already been
    // hit. The samples it gathered are kept, so the next frame can move on without a new drop.
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.stage, RammingStage::AwaitDamage);
    ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.observer.stage, RammingStage::Settle);
}

TEST(NetworkRammingObserver, NoDamageTimesOutInThe421stAwaitFrame) {
    RamRun run;
    run.arm_and_baseline();
    run.ships[0].shield = 90.0f;  // only one ship hit
    // The shield stays at 90 throughout, so the source gets one sample in the first of these
    // frames and none later. One ship's loss never satisfies the stage, and 420 frames may pass
    // before it fails.
    for (int i = 0; i < 420; ++i)
        ASSERT_TRUE(run.frame().has_value()) << i;
    const auto failed = run.frame();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, Kind::DamageTimeout);
    const auto expected = oracle_lines({R"({"record":"DamageTimeout","fields":[)"
                                        R"(["source_health_loss_samples",{"int":1}],)"
                                        R"(["target_health_loss_samples",{"int":0}]]})"});
    EXPECT_EQ(failed.error().text, expected[0]);
}

TEST(NetworkRammingObserver, ADriftingShipNeverSettles) {
    RamRun run;
    run.arm_and_baseline();
    run.ram();
    ASSERT_TRUE(run.frame().has_value());
    std::expected<void, NetworkRammingObserverFailure> result;
    int frames = 0;
    // The frame runs before the count is tested, so the failing call is not counted. The cap of
    // 400 ends the loop if no timeout comes, and the assertion below then fails instead of the
    // test hanging.
    while ((result = run.frame()).has_value() && frames < 400) {
        // Moving 0.02 per frame is enough to keep the stable count at zero, as the failure text
        // shows.
        run.ships[1].x += 0.02f;
        ++frames;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::SettleTimeout);
    EXPECT_EQ(result.error().text, "SettleTimeout { stable_ticks: 0 }");
    // The settle stage's frames 1 to 300 continue; the 301st fails.
    EXPECT_EQ(frames, 300);
}

TEST(NetworkRammingObserver, ASecondRamIsADuplicatePresentation) {
    RamRun run;
    run.arm_and_baseline();
    run.ram();
    ASSERT_TRUE(run.frame().has_value());
    ASSERT_TRUE(run.frame().has_value());
    run.ships[0].shield = 80.0f;
    run.ships[1].shield = 77.0f;
    // The counters now stand at 9 and 11. Less their baselines of 7 and 9 that makes 2 each, the
    // numbers in the failure text.
    ++run.presentation;
    ++run.collision;
    const auto failed = run.frame();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, Kind::DuplicatePresentation);
    EXPECT_EQ(failed.error().text,
              "DuplicatePresentation { presentation_events: 2, collision_feedback_events: 2 }");
    EXPECT_EQ(run.log.lines.back().text,
              "[network-ramming] observer-failed error=" + failed.error().text);
    EXPECT_EQ(run.log.lines.back().level, 3u);
    // A failing frame writes its error line at level 3 but leaves the stage where it was.
    EXPECT_EQ(run.observer.stage, RammingStage::Settle);
}

TEST(NetworkRammingObserver, FailureTextsMatchTheOracle) {
    // A missing target in settle.
    RamRun missing;
    missing.arm_and_baseline();
    missing.ram();
    ASSERT_TRUE(missing.frame().has_value());
    // Only the target's ship goes. The text still names both players, so the observer keeps the
    // pair it armed with and does not derive it from the current ships.
    missing.ships.pop_back();
    const auto gone = missing.frame();
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().kind, Kind::MissingSubject);
    EXPECT_EQ(missing.log.lines.back().text,
              "[network-ramming] observer-failed error=MissingSubject { stage: \"settle\", "
              "source: Some(0), target: Some(1), ships: 1 }");

    // A counter below its baseline.
    RamRun reset;
    reset.arm_and_baseline();
    reset.ram();
    ASSERT_TRUE(reset.frame().has_value());
    // 3 lies below the baseline of 7, so a difference would be negative; the observer reports a
    // reset with the raw counts and baselines.
    reset.presentation = 3;
    const auto lowered = reset.frame();
    ASSERT_FALSE(lowered.has_value());
    EXPECT_EQ(lowered.error().kind, Kind::PresentationCounterReset);

    // At rest without a presented ram.
    RamRun unseen;
    unseen.arm_and_baseline();
    unseen.ships[0].shield = 91.5f;
    unseen.ships[1].shield = 88.25f;
    // Only the collision counter rises. The run still settles, and the missing presentation is
    // reported at the end as 0 events against 1.
    ++unseen.collision;
    std::expected<void, NetworkRammingObserverFailure> result;
    // The run needs 31 frames here, one to enter settle and 30 to come to rest, so 40 leaves room.
    // The loop stops at the first failure and keeps it in `result`.
    for (int i = 0; i < 40 && (result = unseen.frame()).has_value(); ++i) {
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::FinalInvariant);

    // Over the frame limit.
    RamRun slow;
    // A half-empty shield holds the run in waiting, so nothing but the frame limit can end it:
    // 1200 frames pass and the 1201st fails.
    slow.ships[1].shield = 50.0f;
    for (int i = 0; i < 1200; ++i)
        ASSERT_TRUE(slow.frame().has_value());
    const auto late = slow.frame();
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().kind, Kind::MaximumTicks);

    const auto expected = oracle_lines({
        fmt::format(R"({{"record":"PresentationCounterReset","fields":[)"
                    R"(["presentation_count",{{"int":3}}],["presentation_baseline",{{"int":7}}],)"
                    R"(["collision_presentation_count",{{"int":10}}],)"
                    R"(["collision_presentation_baseline",{{"int":9}}]]}})"),
        fmt::format(R"({{"record":"FinalInvariant","fields":[)"
                    R"(["source_shield_bits",{{"int":{}}}],["target_shield_bits",{{"int":{}}}],)"
                    R"(["presentation_events",{{"int":0}}],)"
                    R"(["collision_feedback_events",{{"int":1}}]]}})",
                    drav_core::bit_cast<std::uint32_t>(91.5f),
                    drav_core::bit_cast<std::uint32_t>(88.25f)),
        R"({"record":"MaximumTicks","fields":[["stage",{"text":"waiting"}],)"
        R"(["total_ticks",{"int":1201}]]})",
    });
    EXPECT_EQ(lowered.error().text, expected[0]);
    EXPECT_EQ(result.error().text, expected[1]);
    EXPECT_EQ(late.error().text, expected[2]);
}

TEST(NetworkRammingObserver, ARefusedLineIsAHostLogFailure) {
    RamRun run;
    // With 0 the very first write is refused. That is the armed line, so the run stays in waiting,
    // unlike a refused state line, which comes after the stage has changed.
    run.log.refuse_from = 0;
    const auto failed = run.frame();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, Kind::HostLog);
    EXPECT_EQ(failed.error().text, "HostLog");
    EXPECT_EQ(run.observer.stage, RammingStage::Waiting);
}

// Every stage is entered through one state line naming the stage left and the stage entered,
// written after the lines of the step that made the move.
TEST(NetworkRammingObserver, EveryMoveWritesItsStateLine) {
    RamRun run;
    run.arm_and_baseline();
    run.ram();
    // One frame enters settle and 30 finish it.
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(run.frame().has_value()) << i;
    ASSERT_EQ(run.observer.stage, RammingStage::Finished);
    const std::string prefix = "[scenario-state] scenario=network-ramming ";
    EXPECT_EQ(run.log.states,
              (std::vector<std::string>{
                  prefix + "from=waiting to=baseline", prefix + "from=baseline to=await-damage",
                  prefix + "from=await-damage to=settle", prefix + "from=settle to=finished"}));
    ASSERT_TRUE(run.frame().has_value());
    EXPECT_EQ(run.log.states.size(), 4u) << "nothing moves after finishing";
}

// A refused state line fails the step whose move it was, as a refused line does: once armed, at
// the end of the baseline, once both ships lost shield, and once settled.
TEST(NetworkRammingObserver, ARefusedStateLineIsAHostLogFailure) {
    struct Row {
        const char* name;
        std::size_t states;  // state lines taken before the refused one
        RammingStage stage;  // the stage the refused move entered
    };
    const std::vector<Row> rows{{"armed", 0, RammingStage::Baseline},
                                {"baseline over", 1, RammingStage::AwaitDamage},
                                {"damaged", 2, RammingStage::Settle},
                                {"settled", 3, RammingStage::Finished}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RamRun run;
        std::optional<NetworkRammingObserverFailure> failure;
        for (int frame = 0; frame < 200 && !failure; ++frame) {
            // Frames count from 0 here: frame 0 arms, frame 31 ends the baseline, frame 32 sees no
            // damage and frame 33 carries the ram. The run would finish at frame 63, well inside
            // the bound of 200.
            if (frame == 33) run.ram();
            // The log refuses from the attempt that writes the refused state line on.
            if (run.log.states.size() == row.states && !run.log.refuse_from) {
                // A copy of the run plays the coming frame first, with nothing refused, to learn
                // whether it moves and how many writes it makes. The real run is untouched by
                // this.
                const auto before = run.log;
                auto probe = run;
                probe.log.refuse_from = std::nullopt;
                (void)probe.frame();
                // The state line is the last write of its frame, hence the minus one. Arming
                // writes two lines from attempt 0, so `refuse_from` becomes 0 + 2 - 1 = 1: the
                // armed line passes and the state line is refused.
                if (probe.log.states.size() > row.states) {
                    // The probe's frame moved: refuse this frame's state line in the real run.
                    run.log.refuse_from =
                        run.log.attempts + (probe.log.attempts - before.attempts) - 1;
                }
            }
            auto stepped = run.frame();
            if (!stepped) failure = stepped.error();
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, Kind::HostLog);
        EXPECT_EQ(failure->text, "HostLog");
        // The stage has already changed when its state line is refused, so the observer stands in
        // the new stage while the log lacks the move.
        EXPECT_EQ(run.observer.stage, row.stage);
        EXPECT_EQ(run.log.states.size(), row.states);
    }
}

}  // namespace

}  // namespace network_ramming_observer_test
