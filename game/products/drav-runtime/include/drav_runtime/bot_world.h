#pragma once
// The server's bots inside the authoritative simulation. Once a tick the bot world looks at the
// match and the physical ships, lets each team's director plan, and has every bot-owned ship's
// pilot compose one command, which it writes into that ship's control slot exactly as a remote
// player's input is written; a pilot's strategic wish becomes a sequenced match command. The
// bots never move ships or change the match any other way.

// Heavy includes: the bot world holds every bot's navigation grid, mission, attack and budget plans
// by value.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "arena_data/collision_query.h"
#include "drav_core/bounded_vec.h"
#include "drav_gameplay/player_control.h"
#include "drav_runtime/bot_world_error.h"
#include "drav_simulation/power_grid/commands.h"
#include "drav_simulation/power_grid/deployable/field.h"
#include "drav_simulation/power_grid/match_errors.h"
#include "drav_simulation/power_grid/match_events.h"
#include "drav_simulation/power_grid/objectives.h"
#include "drav_simulation_ai/attack_budget.h"
#include "drav_simulation_ai/bot_executor/bot_executor.h"
#include "drav_simulation_ai/combat_doctrine.h"
#include "drav_simulation_ai/decoy_flare.h"
#include "drav_simulation_ai/engagement.h"
#include "drav_simulation_ai/mission.h"
#include "drav_simulation_ai/navigation.h"
#include "drav_simulation_ai/recovery_effect.h"
#include "drav_simulation_ai/safety.h"
#include "drav_simulation_ai/team_director.h"

namespace arena_data {
struct PreparedArena;
}
namespace drav_ship_data {
class PreparedShip;
}

namespace drav_runtime {
class AuthoritativePlayerControlWorld;
class AuthoritativePhysicalShipWorld;
class AuthoritativePlasmaWeaponWorld;
class AuthoritativeGuidedWeaponWorld;
class AuthoritativeDeployableControlWorld;
}  // namespace drav_runtime

namespace drav_runtime::bot_world {

namespace ai = drav_simulation_ai;
namespace pg = drav_simulation::power_grid;

inline constexpr std::size_t kBotSlots = 24;
inline constexpr std::uint8_t kMaxBotPlayersPerTeam = 12;

// A whole-unit point of the arena.
struct ArenaPoint {
    std::int32_t x = 0;
    std::int32_t z = 0;
    friend constexpr bool operator==(const ArenaPoint&, const ArenaPoint&) = default;
};

// What the bots read of the admitted arena, copied once at start: the navigation grid and its
// planes, the socket points, the two hangar markers and each hangar's launch points.
struct BotArenaView {
    ai::NavigationGrid grid{};
    std::vector<std::uint64_t> walkable{};
    std::vector<std::uint64_t> blocked{};
    std::vector<ArenaPoint> sockets{};
    // "team-a" and "team-b": the power terminal of the hangar of that team slot.
    std::array<std::optional<ArenaPoint>, 2> markers{};
    // The terminal's forward direction (x, z), when the arena names one.
    std::array<std::optional<ArenaPoint>, 2> marker_forward{};
    // One group per hangar, in the arena's hangar order.
    std::vector<std::vector<ArenaPoint>> launch_points{};
    std::uint32_t collision_box_count = 0;
    std::string arena_id{};
    std::array<std::uint8_t, 32> gameplay_digest{};

    static BotArenaView from(const arena_data::PreparedArena& arena);
    std::expected<ai::NavigationView, ai::NavigationError> navigation(std::uint64_t revision) const;
    // The hangar launch point equal to (x, z), searched group by group.
    bool is_launch_point(std::int32_t x, std::int32_t z) const;
};

// The result of a pilot's last match command.
struct BotMissionExecution {
    enum class Kind : std::uint8_t { Idle = 0, AlreadySatisfied = 1, Applied = 2, Rejected = 3 };
    Kind kind = Kind::Idle;
    pg::MatchCommandOutcome outcome{};      // Applied
    pg::MatchCommandRejection rejection{};  // Rejected

