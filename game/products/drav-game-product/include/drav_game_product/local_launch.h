#pragma once
// What a local launch offers and names, by themselves, for the code that keeps them without
// reading the launch plan.

#include <cstddef>
#include <cstdint>
#include <string>

namespace drav_game_product {

// The hosted local match a local launch offers.
struct LocalLaunchSpec {
    static constexpr std::size_t kMaxPlayerNameBytes = 128;

    std::string arena_path;             // 1 to 4096 bytes
    std::string server_name;            // 1 to 128 bytes
    std::string player_name;            // at most 128 bytes, may be empty
    std::uint8_t players_per_team = 0;  // 1 to 12

    friend bool operator==(const LocalLaunchSpec&, const LocalLaunchSpec&) = default;
};

// The community service a local launch names.
struct CommunityLaunch {
    std::string base_url;              // at most 1024 bytes
    std::uint32_t schema_version = 0;  // not 0
    bool packaged = false;             // "packaged-production"; clear for "explicit-current-launch"

    friend bool operator==(const CommunityLaunch&, const CommunityLaunch&) = default;
};

}  // namespace drav_game_product
