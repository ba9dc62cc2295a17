/*
 * Carries a pilot's safety state and the messages around it as plain value structs. BotSafety owns
 * the parts; its observe takes one BotSafetyObservation and returns a BotSafetyReport holding the
 * progress verdict, the corridor outcome and the directive to follow, or a BotSafetyError naming
 * the part that failed. Once the pilot's command is finished, record_command leaves the motion
 * flags in the same state, so it belongs after that tick's observe. The state structs compare by
 * value, member by member.
 */
#pragma once
// A bot pilot's safety monitor, observed once per fixed tick before the behaviours claim: it
// keeps liveness accounting of what the pilot does, checks in 60-tick windows that a ship meant
// to move really moves, answers a stuck ship with a scripted manoeuvre lease and an escalating
// recovery (retry, reroute, replan), and steers a freshly launched ship out of its launch
// corridor. Every observation works on a copy and writes it back only on success.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "drav_simulation_ai/bot_executor/commands.h"
#include "drav_simulation_ai/combat_execution.h"
#include "drav_simulation_ai/recovery_effect.h"

namespace drav_simulation_ai {

// The numbers line up with the codes in ActivityObservation: tags 0 and 1 are the first two
// values, safety phases 0 to 3 sit at 2 to 5 and behaviours 0 to 7 at 6 to 13. Behaviour 3, for
// example, corresponds to DefencePatrol (9). Inserting a value in the middle would shift that
// mapping.
enum class BotActivity : std::uint8_t {
    InactiveRound = 0,
    Destroyed = 1,
    LaunchClearance = 2,
    StuckRecovery = 3,
    EnergyRecovery = 4,
    ProjectileEvasion = 5,
    MissionHold = 6,
    TacticalEngagement = 7,
    HomeReservePatrol = 8,
    DefencePatrol = 9,
    AttackStaging = 10,
    StrategicAction = 11,
    StrategicTravel = 12,
    NoAssignmentNoTarget = 13,
};

// The liveness snapshot's label: "inactive_round" ... "no_assignment_no_target".
std::string_view to_string(BotActivity activity);

// Lies outside the enumerators 0 to 13, so it cannot be mistaken for a real activity.
inline constexpr std::uint8_t kNoActivity = 255;

struct ActivityObservation {
    std::uint64_t tick = 0;
    float x = 0.0F;
    float z = 0.0F;
    std::uint64_t window = 60;
    std::uint8_t tag = 2;             // 0 inactive for the match phase, 1 destroyed, 2 alive
    // Zero already means launch, so a default of 0 would claim a phase; 255 stands for none.
    std::uint8_t safety_phase = 255;  // 0 launch, 1 stuck, 2 energy, 3 evasion, else none
    std::uint8_t behaviour = 0;       // 0..7: the activities 6..13
    bool motion_intent = false;
};

// Carries no detail: any two values compare equal, and the caller learns the failing part from
// BotSafetyErrorKind.
struct ActivityError {
    friend constexpr bool operator==(const ActivityError&, const ActivityError&) = default;
};

struct LivenessStep {
    bool report_due = false;
    bool stall_ended = false;
};

struct ActivityLiveness {
    // Tick 0 and activity 0 are real values, so the known flags, not zeroes, tell whether the
    // fields beside them have been filled.
    bool activity_known = false;
    std::uint64_t activity_since = 0;
    bool sample_known = false;
    std::uint64_t last_sample_tick = 0;
    float sample_x = 0.0F;
    float sample_z = 0.0F;
    bool report_known = false;
    std::uint64_t last_report_tick = 0;
    std::uint64_t last_transition_tick = 0;
    // Starts at 0, which is also InactiveRound, so look at transition_to first: kNoActivity there
    // means that no transition is stored.
    std::uint8_t transition_from = 0;
    std::uint8_t transition_to = kNoActivity;
    std::uint64_t activity_age = 0;
    std::uint64_t stationary_ticks = 0;
    std::uint64_t travel_stall_ticks = 0;
    std::uint64_t longest_travel_stall = 0;
    std::uint64_t stall_episodes = 0;
    std::uint64_t transitions = 0;
    std::uint64_t reports = 0;
    bool stall_latched = false;
    bool sample_motion_intent = false;
    std::uint8_t activity = 0;

