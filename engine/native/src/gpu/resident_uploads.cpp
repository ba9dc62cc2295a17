/*
 * Fills device-local buffers and images over many calls, copying the caller's data through a
 * mapped staging buffer. For both kinds the order is begin, step until it answers VK_SUCCESS, then
 * finish, which hands the handles to the caller; cancel and then destroy abandon the work instead.
 * The upload record carries the state between calls: its pending transfer allows one copy at a
 * time, its byte counters say where the next chunk starts, and its failed and cancelled flags bar
 * further steps. The image half also tracks a position in the mip chain and records layout changes
 * with its copies.
 */
#include "gpu/resident_uploads.h"

#include "gpu/device.h"

#include <cstring>

namespace drav_native {

namespace {

constexpr VkResult kRefused = VK_ERROR_INITIALIZATION_FAILED;
// Coherent memory lets the step functions fill the staging buffer with a plain memcpy and submit,
// with no vkFlushMappedMemoryRanges between.
constexpr VkMemoryPropertyFlags kHostVisible =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

bool usable(const VulkanDeviceContext* context) {
    return context != nullptr && context->device != VK_NULL_HANDLE;
}

// Either handle alone counts as a copy in flight. The GPU may then still use both buffers, so
// finish and destroy refuse and a step only polls.
bool in_flight(const PendingTransfer& pending) {
    return pending.fence != VK_NULL_HANDLE || pending.commandBuffer != VK_NULL_HANDLE;
}

// Also undoes a begin that got only part of the way. The mapping goes first, because it belongs to
// the staging memory freed next. The caller must have made sure that no copy is in flight.
void release_buffer_upload(VulkanDeviceContext* context, ResidentBufferUpload* upload) {
    if (upload->mapped != nullptr) vkUnmapMemory(context->device, upload->staging.memory);
    destroyBufferMemory(context, &upload->staging);
    destroyBufferMemory(context, &upload->destination);
    *upload = ResidentBufferUpload{};
}

void release_image_upload(VulkanDeviceContext* context, ResidentImageUpload* upload) {
    if (upload->mapped != nullptr) vkUnmapMemory(context->device, upload->staging.memory);
    destroyBufferMemory(context, &upload->staging);
    if (upload->image != VK_NULL_HANDLE) vkDestroyImage(context->device, upload->image, nullptr);
    releaseVulkanMemory(context->device, &upload->memory);
    *upload = ResidentImageUpload{};
}

// Polls the copy in flight; a fence error marks the upload failed.
template <class Upload>
VkResult poll_upload(VulkanDeviceContext* context, VkCommandPool pool, Upload* upload) {
    const VkResult polled = pollBufferCopy(context->device, pool, &upload->pending);
    if (polled != VK_SUCCESS && polled != VK_NOT_READY) upload->failed = 1;
    return polled;
}

// The flag is set before the poll, so no step can submit more even while the last copy still runs.
// As steps are refused from then on, calling cancel again is the way to poll that copy to its end,
// and destroy can follow once the answer is VK_SUCCESS.
template <class Upload>
VkResult cancel_upload(VulkanDeviceContext* context, VkCommandPool pool, Upload* upload) {
    if (!usable(context) || upload == nullptr) return kRefused;
    upload->cancelled = 1;
    if (!in_flight(upload->pending)) return VK_SUCCESS;
    return poll_upload(context, pool, upload);
}

VkImageMemoryBarrier whole_image_barrier(const ResidentImageUpload* upload) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = upload->image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, upload->mipLevels, 0, 1};
    return barrier;
}

}  // namespace

// ---- Buffers.

