// The team plan search: input checks, lease renewal, demands, the hangar assault, mandatory
// objectives, the leased cut, the best-pair greedy, revisions and the commit.

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "drav_simulation/power_grid/match_state.h"
#include "drav_simulation_ai/team_director.h"

namespace drav_simulation_ai {
namespace {

using drav_simulation::power_grid::PhysicalSide;
using drav_simulation::power_grid::PowerGridNetwork;
using drav_simulation::power_grid::PowerGridStructureKind;
using drav_simulation::power_grid::PowerGridTopology;
using drav_simulation::power_grid::SocketIndex;
using drav_simulation::power_grid::Team;

// This is minus 2 to the power 62, far below what the terms in score add up to. It is returned by
// itself for a target outside the topology or the network.
constexpr std::int64_t kOutOfMatchScore = -4611686018427387904LL;
// Distance costs one point per unit up to this cap, so it can outweigh at most 20 steps of
// priority at 1000 points each.
constexpr std::int64_t kDistanceCap = 20000;

// Role affinity by role (builder, raider, guardian) and class.
constexpr std::int64_t kAffinity[3][6] = {
    {10000, 4000, 1000, 12000, 0, 6000},
    {2000, 4000, 10000, 0, 12000, 3000},
    {5000, 12000, 4000, 8000, 3000, 14000},
};

// The socket the objective is played at: its own, or the root of the hangar on its side.
std::uint64_t target_socket(const PowerGridTopology& topology, const ObjectiveDirective& d) {
    switch (d.kind) {
        case ObjectiveKind::Expand:
        case ObjectiveKind::DefendStructure:
        case ObjectiveKind::Cut:
        case ObjectiveKind::Recover:
            return d.socket.value;
        case ObjectiveKind::AttackHangar:
        case ObjectiveKind::DefendHangar:
        case ObjectiveKind::ReservePatrol: {
            // The side's number is the index into the hangars.
            const std::size_t side = static_cast<std::uint8_t>(d.hangar);
            assert(side < topology.hangars().size() && "objective sides name a hangar");
            return topology.hangars()[side].root.value;
        }
    }
    // A kind outside the cases gets an index that fails each socket_count bound, both in
    // check_candidates and in score.
    return UINT64_MAX;
}

// Anything that is not a relay is measured against the power core's health.
std::uint64_t full_integrity(const drav_simulation::power_grid::PowerGridRules& rules,
                             PowerGridStructureKind kind) {
    return kind == PowerGridStructureKind::Relay ? rules.relay_health : rules.power_core_health;
}

// Widened to 64 bits before subtracting, so coordinates at opposite ends of the range cannot
// overflow. From (0, 0) to (15000, 9000) the sum of 24000 is cut to 20000.
std::int64_t manhattan(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
    const std::uint64_t dx = static_cast<std::uint64_t>(std::llabs(std::int64_t{ax} - bx));
    const std::uint64_t dy = static_cast<std::uint64_t>(std::llabs(std::int64_t{ay} - by));
    return static_cast<std::int64_t>(std::min<std::uint64_t>(kDistanceCap, dx + dy));
}

// Designated cuts, expansions and recoveries count whatever their priority. Other cuts never do,
// even at 95 or more; they are left to the lease and the pair search.
bool mandatory(const PowerGridObjective& candidate) {
    const ObjectiveDirective& d = candidate.directive;
    if (is_designated_cut(d)) return true;
    if (d.kind == ObjectiveKind::Expand || d.kind == ObjectiveKind::Recover) return true;
    return !is_cut(d) && candidate.priority >= 95;
}

}  // namespace

// Works on the planning tick and planning lease, so begin and renew_lease must have run. The block
// ends when the tick reaches until, and designated cuts ignore it.
bool TeamDirector::lease_blocks(const ObjectiveDirective& directive) const {
    return is_unflagged_cut(directive) && planning_lease_.block &&
           planning_lease_.block->socket == directive.socket.value &&
           planning_tick_ < planning_lease_.block->until;
}

// The count runs over the whole plan, so autonomous cuts on different sockets draw on one shared
// capacity.
bool TeamDirector::cut_capacity_reached() const {
    return autonomous_cut_count_ >= cut_capacity(current_roster_count_);
}

// Gives the number of bots the candidate may take, from the roster count that begin has set. The
// result is fixed for the plan, while the assigned count grows towards it.
std::uint8_t TeamDirector::demand_of(const PowerGridMatch& match,
                                     const PowerGridObjective& candidate) const {
    const ObjectiveDirective& d = candidate.directive;
    const std::uint64_t n = current_roster_count_;
    std::uint64_t demand = 0;
    switch (d.kind) {
        case ObjectiveKind::Expand:
            demand = 1;
            break;
        case ObjectiveKind::DefendStructure:
        case ObjectiveKind::DefendHangar:
        case ObjectiveKind::Recover:
            demand = 2;
            break;
        case ObjectiveKind::AttackHangar:
        case ObjectiveKind::ReservePatrol:
            demand = n;
            break;
        case ObjectiveKind::Cut:
            if (d.designated) {
                const std::uint64_t limit =
                    std::max<std::uint64_t>(1, match.rules().designated_cut_squad_limit);
                // Two bots are held back once the roster allows it. With a limit of 3, a roster of
                // 2 gives 1, 3 gives min(1, 3) = 1, and 6 gives min(4, 3) = 3.
                demand = n == 0 ? 0 : (n <= 2 ? 1 : std::min(n - 2, limit));
            } else {
                // A stage 3 cut takes no bots itself; assign_leased_cut moves on to its supply
                // parent instead.
                demand = cut_stage(d) == 3 ? 0 : cut_capacity(n);
            }
            break;
    }
    const ObjectiveTarget target = ObjectiveTarget::from(d);
    for (const ExecutionCapacity& capacity : execution_capacities_) {
        // An execution capacity can lower the demand but not raise it.
        if (capacity.target == target) demand = std::min<std::uint64_t>(demand, capacity.limit);
    }
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(demand, 255));
}

