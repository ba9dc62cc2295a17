// The terrain/metal seam run's stages over a scripted ship: the staging, the traversal's stall
// and arrival bookkeeping, the settle window, the evidence rules and the failure lines.

#include "drav_server/rendered/terrain_metal_seam_acceptance.h"

#include "fake_datagram_transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace terrain_metal_seam_acceptance_test {

namespace {

using namespace drav_server::rendered;
using drav_runtime::TerrainMetalSeamKind;
using drav_runtime::TerrainMetalSeamSample;
using drav_runtime::TerrainMetalSeamStaging;
using Stage = TerrainMetalSeamStage;

// Describes a deck whose face sits at x 480 and looks towards -x, so the ship must come from
// smaller x and travel along +x. The tops at 0 and 4 give the rise=4 seen in the log lines.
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
    std::optional<bool> ship_in_play(drav_gameplay::PlayerId) override { return true; }
    void suspend_bots() override { suspended = true; }
    // The flag is cleared on each call, so an empty result here means that no target exists, not
    // that the lookup broke.
    std::optional<TerrainMetalSeamStaging> resolve_target(bool& failed) override {
        failed = false;
        return target;
    }
    bool place(drav_gameplay::PlayerId, const std::array<float, 3>& p, float heading,
               const std::array<float, 2>& v) override {
        placed = p;
        placed_heading = heading;
        placed_velocity = v;
        x = p[0];
        return true;
    }
    bool stop(drav_gameplay::PlayerId) override {
        stopped = true;
        return true;
    }
    std::optional<TerrainMetalSeamSample> sample(drav_gameplay::PlayerId,
                                                 const TerrainMetalSeamStaging&) override {
        // The first sample reports the ship where place put it, and movement starts with the
        // second. The counter is raised before gain is called, so gain first sees n = 2. Once stop
        // has been called the position is frozen.
        if (calls++ > 0 && !stopped) x += gain(calls);
        TerrainMetalSeamSample s;
        // The 7.4 lead puts the deck under the ship from x 472.6 on. From the launch at 448.6 that
        // is 24 units, about twenty calls at 1.2 each.
        const bool on_deck = x + 7.4f >= 480.0f;
        s.support_top = on_deck ? 4.0f : 0.0f;
        // The height follows the support top, 4 above it on either side, so the clearance stays at
        // 4 through the whole run.
        s.position = {x, (on_deck ? 4.0f : 0.0f) + 4.0f, 160.0f};
        s.speed = stopped ? 0.0f : speed;
        s.suspension_steps = on_deck ? 1 : 0;
        s.suspension_rise = on_deck ? 4.0f : 0.0f;
        return s;
    }
    std::optional<std::string> arena_id() override { return "proving-grounds"; }

    std::optional<TerrainMetalSeamStaging> target = deck();
    bool suspended = false;
    bool stopped = false;
    std::array<float, 3> placed{};
    float placed_heading = 0.0f;
    std::array<float, 2> placed_velocity{};
    float x = 0.0f;
    // Matches the launch velocity that the run passes to place. Any sample taken before the stop
    // reports it, which is why the retained ratio comes out as 1.
    float speed = 72.0f;
    int calls = 0;
    // Units gained on call n (n >= 2); 1.2 a call by default.
    float (*gain)(int) = [](int) { return 1.2f; };
};

struct SeamRun {
    TerrainMetalSeamAcceptance run;
    ScriptedSeam ship;
    drav_lan_test::RecordingLogSink log;

    // Calls advance until the stage leaves `stage` or it fails; false on a failure.
    bool through(Stage stage, int limit = 400) {
        // Running out of calls also returns true with the stage unchanged, so a test that depends
        // on the new stage checks it separately. The limit of 400 lies above the 240 frames
        // allowed for a traversal, so a ship that never arrives fails first.
        for (int n = 0; n < limit && run.stage == stage; ++n)
            if (!run.advance(ship, log)) return false;
        return true;
    }
    std::vector<std::string> lines() const { return log.messages("terrain-metal-seam"); }
};

