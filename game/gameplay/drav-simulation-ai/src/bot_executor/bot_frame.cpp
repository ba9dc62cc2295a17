/*
 * Merges the wishes of competing claimants into one BotCommand per frame. open() derives the next
 * sequence number from the latch, claims then fill one slot per control channel, and finish()
 * resolves the trigger against the hold retained in the latch and gives neutral values to channels
 * nobody claimed. In a slot the higher authority wins, while equal authorities must agree or the
 * claim fails. Claims that span several channels restore the saved slots on a conflict, so a
 * failed one leaves the frame as it was. The latch is the state that carries over between frames
 * and is written only by a successful finish().
 */
#include <bit>
#include <limits>
#include <string>

#include "drav_core/bits.h"
#include "drav_simulation_ai/bot_executor/bot_executor.h"

namespace drav_simulation_ai {

namespace {

constexpr float kForwardAlignment = 0.2F;
static_assert(drav_core::bit_cast<std::uint32_t>(kForwardAlignment) == 0x3e4ccccdU);
constexpr float kSteadyAlignment = 0.92F;
static_assert(drav_core::bit_cast<std::uint32_t>(kSteadyAlignment) == 0x3f6b851fU);

// Settles a claim by rank: an empty slot is taken, a higher authority overwrites, and equal
// authorities must bring equal values. Being outranked is a normal outcome and not an error, so a
// caller who needs its value to stand has to look at the outcome. Ranks are compared with <, which
// makes the order of the BotCommandAuthority enumerators part of the behaviour.
template <class Value>
BotFrame::Claim claim_slot(ChannelSlot<Value>& slot, ControlChannel channel,
                           BotCommandAuthority authority, const Value& value) {
    if (!slot.claimed) {
        slot = {value, authority, true};
        return ClaimOutcome::Claimed;
    }
    if (authority < slot.authority) return ClaimOutcome::Outranked;
    if (authority == slot.authority) {
        if (slot.value == value) return ClaimOutcome::Matched;
        // The slot is not touched here, so the earlier claim stays in force after a conflict.
        return std::unexpected(
            BotExecutorError{BotExecutorErrorKind::Conflict, channel, authority});
    }
    // The weaker claim is lost for the rest of the frame, unless a caller restores saved slots.
    slot.value = value;
    slot.authority = authority;
    return ClaimOutcome::Replaced;
}

// Wraps from the largest value to 1, so a cancel never carries sequence 0.
std::uint32_t next_cancel_sequence(std::uint32_t sequence) {
    return sequence == std::numeric_limits<std::uint32_t>::max() ? 1U : sequence + 1U;
}

}  // namespace

std::string_view to_string(ControlChannel channel) {
    switch (channel) {
        case ControlChannel::Translation:
            return "Translation";
        case ControlChannel::Yaw:
            return "Yaw";
        case ControlChannel::Target:
            return "Target";
        case ControlChannel::PrimaryWeapon:
            return "PrimaryWeapon";
        case ControlChannel::Auxiliary:
            return "Auxiliary";
        case ControlChannel::Mission:
            return "Mission";
        case ControlChannel::Cannon:
            return "Cannon";
    }
    // Reached only by a value outside the enumerators above, since each case returns.
    return "Translation";
}

std::string_view to_string(BotCommandAuthority authority) {
    switch (authority) {
        case BotCommandAuthority::StrategicMission:
            return "StrategicMission";
        case BotCommandAuthority::TacticalCombat:
            return "TacticalCombat";
        case BotCommandAuthority::EnergyRecovery:
            return "EnergyRecovery";
        case BotCommandAuthority::ProjectileEvasion:
            return "ProjectileEvasion";
        case BotCommandAuthority::CollisionRecovery:
            return "CollisionRecovery";
        case BotCommandAuthority::LaunchSafety:
            return "LaunchSafety";
        case BotCommandAuthority::Countermeasure:
            return "Countermeasure";
        case BotCommandAuthority::LifecycleSafety:
            return "LifecycleSafety";
    }
    return "StrategicMission";
}

// Builds the text from the error's fields: a conflict on Yaw at TacticalCombat reads "conflicting
// Yaw commands from equal TacticalCombat authority". The other kinds do not mention the channel.
std::string to_string(const BotExecutorError& error) {
    switch (error.kind) {
        case BotExecutorErrorKind::SequenceOverflow:
            return "bot command frame sequence overflow";
        case BotExecutorErrorKind::Conflict:
            return "conflicting " + std::string(to_string(error.channel)) +
                   " commands from equal " + std::string(to_string(error.authority)) + " authority";
        case BotExecutorErrorKind::ExclusiveSafetySurface:
            return std::string(to_string(error.authority)) +
                   " cannot claim the exclusive safety command surface";
        case BotExecutorErrorKind::ReleaseWithoutHold:
            return "primary weapon cannot release without a retained hold";
    }
    return "bot command frame sequence overflow";
}

// Reverse wins whatever the alignment is. Otherwise the bot goes forward only above 0.2; exactly
// 0.2 or a NaN gives Idle, so a badly aligned bot does not drive off in the wrong direction.
TranslationCommand navigation_translation(float alignment, bool reverse) {
    if (reverse) return TranslationCommand::Reverse;
    return alignment > kForwardAlignment ? TranslationCommand::Forward : TranslationCommand::Idle;
}

YawCommand navigation_yaw(float alignment, float lateral) {
    if (alignment > kSteadyAlignment) return YawCommand::Steady;
    if (lateral > 0.0F) return YawCommand::TurnNegative;
    if (lateral < 0.0F) return YawCommand::TurnPositive;
    return YawCommand::Steady;
}

std::expected<BotFrame, BotExecutorError> BotFrame::open(PrimaryTriggerLatch& latch) {
    // At the maximum, adding one would wrap to zero and break the rising order of sequence
    // numbers.
    if (latch.last_sequence == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(BotExecutorError{BotExecutorErrorKind::SequenceOverflow});
    // The latch is not changed yet, so a frame dropped before finish() uses up no number. finish()
    // reads and writes the latch, which therefore has to outlive the frame.
    return BotFrame(latch, latch.last_sequence + 1);
}

BotFrame::Claim BotFrame::claim_translation(BotCommandAuthority authority,
                                            TranslationCommand translation) {
    return claim_slot(slots_.translation, ControlChannel::Translation, authority, translation);
}

BotFrame::Claim BotFrame::claim_navigation_translation(BotCommandAuthority authority,
                                                       float alignment, float /*lateral*/,
                                                       bool reverse) {
    // Lateral plays no part here; alignment and reverse alone decide the translation.
    return claim_translation(authority, navigation_translation(alignment, reverse));
}

BotFrame::Claim BotFrame::claim_navigation_yaw(BotCommandAuthority authority, float alignment,
                                               float lateral) {
    return claim_yaw(authority, navigation_yaw(alignment, lateral));
}

std::expected<NavigationClaim, BotExecutorError> BotFrame::claim_navigation(
    BotCommandAuthority authority, float alignment, float lateral, bool reverse) {
    // Needed for the case where translation succeeds and yaw then conflicts. A failed translation
    // claim needs no restore, because claim_slot writes nothing on a conflict.
    const Slots saved = slots_;
    const Claim translation = claim_navigation_translation(authority, alignment, lateral, reverse);
    if (!translation) return std::unexpected(translation.error());
    const Claim yaw = claim_navigation_yaw(authority, alignment, lateral);
    if (!yaw) {
        slots_ = saved;
        return std::unexpected(yaw.error());
    }
    // The outcomes are separate: translation may be Claimed while yaw was Outranked, and that
    // mixture still counts as success.
    return NavigationClaim{*translation, *yaw};
}

BotFrame::Claim BotFrame::claim_yaw(BotCommandAuthority authority, YawCommand yaw) {
    return claim_slot(slots_.yaw, ControlChannel::Yaw, authority, yaw);
}

BotFrame::Claim BotFrame::claim_target(BotCommandAuthority authority,
                                       std::optional<std::uint8_t> target) {
    // An empty target is a claim in its own right and differs from making no claim: from a higher
    // authority it removes a target that a weaker claimant has set.
    return claim_slot(slots_.target, ControlChannel::Target, authority, target);
}

BotFrame::Claim BotFrame::claim_primary(BotCommandAuthority authority,
                                        PrimaryWeaponCommand primary) {
    return claim_slot(slots_.primary, ControlChannel::PrimaryWeapon, authority, primary);
}

BotFrame::Claim BotFrame::claim_mission(BotCommandAuthority authority, MissionCommand mission) {
    return claim_slot(slots_.mission, ControlChannel::Mission, authority, mission);
}

BotFrame::Claim BotFrame::claim_auxiliary(BotCommandAuthority authority,
                                          AuxiliaryCommand auxiliary) {
    return claim_slot(slots_.auxiliary, ControlChannel::Auxiliary, authority, auxiliary);
}

BotFrame::Claim BotFrame::claim_cannon(BotCommandAuthority authority,
                                       std::optional<CannonCommand> cannon) {
    // As with the target, an empty value takes the slot, and at equal authority it conflicts with
    // an actual CannonCommand.
    return claim_slot(slots_.cannon, ControlChannel::Cannon, authority, cannon);
}

std::expected<WeaponClaim, BotExecutorError> BotFrame::claim_weapon(BotCommandAuthority authority,
                                                                    const WeaponIntent& intent) {
    // Up to four slots may change below, so each failure goes through fail, which puts all of them
    // back before passing on the error.
    const Slots saved = slots_;
    const auto fail = [&](const BotExecutorError& error) {
        slots_ = saved;
        return std::unexpected(error);
    };
    WeaponClaim outcome;
    // Yaw is the one optional part: without it the yaw slot is left to others. Target, primary and
    // cannon are claimed even when the intent leaves them empty or idle.
    if (intent.yaw) {
        const Claim yaw = claim_yaw(authority, *intent.yaw);
        if (!yaw) return fail(yaw.error());
        outcome.yaw = *yaw;
    }
    const std::optional<std::uint8_t> target =
        intent.target_present ? std::optional<std::uint8_t>(intent.target) : std::nullopt;
    const Claim target_claim = claim_target(authority, target);
    if (!target_claim) return fail(target_claim.error());
    const Claim primary = claim_primary(authority, intent.primary);
    if (!primary) return fail(primary.error());
    const Claim cannon = claim_cannon(authority, intent.cannon);
    if (!cannon) return fail(cannon.error());
    outcome.target = *target_claim;
    outcome.primary = *primary;
    outcome.cannon = *cannon;
    return outcome;
}

std::expected<SafetyClaim, BotExecutorError> BotFrame::claim_safety(
    BotCommandAuthority authority, YawCommand yaw, TranslationCommand translation) {
    // Checked before any slot is touched: only these three authorities may take over the whole
    // command surface.
    if (authority != BotCommandAuthority::CollisionRecovery &&
        authority != BotCommandAuthority::LaunchSafety &&
        authority != BotCommandAuthority::LifecycleSafety)
        return std::unexpected(BotExecutorError{BotExecutorErrorKind::ExclusiveSafetySurface,
                                                ControlChannel::Translation, authority});
    const Slots saved = slots_;
    // The array index doubles as the channel number, so the ControlChannel enumerators must run
    // from 0 without gaps and match the array's size.
    SafetyClaim outcomes{};
    // Channel order; the first conflict undoes every slot already taken.
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // A new channel needs its own case below; without one, its index would report this
        // starting value although no slot was taken.
        Claim claim = ClaimOutcome::Claimed;
        switch (static_cast<ControlChannel>(i)) {
            case ControlChannel::Translation:
                claim = claim_translation(authority, translation);
                break;
            case ControlChannel::Yaw:
                claim = claim_yaw(authority, yaw);
                break;
            case ControlChannel::Target:
                // Channels without a parameter are claimed with neutral values and not skipped, so
                // claimants of lower authority cannot fill them later in the frame.
                claim = claim_target(authority, std::nullopt);
                break;
            case ControlChannel::PrimaryWeapon:
                claim = claim_primary(authority, PrimaryWeaponCommand::idle());
                break;
            case ControlChannel::Auxiliary:
                claim = claim_auxiliary(authority, AuxiliaryCommand::none());
                break;
            case ControlChannel::Mission:
                claim = claim_mission(authority, MissionCommand{});
                break;
            case ControlChannel::Cannon:
                claim = claim_cannon(authority, std::nullopt);
                break;
        }
        if (!claim) {
            slots_ = saved;
            return std::unexpected(claim.error());
        }
        outcomes[i] = *claim;
    }
    return outcomes;
}

std::expected<BotCommand, BotExecutorError> BotFrame::finish() {
    // Works on a copy that is written back only once the trigger is settled. A refused release
    // therefore leaves the retained hold and the sequence number as they were.
    PrimaryTriggerLatch latch = *latch_;
    BotTrigger trigger{};
    const bool primary_claimed = slots_.primary.claimed;
    const PrimaryWeaponCommand primary = slots_.primary.value;
    if (primary_claimed && primary.is_hold()) {
        // Setting held obliges the next frame to renew, release or cancel the hold; if it does
        // none of these, the hold is cancelled below.
        trigger = {BotTriggerKind::Hold, primary.mode(), 0};
        latch.held = true;
    } else if (primary_claimed && primary == PrimaryWeaponCommand::release()) {
        // Only a hold left by an earlier finished frame can be released.
        if (!latch.held)
            return std::unexpected(BotExecutorError{BotExecutorErrorKind::ReleaseWithoutHold});
        trigger.kind = BotTriggerKind::Release;
        latch.held = false;
    } else if ((primary_claimed && primary == PrimaryWeaponCommand::cancel()) || latch.held) {
        // An explicit cancel, or a hold that nobody renewed: the charge is dropped, never fired.
        latch.cancel_sequence = next_cancel_sequence(latch.cancel_sequence);
        // An idle primary claim also ends up here while a hold is retained, which is how the
        // weapon-suppressing claims drop a building charge. An explicit cancel without a hold
        // still takes a new cancel sequence.
        trigger.kind = BotTriggerKind::Cancel;
        trigger.cancel_sequence = latch.cancel_sequence;
        latch.held = false;
    } else {
        latch.held = false;
    }
    // The frame's number is used up here, so the next open() on this latch returns one higher.
    latch.last_sequence = sequence_;
    *latch_ = latch;

    BotCommand command;
    command.sequence = sequence_;
    command.trigger = trigger;
    command.cannon = slots_.cannon.claimed ? slots_.cannon.value : std::nullopt;
    command.mission = slots_.mission.claimed ? slots_.mission.value : MissionCommand{};
    command.auxiliary =
        slots_.auxiliary.claimed ? slots_.auxiliary.value : AuxiliaryCommand::none();
    command.translation =
        slots_.translation.claimed ? slots_.translation.value : TranslationCommand::Idle;
    command.yaw = slots_.yaw.claimed ? slots_.yaw.value : YawCommand::Steady;
    // An unclaimed slot and a claimed empty target look the same in the command: both leave the
    // target fields at their defaults.
    if (slots_.target.claimed && slots_.target.value) {
        command.target_present = true;
        command.target_player = *slots_.target.value;
    }
    return command;
}

}  // namespace drav_simulation_ai
