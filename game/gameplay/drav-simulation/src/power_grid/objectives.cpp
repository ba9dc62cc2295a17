// Team objectives: what is worth doing on the grid right now, in a fixed, sorted order.

#include "drav_simulation/power_grid/objectives.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "drav_simulation/power_grid/match_state.h"
#include "exact_math.h"

namespace drav_simulation::power_grid {

namespace {

using ErrorKind = ObjectiveBufferErrorKind;

// Sort key: rank, socket, hangar.
std::tuple<std::uint8_t, std::uint16_t, std::uint8_t> key_of(const PowerGridObjective& objective) {
    // Unused fields are filled with the largest value of their type, so tuples of different kinds
    // stay comparable. Priority is not part of the key: a Cut at 98 still sorts behind an Expand
    // at 70, because rank 2 follows rank 0.
    const ObjectiveDirective& d = objective.directive;
    const std::uint8_t hangar = static_cast<std::uint8_t>(d.hangar);
    switch (d.kind) {
        case ObjectiveKind::Expand:
            return {0, d.socket.value, 255};
        case ObjectiveKind::DefendStructure:
            return {1, d.socket.value, 255};
        case ObjectiveKind::DefendHangar:
            // Shares rank 1 with DefendStructure; the 65535 in the socket place puts the hangar
            // behind the structures on lower-numbered sockets.
            return {1, 65535, hangar};
        case ObjectiveKind::Cut:
            return {2, d.socket.value, 255};
        case ObjectiveKind::Recover:
            return {3, d.socket.value, hangar};
        case ObjectiveKind::AttackHangar:
            return {4, 65535, hangar};
        case ObjectiveKind::ReservePatrol:
            return {5, 65535, hangar};
    }
    // Reached only when kind holds a value outside the cases above; it then sorts like
    // ReservePatrol.
    return {5, 65535, hangar};
}

// Tuples compare field by field from the left. The comparison is strict, so equal keys are not
// less in either direction, and both sorting steps below rely on that to keep their order.
bool key_less(const PowerGridObjective& a, const PowerGridObjective& b) {
    return key_of(a) < key_of(b);
}

// Length of the runs that insertion sort prepares and also the first merge width. Both loops in
// sort() must use the same value, or merge would be handed runs that are not sorted yet.
constexpr std::size_t kInsertionRun = 16;

// Sorts [first, last) in place. An empty range starts at first instead of first + 1, so no pointer
// past the end is formed and the loop does not run.
void insertion_sort(PowerGridObjective* first, PowerGridObjective* last) {
    for (PowerGridObjective* i = first + (first == last ? 0 : 1); i < last; ++i) {
        // Copied out because the shifting below overwrites this slot.
        const PowerGridObjective value = *i;
        PowerGridObjective* j = i;
        // Stops at an equal key, so a later entry never moves ahead of an earlier one with the
        // same key.
        while (j > first && key_less(value, *(j - 1))) {
            *j = *(j - 1);
            --j;
        }
        *j = value;
    }
}

// Stable merge of [a, a_end) and [b, b_end) into out: on equal keys the left run goes first.
void merge(const PowerGridObjective* a, const PowerGridObjective* a_end,
           const PowerGridObjective* b, const PowerGridObjective* b_end, PowerGridObjective* out) {
    // Takes from b only when its head is strictly smaller. out must not overlap either input,
    // which is why sort() alternates between two arrays.
    while (a < a_end && b < b_end)
        *out++ = key_less(*b, *a) ? *b++ : *a++;
    // At least one run is used up by now, so at most one of these two copies moves anything. When
    // b is empty from the start, this simply carries a over.
    out = std::copy(a, a_end, out);
    std::copy(b, b_end, out);
}

}  // namespace

// Each message reads only the fields that belong to its kind: maximum, required with actual, or
// capacity. An error built for one kind must therefore fill in the matching fields.
std::string to_string(const ObjectiveBufferError& error) {
    switch (error.kind) {
        case ErrorKind::ZeroCapacity:
            return "power-grid objective capacity must be positive";
        case ErrorKind::CapacityExceeded:
            return fmt::format("power-grid objective capacity exceeds {}", error.maximum);
        case ErrorKind::InsufficientCapacity:
            return fmt::format("power-grid objective buffer needs {} entries but owns {}",
                               error.required, error.actual);
        case ErrorKind::ProjectionOverflow:
            return fmt::format("power-grid objective projection exceeded its proven {}-entry bound",
                               error.capacity);
    }
    return "power-grid objective capacity must be positive";
}

std::expected<PowerGridObjectiveBuffer, ObjectiveBufferError> PowerGridObjectiveBuffer::create(
    std::size_t capacity) {
    if (capacity == 0)
        return std::unexpected(ObjectiveBufferError{.kind = ErrorKind::ZeroCapacity});
    if (capacity > kMaxObjectiveCapacity) {
        return std::unexpected(ObjectiveBufferError{.kind = ErrorKind::CapacityExceeded,
                                                    .maximum = kMaxObjectiveCapacity});
    }
    PowerGridObjectiveBuffer buffer;
    // The requested limit is stored separately because reserve() may allocate more than asked, so
    // the vector's own capacity cannot serve as the limit.
    buffer.capacity_ = capacity;
    buffer.entries_.reserve(capacity);
    // Resized, not just reserved, because sort() writes to the scratch elements through a raw
    // pointer and they must already exist.
    buffer.scratch_.resize(capacity);
    return buffer;
}

std::expected<void, ObjectiveBufferError> PowerGridObjectiveBuffer::push(
    PowerGridObjective objective) {
    // Checked before the append, so entries_ stays within its reservation and never reallocates
    // here. It also keeps the entry count within the scratch size that sort() depends on.
    if (entries_.size() >= capacity_) {
        return std::unexpected(
            ObjectiveBufferError{.kind = ErrorKind::ProjectionOverflow, .capacity = capacity_});
    }
    entries_.push_back(objective);
    return {};
}

void PowerGridObjectiveBuffer::sort() {
    // Bottom-up merge sort through the reserved scratch space: stable like std::stable_sort,
    // without the heap buffer that std::stable_sort takes.
    const std::size_t n = entries_.size();
    PowerGridObjective* data = entries_.data();
    // Cuts the entries into sorted runs of 16, the last possibly shorter: 40 entries give runs of
    // 16, 16 and 8. Up to 16 entries are fully sorted after this loop and skip the merging.
    for (std::size_t at = 0; at < n; at += kInsertionRun) {
        insertion_sort(data + at, data + std::min(at + kInsertionRun, n));
    }
    PowerGridObjective* from = data;
    PowerGridObjective* to = scratch_.data();
    // Each pass doubles the run length and writes all n entries to the other array, after which
    // the arrays swap roles. With 40 entries, width 16 merges the first two runs and carries the 8
    // over, then width 32 merges 32 with 8.
    for (std::size_t width = kInsertionRun; width < n; width *= 2) {
        for (std::size_t at = 0; at < n; at += 2 * width) {
            // Clamping to n lets the last pair have a short or empty right run, which merge
            // handles as a plain copy.
            const std::size_t mid = std::min(at + width, n);
            const std::size_t end = std::min(at + 2 * width, n);
            merge(from + at, from + mid, from + mid, from + end, to + at);
        }
        std::swap(from, to);
    }
    // After an odd number of passes the result sits in scratch and must be copied back: 20 entries
    // take one pass and need the copy, 40 take two and do not.
    if (from != data) std::copy(from, from + n, data);
}

// An empty, cooled relay socket next to the team's powered grid.
bool PowerGridMatch::recoverable(SocketIndex socket, Team team) const {
    // Apart from the Relay requirement, these are the conditions of an Expand objective. A
    // recoverable socket would therefore qualify for both kinds, and project_objectives has to
    // keep them apart.
    const SocketState& state = network_.socket(socket);
    return topology().socket(socket).kind == PowerGridSocketKind::Relay && !state.owner &&
           !state.structure && state.cooldown_ticks == 0 &&
           network_.has_powered_neighbour(socket, team);
}

std::optional<PhysicalSide> PowerGridMatch::own_hangar(Team team) const {
    // Side A is tested first, so a team owning both hangars gets A. Health plays no part: a hangar
    // at zero health is still returned while its owner matches.
    if (network_.hangar(PhysicalSide::A).owner == team) return PhysicalSide::A;
    if (network_.hangar(PhysicalSide::B).owner == team) return PhysicalSide::B;
    return std::nullopt;
}

bool PowerGridMatch::enemy_threatens(Team team, std::int32_t x, std::int32_t z) const {
    // Only active ships of another team count, and distance is measured in the x/z plane, so
    // height makes no difference. The search ends at the first match.
    return std::any_of(fleet_.ships().begin(), fleet_.ships().end(), [&](const ShipState& ship) {
        return ship.active && ship.team != team &&
               exact::distance_sq_within(ship.position.x, ship.position.z, x, z,
                                         topology().defence_alert_radius());
    });
}

std::expected<void, ObjectiveBufferError> PowerGridMatch::append_defence_objectives(
    Team team, std::optional<PhysicalSide> own, PowerGridObjectiveBuffer& buffer) const {
    const auto sockets = network_.sockets();
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const SocketIndex index{static_cast<std::uint16_t>(i)};
        const PowerGridSocketSpec& spec = topology().socket(index);
        const SocketState& state = sockets[i];
        // Skips hangar roots, which are covered by the hangar objective below, and sockets without
        // a living structure of this team.
        if (spec.kind == PowerGridSocketKind::HangarRoot || state.owner != team ||
            !state.structure || state.health == 0) {
            continue;
        }
        if (!enemy_threatens(team, spec.x, spec.z)) continue;
        const bool relay = *state.structure == PowerGridStructureKind::Relay;
        // The shield enters both the current and the full total, or neither, so a relay without an
        // eligible shield is not rated as damaged for lacking it.
        const bool shielded = relay && state.relay_shield_eligible;
        // Widened to 64 bits before adding, which leaves room for the multiplications by permille
        // below.
        const std::uint64_t current =
            static_cast<std::uint64_t>(state.health) + (shielded ? state.relay_shield_health : 0);
        const std::uint64_t full =
            static_cast<std::uint64_t>(relay ? rules_.relay_health : rules_.power_core_health) +
            (shielded ? rules_.relay_shield_health : 0);
        // Compares current / full with the permille threshold by cross-multiplying, so no fraction
        // is rounded away. With a threshold of 500 and a full total of 400, a current total of 200
        // gives 200000 <= 200000 and priority 105, while 201 gives 95.
        const std::uint16_t priority =
            current * 1000 <= static_cast<std::uint64_t>(rules_.defence_alert_permille) * full ? 105
                                                                                               : 95;
        if (auto pushed = buffer.push({priority, ObjectiveDirective::defend_structure(index)});
            !pushed) {
            return pushed;
        }
    }
    if (!own) return {};
    const HangarState& hangar = network_.hangar(*own);
    // Zero means that the hangar needs no defence objective; it is tested after the switch.
    std::uint16_t priority = 0;
    // Zero health decides the priority alone, without asking for the defence state.
    if (hangar.health == 0) {
        priority = 105;
    } else {
        switch (network_.hangar_defence(*own, tick_)) {
            case HangarDefence::Vulnerable:
                priority = 85;
                break;
            // An exposed hangar is reported only while an active enemy ship is near its root
            // socket; otherwise priority stays zero.
            case HangarDefence::Exposed: {
                const PowerGridSocketSpec& root = topology().socket(topology().hangar(*own).root);
                if (enemy_threatens(team, root.x, root.z)) priority = 105;
                break;
            }
            case HangarDefence::Fortified:
                break;
        }
    }
    if (priority == 0) return {};
    return buffer.push({priority, ObjectiveDirective::defend_hangar(*own)});
}