// Both assign_best and the pair search record their choice here, which keeps the slot, the
// candidate's count, the cut count and the role mask in step. It checks no limits: the caller must
// already know that the bot is free and the candidate still open. The revision follows later, in
// revise.
void TeamDirector::accept(std::uint8_t bot, const PowerGridObjective& objective, std::size_t index,
                          std::int64_t score, AssignmentMode mode) {
    CandidateState& state = candidate_states_[index];
    planned_assignments_.at(bot) = AssignmentSlot{score, 0, objective, state.demand, mode};
    if (state.assigned != 255) ++state.assigned;
    if (is_unflagged_cut(objective.directive) && autonomous_cut_count_ != 255) {
        ++autonomous_cut_count_;
    }
    const RosterEntry& entry = current_roster_[bot];
    assert(entry.present() && "accepted bot belongs to roster");
    // Masking with 7 keeps the bit inside the eight-bit mask. score reads the mask to reward a
    // role the squad does not have yet.
    state.role_mask |= static_cast<std::uint8_t>(1U << (static_cast<std::uint8_t>(entry.role) & 7));
}

bool TeamDirector::open_for_assignment(std::uint8_t bot) const {
    return current_roster_.at(bot).present() && !planned_assignments_[bot].objective;
}

// Gives the candidate at most one more bot, the best scoring free one. It does nothing when the
// demand is met, the lease blocks the cut, the cut capacity is used up or no bot is available.
void TeamDirector::assign_best(const PowerGridMatch& match,
                               std::span<const PowerGridObjective> candidates, std::size_t index) {
    const PowerGridObjective& candidate = candidates[index];
    const CandidateState& state = candidate_states_[index];
    if (state.assigned >= state.demand) return;
    if (lease_blocks(candidate.directive)) return;
    if (is_unflagged_cut(candidate.directive) && cut_capacity_reached()) return;
    std::optional<std::uint8_t> best_bot;
    std::int64_t best_score = 0;
    for (std::uint8_t bot = 0; bot < kDirectorBots; ++bot) {
        if (!open_for_assignment(bot) || recovery_rejected(bot, candidate)) {
            continue;
        }
        const std::int64_t s = score(match, bot, candidate, index);
        // Strictly greater, so between equal scores the lower bot id stays. The first free bot is
        // taken whatever its score.
        if (!best_bot || s > best_score) {
            best_bot = bot;
            best_score = s;
        }
    }
    if (!best_bot) return;
    // fill comes through here as well, so bots of the hangar assault and the leased cut are also
    // marked Mandatory.
    accept(*best_bot, candidate, index, best_score,
           is_designated_cut(candidate.directive) ? AssignmentMode::DesignatedCut
                                                  : AssignmentMode::Mandatory);
}

