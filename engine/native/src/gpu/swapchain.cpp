/*
 * Creates and tears down the images frames are drawn into, over one of two paths.
 * createVulkanSwapchainContextReplacing first tries images of the renderer's own that are copied
 * to the X server through shared memory, and falls back to a Vulkan swapchain when that path is
 * refused or fails. A non-null shm in the context tells the two apart for teardown and for
 * generation records. On the shared-memory path a frame goes through shmPresentAcquire,
 * shmPresentImage and shmPresentFlush in that order, linked by host_next, host_pending and
 * host_lost. The generation functions keep separate books: a number is staged, then committed or
 * abandoned.
 */
#include "gpu/swapchain.h"

#include "common/environment_switch.h"
#include "drav_native/host/desktop_input.h"
#include "gpu/device.h"
#include "gpu/memory_ledger.h"
#include "launch/settings.h"
#include "window/window.h"
#include "window/x11_shm_present.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace drav_native {

namespace {

// Takes ownership of the array as well as the views in it. The null return lets teardown run on a
// context whose views were never created.
void destroy_views(VkDevice device, VkImageView* views, std::uint32_t count) {
    if (views == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (views[i] != VK_NULL_HANDLE) vkDestroyImageView(device, views[i], nullptr);
    }
    delete[] views;
}

// Fills the image array and count; the heap array of one view per image, or null.
VkImageView* create_image_views(VkDevice device, SwapchainContext* swapchain) {
    // The count comes from the swapchain itself because the number asked for at creation is only a
    // minimum, and the driver may have made more images.
    std::uint32_t count = 0;
    VkResult result = vkGetSwapchainImagesKHR(device, swapchain->swapchain, &count, nullptr);
    if (result != VK_SUCCESS || count == 0) {
        std::fprintf(stderr, "Failed to count swap chain images: %d\n", result);
        return nullptr;
    }
    swapchain->images = new (std::nothrow) VkImage[count]{};
    if (swapchain->images == nullptr) {
        std::fputs("Failed to allocate memory for swap chain images\n", stderr);
        return nullptr;
    }
    // VK_INCOMPLETE counts as a failure here, unlike in the format and mode queries, since each
    // swapchain image needs a view. The images array stays in the context on this and later
    // failures, for the caller to delete.
    if (vkGetSwapchainImagesKHR(device, swapchain->swapchain, &count, swapchain->images) !=
        VK_SUCCESS) {
        std::fputs("Failed to get swap chain images\n", stderr);
        return nullptr;
    }
    swapchain->image_count = count;
    auto* views = new (std::nothrow) VkImageView[count]{};
    if (views == nullptr) {
        std::fputs("Failed to allocate memory for image views\n", stderr);
        return nullptr;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        views[i] = createImageViewForMipRange(device, swapchain->images[i], swapchain->image_format,
                                              VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
        if (views[i] == VK_NULL_HANDLE) {
            std::fprintf(stderr, "Failed to create image view for image %u\n", i);
            // Only the i views before the failing one exist, so i is the count to destroy: a
            // failure at image 2 destroys views 0 and 1, then frees the array.
            destroy_views(device, views, i);
            return nullptr;
        }
    }
    return views;
}

}  // namespace

// Only one generation can be staged at a time, and it must be newer than the committed one. With
// committed 3 and nothing staged, 4 is accepted and 3 is refused; 5 is then refused until 4 is
// committed or abandoned. Zero is refused because it marks an empty slot.
bool generation_state_stage(GenerationState* state, std::uint32_t generation) {
    if (state == nullptr || generation == 0 || state->staged != 0 || generation <= state->committed)
        return false;
    state->staged = generation;
    return true;
}

// Changes nothing, so a caller can test before it does work that is hard to undo. Generation 0
// fails without a check of its own, as an unsigned committed number is at least 0.
bool generation_state_can_commit(const GenerationState* state, std::uint32_t generation) {
    return state != nullptr && generation > state->committed && state->staged == generation;
}

bool generation_state_commit(GenerationState* state, std::uint32_t generation) {
    if (!generation_state_can_commit(state, generation)) return false;
    state->committed = generation;
    state->staged = 0;
    return true;
}

// Frees the staged slot and leaves committed alone, so the same number may be staged again.
// Without the zero test, abandoning 0 would match an empty slot and report success.
bool generation_state_abandon(GenerationState* state, std::uint32_t generation) {
    if (state == nullptr || generation == 0 || state->staged != generation) return false;
    state->staged = 0;
    return true;
}

// Returns 1 with a format, or 0 with out_format untouched. The preferred pair is 8-bit BGRA with
// the sRGB non-linear colour space; if the surface doesn't offer it, the first format listed is
// taken.
int getBestSurfaceFormat(const VulkanDeviceContext* context, VkSurfaceFormatKHR* out_format) {
    std::uint32_t count = 0;
    if (vkGetPhysicalDeviceSurfaceFormatsKHR(context->physical_device, context->surface, &count,
                                             nullptr) != VK_SUCCESS ||
        count == 0)
        return 0;
    std::vector<VkSurfaceFormatKHR> formats(count);
    const VkResult result = vkGetPhysicalDeviceSurfaceFormatsKHR(
        context->physical_device, context->surface, &count, formats.data());
    // VK_INCOMPLETE means the list grew between the two calls. The entries that were written are
    // still usable, and count now holds how many there are.
    if ((result != VK_SUCCESS && result != VK_INCOMPLETE) || count == 0) return 0;
    *out_format = formats[0];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM &&
            formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            *out_format = formats[i];
            break;
        }
    }
    return 1;
}

