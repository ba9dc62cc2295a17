/*
 * Runs 600 ticks of one bot's control steps and checks that they do not allocate. The inputs are
 * built before the counter starts, and inside the loop only their tick values change. In each tick
 * the safety report and the engagement update come first; then a frame is opened on the latch,
 * takes the flare reaction and the safety, weapon and navigation claims, and yields a command.
 * That command goes back to the cadence and to safety, whose state carries over into the next
 * tick.
 */
#include <gtest/gtest.h>

#include <array>

#include "drav_simulation_ai/combat_doctrine.h"
#include "drav_simulation_ai/decoy_flare.h"
#include "drav_simulation_ai/engagement.h"
#include "drav_simulation_ai/safety.h"
#include "drav_test/alloc_counter.h"

namespace drav_simulation_ai {
namespace pilot_alloc_test {

namespace {

// The library steps of one pilot tick: safety, engagement, flare, cadence and the frame.
TEST(PilotAllocations, PilotStepsAllocateNothing) {
    auto director = TeamDirector::create(0, 8).value();
    BotMissionCoordinator mission(0);
    SkillProfile profile;
    profile.aggression = 800;
    profile.caution = 600;
    profile.reflex = 700;
    profile.retreat_permille = 250;
    profile.hold_ticks = 80;
    Engagement engagement{0, 0, EngagementDoctrine{profile}};
    BotSafety safety;
    FlareReaction flare;
    PlasmaCadence cadence;
    PrimaryTriggerLatch latch;

    std::array<EngagementContact, 3> contacts{};
    contacts[0] = {3, true, true, true, 1, 560.0F, 500.0F, false, 400};
    contacts[1] = {4, true, true, true, 1, 900.0F, 500.0F, true, 800};
    contacts[2] = {1, true, true, true, 0, 520.0F, 510.0F, false, 1000};
    std::array<CombatantSnapshot, 4> combatants{
        {{true, 0, 0}, {true, 0, 1}, {true, 1, 3}, {true, 1, 4}}};
    std::array<GuidedThreat, 1> rockets{};
    rockets[0] = {2, {0.0F, 0.0F, 600.0F}, {0.0F, 0.0F, -500.0F}, true, true, false};

    EngagementContext context;
    context.x = 500.0F;
    context.z = 500.0F;
    context.contacts = contacts;
    context.grid = {100, 100, 10};
    context.own_vitality_permille = 900;
    context.available_energy_milli = 80000;
    context.max_energy_milli = 100000;

    BotSafetyObservation observation;
    observation.pad_x = 40.0F;
    observation.pad_z = 500.0F;
    observation.grid_width = 100;
    observation.grid_height = 100;
    observation.tile_size = 10;
    observation.escalation_cell = 40.0F;
    observation.escalation_distance = 20.0F;
    observation.x = 500.0F;
    observation.z = 500.0F;

    FlareReactionInput flare_input;
    flare_input.readiness = {true, false, 0, 10000, 5000};
    flare_input.reaction_a = 100;
    flare_input.reaction_b = 200;
    flare_input.reaction_c = 30;

    // Setup may allocate; from here on nothing may, including the frame that is opened afresh in
    // each tick.
    drav_test::CountAllocations count;
    std::uint64_t commands = 0;
    for (std::uint64_t tick = 0; tick < 600; ++tick) {
        observation.tick = tick;
        const auto report = safety.observe(observation);
        ASSERT_TRUE(report.has_value());
        // The strategic tick runs at half the rate of the control tick: control ticks 10 and 11
        // both give strategic tick 5. The flare input below uses the same halved value.
        context.strategic_tick = tick / 2;
        context.control_tick = tick;
        ASSERT_TRUE(engagement.update(context, director, mission).has_value());
        ASSERT_TRUE(director.advance_engagement_reservations(combatants).has_value());
        auto frame = BotFrame::open(latch);
        ASSERT_TRUE(frame.has_value());
        flare_input.match_tick = tick / 2;
        flare_input.rockets = std::span<const GuidedThreat>(rockets);
        ASSERT_TRUE(flare.react(*frame, flare_input).has_value());
        // A directive of kind None has nothing to claim, so the safety claim is made only for the
        // other kinds. The weapon and navigation claims below must succeed in either case.
        if (report->directive.kind != SafetyDirectiveKind::None) {
            ASSERT_TRUE(frame->claim_safety(BotCommandAuthority::LaunchSafety,
                                            report->directive.yaw, report->directive.translation));
        }
        cadence.begin_tick();
        // The second argument is true for 40 ticks and false for the next 10, so the cadence meets
        // both values and the change between them in each span of 50 ticks.
        const auto primary = cadence.intent(false, tick % 50 < 40, 0, {profile, 42, 0});
        ASSERT_TRUE(primary.has_value());
        ASSERT_TRUE(frame->claim_weapon(BotCommandAuthority::TacticalCombat,
                                        {std::nullopt, *primary, std::nullopt, true, 3}));
        ASSERT_TRUE(
            frame->claim_navigation(BotCommandAuthority::StrategicMission, 0.5F, 0.1F, false));
        const auto command = frame->finish();
        ASSERT_TRUE(command.has_value());
        // The cadence is closed with the trigger of the finished command, which is known only
        // after finish, so this cannot move up to the weapon claim.
        cadence.finish_frame(command->trigger);
        safety.record_command(*command);
        ++commands;
    }
    EXPECT_EQ(count.count(), 0u);
    EXPECT_EQ(commands, 600u);
    // The latch outlives the frames, and 600 frames must leave its sequence at 600: one step per
    // tick.
    EXPECT_EQ(latch.last_sequence, 600u);
}

}  // namespace
}  // namespace pilot_alloc_test
}  // namespace drav_simulation_ai
