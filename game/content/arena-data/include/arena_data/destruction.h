#pragma once

#include <cstdint>

#include "arena_data/tables.h"
#include "arena_data/vector3.h"

namespace arena_data::destruction {

// The velocity (world units per second) with which a collapsing component leaves its tower: an
// upward-biased direction from the seed's bytes, scaled into the authored impulse range.
ArenaVector3 infrastructure_destruction_detachment_velocity(
    const ArenaInfrastructureDestructionComponent& component, std::uint32_t seed) noexcept;

}  // namespace arena_data::destruction
