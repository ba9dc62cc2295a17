#pragma once
// One team's director: turns the team's projected objectives and its bot roster into one
// assignment per bot, keeps the plan for up to fifteen match ticks while nothing changes, holds
// the team's cut lease and engagement reservations, and takes back rejections and capacity
// limits from the pilots. Every step is integer arithmetic with complete tie-breaks; a plan
// allocates nothing (its tables are sized once from the candidate capacity).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drav_simulation/power_grid/objectives.h"
#include "drav_simulation_ai/cut_lease.h"
#include "drav_simulation_ai/engagement_reservations.h"
#include "drav_simulation_ai/planner.h"

namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_simulation_ai {

using drav_simulation::power_grid::PowerGridMatch;

inline constexpr std::size_t kDirectorBots = 24;
inline constexpr std::uint64_t kMaxCandidateCapacity = 65540;

enum class AssignmentMode : std::uint8_t {
    Mandatory = 0,
    Scored = 1,
    Kept = 2,
    DesignatedCut = 3,
    ReservePatrol = 4,
    None = 255,
};

// A bot of the roster given to a plan; the point is whole world units.
struct BotSnapshot {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t bot = 0;
    BotRole role = BotRole::Builder;
};

struct RosterEntry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    BotRole role = BotRole::Empty;
    bool present() const { return role != BotRole::Empty; }
    friend bool operator==(const RosterEntry&, const RosterEntry&) = default;
};

struct AssignmentSlot {
    std::int64_t score = 0;
    std::uint64_t revision = 0;
    std::optional<PowerGridObjective> objective{};
    std::uint8_t demand = 0;
    AssignmentMode mode = AssignmentMode::None;
    bool empty() const { return !objective || mode == AssignmentMode::None; }
    friend bool operator==(const AssignmentSlot&, const AssignmentSlot&) = default;
};

struct CandidateState {
    std::uint8_t processed = 0;
    std::uint8_t demand = 0;
    std::uint8_t assigned = 0;
    std::uint8_t role_mask = 0;
};

struct ExecutionCapacity {
    ObjectiveTarget target{};
    std::uint8_t limit = 0;
};

enum class DirectorErrorKind : std::uint8_t {
    CutLease = 0,
    ZeroCandidateCapacity = 1,
    CandidateCapacityTooLarge = 2,
    TooManyBots = 3,
    DuplicateBot = 4,
    TooManyCandidates = 5,
    UnknownObjectiveTarget = 6,
    DuplicateObjectiveTarget = 7,
    CounterOverflow = 8,
};

struct DirectorError {
    DirectorErrorKind kind = DirectorErrorKind::CounterOverflow;
    CutLeaseError cut_lease{};  // CutLease
    std::uint64_t count = 0;    // TooManyBots, TooManyCandidates
    std::uint64_t limit = 0;    // CandidateCapacityTooLarge, TooManyBots, TooManyCandidates
    std::uint8_t bot = 0;       // DuplicateBot
    ObjectiveTarget target{};   // UnknownObjectiveTarget, DuplicateObjectiveTarget
    friend bool operator==(const DirectorError&, const DirectorError&) = default;
};

std::string to_string(const DirectorError& error);

struct SquadMember {
    std::uint8_t bot = 0;
    BotRole role = BotRole::Raider;
    std::uint8_t ordinal = 0;
    friend bool operator==(const SquadMember&, const SquadMember&) = default;
};

// The bots committed to one Cut socket or AttackHangar side.
class AttackSquad {
  public:
    AttackSquad(std::span<const AssignmentSlot, kDirectorBots> assignments,
                std::span<const RosterEntry, kDirectorBots> roster, std::uint8_t team,
                ObjectiveTarget target)
        : assignments_(assignments), roster_(roster), team_(team), target_(target) {}

    const ObjectiveTarget& target() const { return target_; }
    std::uint8_t team() const { return team_; }
    // Socket (or side), bit 16 for a hangar assault, the team from bit 17.
    std::uint32_t key() const;
    // Raiders, then guardians, then builders, each in ascending bot id; at most 24.
    std::size_t members(std::span<SquadMember, kDirectorBots> out) const;

  private:
    std::span<const AssignmentSlot, kDirectorBots> assignments_;
    std::span<const RosterEntry, kDirectorBots> roster_;
    std::uint8_t team_ = 0;
    ObjectiveTarget target_{};
};

struct TeamDirectorState {
    std::uint8_t team = 0;
    std::optional<std::uint64_t> plan_tick{};
    std::optional<std::uint64_t> plan_event_sequence{};
    std::uint64_t plan_revision = 0;
    std::uint64_t candidate_fingerprint = 0;
    std::uint64_t roster_hash = 0;
    std::uint64_t capacity_hash = 0;
    CutLease cut_lease{};
    EngagementReservationState engagements{};
};

// The cut capacity of a roster: how many bots may hold a non-designated Cut at once.
std::uint8_t cut_capacity(std::uint64_t roster_count);
std::uint64_t candidate_fingerprint(std::span<const PowerGridObjective> candidates);
std::uint64_t roster_hash(std::span<const RosterEntry, kDirectorBots> roster);
std::uint64_t capacity_hash(std::span<const ExecutionCapacity> capacities);
// Whether (index a, objective a) comes before (index b, objective b) among mandatory objectives.
bool mandatory_order(std::size_t index_a, const PowerGridObjective& a, std::size_t index_b,
                     const PowerGridObjective& b);

