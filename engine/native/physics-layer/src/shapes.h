#pragma once
// Collision shapes from the layer's box records.

#include "layer_world.h"

#include <cstdint>
#include <memory>

namespace drav_physics_layer {

// Finite corners and centre, a positive extent on every axis, a known kind with the slope axes
// it needs (one of -1 or +1 for a ramp, none otherwise).
bool box_record_valid(const PhysicsLibraryBox& box);

// One compound child per record at its centre; null for 0 or more than 16 records or a record
// that is not valid. Mass and damping are left for the caller.
std::unique_ptr<ShapeSet> build_shape_set(const PhysicsLibraryBox* boxes, std::uint32_t count);

}  // namespace drav_physics_layer
