/*
 * Reads the ship manifest through the host, prepares it and hands out views of the resulting ship.
 * prepare_initial_ship_catalogue puts the ship into RuntimeShipProducts, view() lends a pointer to
 * it, and default_ship() follows that pointer. Missing content is not an error and gives an empty
 * set of products, while a failed read, a failed preparation or a foreign manifest id is refused.
 * The to_string overloads put refusals into words.
 */
#include "drav_runtime/initial_ship_catalogue.h"

#include <string_view>

#include "drav_core/bounded_vec.h"
#include "drav_core/invariant.h"

namespace drav_runtime {

// A view taken from empty products holds a null ship, so callers must know that a ship was
// admitted before they ask for it.
const drav_ship_data::PreparedShip& ShipProductView::default_ship() const {
    drav_core::check_invariant(ship != nullptr, "a product view retains its admitted default");
    return *ship;
}

// The view borrows from this object and must not outlive it, nor be used after the products are
// moved or replaced.
ShipProductView RuntimeShipProducts::view() const {
    return ShipProductView{ship ? &*ship : nullptr, drav_gameplay::ShipFrameId::ZozerarariV2};
}

std::string_view manifest_id(drav_gameplay::ShipFrameId frame) {
    switch (frame) {
        case drav_gameplay::ShipFrameId::ZozerarariV2:
            return "vu-r2-zozerarari";
    }
    // Reached only by a value outside the enumerators.
    return "vu-r2-zozerarari";
}

std::string to_string(const InitialShipError& error) {
    if (error.kind == InitialShipError::Kind::Host) {
        return "initial ship host read failed: " + drav_host_api::debug_string(error.host);
    }
    return "initial ship admission failed: " + std::string(error.ship.message);
}

std::string to_string(const InitialShipCatalogueError& error) {
    if (error.kind == InitialShipCatalogueError::Kind::UnsupportedFrame) {
        return "ship catalogue contains an unsupported frame";
    }
    return std::string(manifest_id(error.frame)) + ": " + to_string(error.error);
}

std::string_view to_string(ShipFrameSelectionError error) {
    switch (error) {
        case ShipFrameSelectionError::RosterMaterialized:
            return "ship selection requires an unmaterialized roster";
        case ShipFrameSelectionError::FrameNotInstalled:
            return "selected ship frame is not installed";
        case ShipFrameSelectionError::NoAdmittedPlayer:
            return "ship selection has no admitted player";
    }
    return "ship selection has no admitted player";
}

namespace initial_ship_catalogue {

std::expected<RuntimeShipProducts, InitialShipCatalogueError> prepare_initial_ship_catalogue(
    drav_host_api::ContentSource& content) {
    constexpr auto frame = drav_gameplay::ShipFrameId::ZozerarariV2;
    auto bytes = drav_core::BoundedVec<std::uint8_t>::with_capacity(kShipManifestReadLimit);
    const auto read = content.read_content(kShipManifestContent, bytes);
    if (!read) {
        InitialShipError inner{InitialShipError::Kind::Host, read.error(), {{}, {}}};
        return std::unexpected(
            InitialShipCatalogueError{InitialShipCatalogueError::Kind::Content, frame, inner});
    }
    if (!*read) return RuntimeShipProducts{};
    // The text view points into the local buffer and carries its length, so no terminating zero is
    // needed.
    auto ship = drav_ship_data::prepare(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!ship) {
        InitialShipError inner{InitialShipError::Kind::Ship, {}, ship.error()};
        return std::unexpected(
            InitialShipCatalogueError{InitialShipCatalogueError::Kind::Content, frame, inner});
    }
    // A manifest can be well formed and still describe another ship. The nested error stays empty,
    // as to_string does not read it for this kind.
    if (ship->manifest().shipID != manifest_id(frame)) {
        return std::unexpected(InitialShipCatalogueError{
            InitialShipCatalogueError::Kind::UnsupportedFrame, frame, {}});
    }
    return RuntimeShipProducts{std::move(*ship)};
}

}  // namespace initial_ship_catalogue

}  // namespace drav_runtime
