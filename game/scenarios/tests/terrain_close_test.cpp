// The close-terrain advance: the settling count, the camera's height, distance and view, and the
// lines against game/scenarios/oracles/acceptance_lines.py; the run's moves.

#include "drav_scenarios/terrain_close.h"
#include "acceptance_oracle.h"
#include "drav_core/bits.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <string>
#include <vector>

namespace terrain_close_test {

namespace {

using namespace drav_game_product::acceptance_terrain_close;
using drav_presentation::Vec3;

// Feeds a made-up station, ship and camera into TerrainCloseAdvance one frame at a time, and
// compares the line it returns with the text the Python oracle gives for the same values. Floats
// go into the oracle's input as their eight-digit bit patterns, so a result that is off by one
// rounding step does not match. TerrainCloseRun is then driven over the same check: it must be
// staged before it observes, and it writes a state line for each move into a RecordingLog. The
// check's own line is returned to the caller and never reaches that log.
std::string hex(float value) {
    return fmt::format("\"{:08x}\"", drav_core::bit_cast<std::uint32_t>(value));
}

// Column 17, row 10, x 280.5, z 168.25, terrain height 6.75, no authored support and heading 180.
// The oracle strings below repeat these numbers, so a change here must be made there too.
TerrainCloseStation station() {
    return {"rift-crucible", 17, 10, 280.5f, 168.25f, 6.75f, std::nullopt, 180.0f};
}

TEST(TerrainClose, TheReadyLineComesOnTheTwentyFourthFrameWithBothInSight) {
    TerrainCloseAdvance advance;
    const TerrainCloseStation s = station();
    const Vec3 ship{280.5f, 10.5f, 168.25f};
    // Frames without a ship or a camera wait and do not count.
    EXPECT_FALSE(advance.observe(s, {std::nullopt, Vec3{}, true}).line);
    EXPECT_FALSE(advance.observe(s, {ship, std::nullopt, true}).line);
    // Both frames above lacked one of the two positions, so the count has not started. Frame 24
    // below is therefore the 24th complete frame, not the 24th call.
    EXPECT_EQ(advance.settle_frames, 0u);
    const TerrainCloseObservation settled{ship, Vec3{262.5f, 23.0f, 144.25f}, true};
    for (int i = 0; i < 23; ++i)
        ASSERT_FALSE(advance.observe(s, settled).line) << i;
    const auto step = advance.observe(s, settled);
    ASSERT_TRUE(step.line);
    EXPECT_FALSE(step.failed);
    EXPECT_TRUE(advance.done);
    // The advance is finished after its first verdict, so a further good frame yields no second
    // line.
    EXPECT_FALSE(advance.observe(s, settled).line);

    TerrainCloseStation authored = s;
    authored.authored_support = 2.5f;
    TerrainCloseAdvance second;
    // Starting at 40 makes the next frame number 41. It still gets a verdict, which shows that the
    // check asks for at least 24 frames rather than exactly 24, and that the line reports the real
    // count.
    second.settle_frames = 40;
    const auto other = second.observe(authored, settled);
    ASSERT_TRUE(other.line);

    // Height 12.5 and planar 30 (18, 24) are exact.
    const std::string common =
        fmt::format(R"("arena":"rift-crucible","column":17,"row":10,"x":{},"z":{},"terrain":{},)"
                    R"("heading":{},"height":{},"planar":{})",
                    hex(280.5f), hex(168.25f), hex(6.75f), hex(180.0f), hex(12.5f), hex(30.0f));
    const auto expected = oracle_lines({
        fmt::format(R"({{"line":"terrain-close-ready",{},"settle":24}})", common),
        fmt::format(R"({{"line":"terrain-close-ready",{},"authored":{},"settle":41}})", common,
                    hex(2.5f)),
    });
    EXPECT_EQ(step.line->text, expected[0]);
    EXPECT_EQ(other.line->text, expected[1]);
}

// The limits are a height of 8 above the ship, a planar distance of 20 and the chase view. The row
// at exactly 8 and 20 passes, so both limits are inclusive. Each failing row breaks one condition
// and meets the other two.
TEST(TerrainClose, ACameraTooLowTooNearOrNotChasingFailsOnTheTwentyFourthFrame) {
    const Vec3 ship{0.0f, 10.0f, 0.0f};
    struct Row {
        const char* name;
        Vec3 eye;
        bool chase;
        bool fails;
    };
    const std::vector<Row> rows{
        {"7.9 above", {0.0f, 17.9f, -30.0f}, true, true},
        {"8 above, 20 back", {0.0f, 18.0f, -20.0f}, true, false},
        {"19.9 back", {0.0f, 30.0f, -19.9f}, true, true},
        {"another view", {0.0f, 30.0f, -30.0f}, false, true},
    };
    for (const Row& r : rows) {
        TerrainCloseAdvance advance;
        for (int i = 0; i < 23; ++i)
            ASSERT_FALSE(advance.observe(station(), {ship, r.eye, r.chase}).failed) << r.name;
        // The bad camera has been there since the first frame, yet it is judged only now. Failure
        // also carries a line, told apart by its level: 3 for a failure, 1 for ready.
        const auto step = advance.observe(station(), {ship, r.eye, r.chase});
        EXPECT_EQ(step.failed, r.fails) << r.name;
        ASSERT_TRUE(step.line) << r.name;
        EXPECT_EQ(step.line->level, r.fails ? 3u : 1u) << r.name;
    }
    TerrainCloseAdvance low;
    for (int i = 0; i < 23; ++i)
        (void)low.observe(station(), {ship, Vec3{0.0f, 17.9f, -30.0f}, true});
    const auto failed = low.observe(station(), {ship, Vec3{0.0f, 17.9f, -30.0f}, true});
    // Subtracted in float as the height is measured, not written as 7.9f. 17.9f is stored more
    // coarsely than 7.9f, so the difference lands one unit in the last place below 7.9f and its
    // bit pattern would not match.
    const float height = 17.9f - 10.0f;
    const auto expected = oracle_lines({fmt::format(
        R"({{"line":"terrain-close-failed","height":{},"planar":{}}})", hex(height), hex(30.0f))});
    EXPECT_EQ(failed.line->text, expected[0]);
}

// The state lines' moves, "from>to".
std::vector<std::string> terrain_moves(const acceptance_test::RecordingLog& log) {
    std::vector<std::string> out;
    for (const auto& text : log.states) {
        const std::string prefix = "[scenario-state] scenario=terrain-close from=";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        const auto to = text.find(" to=");
        out.push_back(text.substr(prefix.size(), to - prefix.size()) + ">" + text.substr(to + 4));
    }
    return out;
}

// Every move is one state line naming the state left and the state entered: the staging, then the
// ready or the failed check; nothing is observed before the staging or after the end.
TEST(TerrainCloseRun, EveryMoveWritesTheOldAndNewStateByName) {
    const Vec3 ship{0.0f, 10.0f, 0.0f};
    struct Row {
        const char* name;
        Vec3 eye;
        TerrainCloseState end;
        std::vector<std::string> moves;
    };
    const std::vector<Row> rows{
        {"settled",
         {0.0f, 30.0f, -30.0f},
         TerrainCloseState::Ready,
         {"staging>settling", "settling>ready"}},
        {"too low",
         {0.0f, 17.9f, -30.0f},
         TerrainCloseState::Failed,
         {"staging>settling", "settling>failed"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        acceptance_test::RecordingLog log;
        TerrainCloseRun run;
        EXPECT_FALSE(run.observe(log, station(), {ship, r.eye, true}).line)
            << "nothing before the staging";
        // The good frame offered before staging was dropped rather than counted, so the 24 frames
        // start at the staging.
        EXPECT_EQ(run.advance().settle_frames, 0u);
        ASSERT_TRUE(run.stage(log));
        EXPECT_FALSE(run.stage(log)) << "staged once";
        for (int i = 0; i < 23; ++i)
            ASSERT_FALSE(run.observe(log, station(), {ship, r.eye, true}).line) << i;
        EXPECT_EQ(run.state(), TerrainCloseState::Settling);
        const auto step = run.observe(log, station(), {ship, r.eye, true});
        ASSERT_TRUE(step.line);
        EXPECT_EQ(step.failed, r.end == TerrainCloseState::Failed);
        EXPECT_EQ(run.state(), r.end);
        // Repeats the frame that gave the verdict; both end states ignore it, and the list of
        // moves checked next stays at two.
        EXPECT_FALSE(run.observe(log, station(), {ship, r.eye, true}).line) << "after the end";
        EXPECT_EQ(terrain_moves(log), r.moves);
        EXPECT_TRUE(log.lines.empty()) << "the check's own lines are the caller's to write";
    }
}

TEST(TerrainCloseRun, ARefusedStateLineFailsTheStepWithoutItsLine) {
    const Vec3 ship{0.0f, 10.0f, 0.0f};
    const Vec3 eye{0.0f, 30.0f, -30.0f};
    {
        acceptance_test::RecordingLog log;
        // Refusal starts at the attempt with this number, so 0 refuses the very first write and
        // staging reports failure.
        log.refuse_from = 0;
        TerrainCloseRun run;
        EXPECT_FALSE(run.stage(log));
    }
    acceptance_test::RecordingLog log;
    TerrainCloseRun run;
    ASSERT_TRUE(run.stage(log));
    for (int i = 0; i < 23; ++i)
        ASSERT_FALSE(run.observe(log, station(), {ship, eye, true}).line) << i;
    // Set to the attempts made so far, this lets the staging line stand and refuses the next
    // write, the settling>ready move on frame 24.
    log.refuse_from = log.attempts;
    const auto step = run.observe(log, station(), {ship, eye, true});
    EXPECT_TRUE(step.failed);
    EXPECT_FALSE(step.line) << "a run that fails writes no ready line";
    // The staging line alone was recorded; the refused move left nothing in the log.
    EXPECT_EQ(log.states.size(), 1u);
}

}  // namespace

}  // namespace terrain_close_test
