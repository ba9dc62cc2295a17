#pragma once
// The record checks of admission and the lookups they hand on. Each check stops at its first
// failing test. The lookups borrow identifiers and records from the manifest they were built from.

#include <expected>
#include <map>
#include <set>
#include <string_view>

#include "drav_ship_data/errors.h"
#include "drav_ship_data/model.h"
#include "drav_ship_data/validation_support.h"

namespace drav_ship_data {

using RenderResourcesById = std::map<std::string_view, const ShipRenderResource*>;
using ModuleIds = std::set<std::string_view>;
using SocketsById = std::map<std::string_view, const ShipEquipmentSocket*>;

namespace validation {

// Containment within 1e-9 metres (touching and sticking out by up to the tolerance count as
// inside). The inputs are not checked for finiteness.
bool contains_bounds(const ShipBounds& outer, const ShipBounds& inner) noexcept;
bool body_local_box_inside(const ShipBounds& bounds, const ShipVector3& center,
                           const ShipVector3& half) noexcept;
bool body_local_shape_inside(const ShipVector3& limit, const ShipVector3& center,
                             const ShipVector3& half) noexcept;

// Stages 1 to 6 of manifest validation: ship, schema, compiler, material profile, identity
// digits, geometry counts.
std::expected<void, ShipDataError> top_level(const ShipManifest& manifest);
// Stage 7: the hull mesh is reported production ready.
std::expected<void, ShipDataError> topology(const ShipTopology& topology);

std::expected<void, ShipDataError> gameplay_collision(const ShipManifest& manifest);
std::expected<RenderResourcesById, ShipDataError> render_resources(const ShipManifest& manifest);
std::expected<ModuleIds, ShipDataError> modules(const ShipManifest& manifest,
                                                const RenderResourcesById& resources);
std::expected<NodesById, ShipDataError> nodes(const ShipManifest& manifest,
                                              const RenderResourcesById& resources,
                                              const ModuleIds& module_ids);
std::expected<void, ShipDataError> joints(const ShipManifest& manifest, const NodesById& nodes);
std::expected<void, ShipDataError> interfaces(const ShipManifest& manifest,
                                              const ModuleIds& module_ids);
std::expected<void, ShipDataError> destruction(const ShipManifest& manifest,
                                               const RenderResourcesById& resources,
                                               const ModuleIds& module_ids, const NodesById& nodes);
std::expected<SocketsById, ShipDataError> sockets(const ShipManifest& manifest,
                                                  const ModuleIds& module_ids);
std::expected<void, ShipDataError> anchors(const ShipManifest& manifest,
                                           const ModuleIds& module_ids, const NodesById& nodes,
                                           const SocketsById& sockets);
std::expected<void, ShipDataError> actuators(const ShipManifest& manifest,
                                             const ModuleIds& module_ids);

// Every stage of manifest validation, in admission order.
std::expected<void, ShipDataError> manifest(const ShipManifest& manifest);

}  // namespace validation

}  // namespace drav_ship_data
