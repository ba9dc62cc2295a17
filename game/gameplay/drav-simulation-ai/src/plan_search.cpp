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

constexpr std::int64_t kOutOfMatchScore = -4611686018427387904LL;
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
            const std::size_t side = static_cast<std::uint8_t>(d.hangar);
            assert(side < topology.hangars().size() && "objective sides name a hangar");
            return topology.hangars()[side].root.value;
        }
    }
    return UINT64_MAX;
}

std::uint64_t full_integrity(const drav_simulation::power_grid::PowerGridRules& rules,
                             PowerGridStructureKind kind) {
    return kind == PowerGridStructureKind::Relay ? rules.relay_health : rules.power_core_health;
}

std::int64_t manhattan(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
    const std::uint64_t dx = static_cast<std::uint64_t>(std::llabs(std::int64_t{ax} - bx));
    const std::uint64_t dy = static_cast<std::uint64_t>(std::llabs(std::int64_t{ay} - by));
    return static_cast<std::int64_t>(std::min<std::uint64_t>(kDistanceCap, dx + dy));
}

bool mandatory(const PowerGridObjective& candidate) {
    const ObjectiveDirective& d = candidate.directive;
    if (is_designated_cut(d)) return true;
    if (d.kind == ObjectiveKind::Expand || d.kind == ObjectiveKind::Recover) return true;
    return !is_cut(d) && candidate.priority >= 95;
}

}  // namespace

bool TeamDirector::lease_blocks(const ObjectiveDirective& directive) const {
    return is_unflagged_cut(directive) && planning_lease_.block &&
           planning_lease_.block->socket == directive.socket.value &&
           planning_tick_ < planning_lease_.block->until;
}

bool TeamDirector::cut_capacity_reached() const {
    return autonomous_cut_count_ >= cut_capacity(current_roster_count_);
}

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
                demand = n == 0 ? 0 : (n <= 2 ? 1 : std::min(n - 2, limit));
            } else {
                demand = cut_stage(d) == 3 ? 0 : cut_capacity(n);
            }
            break;
    }
    const ObjectiveTarget target = ObjectiveTarget::from(d);
    for (const ExecutionCapacity& capacity : execution_capacities_) {
        if (capacity.target == target) demand = std::min<std::uint64_t>(demand, capacity.limit);
    }
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(demand, 255));
}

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
    state.role_mask |= static_cast<std::uint8_t>(1U << (static_cast<std::uint8_t>(entry.role) & 7));
}

bool TeamDirector::open_for_assignment(std::uint8_t bot) const {
    return current_roster_.at(bot).present() && !planned_assignments_[bot].objective;
}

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
        if (!best_bot || s > best_score) {
            best_bot = bot;
            best_score = s;
        }
    }
    if (!best_bot) return;
    accept(*best_bot, candidate, index, best_score,
           is_designated_cut(candidate.directive) ? AssignmentMode::DesignatedCut
                                                  : AssignmentMode::Mandatory);
}

void TeamDirector::fill(const PowerGridMatch& match, std::span<const PowerGridObjective> candidates,
                        std::size_t index) {
    const CandidateState& state = candidate_states_[index];
    const ObjectiveDirective& d = candidates[index].directive;
    while (state.assigned < state.demand && !lease_blocks(d) &&
           !(is_unflagged_cut(d) && cut_capacity_reached())) {
        const std::uint8_t before = state.assigned;
        assign_best(match, candidates, index);
        if (state.assigned == before) return;
    }
}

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
        bool settled = manhattan(entry.x, entry.y, held_spec.x, held_spec.z) > distance + 120;
        if (settled && cut_stage(committed->directive) == 3) {
            const auto shield = network.relay_shield(held);
            if (shield &&
                shield->status != drav_simulation::power_grid::RelayShieldStatus::NotRelay) {
                settled = shield->relay_shield_health == 0 ||
                          shield->relay_shield_health >= rules.relay_shield_health;
            }
        }
        if (settled && held_state.structure) {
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
        if ((state.role_mask & role_bit) == 0) company += 15000;
        if (state.assigned >= 1) company += 40000;
    } else {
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
                urgency = 5000;
            } else {
                std::int64_t full =
                    static_cast<std::int64_t>(full_integrity(rules, *target_state.structure));
                std::int64_t current = target_state.health;
                if (cut_stage(d) == 3) {
                    full += rules.relay_shield_health;
                    current += target_state.relay_shield_health;
                }
                assert(full != 0 && "full integrities are positive");
                urgency = std::max<std::int64_t>(full - current, 0) * 30000 / full;
            }
            break;
        case ObjectiveKind::DefendStructure:
            if (target_state.structure) {
                const auto full =
                    static_cast<std::int64_t>(full_integrity(rules, *target_state.structure));
                assert(full != 0 && "full integrities are positive");
                urgency = std::max<std::int64_t>(full - target_state.health, 0) * 5000 / full;
            }
            break;
        case ObjectiveKind::AttackHangar: {
            const PhysicalSide side = d.hangar;
            const std::int64_t full = rules.hangar_health;
            const std::int64_t capture = rules.capture_ticks;
            assert(full != 0 && capture != 0 && "hangar integrity and capture requirement");
            const std::int64_t progress = match.capture_state(side).progress_ticks;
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
        extras += std::int64_t{d.weight} * 350 + (cut_stage(d) == 2 ? 9000 : 0);
        if (d.designated && cut_stage(d) == 3) extras += 12000;
    }
    const std::int64_t lease =
        !designated_cut_present_ && is_unflagged_cut(d) && planning_lease_.anchor &&
                *planning_lease_.anchor == d.socket.value && planning_lease_.damage != 0
            ? 60000
            : 0;
    const std::int64_t affinity = kAffinity[static_cast<std::uint8_t>(entry.role) % 3]
                                           [static_cast<std::uint8_t>(objective_class(d))];
    return affinity + urgency + std::int64_t{objective.priority} * 1000 + extras + company +
           continuity + lease - distance;
}