const char* present_mode_name(VkPresentModeKHR mode) {
    switch (mode) {
        case VK_PRESENT_MODE_IMMEDIATE_KHR:
            return "immediate";
        case VK_PRESENT_MODE_MAILBOX_KHR:
            return "mailbox";
        case VK_PRESENT_MODE_FIFO_KHR:
            return "fifo";
        case VK_PRESENT_MODE_FIFO_RELAXED_KHR:
            return "fifo-relaxed";
        default:
            return "other";
    }
}

// Scans the whole list first, so the outcome depends on which modes are offered and not on their
// order, except in the last fallback. For an offer of fifo and immediate, a hidden candidate gets
// immediate and anything else gets fifo.
VkPresentModeKHR choose_present_mode(const VkPresentModeKHR* modes, std::uint32_t count,
                                     bool hidden_candidate) {
    bool fifo = false;
    bool mailbox = false;
    bool immediate = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        fifo = fifo || modes[i] == VK_PRESENT_MODE_FIFO_KHR;
        mailbox = mailbox || modes[i] == VK_PRESENT_MODE_MAILBOX_KHR;
        immediate = immediate || modes[i] == VK_PRESENT_MODE_IMMEDIATE_KHR;
    }
    // Immediate doesn't wait for a vertical blank. A visible window gets it only when it is the
    // first mode listed and neither mailbox nor fifo is offered.
    if (hidden_candidate && immediate) return VK_PRESENT_MODE_IMMEDIATE_KHR;
    if (mailbox) return VK_PRESENT_MODE_MAILBOX_KHR;
    if (fifo) return VK_PRESENT_MODE_FIFO_KHR;
    return count > 0 ? modes[0] : VK_PRESENT_MODE_FIFO_KHR;
}

