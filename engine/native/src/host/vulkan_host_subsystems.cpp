#include "vulkan_host_subsystems.h"

namespace drav_native {

HostSubsystems& vulkanHostSubsystems() {
    static VulkanHostSubsystems subsystems;
    return subsystems;
}

}  // namespace drav_native
