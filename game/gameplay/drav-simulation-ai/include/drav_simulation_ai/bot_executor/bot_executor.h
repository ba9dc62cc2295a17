#pragma once
// The per-tick frame on which a pilot's behaviours claim control channels. Per channel the frame
// keeps the command of the highest authority that claimed it and refuses two different commands
// from one authority, so its final content does not depend on the order of the claims; `finish`
// turns it into one sequenced `BotCommand`. Only the trigger latch outlives the frame.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "drav_simulation_ai/bot_executor/commands.h"

namespace drav_simulation_ai {

// Owned by the pilot and borrowed by each frame.
struct PrimaryTriggerLatch {
    std::uint64_t last_sequence = 0;
    std::uint32_t cancel_sequence = 0;
    bool held = false;
    friend constexpr bool operator==(const PrimaryTriggerLatch&,
                                     const PrimaryTriggerLatch&) = default;
};

template <class Value>
struct ChannelSlot {
    Value value{};
    BotCommandAuthority authority = BotCommandAuthority::StrategicMission;
    bool claimed = false;
    friend constexpr bool operator==(const ChannelSlot&, const ChannelSlot&) = default;
};

struct NavigationClaim {
    ClaimOutcome translation = ClaimOutcome::Claimed;
    ClaimOutcome yaw = ClaimOutcome::Claimed;
};

struct WeaponClaim {
    std::optional<ClaimOutcome> yaw{};
    ClaimOutcome target = ClaimOutcome::Claimed;
    ClaimOutcome primary = ClaimOutcome::Claimed;
    ClaimOutcome cannon = ClaimOutcome::Claimed;
};

// One outcome per channel, indexed by `ControlChannel`.
using SafetyClaim = std::array<ClaimOutcome, 7>;

// The navigation rules every steering claim shares.
TranslationCommand navigation_translation(float alignment, bool reverse);
YawCommand navigation_yaw(float alignment, float lateral);

class BotFrame {
  public:
    using Claim = std::expected<ClaimOutcome, BotExecutorError>;

    // All slots unclaimed; the sequence is the latch's last plus one.
    static std::expected<BotFrame, BotExecutorError> open(PrimaryTriggerLatch& latch);

    Claim claim_translation(BotCommandAuthority authority, TranslationCommand translation);
    Claim claim_navigation_translation(BotCommandAuthority authority, float alignment,
                                       float lateral, bool reverse);
    Claim claim_navigation_yaw(BotCommandAuthority authority, float alignment, float lateral);
    std::expected<NavigationClaim, BotExecutorError> claim_navigation(BotCommandAuthority authority,
                                                                      float alignment,
                                                                      float lateral, bool reverse);
    Claim claim_mission(BotCommandAuthority authority, MissionCommand mission);
    Claim claim_auxiliary(BotCommandAuthority authority, AuxiliaryCommand auxiliary);
    Claim claim_cannon(BotCommandAuthority authority, std::optional<CannonCommand> cannon);
    std::expected<WeaponClaim, BotExecutorError> claim_weapon(BotCommandAuthority authority,
                                                              const WeaponIntent& intent);
    // Only the three safety authorities may take the whole surface.
    std::expected<SafetyClaim, BotExecutorError> claim_safety(BotCommandAuthority authority,
                                                              YawCommand yaw,
                                                              TranslationCommand translation);

    // The weapon-suppressing claims.
    std::expected<void, BotExecutorError> claim_tactical_override(BotCommandAuthority authority,
                                                                  TranslationCommand translation);
    std::expected<void, BotExecutorError> claim_navigation_with_weapon_suppression(
        BotCommandAuthority authority, std::optional<SteeringSolution> steering, bool reverse);
    std::expected<void, BotExecutorError> claim_stationary_with_weapon_suppression(
        BotCommandAuthority authority);

    // Moves the trigger latch and produces the command; on failure the latch is untouched.
    std::expected<BotCommand, BotExecutorError> finish();

    std::uint64_t sequence() const { return sequence_; }
    const ChannelSlot<TranslationCommand>& translation() const { return slots_.translation; }
    const ChannelSlot<YawCommand>& yaw() const { return slots_.yaw; }
    const ChannelSlot<std::optional<std::uint8_t>>& target() const { return slots_.target; }
    const ChannelSlot<PrimaryWeaponCommand>& primary() const { return slots_.primary; }
    const ChannelSlot<AuxiliaryCommand>& auxiliary() const { return slots_.auxiliary; }
    const ChannelSlot<MissionCommand>& mission() const { return slots_.mission; }
    const ChannelSlot<std::optional<CannonCommand>>& cannon() const { return slots_.cannon; }

    friend bool same_claims(const BotFrame& a, const BotFrame& b) {
        return a.sequence_ == b.sequence_ && a.slots_ == b.slots_;
    }

  private:
    struct Slots {
        ChannelSlot<std::optional<CannonCommand>> cannon{};
        ChannelSlot<TranslationCommand> translation{};
        ChannelSlot<PrimaryWeaponCommand> primary{};
        ChannelSlot<MissionCommand> mission{};
        ChannelSlot<YawCommand> yaw{};
        ChannelSlot<AuxiliaryCommand> auxiliary{};
        ChannelSlot<std::optional<std::uint8_t>> target{};
        friend bool operator==(const Slots&, const Slots&) = default;
    };

    Claim claim_yaw(BotCommandAuthority authority, YawCommand yaw);
    Claim claim_target(BotCommandAuthority authority, std::optional<std::uint8_t> target);
    Claim claim_primary(BotCommandAuthority authority, PrimaryWeaponCommand primary);
    // Translation, yaw, primary weapon idle and auxiliary none, undone together on a conflict.
    std::expected<void, BotExecutorError> claim_suppressed(BotCommandAuthority authority,
                                                           TranslationCommand translation,
                                                           YawCommand yaw);

    BotFrame(PrimaryTriggerLatch& latch, std::uint64_t sequence)
        : latch_(&latch), sequence_(sequence) {}

    Slots slots_{};
    PrimaryTriggerLatch* latch_;
    std::uint64_t sequence_ = 0;
};

}  // namespace drav_simulation_ai