    static BotMissionExecution rejected(pg::MatchCommandRejectionKind kind) {
        return {Kind::Rejected, {}, pg::MatchCommandRejection::of(kind)};
    }
    friend bool operator==(const BotMissionExecution&, const BotMissionExecution&) = default;
};

// "Idle", "AlreadySatisfied", "Applied(<outcome>)", "Rejected(<rejection>)"
std::string to_debug_string(const BotMissionExecution& execution);

struct FinalHangarRunner {
    bool active = false;
    std::uint8_t runner = 0;
    std::uint8_t side = 2;  // 0 or 1, 2 for none
    friend constexpr bool operator==(const FinalHangarRunner&, const FinalHangarRunner&) = default;
};

// The last decision of a pilot's structure attack.
struct BotStructureAttackSnapshot {
    ai::StructureAttackTarget target{};
    ai::AttackDecision decision = ai::AttackDecision::Stage;
    std::optional<ai::NavigationPoint> firing_lane{};
    bool lane_reached = false;
    bool friendly_blocked = false;
    bool capture_runner = false;
    std::optional<ai::AttackBudgetPlan> budget{};
    friend bool operator==(const BotStructureAttackSnapshot&,
                           const BotStructureAttackSnapshot&) = default;
};

namespace planning {

// A firing lane for one squad member, or none (kind 0).
struct LanePlan {
    std::uint32_t kind = 0;
    ai::NavigationPoint lane{};
    std::uint32_t cost = 0;
    std::uint8_t capacity = 0;
    friend constexpr bool operator==(const LanePlan&, const LanePlan&) = default;
};

struct LanePlanCache {
    LanePlan plan{};
    std::uint64_t revision = 0;
    ai::NavigationPoint return_point{};
    ai::StructureAttackTarget target{};
    std::uint8_t member_index = 0;
    std::uint8_t member_count = 0;
    friend bool operator==(const LanePlanCache&, const LanePlanCache&) = default;
};

// What the director was last told about the squad's capacity.
struct SquadCapacityMemo {
    ai::ObjectiveTarget target{};
    std::uint8_t member_index = 0;
    std::uint8_t member_count = 0;
};

// A pilot's attack on an enemy structure: its lane, its last decision, its sortie commit and
// the capacity it reported.
struct StructureAttack {
    std::optional<LanePlanCache> cache{};
    std::optional<BotStructureAttackSnapshot> snapshot{};
    std::optional<ai::StructureSortieCommit> commit{};
    std::optional<SquadCapacityMemo> memo{};

    void clear() { *this = StructureAttack{}; }
};

// A pilot's projectile dodge: the threat it tracks and the dodge it flies.
struct ProjectileEvasionState {
    std::uint32_t tracking = 0;
    std::uint32_t tracked_threat = 0;
    std::uint64_t dodge_end = 0;
    std::uint32_t dodge_threat = 0;
    std::uint8_t dodge_side = 2;  // 1 towards local +X, 0 towards local -X, 2 none
    std::uint64_t first_seen = 0;
    std::uint64_t next_evaluation = 0;
    std::uint64_t dodge_count = 0;
    std::uint32_t reaction_delay = 0;

