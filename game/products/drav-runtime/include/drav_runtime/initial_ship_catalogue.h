#pragma once
// Reads the ship manifest the host serves as content 3 and admits it as the runtime's ship
// product. The read is bounded by the ship admission's own limit.

#include <cstdint>
#include <expected>
#include <string>

#include "drav_host_api/content.h"
#include "drav_runtime/initial_ship_catalogue_error.h"
#include "drav_runtime/ship_products.h"
#include "drav_ship_data/errors.h"

namespace drav_runtime {

inline constexpr std::uint32_t kShipManifestContent = 3;
inline constexpr std::uint64_t kShipManifestReadLimit = 16'777'216;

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
