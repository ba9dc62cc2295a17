#pragma once
// The ship product a runtime's players fly: the admitted manifest of the game's one frame, or
// nothing when the host offered no ship content. The client's presentation reads it through a
// borrowed view.

#include <optional>

#include "drav_gameplay/player_control.h"
#include "drav_ship_data/prepared_ship.h"

namespace drav_runtime {

// Borrowed from RuntimeShipProducts; valid while the products live.
struct ShipProductView {
    const drav_ship_data::PreparedShip* ship = nullptr;
    drav_gameplay::ShipFrameId frame = drav_gameplay::ShipFrameId::ZozerarariV2;

    bool has_default_ship() const { return ship != nullptr; }
    // Only for a view whose products hold a ship.
    const drav_ship_data::PreparedShip& default_ship() const;
};

struct RuntimeShipProducts {
    std::optional<drav_ship_data::PreparedShip> ship{};

    ShipProductView view() const;
};

}  // namespace drav_runtime
