#pragma once
// Buffers and images with dedicated memory from the memory ledger, image views, the application
// sampler, the depth format and the swapchain's depth-stencil image, and swapchain framebuffers.

#include "drav_native/host/vulkan_handles.h"
#include "memory_ledger.h"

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

// A single-level 2D image with bound ledger memory; on failure both slots are null.
bool createNamedImage(VkDevice device, VkPhysicalDevice physical_device, std::uint32_t width,
                      std::uint32_t height, VkFormat format, VkImageTiling tiling,
                      VkImageUsageFlags usage, VkMemoryPropertyFlags properties, VkImage* out_image,
                      VkDeviceMemory* out_memory, const char* owner, std::uint32_t lifetime);
VkImageView createImageView(VkDevice device, const ImageAllocation* image, VkFormat format,
                            VkImageAspectFlags aspect_mask);
// View, image and ledger memory, then the record itself.
void destroyImageMemory(VkDevice device, ImageAllocation* image);

bool transitionDepthStencilImageLayout(VkDevice device, VkCommandPool pool, VkQueue queue,
                                       VkImage image, VkFormat format, VkImageLayout old_layout,
                                       VkImageLayout new_layout);

int createTextureSampler(VulkanDeviceContext* context, VkSampler* out_sampler);
// 126, then 130, then 129: the first with depth-stencil attachment support; 0 when none.
VkFormat findDepthFormat(VkPhysicalDevice physical_device);
bool hasStencilComponent(VkFormat format);
ImageAllocation* createDepthStencil(VulkanDeviceContext* context, VkCommandPool pool,
                                    std::uint32_t width, std::uint32_t height);

// One framebuffer per swapchain image: its view and the swapchain's depth view.
VkFramebuffer* createSwapChainFramebuffers(VkDevice device, const SwapchainContext* swapchain,
                                           VkRenderPass render_pass);
void destroySwapChainFramebuffers(VkDevice device, VkFramebuffer* framebuffers,
                                  std::uint32_t count);

}  // namespace drav_native
