#pragma once
// Why the initial ship catalogue could not be read or admitted, apart from the catalogue so that
// the hosted authority's error can carry it without the runtime's ship products.

#include <cstdint>
#include <string>

#include "drav_gameplay/player_control.h"
#include "drav_host_api/content.h"
#include "drav_ship_data/errors.h"

namespace drav_runtime {

struct InitialShipError {
    enum class Kind : std::uint8_t { Host = 0, Ship = 1 };
    Kind kind = Kind::Host;
    drav_host_api::HostContentError host{};      // Host only
    drav_ship_data::ShipDataError ship{{}, {}};  // Ship only
};

// "initial ship host read failed: <debug form>", "initial ship admission failed: <message>"
std::string to_string(const InitialShipError& error);

struct InitialShipCatalogueError {
    enum class Kind : std::uint8_t { Content = 0, UnsupportedFrame = 1 };
    Kind kind = Kind::Content;
    drav_gameplay::ShipFrameId frame = drav_gameplay::ShipFrameId::ZozerarariV2;
    InitialShipError error{};  // Content only
};

// "vu-r2-zozerarari: <error>", "ship catalogue contains an unsupported frame"
std::string to_string(const InitialShipCatalogueError& error);

}  // namespace drav_runtime
