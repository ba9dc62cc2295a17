/*
 * Checks how competing claims on seven control channels are settled by authority rank and folded
 * into one BotCommand. A test opens a BotFrame on a PrimaryTriggerLatch, makes claims and reads
 * either the claim outcome, the channel state or the command from finish(). The latch is the state
 * carried from frame to frame: the last sequence number, the cancel counter and whether the
 * trigger is held. A frame writes back to the latch when finish() succeeds, so the order is open,
 * claim, finish, and the latch has to outlive the frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "drav_simulation_ai/bot_executor/bot_executor.h"

namespace drav_simulation_ai {
namespace bot_executor_test {

namespace {

using drav_gameplay::GuidedPayload;
using drav_gameplay::PrimaryWeaponMode;
using A = BotCommandAuthority;

// Returns the frame by value, but finish() still updates the caller's latch, so declare the latch
// before the frame and keep both in the same scope.
BotFrame open_frame(PrimaryTriggerLatch& latch) {
    auto frame = BotFrame::open(latch);
    EXPECT_TRUE(frame.has_value());
    return *frame;
}

const CannonCommand kCannon{0.25F, 0.1F, CannonTrackStatus::Tracking};

// The winner on a channel must depend on rank, not on who claimed first. Seven claims overlap on
// translation, yaw, auxiliary and primary weapon, and all orderings must give an identical
// command.
TEST(BotFrame, EveryOrderOfSevenClaimsFinishesToOneCommand) {
    using ClaimFn = std::function<void(BotFrame&)>;
    const std::array<ClaimFn, 7> claims{
        [](BotFrame& f) {
            // TacticalCombat's TurnPositive must beat the StrategicMission yaw below, while its
            // Plasma hold must lose to the ProjectileEvasion override.
            WeaponIntent intent{kCannon, PrimaryWeaponCommand::hold(PrimaryWeaponMode::Plasma),
                                YawCommand::TurnPositive, true, 5};
            ASSERT_TRUE(f.claim_weapon(A::TacticalCombat, intent).has_value());
        },
        [](BotFrame& f) {
            // Alignment 0.5 and lateral 0.3 ask for Forward and TurnNegative. Both lose in any
            // order: translation to the higher ranks below, yaw to the weapon claim.
            ASSERT_TRUE(f.claim_navigation(A::StrategicMission, 0.5F, 0.3F, false).has_value());
        },
        [](BotFrame& f) {
            ASSERT_TRUE(
                f.claim_mission(A::StrategicMission, MissionCommand::deploy_power_node(1, 7))
                    .has_value());
        },
        [](BotFrame& f) {
            // This variant leaves yaw alone; otherwise EnergyRecovery would take yaw from
            // TacticalCombat and the expected TurnPositive would not survive.
            ASSERT_TRUE(
                f.claim_navigation_translation(A::EnergyRecovery, 0.0F, 0.0F, true).has_value());
        },
        [](BotFrame& f) {
            ASSERT_TRUE(f.claim_auxiliary(A::Countermeasure, AuxiliaryCommand::countermeasure())
                            .has_value());
        },
        [](BotFrame& f) {
            // Shares the auxiliary channel with the countermeasure above and is outranked by it,
            // so no rocket appears in the result.
            ASSERT_TRUE(f.claim_auxiliary(A::TacticalCombat,
                                          AuxiliaryCommand::rocket(GuidedPayload::Kinetic, 5))
                            .has_value());
        },
        [](BotFrame& f) {
            // The override also takes the primary weapon channel, which is how the Plasma hold
            // disappears from the finished command.
            ASSERT_TRUE(
                f.claim_tactical_override(A::ProjectileEvasion, TranslationCommand::StrafeLeft)
                    .has_value());
        },
    };
    // The trigger is deliberately left at its default: the hold is overridden before finish(), and
    // a fresh latch has no earlier hold to cancel. Whole-object equality checks that field too.
    BotCommand expected;
    expected.sequence = 1;
    expected.cannon = kCannon;
    expected.mission = MissionCommand::deploy_power_node(1, 7);
    expected.auxiliary = AuxiliaryCommand::countermeasure();
    expected.translation = TranslationCommand::StrafeLeft;
    expected.yaw = YawCommand::TurnPositive;
    expected.target_present = true;
    expected.target_player = 5;

    // Must start sorted, because next_permutation stops when it wraps round to ascending order;
    // any other start would skip the orderings before it.
    std::array<int, 7> order{0, 1, 2, 3, 4, 5, 6};
    int permutations = 0;
    do {
        // A new latch for each ordering keeps the sequence at 1; a shared one would give 2 on the
        // second pass and fail the comparison.
        PrimaryTriggerLatch latch;
        BotFrame frame = open_frame(latch);
        for (int index : order)
            claims[static_cast<std::size_t>(index)](frame);
        const auto command = frame.finish();
        ASSERT_TRUE(command.has_value());
        ASSERT_EQ(*command, expected) << "permutation " << permutations;
        ++permutations;
    } while (std::next_permutation(order.begin(), order.end()));
    // 7! = 5040, which guards against the loop ending early.
    EXPECT_EQ(permutations, 5040);
}

// Traces one channel: Forward is claimed, a lower rank is turned away, the same rank repeating
// Forward matches, and a higher rank replaces it with Reverse. Being outranked is an ordinary
// outcome, not an error.
TEST(BotFrame, OutcomesFollowTheAuthorityRank) {
    PrimaryTriggerLatch latch;
    BotFrame frame = open_frame(latch);
    EXPECT_EQ(frame.claim_translation(A::TacticalCombat, TranslationCommand::Forward),
              ClaimOutcome::Claimed);
    EXPECT_EQ(frame.claim_translation(A::StrategicMission, TranslationCommand::Idle),
              ClaimOutcome::Outranked);
    EXPECT_EQ(frame.claim_translation(A::TacticalCombat, TranslationCommand::Forward),
              ClaimOutcome::Matched);
    EXPECT_EQ(frame.claim_translation(A::EnergyRecovery, TranslationCommand::Reverse),
              ClaimOutcome::Replaced);
    EXPECT_EQ(frame.translation().value, TranslationCommand::Reverse);
    EXPECT_EQ(frame.translation().authority, A::EnergyRecovery);
}

// Rank cannot separate two claims of the same authority, so they either hold equal values and
// match, or the later one fails and the earlier value stays.
TEST(BotFrame, EqualAuthoritiesMustAgree) {
    PrimaryTriggerLatch latch;
    BotFrame frame = open_frame(latch);
    ASSERT_TRUE(frame.claim_translation(A::TacticalCombat, TranslationCommand::Forward));
    const auto conflict = frame.claim_translation(A::TacticalCombat, TranslationCommand::Reverse);
    ASSERT_FALSE(conflict.has_value());
    EXPECT_EQ(to_string(conflict.error()),
              "conflicting Translation commands from equal TacticalCombat authority");
    EXPECT_EQ(frame.translation().value, TranslationCommand::Forward);

    // Per-channel equality: the rocket's target counts, a countermeasure has no parameter, a
    // mission's socket counts only for a power node, and a NaN cannon never matches.
    EXPECT_EQ(
        frame.claim_auxiliary(A::TacticalCombat, AuxiliaryCommand::rocket(GuidedPayload::Emp, 3)),
        ClaimOutcome::Claimed);
    EXPECT_FALSE(
        frame.claim_auxiliary(A::TacticalCombat, AuxiliaryCommand::rocket(GuidedPayload::Emp, 4)));
    EXPECT_FALSE(frame.claim_auxiliary(A::TacticalCombat,
                                       AuxiliaryCommand::rocket(GuidedPayload::Kinetic, 3)));
    EXPECT_EQ(frame.claim_mission(A::StrategicMission, MissionCommand::capture_hangar(1)),
              ClaimOutcome::Claimed);
    // Built with braces to force a socket of 99 into a hangar capture; it still matches because
    // equality skips the socket for this kind.
    EXPECT_EQ(frame.claim_mission(A::StrategicMission,
                                  MissionCommand{MissionCommandKind::CaptureHangar, 1, 99}),
              ClaimOutcome::Matched);
    EXPECT_FALSE(frame.claim_mission(A::StrategicMission, MissionCommand::capture_hangar(0)));
    // The first claim succeeds since there is nothing to compare with. Repeating the very same
    // object then conflicts, because NaN is unequal to itself.
    const CannonCommand nan{std::nanf(""), 0.0F, CannonTrackStatus::Aligned};
    EXPECT_EQ(frame.claim_cannon(A::TacticalCombat, nan), ClaimOutcome::Claimed);
    EXPECT_FALSE(frame.claim_cannon(A::TacticalCombat, nan));
    const CannonCommand zero{0.0F, 0.0F, CannonTrackStatus::Aligned};
    const CannonCommand negative_zero{-0.0F, 0.0F, CannonTrackStatus::Aligned};
    // A higher rank replaces the NaN without needing equality. The next claim matches because
    // -0.0F == 0.0F, so cannon values are compared as floats and not by their bits.
    EXPECT_EQ(frame.claim_cannon(A::LaunchSafety, zero), ClaimOutcome::Replaced);
    EXPECT_EQ(frame.claim_cannon(A::LaunchSafety, negative_zero), ClaimOutcome::Matched);
    // An empty cannon is a claim in its own right, so it conflicts with a present value of equal
    // rank.
    EXPECT_FALSE(frame.claim_cannon(A::LaunchSafety, std::nullopt));
}

// Rank alone does not open the safety surface: Countermeasure outranks CollisionRecovery on the
// auxiliary channel, yet it is refused here.
TEST(BotFrame, SafetySurfaceIsExclusiveToSafetyAuthorities) {
    for (A authority : {A::StrategicMission, A::TacticalCombat, A::EnergyRecovery,
                        A::ProjectileEvasion, A::Countermeasure}) {
        PrimaryTriggerLatch latch;
        BotFrame frame = open_frame(latch);
        // Puts something in the frame first, so the comparison with the snapshot would notice a
        // refused claim that cleared or replaced it.
        ASSERT_TRUE(frame.claim_translation(A::TacticalCombat, TranslationCommand::Forward));
        const BotFrame before = frame;
        const auto claim =
            frame.claim_safety(authority, YawCommand::TurnNegative, TranslationCommand::Reverse);
        ASSERT_FALSE(claim.has_value());
        EXPECT_EQ(claim.error().kind, BotExecutorErrorKind::ExclusiveSafetySurface);
        EXPECT_TRUE(same_claims(frame, before));
    }
    PrimaryTriggerLatch latch;
    BotFrame frame = open_frame(latch);
    EXPECT_EQ(
        to_string(
            frame.claim_safety(A::ProjectileEvasion, YawCommand::Steady, TranslationCommand::Idle)
                .error()),
        "ProjectileEvasion cannot claim the exclusive safety command surface");
    // Sets up a safety claim that loses one channel. It still succeeds as a whole, and the
    // finished command mixes the countermeasure with the safety steering.
    ASSERT_TRUE(frame.claim_auxiliary(A::Countermeasure, AuxiliaryCommand::countermeasure()));
    const auto safety = frame.claim_safety(A::CollisionRecovery, YawCommand::TurnNegative,
                                           TranslationCommand::Reverse);
    ASSERT_TRUE(safety.has_value());
    // The result holds one outcome per channel, indexed by the ControlChannel value, so reordering
    // that enum changes what each slot means.
    EXPECT_EQ((*safety)[static_cast<std::size_t>(ControlChannel::Auxiliary)],
              ClaimOutcome::Outranked);
    EXPECT_EQ((*safety)[static_cast<std::size_t>(ControlChannel::Cannon)], ClaimOutcome::Claimed);
    const auto command = frame.finish();
    ASSERT_TRUE(command.has_value());
    EXPECT_TRUE(command->auxiliary.is_countermeasure());
    EXPECT_EQ(command->translation, TranslationCommand::Reverse);
    EXPECT_EQ(command->yaw, YawCommand::TurnNegative);
}

TEST(BotFrame, MultiChannelClaimsAreAtomicOnConflict) {
    // A weapon claim whose primary weapon conflicts gives back the target it had just taken.
    PrimaryTriggerLatch latch;
    BotFrame frame = open_frame(latch);
    // Occupies the primary weapon at TacticalCombat with a value other than a hold, so the weapon
    // claim below, of equal rank, must conflict there.
    ASSERT_TRUE(frame.claim_tactical_override(A::TacticalCombat, TranslationCommand::Forward));
    const BotFrame before = frame;
    const auto weapon = frame.claim_weapon(
        A::TacticalCombat, {kCannon, PrimaryWeaponCommand::hold(PrimaryWeaponMode::Plasma),
                            YawCommand::TurnNegative, true, 4});
    ASSERT_FALSE(weapon.has_value());
    EXPECT_EQ(weapon.error(), (BotExecutorError{BotExecutorErrorKind::Conflict,
                                                ControlChannel::PrimaryWeapon, A::TacticalCombat}));
    // Target was claimed before the conflict and has to be given back; yaw must not be left
    // claimed either.
    EXPECT_FALSE(frame.target().claimed);
    EXPECT_FALSE(frame.yaw().claimed);
    EXPECT_TRUE(same_claims(frame, before));

    // A safety claim that conflicts on its sixth channel undoes the five before it.
    ASSERT_TRUE(frame.claim_mission(A::LaunchSafety, MissionCommand::capture_hangar(1)));
    const BotFrame with_mission = frame;
    const auto safety =
        frame.claim_safety(A::LaunchSafety, YawCommand::TurnPositive, TranslationCommand::Reverse);
    ASSERT_FALSE(safety.has_value());
    EXPECT_EQ(safety.error().channel, ControlChannel::Mission);
    EXPECT_TRUE(same_claims(frame, with_mission));

    // A claim outranked on some channels keeps the ones it won.
    PrimaryTriggerLatch other;
    BotFrame mixed = open_frame(other);
    ASSERT_TRUE(mixed.claim_translation(A::EnergyRecovery, TranslationCommand::Reverse));
    // Alignment 1.0 and lateral 0.0 ask for Forward and Steady. Atomic rollback applies to
    // conflicts, so losing translation to EnergyRecovery does not cost the claim its yaw.
    const auto navigation = mixed.claim_navigation(A::StrategicMission, 1.0F, 0.0F, false);
    ASSERT_TRUE(navigation.has_value());
    EXPECT_EQ(navigation->translation, ClaimOutcome::Outranked);
    EXPECT_EQ(navigation->yaw, ClaimOutcome::Claimed);
    EXPECT_EQ(mixed.translation().value, TranslationCommand::Reverse);
}

// Forward needs alignment strictly above 0.2, and turning stops strictly above 0.92. At or below
// 0.92 the sign of the lateral value picks the turn: positive gives TurnNegative, negative gives
// TurnPositive.
TEST(BotFrame, NavigationThresholdsAreStrict) {
    struct Row {
        float alignment;
        float lateral;
        bool reverse;
        TranslationCommand translation;
        YawCommand yaw;
    };
    // The next representable float after each limit, so that a change from > to >= in either
    // comparison would break a row.
    const float above_02 = std::nextafter(0.2F, 1.0F);
    const float above_092 = std::nextafter(0.92F, 1.0F);
    // The last two rows cover the special cases: reverse wins over an alignment that would give
    // Forward, and a NaN lateral fails both sign tests and leaves yaw Steady.
    const Row rows[] = {
        {0.2F, 0.5F, false, TranslationCommand::Idle, YawCommand::TurnNegative},
        {above_02, -0.5F, false, TranslationCommand::Forward, YawCommand::TurnPositive},
        {0.92F, 0.1F, false, TranslationCommand::Forward, YawCommand::TurnNegative},
        {above_092, 0.1F, false, TranslationCommand::Forward, YawCommand::Steady},
        {0.5F, 0.0F, true, TranslationCommand::Reverse, YawCommand::Steady},
        {0.5F, std::nanf(""), false, TranslationCommand::Forward, YawCommand::Steady},
    };
    for (const Row& row : rows) {
        // Each row needs its own frame, since a second differing claim by StrategicMission would
        // conflict with the first.
        PrimaryTriggerLatch latch;
        BotFrame frame = open_frame(latch);
        ASSERT_TRUE(
            frame.claim_navigation(A::StrategicMission, row.alignment, row.lateral, row.reverse));
        EXPECT_EQ(frame.translation().value, row.translation) << row.alignment;
        EXPECT_EQ(frame.yaw().value, row.yaw) << row.alignment;
    }
}

TEST(BotFrame, SuppressionClaimsSilenceTheWeapons) {
    PrimaryTriggerLatch latch;
    BotFrame frame = open_frame(latch);
    ASSERT_TRUE(frame.claim_weapon(
        A::StrategicMission,
        {kCannon, PrimaryWeaponCommand::hold(PrimaryWeaponMode::Plasma), std::nullopt, true, 3}));
    // Alignment 0.3 is above 0.2, giving Forward, and lateral -0.4 gives TurnPositive. The idle
    // primary replaces the lower-ranked Plasma hold.
    ASSERT_TRUE(frame.claim_navigation_with_weapon_suppression(
        A::TacticalCombat, SteeringSolution{0.3F, -0.4F}, false));
    EXPECT_EQ(frame.translation().value, TranslationCommand::Forward);
    EXPECT_EQ(frame.yaw().value, YawCommand::TurnPositive);
    EXPECT_EQ(frame.primary().value, PrimaryWeaponCommand::idle());
    EXPECT_EQ(frame.auxiliary().value, AuxiliaryCommand::none());
    // The value none() alone would not tell suppression from an untouched channel; the claimed
    // flag does, and it makes equal or lower ranks contend with it.
    EXPECT_TRUE(frame.auxiliary().claimed);

    PrimaryTriggerLatch other;
    BotFrame still = open_frame(other);
    // With no steering solution the reverse flag still moves the bot, and yaw is held Steady.
    ASSERT_TRUE(
        still.claim_navigation_with_weapon_suppression(A::TacticalCombat, std::nullopt, true));
    EXPECT_EQ(still.translation().value, TranslationCommand::Reverse);
    EXPECT_EQ(still.yaw().value, YawCommand::Steady);
    // The stationary claim asks for Idle: it conflicts with the Reverse of the same authority
    // and leaves nothing changed.
    const BotFrame before = still;
    EXPECT_FALSE(still.claim_stationary_with_weapon_suppression(A::TacticalCombat));
    EXPECT_TRUE(same_claims(still, before));
    EXPECT_TRUE(still.claim_stationary_with_weapon_suppression(A::EnergyRecovery));
    EXPECT_EQ(still.translation().value, TranslationCommand::Idle);
}

// Runs one whole frame on the given latch, so successive calls act as successive frames. An empty
// primary leaves the weapon channel unclaimed, which differs from claiming idle().
BotCommand finish_with(PrimaryTriggerLatch& latch, std::optional<PrimaryWeaponCommand> primary) {
    BotFrame frame = open_frame(latch);
    if (primary) {
        EXPECT_TRUE(frame.claim_weapon(A::TacticalCombat,
                                       {std::nullopt, *primary, std::nullopt, false, 0}));
    }
    const auto command = frame.finish();
    EXPECT_TRUE(command.has_value());
    return command.value_or(BotCommand{});
}

// Follows one latch through six frames: hold, unclaimed, idle, cancel, hold, release. The sequence
// rises by one each time, while the cancel counter moves in frames two and four.
TEST(BotFrame, TriggerLatchCancelsALostHold) {
    PrimaryTriggerLatch latch;
    BotCommand c = finish_with(latch, PrimaryWeaponCommand::hold(PrimaryWeaponMode::ShieldBeam));
    EXPECT_EQ(c.sequence, 1u);
    EXPECT_EQ(c.trigger, (BotTrigger{BotTriggerKind::Hold, PrimaryWeaponMode::ShieldBeam, 0}));
    EXPECT_TRUE(latch.held);
    c = finish_with(latch, std::nullopt);
    // Dropping the claim while held yields a Cancel, so a charge is not fired by accident. The
    // cancel carries Plasma even though the lost hold was ShieldBeam.
    EXPECT_EQ(c.trigger, (BotTrigger{BotTriggerKind::Cancel, PrimaryWeaponMode::Plasma, 1}));
    EXPECT_FALSE(latch.held);
    c = finish_with(latch, PrimaryWeaponCommand::idle());
    EXPECT_EQ(c.trigger.kind, BotTriggerKind::None);
    c = finish_with(latch, PrimaryWeaponCommand::cancel());
    // An explicit cancel counts even with nothing held, taking the counter from 1 to 2.
    EXPECT_EQ(c.trigger, (BotTrigger{BotTriggerKind::Cancel, PrimaryWeaponMode::Plasma, 2}));
    c = finish_with(latch, PrimaryWeaponCommand::hold(PrimaryWeaponMode::Plasma));
    c = finish_with(latch, PrimaryWeaponCommand::release());
    EXPECT_EQ(c.trigger.kind, BotTriggerKind::Release);
    EXPECT_EQ(c.sequence, 6u);
    EXPECT_EQ(latch, (PrimaryTriggerLatch{6, 2, false}));

    // A held trigger overridden by safety is cancelled, never released.
    c = finish_with(latch, PrimaryWeaponCommand::hold(PrimaryWeaponMode::Plasma));
    // Opened by hand because finish_with makes at most one claim, and this case needs a hold and a
    // safety claim in the same frame.
    BotFrame frame = open_frame(latch);
    ASSERT_TRUE(frame.claim_weapon(
        A::TacticalCombat, {std::nullopt, PrimaryWeaponCommand::hold(PrimaryWeaponMode::Plasma),
                            std::nullopt, false, 0}));
    ASSERT_TRUE(
        frame.claim_safety(A::CollisionRecovery, YawCommand::Steady, TranslationCommand::Reverse));
    c = *frame.finish();
    EXPECT_EQ(c.trigger, (BotTrigger{BotTriggerKind::Cancel, PrimaryWeaponMode::Plasma, 3}));
}

// Adding one to the largest 32-bit value would give 0; the counter skips it and continues at 1.
TEST(BotFrame, CancelSequenceWrapsToOne) {
    PrimaryTriggerLatch latch{0, std::numeric_limits<std::uint32_t>::max(), true};
    const BotCommand c = finish_with(latch, std::nullopt);
    EXPECT_EQ(c.trigger.cancel_sequence, 1u);
    EXPECT_EQ(latch.cancel_sequence, 1u);
}

// The claim itself is accepted; the missing hold is detected in finish(). A failed finish leaves
// the latch as it was, so the next frame still gets sequence 1.
TEST(BotFrame, ReleaseNeedsARetainedHold) {
    PrimaryTriggerLatch latch;
    BotFrame frame = open_frame(latch);
    ASSERT_TRUE(frame.claim_weapon(
        A::TacticalCombat,
        {std::nullopt, PrimaryWeaponCommand::release(), std::nullopt, false, 0}));
    const auto failed = frame.finish();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(to_string(failed.error()), "primary weapon cannot release without a retained hold");
    EXPECT_EQ(latch, PrimaryTriggerLatch{});
    EXPECT_EQ(finish_with(latch, std::nullopt).sequence, 1u);
}

// Overflow is refused on opening, before any claim can be made, since the next number would wrap
// to 0.
TEST(BotFrame, SequenceCannotOverflow) {
    PrimaryTriggerLatch latch{std::numeric_limits<std::uint64_t>::max(), 0, false};
    const auto frame = BotFrame::open(latch);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(to_string(frame.error()), "bot command frame sequence overflow");
}

TEST(BotFrame, UnclaimedChannelsFinishToTheirDefaults) {
    PrimaryTriggerLatch latch{41, 0, false};
    BotFrame frame = open_frame(latch);
    ASSERT_TRUE(frame.claim_cannon(A::TacticalCombat, std::nullopt));
    // Player 9 comes with target_present false, so it must not reach the command; target_player
    // stays at its default.
    ASSERT_TRUE(frame.claim_weapon(
        A::StrategicMission, {std::nullopt, PrimaryWeaponCommand::idle(), std::nullopt, false, 9}));
    const BotCommand c = *frame.finish();
    BotCommand expected;
    // The latch stands at 41, so this frame is 42. No other field may differ from a default
    // command, despite the empty and idle claims.
    expected.sequence = 42;
    EXPECT_EQ(c, expected);
    EXPECT_FALSE(c.cannon.has_value());
    EXPECT_FALSE(c.target_present);
}

TEST(BotExecutorError, NamesEveryChannelAndAuthority) {
    const char* channels[] = {"Translation", "Yaw",     "Target", "PrimaryWeapon",
                              "Auxiliary",   "Mission", "Cannon"};
    const char* authorities[] = {"StrategicMission",  "TacticalCombat",    "EnergyRecovery",
                                 "ProjectileEvasion", "CollisionRecovery", "LaunchSafety",
                                 "Countermeasure",    "LifecycleSafety"};
    // Casting from the index pins the numeric order of the enumerators as well as their names, so
    // inserting one in the middle fails here.
    for (std::uint8_t i = 0; i < 7; ++i)
        EXPECT_EQ(to_string(static_cast<ControlChannel>(i)), channels[i]);
    for (std::uint8_t i = 0; i < 8; ++i)
        EXPECT_EQ(to_string(static_cast<A>(i)), authorities[i]);
    EXPECT_EQ(to_string(BotExecutorError{BotExecutorErrorKind::Conflict, ControlChannel::Yaw,
                                         A::Countermeasure}),
              "conflicting Yaw commands from equal Countermeasure authority");
}

}  // namespace
}  // namespace bot_executor_test
}  // namespace drav_simulation_ai
