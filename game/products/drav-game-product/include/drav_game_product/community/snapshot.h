#pragma once
// What the front end sees of the official service client: a two-line status and a snapshot of
// the link, the party and the compatible servers, built fresh every frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product {

struct CommunityStatus {
    std::string title;
    std::string detail;
    bool error = false;

    static CommunityStatus make(std::string_view title, std::string_view detail, bool error) {
        return CommunityStatus{std::string(title), std::string(detail), error};
    }
    friend bool operator==(const CommunityStatus&, const CommunityStatus&) = default;
};

struct CommunityPartySummary {
    std::string invite_code;
    std::size_t member_count = 0;
    bool leader = false;

    friend bool operator==(const CommunityPartySummary&, const CommunityPartySummary&) = default;
};

struct CommunityServerSummary {
    std::string display_name;
    std::string region;
    std::uint8_t human_players = 0;
    std::uint8_t maximum_players = 0;
    std::uint8_t available_slots = 0;

    friend bool operator==(const CommunityServerSummary&, const CommunityServerSummary&) = default;
};

// What the front end sees of the lobby, built fresh for every caller.
struct CommunitySnapshot {
    std::optional<CommunityPartySummary> party;
    std::optional<std::string> handle;
    std::vector<CommunityServerSummary> servers;
    CommunityStatus status;
    bool available = false;
    bool busy = false;
    bool placement_ready = false;

    friend bool operator==(const CommunitySnapshot&, const CommunitySnapshot&) = default;
};

}  // namespace drav_game_product
