#pragma once
// Buffers and images with dedicated memory from the memory ledger, image views, the application
// sampler, the depth format and the swapchain's depth-stencil image, and swapchain framebuffers.

#include "drav_native/host/vulkan_handles.h"
#include "gpu/memory_ledger.h"
#include "gpu/resource_math.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct VulkanDeviceContext;
struct SwapchainContext;

struct ImageAllocation {
    VkImage image;
    VkDeviceMemory memory;
    VkImageView view;
    std::uint32_t mip_levels;
    std::uint32_t texture_profile;
};

// Memory no larger than `budget` (all bits set: unlimited); the requirement's size is reported.
bool tryCreateBudgetedBufferMemory(VulkanDeviceContext* context, BufferAllocation* out,
                                   VkDeviceSize size, VkBufferUsageFlags usage,
                                   VkMemoryPropertyFlags properties, const char* owner,
                                   std::uint32_t lifetime, VkDeviceSize budget,
                                   VkDeviceSize* out_bytes);
bool tryCreateNamedBufferMemory(VulkanDeviceContext* context, BufferAllocation* out,
                                VkDeviceSize size, VkBufferUsageFlags usage,
                                VkMemoryPropertyFlags properties, const char* owner,
                                std::uint32_t lifetime);
void destroyBufferMemory(VulkanDeviceContext* context, BufferAllocation* allocation);

// A host-visible "transient-staging-upload" buffer holding a copy of `source`.
bool tryCreateStagingBufferMemory(VulkanDeviceContext* context, VkDeviceSize size,
                                  const void* source, BufferAllocation* out);
// A buffer (usage plus TRANSFER_DST) filled from `source` through a staging buffer and a blocking
// copy on the graphics queue.
bool tryCreateNamedStagedBufferMemory(VulkanDeviceContext* context, VkCommandPool pool,
                                      BufferAllocation* out, VkDeviceSize size,
                                      VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                                      const void* source, const char* owner,
                                      std::uint32_t lifetime);
// Copies one range and waits for it.
bool tryCopyBuffer(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer source,
                   VkBuffer destination, VkDeviceSize source_offset,
                   VkDeviceSize destination_offset, VkDeviceSize size);

// A submitted transfer not yet collected; both members null when nothing is in flight.
struct PendingTransfer {
    VkCommandBuffer commandBuffer;
    VkFence fence;
};

// Records a transfer's commands; called once, between begin and end.
using TransferRecorder = void (*)(VkCommandBuffer command_buffer, void* data);

struct BufferCopyRequest {
    VkBuffer source;
    VkBuffer destination;
    std::uint64_t source_offset;
    std::uint64_t destination_offset;
    std::uint64_t size;
};

bool trySubmitTransfer(VkDevice device, VkCommandPool pool, VkQueue queue, TransferRecorder record,
                       void* data, PendingTransfer* pending);
bool trySubmitBufferCopy(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer source,
                         VkBuffer destination, VkDeviceSize source_offset,
                         VkDeviceSize destination_offset, VkDeviceSize size,
                         PendingTransfer* pending);
// 0 completed and collected, 1 still running, a negative Vulkan error, -3 when nothing is pending
// or an argument is missing. Never waits.
VkResult pollBufferCopy(VkDevice device, VkCommandPool pool, PendingTransfer* pending);
// Drops the transfer without waiting: only for work known complete or after the device went idle.
void retireCompletedBufferCopy(VkDevice device, VkCommandPool pool, PendingTransfer* pending);
// The copy, then a barrier making the destination range visible to every later reader.
void recordBufferCopy(VkCommandBuffer command_buffer, const BufferCopyRequest* request);
// Writes host-visible memory; the context is that of the caller's holder.
bool tryUpdateBuffer(VulkanDeviceContext* context, const BufferAllocation* allocation,
                     const void* source, VkDeviceSize offset, VkDeviceSize size);

// A single-level 2D image with bound ledger memory; on failure both slots are null.
bool createNamedImage(VkDevice device, VkPhysicalDevice physical_device, std::uint32_t width,
                      std::uint32_t height, VkFormat format, VkImageTiling tiling,
                      VkImageUsageFlags usage, VkMemoryPropertyFlags properties, VkImage* out_image,
                      VkDeviceMemory* out_memory, const char* owner, std::uint32_t lifetime);
// Levels 1 to min(full chain, 32).
bool createNamedImageWithMipLevels(VkDevice device, VkPhysicalDevice physical_device,
                                   std::uint32_t width, std::uint32_t height,
                                   std::uint32_t mip_levels, VkFormat format, VkImageTiling tiling,
                                   VkImageUsageFlags usage, VkMemoryPropertyFlags properties,
                                   VkImage* out_image, VkDeviceMemory* out_memory,
                                   const char* owner, std::uint32_t lifetime);
// As above, the memory requirement at most `budget`; its size is reported (0 on failure).
bool createBudgetedImageWithMipLevels(
    VkDevice device, VkPhysicalDevice physical_device, std::uint32_t width, std::uint32_t height,
    std::uint32_t mip_levels, VkFormat format, VkImageTiling tiling, VkImageUsageFlags usage,
    VkMemoryPropertyFlags properties, VkImage* out_image, VkDeviceMemory* out_memory,
    const char* owner, std::uint32_t lifetime, VkDeviceSize budget, VkDeviceSize* out_bytes);
