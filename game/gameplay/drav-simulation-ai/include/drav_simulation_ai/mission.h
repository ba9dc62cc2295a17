#pragma once
// A bot's memory of its mission: the director's assignment as last taken over, the objective
// target it means, the phase reached against the mission point (with hysteresis and a short
// grace for a blocked line of sight), and the short tactical diversions the engagement may take.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "drav_simulation_ai/planner.h"
#include "drav_simulation_ai/recovery_effect.h"
#include "drav_simulation_ai/team_director.h"

namespace drav_simulation_ai {

enum class MissionPhase : std::uint8_t {
    Travel = 0,
    Approach = 1,
    Execute = 2,
    Secure = 3,
    Complete = 4,
};

// "travel", "approach", "execute", "secure", "complete"
std::string_view to_string(MissionPhase phase);

enum class MissionCoordinatorErrorKind : std::uint8_t {
    CounterOverflow = 0,
    ProgressOutOfRange = 1,
    BotMismatch = 2,
    NoAssignment = 3,
};

struct BotMissionCoordinatorError {
    MissionCoordinatorErrorKind kind = MissionCoordinatorErrorKind::CounterOverflow;
    std::uint64_t progress = 0;        // ProgressOutOfRange
    std::uint8_t coordinator_bot = 0;  // BotMismatch
    std::uint8_t assignment_bot = 0;   // BotMismatch
    friend bool operator==(const BotMissionCoordinatorError&,
                           const BotMissionCoordinatorError&) = default;
};

std::string to_string(const BotMissionCoordinatorError& error);

// Mission reasons this module writes; recovery effects write their own.
inline constexpr std::uint8_t kMissionReasonFirstBind = 0;
inline constexpr std::uint8_t kMissionReasonRebind = 11;
inline constexpr std::uint8_t kMissionReasonDiversionExpired = 8;
inline constexpr std::uint8_t kMissionReasonNone = 255;

enum class MissionBind : std::uint8_t { AlreadyBound = 0, NewlyBound = 1 };

struct MissionTracker {
    std::optional<std::uint64_t> last_distance{};
    // Cleared by every bind and release; nothing here sets them.
    std::optional<std::uint64_t> progress_a{};
    std::optional<std::uint64_t> progress_b{};
    std::uint64_t progress_counter = 0;
    std::uint64_t mission_serial = 0;
    std::uint64_t mission_events = 0;
    ObjectiveTarget target{};
    std::uint32_t last_radius = 0;
    std::uint32_t sight_grace_ms = 0;
    std::uint8_t line_clear = 0;
    std::uint8_t inside = 0;
    std::uint8_t secured = 0;
    MissionPhase phase = MissionPhase::Complete;
    std::uint8_t reason = kMissionReasonNone;

    std::expected<MissionBind, BotMissionCoordinatorError> bind(const ObjectiveTarget& target,
                                                                std::uint8_t reason);
    // The progress record a bind or release starts over with.
    void clear_progress();

    friend bool operator==(const MissionTracker&, const MissionTracker&) = default;
};

struct MissionObservation {
    std::uint64_t distance_squared = 0;
    std::uint32_t elapsed_ms = 0;
    std::uint32_t radius = 0;
    std::uint8_t line_clear = 0;
};

// The director's slot of one bot, with the bot id the pilot adds.
struct BotAssignment {
    std::int64_t score = 0;
    std::uint64_t revision = 0;
    std::optional<PowerGridObjective> objective{};
    std::uint8_t bot = 0;
    std::uint8_t demand = 0;
    AssignmentMode mode = AssignmentMode::None;

    static BotAssignment of(const AssignmentSlot& slot, std::uint8_t bot) {
        return {slot.score, slot.revision, slot.objective, bot, slot.demand, slot.mode};
    }
    bool empty() const { return mode == AssignmentMode::None || !objective; }
};

struct StoredAssignment {
    std::uint64_t revision = 0;
    PowerGridObjective objective{};
    AssignmentMode mode = AssignmentMode::None;
    friend bool operator==(const StoredAssignment&, const StoredAssignment&) = default;
};

enum class AssignmentSyncKind : std::uint16_t {
    Unchanged = 0,
    Refreshed = 1,
    Rebound = 2,
    Released = 3,
};

struct AssignmentSync {
    AssignmentSyncKind kind = AssignmentSyncKind::Unchanged;
    ObjectiveTarget previous{};  // Rebound, Released
    BotAssignment assignment{};  // Refreshed, Rebound
};

struct MissionOutcome {
    bool secured = false;
    bool diversion_expired = false;
    friend bool operator==(const MissionOutcome&, const MissionOutcome&) = default;
};

enum class DiversionState : std::uint8_t { Idle = 0, Diverted = 1, Cooldown = 2 };

class BotMissionCoordinator {
  public:
    explicit BotMissionCoordinator(std::uint8_t bot) : bot_(bot) {}

    std::expected<AssignmentSync, BotMissionCoordinatorError> sync_assignment(
        const BotAssignment& slot);
    std::expected<MissionOutcome, BotMissionCoordinatorError> observe(
        const MissionObservation& observation);
    std::expected<bool, BotMissionCoordinatorError> request_tactical_diversion();
    // A safety recovery; a replan also drops the stored assignment.
    std::expected<RecoveryOutcome, BotMissionCoordinatorError> apply_recovery_effect(
        const RecoveryEffect& effect, Navigator& navigator, TeamDirector& director);

    // The pilot's reset: the initial state, keeping the bot.
    void reset() { *this = BotMissionCoordinator(bot_); }
    // What a replan by the recovery effects does: the assignment is dropped, the tracker kept.
    void drop_assignment();

    const MissionTracker& tracker() const { return tracker_; }
    MissionTracker& tracker_mut() { return tracker_; }
    std::optional<StoredAssignment> assignment() const;
    // The stored assignment's target, none without one.
    ObjectiveTarget target() const;
    std::uint8_t bot() const { return bot_; }
    std::uint64_t diversion_count() const { return diversion_count_; }
    std::uint64_t diversion_expiries() const { return diversion_expiries_; }
    std::uint32_t diversion_timer_ms() const { return diversion_timer_ms_; }
    std::uint8_t diversion_kind() const { return diversion_kind_; }
    DiversionState diversion_state() const { return diversion_state_; }
    bool diversion_used() const { return diversion_used_ != 0; }
    bool unsecured() const { return unsecured_ != 0; }

  private:
    void clear_diversion();

    MissionTracker tracker_{};
    std::uint64_t diversion_count_ = 0;
    std::uint64_t diversion_expiries_ = 0;
    std::uint32_t diversion_timer_ms_ = 0;
    ObjectiveTarget diversion_target_{};
    std::uint8_t diversion_kind_ = 255;
    DiversionState diversion_state_ = DiversionState::Idle;
    std::uint8_t unsecured_ = 0;
    std::uint8_t diversion_used_ = 0;
    StoredAssignment assignment_{};
    std::uint8_t bot_ = 0;
};

}  // namespace drav_simulation_ai
