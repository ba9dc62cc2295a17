// Blocking transfers from staging buffers into images, and texture layout changes.

#include "gpu/resources.h"
#include "gpu/transitions.h"

#include <cstdio>
#include <new>

namespace drav_native {

namespace {

// Describes one copy into a single mip level of array layer 0. The zero row length and image
// height tell Vulkan to take the row pitch and slice height from the extent, so staging rows must
// follow each other without padding.
VkBufferImageCopy copy_region(VkDeviceSize offset, std::uint32_t level, std::int32_t x,
                              std::int32_t y, std::uint32_t width, std::uint32_t height) {
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    region.bufferRowLength = 0;  // tightly packed
    region.bufferImageHeight = 0;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    region.imageOffset = {x, y, 0};
    region.imageExtent = {width, height, 1};
    return region;
}

// One colour-aspect transition of levels 0 to count-1 into the command buffer.
bool record_transition(VkCommandBuffer command_buffer, VkImage image, std::uint32_t levels,
                       std::uint32_t from, std::uint32_t to) {
    // Recording depends on planning: the && stops at a failed plan, so a barrier that was never
    // filled in cannot reach the command buffer. Both range and uses come from the caller, and the
    // same range of levels moves as one.
    ResourceTransitionBatch batch = 0;
    VkImageMemoryBarrier barrier{};
    return rendererPlanImageTransition(&batch, image, VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, from,
                                       to, &barrier) &&
           rendererRecordResourceTransitions(command_buffer, &batch, nullptr, 0, &barrier, 1);
}

// Optionally moves level 0 into TRANSFER_DST, copies the regions, optionally moves it on; the
// command buffer is freed on every failure.
bool run_copies(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer staging, VkImage image,
                std::uint32_t levels, std::uint32_t before, std::uint32_t after,
                const VkBufferImageCopy* regions, std::uint32_t region_count) {
    // Levels 0 to levels-1 change state together, while the regions decide which of them receive
    // data. For a fresh three-level texture the order is undefined to transfer destination, three
    // copies, then transfer destination to sampled, all in one command buffer.
    VkCommandBuffer command_buffer = begin_single_time_commands(device, pool);
    if (command_buffer == VK_NULL_HANDLE) return false;
    // An image already in the transfer destination state skips the barrier; the same test after
    // the copy leaves it there when the caller wants to go on copying.
    if (before != kImageTransferDestination &&
        !record_transition(command_buffer, image, levels, before, kImageTransferDestination)) {
        vkFreeCommandBuffers(device, pool, 1, &command_buffer);
        return false;
    }
    // The layout named here must be the one the image has when the copy executes, which is why the
    // first transition is recorded ahead of it.
    vkCmdCopyBufferToImage(command_buffer, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           region_count, regions);
    if (after != kImageTransferDestination &&
        !record_transition(command_buffer, image, levels, kImageTransferDestination, after)) {
        vkFreeCommandBuffers(device, pool, 1, &command_buffer);
        return false;
    }
    return endSingleTimeCommands(device, pool, command_buffer, queue);
}

// Shared handle check for the copy entry points, run before a command buffer is begun so that a
// refusal leaves nothing to free.
bool present(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer staging, VkImage image) {
    return device != VK_NULL_HANDLE && pool != VK_NULL_HANDLE && queue != VK_NULL_HANDLE &&
           staging != VK_NULL_HANDLE && image != VK_NULL_HANDLE;
}

}  // namespace

// Fills every level of the chain from one staging buffer and leaves the image sampled. It starts
// from the undefined state, so earlier contents of those levels may be discarded; use
// updateTextureImageRegions to change part of a live texture. The staging data must sit at the
// offsets that compute_mip_chain_layout gives for the same arguments.
bool uploadBufferToTextureImageMipChain(VkDevice device, VkCommandPool pool, VkQueue queue,
                                        VkBuffer staging, VkImage image, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t level_count) {
    if (!present(device, pool, queue, staging, image)) return false;
    MipChainLayout layout{};
    if (!compute_mip_chain_layout(width, height, level_count, 4, &layout)) return false;
    VkBufferImageCopy regions[kMaxMipLevels]{};
    // The loop and the later calls use layout.levels, not the requested level_count, so the copies
    // and the barriers cover the same levels the layout describes.
    for (std::uint32_t i = 0; i < layout.levels; ++i)
        regions[i] = copy_region(layout.offsets[i], i, 0, 0, layout.widths[i], layout.heights[i]);
    return run_copies(device, pool, queue, staging, image, layout.levels, kImageUndefined,
                      kImageSampled, regions, layout.levels);
}

// A chain of one level, so the same checks apply and the image also ends up sampled.
bool uploadBufferToTextureImage(VkDevice device, VkCommandPool pool, VkQueue queue,
                                VkBuffer staging, VkImage image, std::uint32_t width,
                                std::uint32_t height) {
    return uploadBufferToTextureImageMipChain(device, pool, queue, staging, image, width, height,
                                              1);
}

// Patches rectangles of level 0 in a texture that is currently sampled and returns it to that
// state. Starting from sampled rather than undefined keeps the texels outside the rectangles. Only
// level 0 is moved and written.
bool updateTextureImageRegions(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer staging,
                               VkImage image, const ImageRegion* regions, std::uint64_t count) {
    // Vulkan takes a 32-bit region count, so a larger count is refused here and the cast further
    // down cannot truncate it.
    if (!present(device, pool, queue, staging, image) || regions == nullptr || count == 0 ||
        count > UINT32_MAX)
        return false;
    // Every region is checked before anything is recorded, so one bad rectangle refuses the whole
    // batch. An offset of 8 passes, while 6 is refused because it is not a multiple of 4. The
    // right and bottom edges are not compared with the image size, so the caller must keep them
    // inside.
    for (std::uint64_t i = 0; i < count; ++i) {
        const ImageRegion& r = regions[i];
        if (r.width == 0 || r.height == 0 || r.x < 0 || r.y < 0 || r.buffer_offset % 4 != 0)
            return false;
    }
    // The nothrow form turns a failed allocation into a false return instead of an exception.
    auto* copies = new (std::nothrow) VkBufferImageCopy[count];
    if (copies == nullptr) return false;
    for (std::uint64_t i = 0; i < count; ++i)
        copies[i] = copy_region(regions[i].buffer_offset, 0, regions[i].x, regions[i].y,
                                regions[i].width, regions[i].height);
    const bool done = run_copies(device, pool, queue, staging, image, 1, kImageSampled,
                                 kImageSampled, copies, static_cast<std::uint32_t>(count));
    // The array is released on success and failure alike; Vulkan reads the regions while the copy
    // command is being recorded and does not need them afterwards.
    delete[] copies;
    return done;
}

bool copyBufferToImage(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer staging,
                       VkImage image, std::uint32_t width, std::uint32_t height) {
    return copyBufferToImageRegion(device, pool, queue, staging, image, 0, 0, width, height);
}

// Copies one rectangle of level 0 with no barrier on either side. The image must already be in the
// transfer destination layout and stays there, so callers bracket one or more of these calls with
// transitionTextureImageLayout.
bool copyBufferToImageRegion(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer staging,
                             VkImage image, std::int32_t x, std::int32_t y, std::uint32_t width,
                             std::uint32_t height) {
    if (!present(device, pool, queue, staging, image) || width == 0 || height == 0 || x < 0 ||
        y < 0)
        return false;
    const VkBufferImageCopy region = copy_region(0, 0, x, y, width, height);
    return run_copies(device, pool, queue, staging, image, 1, kImageTransferDestination,
                      kImageTransferDestination, &region, 1);
}

// Changes the layout of level 0 only, by looking the pair up in a fixed table and recording the
// matching resource uses. A pair outside the table is reported on standard error and refused
// before a command buffer is begun.
bool transitionTextureImageLayout(VkDevice device, VkCommandPool pool, VkQueue queue, VkImage image,
                                  VkImageLayout old_layout, VkImageLayout new_layout) {
    struct Row {
        VkImageLayout from;
        VkImageLayout to;
        std::uint32_t source_use;
        std::uint32_t destination_use;
    };
    // Going from undefined to transfer destination picks the first row. The reverse of a row is
    // not implied: colour attachment to undefined has no entry and is refused.
    constexpr Row kRows[4] = {
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kImageUndefined,
         kImageTransferDestination},
        {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
         kImageSampled, kImageTransferDestination},
        {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
         kImageTransferDestination, kImageSampled},
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, kImageUndefined,
         kImageColorAttachment},
    };
    const Row* row = nullptr;
    // The loop runs to the end without a break; the pairs are distinct, so at most one row can
    // match.
    for (const Row& candidate : kRows) {
        if (candidate.from == old_layout && candidate.to == new_layout) row = &candidate;
    }
    if (row == nullptr) {
        std::fputs("Unsupported texture layout transition!\n", stderr);
        return false;
    }
    VkCommandBuffer command_buffer = begin_single_time_commands(device, pool);
    if (command_buffer == VK_NULL_HANDLE) return false;
    if (!record_transition(command_buffer, image, 1, row->source_use, row->destination_use)) {
        vkFreeCommandBuffers(device, pool, 1, &command_buffer);
        return false;
    }
    return endSingleTimeCommands(device, pool, command_buffer, queue);
}

}  // namespace drav_native