bool beginBufferUpload(VulkanDeviceContext* context, std::uint64_t total_bytes,
                       VkBufferUsageFlags usage, std::uint64_t max_chunk_bytes,
                       VkDeviceSize destination_budget, VkDeviceSize staging_budget,
                       ResidentBufferUpload* upload) {
    // The record has to be empty: one that still holds a buffer is refused, because the reset
    // below would lose its handles. A total in multiples of 4 and a chunk of at least 4 keep the
    // rounding below from giving an empty chunk.
    if (upload == nullptr || upload->destination.buffer != VK_NULL_HANDLE ||
        upload->staging.buffer != VK_NULL_HANDLE || !usable(context) || total_bytes == 0 ||
        total_bytes % 4 != 0 || max_chunk_bytes < 4)
        return false;
    *upload = ResidentBufferUpload{};
    upload->totalBytes = total_bytes;
    // Rounded down to a multiple of 4: for 100 bytes a limit of 10 gives 8 and a limit of 4096
    // gives 100, so staging never exceeds the data.
    upload->chunkBytes = (max_chunk_bytes < total_bytes ? max_chunk_bytes : total_bytes) & ~3ULL;
    if (!tryCreateBudgetedBufferMemory(
            context, &upload->destination, total_bytes, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "resident-buffer-upload", kLifetimeScene,
            destination_budget, &upload->destinationBytes) ||
        !tryCreateBudgetedBufferMemory(context, &upload->staging, upload->chunkBytes,
                                       VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHostVisible,
                                       "resident-upload-staging", kLifetimeTransient,
                                       staging_budget, &upload->stagingBytes) ||
        vkMapMemory(context->device, upload->staging.memory, 0, upload->chunkBytes, 0,
                    &upload->mapped) != VK_SUCCESS) {
        // There is no mapping to undo on this path, and the null pointer keeps the release from
        // unmapping.
        upload->mapped = nullptr;
        release_buffer_upload(context, upload);
        return false;
    }
    return true;
}

// One call either polls the copy in flight or submits the next chunk, not both, so two chunks take
// at least four calls: submit, poll, submit, poll. The source pointer is the start of the whole
// data on every call, since the offset is added here.
VkResult stepBufferUpload(VulkanDeviceContext* context, VkCommandPool pool,
                          ResidentBufferUpload* upload, const void* source, std::uint64_t allowance,
                          std::uint64_t* out_submitted) {
    if (out_submitted == nullptr) return kRefused;
    *out_submitted = 0;
    if (!usable(context) || upload == nullptr || upload->mapped == nullptr || source == nullptr ||
        upload->cancelled != 0 || upload->failed != 0)
        return kRefused;
    if (in_flight(upload->pending)) {
        const VkResult polled = poll_upload(context, pool, upload);
        if (polled != VK_SUCCESS) return polled;
        upload->completedBytes = upload->submittedBytes;
        return upload->submittedBytes < upload->totalBytes ? VK_NOT_READY : VK_SUCCESS;
    }
    if (upload->completedBytes == upload->totalBytes) return VK_SUCCESS;
    // The chunk is the smallest of the rest, the staging size and the allowance. For 100 bytes and
    // a 64-byte staging buffer the chunks are 64 and 36. An allowance of 7 cuts one to 4, and an
    // allowance of 3 submits nothing and leaves the upload where it was.
    std::uint64_t bytes = upload->totalBytes - upload->submittedBytes;
    if (upload->chunkBytes < bytes) bytes = upload->chunkBytes;
    if (allowance < bytes) bytes = allowance;
    bytes &= ~3ULL;
    if (bytes == 0) return VK_NOT_READY;
    // Each chunk overwrites the staging buffer from offset 0, which is possible only because no
    // copy that reads it is in flight at this point.
    std::memcpy(upload->mapped, static_cast<const std::uint8_t*>(source) + upload->submittedBytes,
                bytes);
    if (!trySubmitBufferCopy(context->device, pool, context->graphics_queue, upload->staging.buffer,
                             upload->destination.buffer, 0, upload->submittedBytes, bytes,
                             &upload->pending)) {
        upload->failed = 1;
        return kRefused;
    }
    upload->submittedBytes += bytes;
    *out_submitted = bytes;
    return VK_NOT_READY;
}

