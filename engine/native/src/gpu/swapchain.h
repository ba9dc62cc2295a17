#pragma once
// The swapchain layer: surface format and present mode, the swapchain with its views and depth
// image, generation descriptions and the stage/commit rules of per-generation resources.

#include "drav_native/host/vulkan_handles.h"
#include "gpu/resources.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct VulkanDeviceContext;
struct X11ShmPresent;

struct SwapchainContext {
    VkExtent2D extent;
    VkSwapchainKHR swapchain;
    VkImage* images;
    VkImageView* image_views;
    std::uint32_t image_count;
    VkFormat image_format;
    std::uint32_t transfer_source;
    ImageAllocation* depth;
    // A CPU device on an X server without DRI3 hands its frames to the server through shared
    // memory (window/x11_shm_present.h): the images are then the renderer's own, linear and
    // host-visible, their memory mapped, and `swapchain` is null.
    X11ShmPresent* shm;
    VkDeviceMemory* host_memory;
    std::uint8_t** host_pixels;
    VkDeviceSize host_row_pitch;
    std::uint32_t host_next;
    std::uint32_t host_pending;  // 1 + the image presented and not yet handed over; 0: none
    std::uint32_t host_lost;     // a hand-over failed: the X connection is gone
};

struct SwapchainImageUsagePolicy {
    VkImageUsageFlags usage;
    std::uint32_t frame_export_requested;
    std::uint32_t user_screenshots_allowed;
    std::uint32_t capture_requested;
    std::uint32_t transfer_source_enabled;
};

struct CreatedSwapchain {
    VkSwapchainKHR swapchain;
    VkExtent2D extent;
    std::uint32_t transfer_source;
};

// Committed and staged generation numbers of a pass (0: nothing staged).
struct GenerationState {
    std::uint32_t committed;
    std::uint32_t staged;
};
bool generation_state_stage(GenerationState* state, std::uint32_t generation);
bool generation_state_can_commit(const GenerationState* state, std::uint32_t generation);
bool generation_state_commit(GenerationState* state, std::uint32_t generation);
bool generation_state_abandon(GenerationState* state, std::uint32_t generation);

int getBestSurfaceFormat(const VulkanDeviceContext* context, VkSurfaceFormatKHR* out_format);
// Prints the "[present-mode]" line.
VkPresentModeKHR getBestPresentMode(const VulkanDeviceContext* context);
// The present-mode choice alone, for a list of offered modes.
VkPresentModeKHR choose_present_mode(const VkPresentModeKHR* modes, std::uint32_t count,
                                     bool hidden_candidate);
const char* present_mode_name(VkPresentModeKHR mode);

bool userScreenshotTransferSourceSafe();
SwapchainImageUsagePolicy* selectSwapchainImageUsagePolicy(SwapchainImageUsagePolicy* out,
                                                           VkImageUsageFlags supported_usage,
                                                           const char* frame_export,
                                                           bool user_screenshots_allowed);

// 0 on success, -1 on failure.
int createSwapChain(const VulkanDeviceContext* context, VkSwapchainKHR old_swapchain,
                    CreatedSwapchain* out);
SwapchainContext* createVulkanSwapchainContextReplacing(VulkanDeviceContext* context,
                                                        VkCommandPool pool,
                                                        VkSwapchainKHR old_swapchain);
SwapchainContext* createVulkanSwapchainContext(VulkanDeviceContext* context, VkCommandPool pool);
void destroyVulkanSwapchainContext(const VulkanDeviceContext* context, SwapchainContext* swapchain);

// Null when frames go through shared memory with the X server, else why not (the log's reason).
const char* shm_present_refusal(const VulkanDeviceContext* context);
// The shared-memory present's acquire: the next image in turn; out of date once the window's
// framebuffer has another size, lost once a hand-over failed.
VkResult shmPresentAcquire(const VulkanDeviceContext* context, SwapchainContext* swapchain,
                           std::uint32_t* image_index);
// Takes the image to hand over once the frame that draws it has completed and the next one is
// submitted (shmPresentFlush): the copy then runs while the device draws the next frame.
VkResult shmPresentImage(const VulkanDeviceContext* context, SwapchainContext* swapchain,
                         std::uint32_t image_index);
// Copies the presented image, whose frame has completed, into the segment the server is done with
// and hands it over; nothing when no image waits.
VkResult shmPresentFlush(SwapchainContext* swapchain);

// Fills the record from the swapchain; an invalid description is left all zero.
bool rendererSwapchainGenerationDescribe(RendererSwapchainGeneration* out,
                                         const SwapchainContext* swapchain, std::uint32_t number,
                                         VkFormat depth_format);

}  // namespace drav_native