std::expected<std::span<const PowerGridObjective>, ObjectiveBufferError>
PowerGridMatch::project_objectives(Team team, PowerGridObjectiveBuffer& buffer) const {
    // Upper bound on the pushes below. A socket yields at most one of DefendStructure, Cut,
    // Recover or Expand, since their ownership conditions exclude each other and Expand skips what
    // Recover took. A hangar yields at most two, DefendHangar and ReservePatrol, or else one
    // AttackHangar. With 12 sockets and 2 hangars that makes 16. A new kind of objective must be
    // added to this sum.
    const std::size_t required = topology().socket_count() + 2 * topology().hangars().size();
    if (buffer.capacity() < required) {
        return std::unexpected(ObjectiveBufferError{.kind = ErrorKind::InsufficientCapacity,
                                                    .required = required,
                                                    .actual = buffer.capacity()});
    }
    // Cleared before the completion test, so a finished match gives an empty list instead of the
    // previous projection. The capacity error above leaves the old entries in place.
    buffer.clear();
    if (complete_) return buffer.entries();

    const auto push = [&buffer](std::uint16_t priority, ObjectiveDirective directive) {
        return buffer.push(PowerGridObjective{priority, directive});
    };
    // Zero health makes a hangar open whatever its defence state; being merely Vulnerable does
    // not.
    const auto open = [&](PhysicalSide side) {
        return network_.hangar(side).health == 0 ||
               network_.hangar_defence(side, tick_) == HangarDefence::Exposed;
    };
    for (const PhysicalSide side : {PhysicalSide::A, PhysicalSide::B}) {
        if (network_.hangar(side).owner != team && open(side)) {
            if (auto pushed = push(100, ObjectiveDirective::attack_hangar(side)); !pushed) {
                return std::unexpected(pushed.error());
            }
        }
    }

    const std::optional<PhysicalSide> own = own_hangar(team);
    // Set when the recover scan ran: the root whose empty relay neighbours it claimed.
    std::optional<SocketIndex> recover_root;
    if (own) {
        if (network_.hangar_defence(*own, tick_) != HangarDefence::Fortified) {
            const SocketIndex root = topology().hangar(*own).root;
            // Set even if no neighbour turns out to be recoverable. The Expand branch below uses
            // it to recognise sockets that belong to this scan.
            recover_root = root;
            // Edges are never duplicated, so each neighbour comes up once.
            for (const EdgeIndex edge : topology().incident_edges(root)) {
                const SocketIndex candidate = topology().neighbour(root, edge);
                if (!recoverable(candidate, team)) continue;
                if (auto pushed = push(90, ObjectiveDirective::recover(candidate, *own)); !pushed) {
                    return std::unexpected(pushed.error());
                }
            }
        }
    }
    if (auto defence = append_defence_objectives(team, own, buffer); !defence) {
        return std::unexpected(defence.error());
    }
    if (own) {
        // Pushed whenever the team owns a hangar, at the lowest priority used here, so such a team
        // has at least one objective while the match runs.
        if (auto pushed = push(10, ObjectiveDirective::reserve_patrol(*own)); !pushed) {
            return std::unexpected(pushed.error());
        }
    }

    // The team dominates when it holds at least 80 % of the buildable sockets.
    std::uint64_t buildable = 0;
    std::uint64_t held = 0;
    const auto sockets = network_.sockets();
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (topology().sockets()[i].kind == PowerGridSocketKind::HangarRoot) continue;
        ++buildable;
        if (sockets[i].owner == team && sockets[i].structure && sockets[i].health > 0) ++held;
    }
    // Integer form of the 80 % test: of 11 buildable sockets, 8 give 8000 against 8800 and fail, 9
    // give 9000 and pass. Without the first condition, a grid with no buildable sockets would
    // count as dominated.
    const bool dominant = buildable > 0 && held * 1000 >= buildable * 800;
    const TacticalDesignation& designation = designations_[team_number(team)];

    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const SocketIndex index{static_cast<std::uint16_t>(i)};
        const PowerGridSocketSpec& spec = topology().socket(index);
        if (spec.kind == PowerGridSocketKind::HangarRoot) continue;
        const SocketState& state = sockets[i];
        if (state.owner && *state.owner != team && state.structure && state.health > 0) {
            const Team enemy = *state.owner;
            // Counts what a cut would affect: one for a relay itself, plus one for each powered
            // neighbour of the same enemy.
            std::uint32_t links = spec.kind == PowerGridSocketKind::Relay ? 1 : 0;
            for (const EdgeIndex edge : topology().incident_edges(index)) {
                const SocketState& neighbour = network_.socket(topology().neighbour(index, edge));
                if (neighbour.owner == enemy && neighbour.powered) ++links;
            }
            // Capped before narrowing to 8 bits. A relay with two powered neighbours has 3 links
            // and weight 6; six links would give 12 and are held to 10.
            const auto weight = static_cast<std::uint8_t>(std::min<std::uint32_t>(2 * links, 10));
            CutStatus status = CutStatus::PowerCore;
            if (*state.structure == PowerGridStructureKind::Relay) {
                // Shield eligibility is tested before power, so a powered relay with an eligible
                // shield is Screened, not Exposed.
                status = state.relay_shield_eligible ? CutStatus::ScreenedRelay
                         : state.powered             ? CutStatus::ExposedRelay
                                                     : CutStatus::UnpoweredRelay;
            }
            // The flag must be tested along with the socket, because a withdrawn designation keeps
            // its socket value.
            const bool designated = designation.designated && designation.socket == index;
            std::uint16_t priority = 0;
            // The first match wins: the team's designation outranks dominance, and dominance gives
            // the remaining targets the same 96 whatever their status.
            if (designated) {
                priority = 98;
            } else if (dominant) {
                priority = 96;
            } else if (status == CutStatus::ExposedRelay) {
                priority = 93;
            } else if (!state.powered) {
                priority = 80;
            } else {
                // Left for powered power cores and powered screened relays. Weight runs from 0 to
                // 10, so the result stays within 82 to 92, above unpowered targets and below
                // exposed relays.
                priority = static_cast<std::uint16_t>(82 + weight);
            }
            if (auto pushed =
                    push(priority, ObjectiveDirective::cut(index, weight, status, designated));
                !pushed) {
                return std::unexpected(pushed.error());
            }
        } else if (!state.owner && !state.structure && state.cooldown_ticks == 0 &&
                   network_.has_powered_neighbour(index, team) &&
                   !(recover_root && recoverable(index, team) &&
                     topology().adjacent(index, *recover_root))) {
            // Relays next to the root were already pushed as Recover when that scan ran, and the
            // condition above keeps them from appearing twice. With no hangar or a fortified one
            // the scan does not run, and the same relays arrive here as Expand.
            if (auto pushed = push(70, ObjectiveDirective::expand(index)); !pushed) {
                return std::unexpected(pushed.error());
            }
        }
    }
    // Replaces the push order with the fixed key order. The error returns above leave before this
    // step, so after a failure the buffer may hold a partial, unsorted list.
    buffer.sort();
    return buffer.entries();
}

}  // namespace drav_simulation::power_grid
