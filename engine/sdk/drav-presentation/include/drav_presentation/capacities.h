#pragma once
// The capacities a presentation store is built with; every list is allocated with them once.

#include <cstdint>

namespace drav_presentation {

struct PresentationCapacities {
    std::uint64_t mesh_capacity = 0;
    std::uint64_t ui_command_capacity = 0;
    std::uint64_t ui_text_capacity = 0;
    std::uint64_t ui_image_capacity = 0;
};

}  // namespace drav_presentation
