/*
 * Turns power grid identifiers and enumerations into short text for debugging. The identifier
 * overloads format a new string around the wrapped value, so a socket index of 7 reads
 * SocketIndex(7), while the enumeration overloads return views of string literals, which stay
 * valid for the whole program and allocate nothing.
 */
#include "drav_simulation/power_grid/types.h"

#include <fmt/format.h>

namespace drav_simulation::power_grid {

std::string to_debug_string(SocketIndex index) {
    return fmt::format("SocketIndex({})", index.value);
}

std::string to_debug_string(EdgeIndex index) {
    return fmt::format("EdgeIndex({})", index.value);
}

std::string to_debug_string(ActorHandle handle) {
    return fmt::format("ActorHandle({})", handle.value);
}

std::string to_debug_string(DeployableId id) {
    return fmt::format("DeployableId({})", id.value);
}

// A value other than A reads as B, so a further enumerator would need its own branch here.
std::string_view to_debug_string(PhysicalSide side) {
    return side == PhysicalSide::A ? "A" : "B";
}

std::string_view to_debug_string(SideAssignment assignment) {
    return assignment == SideAssignment::Normal ? "Normal" : "Swapped";
}

std::string_view to_debug_string(PowerGridStructureKind kind) {
    return kind == PowerGridStructureKind::Relay ? "Relay" : "PowerCore";
}

std::string_view to_debug_string(PowerGridSocketKind kind) {
    switch (kind) {
        case PowerGridSocketKind::Relay:
            return "Relay";
        case PowerGridSocketKind::PowerCore:
            return "PowerCore";
        case PowerGridSocketKind::HangarRoot:
            return "HangarRoot";
    }
    // Reached only when kind holds none of the listed enumerators; a valid view still comes back
    // instead of control running off the end.
    return "Relay";
}

std::string_view to_debug_string(CardinalFacing facing) {
    switch (facing) {
        case CardinalFacing::NegativeX:
            return "NegativeX";
        case CardinalFacing::PositiveX:
            return "PositiveX";
        case CardinalFacing::NegativeZ:
            return "NegativeZ";
        case CardinalFacing::PositiveZ:
            return "PositiveZ";
    }
    return "NegativeX";
}

std::string_view to_debug_string(Registration registration) {
    return registration == Registration::Added ? "Added" : "Refreshed";
}

}  // namespace drav_simulation::power_grid