class TeamDirector {
  public:
    static std::expected<TeamDirector, DirectorError> create(std::uint8_t team,
                                                             std::uint64_t candidate_capacity);

    bool needs_plan(std::uint64_t tick, std::span<const BotSnapshot> snapshots,
                    std::span<const PowerGridObjective> candidates) const;
    std::expected<void, DirectorError> plan(const PowerGridMatch& match,
                                            std::span<const BotSnapshot> snapshots,
                                            std::span<const PowerGridObjective> candidates);

    // Steps of the plan search.
    void assign_best(const PowerGridMatch& match, std::span<const PowerGridObjective> candidates,
                     std::size_t index);
    void accept(std::uint8_t bot, const PowerGridObjective& objective, std::size_t index,
                std::int64_t score, AssignmentMode mode);
    std::int64_t score(const PowerGridMatch& match, std::uint8_t bot,
                       const PowerGridObjective& objective, std::size_t index) const;

    bool recovery_rejected(std::uint8_t bot, const PowerGridObjective& objective) const;
    std::optional<AttackSquad> attack_squad(std::uint8_t bot) const;
    bool experienced_cut_pressure_anchor(std::uint8_t bot) const;
    bool request_engagement(std::uint8_t hostile, std::uint8_t bot, std::uint8_t request_kind);
    bool release_engagement(std::uint8_t bot);
    std::expected<void, EngagementReservationError> advance_engagement_reservations(
        std::span<const CombatantSnapshot> combatants);
    bool request_execution_replan(std::uint8_t bot, const ObjectiveTarget& target);
    std::expected<bool, DirectorError> constrain_execution_capacity(std::uint8_t bot,
                                                                    const ObjectiveTarget& target,
                                                                    std::uint8_t limit);
    std::uint64_t assignment_count() const;
    std::uint64_t capacity_violation_count() const;
    TeamDirectorState state() const;

    std::expected<CutDamageObservation, CutLeaseError> observe_cut_damage(
        const PowerGridMatch& match, std::uint16_t socket) const;
    std::expected<AcceptedCutDamage, CutLeaseError> record_accepted_cut_damage(
        const CutDamageObservation& observation, std::uint32_t amount);

    // The bot world reads and writes these directly.
    const CutLease& cut_lease() const { return cut_lease_; }
    const CutLease& planning_lease() const { return planning_lease_; }
    std::optional<std::uint64_t> plan_tick() const { return plan_tick_; }
    void clear_plan_tick() { plan_tick_.reset(); }
    const std::array<AssignmentSlot, kDirectorBots>& assignments() const { return assignments_; }
    const std::array<RosterEntry, kDirectorBots>& roster() const { return roster_; }
    std::uint8_t roster_count() const { return roster_count_; }
    std::uint64_t stored_candidate_fingerprint() const { return candidate_fingerprint_; }
    std::uint64_t plan_revision() const { return plan_revision_; }
    std::uint8_t team() const { return team_; }
    std::span<const ExecutionCapacity> execution_capacities() const {
        return execution_capacities_;
    }
    EngagementReservations& engagements() { return engagements_; }
    const EngagementReservations& engagements() const { return engagements_; }

  private:
    struct PlanSteps;

    TeamDirector() = default;
    bool lease_blocks(const ObjectiveDirective& directive) const;
    bool cut_capacity_reached() const;
    // A roster bot still without an assignment in the plan being built.
    bool open_for_assignment(std::uint8_t bot) const;
    void fill(const PowerGridMatch& match, std::span<const PowerGridObjective> candidates,
              std::size_t index);
    std::uint8_t demand_of(const PowerGridMatch& match, const PowerGridObjective& candidate) const;

    CutLease cut_lease_{};
    CutLease planning_lease_{};
    std::optional<std::uint64_t> plan_tick_{};
    std::optional<std::uint64_t> plan_event_sequence_{};
    std::vector<CandidateState> candidate_states_{};
    std::vector<ExecutionCapacity> execution_capacities_{};
    EngagementReservations engagements_{};
    std::array<RosterEntry, kDirectorBots> roster_{};
    std::array<RosterEntry, kDirectorBots> current_roster_{};
    std::array<AssignmentSlot, kDirectorBots> assignments_{};
    std::array<AssignmentSlot, kDirectorBots> planned_assignments_{};
    std::array<ObjectiveTarget, kDirectorBots> recovery_rejections_{};
    std::uint64_t candidate_capacity_ = 0;
    std::uint64_t planning_tick_ = 0;
    std::uint64_t plan_revision_ = 0;
    std::uint64_t candidate_fingerprint_ = 0;
    std::uint64_t roster_hash_ = 0;
    std::uint8_t team_ = 0;
    bool designated_cut_present_ = false;
    std::uint8_t roster_count_ = 0;
    std::uint8_t current_roster_count_ = 0;
    std::uint8_t autonomous_cut_count_ = 0;
};

}  // namespace drav_simulation_ai
