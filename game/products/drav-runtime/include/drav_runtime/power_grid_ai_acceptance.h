#pragma once
// The power-grid AI evidence recorder: it watches twelve production bots per team play on their
// own, counts what they do from the start record on, takes a checkpoint every 600 observed ticks
// and at the end of the run, and applies the organic and deployable gates at the final one.
// It reads the state through a source (the runtime's, or one built by hand in tests).

#include "drav_runtime/checkpoint_hash.h"
#include "drav_runtime/power_grid_ai_evidence.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace drav_runtime {

inline constexpr std::uint32_t kPowerGridAiCheckpointTicks = 600;

// The twenty gate codes, in the order the gates check them; 19 is the deployable gate.
enum class PowerGridAiGateFailure : std::uint8_t {
    NotEveryBotUpdated = 0,
    NotEveryBotMoved = 1,
    ObjectivesNotSelected = 2,
    NoConstruction = 3,
    NoSocketDamage = 4,
    NoTowerAssault = 5,
    NoRaiderTargets = 6,
    NoDirectorPlan = 7,
    NoDirectorAssignments = 8,
    DirectorCapacityExceeded = 9,
    StuckRecoveryChurn = 10,
    UnexplainedInactivity = 11,
    PoolExhausted = 12,
    NoAttackBudget = 13,
    NoFiringBand = 14,
    NoPlasmaRequest = 15,
    PowerStarvedSortie = 16,
    ResumesExceedWithdrawals = 17,
    WithdrawalAtZeroEnergy = 18,
    NoTurret = 19,
};

std::string_view message(PowerGridAiGateFailure failure);

struct PowerGridAiAcceptanceError {
    enum class Kind : std::uint8_t {
        RunLength = 0,
        AlreadyInstalled = 1,
        IncompleteAuthorityGraph = 2,
        Roster = 3,
        SeedMismatch = 4,
        QueueFull = 5,
        PilotMissing = 6,
        PhysicalShipMissing = 7,
        GateFailed = 8,
    };
    Kind kind = Kind::RunLength;
    std::uint64_t expected = 0;  // RunLength: the ticks; SeedMismatch: the given seed
    std::uint64_t actual = 0;    // SeedMismatch: the bot world's seed
    std::uint8_t index = 0;      // PilotMissing, PhysicalShipMissing
    PowerGridAiGateFailure gate = PowerGridAiGateFailure::NotEveryBotUpdated;

    static PowerGridAiAcceptanceError of(Kind kind) { return {kind}; }
    std::string message() const;
    bool operator==(const PowerGridAiAcceptanceError&) const = default;
};

// What the bot world snapshot tells the recorder.
struct PowerGridAiBotWorldRecord {
    std::uint8_t pilots = 0;
    std::uint64_t seed = 0;
    std::array<std::optional<std::uint16_t>, 2> cut_targets{};
    std::array<std::optional<std::uint16_t>, 2> stalled_cut_targets{};
    std::array<std::uint64_t, 2> plans{};
    std::array<std::uint64_t, 2> capacity_signatures{};
    std::array<std::uint64_t, 2> cut_progress_units{};
    std::array<std::uint8_t, 2> assignments{};
    std::array<bool, 2> cut_damage_accepted{};
    std::uint8_t capacity_violations = 0;
};

// The fleet ship a slot's actor flies: energy less its reserve, and its position.
struct PowerGridAiFleetRow {
    std::uint32_t energy_milli = 0;
    std::array<float, 3> position{};
};

// The hash's source and what the recorder reads besides it.
class PowerGridAiRecorderSource : public PowerGridAiHashSource {
  public:
    virtual PowerGridAiBotWorldRecord bot_world() const = 0;
    virtual std::uint8_t players_per_team() const = 0;
    // The slot is occupied and its bot owns it.
    virtual bool slot_bot_owned(std::uint8_t slot) const = 0;
    // None when the slot is empty, has no fleet actor, or its actor has no ship.
    virtual std::optional<PowerGridAiFleetRow> slot_fleet_ship(std::uint8_t slot) const = 0;
    // The mission's target number of the pilot's liveness snapshot; -1 without a mission.
    virtual std::int32_t mission_target(std::uint8_t pilot) const = 0;
};

