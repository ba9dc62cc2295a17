/*
 * Records the frame's last render pass into a swapchain image and keeps the per-image framebuffers
 * and command buffers in step with the swapchain. A new generation is built aside as a candidate,
 * then either committed, which swaps its arrays into the pass, or destroyed; the pass's generation
 * state tracks which number is staged and which is committed. For a frame, begin_display_pass
 * hands out an open command buffer, the caller draws into it and end_display_pass closes it. The
 * render passes and the sprite pipeline config are made once and stay with the pass across
 * generations.
 */
#include "renderer/display_pass.h"

#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "gpu/transitions.h"
#include "renderer/frame_context.h"
#include "renderer/pipelines/sprite/sprite_pipeline.h"
#include "renderer/post_process.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace drav_native {

namespace {

// Passes on the pass's own device and command pool; the buffers must come from that same pool.
void release_images(DisplayPass* pass, VkFramebuffer*& framebuffers,
                    VkCommandBuffer*& command_buffers, std::uint32_t count) {
    release_generation_images(pass->device, pass->command_pool, framebuffers, command_buffers,
                              count);
}

// Framebuffers over the generation's image views (the pass has no depth attachment), and one
// command buffer each.
bool build_images(DisplayPass* pass, const RendererSwapchainGeneration* generation,
                  DisplayPassCandidate* out) {
    const VkExtent2D extent{generation->width, generation->height};
    const std::uint32_t count = generation->image_count;
    // The framebuffers are made for render_pass, but begin_display_pass also opens them with
    // overwrite_pass. Vulkan allows that only between compatible render passes, so the two must
    // agree in attachment formats and sample counts.
    out->framebuffers = createColorOnlyFramebuffers(pass->device, generation->image_views, count,
                                                    extent, pass->render_pass);
    out->command_buffers = allocateCommandBuffers(pass->device, pass->command_pool, count);
    out->image_count = count;
    // One array may exist while the other failed, so both are handed back here and a false return
    // leaves the caller nothing to free.
    if (out->framebuffers == nullptr || out->command_buffers == nullptr) {
        release_images(pass, out->framebuffers, out->command_buffers, count);
        return false;
    }
    out->extent = extent;
    out->generation = generation->number;
    return true;
}

}  // namespace

// The fields start zeroed and are filled step by step, so a failure after the allocation can go
// through destroyDisplayPass. The services are kept by pointer and must outlive the pass.
DisplayPass* createDisplayPass(const DisplayPassCreateInfo& info) {
    if (info.services == nullptr || !rendererSwapchainGenerationIsValid(info.generation) ||
        info.vertex_path == nullptr || info.fragment_path == nullptr ||
        info.services->device == VK_NULL_HANDLE || info.services->command_pool == VK_NULL_HANDLE ||
        info.services->context == nullptr)
        return nullptr;
    auto* pass = new (std::nothrow) DisplayPass{};
    if (pass == nullptr) return nullptr;
    pass->services = info.services;
    pass->device = info.services->device;
    pass->command_pool = info.services->command_pool;
    pass->render_pass = createSpriteRenderPass(info.services->context);
    pass->overwrite_pass =
        createSpriteRenderPass(info.services->context, SpritePassOpening::kOverwrite);
    DisplayPassCandidate images{};
    if (pass->render_pass == VK_NULL_HANDLE || pass->overwrite_pass == VK_NULL_HANDLE ||
        !build_images(pass, info.generation, &images)) {
        destroyDisplayPass(pass);
        return nullptr;
    }
    // The pass takes the arrays before the pipeline is built, so destroyDisplayPass releases them
    // if a later step fails.
    pass->framebuffers = images.framebuffers;
    pass->command_buffers = images.command_buffers;
    pass->image_count = images.image_count;
    pass->config =
        createSpriteShaderPipelineConfig(info.services->context, images.extent, pass->render_pass,
                                         info.vertex_path, info.fragment_path);
    // The first generation takes the same stage-then-commit route as later candidates, which sets
    // the committed number that begin_display_pass compares against.
    if (pass->config == nullptr || pass->config->pipelineLayout == VK_NULL_HANDLE ||
        pass->config->pipelines[0] == VK_NULL_HANDLE ||
        !generation_state_stage(&pass->state, info.generation->number) ||
        !generation_state_commit(&pass->state, info.generation->number)) {
        destroyDisplayPass(pass);
        return nullptr;
    }
    pass->extent = images.extent;
    return pass;
}

