#pragma once
// Checks on the layer's inner state for its own tests; free of Bullet headers.

#include "drav_physics_layer/physics_layer.h"

namespace drav_physics_layer {

// The world's pair array is sorted by proxy id and its hash table finds every pair where it is.
// Holds right after a step, before anything moves or joins the world.
bool pair_cache_consistent(PhysicsLibraryWorld* world);

}  // namespace drav_physics_layer
