#pragma once
// A team's engagement reservations: which hostile each of its bots holds a grant for, and the
// requests made since the last advance. The team director writes requests and releases; the
// engagement step advances the table once a tick and grants at most two bots per hostile.

#include <array>
#include <cstdint>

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

struct EngagementReservations {
    std::array<EngagementGrant, 24> grants{};
    std::array<EngagementRequest, 24> requests{};
    std::uint64_t frame_counter = 0;
    friend bool operator==(const EngagementReservations&, const EngagementReservations&) = default;
};

}  // namespace drav_simulation_ai