void destroyDisplayPass(DisplayPass* pass) {
    if (pass == nullptr) return;
    // The pending candidate goes first, because releasing it still needs the pass's device,
    // command pool and generation state.
    destroyDisplayPassGenerationCandidate(pass, pass->pending);
    release_images(pass, pass->framebuffers, pass->command_buffers, pass->image_count);
    if (pass->config != nullptr) destroyPipelineConfig(pass->services->context, pass->config);
    for (VkRenderPass render_pass : {pass->render_pass, pass->overwrite_pass})
        if (render_pass != VK_NULL_HANDLE) vkDestroyRenderPass(pass->device, render_pass, nullptr);
    delete pass;
}

// Needs a number above the committed one and no other candidate pending: with generation 3
// committed, 3 is refused and 4 may be staged. The pass keeps its current arrays until the commit.
DisplayPassCandidate* createDisplayPassGenerationCandidate(
    DisplayPass* pass, const RendererSwapchainGeneration* generation) {
    if (pass == nullptr || !rendererSwapchainGenerationIsValid(generation) ||
        generation->number <= pass->state.committed || pass->pending != nullptr)
        return nullptr;
    auto* candidate = new (std::nothrow) DisplayPassCandidate{};
    if (candidate == nullptr) return nullptr;
    candidate->pass = pass;
    if (!build_images(pass, generation, candidate)) {
        delete candidate;
        return nullptr;
    }
    // Staging comes after the images are built, so a failed build leaves the generation state as
    // it was.
    if (!generation_state_stage(&pass->state, generation->number)) {
        release_images(pass, candidate->framebuffers, candidate->command_buffers,
                       candidate->image_count);
        delete candidate;
        return nullptr;
    }
    pass->pending = candidate;
    return candidate;
}

// Changes nothing, so it can be asked before the commit, which runs the same test again.
bool displayPassGenerationCandidateCanCommit(const DisplayPass* pass,
                                             const DisplayPassCandidate* candidate) {
    return pass != nullptr && candidate != nullptr && pass->pending == candidate &&
           generation_state_can_commit(&pass->state, candidate->generation) &&
           candidate->framebuffers != nullptr && candidate->command_buffers != nullptr &&
           candidate->image_count != 0 && candidate->extent.width != 0 &&
           candidate->extent.height != 0;
}

// Success deletes the candidate, so the caller's pointer is dead afterwards. When the test refuses
// it, a pending candidate stays pending and still has to be destroyed or committed later.
bool commitDisplayPassGenerationCandidate(DisplayPass* pass, DisplayPassCandidate* candidate) {
    if (!displayPassGenerationCandidateCanCommit(pass, candidate) ||
        !generation_state_commit(&pass->state, candidate->generation))
        return false;
    VkFramebuffer* old_framebuffers = pass->framebuffers;
    VkCommandBuffer* old_command_buffers = pass->command_buffers;
    const std::uint32_t old_count = pass->image_count;
    pass->framebuffers = candidate->framebuffers;
    pass->command_buffers = candidate->command_buffers;
    pass->image_count = candidate->image_count;
    pass->extent = candidate->extent;
    pass->pending = nullptr;
    delete candidate;
    // Released last, once the pass points at the new arrays. Vulkan forbids freeing a command
    // buffer that is still pending on the GPU, so work recorded in the old ones must be finished
    // by now.
    release_images(pass, old_framebuffers, old_command_buffers, old_count);
    return true;
}

void destroyDisplayPassGenerationCandidate(DisplayPass* pass, DisplayPassCandidate* candidate) {
    // A pointer that is not the pending candidate is ignored, so one that was already committed or
    // destroyed is not released twice.
    if (pass == nullptr || candidate == nullptr || pass->pending != candidate) return;
    generation_state_abandon(&pass->state, candidate->generation);
    release_images(pass, candidate->framebuffers, candidate->command_buffers,
                   candidate->image_count);
    pass->pending = nullptr;
    delete candidate;
}

