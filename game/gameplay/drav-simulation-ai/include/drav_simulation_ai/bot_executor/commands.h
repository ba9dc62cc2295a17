#pragma once
// The one command a bot pilot composes for its ship each fixed tick, and the channel values it
// is made of. The runtime writes it into the bot's player-control slot.

#include <cstdint>
#include <optional>

#include "drav_gameplay/player_control.h"
#include "drav_gameplay/shared_enums.h"

namespace drav_simulation_ai {

// What the primary trigger does this tick.
enum class BotTriggerKind : std::uint8_t { None = 0, Hold = 1, Release = 2, Cancel = 3 };

struct BotTrigger {
    BotTriggerKind kind = BotTriggerKind::None;
    // Meaningful for Hold only.
    drav_gameplay::PrimaryWeaponMode mode = drav_gameplay::PrimaryWeaponMode::Plasma;

    friend constexpr bool operator==(const BotTrigger&, const BotTrigger&) = default;
};

// The cannon's pitch setting: -1 the envelope's minimum, 0 its neutral pitch, +1 its maximum.
struct CannonCommand {
    float pitch_setting = 0.0f;
};

enum class MissionCommandKind : std::uint8_t { None = 0, DeployPowerNode = 1, CaptureHangar = 2 };

struct MissionCommand {
    MissionCommandKind kind = MissionCommandKind::None;

    friend constexpr bool operator==(const MissionCommand&, const MissionCommand&) = default;
};

// The auxiliary channel as its two bytes: value 0 or 1 is a rocket with that payload and the
// target player in the parameter, 2 none, 4 a countermeasure.
struct AuxiliaryCommand {
    std::uint8_t value = 2;
    std::uint8_t parameter = 0;

    static constexpr AuxiliaryCommand rocket(drav_gameplay::GuidedPayload payload,
                                             std::uint8_t target) {
        return {static_cast<std::uint8_t>(payload), target};
    }
    static constexpr AuxiliaryCommand none() { return {2, 0}; }
    static constexpr AuxiliaryCommand countermeasure() { return {4, 0}; }

    constexpr bool is_rocket() const { return value <= 1; }
    constexpr bool is_countermeasure() const { return value == 4; }
    // Rockets only.
    constexpr drav_gameplay::GuidedPayload payload() const {
        return value == 1 ? drav_gameplay::GuidedPayload::Emp
                          : drav_gameplay::GuidedPayload::Kinetic;
    }
    constexpr std::uint8_t rocket_target() const { return parameter; }

    friend constexpr bool operator==(const AuxiliaryCommand&, const AuxiliaryCommand&) = default;
};

enum class TranslationCommand : std::uint8_t {
    Idle = 0,
    Forward = 1,
    BoostForward = 2,
    Reverse = 3,
    StrafeLeft = 4,
    StrafeRight = 5,
};

// The control's yaw axis is the value minus 1.
enum class YawCommand : std::uint8_t { TurnNegative = 0, Steady = 1, TurnPositive = 2 };

struct BotCommand {
    std::uint64_t sequence = 0;
    BotTrigger trigger{};
    std::optional<CannonCommand> cannon{};
    MissionCommand mission{};
    AuxiliaryCommand auxiliary{};
    TranslationCommand translation = TranslationCommand::Idle;
    YawCommand yaw = YawCommand::Steady;
    bool target_present = false;
    std::uint8_t target_player = 0;
};

}  // namespace drav_simulation_ai