// Adds bots one at a time so that each score sees the squad as it stands after the previous pick.
void TeamDirector::fill(const PowerGridMatch& match, std::span<const PowerGridObjective> candidates,
                        std::size_t index) {
    const CandidateState& state = candidate_states_[index];
    const ObjectiveDirective& d = candidates[index].directive;
    while (state.assigned < state.demand && !lease_blocks(d) &&
           !(is_unflagged_cut(d) && cut_capacity_reached())) {
        const std::uint8_t before = state.assigned;
        assign_best(match, candidates, index);
        // No bot could be added and none will be on another round, so without this exit the loop
        // would not end. The state is a reference, so accept's increment shows up here.
        if (state.assigned == before) return;
    }
}

// Adds up points for role, urgency, priority, squad, continuity and lease, less the distance. The
// squad terms depend on the bots accepted so far, so a score holds only until the next accept.
std::int64_t TeamDirector::score(const PowerGridMatch& match, std::uint8_t bot,
                                 const PowerGridObjective& objective, std::size_t index) const {
    const PowerGridTopology& topology = match.topology();
    const PowerGridNetwork& network = match.network();
    const auto& rules = match.rules();
    const ObjectiveDirective& d = objective.directive;
    const std::uint64_t t = target_socket(topology, d);
    if (t >= topology.socket_count() || t >= network.socket_count()) return kOutOfMatchScore;
    const auto& target_spec = topology.socket(SocketIndex{static_cast<std::uint16_t>(t)});
    const auto& target_state = network.socket(SocketIndex{static_cast<std::uint16_t>(t)});

    const RosterEntry& entry = current_roster_.at(bot);
    assert(entry.present() && "scored bot belongs to roster");
    const std::int64_t distance = manhattan(entry.x, entry.y, target_spec.x, target_spec.z);

    // Continuity: the committed target, or a better cut than the committed one.
    std::int64_t continuity = 0;
    const std::optional<PowerGridObjective>& committed = assignments_[bot].objective;
    if (same_target(committed, objective)) {
        continuity = 18000;
    } else if (is_cut(d) && committed && is_cut(committed->directive) &&
               committed->directive.socket != d.socket &&
               committed->directive.socket.value < topology.socket_count() &&
               committed->directive.socket.value < network.socket_count()) {
        const SocketIndex held = committed->directive.socket;
        const auto& held_spec = topology.socket(held);
        const auto& held_state = network.socket(held);
        // A bot may swap its cut for another and keep the continuity bonus, but only if the held
        // one is clearly farther away. With the new target at distance 1000, the held one must be
        // beyond 1120.
        bool settled = manhattan(entry.x, entry.y, held_spec.x, held_spec.z) > distance + 120;
        if (settled && cut_stage(committed->directive) == 3) {
            const auto shield = network.relay_shield(held);
            if (shield &&
                shield->status != drav_simulation::power_grid::RelayShieldStatus::NotRelay) {
                // A partly drained shield means work in progress, which should not be given up; an
                // empty or full one does not tie the bot.
                settled = shield->relay_shield_health == 0 ||
                          shield->relay_shield_health >= rules.relay_shield_health;
            }
        }
        if (settled && held_state.structure) {
            // The same rule for the structure: only at zero or full health can the bot move on
            // with its bonus.
            settled = held_state.health == 0 ||
                      held_state.health >= full_integrity(rules, *held_state.structure);
        }
        // The field query walks every socket: asked last.
        if (settled && match.friendly_field(team_ == 0 ? Team::A : Team::B, entry.x, entry.y)) {
            continuity = 18000;
        }
    }

    const CandidateState& state = candidate_states_[index];
    const bool squad_kind = is_cut(d) || d.kind == ObjectiveKind::AttackHangar;
    std::int64_t company = 0;
    if (squad_kind) {
        const std::uint8_t role_bit =
            static_cast<std::uint8_t>(1U << (static_cast<std::uint8_t>(entry.role) & 7));
        // The first bot of a squad gets 15000 for its new role. The next gets 55000 with a role
        // still absent from it, or 40000 with one already there, so a squad is completed before
        // another is opened.
        if ((state.role_mask & role_bit) == 0) company += 15000;
        if (state.assigned >= 1) company += 40000;
    } else {
        // Every bot already there costs 2500, so a third defender scores 5000 less than the first
        // would.
        company = -2500 * std::int64_t{state.assigned};
    }

    std::int64_t urgency = 0;
    switch (d.kind) {
        case ObjectiveKind::Expand:
        case ObjectiveKind::Recover:
            urgency = target_state.construction_permille;
            break;
        case ObjectiveKind::Cut:
            if (!target_state.structure) {
                // A flat value, because without a structure there is no health to take a share of.
                urgency = 5000;
            } else {
                std::int64_t full =
                    static_cast<std::int64_t>(full_integrity(rules, *target_state.structure));
                std::int64_t current = target_state.health;
                if (cut_stage(d) == 3) {
                    // For stage 3 the shield counts on both sides of the fraction. With health
                    // 1000 of 1000 and shield 200 of 500, full is 1500 and current 1200.
                    full += rules.relay_shield_health;
                    current += target_state.relay_shield_health;
                }
                assert(full != 0 && "full integrities are positive");
                // Scales the lost share to 30000: 600 lost of 1000 gives 18000. The lower bound of
                // 0 covers health above the full value.
                urgency = std::max<std::int64_t>(full - current, 0) * 30000 / full;
            }
            break;
        case ObjectiveKind::DefendStructure:
            if (target_state.structure) {
                const auto full =
                    static_cast<std::int64_t>(full_integrity(rules, *target_state.structure));
                assert(full != 0 && "full integrities are positive");
                // As for cuts, but the scale ends at 5000, so half the health lost gives 2500.
                urgency = std::max<std::int64_t>(full - target_state.health, 0) * 5000 / full;
            }
            break;
        case ObjectiveKind::AttackHangar: {
            const PhysicalSide side = d.hangar;
            const std::int64_t full = rules.hangar_health;
            const std::int64_t capture = rules.capture_ticks;
            assert(full != 0 && capture != 0 && "hangar integrity and capture requirement");
            const std::int64_t progress = match.capture_state(side).progress_ticks;
            // Lost health gives up to 3500 and capture progress up to 1500. With 400 of 1000
            // health left and 30 of 120 capture ticks, that is 2100 + 375 = 2475. Progress beyond
            // the requirement is capped.
            urgency = (full - std::int64_t{network.hangar(side).health}) * 3500 / full +
                      std::min<std::int64_t>(1000, progress * 1000 / capture) * 1500 / 1000;
            break;
        }
        case ObjectiveKind::DefendHangar:
        case ObjectiveKind::ReservePatrol:
            break;
    }

    std::int64_t extras = 0;
    if (is_cut(d)) {
        // A weight of 10 adds 3500; the stage 2 bonus equals nine steps of priority.
        extras += std::int64_t{d.weight} * 350 + (cut_stage(d) == 2 ? 9000 : 0);
        if (d.designated && cut_stage(d) == 3) extras += 12000;
    }
    // The bonus, worth 60 steps of priority, holds bots on the lease's anchor once the lease
    // records damage. A designated cut anywhere among the candidates turns it off.
    const std::int64_t lease =
        !designated_cut_present_ && is_unflagged_cut(d) && planning_lease_.anchor &&
                *planning_lease_.anchor == d.socket.value && planning_lease_.damage != 0
            ? 60000
            : 0;
    // The remainder keeps the row inside the table's three roles. The column is the class number,
    // which has to stay below 6.
    const std::int64_t affinity = kAffinity[static_cast<std::uint8_t>(entry.role) % 3]
                                           [static_cast<std::uint8_t>(objective_class(d))];
    return affinity + urgency + std::int64_t{objective.priority} * 1000 + extras + company +
           continuity + lease - distance;
}

