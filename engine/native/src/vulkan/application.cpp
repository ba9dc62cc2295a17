#include "application.h"

#include "../audio/audio_context.h"
#include "../window/window.h"
#include "drav_core/numeric.h"
#include "drav_native/host/desktop_input.h"
#include "drav_native/host/frame_capture.h"
#include "transitions.h"

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace drav_native {

namespace {

constexpr const char* kSetupSource = "engine/native/src/vulkan/setup";

void destroy_generation(const RendererDeviceServices* services, ClearPassGeneration& generation) {
    if (generation.framebuffers != nullptr)
        destroySwapChainFramebuffers(services->device, generation.framebuffers,
                                     generation.image_count);
    if (generation.command_buffer != VK_NULL_HANDLE)
        vkFreeCommandBuffers(services->device, services->command_pool, 1,
                             &generation.command_buffer);
    generation = ClearPassGeneration{};
}

bool build_generation(const PrimaryPass* pass, const SwapchainContext* swapchain,
                      std::uint32_t number, ClearPassGeneration& out) {
    ClearPassGeneration generation{};
    generation.number = number;
    generation.extent = swapchain->extent;
    generation.image_count = swapchain->image_count;
    generation.framebuffers =
        createSwapChainFramebuffers(pass->services->device, swapchain, pass->render_pass);
    if (generation.framebuffers == nullptr) return false;
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pass->services->command_pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(pass->services->device, &info, &generation.command_buffer) !=
        VK_SUCCESS) {
        generation.command_buffer = VK_NULL_HANDLE;
        destroy_generation(pass->services, generation);
        return false;
    }
    out = generation;
    return true;
}

VkRenderPass create_clear_render_pass(VkDevice device, VkFormat color, VkFormat depth) {
    VkAttachmentDescription attachments[2]{};
    attachments[0].format = color;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    attachments[1].format = depth;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference color_reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth_reference{1,
                                                VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color_reference;
    subpass.pDepthStencilAttachment = &depth_reference;
    // The acquire semaphore is waited at colour output; the depth clear follows the previous
    // frame's depth writes.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    dependency.dstStageMask =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
    dependency.srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependency.dstAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    if (vkCreateRenderPass(device, &info, nullptr, &render_pass) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return render_pass;
}

bool switch_path(const drav_entry_abi::RawShaderProgramV1& program, bool fragment_optional,
                 char (&vertex)[kShaderPathBufferBytes], char (&fragment)[kShaderPathBufferBytes]) {
    const auto build = [](const char* path, std::uint32_t length, bool optional,
                          char(&out)[kShaderPathBufferBytes]) {
        std::memset(out, 0, sizeof out);
        if (length == 0 && optional) return true;
        if (length < 1 || length > drav_entry_abi::kShaderPathBytes) return false;
        std::memcpy(out, "assets/", 7);
        std::memcpy(out + 7, path, length);
        return true;
    };
    return build(program.vertex_path, program.vertex_path_length, false, vertex) &&
           build(program.fragment_path, program.fragment_path_length, fragment_optional, fragment);
}

}  // namespace

bool buildShaderPaths(const drav_entry_abi::RawRenderCompositionV1& composition,
                      char (&out)[kShaderPathCount][kShaderPathBufferBytes]) {
    return switch_path(composition.shadow, true, out[kShadowVertex], out[kShadowFragment]) &&
           switch_path(composition.basic, false, out[kBasicVertex], out[kBasicFragment]) &&
           switch_path(composition.post, false, out[kPostVertex], out[kPostFragment]) &&
           switch_path(composition.sprite, false, out[kSpriteVertex], out[kSpriteFragment]);
}

// ---- Clear-only primary pass.

PrimaryPass* createPrimaryPass(const RendererDeviceServices* services,
                               const SwapchainContext* swapchain,
                               const RendererSwapchainGeneration* generation) {
    if (services == nullptr || swapchain == nullptr ||
        !rendererSwapchainGenerationIsValid(generation))
        return nullptr;
    auto* pass = new (std::nothrow) PrimaryPass{};
    if (pass == nullptr) return nullptr;
    pass->services = services;
    pass->color_format = static_cast<VkFormat>(generation->image_format);
    pass->depth_format = static_cast<VkFormat>(generation->depth_format);
    pass->render_pass =
        create_clear_render_pass(services->device, pass->color_format, pass->depth_format);
    if (pass->render_pass == VK_NULL_HANDLE ||
        !primaryPassBuildCandidate(pass, swapchain, generation) ||
        !primaryPassCommitCandidate(pass)) {
        destroyPrimaryPass(pass);
        return nullptr;
    }
    return pass;
}

void destroyPrimaryPass(PrimaryPass* pass) {
    if (pass == nullptr) return;
    primaryPassDestroyCandidate(pass);
    destroy_generation(pass->services, pass->current);
    if (pass->render_pass != VK_NULL_HANDLE)
        vkDestroyRenderPass(pass->services->device, pass->render_pass, nullptr);
    delete pass;
}

bool primaryPassBuildCandidate(PrimaryPass* pass, const SwapchainContext* swapchain,
                               const RendererSwapchainGeneration* generation) {
    if (pass == nullptr || swapchain == nullptr || generation == nullptr ||
        pass->candidate.number != 0 || !generationStateStage(&pass->state, generation->number))
        return false;
    if (!build_generation(pass, swapchain, generation->number, pass->candidate)) {
        generationStateAbandon(&pass->state, generation->number);
        return false;
    }
    return true;
}

void primaryPassDestroyCandidate(PrimaryPass* pass) {
    if (pass == nullptr || pass->candidate.number == 0) return;
    generationStateAbandon(&pass->state, pass->candidate.number);
    if (pass->services != nullptr && pass->services->device != VK_NULL_HANDLE)
        destroy_generation(pass->services, pass->candidate);
    pass->candidate = ClearPassGeneration{};
}

bool primaryPassCommitCandidate(PrimaryPass* pass) {
    if (pass == nullptr || pass->candidate.number == 0 ||
        !generationStateCommit(&pass->state, pass->candidate.number))
        return false;
    if (pass->current.number != 0) destroy_generation(pass->services, pass->current);
    pass->current = pass->candidate;
    pass->candidate = ClearPassGeneration{};
    return true;
}

VkCommandBuffer beginPrimaryPass(PrimaryPass* pass, const RendererSwapchainGeneration* generation,
                                 std::uint32_t image_index, GpuFrameTimer* timer) {
    if (pass == nullptr || !rendererSwapchainGenerationContainsImage(generation, image_index))
        return VK_NULL_HANDLE;
    const ClearPassGeneration& current = pass->current;
    // Only the committed generation is recorded for.
    if (generation->number != pass->state.committed || current.number != generation->number ||
        current.image_count != generation->image_count ||
        current.extent.width != generation->width || current.extent.height != generation->height)
        return VK_NULL_HANDLE;
    if (!beginRenderPassRecording(current.command_buffer, pass->render_pass,
                                  current.framebuffers[image_index], current.extent.width,
                                  current.extent.height, timer))
        return VK_NULL_HANDLE;
    gpuFrameTimerRecordPassStart(timer, current.command_buffer, 1);
    return current.command_buffer;
}

bool completePrimaryPass(PrimaryPass* pass, GpuFrameTimer* timer) {
    if (pass == nullptr || pass->current.command_buffer == VK_NULL_HANDLE) return false;
    gpuFrameTimerRecordPassEnd(timer, pass->current.command_buffer, 1);
    return endRenderPassRecording(pass->current.command_buffer, timer);
}

// ---- Generation transaction.

RendererGenerationTransaction* createRendererGenerationTransaction(PrimaryPass* primary,
                                                                   DisplayPass* display,
                                                                   std::uint32_t display_candidate,
                                                                   TesseranCapture** capture_slot,
                                                                   TesseranCapture* new_capture) {
    if (primary == nullptr || primary->candidate.number == 0 || display == nullptr ||
        display_candidate == 0 || capture_slot == nullptr || new_capture == nullptr)
        return nullptr;
    const std::uint32_t number = primary->candidate.number;
    if (display_candidate != number || !tesseranCaptureMatchesGeneration(new_capture, number))
        return nullptr;
    return new (std::nothrow) RendererGenerationTransaction{
        primary, display, display_candidate, capture_slot, new_capture, number, 0};
}

bool rendererGenerationTransactionIsReady(const RendererGenerationTransaction* t) {
    return t != nullptr && t->committed == 0 &&
           generationStateCanCommit(&t->primary->state, t->number) &&
           generationStateCanCommit(&t->display->state, t->number) &&
           tesseranCaptureMatchesGeneration(t->new_capture, t->number);
}

bool commitRendererGenerationTransaction(RendererGenerationTransaction* t) {
    if (!rendererGenerationTransactionIsReady(t)) return false;
    // Readiness was checked: these commits cannot fail.
    if (!primaryPassCommitCandidate(t->primary) ||
        !generationStateCommit(&t->display->state, t->number)) {
        std::fputs("renderer generation transaction broke after its readiness check\n", stderr);
        std::abort();
    }
    t->display_candidate = 0;
    TesseranCapture* replaced = *t->capture_slot;
    *t->capture_slot = t->new_capture;
    t->new_capture = nullptr;
    tesseranCaptureDestroy(replaced);
    t->committed = 1;
    return true;
}

void destroyRendererGenerationTransaction(RendererGenerationTransaction* t) {
    if (t == nullptr) return;
    if (t->committed == 0) {
        primaryPassDestroyCandidate(t->primary);
        if (t->display_candidate != 0)
            generationStateAbandon(&t->display->state, t->display_candidate);
    }
    tesseranCaptureDestroy(t->new_capture);
    delete t;
}

// ---- Application context.

void framebufferResizeCallback(GLFWwindow* window, int, int) {
    auto* context = static_cast<ApplicationContext*>(glfwGetWindowUserPointer(window));
    if (context != nullptr) context->framebuffer_resized = 1;
}

ApplicationContext* createApplication(const drav_entry_abi::RawRenderCompositionV1* composition,
                                      bool audio_enabled, const char* default_title,
                                      HostSubsystems* subsystems) {
    if (composition == nullptr) return nullptr;
    auto* context = new (std::nothrow) ApplicationContext{};
    if (context == nullptr) return nullptr;
    if (!buildShaderPaths(*composition, context->shader_paths)) {
        delete context;
        return nullptr;
    }
    context->subsystems = subsystems;
    context->device_context = createVulkanDeviceContext(default_title);
    if (context->device_context == nullptr) {
        delete context;
        return nullptr;
    }
    VulkanDeviceContext* device = context->device_context;
    context->generation_number = 1;
    glfwSetWindowUserPointer(device->window, context);
    glfwSetFramebufferSizeCallback(device->window, &framebufferResizeCallback);

    context->command_pool = createCommandPool(device->device, device->graphics_family);
    if (context->command_pool == VK_NULL_HANDLE) {
        destroyApplication(context);
        return nullptr;
    }
    context->swapchain = createVulkanSwapchainContext(device, context->command_pool);
    if (context->swapchain == nullptr || createTextureSampler(device, &context->sampler) == 0) {
        destroyApplication(context);
        return nullptr;
    }
    context->device_services =
        rendererDeviceServicesCreate(device, context->command_pool, context->sampler);
    if (context->device_services == nullptr) {
        logErrorImpl("Failed to create renderer device services", kSetupSource, __LINE__);
        destroyApplication(context);
        return nullptr;
    }
    if (audio_enabled && !audioDisabledByEnvironment()) context->audio = createAudioContext();
    installDesktopInputCallbacks(device->window);
    selectRenderQuality(
        &context->quality, device,
        packExtent(context->swapchain->extent.width, context->swapchain->extent.height));

    RendererSwapchainGeneration generation{};
    if (!rendererSwapchainGenerationDescribe(&generation, context->swapchain,
                                             context->generation_number, device->depth_format)) {
        logErrorImpl("Failed to describe the initial renderer generation", kSetupSource, __LINE__);
        destroyApplication(context);
        return nullptr;
    }
    context->primary_pass =
        createPrimaryPass(context->device_services, context->swapchain, &generation);
    if (context->primary_pass == nullptr) {
        logErrorImpl("Failed to create the primary pass owner", kSetupSource, __LINE__);
        destroyApplication(context);
        return nullptr;
    }
    context->display_pass = new (std::nothrow) DisplayPass{};
    if (!rendererSwapchainGenerationDescribe(&generation, context->swapchain,
                                             context->generation_number, device->depth_format) ||
        context->display_pass == nullptr ||
        !generationStateStage(&context->display_pass->state, generation.number) ||
        !generationStateCommit(&context->display_pass->state, generation.number)) {
        logErrorImpl("Failed to create the display pass owner", kSetupSource, __LINE__);
        destroyApplication(context);
        return nullptr;
    }
    return context;
}

void destroyApplication(ApplicationContext* context) {
    if (context == nullptr) return;
    VulkanDeviceContext* device = context->device_context;
    if (device != nullptr && device->device != VK_NULL_HANDLE) vkDeviceWaitIdle(device->device);
    context->camera = nullptr;
    delete context->display_pass;
    destroyPrimaryPass(context->primary_pass);
    destroyAudioContext(context->audio);
    rendererDeviceServicesDestroy(context->device_services);
    if (device != nullptr) {
        if (context->sampler != VK_NULL_HANDLE)
            vkDestroySampler(device->device, context->sampler, nullptr);
        if (context->command_pool != VK_NULL_HANDLE)
            vkDestroyCommandPool(device->device, context->command_pool, nullptr);
        destroyVulkanSwapchainContext(device, context->swapchain);
        if (device->window != nullptr) glfwSetWindowUserPointer(device->window, nullptr);
        destroyVulkanDeviceContext(device);
    }
    delete context;
}

std::int32_t recreateApplicationSwapchain(ApplicationContext* context,
                                          TesseranCapture** capture_slot) {
    if (context == nullptr || capture_slot == nullptr || *capture_slot == nullptr ||
        context->device_context == nullptr || context->swapchain == nullptr)
        return 0;
    VulkanDeviceContext* device = context->device_context;
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(device->window, &width, &height);
    while (width == 0 || height == 0) {
        glfwWaitEventsTimeout(0.1);
        if (glfwWindowShouldClose(device->window) != 0) return 0;
        glfwGetFramebufferSize(device->window, &width, &height);
    }
    vkDeviceWaitIdle(device->device);
    VkSurfaceFormatKHR format{};
    if (getBestSurfaceFormat(device, &format) == 0) {
        std::fputs("Unable to query replacement swapchain surface format\n", stderr);
        return 0;
    }
    if (format.format != device->surface_format.format ||
        format.colorSpace != device->surface_format.colorSpace) {
        std::fputs("Swapchain surface format changed; full pipeline rebuild is required\n", stderr);
        return 0;
    }
    SwapchainContext* replacement = createVulkanSwapchainContextReplacing(
        device, context->command_pool, context->swapchain->swapchain);
    if (replacement == nullptr) return 0;
    const std::uint32_t number = context->generation_number + 1;
    RendererSwapchainGeneration generation{};
    if (!rendererSwapchainGenerationDescribe(&generation, replacement, number,
                                             device->depth_format)) {
        destroyVulkanSwapchainContext(device, replacement);
        return 0;
    }
    const bool display_staged = generationStateStage(&context->display_pass->state, number);
    const bool primary_built =
        primaryPassBuildCandidate(context->primary_pass, replacement, &generation);
    const float scene_scale = renderQualitySceneResolutionScale(
        context->quality.tier, context->quality.editor_profile,
        packExtent(replacement->extent.width, replacement->extent.height));
    TesseranCapture* capture =
        tesseranCaptureCreate(context->subsystems, context->device_services, &generation);
    RendererGenerationTransaction* transaction =
        display_staged && primary_built
            ? createRendererGenerationTransaction(context->primary_pass, context->display_pass,
                                                  number, capture_slot, capture)
            : nullptr;
    if (transaction == nullptr) {
        primaryPassDestroyCandidate(context->primary_pass);
        if (display_staged) generationStateAbandon(&context->display_pass->state, number);
        tesseranCaptureDestroy(capture);
        destroyVulkanSwapchainContext(device, replacement);
        return 0;
    }
    if (!commitRendererGenerationTransaction(transaction)) {
        destroyRendererGenerationTransaction(transaction);
        destroyVulkanSwapchainContext(device, replacement);
        return 0;
    }
    destroyRendererGenerationTransaction(transaction);
    const float previous_scale = context->quality.scene_scale;
    context->quality.scene_scale = scene_scale;
    const std::uint64_t scene_extent = renderQualitySceneExtent(
        &context->quality, packExtent(replacement->extent.width, replacement->extent.height));
    const auto scene_width = static_cast<std::uint32_t>(scene_extent);
    const auto scene_height = static_cast<std::uint32_t>(scene_extent >> 32);
    std::printf(
        "[render-quality] phase=resize tier=%s output=%ux%u previousSceneScale=%.3f "
        "sceneScale=%.3f sceneExtent=%ux%u\n",
        renderQualityTierName(context->quality.tier), replacement->extent.width,
        replacement->extent.height, static_cast<double>(previous_scale),
        static_cast<double>(scene_scale), scene_width, scene_height);
    std::fflush(stdout);
    SwapchainContext* old = context->swapchain;
    context->swapchain = replacement;
    destroyVulkanSwapchainContext(device, old);
    context->framebuffer_resized = 0;
    context->generation_number = number;
    std::printf("[swapchain] recreated generation=%u extent=%ux%u images=%u\n", number,
                replacement->extent.width, replacement->extent.height, replacement->image_count);
    std::fflush(stdout);
    return 1;
}

}  // namespace drav_native
