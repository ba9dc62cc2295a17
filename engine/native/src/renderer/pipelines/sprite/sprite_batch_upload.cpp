/*
 * Keeps a sprite vertex buffer permanently mapped in host-visible, coherent memory, so vertices
 * are written straight through a pointer with no flush. batchUploadBufferEnsure sets the size for
 * the coming batch and replaces the buffer when it is too small; batchUploadBufferWriteTarget then
 * hands out bounds-checked pointers inside that size. Growth drops the old contents and
 * invalidates earlier pointers, so ensure the full size before writing. The functions share one
 * set of counters, updated without a lock.
 */
#include "renderer/pipelines/sprite/sprite_pipeline.h"

namespace drav_native {

namespace {

// Device thread only.
BatchUploadCounters counters{};

bool live(const SpriteBatchUploadBuffer* buffer) {
    return buffer->mapped != nullptr && buffer->allocation.buffer != VK_NULL_HANDLE &&
           buffer->allocation.memory != VK_NULL_HANDLE;
}

}  // namespace

bool batchUploadBufferEnsure(VulkanDeviceContext* context, SpriteBatchUploadBuffer* buffer,
                             std::uint64_t required_bytes) {
    if (context == nullptr || context->device == VK_NULL_HANDLE || buffer == nullptr) return false;
    // An empty batch keeps the allocation for later frames; only the writable size drops to zero.
    if (required_bytes == 0) {
        buffer->usedBytes = 0;
        return true;
    }
    if (required_bytes > kBatchUploadMaximumBytes) {
        ++counters.batchUploadCapacityFailures;
        return false;
    }
    // Doubles from the minimum, so 5000 bytes get 8192. The maximum is the minimum times 1024, so
    // the loop cannot step past it.
    std::uint64_t capacity = kBatchUploadMinimumBytes;
    while (capacity < required_bytes)
        capacity *= 2;
    if (live(buffer) && buffer->capacityBytes >= required_bytes &&
        buffer->capacityBytes >= buffer->usedBytes) {
        buffer->usedBytes = required_bytes;
        return true;
    }
    // The replacement is created and mapped before the old buffer is touched, so a failure leaves
    // the caller's buffer and its used size as they were.
    SpriteBatchUploadBuffer grown{};
    if (!tryCreateNamedBufferMemory(
            context, &grown.allocation, capacity, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "sprite-batch-upload", kLifetimeApplication)) {
        ++counters.batchUploadCapacityFailures;
        return false;
    }
    if (vkMapMemory(context->device, grown.allocation.memory, 0, capacity, 0, &grown.mapped) !=
        VK_SUCCESS) {
        ++counters.batchUploadCapacityFailures;
        destroyBufferMemory(context, &grown.allocation);
        return false;
    }
    const std::uint64_t old_capacity = buffer->capacityBytes;
    if (buffer->mapped != nullptr) vkUnmapMemory(context->device, buffer->allocation.memory);
    destroyBufferMemory(context, &buffer->allocation);
    grown.capacityBytes = capacity;
    grown.usedBytes = required_bytes;
    *buffer = grown;
    ++counters.batchUploadBufferAllocations;
    if (old_capacity != 0) ++counters.batchUploadBufferGrowths;
    // Swaps the old capacity for the new one in the live total; a total below the old capacity
    // restarts at the new one instead of wrapping.
    counters.batchUploadLiveCapacityBytes =
        counters.batchUploadLiveCapacityBytes < old_capacity
            ? capacity
            : counters.batchUploadLiveCapacityBytes - old_capacity + capacity;
    if (counters.batchUploadLiveCapacityBytes > counters.batchUploadPeakCapacityBytes)
        counters.batchUploadPeakCapacityBytes = counters.batchUploadLiveCapacityBytes;
    return true;
}

void* batchUploadBufferWriteTarget(SpriteBatchUploadBuffer* buffer, std::uint64_t offset,
                                   std::uint64_t size) {
    // Comparing size with what remains after offset avoids overflow in offset + size. With 100
    // bytes used, offset 96 and size 8 are refused, since only 4 remain.
    if (buffer == nullptr || !live(buffer) || buffer->usedBytes > buffer->capacityBytes ||
        offset > buffer->usedBytes || size > buffer->usedBytes - offset) {
        ++counters.batchUploadCapacityFailures;
        return nullptr;
    }
    ++counters.batchUploadPersistentWrites;
    counters.batchUploadPersistentBytes += size;
    return static_cast<std::uint8_t*>(buffer->mapped) + offset;
}

void batchUploadBufferDestroy(VulkanDeviceContext* context, SpriteBatchUploadBuffer* buffer) {
    if (context == nullptr || buffer == nullptr) return;
    if (buffer->mapped != nullptr && context->device != VK_NULL_HANDLE)
        vkUnmapMemory(context->device, buffer->allocation.memory);
    destroyBufferMemory(context, &buffer->allocation);
    counters.batchUploadLiveCapacityBytes =
        counters.batchUploadLiveCapacityBytes < buffer->capacityBytes
            ? 0
            : counters.batchUploadLiveCapacityBytes - buffer->capacityBytes;
    *buffer = SpriteBatchUploadBuffer{};
}

BatchUploadCounters* batchUploadGetTelemetry(BatchUploadCounters* out) {
    if (out != nullptr) *out = counters;
    return out;
}

}  // namespace drav_native