namespace {

// Between equal scores: the higher priority, then the lower objective class, then the lower
// class payload.
bool wins_tie(const PowerGridObjective& candidate, const PowerGridObjective& held) {
    // If all three keys are equal the answer is false, so the pair already held stays.
    const auto class_a = objective_class(candidate.directive);
    const auto class_b = objective_class(held.directive);
    if (candidate.priority != held.priority) return candidate.priority > held.priority;
    if (class_a != class_b) return class_a < class_b;
    return class_payload(candidate.directive) < class_payload(held.directive);
}

// Reserve patrols and designated cuts keep their own mode however they were chosen; otherwise
// applies to the rest, Scored for new pairs and Kept for unchanged ones.
AssignmentMode scored_mode(const ObjectiveDirective& d, AssignmentMode otherwise) {
    if (d.kind == ObjectiveKind::ReservePatrol) return AssignmentMode::ReservePatrol;
    return is_designated_cut(d) ? AssignmentMode::DesignatedCut : otherwise;
}

}  // namespace

// The plan search in its steps: the candidates' and the roster's checks, the planning state and
// the cut lease's renewal, the demands, the hangar assault, the mandatory objectives, the leased
// cut, the best-pair greedy, then the revisions and the commit.
struct TeamDirector::PlanSteps {
    TeamDirector& director;
    const PowerGridMatch& match;
    std::span<const BotSnapshot> snapshots;
    std::span<const PowerGridObjective> candidates;
    // Must stay declared after match: members are initialised in declaration order, and this one
    // reads match.
    const PowerGridTopology& topology = match.topology();
    // Filled here first, so refused snapshots do not touch the director's own roster.
    std::array<RosterEntry, kDirectorBots> roster{};

