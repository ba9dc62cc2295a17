/*
 * Creates and destroys the renderer's buffers, images, views, samplers and framebuffers. Buffers
 * and images follow one path: create the object, ask for its memory needs, find a memory type,
 * allocate through the memory ledger and bind, undoing the earlier steps when a later one fails.
 * The depth image builds on that path and adds a view and a layout transition. The framebuffer
 * creators check their own arguments and mostly share one builder, whose arrays go back through
 * destroySwapChainFramebuffers. Failures come back as false, 0 or null handles, some with a
 * message on stderr.
 */
#include "gpu/resources.h"

#include "gpu/device.h"
#include "gpu/swapchain.h"
#include "gpu/transitions.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace drav_native {

// The budget is tested twice: against the requested size before anything is created, and against
// the size Vulkan asks for, which can be larger. A request of 100 bytes under a budget of 200
// passes the first test and fails the second if Vulkan wants 256. On success out_bytes holds
// Vulkan's figure, not the requested one.
bool tryCreateBudgetedBufferMemory(VulkanDeviceContext* context, BufferAllocation* out,
                                   VkDeviceSize size, VkBufferUsageFlags usage,
                                   VkMemoryPropertyFlags properties, const char* owner,
                                   std::uint32_t lifetime, VkDeviceSize budget,
                                   VkDeviceSize* out_bytes) {
    if (out_bytes == nullptr) return false;
    *out_bytes = 0;
    if (context == nullptr || context->device == VK_NULL_HANDLE || out == nullptr || size == 0 ||
        budget < size)
        return false;
    *out = BufferAllocation{};
    VkDevice device = context->device;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS) return false;
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device, buffer, &requirements);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // The tests run in this order so that a buffer over budget never reaches the ledger. Nothing
    // has been allocated when one of them fails, so the buffer is all there is to destroy.
    if (requirements.size > budget || requirements.size < size ||
        !tryFindMemoryType(context->physical_device, requirements.memoryTypeBits, properties,
                           &allocation.memoryTypeIndex) ||
        !tryAllocateVulkanMemory(device, &allocation, owner, lifetime, &memory)) {
        vkDestroyBuffer(device, buffer, nullptr);
        return false;
    }
    if (vkBindBufferMemory(device, buffer, memory, 0) != VK_SUCCESS) {
        releaseVulkanMemory(device, &memory);
        vkDestroyBuffer(device, buffer, nullptr);
        return false;
    }
    out->buffer = buffer;
    out->memory = memory;
    *out_bytes = requirements.size;
    return true;
}

// A budget with all bits set is one that no size can exceed, and the size taken is dropped.
bool tryCreateNamedBufferMemory(VulkanDeviceContext* context, BufferAllocation* out,
                                VkDeviceSize size, VkBufferUsageFlags usage,
                                VkMemoryPropertyFlags properties, const char* owner,
                                std::uint32_t lifetime) {
    VkDeviceSize taken = 0;
    return tryCreateBudgetedBufferMemory(context, out, size, usage, properties, owner, lifetime,
                                         ~VkDeviceSize{0}, &taken);
}

// The buffer goes before the memory it is bound to. Clearing the record afterwards keeps stale
// handles from being used or destroyed again. The GPU must have finished with the buffer, as
// nothing here waits.
void destroyBufferMemory(VulkanDeviceContext* context, BufferAllocation* allocation) {
    if (context == nullptr || context->device == VK_NULL_HANDLE || allocation == nullptr) return;
    if (allocation->buffer != VK_NULL_HANDLE)
        vkDestroyBuffer(context->device, allocation->buffer, nullptr);
    releaseVulkanMemory(context->device, &allocation->memory);
    *allocation = BufferAllocation{};
}