// Cannot fail from the caller's side: a failed query, an empty list or a failed allocation gives
// FIFO, the one mode Vulkan requires a presentable surface to support.
VkPresentModeKHR getBestPresentMode(const VulkanDeviceContext* context) {
    std::uint32_t count = 0;
    VkResult result = vkGetPhysicalDeviceSurfacePresentModesKHR(context->physical_device,
                                                                context->surface, &count, nullptr);
    if (result != VK_SUCCESS || count == 0) {
        std::fprintf(stderr,
                     "[present-mode] query=failed result=%d count=%u selected=fifo value=%d\n",
                     result, count, VK_PRESENT_MODE_FIFO_KHR);
        return VK_PRESENT_MODE_FIFO_KHR;
    }
    auto* modes = new (std::nothrow) VkPresentModeKHR[count];
    if (modes == nullptr) {
        std::fprintf(stderr, "[present-mode] allocation=failed count=%u selected=fifo value=%d\n",
                     count, VK_PRESENT_MODE_FIFO_KHR);
        return VK_PRESENT_MODE_FIFO_KHR;
    }
    result = vkGetPhysicalDeviceSurfacePresentModesKHR(context->physical_device, context->surface,
                                                       &count, modes);
    if ((result != VK_SUCCESS && result != VK_INCOMPLETE) || count == 0) {
        std::fprintf(stderr,
                     "[present-mode] query=failed result=%d count=%u selected=fifo value=%d\n",
                     result, count, VK_PRESENT_MODE_FIFO_KHR);
        delete[] modes;
        return VK_PRESENT_MODE_FIFO_KHR;
    }
    // Both conditions must hold, so hiding the window is not enough by itself to change the
    // present mode.
    const bool hidden_candidate =
        platformActivityCandidateRequested() != 0 && host_settings().on(setting_id::hide_window);
    // These three flags serve only the log line below; choose_present_mode works out its own from
    // the same list.
    bool fifo = false;
    bool mailbox = false;
    bool immediate = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        fifo = fifo || modes[i] == VK_PRESENT_MODE_FIFO_KHR;
        mailbox = mailbox || modes[i] == VK_PRESENT_MODE_MAILBOX_KHR;
        immediate = immediate || modes[i] == VK_PRESENT_MODE_IMMEDIATE_KHR;
    }
    const VkPresentModeKHR selected = choose_present_mode(modes, count, hidden_candidate);
    delete[] modes;
    std::printf(
        "[present-mode] policy=%s count=%u fifo=%d mailbox=%d immediate=%d selected=%s value=%d\n",
        hidden_candidate ? "hidden-candidate" : "visible-game", count, fifo ? 1 : 0,
        mailbox ? 1 : 0, immediate ? 1 : 0, present_mode_name(selected), selected);
    std::fflush(stdout);
    return selected;
}

// Constant true, so both callers here request capture whatever the frame_export setting says.
// Whether transfer-source usage is added then depends on the supported flags alone.
bool userScreenshotTransferSourceSafe() {
    return true;
}