    struct PairChoice {
        std::uint8_t bot = 0;
        std::size_t index = 0;
        std::int64_t score = 0;
    };

    std::expected<void, DirectorError> check_candidates() const;
    std::expected<void, DirectorError> take_roster();
    void begin();
    std::optional<std::uint16_t> dominant_cut() const;
    std::expected<void, DirectorError> renew_lease();
    void reset_demands();
    template <class Wanted>
    std::optional<std::size_t> first_in_order(Wanted&& wanted) const;
    void assign_hangar_assault();
    void assign_mandatory();
    void assign_leased_cut();
    bool open_to(std::uint8_t bot, std::size_t index) const;
    std::optional<PairChoice> best_pair() const;
    void assign_best_pairs();
    std::expected<void, DirectorError> revise();
    void commit();
};

// Runs before anything in the director changes. The count is bounded because later steps index
// candidate_states_ by the candidate's position.
std::expected<void, DirectorError> TeamDirector::PlanSteps::check_candidates() const {
    if (candidates.size() > director.candidate_capacity_) {
        DirectorError error{DirectorErrorKind::TooManyCandidates};
        error.count = candidates.size();
        error.limit = director.candidate_capacity_;
        return std::unexpected(error);
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const ObjectiveTarget target = ObjectiveTarget::from(candidates[i].directive);
        if (target_socket(topology, candidates[i].directive) >= topology.socket_count()) {
            DirectorError error{DirectorErrorKind::UnknownObjectiveTarget};
            error.target = target;
            return std::unexpected(error);
        }
        // Compares with the earlier candidates only, which meets each pair once. Targets are then
        // unique, so a socket's cut or a hangar's assault cannot collect two separate demands.
        for (std::size_t j = 0; j < i; ++j) {
            if (ObjectiveTarget::from(candidates[j].directive) == target) {
                DirectorError error{DirectorErrorKind::DuplicateObjectiveTarget};
                error.target = target;
                return std::unexpected(error);
            }
        }
    }
    return {};
}

