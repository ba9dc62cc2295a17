// Proves that the validation runs of the display tests see the layer's reports: an invalid call
// (a buffer of no bytes) must print "Validation Error", which this test's pass expression needs.

#include "gpu/device.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>

int main() {
    ::setenv("TESSERAN_HIDE_WINDOW", "1", 1);
    drav_native::VulkanDeviceContext* context =
        drav_native::createVulkanDeviceContext("validation canary");
    if (context == nullptr) return 1;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = 0;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (vkCreateBuffer(context->device, &info, nullptr, &buffer) == VK_SUCCESS &&
        buffer != VK_NULL_HANDLE)
        vkDestroyBuffer(context->device, buffer, nullptr);
    std::fflush(stdout);
    drav_native::destroyVulkanDeviceContext(context);
    glfwTerminate();
    return 0;
}
