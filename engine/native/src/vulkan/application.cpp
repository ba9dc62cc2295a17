/*
 * Builds, resizes and tears down the context that owns the window, the Vulkan device and the
 * render passes. createApplication runs a fixed table of set-up steps that fill one
 * ApplicationContext and pass interim results through ApplicationSetup; the first failed step
 * sends the partly built context to destroyApplication, which runs the teardown table over it. On
 * a resize, recreateApplicationSwapchain builds a new swapchain and a candidate for each pass
 * under the next generation number. A RendererGenerationTransaction then checks that they belong
 * together and switches them over as one. The order of both tables matters, since later objects
 * are built from earlier ones.
 */
#include "application.h"

#include "../effects/explosion/explosion_fx.h"
#include "../pipelines/basic/basic_pipeline.h"
#include "../pipelines/pfx/pfx_graphics_cache.h"
#include "../render/environment_lighting.h"
#include "../terrain/baked_terrain.h"
#include "../ui/ui_renderer_vulkan.h"
#include "../window/window.h"
#include "drav_core/numeric.h"
#include "drav_native/host/desktop_input.h"
#include "drav_native/host/frame_capture.h"
#include "shadow_pass.h"
#include "transitions.h"

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <new>

namespace drav_native {

namespace {

// Label logged beside the number of a failed step; the numbers themselves are __LINE__ values from
// the steps below.
constexpr const char* kSetupSource = "engine/native/src/vulkan/setup";
// Compared with the raw values in the composition's pass_kinds, so it has to stay equal to the
// number the composition uses for this pass.
constexpr std::uint32_t kExplosionEffectsPassKind = 4;

// The scan is bounded by kMaxRenderPasses as well as by pass_count, so a composition that states
// too large a count cannot push the read beyond that many entries.
bool composition_lists_pass(const drav_entry_abi::RawRenderCompositionV1* composition,
                            std::uint32_t kind) {
    for (std::uint32_t i = 0; i < composition->pass_count && i < drav_entry_abi::kMaxRenderPasses;
         ++i) {
        if (composition->pass_kinds[i] == kind) return true;
    }
    return false;
}

// Turns the two length-counted paths of a program into zero-terminated "assets/..." strings. The
// vertex path is required. When it is rejected the && stops there, and the fragment buffer keeps
// its old content.
bool switch_path(const drav_entry_abi::RawShaderProgramV1& program, bool fragment_optional,
                 char (&vertex)[kShaderPathBufferBytes], char (&fragment)[kShaderPathBufferBytes]) {
    const auto build = [](const char* path, std::uint32_t length, bool optional,
                          char(&out)[kShaderPathBufferBytes]) {
        // The copies below add no terminator, so the zero fill supplies it: a 10-byte path takes
        // bytes 0 to 16 with its prefix, and byte 17 stays zero. This needs a buffer of at least
        // kShaderPathBytes + 8.
        std::memset(out, 0, sizeof out);
        // A missing optional path becomes an empty string, not a bare "assets/", so users of the
        // buffer can tell that there is no shader.
        if (length == 0 && optional) return true;
        // The length comes with the request and is checked before it sizes the memcpy; zero and
        // anything above kShaderPathBytes are refused.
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
    // Only the shadow program may leave out its fragment shader. The chain stops at the first bad
    // program, so after false the later slots are not filled and the whole table must be
    // discarded.
    return switch_path(composition.shadow, true, out[kShadowVertex], out[kShadowFragment]) &&
           switch_path(composition.basic, false, out[kBasicVertex], out[kBasicFragment]) &&
           switch_path(composition.post, false, out[kPostVertex], out[kPostFragment]) &&
           switch_path(composition.sprite, false, out[kSpriteVertex], out[kSpriteFragment]);
}

// ---- Generation transaction.

RendererGenerationTransaction* createRendererGenerationTransaction(
    PrimaryPass* primary, PrimaryPassCandidate* candidate, PostProcessContext* post,
    PostProcessCandidate* post_candidate, DisplayPass* display,
    DisplayPassCandidate* display_candidate, TesseranCapture** capture_slot,
    TesseranCapture* new_capture) {
    // The post-process pass is optional, but it must come with its candidate: the != test refuses
    // the case where just one of the two is null. On any null result the caller still owns the
    // candidates and the new capture and has to release them itself.
    if (primary == nullptr || candidate == nullptr || display == nullptr ||
        display_candidate == nullptr || capture_slot == nullptr || new_capture == nullptr ||
        (post == nullptr) != (post_candidate == nullptr))
        return nullptr;
    // Generation 0 counts as no generation. The other candidates and the capture must carry the
    // primary candidate's number, otherwise a commit could join passes made for different
    // swapchains.
    const std::uint32_t number = primaryPassGenerationCandidateGeneration(candidate);
    if (number == 0 || displayPassGenerationCandidateGeneration(display_candidate) != number ||
        (post_candidate != nullptr && postProcessGenerationCandidateId(post_candidate) != number) ||
        !tesseranCaptureMatchesGeneration(new_capture, number))
        return nullptr;
    // From here the transaction owns the candidates and the new capture. Failed allocation gives
    // null like a failed check, so callers have one failure path.
    return new (std::nothrow) RendererGenerationTransaction{
        primary,           candidate,    post,        post_candidate, display,
        display_candidate, capture_slot, new_capture, number,         0};
}

// Changes nothing and can be asked repeatedly. The committed test makes a second commit of the
// same transaction fail, and an absent post-process candidate counts as ready.
bool rendererGenerationTransactionIsReady(const RendererGenerationTransaction* t) {
    return t != nullptr && t->committed == 0 &&
           primaryPassGenerationCandidateCanCommit(t->primary, t->primary_candidate) &&
           (t->post_candidate == nullptr ||
            postProcessGenerationCandidateCanCommit(t->post, t->post_candidate)) &&
           displayPassGenerationCandidateCanCommit(t->display, t->display_candidate) &&
           tesseranCaptureMatchesGeneration(t->new_capture, t->number);
}

bool commitRendererGenerationTransaction(RendererGenerationTransaction* t) {
    // A refusal here happens before the first pass is touched, so the old generation is still
    // whole and the transaction still owns its candidates.
    if (!rendererGenerationTransactionIsReady(t)) return false;
    // Readiness was checked: these commits cannot fail.
    const auto broken = [] {
        // Stopping the process is the only way out here: a pass committed earlier cannot be taken
        // back, and going on would mix two generations in one frame.
        std::fputs("renderer generation transaction broke after its readiness check\n", stderr);
        std::abort();
    };
    if (!commitPrimaryPassGenerationCandidate(t->primary, t->primary_candidate)) broken();
    // Each candidate pointer is cleared as soon as its pass has taken it over; otherwise
    // destroyRendererGenerationTransaction would release resources that the pass now uses.
    t->primary_candidate = nullptr;
    if (t->post_candidate != nullptr &&
        !commitPostProcessGenerationCandidate(t->post, t->post_candidate))
        broken();
    t->post_candidate = nullptr;
    if (!commitDisplayPassGenerationCandidate(t->display, t->display_candidate)) broken();
    t->display_candidate = nullptr;
    // The slot receives the new capture before the old one is destroyed, so it does not point at a
    // freed object in between. Other copies of the old pointer are dead after this.
    TesseranCapture* replaced = *t->capture_slot;
    *t->capture_slot = t->new_capture;
    t->new_capture = nullptr;
    tesseranCaptureDestroy(replaced);
    t->committed = 1;
    return true;
}

// Serves both outcomes. Without a commit it releases the candidates and the new capture; after one
// those pointers are null and just the record is left to free. The passes and the capture slot are
// borrowed and stay.
void destroyRendererGenerationTransaction(RendererGenerationTransaction* t) {
    if (t == nullptr) return;
    destroyPrimaryPassGenerationCandidate(t->primary, t->primary_candidate);
    destroyPostProcessGenerationCandidate(t->post, t->post_candidate);
    destroyDisplayPassGenerationCandidate(t->display, t->display_candidate);
    tesseranCaptureDestroy(t->new_capture);
    delete t;
}

// ---- Application context.

void framebufferResizeCallback(GLFWwindow* window, int, int) {
    // The pointer is null once teardown has cleared it. The callback just raises a flag, because
    // GLFW calls it during event processing, where rebuilding the swapchain could interrupt other
    // work; recreateApplicationSwapchain lowers the flag.
    auto* context = static_cast<ApplicationContext*>(glfwGetWindowUserPointer(window));
    if (context != nullptr) context->framebuffer_resized = 1;
}

namespace {

// A set-up failure: the message logged before the context is released, or none where the step
// it came from reports nothing.
struct SetupFailure {
    // Null means that createApplication releases the context without logging anything.
    const char* message = nullptr;
    int line = 0;
};
using SetupStep = std::expected<void, SetupFailure>;

// What the set-up steps share besides the context.
struct ApplicationSetup {
    const drav_entry_abi::RawRenderCompositionV1* composition;
    // May be null. When set, it replaces the selected policy as a whole, not field by field.
    const RenderQualityPolicy* quality_override;
    // Empty until describe_initial_generation fills it. The passes receive a pointer to it, and it
    // lives in a local of createApplication, so that pointer is good during set-up only.
    RendererSwapchainGeneration generation{};
    bool hdr = false;
    // True when the scene is drawn to an image of its own and not straight to the swapchain.
    // create_post_process sets it and create_primary_pass reads it, so their order matters.
    bool scene_image = false;
};

// The line is a parameter because __LINE__ written in here would give the same number for every
// failure; callers pass their own.
std::unexpected<SetupFailure> setup_failed(const char* message, int line) {
    return std::unexpected(SetupFailure{message, line});
}

// The context with its shader paths, window and device; nothing to release but the context
// before the device exists.
ApplicationContext* open_device_context(const drav_entry_abi::RawRenderCompositionV1& composition,
                                        const char* default_title, HostSubsystems* subsystems) {
    // Value initialization leaves handles and pointers null until a step fills them, which the
    // teardown of a partly built context relies on.
    auto* context = new (std::nothrow) ApplicationContext{};
    if (context == nullptr) return nullptr;
    if (!buildShaderPaths(composition, context->shader_paths)) {
        delete context;
        return nullptr;
    }
    // Borrowed: no teardown step releases it, so the host has to keep it alive longer than the
    // context.
    context->subsystems = subsystems;
    context->device_context = createVulkanDeviceContext(default_title);
    if (context->device_context == nullptr) {
        delete context;
        return nullptr;
    }
    VulkanDeviceContext* device = context->device_context;
    // Numbering starts at 1 because createRendererGenerationTransaction treats 0 as invalid; the
    // first successful resize makes it 2.
    context->generation_number = 1;
    // Set before the callback is registered, so the first resize event already finds its context.
    glfwSetWindowUserPointer(device->window, context);
    glfwSetFramebufferSizeCallback(device->window, &framebufferResizeCallback);
    return context;
}

SetupStep create_command_pool_and_swapchain(ApplicationContext* context, ApplicationSetup&) {
    VulkanDeviceContext* device = context->device_context;
    // The pool comes first because the swapchain context is created with it. Both failures here
    // carry no message and end the set-up without a log line from createApplication.
    context->command_pool = createCommandPool(device->device, device->graphics_family);
    if (context->command_pool == VK_NULL_HANDLE) return setup_failed(nullptr, 0);
    context->swapchain = createVulkanSwapchainContext(device, context->command_pool);
    if (context->swapchain == nullptr) return setup_failed(nullptr, 0);
    return {};
}

// The policy comes before the material sampler: the sampler takes its anisotropy limit and mip
// filter.
SetupStep choose_render_quality_and_sampler(ApplicationContext* context, ApplicationSetup& setup) {
    VulkanDeviceContext* device = context->device_context;
    // Selection takes the swapchain's extent, so this step cannot move ahead of the swapchain.
    selectRenderQuality(
        &context->quality, device,
        packExtent(context->swapchain->extent.width, context->swapchain->extent.height));
    // Applied before the terrain stride and the sampler are derived, so both follow the override
    // and not the policy chosen for the device.
    if (setup.quality_override != nullptr) context->quality = *setup.quality_override;
    // Terrain meshes built from now on follow the shading path: a software rasterizer pays for
    // the terrain's triangles by their count.
    setBakedTerrainMeshStride(bakedTerrainStrideForShadingPath(context->quality.shading_path));
    if (createTextureSampler(device, &context->sampler, context->quality.max_anisotropy,
                             context->quality.nearest_mip != 0) == 0)
        return setup_failed(nullptr, 0);
    return {};
}

SetupStep create_device_services(ApplicationContext* context, ApplicationSetup&) {
    // Built from the pool and the sampler, which therefore have to exist by now and are released
    // after the services at teardown.
    context->device_services = rendererDeviceServicesCreate(
        context->device_context, context->command_pool, context->sampler);
    if (context->device_services == nullptr)
        return setup_failed("Failed to create renderer device services", __LINE__);
    return {};
}

SetupStep install_input(ApplicationContext* context, ApplicationSetup&) {
    installDesktopInputCallbacks(context->device_context->window);
    return {};
}

SetupStep create_environment_lighting(ApplicationContext* context, ApplicationSetup&) {
    context->environment_lighting =
        createEnvironmentLighting(context, context->quality.image_based_lighting_quality);
    if (context->environment_lighting == nullptr)
        return setup_failed("Failed to create environment-lighting fallback resources", __LINE__);
    // Writes back whether image-based lighting was really built. Its absence is not fatal, unlike
    // a null lighting object, but later steps copy their settings from this policy, so the
    // correction must come before the primary pass is created.
    applyRenderIblConstructionResult(
        &context->quality, context->quality.image_based_lighting,
        environmentLightingIblConstructed(context->environment_lighting) ? 1 : 0);
    return {};
}

SetupStep create_shadow_pass(ApplicationContext* context, ApplicationSetup&) {
    ShadowPassCreateInfo shadow{};
    shadow.services = context->device_services;
    shadow.resolution = context->quality.shadow_resolution;
    shadow.vertexPath = context->shader_paths[kShadowVertex];
    // Can be an empty string, since the shadow program is allowed to have no fragment shader.
    shadow.fragmentPath = context->shader_paths[kShadowFragment];
    context->shadow_pass = createShadowPassContext(shadow);
    if (context->shadow_pass == nullptr)
        return setup_failed("Failed to create directional shadow resources", __LINE__);
    return {};
}

SetupStep describe_initial_generation(ApplicationContext* context, ApplicationSetup& setup) {
    // Needs the swapchain and has to run before the passes, which read the description while they
    // are created.
    if (!rendererSwapchainGenerationDescribe(&setup.generation, context->swapchain,
                                             context->generation_number,
                                             context->device_context->depth_format))
        return setup_failed("Failed to describe the initial renderer generation", __LINE__);
    return {};
}

SetupStep create_post_process(ApplicationContext* context, ApplicationSetup& setup) {
    setup.hdr = context->quality.hdr != 0;
    // A scaled scene needs the post-process pass to bring it to the window, in HDR or not: an
    // LDR scene keeps the primary pass's sRGB encoding and the pass copies it up unchanged.
    setup.scene_image = setup.hdr || context->quality.scene_scale < 1.0F;
    // Success with post_process left null, which the resize code later reads as having no such
    // pass. An LDR scene at scale 1.0 ends here; an LDR scene at 0.75 or an HDR scene at any scale
    // goes on.
    if (!setup.scene_image) return {};
    PostProcessCreateInfo post{};
    post.services = context->device_services;
    post.generation = &setup.generation;
    post.scene_format = static_cast<VkFormat>(context->quality.scene_format);
    post.policy = &context->quality;
    post.vertex_path = context->shader_paths[kPostVertex];
    post.fragment_path = context->shader_paths[kPostFragment];
    post.prefilter_path = kBloomPrefilterShaderPath;
    context->post_process = createPostProcessContext(post);
    if (context->post_process == nullptr)
        return setup_failed("Failed to create HDR post-processing pipeline", __LINE__);
    return {};
}

SetupStep create_primary_pass(ApplicationContext* context, ApplicationSetup& setup) {
    PrimaryPassCreateInfo primary{};
    primary.services = context->device_services;
    primary.generation = &setup.generation;
    primary.scene_color_view = postProcessSceneColorView(context->post_process);
    // Has to agree with the image drawn into: LDR at scale 1.0 takes the swapchain's format, while
    // HDR, or LDR at 0.5, takes the policy's scene format, the same one the post-process pass was
    // given.
    primary.color_format = setup.scene_image ? static_cast<VkFormat>(context->quality.scene_format)
                                             : static_cast<VkFormat>(setup.generation.image_format);
    primary.hdr = setup.hdr ? 1 : 0;
    primary.shadows = context->quality.shadows;
    primary.procedural_octaves = context->quality.procedural_octaves;
    primary.celestial_quality = context->quality.celestial_quality;
    primary.environment_quality = context->quality.environment_quality;
    primary.ibl_quality = context->quality.image_based_lighting_quality;
    primary.material_quality = context->quality.material_tier;
    primary.shading_path = context->quality.shading_path;
    primary.scene_scale = context->quality.scene_scale;
    primary.environment = context->environment_lighting;
    // Taken from the shadow pass, so that pass must be created before this one.
    primary.shadow_layout = shadowPassDescriptorSetLayout(context->shadow_pass);
    primary.vertex_path = context->shader_paths[kBasicVertex];
    primary.fragment_path = context->shader_paths[kBasicFragment];
    context->primary_pass = createPrimaryPass(primary);
    if (context->primary_pass == nullptr)
        return setup_failed("Failed to create the primary pass owner", __LINE__);
    return {};
}

// The generation is described again for the display pass; it fails like the pass when it cannot
// be.
SetupStep create_display_pass(ApplicationContext* context, ApplicationSetup& setup) {
    DisplayPassCreateInfo display{};
    display.services = context->device_services;
    display.generation = &setup.generation;
    display.vertex_path = context->shader_paths[kSpriteVertex];
    display.fragment_path = context->shader_paths[kSpriteFragment];
    if (rendererSwapchainGenerationDescribe(&setup.generation, context->swapchain,
                                            context->generation_number,
                                            context->device_context->depth_format))
        context->display_pass = createDisplayPass(display);
    if (context->display_pass == nullptr)
        return setup_failed("Failed to create the display pass owner", __LINE__);
    return {};
}

SetupStep create_ui_renderer(ApplicationContext* context, ApplicationSetup&) {
    // These handles are borrowed from the display and primary passes, the descriptor pool
    // included. The UI renderer therefore has to be created after both passes and destroyed before
    // them.
    const UiRendererTargets targets{displayPassRenderPass(context->display_pass),
                                    primaryPassRenderPass(context->primary_pass),
                                    displayPassPipelineLayout(context->display_pass),
                                    displayPassTextureDescriptorSetLayout(context->display_pass),
                                    context->display_pass->config->descriptorPool,
                                    displayPassExtent(context->display_pass),
                                    context->quality.hdr};
    context->ui_renderer = createUiRenderer(context, targets, context->shader_paths[kSpriteVertex],
                                            context->shader_paths[kSpriteFragment]);
    if (context->ui_renderer == nullptr)
        return setup_failed("Failed to create the required declarative UI renderer", __LINE__);
    return {};
}

// Explosions are optional: without their renderer the application runs on without them.
void create_explosion_effects(ApplicationContext* context,
                              const drav_entry_abi::RawRenderCompositionV1& composition) {
    // A composition that does not list the pass leaves explosion_fx null without a message, unlike
    // a failed creation.
    if (!composition_lists_pass(&composition, kExplosionEffectsPassKind)) return;
    const ExplosionFxRendererConfig explosions{
        context->device_services, primaryPassRenderPass(context->primary_pass), nullptr};
    context->explosion_fx = createExplosionFxRenderer(&explosions);
    if (context->explosion_fx == nullptr) {
        std::fputs(
            "[explosion-fx] layered renderer unavailable; continuing without explosion "
            "presentation\n",
            stderr);
    }
}

}  // namespace

ApplicationContext* createApplication(const drav_entry_abi::RawRenderCompositionV1* composition,
                                      const char* default_title, HostSubsystems* subsystems,
                                      const RenderQualityPolicy* quality_override) {
    if (composition == nullptr) return nullptr;
    ApplicationContext* context = open_device_context(*composition, default_title, subsystems);
    if (context == nullptr) return nullptr;
    ApplicationSetup setup{composition, quality_override};
    using Step = SetupStep (*)(ApplicationContext*, ApplicationSetup&);
    // Dependency order: the sampler needs the policy, the services need the sampler, the passes
    // need the services and the generation, and the UI renderer needs two of the passes. A step
    // moved ahead of its inputs would be handed null handles. A new step that creates something
    // also needs an entry in kTeardownSteps.
    static constexpr Step kSteps[] = {
        create_command_pool_and_swapchain,
        choose_render_quality_and_sampler,
        create_device_services,
        install_input,
        create_environment_lighting,
        create_shadow_pass,
        describe_initial_generation,
        create_post_process,
        create_primary_pass,
        create_display_pass,
        create_ui_renderer,
    };
    for (const Step step : kSteps) {
        if (const auto done = step(context, setup); !done) {
            if (done.error().message != nullptr)
                logErrorImpl(done.error().message, kSetupSource, done.error().line);
            // Runs the full teardown table whichever step failed, so each entry there has to cope
            // with an object that was not created yet. A failure at the swapchain, for example,
            // arrives with every pass null.
            destroyApplication(context);
            return nullptr;
        }
    }
    // Kept out of the table because a failure in the table destroys the application. It needs the
    // primary pass's render pass, so it follows the loop.
    create_explosion_effects(context, *composition);
    return context;
}

namespace {

// The objects that draw with shared pipelines go before those pipelines; the passes before the
// device services they were built from; the device last.
constexpr ApplicationTeardownStep kTeardownSteps[] = {
    {"explosion effects renderer",
     [](ApplicationContext* c) { destroyExplosionFxRenderer(c->explosion_fx); }},
    {"particle graphics cache", [](ApplicationContext* c) { destroyPfxGraphicsCache(c); }},
    {"ui renderer", [](ApplicationContext* c) { destroyUiRenderer(c->ui_renderer); }},
    {"display pass", [](ApplicationContext* c) { destroyDisplayPass(c->display_pass); }},
    {"primary pass", [](ApplicationContext* c) { destroyPrimaryPass(c->primary_pass); }},
    {"environment lighting",
     [](ApplicationContext* c) { destroyEnvironmentLighting(c, c->environment_lighting); }},
    {"post-process context",
     [](ApplicationContext* c) { destroyPostProcessContext(c->post_process); }},
    {"shadow pass", [](ApplicationContext* c) { destroyShadowPassContext(c->shadow_pass); }},
    {"renderer device services",
     [](ApplicationContext* c) { rendererDeviceServicesDestroy(c->device_services); }},
    {"application sampler",
     [](ApplicationContext* c) {
         // Set-up that stopped before the sampler was made arrives here with a null handle.
         if (c->device_context != nullptr && c->sampler != VK_NULL_HANDLE)
             vkDestroySampler(c->device_context->device, c->sampler, nullptr);
     }},
    {"application command pool",
     [](ApplicationContext* c) {
         if (c->device_context != nullptr && c->command_pool != VK_NULL_HANDLE)
             vkDestroyCommandPool(c->device_context->device, c->command_pool, nullptr);
     }},
    {"swapchain context",
     [](ApplicationContext* c) {
         if (c->device_context != nullptr)
             destroyVulkanSwapchainContext(c->device_context, c->swapchain);
     }},
    {"device context",
     [](ApplicationContext* c) {
         VulkanDeviceContext* device = c->device_context;
         if (device == nullptr) return;
         // GLFW may still deliver events for this window while it is closed down. With the pointer
         // cleared, framebufferResizeCallback ignores them and does not write to a context about
         // to be deleted.
         if (device->window != nullptr) glfwSetWindowUserPointer(device->window, nullptr);
         // Last in the table because the entries above still need the VkDevice it holds.
         destroyVulkanDeviceContext(device);
     }},
};

}  // namespace

// Views the static table, so the span stays valid for the life of the program and lists the
// entries in the order destroyApplication runs them.
std::span<const ApplicationTeardownStep> applicationTeardownSteps() {
    return kTeardownSteps;
}

void destroyApplication(ApplicationContext* context) {
    if (context == nullptr) return;
    VulkanDeviceContext* device = context->device_context;
    // The GPU may still be working on submitted frames that use these objects, and Vulkan forbids
    // destroying objects in use. The device can be missing here.
    if (device != nullptr && device->device != VK_NULL_HANDLE) vkDeviceWaitIdle(device->device);
    // Cleared without being freed: the camera is not released by this function.
    context->camera = nullptr;
    // The steps leave freed pointers behind in the context. The table can therefore run once per
    // context, with the delete directly after it.
    for (const ApplicationTeardownStep& step : kTeardownSteps)
        step.run(context);
    delete context;
}

// Returns 1 once the swapchain, the passes and the capture have all moved to the new generation. A
// return of 0 leaves the context's swapchain, generation number and quality policy as they were.
// The slot must already hold a capture; success destroys that one and stores its successor.
std::int32_t recreateApplicationSwapchain(ApplicationContext* context,
                                          TesseranCapture** capture_slot) {
    if (context == nullptr || capture_slot == nullptr || *capture_slot == nullptr ||
        context->device_context == nullptr || context->swapchain == nullptr)
        return 0;
    VulkanDeviceContext* device = context->device_context;
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(device->window, &width, &height);
    // A minimized window can report a framebuffer of 0 by 0, for which no swapchain can be made.
    // This blocks the calling thread, waking at least every 0.1 seconds, until there is a size
    // again.
    while (width == 0 || height == 0) {
        glfwWaitEventsTimeout(0.1);
        // Tested after each wait, so that closing a minimized window ends the loop.
        if (glfwWindowShouldClose(device->window) != 0) return 0;
        glfwGetFramebufferSize(device->window, &width, &height);
    }
    // The commit replaces pass resources and the old swapchain is destroyed below, while earlier
    // frames could still be using both.
    vkDeviceWaitIdle(device->device);
    VkSurfaceFormatKHR format{};
    if (getBestSurfaceFormat(device, &format) == 0) {
        std::fputs("Unable to query replacement swapchain surface format\n", stderr);
        return 0;
    }
    // Vulkan render passes and the pipelines made for them are tied to the attachment format, so a
    // change cannot be absorbed by a resize. Refusing before anything is created leaves nothing to
    // release.
    if (format.format != device->surface_format.format ||
        format.colorSpace != device->surface_format.colorSpace) {
        std::fputs("Swapchain surface format changed; full pipeline rebuild is required\n", stderr);
        return 0;
    }
    // The old swapchain is named as the one being replaced, but the context keeps owning it until
    // the new one is installed at the end.
    SwapchainContext* replacement = createVulkanSwapchainContextReplacing(
        device, context->command_pool, context->swapchain->swapchain);
    if (replacement == nullptr) return 0;
    // Held in a local until the commit has succeeded, so a failed attempt does not use up a
    // number.
    const std::uint32_t number = context->generation_number + 1;
    RendererSwapchainGeneration generation{};
    if (!rendererSwapchainGenerationDescribe(&generation, replacement, number,
                                             device->depth_format)) {
        destroyVulkanSwapchainContext(device, replacement);
        return 0;
    }
    // The results are not checked one by one: a candidate or capture that could not be made is
    // null, createRendererGenerationTransaction refuses it, and the single clean-up below handles
    // every combination.
    DisplayPassCandidate* display_candidate =
        createDisplayPassGenerationCandidate(context->display_pass, &generation);
    PostProcessCandidate* post_candidate =
        context->post_process == nullptr
            ? nullptr
            : createPostProcessGenerationCandidate(context->post_process, &generation);
    const float scene_scale = renderQualityPolicySceneScale(
        context->quality, renderQualityCpuDevice(device->manifest),
        packExtent(replacement->extent.width, replacement->extent.height));
    // Without a post-process pass a scene colour view is never asked for; with one, a failed
    // candidate leaves the view null and the transaction is refused below.
    PrimaryPassCandidate* primary_candidate =
        context->post_process != nullptr && post_candidate == nullptr
            ? nullptr
            : createPrimaryPassGenerationCandidate(
                  context->primary_pass, &generation,
                  postProcessGenerationCandidateSceneColorView(post_candidate),
                  scene_scale > 0.0F && scene_scale <= 1.0F ? scene_scale : 1.0F);
    // Made beside the current capture, which stays in the slot until the commit.
    TesseranCapture* capture =
        tesseranCaptureCreate(context->subsystems, context->device_services, &generation);
    RendererGenerationTransaction* transaction = createRendererGenerationTransaction(
        context->primary_pass, primary_candidate, context->post_process, post_candidate,
        context->display_pass, display_candidate, capture_slot, capture);
    // No transaction took ownership, so each part is released here, some of them possibly null.
    // The replacement swapchain goes last because the candidates were made for it.
    if (transaction == nullptr) {
        destroyPrimaryPassGenerationCandidate(context->primary_pass, primary_candidate);
        destroyPostProcessGenerationCandidate(context->post_process, post_candidate);
        destroyDisplayPassGenerationCandidate(context->display_pass, display_candidate);
        tesseranCaptureDestroy(capture);
        destroyVulkanSwapchainContext(device, replacement);
        return 0;
    }
    // Here the transaction does own the candidates and the capture, so destroying it releases
    // them; the replacement swapchain was not part of it and is destroyed separately.
    if (!commitRendererGenerationTransaction(transaction)) {
        destroyRendererGenerationTransaction(transaction);
        destroyVulkanSwapchainContext(device, replacement);
        return 0;
    }
    // After the commit this frees just the record, since the candidate pointers are null.
    destroyRendererGenerationTransaction(transaction);
    const float previous_scale = context->quality.scene_scale;
    // Stored after the commit, so a failed resize keeps the old scale, and before
    // renderQualitySceneExtent is given this policy.
    context->quality.scene_scale = scene_scale;
    const std::uint64_t scene_extent = renderQualitySceneExtent(
        &context->quality, packExtent(replacement->extent.width, replacement->extent.height));
    // The extent is packed with the width in the low 32 bits and the height in the high ones: for
    // 1280 by 720 the cast drops the height and yields 1280, and the shift by 32 yields 720.
    const auto scene_width = static_cast<std::uint32_t>(scene_extent);
    const auto scene_height = static_cast<std::uint32_t>(scene_extent >> 32);
    std::printf(
        "[render-quality] phase=resize tier=%s output=%ux%u previousSceneScale=%.3f "
        "sceneScale=%.3f sceneExtent=%ux%u\n",
        renderQualityTierName(context->quality.tier), replacement->extent.width,
        replacement->extent.height, static_cast<double>(previous_scale),
        static_cast<double>(scene_scale), scene_width, scene_height);
    std::fflush(stdout);
    // The passes have already switched, so nothing draws to the old swapchain now. The replacement
    // is installed first, so the context does not hold a destroyed one.
    SwapchainContext* old = context->swapchain;
    context->swapchain = replacement;
    destroyVulkanSwapchainContext(device, old);
    // Lowered on success alone; the failure returns above leave a pending request standing.
    context->framebuffer_resized = 0;
    context->generation_number = number;
    std::printf("[swapchain] recreated generation=%u extent=%ux%u images=%u\n", number,
                replacement->extent.width, replacement->extent.height, replacement->image_count);
    std::fflush(stdout);
    return 1;
}

}  // namespace drav_native
