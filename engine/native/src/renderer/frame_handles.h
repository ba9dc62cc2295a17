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

inline GpuCommandBuffer gpu_command_buffer(VkCommandBuffer buffer) {
    return reinterpret_cast<GpuCommandBuffer>(buffer);
}
inline VkCommandBuffer vulkan_command_buffer(GpuCommandBuffer buffer) {
    return reinterpret_cast<VkCommandBuffer>(buffer);
}
inline const GpuCommandBuffer* gpu_command_buffers(const VkCommandBuffer* buffers) {
    return reinterpret_cast<const GpuCommandBuffer*>(buffers);
}
inline const VkCommandBuffer* vulkan_command_buffers(const GpuCommandBuffer* buffers) {
    return reinterpret_cast<const VkCommandBuffer*>(buffers);
}
inline GpuSemaphore gpu_semaphore(VkSemaphore semaphore) {
    return reinterpret_cast<GpuSemaphore>(semaphore);
}
inline VkSemaphore vulkan_semaphore(GpuSemaphore semaphore) {
    return reinterpret_cast<VkSemaphore>(semaphore);
}
inline const VkSemaphore* vulkan_semaphores(const GpuSemaphore* semaphores) {
    return reinterpret_cast<const VkSemaphore*>(semaphores);
}
inline GpuFence gpu_fence(VkFence fence) {
    return reinterpret_cast<GpuFence>(fence);
}
inline VkFence vulkan_fence(GpuFence fence) {
    return reinterpret_cast<VkFence>(fence);
}

}  // namespace drav_native