    void clear_tracking() {
        tracking = 0;
        first_seen = 0;
        reaction_delay = 0;
    }
    friend constexpr bool operator==(const ProjectileEvasionState&,
                                     const ProjectileEvasionState&) = default;
};

// What a pilot did over its life, counted for the power-grid AI evidence; no decision reads it.
struct LedgerCounters {
    std::uint64_t ticks = 0;
    std::uint64_t movement_request_ticks = 0;
    std::uint64_t launch_clears = 0;
    std::uint64_t stuck_recovery_entries = 0;
    std::optional<std::uint64_t> last_stuck_tick{};
    std::uint64_t route_reroutes = 0;
    std::uint64_t mission_replans = 0;
    std::uint64_t stall_episodes = 0;
    std::uint64_t longest_stall = 0;
    std::uint64_t energy_recovery_starts = 0;
    std::uint64_t energy_recovery_completions = 0;
    std::uint64_t commitments_begun = 0;
    std::uint64_t assignment_changes = 0;
    std::uint64_t diversions = 0;
    std::uint64_t diversion_expiries = 0;
    std::uint64_t commitment_changes = 0;
    std::uint64_t budget_evaluations = 0;
    std::uint64_t withdrawals = 0;
    std::uint64_t resumes = 0;
    std::uint64_t stage_ticks = 0;
    std::uint64_t lane_reached_ticks = 0;
    std::uint64_t hostile_pressure_ticks = 0;
    std::uint64_t firing_solution_ticks = 0;
    std::uint64_t plasma_hold_ticks = 0;
    std::uint64_t power_starved_ticks = 0;
    std::uint32_t lowest_withdrawal_energy_milli = 0;  // 0: none yet
    float largest_distance_squared = 0.0F;             // from the first position
    bool first_known = false;
    float first_x = 0.0F;
    float first_z = 0.0F;
    std::uint8_t assignment_kinds = 0;  // 0x01 expand ... 0x20 reserve patrol
    friend bool operator==(const LedgerCounters&, const LedgerCounters&) = default;
};

// The values the counters are differenced against, taken at the previous record.
struct LedgerSample {
    bool initialised = false;
    ai::ObjectiveTarget target{};
    bool committed = false;
    std::uint8_t combat_target = 0;
    bool recovering = false;
    std::uint64_t repeats = 0;
    std::uint64_t escalations = 0;
    std::uint64_t stall_episodes = 0;
    std::uint64_t launch_clears = 0;
    std::uint64_t diversions = 0;
    std::uint64_t diversion_expiries = 0;
    std::uint8_t decision = 255;  // an AttackDecision, 255 without a budget plan
};

struct PilotLedger {
    LedgerCounters counters{};
    LedgerSample latest{};
};

// A place a lost deployable of the pilot stood, kept free of new proposals until `expiry`.
struct PlacementReservation {
    std::uint64_t expiry = 0;  // match tick
    pg::DeployablePosition position{};
    friend bool operator==(const PlacementReservation&, const PlacementReservation&) = default;
};

// The last deployable action sent, resent until the deployable control accepts it.
struct PendingDeployable {
    drav_gameplay::DeployablePlacementAction action{};
    std::int32_t sequence = 0;
    std::uint8_t kind = 0;  // the deployable kind asked for
    friend bool operator==(const PendingDeployable&, const PendingDeployable&) = default;
};

// What the pilot knows of its deployables: the ones it operates, the places of lost ones, the
// action in flight and the last sequence the deployable control accepted.
struct DeployableMemory {
    std::array<std::optional<pg::DeployableSnapshot>, 3> own{};
    std::array<std::optional<PlacementReservation>, 3> reservations{};
    std::optional<PendingDeployable> pending{};
    std::int32_t accepted_sequence = 0;
};

// One bot's memories between ticks.
struct BotPilot {
    ai::BotMissionCoordinator mission;
    ai::Navigator navigator{};
    ai::BotSafety safety{};
    DeployableMemory deployables{};
    // The deployable operator's key (mission kind 255: none) and how long it has held the ship.
    ai::MissionKey operator_key{};
    std::uint16_t operator_hold = 0;
    PilotLedger ledger{};
    ai::FlareReaction flare{};
    ProjectileEvasionState evasion{};
    StructureAttack structure_attack{};
    BotMissionExecution execution{};
    ai::PlasmaCadence cadence{};
    ai::PrimaryTriggerLatch latch{};
    ai::Engagement engagement{};
    std::uint32_t recovery_threshold = 0;
    std::uint8_t recovery_anchor = 255;
    ai::SkillProfile tactical_profile{};
    std::uint64_t seed = 0;
    std::uint32_t millisecond_carry = 0;
    bool idle_reset = false;
    bool runner = false;
    ai::BotRole role = ai::BotRole::Builder;
    std::uint8_t slot = 0;
    std::uint8_t bot = 0;

    BotPilot(std::uint8_t bot, ai::BotRole role, std::uint64_t seed,
             const ai::SkillProfile& profile);

    // A slot taken over by a remote player.
    void idle_reset_now();
    // A ship that is missing or not active.
    void destroyed_reset();
    bool recovering() const { return recovery_anchor != 255; }
};

}  // namespace planning

using planning::BotPilot;

struct BotTeam {
    ai::TeamDirector director;
    pg::PowerGridObjectiveBuffer objectives;
    drav_core::BoundedVec<ai::BotSnapshot> bot_snapshots{};
    FinalHangarRunner final_hangar{};

