#pragma once
// Stepped uploads: a device-local buffer or image filled a chunk per frame through a small mapped
// staging buffer, with at most one copy in flight, so that the frame loop never waits. Results
// are 0 done, 1 more to do or a copy still running, -3 for a missing argument or a forbidden
// state, or a negative Vulkan error from a fence.

#include "gpu/resources.h"

#include <cstdint>

namespace drav_native {

struct ResidentBufferUpload {
    BufferAllocation destination;
    BufferAllocation staging;
    PendingTransfer pending;
    void* mapped;
    std::uint64_t totalBytes;
    std::uint64_t chunkBytes;
    std::uint64_t submittedBytes;
    std::uint64_t completedBytes;
    std::uint64_t destinationBytes;
    std::uint64_t stagingBytes;
    std::uint8_t cancelled;
    std::uint8_t failed;
};

struct ResidentImageUpload {
    VkImage image;
    VkDeviceMemory memory;
    BufferAllocation staging;
    PendingTransfer pending;
    void* mapped;
    std::uint64_t imageBytes;
    std::uint64_t stagingBytes;
    std::uint64_t chunkBytes;
    std::uint64_t totalBytes;
    std::uint64_t submittedBytes;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t mipLevels;
    std::uint32_t format;
    std::uint32_t level;
    std::uint32_t column;
    std::uint32_t row;
    std::uint8_t initialised;
    std::uint8_t complete;
    std::uint8_t cancelled;
    std::uint8_t failed;
};

// One piece of a mip level: `columns` texels of one row, or whole rows, from the staging buffer's
// `offset`.
struct ImageCopyPiece {
    std::uint32_t level;
    std::uint32_t column;
    std::uint32_t row;
    std::uint32_t columns;
    std::uint32_t rows;
    std::uint64_t offset;
};

// What one image step records: the pieces copied, in order. A piece that finishes its level is
// followed, while the chunk and the allowance have room, by the next level's first piece, so the
// small levels of a chain share one submission; so at most one piece a level.
struct ImageCopyStep {
    const ResidentImageUpload* upload;
    ImageCopyPiece pieces[kMaxMipLevels];
    std::uint32_t count;
    std::uint8_t last;
};

bool beginBufferUpload(VulkanDeviceContext* context, std::uint64_t total_bytes,
                       VkBufferUsageFlags usage, std::uint64_t max_chunk_bytes,
                       VkDeviceSize destination_budget, VkDeviceSize staging_budget,
                       ResidentBufferUpload* upload);
VkResult stepBufferUpload(VulkanDeviceContext* context, VkCommandPool pool,
                          ResidentBufferUpload* upload, const void* source, std::uint64_t allowance,
                          std::uint64_t* out_submitted);
bool finishBufferUpload(VulkanDeviceContext* context, ResidentBufferUpload* upload,
                        BufferAllocation* out, std::uint64_t* out_bytes);
VkResult cancelBufferUpload(VulkanDeviceContext* context, VkCommandPool pool,
                            ResidentBufferUpload* upload);
bool destroyBufferUpload(VulkanDeviceContext* context, ResidentBufferUpload* upload);

// Formats 37 and 43 (4-byte texels) and 97 (8-byte texels).
std::uint32_t resident_upload_texel_bytes(std::uint32_t format);

bool beginImageUpload(VulkanDeviceContext* context, std::uint32_t width, std::uint32_t height,
                      std::uint32_t mip_levels, std::uint32_t format, std::uint64_t total_bytes,
                      std::uint64_t max_chunk_bytes, VkDeviceSize image_budget,
                      VkDeviceSize staging_budget, ResidentImageUpload* upload);
VkResult stepImageUpload(VulkanDeviceContext* context, VkCommandPool pool,
                         ResidentImageUpload* upload, const void* source, std::uint64_t allowance,
                         std::uint64_t* out_submitted);
bool finishImageUpload(VulkanDeviceContext* context, ResidentImageUpload* upload,
                       VkImage* out_image, VkDeviceMemory* out_memory, std::uint64_t* out_bytes);
bool finishSampledImageUpload(VulkanDeviceContext* context, ResidentImageUpload* upload,
                              VkImage* out_image, VkDeviceMemory* out_memory, VkImageView* out_view,
                              std::uint64_t* out_bytes);
VkResult cancelImageUpload(VulkanDeviceContext* context, VkCommandPool pool,
                           ResidentImageUpload* upload);
bool destroyImageUpload(VulkanDeviceContext* context, ResidentImageUpload* upload);

// The recording callback of an image step (`data` is an ImageCopyStep).
void recordImageCopy(VkCommandBuffer command_buffer, void* data);

}  // namespace drav_native
