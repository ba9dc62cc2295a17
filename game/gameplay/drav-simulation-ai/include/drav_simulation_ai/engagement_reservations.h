#pragma once
// A team's engagement reservations: which hostile each of its bots holds a grant for, and the
// requests made since the last advance. The team director writes requests and releases; the
// bot world advances the table once a tick and grants at most two bots per hostile.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace drav_simulation_ai {

struct EngagementGrant {
    bool granted = false;
    std::uint8_t target = 0;
    friend bool operator==(const EngagementGrant&, const EngagementGrant&) = default;
};

struct EngagementRequest {
    std::uint8_t pair_flag = 2;  // 0 or 1 for a request, 2 for none
    std::uint8_t target = 0;
    std::uint8_t requester = 0;
    friend bool operator==(const EngagementRequest&, const EngagementRequest&) = default;
};

// A ship of the match as the reservations see it this tick.
struct CombatantSnapshot {
    bool active = false;
    std::uint8_t team = 0;
    std::uint8_t slot = 0;
};

enum class EngagementReservationErrorKind : std::uint8_t {
    RosterTooLarge = 0,
    DuplicateCombatant = 1,
    FrameCounterOverflow = 2,
};

struct EngagementReservationError {
    EngagementReservationErrorKind kind = EngagementReservationErrorKind::RosterTooLarge;
    std::uint64_t count = 0;  // RosterTooLarge
    std::uint8_t slot = 0;    // DuplicateCombatant
    friend bool operator==(const EngagementReservationError&,
                           const EngagementReservationError&) = default;
};

std::string to_string(const EngagementReservationError& error);

struct EngagementReservationState {
    std::uint64_t frame_counter = 0;
    std::uint8_t grants = 0;
    std::uint8_t pending_requests = 0;
    friend bool operator==(const EngagementReservationState&,
                           const EngagementReservationState&) = default;
};

struct EngagementReservations {
    static constexpr std::size_t kSlots = 24;

    std::array<EngagementGrant, kSlots> grants{};
    std::array<EngagementRequest, kSlots> requests{};
    std::uint64_t frame_counter = 0;

    // Answers this tick's requests with next tick's grants and clears the requests; on an
    // error nothing changes.
    std::expected<void, EngagementReservationError> advance(
        std::uint8_t own_team, std::span<const CombatantSnapshot> combatants);
    EngagementReservationState state() const;

    friend bool operator==(const EngagementReservations&, const EngagementReservations&) = default;
};

}  // namespace drav_simulation_ai
