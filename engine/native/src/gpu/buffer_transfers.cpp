// Staging buffers, blocking and pending buffer copies, and host writes.

#include "gpu/device.h"
#include "gpu/resources.h"
#include "gpu/transitions.h"

#include <cstring>

namespace drav_native {

namespace {

// Makes the bytes just written by a transfer readable by later GPU commands and by the host. The
// barrier covers only the range from offset to offset plus size, so copies into other parts of the
// same buffer are not affected.
void record_copy_barrier(VkCommandBuffer command_buffer, VkBuffer destination, VkDeviceSize offset,
                         VkDeviceSize size) {
    VkBufferMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;
    // Ignoring both family indices means the buffer stays with its current queue family; no
    // ownership transfer takes place.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = destination;
    barrier.offset = offset;
    barrier.size = size;
    // The host stage is not part of ALL_COMMANDS, so it has to be named for a later CPU read to be
    // covered.
    vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 1, &barrier, 0, nullptr);
}

// Adapts recordBufferCopy to the TransferRecorder signature. The data pointer must refer to a
// BufferCopyRequest, since the cast cannot check it.
void record_buffer_copy(VkCommandBuffer command_buffer, void* data) {
    recordBufferCopy(command_buffer, static_cast<const BufferCopyRequest*>(data));
}

}  // namespace

// Creates a host-visible transfer source and fills it with size bytes from source. On true the
// caller owns the allocation in out and must release it with destroyBufferMemory. If the mapping
// fails, the new buffer is released here first.
bool tryCreateStagingBufferMemory(VulkanDeviceContext* context, VkDeviceSize size,
                                  const void* source, BufferAllocation* out) {
    if (source == nullptr || context == nullptr || context->device == VK_NULL_HANDLE ||
        out == nullptr || size == 0)
        return false;
    VkDeviceSize taken = 0;
    if (!tryCreateBudgetedBufferMemory(
            context, out, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "transient-staging-upload", kLifetimeTransient, ~VkDeviceSize{0}, &taken))
        return false;
    void* mapped = nullptr;
    if (vkMapMemory(context->device, out->memory, 0, size, 0, &mapped) != VK_SUCCESS) {
        destroyBufferMemory(context, out);
        return false;
    }
    // The memory was requested as host coherent, so the write needs no explicit flush before
    // unmapping.
    std::memcpy(mapped, source, size);
    vkUnmapMemory(context->device, out->memory);
    return true;
}

// Fills a buffer through a temporary staging buffer, so properties need not ask for host-visible
// memory. The argument checks come after out is reset, so a rejected source, context or size
// leaves an empty allocation behind.
bool tryCreateNamedStagedBufferMemory(VulkanDeviceContext* context, VkCommandPool pool,
                                      BufferAllocation* out, VkDeviceSize size,
                                      VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                                      const void* source, const char* owner,
                                      std::uint32_t lifetime) {
    if (out == nullptr) return false;
    *out = BufferAllocation{};
    if (source == nullptr || context == nullptr || context->device == VK_NULL_HANDLE || size == 0)
        return false;
    BufferAllocation staging{};
    if (!tryCreateStagingBufferMemory(context, size, source, &staging)) return false;
    VkDeviceSize taken = 0;
    // TRANSFER_DST is added to the caller's usage because the contents arrive through a copy
    // command.
    bool copied =
        tryCreateBudgetedBufferMemory(context, out, size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                      properties, owner, lifetime, ~VkDeviceSize{0}, &taken);
    if (copied) {
        copied = tryCopyBuffer(context->device, pool, context->graphics_queue, staging.buffer,
                               out->buffer, 0, 0, size);
        // A buffer whose contents never arrived is released, so the caller does not receive one
        // together with a false result.
        if (!copied) destroyBufferMemory(context, out);
    }
    // Runs on success and failure alike. The staging buffer goes right after tryCopyBuffer
    // returns, so that call must not return while the GPU is still reading from it.
    destroyBufferMemory(context, &staging);
    return copied;
}

// Records the copy and its barrier as a pair, so both the blocking and the pending path get the
// same visibility for later reads. A null command buffer or request records nothing and reports
// nothing.
void recordBufferCopy(VkCommandBuffer command_buffer, const BufferCopyRequest* request) {
    if (command_buffer == VK_NULL_HANDLE || request == nullptr) return;
    VkBufferCopy region{};
    region.srcOffset = request->source_offset;
    region.dstOffset = request->destination_offset;
    region.size = request->size;
    vkCmdCopyBuffer(command_buffer, request->source, request->destination, 1, &region);
    record_copy_barrier(command_buffer, request->destination, request->destination_offset,
                        request->size);
}

// Blocking counterpart of trySubmitBufferCopy: records one copy into a temporary command buffer
// and hands it to endSingleTimeCommands. A zero size is refused because Vulkan does not allow an
// empty copy region.
bool tryCopyBuffer(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer source,
                   VkBuffer destination, VkDeviceSize source_offset,
                   VkDeviceSize destination_offset, VkDeviceSize size) {
    if (source == VK_NULL_HANDLE || destination == VK_NULL_HANDLE || size == 0 ||
        device == VK_NULL_HANDLE || pool == VK_NULL_HANDLE || queue == VK_NULL_HANDLE)
        return false;
    VkCommandBuffer command_buffer = begin_single_time_commands(device, pool);
    if (command_buffer == VK_NULL_HANDLE) return false;
    const BufferCopyRequest request{source, destination, source_offset, destination_offset, size};
    recordBufferCopy(command_buffer, &request);
    return endSingleTimeCommands(device, pool, command_buffer, queue);
}