    static std::expected<BotTeam, BotWorldStartError> create(std::uint8_t team,
                                                             std::uint64_t candidate_capacity);
};

// The worlds one advance reads; valid only during the call.
struct BotWorldContext {
    const arena_data::PreparedArena& arena;
    const pg::PowerGridMatch& power_grid;
    const AuthoritativePhysicalShipWorld& physical_ships;
    const drav_ship_data::PreparedShip& ship;
    AuthoritativePlayerControlWorld& player_control;
    pg::PowerGridMatch& power_grid_mut;
    const AuthoritativePlasmaWeaponWorld* plasma_weapons = nullptr;
    const AuthoritativeGuidedWeaponWorld* guided_weapons = nullptr;
    AuthoritativeDeployableControlWorld* deployable_control = nullptr;
    std::uint64_t navigation_revision = 0;
};

struct BotAttackSquadSnapshot {
    std::uint32_t key = 0;
    std::uint8_t members = 0;
    std::uint8_t role_mask = 0;
    friend constexpr bool operator==(const BotAttackSquadSnapshot&,
                                     const BotAttackSquadSnapshot&) = default;
};

struct BotPilotSnapshot {
    ai::BotMissionCoordinator mission{0};
    ai::BotSafety safety{};
    ai::FlareReaction flare{};
    planning::ProjectileEvasionState evasion{};
    std::optional<BotStructureAttackSnapshot> structure_attack{};
    BotMissionExecution execution{};
    std::uint32_t recovery_threshold = 0;
    std::uint8_t recovery_anchor = 255;
    std::uint8_t bot = 0;
    ai::AssignmentSlot assignment{};
    std::uint64_t trigger_sequence = 0;
    planning::LedgerCounters ledger{};
    std::optional<BotAttackSquadSnapshot> attack_squad{};
    bool combat_committed = false;
    std::uint8_t combat_target = 0;
    ai::EngagementState doctrine = ai::EngagementState::Strategic;
    bool final_hangar_runner = false;
    ai::BotRole role = ai::BotRole::Builder;
    std::uint8_t slot = 0;
};

// Labels and counters of one pilot, as the liveness log prints them.
struct BotLivenessSnapshot {
    bool transition_present = false;
    std::uint64_t transition_tick = 0;
    std::string_view transition_from = "none";
    std::string_view transition_to = "none";
    std::string_view role{};
    std::string_view assignment_reason{};
    std::string_view objective{};
    std::int32_t target = -1;
    std::int32_t combat_target = -1;
    std::string_view engagement{};
    std::string_view attack_decision{};
    std::string_view mission_phase{};
    std::uint8_t stuck_episode = 0;
    std::string_view stuck_action{};
    std::uint64_t route_invalidations = 0;
    std::uint64_t mission_replans = 0;
    std::string_view stationary_reason{};
    std::uint64_t duration_ticks = 0;
    std::uint64_t stationary_ticks = 0;
    std::uint64_t unexplained_ticks = 0;
    std::uint64_t maximum_unexplained_ticks = 0;
    std::uint64_t unexplained_events = 0;
    std::uint64_t reports = 0;
    std::uint8_t player = 0;
    std::uint8_t flags = 0;

    static BotLivenessSnapshot from(const BotPilotSnapshot& pilot);
    friend bool operator==(const BotLivenessSnapshot&, const BotLivenessSnapshot&) = default;
};

struct BotWorldSnapshot {
    std::array<std::optional<std::uint16_t>, 2> cut_targets{};
    std::array<std::optional<std::uint16_t>, 2> stalled_cut_targets{};
    std::array<std::uint64_t, 2> cut_progress_units{};
    std::array<bool, 2> cut_damage_accepted{};
    std::array<std::uint64_t, 2> capacity_signatures{};
    std::array<std::uint64_t, 2> plan_revisions{};
    std::array<std::uint8_t, 2> assignment_counts{};
    std::uint8_t capacity_violations = 0;
    std::uint64_t commands_applied = 0;
    std::uint64_t seed = 0;
    std::uint8_t active_pilots = 0;
    friend bool operator==(const BotWorldSnapshot&, const BotWorldSnapshot&) = default;
};

// A ship as the bots see it during one advance: ships do not move while the bots think, so each
// is read once per advance instead of once per pilot.
struct ShipGlance {
    bool present = false;
    bool active = false;
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    float shield = 0.0F;
    float armor = 0.0F;
};

// Where the bots stand in the match's event log: the last event looked at, by its tick and its
// place among the events of that tick.
struct EventCursor {
    std::uint64_t tick = 0;
    std::uint64_t run = 0;
    friend constexpr bool operator==(const EventCursor&, const EventCursor&) = default;
};

class AuthoritativeBotWorld {
  public:
    static std::expected<AuthoritativeBotWorld, BotWorldStartError> create(
        const AuthoritativePlayerControlWorld& controls, const pg::PowerGridMatch& match,
        const arena_data::PreparedArena& arena, const std::array<std::uint8_t, 32>& digest,
        std::uint64_t seed);

