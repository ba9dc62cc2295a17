#pragma once
// The gameplay collision product's identity and the shield radius its boxes require.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "drav_ship_data/model.h"

namespace drav_ship_data::gameplay_collision {

// 24 lower-case hexadecimal digits: the first 12 bytes of the SHA-256 of a fixed label and the
// product's fields in a fixed little-endian layout ("productIdentity" itself excluded).
std::string gameplay_collision_identity(const ShipGameplayCollisionProduct& product);

// ceil(farthest box corner distance x margin) in millimetres for a margin in permille; none for
// an empty list, a margin below 1000, a non-finite or flat box, or a result outside 1 to 2^32-1.
std::optional<std::uint32_t> required_shield_radius_millimeters(
    std::span<const ShipGameplayCollisionShape> shapes, std::uint16_t margin_permille);

}  // namespace drav_ship_data::gameplay_collision