// The caller's allocation must be empty, as old handles in it would be overwritten and lost. A
// refusal changes nothing, so the call can be repeated after more steps.
bool finishBufferUpload(VulkanDeviceContext* context, ResidentBufferUpload* upload,
                        BufferAllocation* out, std::uint64_t* out_bytes) {
    if (!usable(context) || upload == nullptr || out == nullptr || out_bytes == nullptr ||
        out->buffer != VK_NULL_HANDLE || out->memory != VK_NULL_HANDLE ||
        upload->destination.buffer == VK_NULL_HANDLE || upload->failed != 0 ||
        upload->cancelled != 0 || upload->completedBytes != upload->totalBytes ||
        in_flight(upload->pending))
        return false;
    *out = upload->destination;
    *out_bytes = upload->destinationBytes;
    // Cleared first, so that the release below frees the staging side alone and not the buffer
    // just given away.
    upload->destination = BufferAllocation{};
    release_buffer_upload(context, upload);
    return true;
}

VkResult cancelBufferUpload(VulkanDeviceContext* context, VkCommandPool pool,
                            ResidentBufferUpload* upload) {
    const VkResult result = cancel_upload(context, pool, upload);
    // Nothing is in flight any more: every submitted byte has arrived.
    if (result == VK_SUCCESS) upload->completedBytes = upload->submittedBytes;
    return result;
}

// Refuses while a copy is in flight instead of waiting for it. Failed and cancelled uploads are
// accepted as well as unfinished ones.
bool destroyBufferUpload(VulkanDeviceContext* context, ResidentBufferUpload* upload) {
    if (!usable(context) || upload == nullptr || in_flight(upload->pending)) return false;
    release_buffer_upload(context, upload);
    return true;
}

// ---- Images.

std::uint32_t resident_upload_texel_bytes(std::uint32_t format) {
    switch (format) {
        case VK_FORMAT_R8G8B8A8_UNORM:
        case VK_FORMAT_R8G8B8A8_SRGB:
            return 4;
        case VK_FORMAT_R16G16B16A16_SFLOAT:
            return 8;
        default:
            return 0;
    }
}

bool beginImageUpload(VulkanDeviceContext* context, std::uint32_t width, std::uint32_t height,
                      std::uint32_t mip_levels, std::uint32_t format, std::uint64_t total_bytes,
                      std::uint64_t max_chunk_bytes, VkDeviceSize image_budget,
                      VkDeviceSize staging_budget, ResidentImageUpload* upload) {
    const std::uint32_t texel = resident_upload_texel_bytes(format);
    if (texel == 0 || !usable(context) || upload == nullptr || upload->image != VK_NULL_HANDLE ||
        upload->staging.buffer != VK_NULL_HANDLE || width == 0 || height == 0 || mip_levels == 0 ||
        mip_levels > kMaxMipLevels || max_chunk_bytes < texel)
        return false;
    MipChainLayout layout{};
    // The caller's total must match the tightly packed chain exactly, because the steps read the
    // source up to that length. A 4 by 4 image of 4-byte texels with 3 levels needs 64 + 16 + 4 =
    // 84 bytes.
    if (!compute_mip_chain_layout(width, height, mip_levels, texel, &layout) ||
        layout.total_bytes != total_bytes)
        return false;
    *upload = ResidentImageUpload{};
    upload->width = width;
    upload->height = height;
    upload->mipLevels = mip_levels;
    upload->format = format;
    upload->totalBytes = total_bytes;
    // Whole texels only: a limit of 1002 with 4-byte texels gives 1000.
    upload->chunkBytes = max_chunk_bytes - max_chunk_bytes % texel;
    if (!createBudgetedImageWithMipLevels(
            context->device, context->physical_device, width, height, mip_levels,
            static_cast<VkFormat>(format), VK_IMAGE_TILING_OPTIMAL,
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                VK_IMAGE_USAGE_SAMPLED_BIT,
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &upload->image, &upload->memory,
            "resident-image-upload", kLifetimeScene, image_budget, &upload->imageBytes) ||
        !tryCreateBudgetedBufferMemory(context, &upload->staging, upload->chunkBytes,
                                       VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHostVisible,
                                       "resident-image-staging", kLifetimeTransient, staging_budget,
                                       &upload->stagingBytes) ||
        vkMapMemory(context->device, upload->staging.memory, 0, upload->chunkBytes, 0,
                    &upload->mapped) != VK_SUCCESS) {
        upload->mapped = nullptr;
        release_image_upload(context, upload);
        return false;
    }
    return true;
}

