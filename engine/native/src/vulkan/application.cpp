#include "application.h"

#include "../audio/audio_context.h"
#include "../render/environment_lighting.h"
#include "../render/shadow_pass.h"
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

// ---- Generation transaction.

RendererGenerationTransaction* createRendererGenerationTransaction(
    PrimaryPass* primary, PrimaryPassCandidate* candidate, DisplayPass* display,
    std::uint32_t display_candidate, TesseranCapture** capture_slot, TesseranCapture* new_capture) {
    if (primary == nullptr || candidate == nullptr || display == nullptr ||
        display_candidate == 0 || capture_slot == nullptr || new_capture == nullptr)
        return nullptr;
    const std::uint32_t number = primaryPassGenerationCandidateGeneration(candidate);
    if (display_candidate != number || !tesseranCaptureMatchesGeneration(new_capture, number))
        return nullptr;
    return new (std::nothrow) RendererGenerationTransaction{
        primary, candidate, display, display_candidate, capture_slot, new_capture, number, 0};
}

bool rendererGenerationTransactionIsReady(const RendererGenerationTransaction* t) {
    return t != nullptr && t->committed == 0 &&
           primaryPassGenerationCandidateCanCommit(t->primary, t->primary_candidate) &&
           generationStateCanCommit(&t->display->state, t->number) &&
           tesseranCaptureMatchesGeneration(t->new_capture, t->number);
}

bool commitRendererGenerationTransaction(RendererGenerationTransaction* t) {
    if (!rendererGenerationTransactionIsReady(t)) return false;
    // Readiness was checked: these commits cannot fail.
    if (!commitPrimaryPassGenerationCandidate(t->primary, t->primary_candidate) ||
        !generationStateCommit(&t->display->state, t->number)) {
        std::fputs("renderer generation transaction broke after its readiness check\n", stderr);
        std::abort();
    }
    t->primary_candidate = nullptr;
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
        destroyPrimaryPassGenerationCandidate(t->primary, t->primary_candidate);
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
    // The world is drawn straight into the swapchain images until the post-process pass takes
    // the scene colour.
    context->environment_lighting =
        createEnvironmentLighting(context, context->quality.image_based_lighting_quality);
    context->shadow_pass =
        context->environment_lighting == nullptr ? nullptr : createShadowPass(context);
    if (context->shadow_pass == nullptr) {
        logErrorImpl("Failed to create the shadow pass owner", kSetupSource, __LINE__);
        destroyApplication(context);
        return nullptr;
    }
    PrimaryPassCreateInfo primary{};
    primary.services = context->device_services;
    primary.generation = &generation;
    primary.color_format = static_cast<VkFormat>(generation.image_format);
    primary.hdr = 0;
    primary.shadows = context->quality.shadows;
    primary.procedural_octaves = context->quality.procedural_octaves;
    primary.celestial_quality = context->quality.celestial_quality;
    primary.environment_quality = context->quality.environment_quality;
    primary.ibl_quality = context->quality.image_based_lighting_quality;
    primary.material_quality = context->quality.material_tier;
    primary.scene_scale = context->quality.scene_scale;
    primary.environment = context->environment_lighting;
    primary.shadow_layout = shadowPassDescriptorSetLayout(context->shadow_pass);
    primary.vertex_path = context->shader_paths[kBasicVertex];
    primary.fragment_path = context->shader_paths[kBasicFragment];
    context->primary_pass = createPrimaryPass(primary);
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
    destroyShadowPass(context, context->shadow_pass);
    destroyEnvironmentLighting(context, context->environment_lighting);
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
    const float scene_scale = renderQualitySceneResolutionScale(
        context->quality.tier, context->quality.editor_profile,
        packExtent(replacement->extent.width, replacement->extent.height));
    PrimaryPassCandidate* primary_candidate = createPrimaryPassGenerationCandidate(
        context->primary_pass, &generation, VK_NULL_HANDLE,
        scene_scale > 0.0F && scene_scale <= 1.0F ? scene_scale : 1.0F);
    TesseranCapture* capture =
        tesseranCaptureCreate(context->subsystems, context->device_services, &generation);
    RendererGenerationTransaction* transaction =
        display_staged && primary_candidate != nullptr
            ? createRendererGenerationTransaction(context->primary_pass, primary_candidate,
                                                  context->display_pass, number, capture_slot,
                                                  capture)
            : nullptr;
    if (transaction == nullptr) {
        destroyPrimaryPassGenerationCandidate(context->primary_pass, primary_candidate);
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