namespace {

// The three image creators, in their order of checks; `budget` all bits set for the unbudgeted.
bool create_image(VkDevice device, VkPhysicalDevice physical_device, std::uint32_t width,
                  std::uint32_t height, std::uint32_t mip_levels, VkFormat format,
                  VkImageTiling tiling, VkImageUsageFlags usage, VkMemoryPropertyFlags properties,
                  VkImage* out_image, VkDeviceMemory* out_memory, const char* owner,
                  std::uint32_t lifetime, VkDeviceSize budget, VkDeviceSize* out_bytes) {
    // Optional here, because the unbudgeted creators pass null. The image and memory outputs are
    // nulled soon after, whatever they held, so a caller must not pass handles it still owns.
    if (out_bytes != nullptr) *out_bytes = 0;
    if (device == VK_NULL_HANDLE || physical_device == VK_NULL_HANDLE || out_image == nullptr ||
        out_memory == nullptr)
        return false;
    *out_image = VK_NULL_HANDLE;
    *out_memory = VK_NULL_HANDLE;
    // A zero side gives a full length of 0 and is refused here. For 300 by 200 anything from 1 to
    // 9 levels passes.
    const std::uint32_t full = full_mip_chain_length(width, height);
    if (full == 0 || mip_levels == 0 || mip_levels > full || mip_levels > kMaxMipLevels)
        return false;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = mip_levels;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = tiling;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    if (vkCreateImage(device, &info, nullptr, &image) != VK_SUCCESS) {
        std::fputs("failed to create image!\n", stderr);
        return false;
    }
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device, image, &requirements);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    // The size Vulkan reports covers the whole mip chain with its alignment, so it is the figure
    // to hold against the budget. A refusal here prints nothing, unlike a failed creation or
    // allocation, so callers can treat going over budget as an ordinary answer.
    if (requirements.size == 0 || requirements.size > budget ||
        !tryFindMemoryType(physical_device, requirements.memoryTypeBits, properties,
                           &allocation.memoryTypeIndex)) {
        vkDestroyImage(device, image, nullptr);
        return false;
    }
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (!tryAllocateVulkanMemory(device, &allocation, owner, lifetime, &memory)) {
        std::fputs("failed to allocate image memory!\n", stderr);
        vkDestroyImage(device, image, nullptr);
        return false;
    }
    // The memory is released through the ledger, not with vkFreeMemory, so that its live counts
    // stay right.
    if (vkBindImageMemory(device, image, memory, 0) != VK_SUCCESS) {
        releaseVulkanMemory(device, &memory);
        vkDestroyImage(device, image, nullptr);
        return false;
    }
    *out_image = image;
    *out_memory = memory;
    if (out_bytes != nullptr) *out_bytes = requirements.size;
    return true;
}

// No size compares greater than this, so the budget test in create_image always passes.
constexpr VkDeviceSize kNoBudget = ~VkDeviceSize{0};

}  // namespace

bool createNamedImage(VkDevice device, VkPhysicalDevice physical_device, std::uint32_t width,
                      std::uint32_t height, VkFormat format, VkImageTiling tiling,
                      VkImageUsageFlags usage, VkMemoryPropertyFlags properties, VkImage* out_image,
                      VkDeviceMemory* out_memory, const char* owner, std::uint32_t lifetime) {
    return create_image(device, physical_device, width, height, 1, format, tiling, usage,
                        properties, out_image, out_memory, owner, lifetime, kNoBudget, nullptr);
}

bool createNamedImageWithMipLevels(VkDevice device, VkPhysicalDevice physical_device,
                                   std::uint32_t width, std::uint32_t height,
                                   std::uint32_t mip_levels, VkFormat format, VkImageTiling tiling,
                                   VkImageUsageFlags usage, VkMemoryPropertyFlags properties,
                                   VkImage* out_image, VkDeviceMemory* out_memory,
                                   const char* owner, std::uint32_t lifetime) {
    return create_image(device, physical_device, width, height, mip_levels, format, tiling, usage,
                        properties, out_image, out_memory, owner, lifetime, kNoBudget, nullptr);
}

// Here the size output is required, since a caller that keeps a budget has to know how much was
// taken from it.
bool createBudgetedImageWithMipLevels(
    VkDevice device, VkPhysicalDevice physical_device, std::uint32_t width, std::uint32_t height,
    std::uint32_t mip_levels, VkFormat format, VkImageTiling tiling, VkImageUsageFlags usage,
    VkMemoryPropertyFlags properties, VkImage* out_image, VkDeviceMemory* out_memory,
    const char* owner, std::uint32_t lifetime, VkDeviceSize budget, VkDeviceSize* out_bytes) {
    if (out_bytes == nullptr) return false;
    return create_image(device, physical_device, width, height, mip_levels, format, tiling, usage,
                        properties, out_image, out_memory, owner, lifetime, budget, out_bytes);
}

