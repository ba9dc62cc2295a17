#pragma once
// How the world presentation reads a sampled ship: the interpolated frame carries the replicated
// ship's fields under their wire roles, and these name what they mean here.

#include "drav_client_network/world_interpolation.h"

#include <cstdint>
#include <optional>

namespace drav_game_product::world_presentation::sampled_ship {

using drav_client_network::InterpolatedShipFrame;
using drav_client_network::InterpolatedWorldFrame;

// The ship is in play (its replicated present flag).
inline bool alive(const InterpolatedShipFrame& ship) noexcept {
    return ship.visible;
}
// The ship waits in its hangar's queue to be materialised.
inline bool staged(const InterpolatedShipFrame& ship) noexcept {
    return ship.status_flag_26;
}
inline bool live(const InterpolatedShipFrame& ship) noexcept {
    return alive(ship) && !staged(ship);
}
inline float cannon_pitch(const InterpolatedShipFrame& ship) noexcept {
    return ship.signed_angle;
}
// The materialisation: in progress, and its elapsed ticks (60 per second).
inline bool materializing(const InterpolatedShipFrame& ship) noexcept {
    return ship.index_present;
}
inline std::uint16_t materialization_ticks(const InterpolatedShipFrame& ship) noexcept {
    return ship.index;
}
// The sustained beam: its target, whether it touches it, and its drawn length in metres.
inline std::optional<std::uint8_t> beam_target(const InterpolatedShipFrame& ship) noexcept {
    if (!ship.player_reference_present) return std::nullopt;
    return ship.referenced_player;
}
inline bool beam_contact(const InterpolatedShipFrame& ship) noexcept {
    return ship.status_flag_18;
}
inline float beam_length(const InterpolatedShipFrame& ship) noexcept {
    return ship.beam_presentation_length;
}
inline std::uint8_t player(const InterpolatedShipFrame& ship) noexcept {
    return ship.player.value;
}

// The first ship of that player, alive or not.
inline const InterpolatedShipFrame* find(const InterpolatedWorldFrame* world,
                                         std::uint8_t id) noexcept {
    if (world == nullptr) return nullptr;
    for (const auto& ship : world->ships())
        if (ship.player.value == id) return &ship;
    return nullptr;
}
inline const InterpolatedShipFrame* find(const std::optional<InterpolatedWorldFrame>& world,
                                         std::uint8_t id) noexcept {
    return find(world ? &*world : nullptr, id);
}

}  // namespace drav_game_product::world_presentation::sampled_ship