    std::expected<LivenessStep, ActivityError> observe(const ActivityObservation& observation);
    friend constexpr bool operator==(const ActivityLiveness&, const ActivityLiveness&) = default;
};

struct CollisionProgress {
    bool open = false;
    std::uint64_t start = 0;
    float anchor_x = 0.0F;
    float anchor_z = 0.0F;
    std::uint64_t ordinal = 0;
    // Sticky: BotSafety::record_command sets it on a translating command and does not clear it on
    // a later idle one.
    bool translation_commanded = false;
    std::uint8_t strikes = 0;
    friend constexpr bool operator==(const CollisionProgress&, const CollisionProgress&) = default;
};

struct RecoveryError {
    friend constexpr bool operator==(const RecoveryError&, const RecoveryError&) = default;
};

struct RecoveryEscalation {
    std::uint64_t repeats = 0;
    std::uint64_t escalations = 0;
    MissionKey last_key{};
    // Cell (0, 0) and position (0, 0) are ordinary places, hence a separate flag for each instead
    // of a reserved coordinate.
    bool cell_known = false;
    std::int32_t cell_x = 0;
    std::int32_t cell_z = 0;
    bool position_known = false;
    float x = 0.0F;
    float z = 0.0F;
    std::uint8_t level = 0;
    // Steps run from 0 to 2, so 255 marks that none has been recorded.
    std::uint8_t last_step = 255;

    // The step of this stuck event: 0 retry, 1 reroute, 2 replan.
    std::expected<std::uint8_t, RecoveryError> record(const MissionKey& key, float x, float z,
                                                      float cell_size, float distance);
    friend constexpr bool operator==(const RecoveryEscalation&,
                                     const RecoveryEscalation&) = default;
};

enum class LaunchCorridorErrorKind : std::uint8_t {
    InvalidGrid = 0,
    ClearCounterOverflow = 1,
    Geometry = 2,
};

struct LaunchCorridorError {
    LaunchCorridorErrorKind kind = LaunchCorridorErrorKind::InvalidGrid;
    // Holds a value whatever the kind is; it has meaning just for Geometry, so check kind first.
    CombatExecutionError geometry = CombatExecutionError::PlanarDisplacement;
    friend constexpr bool operator==(const LaunchCorridorError&,
                                     const LaunchCorridorError&) = default;
};

std::string to_string(const LaunchCorridorError& error);

enum class CorridorOutcomeKind : std::uint8_t { Nothing = 0, Cleared = 1, Steer = 2 };

struct CorridorOutcome {
    CorridorOutcomeKind kind = CorridorOutcomeKind::Nothing;
    float distance = 0.0F;  // Cleared: travelled along the corridor
    YawCommand yaw = YawCommand::Steady;
    TranslationCommand translation = TranslationCommand::Idle;
    friend constexpr bool operator==(const CorridorOutcome&, const CorridorOutcome&) = default;
};

struct BotSafetyObservation {
    bool launch_context = true;
    // The default is the identity rotation, with w in the first place; filling it in x, y, z, w
    // order would turn the ship.
    std::array<float, 4> orientation{1.0F, 0.0F, 0.0F, 0.0F};  // w, x, y, z
    float pad_x = 0.0F;
    float pad_z = 0.0F;
    std::uint32_t grid_width = 0;
    std::uint32_t grid_height = 0;
    std::uint32_t tile_size = 0;
    MissionKey mission_key{};
    // In world units, so it depends on tile_size: with tiles of 10 the cell is 40 and the distance
    // below is 20. Both default to 0 and have to be filled by the caller.
    float escalation_cell = 0.0F;      // 4 tiles
    float escalation_distance = 0.0F;  // 2 tiles
    bool escalation_cap = false;       // never beyond a reroute
    std::uint64_t tick = 0;
    float x = 0.0F;
    float z = 0.0F;
    std::uint64_t window = 60;
    std::uint64_t available_energy_milli = 0;
    std::uint32_t energy_weight_permille = 150;
    std::uint8_t activity_tag = 2;
    // These codes differ from ActivityObservation::safety_phase, where energy is 2 and evasion 3,
    // so the number cannot be copied across unchanged. Zero is a real override, which is why the
    // default is 2.
    std::uint8_t behaviour_override = 2;  // 0 energy recovery, 1 projectile evasion, 2 none
    std::uint8_t behaviour = 0;
    std::uint8_t pilot = 0;
};

struct LaunchCorridor {
    std::uint64_t clear_count = 0;
    bool cleared = false;

