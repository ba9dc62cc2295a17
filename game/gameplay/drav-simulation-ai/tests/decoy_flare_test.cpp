/*
 * Checks when a ship releases a flare against guided rockets. The pure policy functions are tested
 * first, with the reaction delays compared line by line against a Python oracle. The stateful
 * reaction is then driven tick by tick through a fixture: it picks the eligible rocket with the
 * earliest impact, remembers when that one was first seen, and claims the frame's auxiliary action
 * once the delay has passed. The reaction and the trigger latch live across ticks, while each step
 * opens a fresh frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drav_simulation_ai/decoy_flare.h"
#include "oracle_lines.h"

namespace drav_simulation_ai {
namespace decoy_flare_test {

namespace {

// Input and expected lines are collected in step, one pair per combination, and sent to the oracle
// in one batch.
TEST(DecoyFlarePolicy, ReactionDelaysMatchTheOracle) {
    std::string input;
    std::vector<std::string> expected;
    for (std::uint32_t rate : {30u, 60u, 1u, 7u, 0u}) {
        for (std::uint32_t salt = 0; salt < 24; ++salt) {
            for (std::uint32_t key = 1000; key < 1072; key += 7) {
                const std::uint32_t delay = DecoyFlarePolicy::reaction_delay_ticks(
                    rate, static_cast<std::uint8_t>(salt), key);
                if (rate == 30) {
                    EXPECT_GE(delay, 8u);
                    EXPECT_LE(delay, 12u);
                }
                if (rate == 0) {
                    EXPECT_EQ(delay, 1u);
                    // Skips both the input and the expected line, so the two lists stay paired.
                    continue;  // the oracle's span formula only holds for positive rates
                }
                input += "flare " + std::to_string(rate) + " " + std::to_string(salt) + " " +
                         std::to_string(key) + "\n";
                expected.push_back(std::to_string(delay));
            }
        }
    }
    testing::expect_oracle_lines("bot_skill.py", input, expected);
}

TEST(DecoyFlarePolicy, RadiusAndEligibility) {
    EXPECT_EQ(DecoyFlarePolicy::reaction_radius(100, 200, 30, 30), 300.0F);
    // A zero first value or a zero tick rate yields no radius at all, rather than a radius of
    // zero.
    EXPECT_FALSE(DecoyFlarePolicy::reaction_radius(0, 200, 30, 30).has_value());
    EXPECT_FALSE(DecoyFlarePolicy::reaction_radius(100, 200, 30, 0).has_value());
    // The fourth argument is a squared distance: 100 just fits a radius of 10 and 100.1 does not.
    // The last one is the time to impact, accepted from 0.55 to 1.35 seconds with both ends
    // included.
    EXPECT_TRUE(DecoyFlarePolicy::eligible_threat(true, true, false, 100.0F, 10.0F, true, 1.0F));
    EXPECT_FALSE(DecoyFlarePolicy::eligible_threat(true, true, false, 100.1F, 10.0F, true, 1.0F));
    EXPECT_FALSE(DecoyFlarePolicy::eligible_threat(false, true, false, 1.0F, 10.0F, true, 1.0F));
    EXPECT_FALSE(DecoyFlarePolicy::eligible_threat(true, false, false, 1.0F, 10.0F, true, 1.0F));
    EXPECT_FALSE(DecoyFlarePolicy::eligible_threat(true, true, true, 1.0F, 10.0F, true, 1.0F));
    EXPECT_FALSE(DecoyFlarePolicy::eligible_threat(true, true, false, 1.0F, 10.0F, false, 1.0F));
    EXPECT_TRUE(DecoyFlarePolicy::eligible_threat(true, true, false, 1.0F, 10.0F, true, 0.55F));
    EXPECT_TRUE(DecoyFlarePolicy::eligible_threat(true, true, false, 1.0F, 10.0F, true, 1.35F));
    // A time that is not a number cannot win even when there is no best so far. On equal times the
    // lower slot wins, which makes the choice independent of the order in which rockets are
    // listed.
    EXPECT_FALSE(DecoyFlarePolicy::earlier_threat(1, NAN, std::nullopt));
    EXPECT_TRUE(DecoyFlarePolicy::earlier_threat(1, 2.0F, std::nullopt));
    EXPECT_TRUE(DecoyFlarePolicy::earlier_threat(4, 1.0F, FlareThreatBest{5, 1.0F}));
    EXPECT_FALSE(DecoyFlarePolicy::earlier_threat(6, 1.0F, FlareThreatBest{5, 1.0F}));
}

// A rocket straight ahead closing at 100 units per second: time to impact = distance / 100.
GuidedThreat rocket(std::uint32_t slot, float distance) {
    GuidedThreat r;
    r.slot = slot;
    r.position = {0.0F, 0.0F, distance};
    r.velocity = {0.0F, 0.0F, -100.0F};
    r.aimed_at_ship = true;
    r.hostile = true;
    return r;
}

// Holds a ship that is ready to fire, so each test needs to change just the condition it is about.
struct FlareFixture {
    std::vector<GuidedThreat> rockets;
    FlareReactionInput input;
    FlareReaction reaction;
    PrimaryTriggerLatch latch;

    FlareFixture() {
        // 10000 is available against a cost of 5000, so 4999 is the first amount that blocks the
        // flare.
        input.readiness = {true, false, 0, 10000, 5000};
        input.reaction_a = 100;
        input.reaction_b = 200;
        input.reaction_c = 30;
        input.bot = 5;
    }
    // Whether this tick claims a flare.
    bool step(std::uint64_t tick) {
        input.match_tick = tick;
        // Rebuilt on each step because tests append to the vector between steps, and growth can
        // move its storage and leave an older span dangling.
        input.rockets = std::span<const GuidedThreat>(rockets);
        auto frame = BotFrame::open(latch);
        EXPECT_TRUE(frame.has_value());
        EXPECT_TRUE(reaction.react(*frame, input).has_value());
        // The claim is read from this tick's own frame, so a claim made on an earlier tick cannot
        // be mistaken for a new one.
        return frame->auxiliary().claimed && frame->auxiliary().value.is_countermeasure();
    }
};

TEST(FlareReaction, IgnoresRocketsOutsideTheImpactWindow) {
    FlareFixture f;
    // Impact in 0.54 and 1.36 seconds, each just outside the window.
    f.rockets = {rocket(0, 54.0F), rocket(1, 136.0F)};
    EXPECT_FALSE(f.step(10));
    EXPECT_EQ(f.reaction.tracking, 0u);
    f.rockets.push_back(rocket(2, 55.0F));
    EXPECT_FALSE(f.step(11));
    // The rocket in slot 2 is 0.55 seconds away and becomes the tracked threat. The key is 1000
    // plus the slot.
    EXPECT_EQ(f.reaction.key, 1002u);
}

TEST(FlareReaction, TracksTheEarliestThenFiresAfterTheDelay) {
    FlareFixture f;
    // Slots 7 and 3 tie at one second and the lower slot wins. The decoyed and the friendly rocket
    // would hit sooner, at 0.6 seconds, so they would win if they were not filtered out.
    f.rockets = {rocket(7, 100.0F), rocket(3, 100.0F), rocket(9, 120.0F)};
    GuidedThreat decoyed = rocket(1, 60.0F);
    decoyed.decoyed = true;
    GuidedThreat friendly = rocket(2, 60.0F);
    friendly.hostile = false;
    f.rockets.push_back(decoyed);
    f.rockets.push_back(friendly);
    EXPECT_FALSE(f.step(100)) << "no flare on first sight";
    EXPECT_EQ(f.reaction.key, 1003u);
    EXPECT_EQ(f.reaction.first_seen, 100u);
    // Worked out with the fixture's bot number and the winner's key, so the test follows the
    // policy instead of fixing a tick. At a rate of 30 the result lies between 8 and 12.
    const std::uint32_t delay = DecoyFlarePolicy::reaction_delay_ticks(30, 5, 1003);
    EXPECT_EQ(f.reaction.delay, delay);
    for (std::uint64_t tick = 101; tick < 100 + delay; ++tick)
        EXPECT_FALSE(f.step(tick));
    EXPECT_TRUE(f.step(100 + delay));
    EXPECT_TRUE(f.step(101 + delay)) << "still the winner, still claimed";

    // Another winner starts a new delay.
    f.rockets.push_back(rocket(0, 90.0F));
    EXPECT_FALSE(f.step(200));
    EXPECT_EQ(f.reaction.key, 1000u);
    EXPECT_EQ(f.reaction.first_seen, 200u);
}

TEST(FlareReaction, AShipThatCannotFireForgetsTheThreat) {
    const auto unready = [](FlareReadiness& r, int which) {
        switch (which) {
            case 0:
                r.flare_active = true;
                break;
            case 1:
                r.cooldown = 3;
                break;
            case 2:
                r.cell_charged = false;
                break;
            default:
                r.available_energy_milli = 4999;
                break;
        }
    };
    for (int which = 0; which < 4; ++which) {
        FlareFixture f;
        f.rockets = {rocket(4, 100.0F)};
        EXPECT_FALSE(f.step(1));
        EXPECT_EQ(f.reaction.tracking, 1u);
        unready(f.input.readiness, which);
        // Tick 50 is well past the longest delay of 12 ticks after tick 1, so a ready ship would
        // fire here.
        EXPECT_FALSE(f.step(50));
        // The tracking flag, first sighting and delay are cleared, while the key of the last
        // threat stays. Once ready again, the ship has to sight the rocket anew.
        EXPECT_EQ(f.reaction, (FlareReaction{0, 1004, 0, 0})) << which;
    }
    FlareFixture gone;
    gone.rockets = {rocket(4, 100.0F)};
    EXPECT_FALSE(gone.step(1));
    // Removes the rocket list itself, which differs from passing an empty one. The step helper
    // would set it again, so react is called directly.
    gone.input.rockets.reset();
    FlareReaction& r = gone.reaction;
    auto frame = BotFrame::open(gone.latch);
    gone.input.match_tick = 2;
    ASSERT_TRUE(r.react(*frame, gone.input).has_value());
    EXPECT_EQ(r.tracking, 0u);
}

// Both calls fail on the configuration alone: no rocket list has been supplied, since step is not
// used.
TEST(FlareReaction, ErrorsAreCompositionOrExecutor) {
    FlareFixture f;
    f.input.reaction_b = 0;
    auto frame = BotFrame::open(f.latch);
    EXPECT_EQ(f.reaction.react(*frame, f.input).error().kind, FlareReactionErrorKind::Composition);
    f.input.reaction_b = 200;
    f.input.tick_rate = 0;
    EXPECT_EQ(f.reaction.react(*frame, f.input).error().kind, FlareReactionErrorKind::Composition);
}

}  // namespace
}  // namespace decoy_flare_test
}  // namespace drav_simulation_ai