TEST(TerrainMetalSeam, StagesTheShipOnTheLowerSideHeadingAcrossTheSeam) {
    SeamRun r;
    // One call does the whole launch: it suspends the bots, places the ship, checks the sampled
    // speed and writes the armed line.
    ASSERT_TRUE(r.run.advance(r.ship, r.log));
    EXPECT_TRUE(r.ship.suspended);
    EXPECT_EQ(r.run.stage, Stage::Traversing);
    // The start lies 31.4 units out from the face along its outward direction: 480 - 31.4 = 448.6.
    // The third coordinate is the face's own 160, so the path meets the seam head on.
    EXPECT_FLOAT_EQ(r.ship.placed[0], 448.6f);
    EXPECT_EQ(r.ship.placed[1], 3.75f);
    EXPECT_EQ(r.ship.placed[2], 160.0f);
    EXPECT_EQ(r.ship.placed_heading, 90.0f);
    EXPECT_EQ(r.ship.placed_velocity, (std::array<float, 2>{72.0f, 0.0f}));
    EXPECT_EQ(r.run.frames, 1u);
    ASSERT_EQ(r.lines().size(), 1u);
    EXPECT_EQ(r.lines()[0],
              "[terrain-metal-seam] armed arena=proving-grounds kind=baked_metal module=seam-rock "
              "substrate=baked-terrain metal=seam-rock/deck-0 rise=4 heading=90 lower=0 upper=4");
}

TEST(TerrainMetalSeam, ATraversalThatArrivesPassesAfterTwelveSettleFrames) {
    SeamRun r;
    // The pilot thrusts only between the launch and the stop.
    EXPECT_FALSE(r.run.drive());
    ASSERT_TRUE(r.through(Stage::WaitingForShip));
    EXPECT_TRUE(r.run.drive());
    ASSERT_TRUE(r.through(Stage::Traversing));
    ASSERT_EQ(r.run.stage, Stage::Settling);
    EXPECT_TRUE(r.ship.stopped);
    EXPECT_FALSE(r.run.drive());
    // Eleven further frames before the evidence is judged.
    int settling = 0;
    // The advance that saw the ship arrive and these eleven together make the twelve of the test's
    // name.
    while (r.run.stage == Stage::Settling) {
        ASSERT_TRUE(r.run.advance(r.ship, r.log));
        ++settling;
    }
    EXPECT_EQ(settling, 11);
    EXPECT_EQ(r.run.stage, Stage::Complete);
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("[terrain-metal-seam] measured arena=proving-grounds kind=baked_metal "
                             "module=seam-rock substrate=baked-terrain metal=seam-rock/deck-0 "
                             "rise=4 frames=",
                             0),
              0u)
        << lines[1];
    EXPECT_NE(
        lines[1].find(" suspensionSteps=1 suspensionRise=4 collisionGlides=0 collisionRise=0 "
                      "retainedRatio=1 stallMax=0 clearanceMin=4 wallEvents=0 damageEvents=0"),
        std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2].substr(0, 28), "[terrain-metal-seam] passed ");
    // The two prefixes are 28 and 30 characters long, so what remains is the full list of figures:
    // the verdict must repeat exactly what was measured.
    EXPECT_EQ(lines[2].substr(28), lines[1].substr(30));
}

TEST(TerrainMetalSeam, MeasureModeWritesTheJudgedQuantitiesBeforeTheVerdict) {
    ::setenv("DRAV_ACCEPTANCE_MEASURE", "1", 1);
    SeamRun r;
    r.ship.speed = 72.0f;
    ASSERT_TRUE(r.through(Stage::WaitingForShip));
    ASSERT_TRUE(r.through(Stage::Traversing));
    ASSERT_TRUE(r.through(Stage::Settling));
    ::unsetenv("DRAV_ACCEPTANCE_MEASURE");
    const auto lines = r.lines();
    // One armed line, four judged quantities, then measured and passed. The quantity lines carry
    // their own prefix but are logged under the seam category, so the filter in lines() keeps
    // them.
    ASSERT_EQ(lines.size(), 7u);
    const std::string frames = std::to_string(r.run.frames);
    EXPECT_EQ(lines[1],
              "[acceptance-measure] fixture=terrain-metal-seam quantity=traversalFrames "
              "value=" +
                  frames + " limit=240");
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

TEST(TerrainMetalSeam, SevenStalledFramesFailTheEvidenceEvenAfterArriving) {
    SeamRun r;
    // Seven calls in a row gaining only 0.03, then on across the seam.
    r.ship.gain = [](int n) { return n >= 3 && n < 10 ? 0.03f : 1.2f; };
    ASSERT_TRUE(r.through(Stage::WaitingForShip));
    ASSERT_TRUE(r.through(Stage::Traversing));
    // Calls 3 to 9 gain 0.03 and count as stalled. The maximum survives the later normal movement,
    // and the stall does not break off the traversal: the run still reaches settling and is
    // refused only when the evidence is judged.
    EXPECT_EQ(r.run.maximum_stall, 7u);
    EXPECT_FALSE(r.through(Stage::Settling));
    const auto lines = r.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("[terrain-metal-seam] failed reason=invalid-evidence arena=", 0),
              0u)
        << lines.back();
    EXPECT_EQ(r.log.lines().back().level, 3u);
}

