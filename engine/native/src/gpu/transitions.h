#pragma once
// Command pools, command buffers and the resource transition planner. The planner turns a
// resource's previous and next use into access masks, layouts and stages, collects the stages of
// several barriers in one batch and records them as a single pipeline barrier.

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

// Low 32 bits: the union of the planned source stages; high 32 bits: the destination stages.
using ResourceTransitionBatch = std::uint64_t;

enum RendererImageUse : std::uint32_t {
    kImageUndefined = 0,  // only as a source
    kImageTransferSource = 1,
    kImageTransferDestination = 2,
    kImageSampled = 3,
    kImageDepthSampled = 4,
    kImageColorAttachment = 5,
    kImageDepthStencilAttachment = 6,
    kImagePresentation = 7,
};

// A set of use bits; 0 stands for the top of the pipe.
enum RendererBufferUse : std::uint32_t {
    kBufferTransferSource = 0x001,
    kBufferTransferDestination = 0x002,
    kBufferVertexAttributes = 0x004,
    kBufferIndices = 0x008,
    kBufferIndirectCommands = 0x010,
    kBufferComputeRead = 0x020,
    kBufferComputeWrite = 0x040,
    kBufferFragmentRead = 0x080,
    kBufferHostRead = 0x100,
    kBufferHostWrite = 0x200,
};
inline constexpr std::uint32_t kBufferUseLimit = 0x400;

VkCommandPool createCommandPool(VkDevice device, std::uint32_t queue_family);
// Heap array of `count` primary command buffers (release with delete[] after freeing them).
VkCommandBuffer* allocateCommandBuffers(VkDevice device, VkCommandPool pool, std::uint32_t count);
// Allocates one primary command buffer and begins it for one submission; null on failure.
VkCommandBuffer begin_single_time_commands(VkDevice device, VkCommandPool pool);
// Ends, submits with a fence and waits; always frees the command buffer.
bool endSingleTimeCommands(VkDevice device, VkCommandPool pool, VkCommandBuffer command_buffer,
                           VkQueue queue);

void rendererTransitionBatchInitialize(ResourceTransitionBatch* batch);
bool rendererPlanBufferTransition(ResourceTransitionBatch* batch, VkBuffer buffer,
                                  VkDeviceSize offset, VkDeviceSize size, std::uint32_t source_uses,
                                  std::uint32_t destination_uses,
                                  VkBufferMemoryBarrier* out_barrier);
bool rendererPlanImageTransition(ResourceTransitionBatch* batch, VkImage image,
                                 VkImageAspectFlags aspect_mask, std::uint32_t base_level,
                                 std::uint32_t level_count, std::uint32_t source_use,
                                 std::uint32_t destination_use, VkImageMemoryBarrier* out_barrier);
bool rendererRecordResourceTransitions(VkCommandBuffer command_buffer,
                                       const ResourceTransitionBatch* batch,
                                       const VkBufferMemoryBarrier* buffer_barriers,
                                       std::uint64_t buffer_barrier_count,
                                       const VkImageMemoryBarrier* image_barriers,
                                       std::uint64_t image_barrier_count);

}  // namespace drav_native
