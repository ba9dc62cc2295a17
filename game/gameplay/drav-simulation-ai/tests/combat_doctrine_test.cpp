/*
 * Checks the timing, threshold and selection rules that decide how a bot fights: the plasma firing
 * rhythm, dodging, beam and rocket use, and flanking. Seeded timing is compared with an external
 * script by sending it queries and matching its lines against the C++ results. The other tests
 * probe both sides of a limit with hand-computed values. PlasmaCadence keeps state between ticks
 * and is driven as begin_tick, intent, finish_frame, while rocket launches go through a BotFrame
 * and obey its claim rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drav_simulation_ai/combat_doctrine.h"
#include "drav_simulation_ai/splitmix64.h"
#include "drav_test/split_mix.h"
#include "oracle_lines.h"

namespace drav_simulation_ai {
namespace combat_doctrine_test {

namespace {

using drav_gameplay::PrimaryWeaponMode;

// Leaves the other skill fields at their defaults, so results vary with these two values alone.
SkillProfile profile_of(std::uint16_t reflex, std::uint16_t aggression) {
    SkillProfile p;
    p.reflex = reflex;
    p.aggression = aggression;
    return p;
}

// Queries go into input and the C++ answers into expected, strictly in step: one pushed answer for
// each input line. Adding a query without its answer shifts all the later pairs.
TEST(SplitMix64, FinaliserCadenceAndEvasionTimingMatchTheOracle) {
    // The fixed seed repeats the same cases on each run. Adding, removing or reordering a next()
    // call changes the inputs that follow it.
    drav_test::SplitMix64 random{0xc4de5c3du};
    std::string input;
    std::vector<std::string> expected;
    for (std::uint64_t x : {0ULL, 1ULL, 0xffffffffffffffffULL, 0x0123456789abcdefULL}) {
        input += "mix " + std::to_string(x) + "\n";
        expected.push_back(std::to_string(splitmix64_finalise(x)));
    }
    // Reflex and aggression cover the three bands and the aggression cap.
    const std::uint16_t reflexes[] = {250, 300, 599, 600, 750, 899, 900, 1000};
    const std::uint16_t aggressions[] = {0, 600, 780, 900, 1000, 1200};
    // Twenty sets step through the arrays with different strides, 8 and 6, so each reflex is used
    // at least twice, each aggression at least three times, and in changing pairs.
    for (int set = 0; set < 20; ++set) {
        const auto salt = static_cast<std::uint8_t>(random.next() % 24);
        // The first two sets use the seeds 0 and 42 and draw nothing from the generator here.
        const std::uint64_t seed = set < 2 ? std::uint64_t(set * 42) : random.next();
        const SkillProfile p = profile_of(reflexes[set % 8], aggressions[set % 6]);
        const std::uint64_t period = PlasmaCadencePolicy::period(salt, seed, p);
        std::string bits;
        // Runs two full periods and seven ticks more, so the repeat is compared as well as the
        // first pass; a period of 20 would give 47 bits.
        for (std::uint64_t n = 0; n < 2 * period + 7; ++n)
            bits += PlasmaCadencePolicy::trigger_held(n, salt, seed, p) ? '1' : '0';
        input += "cadence " + std::to_string(salt) + " " + std::to_string(seed) + " " +
                 std::to_string(p.reflex) + " " + std::to_string(p.aggression) + " " +
                 std::to_string(bits.size()) + "\n";
        expected.push_back(std::to_string(period) + " " + bits);
    }
    // Includes a rate of 0 and a rate of 1, where tick rounding matters most; the sixty rounds use
    // each rate twelve times.
    const std::uint32_t rates[] = {30, 60, 1, 0, 7};
    for (int i = 0; i < 60; ++i) {
        const std::uint32_t rate = rates[i % 5];
        const std::uint64_t seed = random.next();
        const auto salt = static_cast<std::uint8_t>(random.next() % 256);
        // Neighbouring keys 1000 to 1029 come first, then random ones cut to 32 bits.
        const auto key = static_cast<std::uint32_t>(i < 30 ? 1000 + i : random.next());
        const SkillProfile p = profile_of(static_cast<std::uint16_t>(random.next() % 1200), 700);
        // The dodge query carries no reflex because its duration takes no profile; the reaction
        // query below does. Each round therefore adds two lines and two answers.
        input += "dodge " + std::to_string(rate) + " " + std::to_string(seed) + " " +
                 std::to_string(salt) + " " + std::to_string(key) + "\n";
        expected.push_back(
            std::to_string(ProjectileEvasionPolicy::dodge_duration_ticks(rate, seed, salt, key)));
        input += "reaction " + std::to_string(rate) + " " + std::to_string(seed) + " " +
                 std::to_string(salt) + " " + std::to_string(key) + " " + std::to_string(p.reflex) +
                 "\n";
        expected.push_back(std::to_string(
            ProjectileEvasionPolicy::reaction_delay_ticks(rate, seed, salt, key, p)));
    }
    testing::expect_oracle_lines("splitmix64.py", input, expected);
}

TEST(ProjectileEvasionPolicy, TimingBounds) {
    EXPECT_EQ(ProjectileEvasionPolicy::blocked_retry_ticks(30), 14u);
    // A rate of zero still gives one tick, so a retry delay cannot be zero.
    EXPECT_EQ(ProjectileEvasionPolicy::blocked_retry_ticks(0), 1u);
    const SkillProfile slow = profile_of(300, 700);
    const SkillProfile huge = profile_of(65535, 700);
    for (std::uint32_t key = 0; key < 200; ++key) {
        const std::uint32_t dodge = ProjectileEvasionPolicy::dodge_duration_ticks(30, 42, 3, key);
        // Milliseconds round up to ticks: at 30 ticks a second, 360 ms is 10.8 and becomes 11, and
        // 560 ms is 16.8 and becomes 17.
        EXPECT_GE(dodge, 11u);  // 360 ms
        EXPECT_LE(dodge, 17u);  // 560 ms
        // A reflex beyond any profile drives the milliseconds negative: still one tick.
        EXPECT_EQ(ProjectileEvasionPolicy::reaction_delay_ticks(30, 42, 3, key, huge), 1u);
        EXPECT_GE(ProjectileEvasionPolicy::reaction_delay_ticks(30, 42, 3, key, slow), 11u);
    }
}

TEST(PlasmaCadence, BurstsReleaseAndKeepAChargeThroughGrace) {
    const SkillProfile p = profile_of(700, 800);
    const PlasmaCadenceContext context{p, 42, 3};
    PlasmaCadence cadence;
    std::vector<PrimaryWeaponCommand> commands;
    for (int tick = 0; tick < 3; ++tick) {
        cadence.begin_tick();
        // The first flag asks for the beam, the second says the target is in solution, and the
        // number is the envelope code, which matters once the solution is lost.
        const auto intent = cadence.intent(false, true, 0, context);
        ASSERT_TRUE(intent.has_value());
        commands.push_back(*intent);
        BotTrigger trigger;
        // Release and idle pass a default trigger, so finish_frame sees a Hold just on ticks that
        // really held.
        if (intent->is_hold()) trigger = {BotTriggerKind::Hold, intent->mode(), 0};
        cadence.finish_frame(trigger);
    }
    // With this profile and context the burst is one tick long: hold, then release to fire, then
    // idle. All three ticks advance the count.
    EXPECT_EQ(commands[0], PrimaryWeaponCommand::hold(PrimaryWeaponMode::Plasma));
    EXPECT_EQ(commands[1], PrimaryWeaponCommand::release());
    EXPECT_EQ(commands[2], PrimaryWeaponCommand::idle());
    EXPECT_EQ(cadence.count, 3u);

    // Held on tick 0 again after a reset: the target slips out of solution but stays in the
    // envelope, so the hold is kept as grace; envelope code 2 drops it.
    cadence.reset();
    cadence.begin_tick();
    ASSERT_EQ(*cadence.intent(false, true, 0, context),
              PrimaryWeaponCommand::hold(PrimaryWeaponMode::Plasma));
    cadence.finish_frame({BotTriggerKind::Hold, PrimaryWeaponMode::Plasma, 0});
    cadence.begin_tick();
    EXPECT_EQ(*cadence.intent(false, false, 1, context),
              PrimaryWeaponCommand::hold(PrimaryWeaponMode::Plasma));
    // The grace flag is what lets finish_frame keep the state on a tick without a solution. The
    // count stays at 1, so the rhythm resumes where it paused.
    EXPECT_TRUE(cadence.grace);
    cadence.finish_frame({BotTriggerKind::Hold, PrimaryWeaponMode::Plasma, 0});
    EXPECT_EQ(cadence.count, 1u);
    cadence.begin_tick();
    EXPECT_EQ(*cadence.intent(false, false, 2, context), PrimaryWeaponCommand::idle());
    EXPECT_EQ(cadence, PlasmaCadence{});

    // The beam resets the rhythm.
    cadence.count = 9;
    EXPECT_EQ(*cadence.intent(true, true, 0, context),
              PrimaryWeaponCommand::hold(PrimaryWeaponMode::ShieldBeam));
    EXPECT_EQ(cadence.count, 0u);
    EXPECT_EQ(*cadence.intent(true, false, 0, context), PrimaryWeaponCommand::idle());

    // A cancelled command resets; a cadence neither active nor in grace resets.
    cadence.count = 5;
    // Marks the cadence active so that the Cancel is the sole cause of the reset. The next case is
    // the reverse: a Hold trigger, but neither active nor in grace.
    cadence.active = true;
    cadence.finish_frame({BotTriggerKind::Cancel, PrimaryWeaponMode::Plasma, 4});
    EXPECT_EQ(cadence, PlasmaCadence{});
    cadence.count = 5;
    cadence.finish_frame({BotTriggerKind::Hold, PrimaryWeaponMode::Plasma, 0});
    EXPECT_EQ(cadence, PlasmaCadence{});

    // The count cannot advance past the 64-bit maximum, so intent reports an error instead of
    // wrapping round and restarting the rhythm.
    cadence.count = std::numeric_limits<std::uint64_t>::max();
    const auto overflow = cadence.intent(false, true, 0, context);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(to_string(overflow.error()), "Plasma cadence timeline");
}

TEST(WeaponPolicies, BeamAndRocketThresholds) {
    const SkillProfile p = profile_of(700, 900);  // energy needed (620 - 300) * 100 = 32000
    // The first row sits on all three limits at once and passes, so they are inclusive. The next
    // three each move one argument a single unit beyond its limit.
    EXPECT_TRUE(EnergyWeaponPolicy::select(p, 90000, 20000, 32000));
    EXPECT_FALSE(EnergyWeaponPolicy::select(p, 90001, 20000, 32000));
    EXPECT_FALSE(EnergyWeaponPolicy::select(p, 90000, 19999, 32000));
    EXPECT_FALSE(EnergyWeaponPolicy::select(p, 90000, 20000, 31999));
    EXPECT_TRUE(EnergyWeaponPolicy::select(p, 0, 5000000, 32000));
    EXPECT_EQ(vitality_milli(20.0F), 20000u);
    // Vitality is scaled by 1000 and clamped: 5000.0 would be 5,000,000 and is capped at
    // 1,000,000. Negative values and NaN both give 0.
    EXPECT_EQ(vitality_milli(5000.0F), 1000000u);
    EXPECT_EQ(vitality_milli(-3.0F), 0u);
    EXPECT_EQ(vitality_milli(std::nanf("")), 0u);

    // The limits are the squares of 120 and 700, both inclusive.
    EXPECT_FALSE(RocketPolicy::is_within_launch_range(14399));
    EXPECT_TRUE(RocketPolicy::is_within_launch_range(14400));
    EXPECT_TRUE(RocketPolicy::is_within_launch_range(490000));
    EXPECT_FALSE(RocketPolicy::is_within_launch_range(490001));
    // Squared distances are truncated before the comparison.
    const auto truncated = [](float d) { return static_cast<std::uint64_t>(d * d); };
    // 35.9 squared is 1288.81 and truncates to 1288, too close; 36 squared is 1296 and is clear.
    EXPECT_FALSE(RocketPolicy::is_friendly_blast_clear(truncated(35.9F)));
    EXPECT_TRUE(RocketPolicy::is_friendly_blast_clear(truncated(36.0F)));
}

// Starts behind the origin on z and flies towards it, so closest approach comes after distance /
// speed and misses by offset. With distance 50, speed 100 and offset 10 that is 0.5 seconds and a
// miss of 10, inside the radius of 20.
ProjectileThreatCandidate incoming(std::int32_t id, float distance, float speed, float offset) {
    ProjectileThreatCandidate c;
    c.id = id;
    c.px = offset;
    c.pz = -distance;
    c.vz = speed;
    c.radius = 20.0F;
    c.valid = true;
    return c;
}

TEST(ProjectileThreatSelector, EarliestCloseApproachWithinTheWindow) {
    ProjectileThreatSelector selector;
    selector.consider(incoming(1, 120.0F, 100.0F, 0.0F));  // t = 1.2
    EXPECT_FALSE(selector.found);
    selector.consider(incoming(2, 115.0F, 100.0F, 0.0F));  // t = 1.15
    EXPECT_TRUE(selector.found);
    EXPECT_EQ(selector.id, 2);
    selector.consider(incoming(3, 50.0F, 100.0F, 25.0F));  // misses by 25 > 20
    selector.consider(incoming(4, 7.0F, 100.0F, 0.0F));    // t = 0.07, too late to dodge
    // At speed 0.05 the closest approach would be 1000 seconds away, so this near-motionless
    // projectile is no threat.
    ProjectileThreatCandidate still = incoming(5, 50.0F, 0.05F, 0.0F);
    selector.consider(still);
    // Its time of 0.5 would beat the current 1.15, so the valid flag alone keeps it out.
    ProjectileThreatCandidate invalid = incoming(6, 50.0F, 100.0F, 0.0F);
    invalid.valid = false;
    selector.consider(invalid);
    EXPECT_EQ(selector.id, 2);
    // All three arrive at 0.5, and the lowest id wins: 8 displaces 9, then 10 fails to displace 8.
    // The miss distance does not break the tie, since 8 is the one off centre.
    selector.consider(incoming(9, 50.0F, 100.0F, 0.0F));
    selector.consider(incoming(8, 50.0F, 100.0F, 10.0F));
    selector.consider(incoming(10, 50.0F, 100.0F, 0.0F));
    EXPECT_EQ(selector.id, 8);
    EXPECT_EQ(selector.time, 0.5F);
}

TEST(CombatGeometry, DodgePoseNeedsFiniteValues) {
    EXPECT_TRUE(DodgePose::create(1.0F, 2.0F, {1.0F, 0.0F, 0.0F, 0.0F}).has_value());
    EXPECT_EQ(DodgePose::create(1.0F, 2.0F, {1.0F, NAN, 0.0F, 0.0F}).error(),
              CombatGeometryError::NonFinitePose);
    EXPECT_EQ(to_string(CombatGeometryError::NonFiniteVector), "NonFiniteVector");
    EXPECT_EQ(to_string(CombatGeometryError::InvalidClearanceRadius), "InvalidClearanceRadius");
    EXPECT_EQ(to_string(CombatGeometryError::NonFinitePose), "NonFinitePose");
}

}  // namespace
}  // namespace combat_doctrine_test
}  // namespace drav_simulation_ai

namespace drav_simulation_ai {
namespace combat_doctrine_test {

namespace {

// A request that passes all launch conditions; each case below changes a field or two so that the
// result can be traced to them. A squared distance of 40000 is a range of 200.
RocketLaunchRequest launch() {
    RocketLaunchRequest r;
    r.strategic_tick = 60;
    r.aggression = 700;  // priority 700 + 200 = 900: one window a second
    r.target_fires = true;
    r.target = 9;
    r.line_clear = true;
    r.distance_squared = 40000;
    return r;
}

// Uses a fresh frame per request, so earlier launches cannot conflict. An empty result means the
// policy declined; an error is reported as a test failure.
std::optional<AuxiliaryCommand> claimed_rocket(const RocketLaunchRequest& request) {
    PrimaryTriggerLatch latch;
    BotFrame frame = *BotFrame::open(latch);
    const auto claimed = RocketPolicy::claim(frame, request);
    EXPECT_TRUE(claimed.has_value());
    if (!claimed.value_or(false)) return std::nullopt;
    return frame.auxiliary().value;
}

TEST(RocketPolicy, LaunchWindowRangeAndFriendlyBlast) {
    EXPECT_EQ(claimed_rocket(launch()),
              AuxiliaryCommand::rocket(drav_gameplay::GuidedPayload::Kinetic, 9));
    RocketLaunchRequest r = launch();
    // At tick 60 the sum is 70, which leaves 10, so no launch; at tick 80 it is 90 and the window
    // opens.
    r.phase = 2;  // window when (tick + 10) mod 30 = 0
    EXPECT_FALSE(claimed_rocket(r).has_value());
    r.strategic_tick = 80;
    EXPECT_TRUE(claimed_rocket(r).has_value());
    // The window now repeats every 60 ticks: 80 + 10 leaves 30 and is refused, while 110 + 10 =
    // 120 fits.
    r.target_fires = false;  // priority 700: every other second
    EXPECT_FALSE(claimed_rocket(r).has_value());
    r.strategic_tick = 110;
    EXPECT_TRUE(claimed_rocket(r).has_value());

    r = launch();
    // The EMP needs a shield strictly above 60, so this value and the exact 60.0 below fall on
    // either side of the choice.
    r.target_shield = 60.001F;
    EXPECT_EQ(claimed_rocket(r), AuxiliaryCommand::rocket(drav_gameplay::GuidedPayload::Emp, 9));
    r.target_shield = 60.0F;  // counts for the priority, not for the EMP
    EXPECT_EQ(claimed_rocket(r)->payload(), drav_gameplay::GuidedPayload::Kinetic);

    const auto truncated = [](float d) { return static_cast<std::uint64_t>(d * d); };
    r = launch();
    r.nearest_friendly_squared = truncated(35.9F);
    EXPECT_FALSE(claimed_rocket(r).has_value());
    r.nearest_friendly_squared = truncated(36.0F);
    EXPECT_TRUE(claimed_rocket(r).has_value());
    // The friendly distance passed just above, so the blocked line is the one reason for refusal.
    r.line_clear = false;
    EXPECT_FALSE(claimed_rocket(r).has_value());
    r = launch();
    r.distance_squared = 490001;
    EXPECT_FALSE(claimed_rocket(r).has_value());

    PrimaryTriggerLatch latch;
    BotFrame frame = *BotFrame::open(latch);
    r = launch();
    r.tick_rate = 0;
    EXPECT_EQ(to_string(RocketPolicy::claim(frame, r).error()), "rocket battle tick rate");
    r = launch();
    r.phase = 1;
    // Phase 1 adds 5 to the tick, and max - 4 + 5 is one beyond the 64-bit range, the smallest sum
    // that overflows.
    r.strategic_tick = std::numeric_limits<std::uint64_t>::max() - 4;
    EXPECT_EQ(to_string(RocketPolicy::claim(frame, r).error()), "rocket launch window");
    // An explicit none() at the rocket's own authority blocks the launch as a conflict, and claim
    // passes that frame error on. The two failures before it left the channel free for this claim.
    ASSERT_TRUE(
        frame.claim_auxiliary(BotCommandAuthority::TacticalCombat, AuxiliaryCommand::none()));
    EXPECT_EQ(to_string(RocketPolicy::claim(frame, launch()).error()),
              "conflicting Auxiliary commands from equal TacticalCombat authority");
}

// The goal lies 162 short of the target and 45 to one side, the last argument's parity choosing
// the side: 300 - 162 = 138, with x at -45 or 45.
TEST(FriendlyReposition, FlanksShortOfTheTarget) {
    EXPECT_EQ(FriendlyReposition::goal(0.0F, 0.0F, 0.0F, 300.0F, 0),
              (std::array<float, 2>{-45.0F, 138.0F}));
    EXPECT_EQ(FriendlyReposition::goal(0.0F, 0.0F, 0.0F, 300.0F, 1),
              (std::array<float, 2>{45.0F, 138.0F}));
    // With both positions equal there is no direction to follow, so +x is used: 5 - 162 = -157 and
    // 5 + 45 = 50.
    EXPECT_EQ(FriendlyReposition::goal(5.0F, 5.0F, 5.0F, 5.0F, 2),
              (std::array<float, 2>{-157.0F, 50.0F}));
}

}  // namespace
}  // namespace combat_doctrine_test
}  // namespace drav_simulation_ai
