/*
 * Creates command pools and buffers, runs one-off command buffers to completion, and plans and
 * records pipeline barriers. For barriers, a caller zeroes a batch, plans each transition into its
 * own barrier struct, then records them all with one call. Planning looks up the old and new use
 * in fixed tables, fills in the barrier and merges its stages into the batch, which is the state
 * the planners and the recorder share. One-off work goes from begin_single_time_commands through
 * the caller's own recording to endSingleTimeCommands, which submits it and blocks until it is
 * done.
 */
#include "gpu/transitions.h"

#include <cstdio>
#include <new>

namespace drav_native {

namespace {

// One image use seen from both sides of a barrier: the source pair applies when the use comes
// before the barrier, the destination pair when it comes after. The layout serves both.
struct ImageUseRow {
    VkImageLayout layout;
    VkAccessFlags source_access;
    VkPipelineStageFlags source_stage;
    VkAccessFlags destination_access;
    VkPipelineStageFlags destination_stage;
};

// Depth can be tested and written before or after the fragment shader runs, so a barrier has to
// cover both stages.
constexpr VkPipelineStageFlags kDepthTests =
    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
constexpr VkAccessFlags kDepthAccess =
    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

// Indexed directly by RendererImageUse, so the rows must keep the order of that enum. The first
// row has no destination stage because the planner refuses undefined as a destination.
// Presentation as a destination needs no access mask, as no later command in the pipeline reads
// the image.
constexpr ImageUseRow kImageUses[8] = {
    {VK_IMAGE_LAYOUT_UNDEFINED, 0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, 0},
    {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT},
    {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT},
    {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
     VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
     VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT},
    {VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
     VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
     VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT},
    {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
     VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT},
    {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, kDepthAccess, kDepthTests, kDepthAccess,
     kDepthTests},
    {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT},
};

struct BufferUseBit {
    std::uint32_t bit;
    VkPipelineStageFlags stage;
    VkAccessFlags access;
};

// One row for each bit below kBufferUseLimit. A new use needs a row here and a higher limit, or
// the planner either rejects it or drops its stage and access.
constexpr BufferUseBit kBufferUses[10] = {
    {kBufferTransferSource, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT},
    {kBufferTransferDestination, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT},
    {kBufferVertexAttributes, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT,
     VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT},
    {kBufferIndices, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_ACCESS_INDEX_READ_BIT},
    {kBufferIndirectCommands, VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT,
     VK_ACCESS_INDIRECT_COMMAND_READ_BIT},
    {kBufferComputeRead, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT},
    {kBufferComputeWrite, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT},
    {kBufferFragmentRead, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT},
    {kBufferHostRead, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT},
    {kBufferHostWrite, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_WRITE_BIT},
};

// Merges the rows of all set bits. Vertex attributes with indices (0x004 | 0x008 = 0x00C) give the
// vertex input stage once and both read accesses.
void buffer_use(std::uint32_t uses, VkPipelineStageFlags& stage, VkAccessFlags& access) {
    stage = 0;
    access = 0;
    // No use still needs a stage, because the recorder treats a zero stage mask as an unplanned
    // batch. The access mask stays 0, so there is no memory access to wait for.
    if (uses == 0) {
        stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
        return;
    }
    for (const auto& row : kBufferUses) {
        if ((uses & row.bit) == 0) continue;
        stage |= row.stage;
        access |= row.access;
    }
}

// Source stages go into the low half and destination stages into the high half. A transfer source
// (0x1000) with a fragment shader destination (0x80) gives 0x0000008000001000. OR-ing means stages
// can be added but not taken out again.
void add_stages(ResourceTransitionBatch* batch, VkPipelineStageFlags source,
                VkPipelineStageFlags destination) {
    *batch |= static_cast<std::uint64_t>(source) | (static_cast<std::uint64_t>(destination) << 32);
}

}  // namespace

// The pool is created without flags, so its command buffers cannot be reset one by one; they are
// freed, or reset together with the pool.
VkCommandPool createCommandPool(VkDevice device, std::uint32_t queue_family) {
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    info.queueFamilyIndex = queue_family;
    VkCommandPool pool = VK_NULL_HANDLE;
    if (device == VK_NULL_HANDLE ||
        vkCreateCommandPool(device, &info, nullptr, &pool) != VK_SUCCESS) {
        std::fputs("Failed to create command pool\n", stderr);
        return VK_NULL_HANDLE;
    }
    return pool;
}

VkCommandBuffer* allocateCommandBuffers(VkDevice device, VkCommandPool pool, std::uint32_t count) {
    auto* buffers = new (std::nothrow) VkCommandBuffer[count == 0 ? 1 : count]{};
    if (buffers == nullptr) {
        std::fputs("Failed to allocate memory for command buffers\n", stderr);
        return nullptr;
    }
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = count;
    // Vulkan keeps no command buffers from a failed allocation call, so the array is all that has
    // to be released.
    if (vkAllocateCommandBuffers(device, &info, buffers) != VK_SUCCESS) {
        std::fputs("Failed to allocate command buffers\n", stderr);
        delete[] buffers;
        return nullptr;
    }
    return buffers;
}

// The returned buffer is in the recording state and belongs to the caller until it is handed to
// endSingleTimeCommands with the same device and pool.
VkCommandBuffer begin_single_time_commands(VkDevice device, VkCommandPool pool) {
    if (device == VK_NULL_HANDLE || pool == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(device, &info, &command_buffer) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    // The buffer was allocated but never reaches the caller, so it has to be returned to the pool
    // here.
    if (vkBeginCommandBuffer(command_buffer, &begin) != VK_SUCCESS) {
        vkFreeCommandBuffers(device, pool, 1, &command_buffer);
        return VK_NULL_HANDLE;
    }
    return command_buffer;
}

// Takes over the command buffer whatever the result, so a caller must not use or free it after a
// false return. True means the GPU has finished the work.
bool endSingleTimeCommands(VkDevice device, VkCommandPool pool, VkCommandBuffer command_buffer,
                           VkQueue queue) {
    if (vkEndCommandBuffer(command_buffer) != VK_SUCCESS) {
        vkFreeCommandBuffers(device, pool, 1, &command_buffer);
        return false;
    }
    // A fence of its own lets the wait cover this submission instead of everything on the queue.
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkFence fence = VK_NULL_HANDLE;
    if (vkCreateFence(device, &fence_info, nullptr, &fence) != VK_SUCCESS) {
        vkFreeCommandBuffers(device, pool, 1, &command_buffer);
        return false;
    }
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer;
    if (vkQueueSubmit(queue, 1, &submit, fence) != VK_SUCCESS) {
        std::fputs("Failed to submit draw command buffer\n", stderr);
        vkDestroyFence(device, fence, nullptr);
        vkFreeCommandBuffers(device, pool, 1, &command_buffer);
        return false;
    }
    // With the longest possible timeout, a failure here means an error such as a lost device and
    // not slow work.
    const bool waited = vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
    // A command buffer is never freed while the device may still use it.
    if (!waited) vkQueueWaitIdle(queue);
    vkDestroyFence(device, fence, nullptr);
    vkFreeCommandBuffers(device, pool, 1, &command_buffer);
    return waited;
}

// Must run before the first plan, since planning merges into whatever value the batch already
// holds.
void rendererTransitionBatchInitialize(ResourceTransitionBatch* batch) {
    if (batch != nullptr) *batch = 0;
}

// Plans one buffer range. A rejected plan adds nothing to the batch and leaves the barrier zeroed,
// which the recorder refuses because its buffer is null.
bool rendererPlanBufferTransition(ResourceTransitionBatch* batch, VkBuffer buffer,
                                  VkDeviceSize offset, VkDeviceSize size, std::uint32_t source_uses,
                                  std::uint32_t destination_uses,
                                  VkBufferMemoryBarrier* out_barrier) {
    if (batch == nullptr || out_barrier == nullptr) return false;
    *out_barrier = VkBufferMemoryBarrier{};
    if (buffer == VK_NULL_HANDLE || size == 0) return false;
    // A bit at or above the limit has no table row and would otherwise be ignored silently,
    // leaving a barrier that is too weak.
    if (source_uses >= kBufferUseLimit || destination_uses >= kBufferUseLimit) return false;
    VkPipelineStageFlags source_stage = 0;
    VkPipelineStageFlags destination_stage = 0;
    VkAccessFlags source_access = 0;
    VkAccessFlags destination_access = 0;
    buffer_use(source_uses, source_stage, source_access);
    buffer_use(destination_uses, destination_stage, destination_access);
    out_barrier->sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    out_barrier->srcAccessMask = source_access;
    out_barrier->dstAccessMask = destination_access;
    // Ignored on both sides means the resource stays with its queue family; no ownership transfer
    // takes place.
    out_barrier->srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    out_barrier->dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    out_barrier->buffer = buffer;
    out_barrier->offset = offset;
    out_barrier->size = size;
    add_stages(batch, source_stage, destination_stage);
    return true;
}

// Plans a layout change for a range of mip levels. From transfer destination to sampled, it makes
// transfer writes visible to fragment shader reads and moves the image from TRANSFER_DST_OPTIMAL
// to SHADER_READ_ONLY_OPTIMAL.
bool rendererPlanImageTransition(ResourceTransitionBatch* batch, VkImage image,
                                 VkImageAspectFlags aspect_mask, std::uint32_t base_level,
                                 std::uint32_t level_count, std::uint32_t source_use,
                                 std::uint32_t destination_use, VkImageMemoryBarrier* out_barrier) {
    if (batch == nullptr || out_barrier == nullptr) return false;
    *out_barrier = VkImageMemoryBarrier{};
    if (image == VK_NULL_HANDLE || aspect_mask == 0) return false;
    // Equal uses are refused, so two successive writes in the same layout cannot be separated with
    // this function.
    if (level_count == 0 || source_use == destination_use) return false;
    // Keeps both table lookups in range. Undefined is barred as a destination because Vulkan does
    // not allow a transition into that layout.
    if (source_use > kImagePresentation || destination_use == kImageUndefined ||
        destination_use > kImagePresentation)
        return false;
    const ImageUseRow& from = kImageUses[source_use];
    const ImageUseRow& to = kImageUses[destination_use];
    out_barrier->sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    out_barrier->srcAccessMask = from.source_access;
    out_barrier->dstAccessMask = to.destination_access;
    // An undefined old layout lets the driver discard the contents, so that source use suits
    // images about to be overwritten.
    out_barrier->oldLayout = from.layout;
    out_barrier->newLayout = to.layout;
    out_barrier->srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    out_barrier->dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    out_barrier->image = image;
    // Covers array layer 0 alone; further layers of an array or cube image would keep their old
    // layout.
    out_barrier->subresourceRange = {aspect_mask, base_level, level_count, 0, 1};
    add_stages(batch, from.source_stage, to.destination_stage);
    return true;
}

// Checks everything before it records, so a false return leaves the command buffer unchanged.
bool rendererRecordResourceTransitions(VkCommandBuffer command_buffer,
                                       const ResourceTransitionBatch* batch,
                                       const VkBufferMemoryBarrier* buffer_barriers,
                                       std::uint64_t buffer_barrier_count,
                                       const VkImageMemoryBarrier* image_barriers,
                                       std::uint64_t image_barrier_count) {
    if (command_buffer == VK_NULL_HANDLE || batch == nullptr) return false;
    const auto source = static_cast<VkPipelineStageFlags>(*batch & 0xFFFFFFFFU);
    const auto destination = static_cast<VkPipelineStageFlags>(*batch >> 32);
    // A zero half means no plan has succeeded since the batch was initialised.
    if (source == 0 || destination == 0) return false;
    if (buffer_barrier_count == 0 && image_barrier_count == 0) return false;
    // Vulkan takes 32-bit counts, and a larger value would be cut short by the casts below.
    if (buffer_barrier_count > UINT32_MAX || image_barrier_count > UINT32_MAX) return false;
    if ((buffer_barrier_count != 0 && buffer_barriers == nullptr) ||
        (image_barrier_count != 0 && image_barriers == nullptr))
        return false;
    // Catches barriers whose plan failed and left them zeroed.
    for (std::uint64_t i = 0; i < buffer_barrier_count; ++i) {
        if (buffer_barriers[i].sType != VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER ||
            buffer_barriers[i].buffer == VK_NULL_HANDLE)
            return false;
    }
    for (std::uint64_t i = 0; i < image_barrier_count; ++i) {
        if (image_barriers[i].sType != VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER ||
            image_barriers[i].image == VK_NULL_HANDLE)
            return false;
    }
    // The barriers share the combined stages, so each one waits for the source stages of all the
    // others as well. The batch is not cleared here and must be initialised again before it is
    // reused.
    vkCmdPipelineBarrier(command_buffer, source, destination, 0, 0, nullptr,
                         static_cast<std::uint32_t>(buffer_barrier_count), buffer_barriers,
                         static_cast<std::uint32_t>(image_barrier_count), image_barriers);
    return true;
}

}  // namespace drav_native
