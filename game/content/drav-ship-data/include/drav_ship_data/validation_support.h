#pragma once
// The shared rules of ship records: identifiers, directions, frames, bounds, uniqueness, exact
// range coverage, parent chains and the closing engineering check.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string_view>
#include <utility>

#include "drav_ship_data/errors.h"
#include "drav_ship_data/model.h"

namespace drav_ship_data {

using NodesById = std::map<std::string_view, const ShipNode*>;

namespace validation_support {

// Length and dot product with the fused multiply-adds of the rules (one rounding each).
double length(const ShipVector3& v) noexcept;
double dot(const ShipVector3& a, const ShipVector3& b) noexcept;

bool is_finite(const ShipVector3& v) noexcept;

// 1 to 96 bytes, any content.
std::expected<void, ShipDataError> identifier(std::string_view text);
// Finite, with a length within 0.015 of 1.
std::expected<void, ShipDataError> direction(const ShipVector3& v);
// Finite position, unit-ish axes, |forward . up| <= 0.025; never normalised.
std::expected<void, ShipDataError> frame(const ShipFrame& f);
// Six finite coordinates, minimum strictly below maximum on each axis.
std::expected<void, ShipDataError> bounds(const ShipBounds& b);

// No identifier twice (compared as bytes).
std::expected<void, ShipDataError> unique(std::span<const std::string_view> ids);

// A range of vertices or indices: (first, count).
using Range = std::pair<std::int32_t, std::int32_t>;
// The ranges, sorted by first, tile 0 to `total` exactly. `ranges` is reordered.
std::expected<void, ShipDataError> exact_coverage(std::span<Range> ranges, std::int32_t total);

// The parent chain from `id` ends at "ship-root" within as many steps as there are nodes.
bool reaches_root(std::string_view id, const NodesById& nodes);

// Physical scale, flight record and main thrust direction, in that order.
std::expected<void, ShipDataError> engineering(const ShipManifest& manifest);

}  // namespace validation_support

}  // namespace drav_ship_data
