/*
 * Shares out enemy targets among the bots of one team, frame by frame. Requests collect between
 * calls, and advance checks the roster, turns the requests into grants and empties the request
 * table. A grant therefore lasts until the next successful advance, and a bot that wants to keep
 * it must ask again each time. A failed advance leaves requests, grants and frame counter
 * untouched.
 */
#include "drav_simulation_ai/engagement_reservations.h"

#include <cassert>
#include <limits>

namespace drav_simulation_ai {

std::string to_string(const EngagementReservationError& error) {
    switch (error.kind) {
        case EngagementReservationErrorKind::RosterTooLarge:
            return "engagement roster contains " + std::to_string(error.count) +
                   " combatants; maximum is 24";
        case EngagementReservationErrorKind::DuplicateCombatant:
            return "engagement roster contains combatant " + std::to_string(error.slot) + " twice";
        case EngagementReservationErrorKind::FrameCounterOverflow:
            return "engagement reservation frame counter overflowed";
    }
    return "engagement reservation frame counter overflowed";
}

std::expected<void, EngagementReservationError> EngagementReservations::advance(
    std::uint8_t own_team, std::span<const CombatantSnapshot> combatants) {
    if (combatants.size() > kSlots) {
        EngagementReservationError error{EngagementReservationErrorKind::RosterTooLarge};
        error.count = combatants.size();
        return std::unexpected(error);
    }
    // Team 2 marks an empty row in the table, so no real team may use that number.
    constexpr std::uint8_t kAbsent = 2;
    std::array<CombatantSnapshot, kSlots> table{};
    for (CombatantSnapshot& entry : table)
        entry.team = kAbsent;
    for (const CombatantSnapshot& c : combatants) {
        // The slot is used as an index right below, and builds with NDEBUG drop this check, so
        // callers must keep to the range.
        assert(c.slot < kSlots && "combatant slots are player indices below 24");
        if (table[c.slot].team != kAbsent) {
            EngagementReservationError error{EngagementReservationErrorKind::DuplicateCombatant};
            error.slot = c.slot;
            return std::unexpected(error);
        }
        table[c.slot] = c;
    }
    if (frame_counter == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(
            EngagementReservationError{EngagementReservationErrorKind::FrameCounterOverflow});
    ++frame_counter;

    const auto eligible = [&](const EngagementRequest& request, std::uint8_t target) {
        if (request.pair_flag == 2 || request.target != target) return false;
        // The remainder keeps this access inside the table until the next line rejects a requester
        // out of range.
        const CombatantSnapshot& attacker = table[request.requester % kSlots];
        return request.requester < kSlots && attacker.team == own_team && attacker.active;
    };
    std::array<EngagementGrant, kSlots> next{};
    for (std::uint8_t target = 0; target < kSlots; ++target) {
        if (table[target].team == kAbsent || table[target].team == own_team) continue;
        // A target takes one attacker, or two if any eligible request carries pair flag 1. Lower
        // slots are served first: if 3, 5 and 9 ask and only 9 sets the flag, 3 and 5 get the
        // grants.
        std::size_t allowance = 1;
        for (const EngagementRequest& request : requests) {
            if (request.pair_flag == 1 && eligible(request, target)) allowance = 2;
        }
        for (std::size_t slot = 0; slot < kSlots && allowance > 0; ++slot) {
            if (!eligible(requests[slot], target)) continue;
            next[slot] = EngagementGrant{true, target};
            --allowance;
        }
    }
    grants = next;
    // Pair flag 2 marks a request as empty, which eligible and state both rely on.
    requests.fill(EngagementRequest{2, 0, 0});
    return {};
}

EngagementReservationState EngagementReservations::state() const {
    EngagementReservationState s{frame_counter, 0, 0};
    for (const EngagementGrant& g : grants)
        s.grants += g.granted ? 1 : 0;
    for (const EngagementRequest& r : requests)
        s.pending_requests += r.pair_flag != 2 ? 1 : 0;
    return s;
}

}  // namespace drav_simulation_ai
