/*
 * Assembles a renderer_context through a fixed table of steps and takes it apart through a second
 * table. createApplication opens the window and device first, then runs the steps in order; each
 * leaves its object in the context, and later steps read those objects and the ApplicationSetup
 * they share. The first step that fails ends the run: its message, if it has one, is logged, and
 * destroyApplication releases whatever had been built. Explosion effects come after the table
 * because their absence does not fail the set-up. Teardown waits for the device to go idle before
 * the first object is destroyed.
 */
#include "renderer/renderer_setup.h"

#include "drav_native/host/desktop_input.h"
#include "gpu/device.h"
#include "gpu/resources.h"
#include "gpu/swapchain.h"
#include "gpu/transitions.h"
#include "renderer/effects/explosion_fx.h"
#include "renderer/environment_lighting.h"
#include "renderer/frame_context.h"
#include "renderer/pipelines/pfx/pfx_graphics_cache.h"
#include "renderer/render_quality.h"
#include "renderer/shadow_pass.h"
#include "renderer/ui/ui_renderer_vulkan.h"
#include "terrain/baked_terrain.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <expected>
#include <new>

namespace drav_native {

namespace {

// The set-up's log source keeps the name it had when the renderer assembled itself.
constexpr const char* kSetupSource = "engine/native/src/vulkan/setup";
// The value looked for in the composition's pass_kinds; create_explosion_effects builds nothing
// unless the composition lists it.
constexpr std::uint32_t kExplosionEffectsPassKind = 4;

bool composition_lists_pass(const drav_entry_abi::RawRenderCompositionV1* composition,
                            std::uint32_t kind) {
    // Both bounds are needed: pass_count comes from the caller's composition, and a count above
    // kMaxRenderPasses must not carry the loop past the entries a composition can hold. A count of
    // 0 finds nothing.
    for (std::uint32_t i = 0; i < composition->pass_count && i < drav_entry_abi::kMaxRenderPasses;
         ++i) {
        if (composition->pass_kinds[i] == kind) return true;
    }
    return false;
}

// A set-up failure: the message logged before the context is released, or none where the step
// it came from reports nothing.
struct SetupFailure {
    // Null makes the failure silent: createApplication still tears the context down and returns
    // null, but calls no log function.
    const char* message = nullptr;
    // The __LINE__ of the failing step, handed to the log in place of the line of the shared loop.
    // It stays 0 beside a null message, where nothing reads it.
    int line = 0;
};
using SetupStep = std::expected<void, SetupFailure>;

// What the set-up steps share besides the context.
struct ApplicationSetup {
    const drav_entry_abi::RawRenderCompositionV1* composition;
    const RenderQualityPolicy* quality_override;
    const ApplicationSceneAttach* scene;
    // Filled by describe_initial_generation and refreshed by create_display_pass. The pass create
    // infos point at this member, and the setup is a local of createApplication, so the pointer is
    // good only while the steps run.
    RendererSwapchainGeneration generation{};
    // Set by create_post_process and read by create_primary_pass, so those two steps must keep
    // their order. Before that step runs both flags are false, whatever the quality says.
    bool hdr = false;
    bool scene_image = false;
};

// The std::unexpected converts to a SetupStep, which lets a step return a failure in one statement
// and `return {}` on success.
std::unexpected<SetupFailure> setup_failed(const char* message, int line) {
    return std::unexpected(SetupFailure{message, line});
}

// The context with its shader paths, window and device; nothing to release but the context
// before the device exists.
renderer_context* open_device_context(const drav_entry_abi::RawRenderCompositionV1& composition,
                                      const char* default_title, HostSubsystems* subsystems) {
    // The nothrow form turns a failed allocation into a null result, the one failure signal
    // createApplication's callers get. The empty braces leave the members not yet built in their
    // initial state, which the teardown steps rely on after a partial set-up.
    auto* context = new (std::nothrow) renderer_context{};
    if (context == nullptr) return nullptr;
    // Done before the window and device exist, so a composition whose paths cannot be built costs
    // only the context's own memory.
    if (!build_shader_paths(composition, context->shader_paths)) {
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
    // The first generation is 1; application_generation_number answers 0 for a null context, so
    // the two stay apart.
    context->generation_number = 1;
    // The user pointer is in place before the resize callback is installed, so the callback can
    // reach this context through the window from its first call.
    glfwSetWindowUserPointer(device->window, context);
    glfwSetFramebufferSizeCallback(device->window, &framebufferResizeCallback);
    return context;
}

SetupStep create_command_pool_and_swapchain(renderer_context* context, ApplicationSetup&) {
    VulkanDeviceContext* device = context->device_context;
    // The pool belongs to the graphics family and comes first because the swapchain context is
    // created with it. If the swapchain fails, the pool is already in the context and
    // destroyApplication releases it.
    context->command_pool = createCommandPool(device->device, device->graphics_family);
    if (context->command_pool == VK_NULL_HANDLE) return setup_failed(nullptr, 0);
    context->swapchain = createVulkanSwapchainContext(device, context->command_pool);
    if (context->swapchain == nullptr) return setup_failed(nullptr, 0);
    return {};
}

// The policy comes before the material sampler: the sampler takes its anisotropy limit and mip
// filter.
SetupStep choose_render_quality_and_sampler(renderer_context* context, ApplicationSetup& setup) {
    VulkanDeviceContext* device = context->device_context;
    // Selection looks at both the device and the swapchain's size in pixels, which is why this
    // step follows the swapchain.
    selectRenderQuality(
        &context->quality, device,
        pack_extent(context->swapchain->extent.width, context->swapchain->extent.height));
    // The override is copied whole over the selected policy, before anything reads it: the terrain
    // stride, the sampler and the later passes all see the pinned values.
    if (setup.quality_override != nullptr) context->quality = *setup.quality_override;
    // Terrain meshes built from now on follow the shading path: a software rasterizer pays for
    // the terrain's triangles by their count.
    set_baked_terrain_mesh_stride(
        baked_terrain_stride_for_shading_path(context->quality.shading_path));
    // createTextureSampler reports failure as 0. The failure carries no message here, so the
    // set-up ends without a log line from this file.
    if (createTextureSampler(device, &context->sampler, context->quality.max_anisotropy,
                             context->quality.nearest_mip != 0) == 0)
        return setup_failed(nullptr, 0);
    return {};
}

SetupStep create_device_services(renderer_context* context, ApplicationSetup&) {
    // The services are built from the device, the command pool and the sampler, so this step
    // cannot move ahead of the two that make them. The shadow, post-process, primary and display
    // passes all take the services in turn.
    context->device_services = rendererDeviceServicesCreate(
        context->device_context, context->command_pool, context->sampler);
    if (context->device_services == nullptr)
        return setup_failed("Failed to create renderer device services", __LINE__);
    return {};
}

// Needs only the window. It has no failure to report and returns success so that it fits the step
// table.
SetupStep install_input(renderer_context* context, ApplicationSetup&) {
    install_desktop_input_callbacks(context->device_context->window);
    return {};
}

SetupStep create_environment_lighting(renderer_context* context, ApplicationSetup&) {
    context->environment_lighting =
        createEnvironmentLighting(context, context->quality.image_based_lighting_quality);
    if (context->environment_lighting == nullptr)
        return setup_failed("Failed to create environment-lighting fallback resources", __LINE__);
    // The outcome of building image-based lighting is written back into the quality policy here,
    // before create_primary_pass copies its fields; moved after that step, the primary pass would
    // be configured from the policy as it stood before the outcome was known.
    applyRenderIblConstructionResult(
        &context->quality, context->quality.image_based_lighting,
        environmentLightingIblConstructed(context->environment_lighting) ? 1 : 0);
    return {};
}

// Runs before the primary pass, which is created with this pass's descriptor set layout. The step
// has no branch for a policy with shadows off: the shadow pass is required either way.
SetupStep create_shadow_pass(renderer_context* context, ApplicationSetup&) {
    ShadowPassCreateInfo shadow{};
    shadow.services = context->device_services;
    shadow.resolution = context->quality.shadow_resolution;
    shadow.vertexPath = context->shader_paths[kShadowVertex];
    shadow.fragmentPath = context->shader_paths[kShadowFragment];
    context->shadow_pass = createShadowPassContext(shadow);
    if (context->shadow_pass == nullptr)
        return setup_failed("Failed to create directional shadow resources", __LINE__);
    return {};
}

// Captures swapchain, generation number and depth format in one description, which the
// post-process and primary passes are then created against.
SetupStep describe_initial_generation(renderer_context* context, ApplicationSetup& setup) {
    if (!rendererSwapchainGenerationDescribe(&setup.generation, context->swapchain,
                                             context->generation_number,
                                             context->device_context->depth_format))
        return setup_failed("Failed to describe the initial renderer generation", __LINE__);
    return {};
}

SetupStep create_post_process(renderer_context* context, ApplicationSetup& setup) {
    // With hdr 0 and a scene scale of 0.75 scene_image is true and the pass is built; with hdr 0
    // and a scale of 1.0 both flags are false and the step succeeds with post_process left null.
    // Later code must treat that null as a normal configuration.
    setup.hdr = context->quality.hdr != 0;
    // A scaled scene needs the post-process pass to bring it to the window, in HDR or not: an
    // LDR scene keeps the primary pass's sRGB encoding and the pass copies it up unchanged.
    setup.scene_image = setup.hdr || context->quality.scene_scale < 1.0F;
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

SetupStep create_primary_pass(renderer_context* context, ApplicationSetup& setup) {
    PrimaryPassCreateInfo primary{};
    primary.services = context->device_services;
    primary.generation = &setup.generation;
    // The post-process context owns the image the scene is drawn into, so it must exist before
    // this call whenever scene_image is set.
    primary.scene_color_view = postProcessSceneColorView(context->post_process);
    // The colour format has to match the image drawn into: the policy's scene format when the
    // post-process pass supplies that image, the swapchain's own format when the scene goes
    // straight to the window.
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
    primary.shadow_layout = shadowPassDescriptorSetLayout(context->shadow_pass);
    primary.vertex_path = context->shader_paths[kBasicVertex];
    primary.fragment_path = context->shader_paths[kBasicFragment];
    context->primary_pass = createPrimaryPass(primary);
    const ApplicationSceneAttach* scene = setup.scene;
    // The order of the tests matters: the scene's hook runs only once the primary pass exists, and
    // not at all when no scene was given. A hook that returns false shares the pass's error
    // message.
    if (context->primary_pass == nullptr ||
        (scene != nullptr && !scene->primary(scene->owner, context)))
        return setup_failed("Failed to create the primary pass owner", __LINE__);
    return {};
}

// The generation is described again for the display pass; it fails like the pass when it cannot
// be.
SetupStep create_display_pass(renderer_context* context, ApplicationSetup& setup) {
    DisplayPassCreateInfo display{};
    display.services = context->device_services;
    display.generation = &setup.generation;
    display.vertex_path = context->shader_paths[kSpriteVertex];
    display.fragment_path = context->shader_paths[kSpriteFragment];
    // The create info holds a pointer to setup.generation, so it sees the refreshed description
    // although it was set earlier. If the description fails, display_pass keeps its null and the
    // one check below covers both failures.
    if (rendererSwapchainGenerationDescribe(&setup.generation, context->swapchain,
                                            context->generation_number,
                                            context->device_context->depth_format))
        context->display_pass = createDisplayPass(display);
    if (context->display_pass == nullptr)
        return setup_failed("Failed to create the display pass owner", __LINE__);
    return {};
}

SetupStep create_ui_renderer(renderer_context* context, ApplicationSetup& setup) {
    // The UI draws in two places, so its targets combine the display pass's render pass, layouts,
    // descriptor pool and extent with the primary pass's render pass. Both passes must therefore
    // exist, and the pool stays the display pass's, which is why teardown destroys the UI renderer
    // before it.
    const UiRendererTargets targets{displayPassRenderPass(context->display_pass),
                                    primaryPassRenderPass(context->primary_pass),
                                    displayPassPipelineLayout(context->display_pass),
                                    displayPassTextureDescriptorSetLayout(context->display_pass),
                                    context->display_pass->config->descriptorPool,
                                    displayPassExtent(context->display_pass),
                                    context->quality.hdr};
    context->ui_renderer = createUiRenderer(context, targets, context->shader_paths[kSpriteVertex],
                                            context->shader_paths[kSpriteFragment]);
    const ApplicationSceneAttach* scene = setup.scene;
    if (context->ui_renderer == nullptr || (scene != nullptr && !scene->ui(scene->owner, context)))
        return setup_failed("Failed to create the required declarative UI renderer", __LINE__);
    return {};
}

// Explosions are optional: without their renderer the application runs on without them.
void create_explosion_effects(renderer_context* context,
                              const drav_entry_abi::RawRenderCompositionV1& composition) {
    if (!composition_lists_pass(&composition, kExplosionEffectsPassKind)) return;
    // The renderer is created for the primary pass's render pass, so it can record inside that
    // pass; this is why it waits until the steps have finished.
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

// Returns a complete context that the caller gives back through destroyApplication, or null with
// everything already released. The composition is required; the quality override and the scene
// hooks may be null.
renderer_context* createApplication(const drav_entry_abi::RawRenderCompositionV1* composition,
                                    const char* default_title, HostSubsystems* subsystems,
                                    const RenderQualityPolicy* quality_override,
                                    const ApplicationSceneAttach* scene_attach) {
    if (composition == nullptr) return nullptr;
    renderer_context* context = open_device_context(*composition, default_title, subsystems);
    if (context == nullptr) return nullptr;
    ApplicationSetup setup{composition, quality_override, scene_attach};
    using Step = SetupStep (*)(renderer_context*, ApplicationSetup&);
    // The order is a dependency order, and a step may assume that the ones before it succeeded. A
    // new step belongs after the objects it reads, and its object needs an entry in
    // kTeardownSteps.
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
        // A failed step may leave its own member null and those of later steps untouched, so
        // destroyApplication has to cope with a context that stops at any point of the table.
        if (const auto done = step(context, setup); !done) {
            if (done.error().message != nullptr)
                logErrorImpl(done.error().message, kSetupSource, done.error().line);
            destroyApplication(context);
            return nullptr;
        }
    }
    create_explosion_effects(context, *composition);
    return context;
}

namespace {

// The objects that draw with shared pipelines go before those pipelines; the passes before the
// device services they were built from; the device last.
constexpr ApplicationTeardownStep kTeardownSteps[] = {
    {"explosion effects renderer",
     [](renderer_context* c) { destroyExplosionFxRenderer(c->explosion_fx); }},
    {"particle graphics cache", [](renderer_context* c) { destroyPfxGraphicsCache(c); }},
    {"ui renderer", [](renderer_context* c) { destroyUiRenderer(c->ui_renderer); }},
    {"display pass", [](renderer_context* c) { destroyDisplayPass(c->display_pass); }},
    {"primary pass", [](renderer_context* c) { destroyPrimaryPass(c->primary_pass); }},
    {"environment lighting",
     [](renderer_context* c) { destroyEnvironmentLighting(c, c->environment_lighting); }},
    {"post-process context",
     [](renderer_context* c) { destroyPostProcessContext(c->post_process); }},
    {"shadow pass", [](renderer_context* c) { destroyShadowPassContext(c->shadow_pass); }},
    {"renderer device services",
     [](renderer_context* c) { rendererDeviceServicesDestroy(c->device_services); }},
    {"application sampler",
     [](renderer_context* c) {
         // The sampler is a bare Vulkan handle that needs the device to be destroyed, so both are
         // checked. The same holds for the command pool below.
         if (c->device_context != nullptr && c->sampler != VK_NULL_HANDLE)
             vkDestroySampler(c->device_context->device, c->sampler, nullptr);
     }},
    {"application command pool",
     [](renderer_context* c) {
         if (c->device_context != nullptr && c->command_pool != VK_NULL_HANDLE)
             vkDestroyCommandPool(c->device_context->device, c->command_pool, nullptr);
     }},
    {"swapchain context",
     [](renderer_context* c) {
         // The swapchain goes before the device context because its destruction still needs the
         // device and the window's surface.
         if (c->device_context != nullptr)
             destroyVulkanSwapchainContext(c->device_context, c->swapchain);
     }},
    {"device context",
     [](renderer_context* c) {
         VulkanDeviceContext* device = c->device_context;
         if (device == nullptr) return;
         // The window forgets the context before the device context is destroyed, so nothing can
         // reach through the window a context that is about to be deleted.
         if (device->window != nullptr) glfwSetWindowUserPointer(device->window, nullptr);
         destroyVulkanDeviceContext(device);
     }},
};

}  // namespace

// The span refers to a constant table of static storage, so it stays valid for the life of the
// program and needs no release.
std::span<const ApplicationTeardownStep> application_teardown_steps() {
    return kTeardownSteps;
}

void destroyApplication(renderer_context* context) {
    if (context == nullptr) return;
    VulkanDeviceContext* device = context->device_context;
    // No object may be destroyed while submitted work still uses it; one wait here covers all the
    // steps. A context that never got a device skips it.
    if (device != nullptr && device->device != VK_NULL_HANDLE) vkDeviceWaitIdle(device->device);
    // The camera is borrowed through set_application_camera: the pointer is dropped and the camera
    // itself is not deleted.
    context->camera = nullptr;
    for (const ApplicationTeardownStep& step : kTeardownSteps)
        step.run(context);
    // Last, because each step reads its object out of the context.
    delete context;
}

}  // namespace drav_native
