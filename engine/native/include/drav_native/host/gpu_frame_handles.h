#pragma once
// The frame loop's handles: a frame's command buffers, semaphores and completion fence as the host
// run holds them between the calls of its seam (host_subsystems.h). The host never looks inside;
// only the renderer turns them into and from its Vulkan handles (renderer/frame_handles.h), so that
// the host names no Vulkan type.

namespace drav_native {

struct GpuCommandBuffer_T;
struct GpuSemaphore_T;
struct GpuFence_T;
using GpuCommandBuffer = GpuCommandBuffer_T*;
using GpuSemaphore = GpuSemaphore_T*;
using GpuFence = GpuFence_T*;

}  // namespace drav_native
