#pragma once
// One ship of the world presentation's current frame as the network observers read it.

#include <cstdint>
#include <optional>
#include <span>

namespace drav_game_product::acceptance {

// The application error a failed network observer ends its frame with.
inline constexpr std::uint32_t kNetworkObserverFailed = 79;

struct PresentedShip {
    std::uint8_t player = 0;
    bool active = false;
    float x = 0.0f;
    float z = 0.0f;
    float velocity_x = 0.0f;
    float velocity_z = 0.0f;
    float shield = 0.0f;
    float energy = 0.0f;
    std::optional<std::uint8_t> beam_target;
    std::uint16_t beam_burst = 0;
    bool flight_flag = false;    // bit 16 of the replicated flag word
    bool beam_selected = false;  // bit 17: set on a firing ship while its beam is active
    bool beam_active = false;    // bit 18
};

// Through the deployment the hulls stand in their hangars, held and immune to rams, so a ship is
// in play only while the match plays: before that none counts as active.
inline void hold_out_of_play(std::span<PresentedShip> ships, bool playing) noexcept {
    if (playing) return;
    for (auto& ship : ships)
        ship.active = false;
}

}  // namespace drav_game_product::acceptance