    std::expected<CorridorOutcome, LaunchCorridorError> update(const BotSafetyObservation& o);
    friend constexpr bool operator==(const LaunchCorridor&, const LaunchCorridor&) = default;
};

struct CollisionRecoveryLease {
    std::uint64_t previous_ordinal = 0;
    std::uint64_t ordinal = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t yaw = 255;  // a YawCommand, 255 without a lease
    TranslationCommand translation = TranslationCommand::Idle;
    // Looks at yaw alone, not at start or end: a lease past its end tick still counts as held
    // until yaw is set back to 255.
    bool held() const { return yaw != 255; }
    friend constexpr bool operator==(const CollisionRecoveryLease&,
                                     const CollisionRecoveryLease&) = default;
};

enum class ProgressVerdict : std::uint8_t {
    Idle = 0,
    Moved = 1,
    Strike = 2,
    Stuck = 3,
    WindowOpened = 4,
    WindowRunning = 5,
};

enum class SafetyDirectiveKind : std::uint8_t {
    None = 0,
    CollisionRecovery = 1,
    LaunchClearance = 2
};

// A directive may itself ask for Steady and Idle, so kind is what separates an order to keep still
// from having no directive.
struct SafetyDirective {
    SafetyDirectiveKind kind = SafetyDirectiveKind::None;
    YawCommand yaw = YawCommand::Steady;
    TranslationCommand translation = TranslationCommand::Idle;
    friend constexpr bool operator==(const SafetyDirective&, const SafetyDirective&) = default;
};

struct BotSafetyReport {
    ProgressVerdict verdict = ProgressVerdict::WindowOpened;
    std::uint8_t strikes = 0;
    std::uint8_t strikes_needed = 0;
    std::uint64_t recovery_ordinal = 0;
    CorridorOutcome corridor{};
    RecoveryEffect effect{};
    SafetyDirective directive{};
    bool liveness_report_due = false;
    bool travel_stall_ended = false;
};

enum class BotSafetyErrorKind : std::uint8_t {
    Activity = 0,
    CollisionProgress = 1,
    RecoveryEscalation = 2,
    CollisionLease = 3,
    LaunchCorridor = 4,
};

// One struct serves every part; kind selects which of the other fields carry meaning, and the rest
// keep their defaults.
struct BotSafetyError {
    BotSafetyErrorKind kind = BotSafetyErrorKind::Activity;
    bool lease_expiry = false;      // CollisionLease: the expiry tick, else the ordinal order
    std::uint64_t new_ordinal = 0;  // CollisionLease
    std::uint64_t previous_ordinal = 0;
    LaunchCorridorError corridor{};  // LaunchCorridor
    friend constexpr bool operator==(const BotSafetyError&, const BotSafetyError&) = default;
};

std::string to_string(const BotSafetyError& error);

// The parts are members, not pointers, so copying the struct takes the whole monitor with it. A
// shared or pointed-to part would break leaving the state untouched on an error.
struct BotSafety {
    ActivityLiveness liveness{};
    CollisionProgress progress{};
    RecoveryEscalation escalation{};
    LaunchCorridor corridor{};
    CollisionRecoveryLease lease{};
    bool motion_intent = false;

    // On an error the monitor is left as it was.
    std::expected<BotSafetyReport, BotSafetyError> observe(const BotSafetyObservation& o);
    // From the pilot's finished command.
    void record_command(const BotCommand& command) {
        // Overwritten by each command, so it reflects the latest one. Turning on the spot counts
        // as motion here but leaves translation_commanded alone.
        motion_intent =
            command.translation != TranslationCommand::Idle || command.yaw != YawCommand::Steady;
        // Set without an else branch, so one translating command is remembered through the idle
        // ones that follow.
        if (command.translation != TranslationCommand::Idle) progress.translation_commanded = true;
    }
    friend constexpr bool operator==(const BotSafety&, const BotSafety&) = default;
};

}  // namespace drav_simulation_ai
