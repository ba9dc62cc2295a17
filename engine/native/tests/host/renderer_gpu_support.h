/*
 * Brings up a Vulkan device for a GPU test and copies buffers and image levels back into host
 * memory for comparison. Gpu owns the device context and one command pool, and lends both to a
 * renderer_context for the engine calls that take one. Construction can leave the context null, so
 * a test has to check it before using any other member. A readback goes through a transient
 * host-visible buffer, which is mapped, copied into a vector and destroyed again. The free
 * functions supply ledger snapshots and repeatable byte patterns to compare with.
 */
#pragma once
// Shared pieces of the renderer's GPU tests: a hidden window's device context with its own
// command pool, host-visible readback buffers and image readback.

#include "gpu/device.h"
#include "gpu/resources.h"
#include "gpu/transitions.h"
#include "host/host_display_support.h"
#include "renderer/renderer_context.h"

#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

namespace drav_gpu_test {

using namespace drav_native;

// The loader unloads lavapipe with the instance; kept loaded, the leaks of its drawing code keep
// their module name at exit, where the sanitizer's suppressions can recognise them.
inline void* const kKeptDriver = dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE);

struct Gpu {
    Gpu() {
        // The capture has to end on both outcomes, so its text is collected before the context is
        // tested for null.
        testing::internal::CaptureStdout();
        context = createVulkanDeviceContext("renderer-resources");
        drav_host_test::echoed(testing::internal::GetCapturedStdout());
        if (context != nullptr) {
            pool = createCommandPool(context->device, context->graphics_family);
            app.device_context = context;
            app.command_pool = pool;
        }
    }
    ~Gpu() {
        if (context != nullptr) {
            // A pool must not be destroyed while its command buffers are still executing, and it
            // must go before the device it came from.
            vkDeviceWaitIdle(context->device);
            vkDestroyCommandPool(context->device, pool, nullptr);
        }
        // Reached with a null context too, when construction failed.
        destroyVulkanDeviceContext(context);
        glfwTerminate();
    }
    // A copy would destroy the same pool and context a second time.
    Gpu(const Gpu&) = delete;
    Gpu& operator=(const Gpu&) = delete;

    VkDevice device() const { return context->device; }
    VkQueue queue() const { return context->graphics_queue; }

    // Reads `size` bytes of a buffer with TRANSFER_SRC usage through a host-visible copy.
    std::vector<std::uint8_t> read_buffer(VkBuffer buffer, VkDeviceSize size) {
        BufferAllocation readback{};
        std::vector<std::uint8_t> out;
        if (!tryCreateNamedBufferMemory(
                context, &readback, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                "test-readback", kLifetimeTransient)) {
            ADD_FAILURE() << "no readback buffer";
            return out;
        }
        // The readback buffer is destroyed on both paths, so a failed copy returns an empty vector
        // and leaks nothing.
        if (tryCopyBuffer(device(), pool, queue(), buffer, readback.buffer, 0, 0, size))
            out = map_bytes(readback, size);
        else
            ADD_FAILURE() << "readback copy failed";
        destroyBufferMemory(context, &readback);
        return out;
    }

    // The memory must be host visible. It should be coherent as well, because no range is
    // invalidated before the read. Reading starts at offset 0 of the memory, and a failed map
    // gives an empty vector.
    std::vector<std::uint8_t> map_bytes(const BufferAllocation& allocation, VkDeviceSize size) {
        std::vector<std::uint8_t> out(size);
        void* mapped = nullptr;
        if (vkMapMemory(device(), allocation.memory, 0, size, 0, &mapped) != VK_SUCCESS) {
            ADD_FAILURE() << "map failed";
            return {};
        }
        std::memcpy(out.data(), mapped, size);
        vkUnmapMemory(device(), allocation.memory);
        return out;
    }

    // Every level of a colour image (TRANSFER_SRC usage) packed back to back; the image moves
    // from `use` to transfer source and back.
    std::vector<std::uint8_t> read_levels(VkImage image, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t levels, std::uint32_t texel_bytes,
                                          std::uint32_t use = kImageSampled,
                                          VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT) {
        // The layout gives each level's size and its offset in the buffer. For 300 by 200 with 9
        // levels of 4-byte texels the total is 319840 bytes.
        MipChainLayout layout{};
        if (!compute_mip_chain_layout(width, height, levels, texel_bytes, &layout)) {
            ADD_FAILURE() << "bad chain";
            return {};
        }
        BufferAllocation readback{};
        if (!tryCreateNamedBufferMemory(
                context, &readback, layout.total_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                "test-readback", kLifetimeTransient)) {
            ADD_FAILURE() << "no readback buffer";
            return {};
        }
        VkCommandBuffer cb = begin_single_time_commands(device(), pool);
        ResourceTransitionBatch batch = 0;
        VkImageMemoryBarrier barrier{};
        // The caller's `use` must be the state the image is really in, since the barrier starts
        // from it.
        EXPECT_TRUE(rendererPlanImageTransition(&batch, image, aspect, 0, levels, use,
                                                kImageTransferSource, &barrier));
        EXPECT_TRUE(rendererRecordResourceTransitions(cb, &batch, nullptr, 0, &barrier, 1));
        for (std::uint32_t i = 0; i < levels; ++i) {
            VkBufferImageCopy region{};
            // Row length and image height stay zero, which Vulkan reads as tightly packed rows.
            region.bufferOffset = layout.offsets[i];
            region.imageSubresource = {aspect, i, 0, 1};
            region.imageExtent = {layout.widths[i], layout.heights[i], 1};
            vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer,
                                   1, &region);
        }
        // The first batch is already recorded, so planning starts again from an empty one.
        batch = 0;
        EXPECT_TRUE(rendererPlanImageTransition(&batch, image, aspect, 0, levels,
                                                kImageTransferSource, use, &barrier));
        // Makes the transfer writes visible to the host, which maps this buffer next.
        VkBufferMemoryBarrier host{};
        EXPECT_TRUE(rendererPlanBufferTransition(&batch, readback.buffer, 0, layout.total_bytes,
                                                 kBufferTransferDestination, kBufferHostRead,
                                                 &host));
        EXPECT_TRUE(rendererRecordResourceTransitions(cb, &batch, &host, 1, &barrier, 1));
        EXPECT_TRUE(endSingleTimeCommands(device(), pool, cb, queue()));
        std::vector<std::uint8_t> out = map_bytes(readback, layout.total_bytes);
        destroyBufferMemory(context, &readback);
        return out;
    }

    VulkanDeviceContext* context = nullptr;
    VkCommandPool pool = VK_NULL_HANDLE;
    renderer_context app{};
    // Member initialisers run before the constructor body, so the variable is set when the context
    // is created, and it stays set until the destructor body has finished.
    drav_native_test::ScopedEnv hide{"TESSERAN_HIDE_WINDOW", "1"};
};

inline VulkanMemoryTelemetry telemetry() {
    VulkanMemoryTelemetry t{};
    getVulkanMemoryTelemetry(&t);
    return t;
}

// Bytes 0, 1, 2, ... scrambled so that a shifted copy never matches.
inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t state = seed * 2654435761U + 12345U;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525U + 1013904223U;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        out[i] = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

}  // namespace drav_gpu_test
