// The claims that move the ship while keeping its weapons silent: a dodge, a flank move, or
// holding still to operate a deployable.

#include "drav_simulation_ai/bot_executor/bot_executor.h"

namespace drav_simulation_ai {

// Takes translation, primary and auxiliary, and leaves yaw, target, mission and cannon to other
// claimants, so the bot can keep turning towards its target while it moves. The idle primary makes
// finish() cancel a retained hold.
std::expected<void, BotExecutorError> BotFrame::claim_tactical_override(
    BotCommandAuthority authority, TranslationCommand translation) {
    const Slots saved = slots_;
    const auto fail = [&](const BotExecutorError& error) {
        slots_ = saved;
        return std::unexpected(error);
    };
    // Only a conflict at equal authority fails. A claim that was outranked passes, so success does
    // not prove that this translation won.
    if (auto c = claim_translation(authority, translation); !c) return fail(c.error());
    if (auto c = claim_primary(authority, PrimaryWeaponCommand::idle()); !c) return fail(c.error());
    if (auto c = claim_auxiliary(authority, AuxiliaryCommand::none()); !c) return fail(c.error());
    return {};
}

std::expected<void, BotExecutorError> BotFrame::claim_suppressed(BotCommandAuthority authority,
                                                                 TranslationCommand translation,
                                                                 YawCommand yaw) {
    // Yaw is claimed as well, so up to four slots may need restoring when a later claim conflicts.
    const Slots saved = slots_;
    const auto fail = [&](const BotExecutorError& error) {
        slots_ = saved;
        return std::unexpected(error);
    };
    if (auto c = claim_translation(authority, translation); !c) return fail(c.error());
    if (auto c = claim_yaw(authority, yaw); !c) return fail(c.error());
    if (auto c = claim_primary(authority, PrimaryWeaponCommand::idle()); !c) return fail(c.error());
    if (auto c = claim_auxiliary(authority, AuxiliaryCommand::none()); !c) return fail(c.error());
    return {};
}

std::expected<void, BotExecutorError> BotFrame::claim_navigation_with_weapon_suppression(
    BotCommandAuthority authority, std::optional<SteeringSolution> steering, bool reverse) {
    // Without a steering solution there is nothing to turn towards, so yaw is held steady and the
    // bot either backs up or stands still.
    if (!steering)
        return claim_suppressed(authority,
                                reverse ? TranslationCommand::Reverse : TranslationCommand::Idle,
                                YawCommand::Steady);
    return claim_suppressed(authority, navigation_translation(steering->alignment, reverse),
                            navigation_yaw(steering->alignment, steering->lateral));
}

std::expected<void, BotExecutorError> BotFrame::claim_stationary_with_weapon_suppression(
    BotCommandAuthority authority) {
    // No steering and no reverse resolve to Idle and Steady.
    return claim_navigation_with_weapon_suppression(authority, std::nullopt, false);
}

}  // namespace drav_simulation_ai