// Records what was asked for apart from what was granted. If capture is wanted but the surface
// lacks transfer-source usage, capture_requested is 1 and transfer_source_enabled is 0, and usage
// stays colour attachment only. Returns out, or null when out is null.
SwapchainImageUsagePolicy* selectSwapchainImageUsagePolicy(SwapchainImageUsagePolicy* out,
                                                           VkImageUsageFlags supported_usage,
                                                           const char* frame_export,
                                                           bool user_screenshots_allowed) {
    if (out == nullptr) return nullptr;
    *out = SwapchainImageUsagePolicy{};
    out->usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    out->frame_export_requested = switch_text_on(frame_export) ? 1 : 0;
    out->user_screenshots_allowed = user_screenshots_allowed ? 1 : 0;
    if (out->frame_export_requested != 0 || user_screenshots_allowed) {
        out->capture_requested = 1;
        if ((supported_usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0) {
            out->usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
            out->transfer_source_enabled = 1;
        }
    }
    return out;
}

// Clears out before anything can fail, so a -1 result leaves a null swapchain and a zero extent.
// The surface, its format, the present mode and the queue families must already be set in the
// context.
int createSwapChain(const VulkanDeviceContext* context, VkSwapchainKHR old_swapchain,
                    CreatedSwapchain* out) {
    *out = CreatedSwapchain{};
    VkSurfaceCapabilitiesKHR capabilities{};
    const VkResult queried = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(
        context->physical_device, context->surface, &capabilities);
    if (queried != VK_SUCCESS) {
        std::fprintf(stderr, "Failed to query swap chain capabilities: %d\n", queried);
        return -1;
    }
    VkExtent2D extent = capabilities.currentExtent;
    // This width is Vulkan's mark for a surface that takes its size from the swapchain, so the
    // size comes from the window's framebuffer instead. Negative sizes become 0 before the cast,
    // which would otherwise turn them into huge numbers.
    if (extent.width == 0xFFFFFFFFU) {
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(context->window, &width, &height);
        extent.width = static_cast<std::uint32_t>(std::max(width, 0));
        extent.height = static_cast<std::uint32_t>(std::max(height, 0));
    }
    extent.width = std::clamp(extent.width, capabilities.minImageExtent.width,
                              capabilities.maxImageExtent.width);
    extent.height = std::clamp(extent.height, capabilities.minImageExtent.height,
                               capabilities.maxImageExtent.height);
    // One image above the minimum lowers the chance of waiting for the presentation engine in
    // acquire. A maximum of 0 means no limit: minimum 2 with maximum 0 asks for 3, while minimum 2
    // with maximum 2 asks for 2.
    std::uint32_t image_count = capabilities.minImageCount + 1;
    if (capabilities.maxImageCount != 0 && capabilities.maxImageCount < image_count)
        image_count = capabilities.maxImageCount;

    SwapchainImageUsagePolicy policy{};
    selectSwapchainImageUsagePolicy(&policy, capabilities.supportedUsageFlags,
                                    host_settings().c_text(setting_id::frame_export),
                                    userScreenshotTransferSourceSafe());
    if (policy.capture_requested != 0 && policy.transfer_source_enabled == 0)
        std::fputs(
            "Swap chain does not support transfer-source usage; renderer-owned capture is "
            "disabled\n",
            stderr);

    // Declared outside the branch below because info keeps a pointer to it until
    // vkCreateSwapchainKHR has run.
    const std::uint32_t families[2] = {context->graphics_family, context->present_family};
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = context->surface;
    info.minImageCount = image_count;
    info.imageFormat = context->surface_format.format;
    info.imageColorSpace = context->surface_format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = policy.usage;
    // Concurrent sharing lets the graphics and present families both use an image without
    // ownership transfers. With a single family it would be invalid to list the same index twice,
    // so exclusive mode is used.
    if (context->graphics_family != context->present_family) {
        info.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
        info.queueFamilyIndexCount = 2;
        info.pQueueFamilyIndices = families;
    } else {
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    }
    info.preTransform = capabilities.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = context->present_mode;
    info.clipped = VK_TRUE;
    // Passing the old swapchain retires it, even if creation fails, but doesn't destroy it. The
    // caller still owns that handle and has to destroy it.
    info.oldSwapchain = old_swapchain;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    const VkResult created = vkCreateSwapchainKHR(context->device, &info, nullptr, &swapchain);
    if (created != VK_SUCCESS) {
        std::fprintf(stderr, "Failed to create swap chain%d\n", created);
        return -1;
    }
    out->swapchain = swapchain;
    out->extent = extent;
    out->transfer_source = policy.transfer_source_enabled;
    return 0;
}

namespace {

// With two images, one can be copied to the server while the device draws into the other.
constexpr std::uint32_t kShmPresentImages = 2;

VkExtent2D window_extent(const VulkanDeviceContext* context) {
    int width = 0;
    int height = 0;
    cached_framebuffer_size(context->window, &width, &height);
    return {static_cast<std::uint32_t>(std::max(width, 0)),
            static_cast<std::uint32_t>(std::max(height, 0))};
}

// The shared-memory present's images: linear, host-visible and mapped, with one row pitch; the
// segments to the X server. False (the swapchain left for the caller to free) on failure.
bool create_shm_present_images(VulkanDeviceContext* context, SwapchainContext* swapchain,
                               VkImageUsageFlags usage, const char** reason) {
    const VkExtent2D extent = window_extent(context);
    if (extent.width == 0 || extent.height == 0) {
        *reason = "extent";
        return false;
    }
    // Fields are filled step by step into a zeroed context, so destroy_shm_present_images can undo
    // a failure at any point by testing for null arrays and null handles.
    swapchain->extent = extent;
    swapchain->image_format = context->surface_format.format;
    swapchain->image_count = kShmPresentImages;
    swapchain->images = new (std::nothrow) VkImage[kShmPresentImages]{};
    swapchain->host_memory = new (std::nothrow) VkDeviceMemory[kShmPresentImages]{};
    swapchain->host_pixels = new (std::nothrow) std::uint8_t* [kShmPresentImages] {};
    swapchain->image_views = new (std::nothrow) VkImageView[kShmPresentImages]{};
    if (swapchain->images == nullptr || swapchain->host_memory == nullptr ||
        swapchain->host_pixels == nullptr || swapchain->image_views == nullptr) {
        *reason = "memory";
        return false;
    }
    for (std::uint32_t i = 0; i < kShmPresentImages; ++i) {
        if (!createNamedImage(
                context->device, context->physical_device, extent.width, extent.height,
                swapchain->image_format, VK_IMAGE_TILING_LINEAR, usage,
                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                &swapchain->images[i], &swapchain->host_memory[i], "shm-present-image",
                kLifetimeSwapchain)) {
            *reason = "image";
            return false;
        }
        const VkImageSubresource colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
        VkSubresourceLayout layout{};
        vkGetImageSubresourceLayout(context->device, swapchain->images[i], &colour, &layout);
        // The copy in shmPresentFlush assumes 4 bytes per pixel and keeps a single pitch for both
        // images. A width of 1920 therefore needs a pitch of at least 7680, and the second image
        // must report the same pitch as the first.
        if (layout.rowPitch < VkDeviceSize{extent.width} * 4 ||
            (i > 0 && layout.rowPitch != swapchain->host_row_pitch)) {
            *reason = "row-pitch";
            return false;
        }
        swapchain->host_row_pitch = layout.rowPitch;
        void* mapped = nullptr;
        if (vkMapMemory(context->device, swapchain->host_memory[i], 0, VK_WHOLE_SIZE, 0, &mapped) !=
            VK_SUCCESS) {
            *reason = "map";
            return false;
        }
        // The pixels of a linear image need not begin at the start of its memory, so the layout's
        // offset is added once here and later reads use the pointer as it is. The memory is
        // host-coherent, so those reads need no cache invalidation call.
        swapchain->host_pixels[i] = static_cast<std::uint8_t*>(mapped) + layout.offset;
        swapchain->image_views[i] =
            createImageViewForMipRange(context->device, swapchain->images[i],
                                       swapchain->image_format, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
        if (swapchain->image_views[i] == VK_NULL_HANDLE) {
            *reason = "view";
            return false;
        }
    }
    // Set last, so a non-null shm also means that both images are mapped and have views.
    swapchain->shm = x11_shm_present_create(context->window, extent.width, extent.height, reason);
    return swapchain->shm != nullptr;
}

// Handles a half-built context as well as a complete one. It leaves depth, image_count and the
// context itself alone, which are the caller's to deal with.
void destroy_shm_present_images(const VulkanDeviceContext* context, SwapchainContext* swapchain) {
    x11_shm_present_destroy(swapchain->shm);
    swapchain->shm = nullptr;
    for (std::uint32_t i = 0; i < swapchain->image_count; ++i) {
        // The view goes before its image, and the image before the memory bound to it.
        if (swapchain->image_views != nullptr && swapchain->image_views[i] != VK_NULL_HANDLE)
            vkDestroyImageView(context->device, swapchain->image_views[i], nullptr);
        if (swapchain->images != nullptr && swapchain->images[i] != VK_NULL_HANDLE)
            vkDestroyImage(context->device, swapchain->images[i], nullptr);
        if (swapchain->host_memory != nullptr && swapchain->host_memory[i] != VK_NULL_HANDLE)
            releaseVulkanMemory(context->device, &swapchain->host_memory[i]);
    }
    delete[] swapchain->image_views;
    delete[] swapchain->images;
    delete[] swapchain->host_memory;
    // The entries point into the mapped image memory, so only the array that holds them is
    // deleted.
    delete[] swapchain->host_pixels;
    swapchain->image_views = nullptr;
    swapchain->images = nullptr;
    swapchain->host_memory = nullptr;
    swapchain->host_pixels = nullptr;
}

// The usage the images need: a colour attachment, and a transfer source for the captures (a
// linear image of a device that draws to it can be copied from).
VkImageUsageFlags shm_present_usage(std::uint32_t* transfer_source) {
    SwapchainImageUsagePolicy policy{};
    selectSwapchainImageUsagePolicy(&policy, VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                    host_settings().c_text(setting_id::frame_export),
                                    userScreenshotTransferSourceSafe());
    *transfer_source = policy.transfer_source_enabled;
    return policy.usage;
}

void print_present_path(const SwapchainContext* swapchain, const char* refusal) {
    if (swapchain->shm != nullptr) {
        std::printf("[present] path=x11-shm images=%u extent=%ux%u rowPitch=%llu\n",
                    swapchain->image_count, swapchain->extent.width, swapchain->extent.height,
                    static_cast<unsigned long long>(swapchain->host_row_pitch));
    } else {
        std::printf("[present] path=swapchain reason=%s\n", refusal != nullptr ? refusal : "none");
    }
    std::fflush(stdout);
}

}  // namespace

// Returns the first reason that applies. The window test comes first because the last check uses
// the window, and a null context must be caught before its fields are read.
const char* shm_present_refusal(const VulkanDeviceContext* context) {
    if (context == nullptr || context->window == nullptr) return "no-window";
    if (!host_settings().on(setting_id::shm_present)) return "switched-off";
    if (context->manifest.properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) return "gpu";
    VkFormatProperties format{};
    vkGetPhysicalDeviceFormatProperties(context->physical_device, context->surface_format.format,
                                        &format);
    const VkFormatFeatureFlags needed =
        VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT;
    // Comparing with needed, rather than with zero, also rejects a format that can be drawn to in
    // linear tiling but not blended.
    if ((format.linearTilingFeatures & needed) != needed) return "linear-format";
    return x11_shm_present_refusal(context->window);
}

// Answers with the codes a Vulkan acquire would give, but has no semaphore or fence to signal.
// host_next moves on only when an image is handed out, so a refused call doesn't skip one.
VkResult shmPresentAcquire(const VulkanDeviceContext* context, SwapchainContext* swapchain,
                           std::uint32_t* image_index) {
    if (context == nullptr || swapchain == nullptr || swapchain->shm == nullptr ||
        image_index == nullptr)
        return VK_ERROR_INITIALIZATION_FAILED;
    if (swapchain->host_lost != 0) return VK_ERROR_SURFACE_LOST_KHR;
    const VkExtent2D extent = window_extent(context);
    // A minimised window keeps drawing into the images it has.
    if (extent.width != 0 && extent.height != 0 &&
        (extent.width != swapchain->extent.width || extent.height != swapchain->extent.height))
        return VK_ERROR_OUT_OF_DATE_KHR;
    *image_index = swapchain->host_next;
    // With two images the indices run 0, 1, 0, 1.
    swapchain->host_next = (swapchain->host_next + 1) % swapchain->image_count;
    return VK_SUCCESS;
}

// Copies nothing; it only notes the image for the next shmPresentFlush. The index is stored plus
// one because 0 means no image is waiting, so image 1 is kept as 2.
VkResult shmPresentImage(const VulkanDeviceContext* context, SwapchainContext* swapchain,
                         std::uint32_t image_index) {
    if (context == nullptr || swapchain == nullptr || swapchain->shm == nullptr ||
        image_index >= swapchain->image_count)
        return VK_ERROR_INITIALIZATION_FAILED;
    // A frame presented before the last one was handed over replaces it.
    swapchain->host_pending = image_index + 1;
    return VK_SUCCESS;
}

// Doesn't wait for the device, so the caller must know that the frame in the pending image has
// completed. Otherwise the copy could read pixels still being drawn.
VkResult shmPresentFlush(SwapchainContext* swapchain) {
    if (swapchain == nullptr || swapchain->shm == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
    if (swapchain->host_pending == 0) return VK_SUCCESS;
    const std::uint32_t index = swapchain->host_pending - 1;
    // Cleared before the copy, so a frame whose hand-over fails is dropped and not tried again on
    // the next flush.
    swapchain->host_pending = 0;
    std::uint32_t row_bytes = 0;
    std::uint8_t* target = x11_shm_present_next(swapchain->shm, &row_bytes);
    if (target == nullptr) {
        // From here on shmPresentAcquire reports the surface as lost, which tells the frame loop
        // even if this result is ignored.
        swapchain->host_lost = 1;
        return VK_ERROR_SURFACE_LOST_KHR;
    }
    // The display pass's dependency made the frame's writes visible to the host.
    const std::uint8_t* source = swapchain->host_pixels[index];
    const std::size_t width_bytes = std::size_t{swapchain->extent.width} * 4;
    // Equal pitches allow one copy of the whole image, row padding included. Otherwise each row
    // moves alone: at width 100 with a source pitch of 448 and a target pitch of 400, row 3 is
    // read at byte 1344, written at byte 1200 and is 400 bytes long.
    if (row_bytes == swapchain->host_row_pitch) {
        std::memcpy(target, source, row_bytes * std::size_t{swapchain->extent.height});
    } else {
        for (std::uint32_t y = 0; y < swapchain->extent.height; ++y)
            std::memcpy(target + std::size_t{y} * row_bytes,
                        source + std::size_t{y} * swapchain->host_row_pitch, width_bytes);
    }
    if (x11_shm_present_put(swapchain->shm)) return VK_SUCCESS;
    swapchain->host_lost = 1;
    return VK_ERROR_SURFACE_LOST_KHR;
}

// The returned context belongs to the caller, who frees it with destroyVulkanSwapchainContext;
// null means failure, with what was built so far released. The value-initialised context matters,
// since zero is the starting state of host_next, host_pending and host_lost.
SwapchainContext* createVulkanSwapchainContextReplacing(VulkanDeviceContext* context,
                                                        VkCommandPool pool,
                                                        VkSwapchainKHR old_swapchain) {
    auto* swapchain = new (std::nothrow) SwapchainContext{};
    if (swapchain == nullptr) return nullptr;
    const char* refusal = shm_present_refusal(context);
    // Shared memory is tried only when no swapchain is being replaced. With an old one given, the
    // new context stays on the swapchain path and the log says so.
    if (refusal == nullptr && old_swapchain == VK_NULL_HANDLE) {
        std::uint32_t transfer_source = 0;
        const VkImageUsageFlags usage = shm_present_usage(&transfer_source);
        // On failure this stores its reason in refusal, which the log line for the fallback then
        // prints.
        if (create_shm_present_images(context, swapchain, usage, &refusal)) {
            swapchain->transfer_source = transfer_source;
            swapchain->depth = createDepthStencil(context, pool, swapchain->extent.width,
                                                  swapchain->extent.height);
            if (swapchain->depth == nullptr) {
                std::fputs("Unable to create swapchain depth resources\n", stderr);
                destroyVulkanSwapchainContext(context, swapchain);
                return nullptr;
            }
            print_present_path(swapchain, nullptr);
            return swapchain;
        }
        // Must run before the reset on the next line, which would lose the only pointers to the
        // arrays, images and memory. The reset then clears leftovers such as image_count and
        // extent before the swapchain path fills them.
        destroy_shm_present_images(context, swapchain);
        *swapchain = SwapchainContext{};
    } else if (refusal == nullptr) {
        refusal = "replacing-swapchain";
    }
    print_present_path(swapchain, refusal);
    CreatedSwapchain created{};
    if (createSwapChain(context, old_swapchain, &created) != 0) {
        std::fputs("Unable to create swapchain\n", stderr);
        delete swapchain;
        return nullptr;
    }
    swapchain->swapchain = created.swapchain;
    swapchain->extent = created.extent;
    // The same format createSwapChain gave the swapchain, so the views made next match their
    // images.
    swapchain->image_format = context->surface_format.format;
    swapchain->transfer_source = created.transfer_source;
    swapchain->image_views = create_image_views(context->device, swapchain);
    if (swapchain->image_views == nullptr) {
        std::fputs("Unable to create swapchain image views\n", stderr);
        // create_image_views frees its own views when it fails but leaves the images array in the
        // context. The images themselves go with the swapchain.
        delete[] swapchain->images;
        vkDestroySwapchainKHR(context->device, swapchain->swapchain, nullptr);
        delete swapchain;
        return nullptr;
    }
    swapchain->depth =
        createDepthStencil(context, pool, swapchain->extent.width, swapchain->extent.height);
    if (swapchain->depth == nullptr) {
        std::fputs("Unable to create swapchain depth resources\n", stderr);
        destroyVulkanSwapchainContext(context, swapchain);
        return nullptr;
    }
    return swapchain;
}

SwapchainContext* createVulkanSwapchainContext(VulkanDeviceContext* context, VkCommandPool pool) {
    return createVulkanSwapchainContextReplacing(context, pool, VK_NULL_HANDLE);
}

// Does nothing at all when either argument is null, so a context passed with a null device context
// is not freed. Only the shared-memory branch waits for the device; the caller must have ended all
// device use of the depth image and the swapchain's images beforehand.
void destroyVulkanSwapchainContext(const VulkanDeviceContext* context,
                                   SwapchainContext* swapchain) {
    if (context == nullptr || swapchain == nullptr) return;
    destroyImageMemory(context->device, swapchain->depth);
    if (swapchain->shm != nullptr) {
        // The last frame presented is shown before its images go (the device is idle here).
        vkDeviceWaitIdle(context->device);
        // Has to come after the wait, because the flush reads pixels the device may still be
        // writing. The result is dropped, as the context is about to go.
        shmPresentFlush(swapchain);
        destroy_shm_present_images(context, swapchain);
        delete swapchain;
        return;
    }
    // Views go before the swapchain that owns their images. Those images are never destroyed one
    // by one; only the array of handles is deleted.
    destroy_views(context->device, swapchain->image_views, swapchain->image_count);
    delete[] swapchain->images;
    if (swapchain->swapchain != VK_NULL_HANDLE)
        vkDestroySwapchainKHR(context->device, swapchain->swapchain, nullptr);
    delete swapchain;
}

// A null swapchain handle is accepted only when shm_presented is set, as that path has no Vulkan
// swapchain. Format 0 is VK_FORMAT_UNDEFINED. The arrays are tested for presence only, not entry
// by entry.
bool rendererSwapchainGenerationIsValid(const RendererSwapchainGeneration* g) {
    return g != nullptr && g->number != 0 &&
           (g->swapchain != VK_NULL_HANDLE || g->shm_presented != 0) && g->width != 0 &&
           g->height != 0 && g->image_format != 0 && g->depth_format != 0 && g->image_count != 0 &&
           g->images != nullptr && g->image_views != nullptr && g->depth_image != VK_NULL_HANDLE &&
           g->depth_view != VK_NULL_HANDLE;
}

// The validity and range tests come first, so the arrays are indexed only when they exist and
// index is within image_count. With 3 images, index 3 is refused.
bool rendererSwapchainGenerationContainsImage(const RendererSwapchainGeneration* g,
                                              std::uint32_t index) {
    return rendererSwapchainGenerationIsValid(g) && index < g->image_count &&
           g->images[index] != VK_NULL_HANDLE && g->image_views[index] != VK_NULL_HANDLE;
}

// The record borrows the context's handles and its images and image_views arrays, so it must not
// be used after that context is destroyed.
bool rendererSwapchainGenerationDescribe(RendererSwapchainGeneration* out,
                                         const SwapchainContext* swapchain, std::uint32_t number,
                                         VkFormat depth_format) {
    if (out == nullptr) return false;
    *out = RendererSwapchainGeneration{};
    if (swapchain == nullptr || swapchain->depth == nullptr) return false;
    // Built in a local and copied out only once it passes the check, so out never holds a partly
    // filled record. A number of 0 fails that check, in line with GenerationState, where 0 stands
    // for nothing staged.
    RendererSwapchainGeneration g{};
    g.number = number;
    g.swapchain = swapchain->swapchain;
    g.width = swapchain->extent.width;
    g.height = swapchain->extent.height;
    g.image_format = static_cast<std::uint32_t>(swapchain->image_format);
    g.depth_format = static_cast<std::uint32_t>(depth_format);
    g.image_count = swapchain->image_count;
    g.images = swapchain->images;
    g.image_views = swapchain->image_views;
    g.depth_image = swapchain->depth->image;
    g.depth_view = swapchain->depth->view;
    g.transfer_source = swapchain->transfer_source != 0 ? 1 : 0;
    g.shm_presented = swapchain->shm != nullptr ? 1 : 0;
    if (!rendererSwapchainGenerationIsValid(&g)) return false;
    *out = g;
    return true;
}

}  // namespace drav_native
