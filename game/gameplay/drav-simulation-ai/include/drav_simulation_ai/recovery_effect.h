#pragma once
// What a stuck ship's recovery asks of its pilot: retry the mission, take a fresh route, or have
// the team director replan the assignment. The safety monitor produces the effect; the mission
// coordinator applies it.

#include <cstdint>
#include <expected>

#include "drav_simulation_ai/planner.h"

namespace drav_simulation_ai {

class Navigator;
class BotMissionCoordinator;
class TeamDirector;
struct BotMissionCoordinatorError;

// A pilot's mission as the recovery ladder keys it: the objective target kind (255 none), its
// side or hangar flag, and its socket.
struct MissionKey {
    std::uint8_t kind = 255;
    std::uint8_t sub_key = 0;
    std::uint16_t index = 0;

    static MissionKey of(const ObjectiveTarget& target) {
        return {static_cast<std::uint8_t>(target.kind), target.team, target.socket};
    }
    ObjectiveTarget target() const {
        return {static_cast<ObjectiveTargetKind>(kind), sub_key, index};
    }
    friend constexpr bool operator==(const MissionKey&, const MissionKey&) = default;
};

inline constexpr std::uint8_t kRecoveryRetry = 7;
inline constexpr std::uint8_t kRecoveryReroute = 8;
inline constexpr std::uint8_t kRecoveryNone = 255;

// Kind 0..6 asks for a replan of that mission key (reason = sub-key, index), 7 retry, 8 reroute.
struct RecoveryEffect {
    std::uint8_t kind = kRecoveryNone;
    std::uint8_t reason = 0;
    std::uint16_t index = 0;
    std::uint8_t replan_reason = 13;
    std::uint8_t fallback_reason = 9;
    friend constexpr bool operator==(const RecoveryEffect&, const RecoveryEffect&) = default;
};

enum class RecoveryOutcomeKind : std::uint8_t { Retried = 0, Reroute = 1, Replan = 2 };

struct RecoveryOutcome {
    RecoveryOutcomeKind kind = RecoveryOutcomeKind::Retried;
    std::uint8_t reason = 0;
    friend constexpr bool operator==(const RecoveryOutcome&, const RecoveryOutcome&) = default;
};

struct RecoveryEffectApplier {
    // On a counter overflow nothing changes.
    static std::expected<RecoveryOutcome, BotMissionCoordinatorError> apply(
        const RecoveryEffect& effect, std::uint8_t pilot, Navigator& navigator,
        BotMissionCoordinator& mission, TeamDirector& director);
};

}  // namespace drav_simulation_ai