VkImageView createImageView(VkDevice device, const ImageAllocation* image, VkFormat format,
                            VkImageAspectFlags aspect_mask);
VkImageView createImageViewWithMipLevels(VkDevice device, const ImageAllocation* image,
                                         VkFormat format, VkImageAspectFlags aspect_mask,
                                         std::uint32_t level_count);
// Count 1 to 32, base at most 31, base plus count at most 32.
VkImageView createImageViewForMipRange(VkDevice device, VkImage image, VkFormat format,
                                       VkImageAspectFlags aspect_mask, std::uint32_t base_level,
                                       std::uint32_t level_count);

// Blocking transfers from a staging buffer; the chain forms leave the image sampled.
bool uploadBufferToTextureImageMipChain(VkDevice device, VkCommandPool pool, VkQueue queue,
                                        VkBuffer staging, VkImage image, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t level_count);
bool uploadBufferToTextureImage(VkDevice device, VkCommandPool pool, VkQueue queue,
                                VkBuffer staging, VkImage image, std::uint32_t width,
                                std::uint32_t height);
// Level 0 of a sampled image: every region is checked before any GPU work.
bool updateTextureImageRegions(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer staging,
                               VkImage image, const ImageRegion* regions, std::uint64_t count);
// Into level 0 of an image already in TRANSFER_DST_OPTIMAL.
bool copyBufferToImage(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer staging,
                       VkImage image, std::uint32_t width, std::uint32_t height);
bool copyBufferToImageRegion(VkDevice device, VkCommandPool pool, VkQueue queue, VkBuffer staging,
                             VkImage image, std::int32_t x, std::int32_t y, std::uint32_t width,
                             std::uint32_t height);
// Undefined or sampled to transfer destination, transfer destination to sampled, undefined to
// colour attachment; level 0, colour aspect.
bool transitionTextureImageLayout(VkDevice device, VkCommandPool pool, VkQueue queue, VkImage image,
                                  VkImageLayout old_layout, VkImageLayout new_layout);
// View, image and ledger memory, then the record itself.
void destroyImageMemory(VkDevice device, ImageAllocation* image);

bool transitionDepthStencilImageLayout(VkDevice device, VkCommandPool pool, VkQueue queue,
                                       VkImage image, VkFormat format, VkImageLayout old_layout,
                                       VkImageLayout new_layout);

// Anisotropic filtering up to the device's limit and `max_anisotropy` (the render quality
// policy's); a limit of 1 turns it off, and one below 1 (a policy that never set it) leaves the
// device's. Trilinear, or with `nearest_mip` bilinear in the nearest mip level.
int createTextureSampler(VulkanDeviceContext* context, VkSampler* out_sampler,
                         float max_anisotropy = 16.0F, bool nearest_mip = false);
// 126, then 130, then 129: the first with depth-stencil attachment support; 0 when none.
VkFormat findDepthFormat(VkPhysicalDevice physical_device);
bool hasStencilComponent(VkFormat format);
ImageAllocation* createDepthStencil(VulkanDeviceContext* context, VkCommandPool pool,
                                    std::uint32_t width, std::uint32_t height);

// One framebuffer per swapchain image: its view and the swapchain's depth view.
VkFramebuffer* createSwapChainFramebuffers(VkDevice device, const SwapchainContext* swapchain,
                                           VkRenderPass render_pass);
VkFramebuffer* createColorOnlyFramebuffers(VkDevice device, const VkImageView* color_views,
                                           std::uint32_t count, VkExtent2D extent,
                                           VkRenderPass render_pass);
VkFramebuffer* createColorDepthImageViewFramebuffers(VkDevice device,
                                                     const VkImageView* color_views,
                                                     VkImageView depth_view, std::uint32_t count,
                                                     VkExtent2D extent, VkRenderPass render_pass);
VkFramebuffer* createSharedColorDepthFramebuffers(VkDevice device, VkImageView color_view,
                                                  VkImageView depth_view, std::uint32_t count,
                                                  VkExtent2D extent, VkRenderPass render_pass);
VkFramebuffer* createColorOnlySwapChainFramebuffers(VkDevice device,
                                                    const SwapchainContext* swapchain,
                                                    VkRenderPass render_pass);
// The one colour view with the swapchain's depth view, one per swapchain image.
VkFramebuffer* createColorDepthFramebuffers(VkDevice device, const SwapchainContext* swapchain,
                                            VkImageView color_view, VkRenderPass render_pass);
VkFramebuffer createOffscreenFramebuffer(VkDevice device, VkImageView color_view,
                                         VkRenderPass render_pass, std::uint32_t width,
                                         std::uint32_t height);
void destroySwapChainFramebuffers(VkDevice device, VkFramebuffer* framebuffers,
                                  std::uint32_t count);
// A swapchain generation's per-image command buffers (allocated from pool) and framebuffers,
// either of which may be null, released; both pointers come back null.
void release_generation_images(VkDevice device, VkCommandPool pool, VkFramebuffer*& framebuffers,
                               VkCommandBuffer*& command_buffers, std::uint32_t count);

}  // namespace drav_native