// Places each snapshot in the slot of its bot id, so the order of the snapshots has no influence
// on the plan. Ids must be below kDirectorBots.
std::expected<void, DirectorError> TeamDirector::PlanSteps::take_roster() {
    if (snapshots.size() > kDirectorBots) {
        DirectorError error{DirectorErrorKind::TooManyBots};
        error.count = snapshots.size();
        error.limit = kDirectorBots;
        return std::unexpected(error);
    }
    for (const BotSnapshot& snapshot : snapshots) {
        assert(snapshot.bot < kDirectorBots && "bot ids are roster slots");
        if (roster[snapshot.bot].present()) {
            DirectorError error{DirectorErrorKind::DuplicateBot};
            error.bot = snapshot.bot;
            return std::unexpected(error);
        }
        roster[snapshot.bot] = RosterEntry{snapshot.x, snapshot.y, snapshot.role};
    }
    return {};
}

// Sets what the later steps read: demand_of needs the roster count, lease_blocks the tick, and the
// lease bonus the designated cut flag. These are working fields; the committed plan stays as it is
// until commit.
void TeamDirector::PlanSteps::begin() {
    director.current_roster_ = roster;
    director.current_roster_count_ = static_cast<std::uint8_t>(snapshots.size());
    director.planning_tick_ = match.tick();
    director.designated_cut_present_ =
        std::any_of(candidates.begin(), candidates.end(),
                    [](const PowerGridObjective& c) { return is_designated_cut(c.directive); });
}

// The committed plan's autonomous cut whose socket the most cut assignments share; a tie goes to
// the lower socket.
std::optional<std::uint16_t> TeamDirector::PlanSteps::dominant_cut() const {
    std::optional<std::uint16_t> dominant;
    std::uint64_t dominant_count = 0;
    for (const AssignmentSlot& slot : director.assignments_) {
        if (!slot.objective || !is_unflagged_cut(slot.objective->directive)) continue;
        const std::uint16_t socket = slot.objective->directive.socket.value;
        std::uint64_t count = 0;
        for (const AssignmentSlot& other : director.assignments_) {
            // Designated cuts on the socket add to its count, although a socket is only put
            // forward by an unflagged one.
            if (other.objective && is_cut(other.objective->directive) &&
                other.objective->directive.socket.value == socket) {
                ++count;
            }
        }
        if (count > dominant_count || (count == dominant_count && dominant && socket < *dominant)) {
            dominant = socket;
            dominant_count = count;
        }
    }
    return dominant;
}

std::expected<void, DirectorError> TeamDirector::PlanSteps::renew_lease() {
    // The last argument tells whether the team has any bots in this plan.
    auto renewed =
        renew_cut_lease(director.cut_lease_, match, candidates, dominant_cut(), !snapshots.empty());
    if (!renewed) {
        DirectorError error{DirectorErrorKind::CutLease};
        error.cut_lease = renewed.error();
        return std::unexpected(error);
    }
    // Only the planning copy is set here. cut_lease_ takes it over in commit, so a plan that fails
    // later does not store the renewed lease.
    director.planning_lease_ = *renewed;
    return {};
}

// Wipes assignments, counts, role masks and processed marks of the previous run before computing
// demands. It has to follow begin, since the demands depend on the roster count.
void TeamDirector::PlanSteps::reset_demands() {
    director.planned_assignments_.fill(AssignmentSlot{});
    std::fill(director.candidate_states_.begin(), director.candidate_states_.end(),
              CandidateState{});
    director.autonomous_cut_count_ = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        director.candidate_states_[i].demand = director.demand_of(match, candidates[i]);
    }
}

// The first wanted candidate in the mandatory order.
template <class Wanted>
std::optional<std::size_t> TeamDirector::PlanSteps::first_in_order(Wanted&& wanted) const {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!wanted(i)) continue;
        // Each wanted candidate is compared with the best so far; the positions are passed too,
        // along with the candidates.
        if (!best || mandatory_order(i, candidates[i], *best, candidates[*best])) best = i;
    }
    return best;
}

