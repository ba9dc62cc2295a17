#pragma once
// The frame loop's opaque handles (drav_native/host/gpu_frame_handles.h) are the renderer's Vulkan
// handles, the same pointers under another type: these turn one into the other. A handle array the
// host is given is the frame context's own, passed back unread; the renderer alone reads it, as
// Vulkan's.

#include "drav_native/host/gpu_frame_handles.h"
#include "drav_native/host/vulkan_handles.h"

namespace drav_native {

static_assert(sizeof(GpuCommandBuffer) == sizeof(VkCommandBuffer) &&
              sizeof(GpuSemaphore) == sizeof(VkSemaphore) && sizeof(GpuFence) == sizeof(VkFence));

inline GpuCommandBuffer gpuCommandBuffer(VkCommandBuffer buffer) {
    return reinterpret_cast<GpuCommandBuffer>(buffer);
}
inline VkCommandBuffer vulkanCommandBuffer(GpuCommandBuffer buffer) {
    return reinterpret_cast<VkCommandBuffer>(buffer);
}
inline const GpuCommandBuffer* gpuCommandBuffers(const VkCommandBuffer* buffers) {
    return reinterpret_cast<const GpuCommandBuffer*>(buffers);
}
inline const VkCommandBuffer* vulkanCommandBuffers(const GpuCommandBuffer* buffers) {
    return reinterpret_cast<const VkCommandBuffer*>(buffers);
}
inline GpuSemaphore gpuSemaphore(VkSemaphore semaphore) {
    return reinterpret_cast<GpuSemaphore>(semaphore);
}
inline VkSemaphore vulkanSemaphore(GpuSemaphore semaphore) {
    return reinterpret_cast<VkSemaphore>(semaphore);
}
inline const VkSemaphore* vulkanSemaphores(const GpuSemaphore* semaphores) {
    return reinterpret_cast<const VkSemaphore*>(semaphores);
}
inline GpuFence gpuFence(VkFence fence) {
    return reinterpret_cast<GpuFence>(fence);
}
inline VkFence vulkanFence(GpuFence fence) {
    return reinterpret_cast<VkFence>(fence);
}

}  // namespace drav_native