    std::expected<void, BotWorldUpdateError> advance(const BotWorldContext& context);

    std::optional<BotPilotSnapshot> pilot_snapshot(std::size_t player) const;
    BotWorldSnapshot snapshot() const;

    std::span<const BotTeam, 2> teams() const { return teams_; }
    const std::optional<BotPilot>& pilot(std::size_t player) const { return pilots_.at(player); }
    // After acceptance staging moved the ships: every pilot's route, stuck tracking, target,
    // engagement, mission execution, structure attack and threat memories start afresh; its
    // identity, slot, team, role and command sequence stay.
    void rebase_after_relocation();
    const BotArenaView& arena_view() const { return arena_; }
    std::uint64_t commands_applied() const { return commands_applied_; }
    std::uint64_t seed() const { return seed_; }
    EventCursor observed_events() const { return observed_events_; }
    std::uint8_t active_pilots() const { return active_pilots_; }
    // The combatant roster of the last advance, one entry per slot in play.
    std::span<const ai::CombatantSnapshot> combatants() const { return combatants_; }

  private:
    AuthoritativeBotWorld(std::array<BotTeam, 2> teams, BotArenaView arena,
                          arena_data::ArenaCollisionQueryScratch scratch);

    std::expected<void, BotWorldUpdateError> observe_cut_damage(const BotWorldContext& c);
    std::expected<void, BotWorldUpdateError> gather_combatants(const BotWorldContext& c);
    std::expected<void, BotWorldUpdateError> advance_team(const BotWorldContext& c,
                                                          std::uint8_t team);
    void choose_final_hangar_runner(const BotWorldContext& c, std::uint8_t team);
    std::expected<void, BotWorldUpdateError> advance_pilots(const BotWorldContext& c);
    std::expected<bool, BotWorldUpdateError> pilot_tick(const BotWorldContext& c,
                                                        std::uint8_t player);

    std::array<BotTeam, 2> teams_;
    std::array<std::optional<BotPilot>, kBotSlots> pilots_{};
    std::array<ShipGlance, kBotSlots> glances_{};
    drav_core::BoundedVec<ai::CombatantSnapshot> combatants_{};
    BotArenaView arena_;
    // Only the tactical claim's line-of-fire queries use it.
    arena_data::ArenaCollisionQueryScratch scratch_;
    std::uint64_t commands_applied_ = 0;
    std::uint64_t seed_ = 0;
    EventCursor observed_events_{};
    std::uint8_t active_pilots_ = 0;
};

// The squad of a bot that the director sends to a cut or a hangar: its key (target, hangar bit 16,
// team from bit 17), its member count and the roles among them; none for any other assignment.
std::optional<BotAttackSquadSnapshot> attack_squad_snapshot(const ai::TeamDirector& director,
                                                            std::uint8_t bot);

// A pilot's mission channel as a match command for the ship `actor` of `team`: a socket outside
// the match or a target already taken is decided without calling the match.
BotMissionExecution execute_mission_command(pg::PowerGridMatch& match,
                                            const pg::FleetShipSnapshot& actor,
                                            drav_gameplay::Team team,
                                            const ai::MissionCommand& mission);

// Visits the match's event log oldest first with each event's cursor.
template <class Visit>
void walk_match_events(const pg::MatchEventRuns& events, Visit&& visit) {
    std::uint64_t previous_tick = 0;
    std::uint64_t run = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const pg::MatchEvent& event = events[i];
        run = (i == 0 || event.tick != previous_tick) ? 1 : (run == UINT64_MAX ? run : run + 1);
        previous_tick = event.tick;
        visit(event, EventCursor{event.tick, run});
    }
}

// Whether `event` comes after `observed` in the log.
constexpr bool after(const EventCursor& event, const EventCursor& observed) {
    return event.tick > observed.tick || (event.tick == observed.tick && event.run > observed.run);
}

// The last event of the log as a cursor; (0, 0) for an empty log.
EventCursor latest_event_cursor(const pg::PowerGridMatch& match);

// The admitted grid against the navigator's bound, checked before anything is allocated.
std::expected<void, ai::NavigationError> check_navigation_grid(std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::uint32_t tile_size);

}  // namespace drav_runtime::bot_world

namespace drav_runtime {
using bot_world::AuthoritativeBotWorld;
}  // namespace drav_runtime
