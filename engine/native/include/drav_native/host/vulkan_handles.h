#pragma once
// The Vulkan handle types, declared exactly as the Vulkan headers declare them on 64-bit targets,
// so that light headers can name them without pulling in vulkan.h.

#include <cstdint>

typedef struct VkInstance_T* VkInstance;
typedef struct VkCommandBuffer_T* VkCommandBuffer;
typedef struct VkSwapchainKHR_T* VkSwapchainKHR;
typedef struct VkImage_T* VkImage;
typedef struct VkImageView_T* VkImageView;
typedef struct VkSemaphore_T* VkSemaphore;
typedef struct VkFence_T* VkFence;
typedef struct VkBuffer_T* VkBuffer;
typedef struct VkDeviceMemory_T* VkDeviceMemory;
typedef struct VkCommandPool_T* VkCommandPool;
typedef struct VkDescriptorSet_T* VkDescriptorSet;

struct GLFWwindow;
struct VkImageMemoryBarrier;
struct VkBufferMemoryBarrier;

namespace drav_native {

// A buffer with its dedicated ledger memory; both members null when empty.
struct BufferAllocation {
    VkBuffer buffer;
    VkDeviceMemory memory;
};

// A numbered swapchain generation; the arrays are borrowed from the swapchain context. Formats
// are Vulkan format numbers.
struct RendererSwapchainGeneration {
    std::uint32_t number;  // 0: none
    VkSwapchainKHR swapchain;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t image_format;
    std::uint32_t depth_format;
    std::uint32_t image_count;
    const VkImage* images;
    const VkImageView* image_views;
    VkImage depth_image;
    VkImageView depth_view;
    std::uint8_t transfer_source;
    // Presented through shared memory with the X server: no swapchain, the renderer's own images.
    std::uint8_t shm_presented;
};

bool rendererSwapchainGenerationIsValid(const RendererSwapchainGeneration* generation);
bool rendererSwapchainGenerationContainsImage(const RendererSwapchainGeneration* generation,
                                              std::uint32_t index);

}  // namespace drav_native
