#pragma once
// The loading status of a server's arena by itself, for the code that keeps it without the
// application's rules.

#include <cstdint>
#include <string>

namespace drav_game_product {

// The loading status text the player is shown while a server's arena is brought in, and the
// loading stage it stands for.
struct LoadingStatus {
    std::string text;
    std::uint8_t stage = 0;

    friend bool operator==(const LoadingStatus&, const LoadingStatus&) = default;
};

}  // namespace drav_game_product
