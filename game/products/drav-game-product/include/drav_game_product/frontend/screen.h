#pragma once
// The front end's screens, by themselves, for code that follows which screen is shown without
// driving the menus.

#include <cstdint>
#include <string_view>

namespace drav_game_product::frontend {

enum class FrontendScreen : std::uint8_t {
    Title = 0,
    LanServers = 1,
    DirectConnect = 2,
    Official = 3,
    Settings = 4,
    SystemsArchive = 5,
    InMatch = 6,
    SystemMenu = 7,
    // The names the launch code opened these screens under.
    LanList = LanServers,
    OfficialPlay = Official,
};

// The screen's name in log lines: "title", "lan-servers", "direct-connect", "official",
// "settings", "systems-archive", "in-match", "system-menu".
std::string_view screen_name(FrontendScreen screen) noexcept;

}  // namespace drav_game_product::frontend

namespace drav_game_product {
using frontend::FrontendScreen;
}  // namespace drav_game_product