// The range is checked against the limit of 32 levels only, not against the image, whose level
// count is unknown here. The caller must keep it within the levels the image was created with.
VkImageView createImageViewForMipRange(VkDevice device, VkImage image, VkFormat format,
                                       VkImageAspectFlags aspect_mask, std::uint32_t base_level,
                                       std::uint32_t level_count) {
    // Both values are bounded before they are added, so the sum cannot wrap. Base level 30 allows
    // 2 levels but not 3.
    if (device == VK_NULL_HANDLE || image == VK_NULL_HANDLE || aspect_mask == 0 ||
        level_count == 0 || level_count > kMaxMipLevels || base_level >= kMaxMipLevels ||
        base_level + level_count > kMaxMipLevels)
        return VK_NULL_HANDLE;
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = format;
    info.subresourceRange = {aspect_mask, base_level, level_count, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    if (vkCreateImageView(device, &info, nullptr, &view) != VK_SUCCESS) {
        std::fputs("failed to create texture image view!\n", stderr);
        return VK_NULL_HANDLE;
    }
    return view;
}

// Sees level 0 alone, also when the image has more levels.
VkImageView createImageView(VkDevice device, const ImageAllocation* image, VkFormat format,
                            VkImageAspectFlags aspect_mask) {
    return createImageViewWithMipLevels(device, image, format, aspect_mask, 1);
}

VkImageView createImageViewWithMipLevels(VkDevice device, const ImageAllocation* image,
                                         VkFormat format, VkImageAspectFlags aspect_mask,
                                         std::uint32_t level_count) {
    if (image == nullptr) return VK_NULL_HANDLE;
    return createImageViewForMipRange(device, image->image, format, aspect_mask, 0, level_count);
}

// The view refers to the image and the image is bound to the memory, so they go in that order. The
// record itself is deleted too: it must come from new, as in createDepthStencil, and the caller's
// pointer is dead afterwards. A null view or image is skipped, which lets this undo a half-built
// record.
void destroyImageMemory(VkDevice device, ImageAllocation* image) {
    if (image == nullptr) return;
    if (image->view != VK_NULL_HANDLE) vkDestroyImageView(device, image->view, nullptr);
    if (image->image != VK_NULL_HANDLE) vkDestroyImage(device, image->image, nullptr);
    releaseVulkanMemory(device, &image->memory);
    delete image;
}

bool hasStencilComponent(VkFormat format) {
    return format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// Handles a single case, a fresh depth image going from the undefined layout to the attachment
// layout, and refuses others before a command buffer is taken.
bool transitionDepthStencilImageLayout(VkDevice device, VkCommandPool pool, VkQueue queue,
                                       VkImage image, VkFormat format, VkImageLayout old_layout,
                                       VkImageLayout new_layout) {
    if (format != VK_FORMAT_D32_SFLOAT && !hasStencilComponent(format)) {
        std::fputs("Unsupported depth stencil format for transition!\n", stderr);
        return false;
    }
    if (old_layout != VK_IMAGE_LAYOUT_UNDEFINED ||
        new_layout != VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL) {
        std::fputs("Unsupported depth stencil layout transition!\n", stderr);
        return false;
    }
    VkCommandBuffer command_buffer = begin_single_time_commands(device, pool);
    if (command_buffer == VK_NULL_HANDLE) return false;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    // For a combined format the barrier names both aspects, so that the stencil part changes
    // layout together with the depth part.
    if (hasStencilComponent(format)) aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    ResourceTransitionBatch batch = 0;
    VkImageMemoryBarrier barrier{};
    // The barrier is first planned into the local structure and then recorded. If either fails,
    // the command buffer has not been submitted and is freed here; otherwise it goes to
    // endSingleTimeCommands.
    if (!rendererPlanImageTransition(&batch, image, aspect, 0, 1, kImageUndefined,
                                     kImageDepthStencilAttachment, &barrier) ||
        !rendererRecordResourceTransitions(command_buffer, &batch, nullptr, 0, &barrier, 1)) {
        vkFreeCommandBuffers(device, pool, 1, &command_buffer);
        return false;
    }
    return endSingleTimeCommands(device, pool, command_buffer, queue);
}

// Answers 1 or 0. With a missing argument the output is left alone; after a failed creation it is
// null.
int createTextureSampler(VulkanDeviceContext* context, VkSampler* out_sampler, float max_anisotropy,
                         bool nearest_mip) {
    if (context == nullptr || context->device == VK_NULL_HANDLE || out_sampler == nullptr) return 0;
    // A request of 1 or more can only lower the device's figure; anything below 1 means no
    // request. With a manifest value of 16, a request of 4 gives 4, a request of 0 gives 16, and a
    // request of 1 gives 1, which turns anisotropy off below.
    const float limit = max_anisotropy >= 1.0F
                            ? std::fmin(context->manifest.anisotropy, max_anisotropy)
                            : context->manifest.anisotropy;
    // Vulkan forbids anisotropyEnable when the device feature is not enabled, whatever the limit
    // says.
    const bool anisotropy =
        context->manifest.enabled_features.samplerAnisotropy == VK_TRUE && limit > 1.0F;
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = nearest_mip ? VK_SAMPLER_MIPMAP_MODE_NEAREST : VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.mipLodBias = 0.0F;
    info.anisotropyEnable = anisotropy ? VK_TRUE : VK_FALSE;
    info.maxAnisotropy = anisotropy ? limit : 1.0F;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_ALWAYS;
    info.minLod = 0.0F;
    // Far above the last level of any chain, which has at most 32, so the sampler does not hide
    // small levels.
    info.maxLod = 1000.0F;
    info.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    if (vkCreateSampler(context->device, &info, nullptr, out_sampler) != VK_SUCCESS) {
        std::fputs("Failed to create texture sampler!\n", stderr);
        *out_sampler = VK_NULL_HANDLE;
        return 0;
    }
    return 1;
}

// Takes the first candidate that works as a depth attachment, so a format with stencil is chosen
// only when plain 32-bit depth is not supported. Optimal tiling is what counts, because
// createDepthStencil creates its image with it.
VkFormat findDepthFormat(VkPhysicalDevice physical_device) {
    constexpr VkFormat kCandidates[3] = {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT,
                                         VK_FORMAT_D24_UNORM_S8_UINT};
    for (VkFormat format : kCandidates) {
        VkFormatProperties properties{};
        vkGetPhysicalDeviceFormatProperties(physical_device, format, &properties);
        if ((properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) !=
            0)
            return format;
    }
    std::fputs("Failed to find a supported depth format\n", stderr);
    return VK_FORMAT_UNDEFINED;
}

// Builds the image, its memory and its view, and leaves the image in the attachment layout, ready
// for a render pass. The caller owns the record and gives it back to destroyImageMemory. It
// submits work to the graphics queue, so it needs a usable command pool.
ImageAllocation* createDepthStencil(VulkanDeviceContext* context, VkCommandPool pool,
                                    std::uint32_t width, std::uint32_t height) {
    if (context == nullptr || width == 0 || height == 0 ||
        context->depth_format == VK_FORMAT_UNDEFINED)
        return nullptr;
    auto* depth = new (std::nothrow) ImageAllocation{};
    if (depth == nullptr) return nullptr;
    depth->mip_levels = 1;
    VkImageUsageFlags usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // Sampling is added only where the format supports it, since asking for an unsupported usage
    // would make the image invalid to create.
    if ((context->manifest.depth_format.optimalTilingFeatures &
         VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0)
        usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (!createNamedImage(context->device, context->physical_device, width, height,
                          context->depth_format, VK_IMAGE_TILING_OPTIMAL, usage,
                          VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &depth->image, &depth->memory,
                          "swapchain-depth-stencil", kLifetimeSwapchain)) {
        // A plain delete is enough, because createNamedImage leaves no handles behind when it
        // fails.
        delete depth;
        return nullptr;
    }
    // The view sees the depth aspect alone, also for formats with stencil.
    depth->view =
        createImageView(context->device, depth, context->depth_format, VK_IMAGE_ASPECT_DEPTH_BIT);
    // A missing view skips the transition. In either case the image and its memory exist by now,
    // so the full destroy is needed.
    if (depth->view == VK_NULL_HANDLE ||
        !transitionDepthStencilImageLayout(
            context->device, pool, context->graphics_queue, depth->image, context->depth_format,
            VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL)) {
        destroyImageMemory(context->device, depth);
        return nullptr;
    }
    return depth;
}

namespace {

// Framebuffer i takes colour view i (or the one shared view) and then the depth view, if any.
VkFramebuffer* build_framebuffers(VkDevice device, const VkImageView* color_views,
                                  bool shared_color, VkImageView depth_view, std::uint32_t count,
                                  VkExtent2D extent, VkRenderPass render_pass, bool report) {
    auto* framebuffers = new (std::nothrow) VkFramebuffer[count]{};
    if (framebuffers == nullptr) {
        if (report) std::fputs("Failed to allocate memory for frame buffers\n", stderr);
        return nullptr;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // With a shared colour view the array holds a single element, so index 0 is the only one
        // that may be read.
        const VkImageView attachments[2] = {color_views[shared_color ? 0 : i], depth_view};
        VkFramebufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        info.renderPass = render_pass;
        // Without a depth view the count of 1 keeps Vulkan from reading the null second slot.
        info.attachmentCount = depth_view == VK_NULL_HANDLE ? 1 : 2;
        info.pAttachments = attachments;
        info.width = extent.width;
        info.height = extent.height;
        info.layers = 1;
        if (vkCreateFramebuffer(device, &info, nullptr, &framebuffers[i]) != VK_SUCCESS) {
            if (report) std::fputs("Failed to create framebuffer\n", stderr);
            // Passing i as the count destroys just the framebuffers made so far: a failure at
            // index 2 destroys 0 and 1. The array is deleted in the same call, so the caller gets
            // all of them or null.
            destroySwapChainFramebuffers(device, framebuffers, i);
            return nullptr;
        }
    }
    return framebuffers;
}

// Tests that the view array exists, not the views in it; callers with a single view check that one
// themselves.
bool framebuffer_arguments(VkDevice device, const void* views, std::uint32_t count,
                           VkExtent2D extent, VkRenderPass render_pass) {
    return device != VK_NULL_HANDLE && views != nullptr && extent.width != 0 &&
           extent.height != 0 && render_pass != VK_NULL_HANDLE && count != 0;
}

bool swapchain_arguments(VkDevice device, const SwapchainContext* swapchain,
                         VkRenderPass render_pass) {
    return device != VK_NULL_HANDLE && swapchain != nullptr && render_pass != VK_NULL_HANDLE &&
           swapchain->image_count != 0 && swapchain->image_views != nullptr;
}

}  // namespace

// The view array must hold count entries, one for each framebuffer. The answer is an array of the
// same length, to be destroyed with that same count.
VkFramebuffer* createColorOnlyFramebuffers(VkDevice device, const VkImageView* color_views,
                                           std::uint32_t count, VkExtent2D extent,
                                           VkRenderPass render_pass) {
    if (!framebuffer_arguments(device, color_views, count, extent, render_pass)) return nullptr;
    return build_framebuffers(device, color_views, false, VK_NULL_HANDLE, count, extent,
                              render_pass, false);
}

VkFramebuffer* createColorDepthImageViewFramebuffers(VkDevice device,
                                                     const VkImageView* color_views,
                                                     VkImageView depth_view, std::uint32_t count,
                                                     VkExtent2D extent, VkRenderPass render_pass) {
    if (!framebuffer_arguments(device, color_views, count, extent, render_pass) ||
        depth_view == VK_NULL_HANDLE)
        return nullptr;
    return build_framebuffers(device, color_views, false, depth_view, count, extent, render_pass,
                              false);
}

// The address of the parameter serves as an array of one. It is never null, which is why the view
// itself is tested first.
VkFramebuffer* createSharedColorDepthFramebuffers(VkDevice device, VkImageView color_view,
                                                  VkImageView depth_view, std::uint32_t count,
                                                  VkExtent2D extent, VkRenderPass render_pass) {
    if (color_view == VK_NULL_HANDLE ||
        !framebuffer_arguments(device, &color_view, count, extent, render_pass) ||
        depth_view == VK_NULL_HANDLE)
        return nullptr;
    return build_framebuffers(device, &color_view, true, depth_view, count, extent, render_pass,
                              false);
}

VkFramebuffer* createColorOnlySwapChainFramebuffers(VkDevice device,
                                                    const SwapchainContext* swapchain,
                                                    VkRenderPass render_pass) {
    if (!swapchain_arguments(device, swapchain, render_pass)) return nullptr;
    return build_framebuffers(device, swapchain->image_views, false, VK_NULL_HANDLE,
                              swapchain->image_count, swapchain->extent, render_pass, false);
}

// The one creator that has the builder report its failures on stderr. It needs the depth image in
// place, so createDepthStencil has to come before it when a swapchain is set up.
VkFramebuffer* createSwapChainFramebuffers(VkDevice device, const SwapchainContext* swapchain,
                                           VkRenderPass render_pass) {
    if (!swapchain_arguments(device, swapchain, render_pass) || swapchain->depth == nullptr)
        return nullptr;
    return build_framebuffers(device, swapchain->image_views, false, swapchain->depth->view,
                              swapchain->image_count, swapchain->extent, render_pass, true);
}

// One framebuffer for each swapchain image, although all of them have the same attachments: the
// given colour view and the swapchain's depth. Callers can thus index it by image like the other
// arrays.
VkFramebuffer* createColorDepthFramebuffers(VkDevice device, const SwapchainContext* swapchain,
                                            VkImageView color_view, VkRenderPass render_pass) {
    if (!swapchain_arguments(device, swapchain, render_pass) || swapchain->depth == nullptr ||
        color_view == VK_NULL_HANDLE)
        return nullptr;
    return build_framebuffers(device, &color_view, true, swapchain->depth->view,
                              swapchain->image_count, swapchain->extent, render_pass, false);
}

// Gives a single framebuffer and not an array, so it is destroyed with vkDestroyFramebuffer and
// must not go to destroySwapChainFramebuffers, which deletes the array it is given.
VkFramebuffer createOffscreenFramebuffer(VkDevice device, VkImageView color_view,
                                         VkRenderPass render_pass, std::uint32_t width,
                                         std::uint32_t height) {
    if (device == VK_NULL_HANDLE || color_view == VK_NULL_HANDLE || render_pass == VK_NULL_HANDLE ||
        width == 0 || height == 0)
        return VK_NULL_HANDLE;
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = render_pass;
    info.attachmentCount = 1;
    info.pAttachments = &color_view;
    info.width = width;
    info.height = height;
    info.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    if (vkCreateFramebuffer(device, &info, nullptr, &framebuffer) != VK_SUCCESS) {
        std::fputs("Failed to create offscreen framebuffer\n", stderr);
        return VK_NULL_HANDLE;
    }
    return framebuffer;
}

// The count must not exceed the length the array was created with. Null entries are skipped, and
// the array must come from new[], as it does in build_framebuffers.
void destroySwapChainFramebuffers(VkDevice device, VkFramebuffer* framebuffers,
                                  std::uint32_t count) {
    if (framebuffers == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (framebuffers[i] != VK_NULL_HANDLE)
            vkDestroyFramebuffer(device, framebuffers[i], nullptr);
    }
    delete[] framebuffers;
}

// Both pointers are taken by reference and nulled, so a second call finds nothing to do. One count
// serves both arrays, which must therefore have the same length. The command buffers go first,
// since they may have recorded the framebuffers. Nothing here waits, so the GPU must be done with
// both before the call.
void release_generation_images(VkDevice device, VkCommandPool pool, VkFramebuffer*& framebuffers,
                               VkCommandBuffer*& command_buffers, std::uint32_t count) {
    if (command_buffers != nullptr) {
        vkFreeCommandBuffers(device, pool, count, command_buffers);
        delete[] command_buffers;
        command_buffers = nullptr;
    }
    if (framebuffers != nullptr) {
        destroySwapChainFramebuffers(device, framebuffers, count);
        framebuffers = nullptr;
    }
}

}  // namespace drav_native