// The callback that stepImageUpload hands to trySubmitTransfer. The image stays in the transfer
// layout between submissions, so only the first one moves it there and only the last one moves it
// on to shader reading; an image that fits in one step gets both barriers.
void recordImageCopy(VkCommandBuffer command_buffer, void* data) {
    const auto* step = static_cast<const ImageCopyStep*>(data);
    const ResidentImageUpload* upload = step->upload;
    if (upload->initialised == 0) {
        VkImageMemoryBarrier barrier = whole_image_barrier(upload);
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                             VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                             &barrier);
    }
    // Row length and image height stay zero, which tells Vulkan that the texels of a region lie
    // tightly packed, the way stepImageUpload writes them.
    VkBufferImageCopy regions[kMaxMipLevels]{};
    for (std::uint32_t i = 0; i < step->count; ++i) {
        const ImageCopyPiece& piece = step->pieces[i];
        VkBufferImageCopy& region = regions[i];
        region.bufferOffset = piece.offset;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, piece.level, 0, 1};
        region.imageOffset = {static_cast<std::int32_t>(piece.column),
                              static_cast<std::int32_t>(piece.row), 0};
        region.imageExtent = {piece.columns, piece.rows, 1};
    }
    vkCmdCopyBufferToImage(command_buffer, upload->staging.buffer, upload->image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, step->count, regions);
    if (step->last != 0) {
        VkImageMemoryBarrier barrier = whole_image_barrier(upload);
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1,
                             &barrier);
    }
}

// Polls or submits like the buffer step. The level, column and row name the next texel to copy,
// and submittedBytes is the same place as an offset into the packed source, so they must advance
// together.
VkResult stepImageUpload(VulkanDeviceContext* context, VkCommandPool pool,
                         ResidentImageUpload* upload, const void* source, std::uint64_t allowance,
                         std::uint64_t* out_submitted) {
    if (out_submitted == nullptr) return kRefused;
    *out_submitted = 0;
    if (!usable(context) || upload == nullptr || source == nullptr || upload->mapped == nullptr ||
        upload->failed != 0 || upload->cancelled != 0)
        return kRefused;
    if (in_flight(upload->pending)) {
        const VkResult polled = poll_upload(context, pool, upload);
        if (polled != VK_SUCCESS) return polled;
        if (upload->submittedBytes < upload->totalBytes) return VK_NOT_READY;
        upload->complete = 1;
        return VK_SUCCESS;
    }
    if (upload->complete != 0) return VK_SUCCESS;
    const std::uint32_t texel = resident_upload_texel_bytes(upload->format);
    if (texel == 0) return kRefused;
    if (upload->chunkBytes < allowance) allowance = upload->chunkBytes;
    if (allowance < texel) return VK_NOT_READY;
    // The position goes back if the submission fails.
    const std::uint32_t level = upload->level, column = upload->column, row = upload->row;
    ImageCopyStep step{upload, {}, 0, 0};
    std::uint64_t bytes = 0;
    // Each pass adds one piece. For an 8 by 8 image of 4-byte texels at 100 bytes a step, the
    // first two steps take 3 rows, 96 bytes, each. The third takes the last 2 rows, 64 bytes, and
    // uses the remaining 36 for 2 rows of the 4 by 4 level.
    for (;;) {
        std::uint32_t level_width = upload->width >> upload->level;
        std::uint32_t level_height = upload->height >> upload->level;
        if (level_width == 0) level_width = 1;
        if (level_height == 0) level_height = 1;
        const std::uint64_t texels = (allowance - bytes) / texel;
        ImageCopyPiece& piece = step.pieces[step.count++];
        piece = {upload->level, upload->column, upload->row, 0, 0, bytes};
        // A row already started, or room for less than a full row, gives a piece of one row;
        // otherwise the piece is a block of whole rows. At width 8 with room for 5 texels,
        // successive steps take columns 0 to 4, then 5 to 7.
        if (upload->column != 0 || texels < level_width) {
            const std::uint64_t rest = level_width - upload->column;
            piece.columns = static_cast<std::uint32_t>(texels < rest ? texels : rest);
            piece.rows = 1;
        } else {
            const std::uint64_t rows = texels / level_width;
            const std::uint64_t left = level_height - upload->row;
            piece.columns = level_width;
            piece.rows = static_cast<std::uint32_t>(rows < left ? rows : left);
        }
        const std::uint64_t piece_bytes = std::uint64_t{piece.columns} * piece.rows * texel;
        std::memcpy(static_cast<std::uint8_t*>(upload->mapped) + bytes,
                    static_cast<const std::uint8_t*>(source) + upload->submittedBytes + bytes,
                    piece_bytes);
        bytes += piece_bytes;
        upload->column += piece.columns;
        if (upload->column == level_width) {
            upload->column = 0;
            upload->row += piece.rows;
            if (upload->row == level_height) {
                ++upload->level;
                upload->row = 0;
            }
        }
        const bool level_done = upload->level != piece.level;
        // Only a piece that finished its level may be followed by another, which keeps the pieces
        // within their array. Completing a started row in the middle of a level therefore ends the
        // step even when room is left.
        if (!level_done || upload->level == upload->mipLevels || allowance - bytes < texel ||
            step.count == kMaxMipLevels) {
            break;
        }
    }
    step.last = upload->totalBytes - upload->submittedBytes == bytes ? 1 : 0;
    if (!trySubmitTransfer(context->device, pool, context->graphics_queue, recordImageCopy, &step,
                           &upload->pending)) {
        upload->level = level;
        upload->column = column;
        upload->row = row;
        upload->failed = 1;
        return kRefused;
    }
    upload->submittedBytes += bytes;
    // Set after the submission, because the first step has to be recorded with 0 here to get its
    // opening barrier.
    upload->initialised = 1;
    *out_submitted = bytes;
    return VK_NOT_READY;
}