// The hangar assault is filled after the defences more urgent than it.
void TeamDirector::PlanSteps::assign_hangar_assault() {
    // Without an assault among the candidates this step does nothing, and the defences wait for
    // the later steps.
    const auto assault = first_in_order(
        [&](std::size_t i) { return candidates[i].directive.kind == ObjectiveKind::AttackHangar; });
    if (!assault) return;
    const std::uint16_t assault_priority = candidates[*assault].priority;
    while (const auto defence = first_in_order([&](std::size_t i) {
               const ObjectiveKind kind = candidates[i].directive.kind;
               return director.candidate_states_[i].processed == 0 &&
                      (kind == ObjectiveKind::DefendStructure ||
                       kind == ObjectiveKind::DefendHangar) &&
                      candidates[i].priority > assault_priority;
           })) {
        // Marked before the attempt, so the loop ends even if no bot can be found. The mark also
        // keeps assign_mandatory from visiting this defence again.
        director.candidate_states_[*defence].processed = 1;
        director.assign_best(match, candidates, *defence);
    }
    // The assault's demand is the whole roster unless an execution capacity lowers it, so few or
    // no bots may remain for the steps after it.
    director.fill(match, candidates, *assault);
}

void TeamDirector::PlanSteps::assign_mandatory() {
    // Each mandatory candidate gets one try for one bot, in order, so that none is filled up while
    // another still waits. Demand beyond the first bot is left to the pair search.
    for (std::size_t round = 0; round < candidates.size(); ++round) {
        const auto next = first_in_order([&](std::size_t i) {
            return director.candidate_states_[i].processed == 0 && mandatory(candidates[i]);
        });
        if (!next) break;
        director.candidate_states_[*next].processed = 1;
        director.assign_best(match, candidates, *next);
    }
}

// The leased cut, or the cut up its supply chain while the anchor stands behind a shield.
void TeamDirector::PlanSteps::assign_leased_cut() {
    const CutLease& lease = director.planning_lease_;
    // A designated cut takes precedence over the lease, and an unconfirmed lease reserves no bots.
    if (director.designated_cut_present_ || !lease.confirmed || !lease.anchor ||
        candidates.empty()) {
        return;
    }
    std::uint16_t s = *lease.anchor;
    const PowerGridNetwork& network = match.network();
    // The bound ends the walk even if the supply parents form a ring.
    for (std::size_t step = 0; step < topology.socket_count(); ++step) {
        const auto found =
            std::find_if(candidates.begin(), candidates.end(), [&](const PowerGridObjective& c) {
                return is_unflagged_cut(c.directive) && c.directive.socket.value == s;
            });
        // A socket on the way that has no unflagged cut among the candidates ends the walk without
        // an assignment.
        if (found == candidates.end()) break;
        // For example, an anchor at socket 9 in stage 3 with parent 5 leads to socket 5; if that
        // cut is not in stage 3, its squad is filled.
        if (cut_stage(found->directive) == 3) {
            const auto parent = supply_parent(network, s);
            if (parent && *parent != s) {
                s = *parent;
                continue;
            }
        }
        // A stage 3 cut with no parent to move to also arrives here, but its demand of 0 means
        // that no bot is assigned.
        director.fill(match, candidates, static_cast<std::size_t>(found - candidates.begin()));
        break;
    }
}

// The candidate still takes this bot: it wants more bots, no lease or cut capacity holds it back
// and the bot's recovery did not reject it.
bool TeamDirector::PlanSteps::open_to(std::uint8_t bot, std::size_t index) const {
    const PowerGridObjective& candidate = candidates[index];
    const CandidateState& state = director.candidate_states_[index];
    // These gates match the ones in assign_best, so a change to one belongs in both.
    return !(state.assigned >= state.demand || director.lease_blocks(candidate.directive) ||
             (is_unflagged_cut(candidate.directive) && director.cut_capacity_reached()) ||
             director.recovery_rejected(bot, candidate));
}

// The best scoring open bot and candidate pair.
std::optional<TeamDirector::PlanSteps::PairChoice> TeamDirector::PlanSteps::best_pair() const {
    std::optional<std::uint8_t> best_bot;
    std::size_t best_index = 0;
    std::int64_t best_score = 0;
    for (std::uint8_t bot = 0; bot < kDirectorBots; ++bot) {
        if (!director.open_for_assignment(bot)) continue;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!open_to(bot, i)) continue;
            const PowerGridObjective& candidate = candidates[i];
            const std::int64_t s = director.score(match, bot, candidate, i);
            bool better = !best_bot || s > best_score;
            // For the same candidate wins_tie is false, so between two equally good bots the lower
            // id keeps the pair.
            if (best_bot && s == best_score) better = wins_tie(candidate, candidates[best_index]);
            if (better) {
                best_bot = bot;
                best_index = i;
                best_score = s;
            }
        }
    }
    if (!best_bot) return std::nullopt;
    return PairChoice{*best_bot, best_index, best_score};
}

