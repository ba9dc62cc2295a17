/*
 * Renders a CapacityError as a string through its fmt formatter.
 */
#include "drav_core/capacity_error.h"

namespace drav_core {

std::string debug_string(const CapacityError& error) {
    return fmt::format("{}", error);
}

}  // namespace drav_core
