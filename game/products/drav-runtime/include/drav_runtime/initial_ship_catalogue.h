#pragma once
// Reads the ship manifest the host serves as content 3 and admits it as the runtime's ship
// product. The read is bounded by the ship admission's own limit.

#include <cstdint>
#include <expected>
#include <string>

#include "drav_host_api/content.h"
#include "drav_runtime/ship_products.h"
#include "drav_ship_data/errors.h"

namespace drav_runtime {

inline constexpr std::uint32_t kShipManifestContent = 3;
inline constexpr std::uint64_t kShipManifestReadLimit = 16'777'216;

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

// The manifest id of a frame.
std::string_view manifest_id(drav_gameplay::ShipFrameId frame);

namespace initial_ship_catalogue {

std::expected<RuntimeShipProducts, InitialShipCatalogueError> prepare_initial_ship_catalogue(
    drav_host_api::ContentSource& content);

}  // namespace initial_ship_catalogue

// The refusals of choosing a frame for a roster slot.
enum class ShipFrameSelectionError : std::uint8_t {
    RosterMaterialized = 0,
    FrameNotInstalled = 1,
    NoAdmittedPlayer = 2,
};

std::string_view to_string(ShipFrameSelectionError error);

}  // namespace drav_runtime