// Where the recorder stands in the match's event log: the last key counted and how many events
// of that key were counted.
struct PowerGridAiEventCursor {
    std::uint64_t key = 0;
    std::uint64_t count = 0;
    bool operator==(const PowerGridAiEventCursor&) const = default;
};

// The per-pilot counters kept at the start.
struct PowerGridAiBotBaseline {
    std::uint64_t controller_updates = 0;
    std::uint64_t movement_ticks = 0;
    std::array<std::uint64_t, 21> running{};
    std::uint32_t attack_retreat_energy_milli = 0;
};

namespace evidence_analysis {

std::optional<PowerGridAiGateFailure> validate_organic_gate(const PowerGridAiCheckpoint& record);
// Every gate the record fails, organic and deployable, as bit (1 << code); 0 when it passes.
std::uint32_t failing_gates(const PowerGridAiCheckpoint& record);

}  // namespace evidence_analysis

namespace authority_evidence {

std::optional<PowerGridAiGateFailure> validate_deployable_gate(
    const PowerGridAiDeployableEvidence& evidence);

}  // namespace authority_evidence

class PowerGridAiAcceptance {
  public:
    static constexpr std::size_t kQueueCapacity = 2;

    PowerGridAiAcceptance(std::uint64_t seed, std::uint32_t run_length)
        : seed_(seed), run_length_(run_length) {}

    // One full tick; `completed_fixed_tick` is the runtime's tick count after it.
    std::expected<void, PowerGridAiAcceptanceError> observe(const PowerGridAiRecorderSource& source,
                                                            std::uint64_t completed_fixed_tick);

    std::expected<void, PowerGridAiAcceptanceError> push(PowerGridAiEvidence evidence);
    std::optional<PowerGridAiEvidence> take();

    std::uint64_t seed() const { return seed_; }
    std::uint32_t run_length() const { return run_length_; }
    std::uint32_t observed_ticks() const { return observed_ticks_; }
    bool started() const { return started_; }
    bool finished() const { return finished_; }
    std::size_t queued() const { return queue_count_; }
    const std::array<PowerGridAiTeamEvidence, 2>& team_evidence() const { return teams_; }
    const PowerGridAiDeployableEvidence& deployable_evidence() const { return deployables_; }
    std::uint64_t ship_eliminations() const { return eliminations_; }
    std::uint64_t ship_respawns() const { return respawns_; }
    float maximum_displacement(std::size_t pilot) const { return displacement_.at(pilot); }
    // Set by the final checkpoint, whether its gates pass or not.
    const std::optional<PowerGridAiFinalMeasure>& final_measure() const { return final_measure_; }

  private:
    std::expected<void, PowerGridAiAcceptanceError> start(const PowerGridAiRecorderSource& source);
    std::expected<void, PowerGridAiAcceptanceError> checkpoint(
        const PowerGridAiRecorderSource& source, std::uint64_t completed_fixed_tick);
    void count_new_events(const PowerGridAiRecorderSource& source, bool count);

    std::array<std::optional<PowerGridAiEvidence>, kQueueCapacity> queue_{};
    std::size_t queue_head_ = 0;
    std::size_t queue_count_ = 0;
    std::array<PowerGridAiTeamEvidence, 2> teams_{};
    std::uint64_t eliminations_ = 0;
    std::uint64_t respawns_ = 0;
    std::array<PowerGridAiBotBaseline, kPowerGridAiPlayers> baselines_{};
    std::array<std::array<float, 2>, kPowerGridAiPlayers> start_positions_{};
    std::array<float, kPowerGridAiPlayers> displacement_{};
    PowerGridAiEventCursor cursor_{};
    PowerGridAiWeaponCounts weapon_baseline_{};
    std::uint64_t pool_exhaustions_ = 0;
    PowerGridAiDeployableEvidence deployables_{};
    std::uint32_t observed_ticks_ = 0;
    std::uint16_t peak_projectiles_ = 0;
    std::uint64_t seed_ = 0;
    std::uint32_t run_length_ = 0;
    bool started_ = false;
    bool finished_ = false;
    std::optional<PowerGridAiFinalMeasure> final_measure_;
};

}  // namespace drav_runtime
