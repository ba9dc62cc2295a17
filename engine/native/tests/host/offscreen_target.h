/*
 * Builds a colour and a depth image that a test can render into and copy from, and writes RGBA
 * bytes to a PNG through a raw scratch file and a Python script. OffscreenTarget makes images,
 * views, render pass and framebuffer in that order because each step needs handles from those
 * before it, and its destructor starts at the framebuffer and ends with the images. The pass
 * leaves both images in the transfer-source layout, so a copy can be recorded right after it ends.
 */
#pragma once
// An offscreen colour and depth target with the sprite pass's formats for display tests, and the
// captures a person can look at.

#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "gpu/swapchain.h"
#include "renderer_gpu_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace drav_gpu_test {

// An RGBA8 picture kept in the build folder's captures/ for a person to look at; the validation
// run of the same case writes its own.
inline void save_rgba(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                      std::uint32_t height, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(DRAV_BINARY_DIR) / "captures";
    std::filesystem::create_directories(dir);
    const drav_test::TempDir scratch;
    const std::string raw = scratch.file("picture.rgba").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script opens the file.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
    // Being set is enough, even to an empty value: a picture named "a" then goes to
    // a.validation.png instead of a.png.
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    const std::string file = name + (layers != nullptr ? ".validation.png" : ".png");
    const auto result = drav_test::run_python(
        "png_fixture.py",
        {"show", raw, std::to_string(width), std::to_string(height), (dir / file).string()});
    EXPECT_EQ(result.status, 0) << result.err;
}

// An offscreen pass with the sprite pass's formats that clears and keeps both attachments for
// reading back.
struct OffscreenTarget {
    OffscreenTarget(Gpu& gpu, std::uint32_t width, std::uint32_t height)
        : gpu(gpu), width(width), height(height) {
        VulkanDeviceContext* c = gpu.context;
        color.mip_levels = 1;
        depth.mip_levels = 1;
        // Failures are recorded with EXPECT because gtest's ASSERT macros can't be used in a
        // constructor. The transfer-source usage is what permits the final layout chosen below.
        EXPECT_TRUE(
            createNamedImage(c->device, c->physical_device, width, height, c->surface_format.format,
                             VK_IMAGE_TILING_OPTIMAL,
                             VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                             VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &color.image, &color.memory,
                             "test-sprite-color", kLifetimeTransient));
        EXPECT_TRUE(createNamedImage(
            c->device, c->physical_device, width, height, c->depth_format, VK_IMAGE_TILING_OPTIMAL,
            VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &depth.image, &depth.memory, "test-sprite-depth",
            kLifetimeTransient));
        color.view =
            createImageView(c->device, &color, c->surface_format.format, VK_IMAGE_ASPECT_COLOR_BIT);
        depth.view = createImageView(c->device, &depth, c->depth_format, VK_IMAGE_ASPECT_DEPTH_BIT);
        VkAttachmentDescription attachments[2]{};
        for (auto& a : attachments) {
            a.samples = VK_SAMPLE_COUNT_1_BIT;
            a.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            // Both attachments are cleared on load, so their old contents and layout don't matter,
            // and the pass can begin again after an earlier one left them as transfer sources.
            a.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            a.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        }
        attachments[0].format = c->surface_format.format;
        attachments[1].format = c->depth_format;
        VkAttachmentReference color_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &color_ref;
        subpass.pDepthStencilAttachment = &depth_ref;
        // Makes the colour and depth writes visible to a transfer that follows the pass. The
        // implicit dependency would not cover transfer reads, so a copy could run ahead of the
        // writes.
        const VkSubpassDependency after{
            0,
            VK_SUBPASS_EXTERNAL,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT,
            VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
            VK_ACCESS_TRANSFER_READ_BIT,
            0};
        VkRenderPassCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        info.attachmentCount = 2;
        info.pAttachments = attachments;
        info.subpassCount = 1;
        info.pSubpasses = &subpass;
        info.dependencyCount = 1;
        info.pDependencies = &after;
        EXPECT_EQ(vkCreateRenderPass(c->device, &info, nullptr, &pass), VK_SUCCESS);
        framebuffers = createColorDepthImageViewFramebuffers(c->device, &color.view, depth.view, 1,
                                                             {width, height}, pass);
        EXPECT_NE(framebuffers, nullptr);
    }
    // Nothing here waits for the device, so work that uses the target must have finished before it
    // goes out of scope.
    ~OffscreenTarget() {
        destroySwapChainFramebuffers(gpu.device(), framebuffers, 1);
        vkDestroyRenderPass(gpu.device(), pass, nullptr);
        // color and depth are members, so the call gets a heap copy of each; nothing here frees
        // the copies afterwards.
        destroyImageMemory(gpu.device(), new ImageAllocation(color));
        destroyImageMemory(gpu.device(), new ImageAllocation(depth));
    }

    // The destructor fetches the device through this reference, so the Gpu must outlive the
    // target.
    Gpu& gpu;
    std::uint32_t width;
    std::uint32_t height;
    ImageAllocation color{};
    ImageAllocation depth{};
    VkRenderPass pass = VK_NULL_HANDLE;
    VkFramebuffer* framebuffers = nullptr;
};

}  // namespace drav_gpu_test