std::expected<void, DirectorError> TeamDirector::plan(
    const PowerGridMatch& match, std::span<const BotSnapshot> snapshots,
    std::span<const PowerGridObjective> candidates) {
    const PowerGridTopology& topology = match.topology();
    // 1–2: the candidates.
    if (candidates.size() > candidate_capacity_) {
        DirectorError error{DirectorErrorKind::TooManyCandidates};
        error.count = candidates.size();
        error.limit = candidate_capacity_;
        return std::unexpected(error);
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const ObjectiveTarget target = ObjectiveTarget::from(candidates[i].directive);
        if (target_socket(topology, candidates[i].directive) >= topology.socket_count()) {
            DirectorError error{DirectorErrorKind::UnknownObjectiveTarget};
            error.target = target;
            return std::unexpected(error);
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (ObjectiveTarget::from(candidates[j].directive) == target) {
                DirectorError error{DirectorErrorKind::DuplicateObjectiveTarget};
                error.target = target;
                return std::unexpected(error);
            }
        }
    }
    // 3–4: the roster.
    if (snapshots.size() > kDirectorBots) {
        DirectorError error{DirectorErrorKind::TooManyBots};
        error.count = snapshots.size();
        error.limit = kDirectorBots;
        return std::unexpected(error);
    }
    std::array<RosterEntry, kDirectorBots> roster{};
    for (const BotSnapshot& snapshot : snapshots) {
        assert(snapshot.bot < kDirectorBots && "bot ids are roster slots");
        if (roster[snapshot.bot].present()) {
            DirectorError error{DirectorErrorKind::DuplicateBot};
            error.bot = snapshot.bot;
            return std::unexpected(error);
        }
        roster[snapshot.bot] = RosterEntry{snapshot.x, snapshot.y, snapshot.role};
    }
    // 5.
    if (plan_revision_ == UINT64_MAX) return std::unexpected(DirectorError{});
    // 6.
    current_roster_ = roster;
    current_roster_count_ = static_cast<std::uint8_t>(snapshots.size());
    planning_tick_ = match.tick();
    designated_cut_present_ =
        std::any_of(candidates.begin(), candidates.end(),
                    [](const PowerGridObjective& c) { return is_designated_cut(c.directive); });
    // 7: the dominant autonomous cut of the committed plan, then the renewal.
    std::optional<std::uint16_t> dominant;
    std::uint64_t dominant_count = 0;
    for (const AssignmentSlot& slot : assignments_) {
        if (!slot.objective || !is_unflagged_cut(slot.objective->directive)) continue;
        const std::uint16_t socket = slot.objective->directive.socket.value;
        std::uint64_t count = 0;
        for (const AssignmentSlot& other : assignments_) {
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
    auto renewed = renew_cut_lease(cut_lease_, match, candidates, dominant, !snapshots.empty());
    if (!renewed) {
        DirectorError error{DirectorErrorKind::CutLease};
        error.cut_lease = renewed.error();
        return std::unexpected(error);
    }
    planning_lease_ = *renewed;
    // 8–9.
    planned_assignments_.fill(AssignmentSlot{});
    std::fill(candidate_states_.begin(), candidate_states_.end(), CandidateState{});
    autonomous_cut_count_ = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        candidate_states_[i].demand = demand_of(match, candidates[i]);
    }

    const auto first_in_order = [&](auto&& wanted) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!wanted(i)) continue;
            if (!best || mandatory_order(i, candidates[i], *best, candidates[*best])) best = i;
        }
        return best;
    };

    // 10: the hangar assault, after the defences more urgent than it.
    const auto assault = first_in_order(
        [&](std::size_t i) { return candidates[i].directive.kind == ObjectiveKind::AttackHangar; });
    if (assault) {
        const std::uint16_t assault_priority = candidates[*assault].priority;
        while (const auto defence = first_in_order([&](std::size_t i) {
                   const ObjectiveKind kind = candidates[i].directive.kind;
                   return candidate_states_[i].processed == 0 &&
                          (kind == ObjectiveKind::DefendStructure ||
                           kind == ObjectiveKind::DefendHangar) &&
                          candidates[i].priority > assault_priority;
               })) {
            candidate_states_[*defence].processed = 1;
            assign_best(match, candidates, *defence);
        }
        fill(match, candidates, *assault);
    }
    // 11: mandatory objectives.
    for (std::size_t round = 0; round < candidates.size(); ++round) {
        const auto next = first_in_order([&](std::size_t i) {
            return candidate_states_[i].processed == 0 && mandatory(candidates[i]);
        });
        if (!next) break;
        candidate_states_[*next].processed = 1;
        assign_best(match, candidates, *next);
    }
    // 12: the leased cut, or the cut up its supply chain while the anchor stands behind a shield.
    if (!designated_cut_present_ && planning_lease_.confirmed && planning_lease_.anchor &&
        !candidates.empty()) {
        std::uint16_t s = *planning_lease_.anchor;
        const PowerGridNetwork& network = match.network();
        for (std::size_t step = 0; step < topology.socket_count(); ++step) {
            const auto found = std::find_if(
                candidates.begin(), candidates.end(), [&](const PowerGridObjective& c) {
                    return is_unflagged_cut(c.directive) && c.directive.socket.value == s;
                });
            if (found == candidates.end()) break;
            if (cut_stage(found->directive) == 3) {
                const auto parent = supply_parent(network, s);
                if (parent && *parent != s) {
                    s = *parent;
                    continue;
                }
            }
            fill(match, candidates, static_cast<std::size_t>(found - candidates.begin()));
            break;
        }
    }
    // 13: best pair, rescanned after every acceptance.
    while (true) {
        std::optional<std::uint8_t> best_bot;
        std::size_t best_index = 0;
        std::int64_t best_score = 0;
        for (std::uint8_t bot = 0; bot < kDirectorBots; ++bot) {
            if (!open_for_assignment(bot)) continue;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                const PowerGridObjective& candidate = candidates[i];
                const CandidateState& state = candidate_states_[i];
                if (state.assigned >= state.demand || lease_blocks(candidate.directive) ||
                    (is_unflagged_cut(candidate.directive) && cut_capacity_reached()) ||
                    recovery_rejected(bot, candidate)) {
                    continue;
                }
                const std::int64_t s = score(match, bot, candidate, i);
                bool better = !best_bot || s > best_score;
                if (best_bot && s == best_score) {
                    const PowerGridObjective& held = candidates[best_index];
                    const auto class_a = objective_class(candidate.directive);
                    const auto class_b = objective_class(held.directive);
                    if (candidate.priority != held.priority) {
                        better = candidate.priority > held.priority;
                    } else if (class_a != class_b) {
                        better = class_a < class_b;
                    } else {
                        better = class_payload(candidate.directive) < class_payload(held.directive);
                    }
                }
                if (better) {
                    best_bot = bot;
                    best_index = i;
                    best_score = s;
                }
            }
        }
        if (!best_bot) break;
        const ObjectiveDirective& d = candidates[best_index].directive;
        const AssignmentMode mode =
            d.kind == ObjectiveKind::ReservePatrol
                ? AssignmentMode::ReservePatrol
                : (is_designated_cut(d) ? AssignmentMode::DesignatedCut : AssignmentMode::Scored);
        accept(*best_bot, candidates[best_index], best_index, best_score, mode);
    }
    // 14: revisions and modes.
    for (std::size_t bot = 0; bot < kDirectorBots; ++bot) {
        const AssignmentSlot& committed = assignments_[bot];
        AssignmentSlot& planned = planned_assignments_[bot];
        bool bump = true;
        if (same_target(committed.objective, planned.objective)) {
            if (planned.objective) {
                const ObjectiveDirective& d = planned.objective->directive;
                planned.mode = d.kind == ObjectiveKind::ReservePatrol
                                   ? AssignmentMode::ReservePatrol
                                   : (is_designated_cut(d) ? AssignmentMode::DesignatedCut
                                                           : AssignmentMode::Kept);
            }
            bump = planned.mode != committed.mode;
        }
        if (bump && committed.revision == UINT64_MAX) return std::unexpected(DirectorError{});
        planned.revision = committed.revision + (bump ? 1 : 0);
    }
    // 15: commit.
    assignments_ = planned_assignments_;
    roster_ = current_roster_;
    roster_count_ = current_roster_count_;
    cut_lease_ = planning_lease_;
    ++plan_revision_;
    plan_tick_ = match.tick();
    plan_event_sequence_ = match.last_command_sequence();
    candidate_fingerprint_ = candidate_fingerprint(candidates);
    roster_hash_ = roster_hash(roster_);
    recovery_rejections_.fill(ObjectiveTarget::none());
    return {};
}

}  // namespace drav_simulation_ai
