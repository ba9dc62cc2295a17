#pragma once
// The one command a bot pilot composes for its ship each fixed tick, the channel values it is
// made of, and the channels and authorities under which behaviours claim them. The runtime
// writes the command into the bot's player-control slot.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drav_gameplay/player_control.h"
#include "drav_gameplay/shared_enums.h"

namespace drav_simulation_ai {

// The order is also the order in which the safety claim visits the channels.
enum class ControlChannel : std::uint8_t {
    Translation = 0,
    Yaw = 1,
    Target = 2,
    PrimaryWeapon = 3,
    Auxiliary = 4,
    Mission = 5,
    Cannon = 6,
};

// The numeric order is the rank: a larger value outranks a smaller one.
enum class BotCommandAuthority : std::uint8_t {
    StrategicMission = 0,
    TacticalCombat = 1,
    EnergyRecovery = 2,
    ProjectileEvasion = 3,
    CollisionRecovery = 4,
    LaunchSafety = 5,
    Countermeasure = 6,
    LifecycleSafety = 7,
};

// The variant names, as the error texts show them.
std::string_view to_string(ControlChannel channel);
std::string_view to_string(BotCommandAuthority authority);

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

enum class CannonTrackStatus : std::uint8_t { Aligned = 0, Tracking = 1, Unreachable = 2 };

// The cannon's pitch setting: -1 the envelope's minimum, 0 its neutral pitch, +1 its maximum;
// the target pitch in radians. Equal under ordinary float equality (a NaN never matches).
struct CannonCommand {
    float pitch_setting = 0.0F;
    float target_pitch = 0.0F;
    CannonTrackStatus status = CannonTrackStatus::Aligned;

    friend constexpr bool operator==(const CannonCommand&, const CannonCommand&) = default;
};

// The primary weapon channel as its byte: 0 and 1 hold the trigger with that weapon mode.
struct PrimaryWeaponCommand {
    std::uint8_t value = 4;

    static constexpr PrimaryWeaponCommand hold(drav_gameplay::PrimaryWeaponMode mode) {
        return {static_cast<std::uint8_t>(mode)};
    }
    static constexpr PrimaryWeaponCommand release() { return {2}; }
    static constexpr PrimaryWeaponCommand cancel() { return {3}; }
    static constexpr PrimaryWeaponCommand idle() { return {4}; }

    constexpr bool is_hold() const { return value <= 1; }
    // Holds only.
    constexpr drav_gameplay::PrimaryWeaponMode mode() const {
        return value == 1 ? drav_gameplay::PrimaryWeaponMode::ShieldBeam
                          : drav_gameplay::PrimaryWeaponMode::Plasma;
    }

    friend constexpr bool operator==(const PrimaryWeaponCommand&,
                                     const PrimaryWeaponCommand&) = default;
};

enum class MissionCommandKind : std::uint8_t { None = 0, DeployPowerNode = 1, CaptureHangar = 2 };

// The flag byte and socket are the producer's; equality compares only what the tag carries.
struct MissionCommand {
    MissionCommandKind kind = MissionCommandKind::None;
    std::uint8_t flag = 0;
    std::uint16_t socket = 0;

    static constexpr MissionCommand deploy_power_node(std::uint8_t flag, std::uint16_t socket) {
        return {MissionCommandKind::DeployPowerNode, flag, socket};
    }
    static constexpr MissionCommand capture_hangar(std::uint8_t flag) {
        return {MissionCommandKind::CaptureHangar, flag, 0};
    }

    friend constexpr bool operator==(const MissionCommand& a, const MissionCommand& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == MissionCommandKind::DeployPowerNode)
            return a.flag == b.flag && a.socket == b.socket;
        if (a.kind == MissionCommandKind::CaptureHangar) return a.flag == b.flag;
        return true;
    }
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

    // Only a rocket carries its parameter.
    friend constexpr bool operator==(const AuxiliaryCommand& a, const AuxiliaryCommand& b) {
        return a.value == b.value && (!a.is_rocket() || a.parameter == b.parameter);
    }
};

// What the primary trigger does this tick.
enum class BotTriggerKind : std::uint8_t { None = 0, Hold = 1, Release = 2, Cancel = 3 };

struct BotTrigger {
    BotTriggerKind kind = BotTriggerKind::None;
    // Meaningful for Hold only.
    drav_gameplay::PrimaryWeaponMode mode = drav_gameplay::PrimaryWeaponMode::Plasma;
    // The new cancel sequence for Cancel, 0 otherwise.
    std::uint32_t cancel_sequence = 0;

    friend constexpr bool operator==(const BotTrigger&, const BotTrigger&) = default;
};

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

    friend bool operator==(const BotCommand&, const BotCommand&) = default;
};

// The outcome of a claim on one channel.
enum class ClaimOutcome : std::uint8_t {
    Claimed = 0,    // the channel was free
    Replaced = 1,   // a lower authority's command was overwritten
    Outranked = 2,  // a higher authority holds the channel; the claim is dropped
    Matched = 3,    // the same authority already holds an equal command
};

// The horizontal aim of a ship towards a goal: alignment is the dot product of its forward
// direction with the direction to the goal, lateral that of its local +X; both in -1..1.
struct SteeringSolution {
    float alignment = 0.0F;
    float lateral = 0.0F;
    friend constexpr bool operator==(const SteeringSolution&, const SteeringSolution&) = default;
};

// What a weapon claim asks for; an absent yaw leaves the yaw channel alone.
struct WeaponIntent {
    std::optional<CannonCommand> cannon{};
    PrimaryWeaponCommand primary{};
    std::optional<YawCommand> yaw{};
    bool target_present = false;
    std::uint8_t target = 0;
};

enum class BotExecutorErrorKind : std::uint8_t {
    SequenceOverflow = 0,
    Conflict = 1,
    ExclusiveSafetySurface = 2,
    ReleaseWithoutHold = 3,
};

struct BotExecutorError {
    BotExecutorErrorKind kind = BotExecutorErrorKind::SequenceOverflow;
    ControlChannel channel = ControlChannel::Translation;                   // Conflict
    BotCommandAuthority authority = BotCommandAuthority::StrategicMission;  // Conflict, Exclusive

    friend constexpr bool operator==(const BotExecutorError&, const BotExecutorError&) = default;
};

std::string to_string(const BotExecutorError& error);

}  // namespace drav_simulation_ai