std::uint32_t displayPassGenerationCandidateGeneration(const DisplayPassCandidate* candidate) {
    return candidate == nullptr ? 0 : candidate->generation;
}

VkCommandBuffer begin_display_pass(DisplayPass* pass, const RendererSwapchainGeneration* generation,
                                   std::uint32_t image_index, GpuFrameTimer* timer,
                                   PostProcessContext* post) {
    // Number, image count and size must all match what was committed; otherwise the framebuffers
    // would belong to other images than the ones acquired.
    if (pass == nullptr || !rendererSwapchainGenerationIsValid(generation) ||
        generation->number != pass->state.committed ||
        generation->image_count != pass->image_count || generation->width != pass->extent.width ||
        generation->height != pass->extent.height || timer == nullptr ||
        image_index >= pass->image_count)
        return VK_NULL_HANDLE;
    VkCommandBuffer cb = pass->command_buffers[image_index];
    // Neither render pass clears: the clear values do not apply.
    if (!beginRenderPassRecording(cb, post != nullptr ? pass->overwrite_pass : pass->render_pass,
                                  pass->framebuffers[image_index], pass->extent.width,
                                  pass->extent.height, nullptr))
        return VK_NULL_HANDLE;
    // The render pass is already open here, so a refused draw has to end both it and the recording
    // before giving up.
    if (post != nullptr && !recordPostProcessWindowDraw(post, cb, pass->extent, timer)) {
        vkCmdEndRenderPass(cb);
        vkEndCommandBuffer(cb);
        return VK_NULL_HANDLE;
    }
    // Timer pass 5 starts after the post-process's draw, so its span covers what the caller draws
    // over the picture. end_display_pass must close the same number.
    gpuFrameTimerRecordPassStart(timer, cb, 5);
    return cb;
}

bool end_display_pass(VkCommandBuffer command_buffer, GpuFrameTimer* timer) {
    gpuFrameTimerRecordPassEnd(timer, command_buffer, 5);
    return endRenderPassRecording(command_buffer, timer);
}

// The set has the layout of set 1 and comes from the config's pool, so it has to go back through
// displayPassReleaseTextureDescriptorSet while the pass lives.
bool displayPassAllocateTextureDescriptorSet(DisplayPass* pass, VkDescriptorSet* out) {
    if (pass == nullptr || out == nullptr || pass->config == nullptr) return false;
    return allocateDescriptorSet(pass->device, pass->config->descriptorPool,
                                 pass->config->setLayouts[1], out) == VK_SUCCESS;
}

bool displayPassReleaseTextureDescriptorSet(DisplayPass* pass, VkDescriptorSet* set) {
    if (pass == nullptr || set == nullptr || *set == VK_NULL_HANDLE || pass->config == nullptr)
        return false;
    return releaseDescriptorSet(pass->device, pass->config->descriptorPool, set) == VK_SUCCESS;
}

VkPipelineLayout displayPassPipelineLayout(const DisplayPass* pass) {
    return pass == nullptr || pass->config == nullptr ? VK_NULL_HANDLE
                                                      : pass->config->pipelineLayout;
}

// Answers the loading pass even in frames opened with overwrite_pass; a pipeline built against it
// works in both as long as the two stay compatible.
VkRenderPass displayPassRenderPass(const DisplayPass* pass) {
    return pass == nullptr ? VK_NULL_HANDLE : pass->render_pass;
}

VkDescriptorSetLayout displayPassTextureDescriptorSetLayout(const DisplayPass* pass) {
    return pass == nullptr || pass->config == nullptr ? VK_NULL_HANDLE
                                                      : pass->config->setLayouts[1];
}

VkExtent2D displayPassExtent(const DisplayPass* pass) {
    return pass == nullptr ? VkExtent2D{0, 0} : pass->extent;
}

std::uint32_t displayPassGeneration(const DisplayPass* pass) {
    return pass == nullptr ? 0 : pass->state.committed;
}

}  // namespace drav_native