// The best pair is accepted and the pairs rescanned until none is left.
void TeamDirector::PlanSteps::assign_best_pairs() {
    // All pairs are scored again after each accept, because it changes the squad terms, the
    // remaining demand and the cut capacity. Each round uses up one free bot, so the loop ends
    // after at most kDirectorBots rounds.
    while (const auto pair = best_pair()) {
        const PowerGridObjective& objective = candidates[pair->index];
        director.accept(pair->bot, objective, pair->index, pair->score,
                        scored_mode(objective.directive, AssignmentMode::Scored));
    }
}

// A bot's revision moves on when its target or its mode changed.
std::expected<void, DirectorError> TeamDirector::PlanSteps::revise() {
    for (std::size_t bot = 0; bot < kDirectorBots; ++bot) {
        const AssignmentSlot& committed = director.assignments_[bot];
        AssignmentSlot& planned = director.planned_assignments_[bot];
        bool bump = true;
        if (same_target(committed.objective, planned.objective)) {
            if (planned.objective) {
                // An unchanged target turns Scored or Mandatory into Kept. The first plan that
                // keeps it therefore still moves the revision, and the following ones leave it
                // alone.
                planned.mode = scored_mode(planned.objective->directive, AssignmentMode::Kept);
            }
            bump = planned.mode != committed.mode;
        }
        // Leaves before the counter could wrap; the committed assignments are still untouched at
        // this point.
        if (bump && committed.revision == UINT64_MAX) return std::unexpected(DirectorError{});
        // The revision continues from the committed slot even if the bot has lost its objective,
        // so it does not go backwards.
        planned.revision = committed.revision + (bump ? 1 : 0);
    }
    return {};
}

// Makes the planned state the committed one. No step here reports an error, so the checks have to
// come before it.
void TeamDirector::PlanSteps::commit() {
    director.assignments_ = director.planned_assignments_;
    director.roster_ = director.current_roster_;
    director.roster_count_ = director.current_roster_count_;
    director.cut_lease_ = director.planning_lease_;
    ++director.plan_revision_;
    director.plan_tick_ = match.tick();
    director.plan_event_sequence_ = match.last_command_sequence();
    director.candidate_fingerprint_ = candidate_fingerprint(candidates);
    // Taken from roster_, so it must come after that field has been assigned.
    director.roster_hash_ = roster_hash(director.roster_);
    // The rejections were consulted while scoring this plan and do not carry over into the next.
    director.recovery_rejections_.fill(ObjectiveTarget::none());
}

// Runs the steps in a fixed order in which earlier ones get first pick of the bots: assault,
// mandatory, leased cut, then the best pairs. A refusal at any check returns before commit, so the
// assignments, lease and plan revision of the last good plan stay in force.
std::expected<void, DirectorError> TeamDirector::plan(
    const PowerGridMatch& match, std::span<const BotSnapshot> snapshots,
    std::span<const PowerGridObjective> candidates) {
    PlanSteps steps{*this, match, snapshots, candidates};
    if (auto checked = steps.check_candidates(); !checked) return checked;
    if (auto taken = steps.take_roster(); !taken) return taken;
    // Tested before the work begins, because commit increments this counter without a check of its
    // own.
    if (plan_revision_ == UINT64_MAX) return std::unexpected(DirectorError{});
    steps.begin();
    if (auto renewed = steps.renew_lease(); !renewed) return renewed;
    steps.reset_demands();
    steps.assign_hangar_assault();
    steps.assign_mandatory();
    steps.assign_leased_cut();
    steps.assign_best_pairs();
    if (auto revised = steps.revise(); !revised) return revised;
    steps.commit();
    return {};
}

}  // namespace drav_simulation_ai