TEST(TerrainMetalSeam, SixStalledFramesStillPass) {
    SeamRun r;
    // Calls 3 to 8 make six stalled frames, exactly the limit, which is therefore inclusive.
    r.ship.gain = [](int n) { return n >= 3 && n < 9 ? 0.03f : 1.2f; };
    ASSERT_TRUE(r.through(Stage::WaitingForShip));
    ASSERT_TRUE(r.through(Stage::Traversing));
    ASSERT_TRUE(r.through(Stage::Settling));
    EXPECT_EQ(r.run.maximum_stall, 6u);
    EXPECT_EQ(r.run.stage, Stage::Complete);
}

TEST(TerrainMetalSeam, AWrongLaunchSpeedFailsWithItsLine) {
    SeamRun r;
    // Only 0.02 below the launch speed of 72, yet enough to be refused. The check comes before the
    // armed line and before the stage moves on, so the failure is the only line and still names
    // WaitingForShip with 0 frames.
    r.ship.speed = 71.98f;
    EXPECT_FALSE(r.run.advance(r.ship, r.log));
    ASSERT_EQ(r.lines().size(), 1u);
    EXPECT_EQ(r.lines()[0],
              "[terrain-metal-seam] failed reason=initial-speed stage=WaitingForShip frames=0 "
              "progress=0 stall=0 speed=Some(71.98) target=Some(TerrainMetalSeamStaging { kind: "
              "Some(BakedMetal), module_id: \"seam-rock\", substrate_id: \"baked-terrain\", "
              "deck_id: \"seam-rock/deck-0\", face: [480.0, 160.0], outward: [-1.0, 0.0], "
              "lower_top: 0.0, upper_top: 4.0 })");
}

TEST(TerrainMetalSeam, AShipThatNeverArrivesTimesOutAfter240Frames) {
    SeamRun r;
    // Even 240 moves of 0.05 cover just 12 of the 24 units to the deck.
    r.ship.gain = [](int) { return 0.05f; };
    ASSERT_TRUE(r.run.advance(r.ship, r.log));
    int frames = 0;
    while (r.run.advance(r.ship, r.log))
        ++frames;
    // The launch already counts as frame 1, so 239 more calls bring the count to 240. The next one
    // makes it 241 and fails.
    EXPECT_EQ(frames, 239);
    EXPECT_EQ(r.lines().back().rfind("[terrain-metal-seam] failed reason=traversal-timeout "
                                     "stage=Traversing frames=241 ",
                                     0),
              0u)
        << r.lines().back();
    // No speed is reported on a timeout, unlike the launch failure, which prints the speed it
    // sampled.
    EXPECT_NE(r.lines().back().find(" speed=None target=Some("), std::string::npos);
}

TEST(TerrainMetalSeam, NoTargetFailsWithoutALine) {
    SeamRun r;
    // The lookup itself reports no error, yet a missing target still ends the run, and silently:
    // the false return is the only sign.
    r.ship.target.reset();
    EXPECT_FALSE(r.run.advance(r.ship, r.log));
    EXPECT_TRUE(r.lines().empty());
}

}  // namespace

}  // namespace terrain_metal_seam_acceptance_test