// Submits recorded work without waiting for it. The pending record must be empty on entry,
// otherwise the handles of an earlier transfer would be overwritten and lost. On success it owns
// the command buffer and fence until pollBufferCopy or retireCompletedBufferCopy frees them; on
// failure it is left unchanged.
bool trySubmitTransfer(VkDevice device, VkCommandPool pool, VkQueue queue, TransferRecorder record,
                       void* data, PendingTransfer* pending) {
    if (pending == nullptr || pending->commandBuffer != VK_NULL_HANDLE ||
        pending->fence != VK_NULL_HANDLE)
        return false;
    if (device == VK_NULL_HANDLE || pool == VK_NULL_HANDLE || queue == VK_NULL_HANDLE ||
        record == nullptr)
        return false;
    VkCommandBuffer command_buffer = begin_single_time_commands(device, pool);
    if (command_buffer == VK_NULL_HANDLE) return false;
    // The recorder runs before this function returns, so data only has to live as long as the
    // call.
    record(command_buffer, data);
    VkFence fence = VK_NULL_HANDLE;
    // Without the signaled flag the fence starts unsignaled, so it reports completion only after
    // this submission has finished.
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer;
    // The three calls run in order and stop at the first failure. The fence is therefore still
    // null if ending the command buffer failed, which is why the cleanup tests it.
    if (vkEndCommandBuffer(command_buffer) != VK_SUCCESS ||
        vkCreateFence(device, &fence_info, nullptr, &fence) != VK_SUCCESS ||
        vkQueueSubmit(queue, 1, &submit, fence) != VK_SUCCESS) {
        if (fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
        vkFreeCommandBuffers(device, pool, 1, &command_buffer);
        return false;
    }
    pending->commandBuffer = command_buffer;
    pending->fence = fence;
    return true;
}

// Checks the buffers and size, which trySubmitTransfer cannot see behind its data pointer. The
// request can sit on the stack because it is read during recording, but both buffers must outlive
// the GPU work.
bool trySubmitBufferCopy(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer source,
                         VkBuffer destination, VkDeviceSize source_offset,
                         VkDeviceSize destination_offset, VkDeviceSize size,
                         PendingTransfer* pending) {
    if (source == VK_NULL_HANDLE || destination == VK_NULL_HANDLE || size == 0) return false;
    BufferCopyRequest request{source, destination, source_offset, destination_offset, size};
    return trySubmitTransfer(device, pool, queue, record_buffer_copy, &request, pending);
}

// Asks for the fence state without blocking. While the copy runs it returns VK_NOT_READY and keeps
// the record. The first VK_SUCCESS also retires it, so a further poll finds no fence and returns
// VK_ERROR_INITIALIZATION_FAILED.
VkResult pollBufferCopy(VkDevice device, VkCommandPool pool, PendingTransfer* pending) {
    if (device == VK_NULL_HANDLE || pool == VK_NULL_HANDLE || pending == nullptr ||
        pending->fence == VK_NULL_HANDLE)
        return VK_ERROR_INITIALIZATION_FAILED;
    const VkResult status = vkGetFenceStatus(device, pending->fence);
    if (status != VK_SUCCESS) return status;
    retireCompletedBufferCopy(device, pool, pending);
    return VK_SUCCESS;
}

// Frees the handles without looking at the fence state, so the caller must already know that the
// GPU has finished. Clearing the record afterwards lets trySubmitTransfer accept it again.
void retireCompletedBufferCopy(VkDevice device, VkCommandPool pool, PendingTransfer* pending) {
    if (device == VK_NULL_HANDLE || pool == VK_NULL_HANDLE || pending == nullptr) return;
    if (pending->fence != VK_NULL_HANDLE) vkDestroyFence(device, pending->fence, nullptr);
    if (pending->commandBuffer != VK_NULL_HANDLE)
        vkFreeCommandBuffers(device, pool, 1, &pending->commandBuffer);
    *pending = PendingTransfer{};
}

// Writes directly into host-visible memory that is not currently mapped. There is no flush, so the
// memory must also be host coherent, and offset plus size must stay within the allocation.
bool tryUpdateBuffer(VulkanDeviceContext* context, const BufferAllocation* allocation,
                     const void* source, VkDeviceSize offset, VkDeviceSize size) {
    if (context == nullptr || context->device == VK_NULL_HANDLE || allocation == nullptr ||
        source == nullptr || allocation->memory == VK_NULL_HANDLE || size == 0)
        return false;
    void* mapped = nullptr;
    if (vkMapMemory(context->device, allocation->memory, offset, size, 0, &mapped) != VK_SUCCESS)
        return false;
    // The mapping already begins at offset, so adding it again here would write to the wrong
    // place.
    std::memcpy(mapped, source, size);
    vkUnmapMemory(context->device, allocation->memory);
    return true;
}

}  // namespace drav_native
