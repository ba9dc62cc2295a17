#pragma once
// HostedWorldView: the match hosted in this process as its own player's world presentation sees
// it each frame, in the forms a remote client's presentation builds for itself: the ships as
// frames of the sampled world, the hero debris and wrecks as the lists of a cosmetic world, and
// how many fixed ticks the server's latest update ran. The match session publishes it from the
// hosted server's exact current state; the world presentation only reads it, and so needs nothing
// of the server.

#include "drav_client_network/world_interpolation.h"
#include "drav_runtime/rendered_debris.h"

#include <cstdint>

namespace drav_game_product {

struct HostedWorldView {
    // Every hosted ship in the server's order. Each shows its materialization clock (the index is
    // always present); the shown ships of the sampled world take these in their place.
    drav_client_network::InterpolatedWorldFrame ships;
    drav_runtime::RenderedDebrisLists debris;
    // 0, 1 or 2: the hosted world moves in whole fixed steps.
    std::uint8_t advanced_ticks = 0;

    // The first ship of `player`, in list order; none when no ship carries it.
    const drav_client_network::InterpolatedShipFrame* first_ship_of(
        drav_gameplay::PlayerId player) const noexcept {
        for (const auto& ship : ships.ships())
            if (ship.player == player) return &ship;
        return nullptr;
    }
};

}  // namespace drav_game_product
