/*
 * Records a frame's 3D world into the command buffer of one swapchain image and keeps the
 * framebuffers and command buffers for it across swapchain generations. A frame goes through
 * beginPrimaryPass, primaryPassEndWorld and completePrimaryPass in that order; recording_state
 * gates each step, and cancelPrimaryPassFrame puts it back to idle. For a new generation,
 * build_images fills a candidate beside the live arrays, its number is staged in the pass's
 * GenerationState, and the candidate is then committed or destroyed. The render pass, the
 * pipelines and the instance renderer are made once in createPrimaryPass and outlive those
 * changes.
 */
#include "renderer/primary_pass.h"

#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "gpu/transitions.h"
#include "renderer/environment_lighting.h"
#include "renderer/frame_context.h"
#include "renderer/pipelines/basic/basic_pipeline.h"

#include <cstring>
#include <new>

namespace drav_native {

namespace {

// Zero, negative values and values above 1 fail, and so does NaN, because comparisons with it are
// false.
bool scale_valid(float scale) {
    return scale > 0.0F && scale <= 1.0F;
}

// Callers also hand over partly built sets: build_images passes null command buffers when their
// allocation failed, and destroyPrimaryPass may pass null arrays with a count of 0.
void release_images(PrimaryPass* pass, VkFramebuffer*& framebuffers,
                    VkCommandBuffer*& command_buffers, std::uint32_t count) {
    release_generation_images(pass->device, pass->command_pool, framebuffers, command_buffers,
                              count);
}

// Framebuffers and command buffers for every image of the generation. A scaled scene's
// framebuffer covers only its corner of the shared scene colour: with a render area as large as
// its framebuffer a software rasterizer clears by binning, instead of stopping its queue to clear
// the images itself.
bool build_images(PrimaryPass* pass, const RendererSwapchainGeneration* generation,
                  VkImageView scene_color_view, float scene_scale, PrimaryPassCandidate* out) {
    const VkExtent2D extent{generation->width, generation->height};
    const std::uint32_t count = generation->image_count;
    // Equals the full extent unless a shared scene colour is given. With one, 1920x1080 at a scale
    // of 0.75 gives 1440x810.
    const VkExtent2D scene =
        primary_pass_scene_extent_for(extent, scene_scale, scene_color_view != VK_NULL_HANDLE);
    // With a shared scene colour the framebuffers all wrap the same colour view, yet there is
    // still one per swapchain image, so that one image index selects both the framebuffer and the
    // command buffer. Otherwise each wraps its own swapchain view. The depth view is shared either
    // way.
    out->framebuffers = scene_color_view != VK_NULL_HANDLE
                            ? createSharedColorDepthFramebuffers(pass->device, scene_color_view,
                                                                 generation->depth_view, count,
                                                                 scene, pass->render_pass)
                            : createColorDepthImageViewFramebuffers(
                                  pass->device, generation->image_views, generation->depth_view,
                                  count, extent, pass->render_pass);
    if (out->framebuffers == nullptr) return false;
    out->command_buffers = allocateCommandBuffers(pass->device, pass->command_pool, count);
    // The framebuffers are given back here, so after a failure the caller has no images to release
    // and just discards the structure.
    if (out->command_buffers == nullptr) {
        release_images(pass, out->framebuffers, out->command_buffers, count);
        return false;
    }
    out->image_count = count;
    out->extent = extent;
    out->framebuffer_extent = scene;
    out->generation = generation->number;
    out->scene_color = scene_color_view != VK_NULL_HANDLE;
    return true;
}

// The index is tested first because it guards the array access. A match alone does not prove that
// a recording is open, since an idle pass also has image 0 here; callers test recording_state as
// well.
bool recording_matches(const PrimaryPass* pass, VkCommandBuffer command_buffer) {
    return pass->recording_image < pass->image_count && command_buffer != VK_NULL_HANDLE &&
           pass->command_buffers[pass->recording_image] == command_buffer;
}

}  // namespace

// Once the pass is allocated, each failure goes through destroyPrimaryPass, which relies on the
// value-initialised fields to tell what was built. A scene_scale outside (0, 1] is not refused
// here, unlike for a candidate: the scene extent then falls back to the full extent.
PrimaryPass* createPrimaryPass(const PrimaryPassCreateInfo& info) {
    if (info.services == nullptr || !rendererSwapchainGenerationIsValid(info.generation) ||
        info.color_format == VK_FORMAT_UNDEFINED || info.environment == nullptr ||
        info.shadow_layout == VK_NULL_HANDLE || info.vertex_path == nullptr ||
        info.fragment_path == nullptr) {
        return nullptr;
    }
    auto* pass = new (std::nothrow) PrimaryPass{};
    if (pass == nullptr) return nullptr;
    pass->services = info.services;
    pass->device = info.services->device;
    pass->command_pool = info.services->command_pool;
    const RendererSwapchainGeneration* generation = info.generation;
    pass->render_pass = createBasicPipelineRenderPass(
        pass->device, info.color_format, static_cast<VkFormat>(generation->depth_format),
        info.scene_color_view != VK_NULL_HANDLE);
    // A local candidate lets creation and generation changes share build_images. The pass takes
    // over the arrays only after success, so the failure path below has none to release.
    PrimaryPassCandidate images{};
    if (pass->render_pass == VK_NULL_HANDLE ||
        !build_images(pass, generation, info.scene_color_view, info.scene_scale, &images)) {
        destroyPrimaryPass(pass);
        return nullptr;
    }
    pass->framebuffers = images.framebuffers;
    pass->command_buffers = images.command_buffers;
    pass->image_count = images.image_count;
    pass->extent = images.extent;
    pass->framebuffer_extent = images.framebuffer_extent;
    pass->scene_color = images.scene_color;
    pass->scene_scale = info.scene_scale;
    // Comes after the render pass, which the pipelines are built against, and before the renderer,
    // which takes its pool, layouts and pipelines from this config.
    pass->config = createBasicShaderPipelineConfig(
        info.services->context, pass->extent, pass->render_pass, info.hdr, info.shadows,
        info.procedural_octaves, info.celestial_quality, info.environment_quality, info.ibl_quality,
        info.material_quality, info.shadow_layout, info.vertex_path, info.fragment_path,
        info.shading_path);
    if (pass->config == nullptr) {
        destroyPrimaryPass(pass);
        return nullptr;
    }
    BasicInstanceRendererCreateInfo renderer{};
    renderer.services = info.services;
    renderer.pool = pass->config->descriptorPool;
    renderer.vertexLayout = pass->config->setLayouts[0];
    renderer.fragmentLayout = pass->config->setLayouts[1];
    renderer.pipelineLayout = pass->config->pipelineLayout;
    // These are copies of handles that the config still owns, so the renderer must be destroyed
    // before the config, as destroyPrimaryPass does.
    std::memcpy(renderer.pipelines, pass->config->pipelines, sizeof(renderer.pipelines));
    static_assert(sizeof(renderer.shadingVariants) == sizeof(pass->config->shadingVariants));
    std::memcpy(renderer.shadingVariants, pass->config->shadingVariants,
                sizeof(renderer.shadingVariants));
    renderer.linePipeline = pass->config->lines;
    // The fragment stage applies the procedural material from material tier 1 only.
    renderer.absentChannels = info.material_quality == 0 ? kShadingChannelMaterial : 0U;
    renderer.irradianceView = environmentLightingIrradianceView(info.environment);
    renderer.specularView = environmentLightingPrefilteredSpecularView(info.environment);
    renderer.brdfView = environmentLightingBrdfLutView(info.environment);
    renderer.sampler = environmentLightingSampler(info.environment);
    pass->renderer = createBasicInstanceRenderer(renderer);
    // The first generation has nothing to replace, so it is staged and committed at once. That
    // sets the committed number which beginPrimaryPass compares with the generation it is given.
    if (pass->renderer == nullptr || !generation_state_stage(&pass->state, generation->number) ||
        !generation_state_commit(&pass->state, generation->number)) {
        destroyPrimaryPass(pass);
        return nullptr;
    }
    return pass;
}

// The pending candidate goes first, because releasing it needs this pass's device, command pool
// and generation state. The services are borrowed and must still be alive here. Vulkan requires
// submitted work that uses these objects to have finished before they are destroyed.
void destroyPrimaryPass(PrimaryPass* pass) {
    if (pass == nullptr) return;
    destroyPrimaryPassGenerationCandidate(pass, pass->pending);
    release_images(pass, pass->framebuffers, pass->command_buffers, pass->image_count);
    destroyBasicInstanceRenderer(pass->renderer);
    destroyPipelineConfig(pass->services->context, pass->config);
    if (pass->render_pass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(pass->device, pass->render_pass, nullptr);
    }
    delete pass;
}

// Refused while a frame is being recorded, while another candidate is pending, or when the number
// is not newer: with generation 4 committed, 4 is refused and 5 is accepted. The current
// framebuffers and command buffers stay usable until the commit.
PrimaryPassCandidate* createPrimaryPassGenerationCandidate(
    PrimaryPass* pass, const RendererSwapchainGeneration* generation, VkImageView scene_color_view,
    float scene_scale) {
    if (pass == nullptr || !rendererSwapchainGenerationIsValid(generation) ||
        generation->number <= pass->state.committed || pass->pending != nullptr ||
        pass->recording_state != kPrimaryIdle || !scale_valid(scene_scale)) {
        return nullptr;
    }
    auto* candidate = new (std::nothrow) PrimaryPassCandidate{};
    if (candidate == nullptr) return nullptr;
    candidate->pass = pass;
    candidate->scene_scale = scene_scale;
    // The images are built before the number is staged, so a failed build leaves the generation
    // state untouched.
    if (!build_images(pass, generation, scene_color_view, scene_scale, candidate)) {
        delete candidate;
        return nullptr;
    }
    if (!generation_state_stage(&pass->state, generation->number)) {
        release_images(pass, candidate->framebuffers, candidate->command_buffers,
                       candidate->image_count);
        delete candidate;
        return nullptr;
    }
    // From here the pass owns the candidate: a commit consumes it, and destroying the pass
    // releases it if it is still pending.
    pass->pending = candidate;
    return candidate;
}

// Changes nothing, so it can be asked before several passes are committed together. The candidate
// must be the very one that is pending, not just one with a suitable number.
bool primaryPassGenerationCandidateCanCommit(const PrimaryPass* pass,
                                             const PrimaryPassCandidate* candidate) {
    return pass != nullptr && candidate != nullptr && pass->pending == candidate &&
           generation_state_can_commit(&pass->state, candidate->generation) &&
           candidate->framebuffers != nullptr && candidate->command_buffers != nullptr &&
           candidate->image_count != 0 && candidate->extent.width != 0 &&
           candidate->extent.height != 0 && scale_valid(candidate->scene_scale);
}

// No step after the generation state's commit can fail, so the pass never ends up with a mixture
// of old and new fields. On false the candidate stays pending and still has to be committed or
// destroyed.
bool commitPrimaryPassGenerationCandidate(PrimaryPass* pass, PrimaryPassCandidate* candidate) {
    if (!primaryPassGenerationCandidateCanCommit(pass, candidate) ||
        !generation_state_commit(&pass->state, candidate->generation)) {
        return false;
    }
    // The old count is saved with the old arrays because the image count may change. Going from 2
    // images to 3, the old arrays must be released as 2 entries.
    VkFramebuffer* old_framebuffers = pass->framebuffers;
    VkCommandBuffer* old_command_buffers = pass->command_buffers;
    const std::uint32_t old_count = pass->image_count;
    pass->framebuffers = candidate->framebuffers;
    pass->command_buffers = candidate->command_buffers;
    pass->image_count = candidate->image_count;
    pass->extent = candidate->extent;
    pass->framebuffer_extent = candidate->framebuffer_extent;
    pass->scene_scale = candidate->scene_scale;
    pass->scene_color = candidate->scene_color;
    pass->pending = nullptr;
    // Frees the structure alone; its arrays now belong to the pass.
    delete candidate;
    release_images(pass, old_framebuffers, old_command_buffers, old_count);
    return true;
}

// The pointer is compared with the pending one before it is read, so a call after a commit, or a
// second call, returns without touching freed memory. The images are released before the structure
// that holds their pointers.
void destroyPrimaryPassGenerationCandidate(PrimaryPass* pass, PrimaryPassCandidate* candidate) {
    if (pass == nullptr || candidate == nullptr || pass->pending != candidate) return;
    generation_state_abandon(&pass->state, candidate->generation);
    release_images(pass, candidate->framebuffers, candidate->command_buffers,
                   candidate->image_count);
    pass->pending = nullptr;
    delete candidate;
}

std::uint32_t primaryPassGenerationCandidateGeneration(const PrimaryPassCandidate* candidate) {
    return candidate == nullptr ? 0 : candidate->generation;
}

bool syncPrimaryPass(PrimaryPass* pass, const void* local_lighting_uniform) {
    return pass != nullptr && syncBasicInstanceRenderer(pass->renderer, local_lighting_uniform);
}

// On success the returned command buffer is still inside the render pass, and the caller has to
// carry on with primaryPassEndWorld and completePrimaryPass or cancel.
PrimaryBeginResult beginPrimaryPass(PrimaryPass* pass,
                                    const RendererSwapchainGeneration* generation,
                                    std::uint32_t image_index, VkDescriptorSet shadow_set,
                                    GpuFrameTimer* reset_timer, GpuFrameTimer* timer,
                                    FrameContext* frame) {
    PrimaryBeginResult result{};
    // Failure is the default, so the early returns report it without further work. It is cleared
    // once the world has been recorded.
    result.failed = 1;
    if (pass == nullptr || !rendererSwapchainGenerationIsValid(generation) ||
        generation->number != pass->state.committed ||
        generation->image_count != pass->image_count || generation->width != pass->extent.width ||
        generation->height != pass->extent.height || timer == nullptr) {
        return result;
    }
    if (pass->recording_state != kPrimaryIdle || image_index >= pass->image_count) return result;
    // Set before the steps that can fail, so the failure paths from here on must call
    // cancelPrimaryPassFrame. A pass left in this state would refuse each later begin and each new
    // candidate.
    pass->recording_state = kPrimaryRecordingWorld;
    pass->recording_generation = generation->number;
    pass->recording_image = image_index;
    VkCommandBuffer cb = pass->command_buffers[image_index];
    // Only the scene's corner of a scaled scene colour is cleared and drawn: the post-process
    // reads no texel beyond it.
    const VkExtent2D scene = primaryPassSceneExtent(pass);
    // Both extents come from primary_pass_scene_extent_for with the same inputs at creation and at
    // commit, so they differ only if one was changed without the other. A render area larger than
    // the framebuffer is invalid in Vulkan.
    if (scene.width != pass->framebuffer_extent.width ||
        scene.height != pass->framebuffer_extent.height) {
        cancelPrimaryPassFrame(pass);
        return result;
    }
    // Pinning comes first: if it fails, the command buffer has not been begun and there is nothing
    // to end.
    if (!pinBasicInstanceRendererResources(pass->renderer, frame) ||
        !beginRenderPassRecording(cb, pass->render_pass, pass->framebuffers[image_index],
                                  scene.width, scene.height, reset_timer)) {
        cancelPrimaryPassFrame(pass);
        return result;
    }
    const VkViewport viewport{
        0.0F, 0.0F, static_cast<float>(scene.width), static_cast<float>(scene.height), 0.0F, 1.0F};
    const VkRect2D scissor{{0, 0}, scene};
    // Set for each recording, since the pipelines stay in place when a commit changes the extent
    // or the scale.
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    // Index 1 must match the one that primaryPassEndWorld closes.
    gpuFrameTimerRecordPassStart(timer, cb, 1);
    result.draws = recordBasicInstanceRenderer(pass->renderer, cb, shadow_set, timer);
    result.command_buffer = cb;
    result.failed = 0;
    return result;
}

// Closes the world's timing but leaves the render pass open, so more can be drawn into the same
// attachments before completePrimaryPass. A second call fails because the state has moved on.
bool primaryPassEndWorld(PrimaryPass* pass, VkCommandBuffer command_buffer, GpuFrameTimer* timer) {
    if (pass == nullptr || pass->recording_state != kPrimaryRecordingWorld ||
        !recording_matches(pass, command_buffer)) {
        return false;
    }
    pass->recording_state = kPrimaryWorldEnded;
    gpuFrameTimerRecordPassEnd(timer, command_buffer, 1);
    return true;
}

bool completePrimaryPass(PrimaryPass* pass, VkCommandBuffer command_buffer,
                         GpuFrameTimer* frame_end_timer) {
    if (pass == nullptr || pass->recording_state != kPrimaryWorldEnded ||
        !recording_matches(pass, command_buffer)) {
        return false;
    }
    // The result is kept while the state is reset, so a failed end is reported and still leaves
    // the pass idle for the next begin.
    const bool ended = endRenderPassRecording(command_buffer, frame_end_timer);
    cancelPrimaryPassFrame(pass);
    return ended;
}

// Resets the bookkeeping alone; a command buffer that has been begun is neither ended nor reset
// here.
void cancelPrimaryPassFrame(PrimaryPass* pass) {
    if (pass == nullptr) return;
    pass->recording_state = kPrimaryIdle;
    pass->recording_generation = 0;
    pass->recording_image = 0;
}

VkRenderPass primaryPassRenderPass(const PrimaryPass* pass) {
    return pass == nullptr ? VK_NULL_HANDLE : pass->render_pass;
}

std::uint32_t primaryPassGeneration(const PrimaryPass* pass) {
    return pass == nullptr ? 0 : pass->state.committed;
}

VkExtent2D primary_pass_scene_extent_for(VkExtent2D extent, float scale, bool scene_color) {
    // Only a shared scene colour is upscaled afterwards; straight into the swapchain image a
    // scaled viewport would leave the world in a corner.
    if (!scene_color || !scale_valid(scale)) return extent;
    // Adding 0.5 before truncation rounds to nearest: 1080 at 0.67 is 723.6 and gives 724. A size
    // of 1 at 0.25 truncates to 0 and is raised to 1, since Vulkan has no empty framebuffers. With
    // a scale of at most 1 the result does not exceed a nonzero size.
    const auto scaled = [&](std::uint32_t size) {
        const auto value = static_cast<std::uint32_t>(
            static_cast<double>(size) * static_cast<double>(scale) + 0.5);
        return value == 0 ? 1U : value;
    };
    return VkExtent2D{scaled(extent.width), scaled(extent.height)};
}

VkExtent2D primaryPassSceneExtent(const PrimaryPass* pass) {
    if (pass == nullptr) return VkExtent2D{0, 0};
    return primary_pass_scene_extent_for(pass->extent, pass->scene_scale, pass->scene_color != 0);
}

// Returns a copy, zeroed when there is no pass or no statistics.
BasicSubmissionStats primaryPassSubmissionStats(const PrimaryPass* pass) {
    const BasicSubmissionStats* stats =
        pass == nullptr ? nullptr : basic_instance_renderer_stats(pass->renderer);
    return stats == nullptr ? BasicSubmissionStats{} : *stats;
}

std::uint64_t primaryPassFrameIndex(const PrimaryPass* pass) {
    return pass == nullptr ? 0 : basic_instance_renderer_frame_index(pass->renderer);
}

// Uses set layout 2; layouts 0 and 1 went to the instance renderer. The pool belongs to the
// config, so these sets survive a generation commit but not destroyPrimaryPass. A result of -3 is
// also the value of VK_ERROR_INITIALIZATION_FAILED.
int primaryPassAllocateMaterialDescriptorSet(PrimaryPass* pass, VkDescriptorSet* out) {
    if (pass == nullptr || out == nullptr || pass->config == nullptr) return -3;
    return static_cast<int>(allocateDescriptorSet(pass->device, pass->config->descriptorPool,
                                                  pass->config->setLayouts[2], out));
}

// The set must come from this same pass, because it is returned to this pass's own pool.
int primaryPassReleaseMaterialDescriptorSet(PrimaryPass* pass, VkDescriptorSet* set) {
    if (pass == nullptr || set == nullptr || pass->config == nullptr) return -3;
    return static_cast<int>(releaseDescriptorSet(pass->device, pass->config->descriptorPool, set));
}

}  // namespace drav_native
