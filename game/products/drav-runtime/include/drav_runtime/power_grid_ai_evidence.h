/*
 * Plain value records that carry the run's measurements from the recorder to whoever takes them
 * from its queue. Team evidence, deployable evidence and bot rows are embedded by value in a
 * checkpoint, and a checkpoint is embedded in an evidence item, so a queued item does not change
 * when the recorder goes on counting. The final measure is separate and sums up the last
 * checkpoint, including which gates failed.
 */
#pragma once
// The power-grid AI run's evidence records: what the recorder keeps per team, its deployable high
// waters, one row per bot, the checkpoint counters and the weapon counters of a tick.

#include <array>
#include <cstdint>
#include <optional>

namespace drav_runtime {

// The recorder keeps one of these per team, and a checkpoint has its own pair in team_a and
// team_b.
struct PowerGridAiTeamEvidence {
    std::uint64_t constructions = 0;
    std::uint64_t socket_damage = 0;
    std::uint64_t sockets_destroyed = 0;
    std::uint64_t hangar_damage = 0;
    std::uint64_t hangars_disabled = 0;
    std::uint64_t capture_starts = 0;
    std::uint64_t captures_completed = 0;
    std::uint64_t target_acquisitions = 0;
    std::uint64_t raider_target_acquisitions = 0;
    std::uint64_t director_plans = 0;
    std::uint64_t director_execution_capacity_signature = 0;
    std::uint64_t director_cut_progress_units = 0;
    std::uint16_t maximum_capture_permille = 0;
    // An empty optional means no target, which keeps target number 0 usable as a real value.
    std::optional<std::uint16_t> director_cut_target;
    std::optional<std::uint16_t> director_cut_stalled_target;
    std::uint8_t objective_mask = 0;
    std::uint8_t director_assignments = 0;
    std::uint8_t director_cut_accepted_damage = 0;
};

struct PowerGridAiDeployableEvidence {
    std::uint64_t fire_sequence_high_water = 0;
    std::uint16_t target_candidate_high_water = 0;
    std::uint8_t capacity = 36;
    // Peaks are separate maxima and need not add up. If team A peaks at 5 while B has 1, and B
    // later peaks at 4 while A has 0, this is 6 although the team peaks sum to 9.
    std::uint8_t active_high_water = 0;
    std::uint8_t team_a_high_water = 0;
    std::uint8_t team_b_high_water = 0;
    std::uint8_t service_high_water = 0;
    std::uint8_t operational_high_water = 0;
    std::uint8_t targeted_high_water = 0;
    std::uint8_t configuration_mask = 0;
};

struct PowerGridAiBotRow {
    std::uint8_t player_slot = 0;
    std::uint8_t role = 0;             // 0 builder, 1 raider, 2 guardian
    std::uint8_t mission_ordinal = 8;  // 8: no mission
    // Signed so that -1 can stand for no mission; 0 is a possible target.
    std::int32_t mission_target = -1;
    std::int8_t structure_attack_decision = -1;
    std::uint8_t lane_reached = 0;
    std::uint64_t valid_fire_opportunity_ticks = 0;
    std::uint64_t primary_fire_request_ticks = 0;
    std::uint32_t fleet_energy = 0;
    std::array<float, 3> fleet_position{};
};

// The twenty running counters of the checkpoint, in the order of the checkpoint line.
enum PowerGridAiCounter : std::uint8_t {
    // Numbering starts at 0 and each enumerator indexes the checkpoint's counters array, so moving
    // one changes which slot it names.
    kStuckRecoveries,
    kRouteInvalidations,
    kMissionRecoveryReplans,
    kUnexplainedStationaryEvents,
    kMaximumUnexplainedStationaryTicks,
    kEnergyRecoveryStarts,
    kEnergyRecoveryCompletes,
    kObjectiveChanges,
    kTacticalDiversions,
    kTacticalResumes,
    kCombatTargetChanges,
    kAttackBudgetEvaluations,
    kAttackBudgetWithdrawals,
    kAttackBudgetResumes,
    kAttackSquadStageTicks,
    kStructureStandoffTicks,
    kHostilePressureTicks,
    kValidFireOpportunityTicks,
    kPrimaryFireRequestTicks,
    kPowerStarvedAttackTicks,
    // Must stay last: its implicit value, 20, is the number of counters before it and the size of
    // the array.
    kPowerGridAiCounterCount,
};

// One checkpoint of the run. The digests cover everything before them and the bot rows.
struct PowerGridAiCheckpoint {
    std::uint32_t tick = 0;  // the recorder's observed ticks
    bool is_final = false;
    std::uint64_t completed_fixed_tick = 0;
    std::uint64_t strategic_tick = 0;
    std::uint16_t active_projectiles = 0;
    std::array<std::uint8_t, 32> base_state_hash{};
    std::array<std::uint8_t, 32> state_hash{};
    PowerGridAiDeployableEvidence deployables{};
    // Room for two teams of twelve.
    std::array<PowerGridAiBotRow, 24> bot_rows{};
    PowerGridAiTeamEvidence team_a;
    PowerGridAiTeamEvidence team_b;
    std::uint8_t updated_bots = 0;
    std::uint8_t moved_bots = 0;
    std::uint64_t min_updates = 0;
    std::uint64_t min_movement_ticks = 0;
    std::uint8_t director_capacity_violations = 0;
    std::uint64_t plasma_launches = 0;
    std::uint64_t projectile_hits = 0;
    std::uint64_t deaths = 0;
    std::uint64_t respawns = 0;
    std::uint16_t peak_projectiles = 0;
    std::uint16_t peak_weapon_fx = 0;
    std::uint64_t safety_recoveries = 0;
    std::uint32_t safety_player_mask = 0;
    std::array<std::uint64_t, kPowerGridAiCounterCount> counters{};
    std::uint32_t minimum_attack_retreat_energy_milli = 0;
    std::uint16_t pool_capacity = 0;
    std::uint16_t pool_active_high_water = 0;
    std::uint64_t pool_exhaustions = 0;
};

// An item of the recorder's evidence queue.
struct PowerGridAiStarted {
    std::uint64_t seed = 0;
    std::uint32_t run_length = 0;
    std::uint8_t team_a_players = 12;
    std::uint8_t team_b_players = 12;
};

struct PowerGridAiEvidence {
    enum class Kind : std::uint8_t { Started, Checkpoint };
    // Tells which payload counts; both are always present, so a Started item still holds a default
    // checkpoint.
    Kind kind = Kind::Started;
    PowerGridAiStarted started{};
    PowerGridAiCheckpoint checkpoint{};  // Checkpoint only
};

struct PowerGridAiWeaponCounts {
    std::uint64_t plasma_launches = 0;
    std::uint64_t plasma_impacts = 0;
    std::uint64_t guided_launches = 0;
    std::uint64_t guided_detonations = 0;
    std::uint64_t decoy_flare_launches = 0;
    std::uint64_t live_projectiles = 0;
    std::uint64_t pool_exhaustions = 0;
    std::uint64_t combat_eliminations = 0;

    // Two records are equal only when all eight counts match.
    bool operator==(const PowerGridAiWeaponCounts&) const = default;
};

// What the final checkpoint measured, kept before its gates are applied.
struct PowerGridAiFinalMeasure {
    // Codes run from 0 to 19, so 32 bits are enough. PoolExhausted, code 12, sets 4096; 0 means
    // that no gate failed.
    std::uint32_t failing_gates = 0;  // bit (1 << code)
    std::uint8_t updated_bots = 0;
    std::uint8_t moved_bots = 0;
    std::uint64_t min_updates = 0;
    std::uint64_t min_movement_ticks = 0;
    // Kept squared, so a least displacement of 5 is stored as 25; compare it with squared
    // distances.
    float min_displacement_squared = 0.0F;  // the least of the pilots' largest displacements
    std::uint64_t stuck_recoveries = 0;
    std::uint64_t unexplained_stationary_events = 0;
    std::uint64_t maximum_unexplained_stationary_ticks = 0;
    std::uint64_t pool_exhaustions = 0;
};

}  // namespace drav_runtime