bool finishImageUpload(VulkanDeviceContext* context, ResidentImageUpload* upload,
                       VkImage* out_image, VkDeviceMemory* out_memory, std::uint64_t* out_bytes) {
    if (!usable(context) || upload == nullptr || out_image == nullptr || out_memory == nullptr ||
        out_bytes == nullptr || *out_image != VK_NULL_HANDLE || *out_memory != VK_NULL_HANDLE ||
        upload->complete == 0 || upload->cancelled != 0 || upload->failed != 0 ||
        in_flight(upload->pending))
        return false;
    *out_image = upload->image;
    *out_memory = upload->memory;
    *out_bytes = upload->imageBytes;
    upload->image = VK_NULL_HANDLE;
    upload->memory = VK_NULL_HANDLE;
    release_image_upload(context, upload);
    return true;
}

bool finishSampledImageUpload(VulkanDeviceContext* context, ResidentImageUpload* upload,
                              VkImage* out_image, VkDeviceMemory* out_memory, VkImageView* out_view,
                              std::uint64_t* out_bytes) {
    if (!usable(context) || upload == nullptr || out_image == nullptr || out_memory == nullptr ||
        out_bytes == nullptr || out_view == nullptr || *out_view != VK_NULL_HANDLE ||
        *out_image != VK_NULL_HANDLE || *out_memory != VK_NULL_HANDLE || upload->complete == 0 ||
        upload->cancelled != 0 || upload->failed != 0 || in_flight(upload->pending))
        return false;
    // The view is made while the upload still owns the image. If that fails, the upload stays
    // complete and the call can be repeated, with none of the caller's outputs written.
    VkImageView view = createImageViewForMipRange(context->device, upload->image,
                                                  static_cast<VkFormat>(upload->format),
                                                  VK_IMAGE_ASPECT_COLOR_BIT, 0, upload->mipLevels);
    if (view == VK_NULL_HANDLE) return false;
    if (!finishImageUpload(context, upload, out_image, out_memory, out_bytes)) {
        vkDestroyImageView(context->device, view, nullptr);
        return false;
    }
    *out_view = view;
    return true;
}

VkResult cancelImageUpload(VulkanDeviceContext* context, VkCommandPool pool,
                           ResidentImageUpload* upload) {
    return cancel_upload(context, pool, upload);
}

bool destroyImageUpload(VulkanDeviceContext* context, ResidentImageUpload* upload) {
    if (!usable(context) || upload == nullptr || in_flight(upload->pending)) return false;
    release_image_upload(context, upload);
    return true;
}

}  // namespace drav_native
