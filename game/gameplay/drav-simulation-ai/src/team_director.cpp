// The team director: creation, the plan-reuse test, pilot feedback (rejections, capacity limits,
// engagement requests), squads, state and hashes. The plan search itself is in plan_search.cpp.

#include "drav_simulation_ai/team_director.h"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

#include "drav_simulation/power_grid/match_state.h"

namespace drav_simulation_ai {
namespace {

constexpr std::uint64_t kFnvOffset = 0x14650fb0739d0383ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Reduces a target to one number for capacity_hash. Recover needs both fields, so the team goes
// above the 16 socket bits: socket 12 and team 2 give 131084.
std::uint64_t target_payload(const ObjectiveTarget& target) {
    switch (target.kind) {
        case ObjectiveTargetKind::Expand:
        case ObjectiveTargetKind::DefendStructure:
        case ObjectiveTargetKind::Cut:
            return target.socket;
        case ObjectiveTargetKind::Recover:
            return target.socket + std::uint64_t{65536} * target.team;
        case ObjectiveTargetKind::DefendHangar:
        case ObjectiveTargetKind::AttackHangar:
        case ObjectiveTargetKind::ReservePatrol:
            return target.team;
        case ObjectiveTargetKind::None:
            return 0;
    }
    return 0;
}

// An empty slot yields the none target, so callers can compare slots without testing for an
// objective first.
ObjectiveTarget target_of(const AssignmentSlot& slot) {
    return slot.objective ? ObjectiveTarget::from(slot.objective->directive)
                          : ObjectiveTarget::none();
}

}  // namespace

std::string to_string(const DirectorError& error) {
    switch (error.kind) {
        case DirectorErrorKind::CutLease:
            return "team director cut lease: " + to_string(error.cut_lease);
        case DirectorErrorKind::ZeroCandidateCapacity:
            return "team director candidate capacity must be positive";
        case DirectorErrorKind::CandidateCapacityTooLarge:
            return fmt::format("team director candidate capacity exceeds {}", error.limit);
        case DirectorErrorKind::TooManyBots:
            return fmt::format("team director received {} bots; maximum is {}", error.count,
                               error.limit);
        case DirectorErrorKind::DuplicateBot:
            return fmt::format("team director received bot {} twice", error.bot);
        case DirectorErrorKind::TooManyCandidates:
            return fmt::format("team director received {} candidates for capacity {}", error.count,
                               error.limit);
        case DirectorErrorKind::UnknownObjectiveTarget:
            return "team director objective target " + to_debug_string(error.target) +
                   " is not in the match";
        case DirectorErrorKind::DuplicateObjectiveTarget:
            return "team director objective target " + to_debug_string(error.target) +
                   " is duplicated";
        case DirectorErrorKind::CounterOverflow:
            return "team director counter overflowed";
    }
    return "team director counter overflowed";
}

// Limit on unflagged cuts for a roster size, used by capacity_violation_count. Rosters of 1 to 3
// get 1, then 4, 5 and 6 get 2, 3 and 4, and larger ones get 5.
std::uint8_t cut_capacity(std::uint64_t roster_count) {
    if (roster_count == 0) return 0;
    if (roster_count <= 3) return 1;
    if (roster_count <= 6) return static_cast<std::uint8_t>(roster_count - 2);
    return 5;
}

// Lets needs_plan notice changed candidates without keeping a copy of them. The order of the list
// counts, so the same candidates in another order also lead to a new plan. Weight and designation
// enter only for cuts; a change to them on another objective goes unnoticed.
std::uint64_t candidate_fingerprint(std::span<const PowerGridObjective> candidates) {
    std::uint64_t h = kFnvOffset;
    for (const PowerGridObjective& candidate : candidates) {
        const ObjectiveDirective& d = candidate.directive;
        const bool cut = is_cut(d);
        h = h * kFnvPrime + static_cast<std::uint8_t>(objective_class(d));
        h = h * kFnvPrime + class_payload(d);
        h = h * kFnvPrime + candidate.priority;
        h = h * kFnvPrime + (cut && d.designated ? 1 : 0);
        h = h * kFnvPrime + (cut ? d.weight : 0);
        if (cut) {
            // Only stages 2 and 3 leave a mark; moving between other stages does not alter the
            // fingerprint.
            const std::uint8_t stage = cut_stage(d);
            h = h * kFnvPrime + (stage == 2 ? 1 : 0);
            h = h * kFnvPrime + (stage == 3 ? 1 : 0);
            h = h * kFnvPrime + (stage == 3 && d.designated ? 1 : 0);
        } else {
            // Equal to three steps that add zero, so a candidate of either sort advances the hash
            // by eight multiplications.
            h = h * kFnvPrime * kFnvPrime * kFnvPrime;
        }
    }
    return h;
}

// Empty slots are skipped, but the slot index is mixed in, so the same entry in another slot gives
// another hash.
std::uint64_t roster_hash(std::span<const RosterEntry, kDirectorBots> roster) {
    std::uint64_t h = 17;
    for (std::uint64_t i = 0; i < kDirectorBots; ++i) {
        const RosterEntry& entry = roster[i];
        if (!entry.present()) continue;
        // Two steps by 31 in one, since 961 is 31 * 31. From the starting 17, slot 2 with role 1
        // gives 16337 + 62 + 1 = 16400.
        h = h * 961 + 31 * i + static_cast<std::uint8_t>(entry.role);
        // Going through a signed 64-bit value extends the sign, so negative coordinates wrap in a
        // defined way.
        h = h * 31 + static_cast<std::uint64_t>(static_cast<std::int64_t>(entry.x));
        h = h * 31 + static_cast<std::uint64_t>(static_cast<std::int64_t>(entry.y));
    }
    return h;
}

// Depends on the order of the entries, which constrain_execution_capacity appends as targets are
// first limited.
std::uint64_t capacity_hash(std::span<const ExecutionCapacity> capacities) {
    std::uint64_t h = kFnvOffset;
    for (const ExecutionCapacity& capacity : capacities) {
        h = (h * kFnvPrime + target_payload(capacity.target)) * kFnvPrime + capacity.limit;
    }
    return h;
}

// Puts higher priority first, then lower class, then lower payload. The index settles what is
// left, so two different candidates never tie and a sort gives the same order each time.
bool mandatory_order(std::size_t index_a, const PowerGridObjective& a, std::size_t index_b,
                     const PowerGridObjective& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    const auto class_a = objective_class(a.directive);
    const auto class_b = objective_class(b.directive);
    if (class_a != class_b) return class_a < class_b;
    const std::uint64_t payload_a = class_payload(a.directive);
    const std::uint64_t payload_b = class_payload(b.directive);
    if (payload_a != payload_b) return payload_a < payload_b;
    return index_a < index_b;
}

// Packs the squad's identity into one number: the socket or hangar team in the low 16 bits, the
// hangar flag in bit 16 and the own team from bit 17 up. Team 1 attacking the hangar of team 2
// gives 2 + 65536 + 131072 = 196610. The flag keeps a hangar apart from a socket with the same
// number.
std::uint32_t AttackSquad::key() const {
    const bool hangar = target_.kind == ObjectiveTargetKind::AttackHangar;
    const std::uint32_t place = hangar ? target_.team : target_.socket;
    return place | (hangar ? 1U << 16 : 0U) | (std::uint32_t{team_} << 17);
}

// Lists the bots that share the target, raiders first, then guardians, then builders, by rising id
// within a role. The last field is the place in that list: guardian 0 and raider 3 come out as
// raider 3 at 0 and guardian 0 at 1. A bot has one role, so it appears at most once and out cannot
// overflow.
std::size_t AttackSquad::members(std::span<SquadMember, kDirectorBots> out) const {
    std::size_t count = 0;
    for (const BotRole role : {BotRole::Raider, BotRole::Guardian, BotRole::Builder}) {
        for (std::uint8_t bot = 0; bot < kDirectorBots; ++bot) {
            if (roster_[bot].role != role || target_of(assignments_[bot]) != target_) continue;
            out[count] = SquadMember{bot, role,
                                     static_cast<std::uint8_t>(std::min<std::size_t>(count, 255))};
            ++count;
        }
    }
    return count;
}

// Checks the capacity before allocating anything; it later also bounds how many execution limits
// the director can hold.
std::expected<TeamDirector, DirectorError> TeamDirector::create(std::uint8_t team,
                                                                std::uint64_t candidate_capacity) {
    if (candidate_capacity == 0) {
        return std::unexpected(DirectorError{DirectorErrorKind::ZeroCandidateCapacity});
    }
    if (candidate_capacity > kMaxCandidateCapacity) {
        DirectorError error{DirectorErrorKind::CandidateCapacityTooLarge};
        error.limit = kMaxCandidateCapacity;
        return std::unexpected(error);
    }
    TeamDirector director;
    director.candidate_states_.assign(candidate_capacity, CandidateState{});
    // constrain_execution_capacity refuses to grow past this size.
    director.execution_capacities_.reserve(candidate_capacity);
    director.candidate_capacity_ = candidate_capacity;
    director.team_ = team;
    return director;
}

// Tells whether the stored plan can still be used. It can while the roster matches the snapshots
// in role and position, the candidates have the same fingerprint and the plan is recent enough.
// Clearing plan_tick_, as several methods below do, forces a new plan whatever else matches.
bool TeamDirector::needs_plan(std::uint64_t tick, std::span<const BotSnapshot> snapshots,
                              std::span<const PowerGridObjective> candidates) const {
    if (!plan_tick_) return true;
    if (snapshots.size() != roster_count_) return true;
    // One bit per bot already seen. The size check alone would let a bot listed twice hide a
    // missing one.
    std::uint32_t seen = 0;
    for (const BotSnapshot& snapshot : snapshots) {
        assert(snapshot.bot < kDirectorBots && "bot ids are roster slots");
        const std::uint32_t bit = 1U << snapshot.bot;
        if ((seen & bit) != 0) return true;
        seen |= bit;
        const RosterEntry& entry = roster_[snapshot.bot];
        if (!entry.present() || entry.role != snapshot.role || entry.x != snapshot.x ||
            entry.y != snapshot.y) {
            return true;
        }
    }
    if (candidate_fingerprint(candidates) != candidate_fingerprint_) return true;
    // A plan made at tick 100 serves through tick 114 and is replaced at 115. A tick before the
    // plan also forces a new one, which keeps the subtraction from wrapping.
    return tick < *plan_tick_ || tick - *plan_tick_ > 14;
}

// Each bot remembers a single rejected target, the last one given to request_execution_replan; a
// newer rejection replaces it.
bool TeamDirector::recovery_rejected(std::uint8_t bot, const PowerGridObjective& objective) const {
    const ObjectiveTarget& rejected = recovery_rejections_.at(bot);
    return rejected.present() && rejected == ObjectiveTarget::from(objective.directive);
}

// An empty slot has the none target and so ends up without a squad, like any objective that is not
// an attack.
std::optional<AttackSquad> TeamDirector::attack_squad(std::uint8_t bot) const {
    const ObjectiveTarget target = target_of(assignments_.at(bot));
    if (target.kind != ObjectiveTargetKind::Cut &&
        target.kind != ObjectiveTargetKind::AttackHangar) {
        return std::nullopt;
    }
    return AttackSquad(assignments_, roster_, team_, target);
}

// True for a bot among the first three of its squad when at least two bots share the cut. With
// raider 4, guardian 1 and builders 0 and 2 the squad order is 4, 1, 0, 2, so bot 2 is not an
// anchor.
bool TeamDirector::experienced_cut_pressure_anchor(std::uint8_t bot) const {
    const AssignmentSlot& slot = assignments_.at(bot);
    if (slot.empty() || !is_cut(slot.objective->directive)) return false;
    const ObjectiveTarget target = target_of(slot);
    std::size_t n = 0;
    for (std::size_t other = 0; other < kDirectorBots; ++other) {
        if (roster_[other].present() && target_of(assignments_[other]) == target) ++n;
    }
    if (n < 2) return false;
    std::array<SquadMember, kDirectorBots> members{};
    const std::size_t count = AttackSquad(assignments_, roster_, team_, target).members(members);
    // The squad list covers three roles and may be shorter than n; taking the smaller number keeps
    // the loop on filled entries.
    const std::size_t anchors = std::min({n, std::size_t{3}, count});
    for (std::size_t i = 0; i < anchors; ++i) {
        if (members[i].bot == bot) return true;
    }
    return false;
}

// Records what the bot wants to engage and returns false only if it already holds a grant for that
// hostile. A grant for another hostile is dropped first, so an old grant never stands beside a
// request for a new target. The request is written in both cases.
bool TeamDirector::request_engagement(std::uint8_t hostile, std::uint8_t bot,
                                      std::uint8_t request_kind) {
    EngagementGrant& grant = engagements_.grants.at(bot);
    bool result = true;
    if (grant.granted) {
        if (grant.target == hostile) {
            result = false;
        } else {
            grant = EngagementGrant{};
        }
    }
    engagements_.requests[bot] = EngagementRequest{request_kind, hostile, bot};
    return result;
}

bool TeamDirector::release_engagement(std::uint8_t bot) {
    EngagementGrant& grant = engagements_.grants.at(bot);
    EngagementRequest& request = engagements_.requests[bot];
    // Has to be read before the two resets below. The result is true if there was neither a grant
    // nor an open request to give up.
    const bool idle = !grant.granted && request.pair_flag == 2;
    request.pair_flag = 2;
    grant = EngagementGrant{};
    return idle;
}

// Marks the target as rejected for this bot and forces a new plan. If the slot is empty or has
// moved on to another target, nothing changes and the result is false, so a late request cannot
// reject the newer assignment.
bool TeamDirector::request_execution_replan(std::uint8_t bot, const ObjectiveTarget& target) {
    const AssignmentSlot& slot = assignments_.at(bot);
    if (slot.empty() || target_of(slot) != target) return false;
    recovery_rejections_[bot] = target;
    plan_tick_.reset();
    return true;
}

// Lowers the number of bots a target may take and forces a new plan when that changes something.
// The limit is first capped by the slot's demand, and a stored limit only goes down: demand 4 with
// limit 2 stores 2, and a later limit of 3 returns false and keeps the plan. A target without an
// entry gets one even if the limit is not below the demand.
std::expected<bool, DirectorError> TeamDirector::constrain_execution_capacity(
    std::uint8_t bot, const ObjectiveTarget& target, std::uint8_t limit) {
    const AssignmentSlot& slot = assignments_.at(bot);
    if (slot.empty() || target_of(slot) != target || slot.demand == 0) return false;
    const std::uint8_t capped = std::min(slot.demand, limit);
    for (ExecutionCapacity& capacity : execution_capacities_) {
        if (capacity.target != target) continue;
        if (capped >= capacity.limit) return false;
        capacity.limit = capped;
        plan_tick_.reset();
        return true;
    }
    if (execution_capacities_.size() >= candidate_capacity_) {
        DirectorError error{DirectorErrorKind::TooManyCandidates};
        // Reports the size the list would have reached with this entry.
        error.count = candidate_capacity_ + 1;
        error.limit = candidate_capacity_;
        return std::unexpected(error);
    }
    execution_capacities_.push_back(ExecutionCapacity{target, capped});
    plan_tick_.reset();
    return true;
}

std::uint64_t TeamDirector::assignment_count() const {
    return static_cast<std::uint64_t>(
        std::count_if(assignments_.begin(), assignments_.end(),
                      [](const AssignmentSlot& slot) { return slot.objective.has_value(); }));
}

// Counts by slot, not by target: three bots on one target with a demand of 2 in each slot give
// three violations. Too many unflagged cuts add just one more, however large the excess.
std::uint64_t TeamDirector::capacity_violation_count() const {
    std::uint64_t violations = 0;
    std::uint64_t unflagged_cuts = 0;
    for (const AssignmentSlot& slot : assignments_) {
        if (!slot.objective) continue;
        if (is_unflagged_cut(slot.objective->directive)) ++unflagged_cuts;
        const ObjectiveTarget target = target_of(slot);
        const auto same = std::count_if(assignments_.begin(), assignments_.end(),
                                        [&](const AssignmentSlot& other) {
                                            return other.objective && target_of(other) == target;
                                        });
        if (static_cast<std::uint64_t>(same) > slot.demand) ++violations;
    }
    if (unflagged_cuts > cut_capacity(roster_count_)) ++violations;
    return violations;
}

// The execution limits go in as a hash computed on the spot, while the roster hash and candidate
// fingerprint are the stored ones.
TeamDirectorState TeamDirector::state() const {
    return TeamDirectorState{team_,
                             plan_tick_,
                             plan_event_sequence_,
                             plan_revision_,
                             candidate_fingerprint_,
                             roster_hash_,
                             capacity_hash(execution_capacities_),
                             cut_lease_,
                             engagements_.state()};
}

std::expected<void, EngagementReservationError> TeamDirector::advance_engagement_reservations(
    std::span<const CombatantSnapshot> combatants) {
    return engagements_.advance(team_, combatants);
}

std::expected<CutDamageObservation, CutLeaseError> TeamDirector::observe_cut_damage(
    const PowerGridMatch& match, std::uint16_t socket) const {
    // The socket must exist in the match before the network is asked about it.
    if (socket >= match.topology().socket_count()) {
        return std::unexpected(CutLeaseError{CutLeaseErrorKind::SocketNotInMatch, socket, 0, 0});
    }
    // The namespace is needed because the member function of the same name hides the free one.
    return drav_simulation_ai::observe_cut_damage(cut_lease_, match.tick(), match.network(),
                                                  socket);
}

std::expected<AcceptedCutDamage, CutLeaseError> TeamDirector::record_accepted_cut_damage(
    const CutDamageObservation& observation, std::uint32_t amount) {
    auto booked = drav_simulation_ai::record_accepted_cut_damage(cut_lease_, observation, amount);
    // Accepted damage clears the plan tick so that the next needs_plan asks for a new plan, unless
    // the block state is 2. Refused damage leaves the plan alone.
    if (booked && booked->block_state != 2) plan_tick_.reset();
    return booked;
}

}  // namespace drav_simulation_ai
