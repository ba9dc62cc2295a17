/*
 * Draws the shadow pass's casters as instanced indexed draws from one host-visible vertex stream
 * that stays mapped for the renderer's whole life. Sync checks a prepared plan, keeps its pointers
 * and copies its instance records into the stream; pin then holds the resident records the plan
 * draws from, and record turns its groups into Vulkan draws. Pin and record read the plan kept by
 * the last sync, so both must run before the plan's next prepare makes those pointers stale.
 */
#include "renderer/shadow_instance_renderer.h"

#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "renderer/basic_draw_data.h"
#include "renderer/frame_context.h"
#include "renderer/renderresources.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace drav_native {

namespace {

// Bit 1 is the discard variant and bit 0 the mirrored winding, so a mirrored group that discards
// uses slot 3 and a plain one slot 0.
std::uint32_t pipeline_slot(const ShadowSubmissionGroup& group) {
    return (group.discardVariant != 0 ? 2U : 0U) + (group.mirrored != 0 ? 1U : 0U);
}

// Shared failure path for the buffer and its mapping; it frees the half-built renderer, so the
// caller must not touch the pointer afterwards.
bool release(ShadowInstanceRenderer* renderer) {
    std::fputs("Failed to allocate or persistently map the shadow instance buffer\n", stderr);
    destroyShadowInstanceRenderer(renderer);
    return false;
}

}  // namespace

ShadowInstanceRenderer* createShadowInstanceRenderer(const ShadowInstanceRendererCreateInfo& info) {
    // Only the two depth pipelines are required here. Another slot may be null, and sync then
    // refuses a plan with a group that selects it.
    if (info.services == nullptr || info.pipelineLayout == VK_NULL_HANDLE ||
        info.pipelines[kShadowDepthCounterClockwise] == VK_NULL_HANDLE ||
        info.pipelines[kShadowDepthClockwise] == VK_NULL_HANDLE) {
        return nullptr;
    }
    const bool culling = basic_submission_settings_from_environment().meshCulling;
    auto* renderer = new (std::nothrow) ShadowInstanceRenderer{};
    if (renderer == nullptr) return nullptr;
    renderer->services = info.services;
    renderer->pipelineLayout = info.pipelineLayout;
    std::memcpy(renderer->pipelines, info.pipelines, sizeof(renderer->pipelines));
    renderer->meshCulling = culling;
    std::fprintf(stderr, "[mesh-culling] scope=shadow enabled=%u\n", culling ? 1U : 0U);
    if (!tryCreateNamedBufferMemory(
            info.services->context, &renderer->stream, kShadowInstanceStreamBytes,
            VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "shadow-instance-stream", kLifetimeApplication)) {
        release(renderer);
        return nullptr;
    }
    // The memory is host-coherent, so sync's writes need no explicit flush.
    if (vkMapMemory(info.services->device, renderer->stream.memory, 0, VK_WHOLE_SIZE, 0,
                    &renderer->mapped) != VK_SUCCESS) {
        // Destroy unmaps whenever this is non-null, so it must be null after a failed map.
        renderer->mapped = nullptr;
        release(renderer);
        return nullptr;
    }
    std::printf(
        "[renderer] shadow submission=planned-vertex-instanced capacity=%d stride=%zu bytes=%llu "
        "cpuPlan=vulkan-call-free\n",
        static_cast<int>(kShadowInstanceCapacity), kShadowInstanceStride,
        static_cast<unsigned long long>(kShadowInstanceStreamBytes));
    std::fflush(stdout);
    return renderer;
}

void destroyShadowInstanceRenderer(ShadowInstanceRenderer* renderer) {
    if (renderer == nullptr) return;
    // Each step is guarded so that create can pass a partly built renderer. Unmapping comes first,
    // while the memory handle is still valid. The device must have finished with the stream by
    // then.
    if (renderer->services != nullptr) {
        if (renderer->mapped != nullptr)
            vkUnmapMemory(renderer->services->device, renderer->stream.memory);
        if (renderer->stream.buffer != VK_NULL_HANDLE)
            destroyBufferMemory(renderer->services->context, &renderer->stream);
    }
    delete renderer;
}

bool shadow_instance_renderer_can_sync(const ShadowInstanceRenderer* renderer) {
    return renderer != nullptr && renderer->mapped != nullptr;
}

bool syncShadowInstanceRenderer(ShadowInstanceRenderer* renderer, const ShadowDrawData& draw,
                                ShadowVisibilityStats* stats) {
    if (!shadow_instance_renderer_can_sync(renderer)) return false;
    // Kept by value, but the instance, group and visibility pointers inside still belong to the
    // plan.
    renderer->draw = draw;
    if (draw.instances == nullptr || draw.visibility == nullptr) return false;
    // Groups with no instances are checked too, although record would skip them.
    for (std::uint64_t g = 0; g < draw.group_count; ++g) {
        const ShadowSubmissionGroup& group = draw.groups[g];
        if (renderer->pipelines[pipeline_slot(group)] == VK_NULL_HANDLE) return false;
        const RenderResources* resource = group.resource;
        if (resource == nullptr || resource->materialSetCount < 1 ||
            resource->materialSets[0].descriptorSet == VK_NULL_HANDLE) {
            return false;
        }
    }
    // The stream holds exactly 8192 records of 144 bytes, so this bound must stay ahead of the
    // copy.
    if (draw.instance_count > kShadowInstanceCapacity) return false;
    // Each sync overwrites the single stream from its start, so no pending command buffer may
    // still be reading it.
    std::memcpy(renderer->mapped, draw.instances, draw.instance_count * kShadowInstanceStride);
    if (stats != nullptr) *stats = *draw.visibility;
    return true;
}

bool pinShadowInstanceRendererResources(ShadowInstanceRenderer* renderer, FrameContext* frame) {
    if (renderer == nullptr || frame == nullptr) return false;
    const ShadowSubmissionGroup* groups = renderer->draw.groups;
    const std::uint64_t count = renderer->draw.group_count;
    for (std::uint64_t g = 0; g < count; ++g) {
        RenderResources* resource = groups[g].resource;
        // Registered records have a null resident pointer and need no pin, and an empty group
        // draws nothing.
        if (groups[g].instanceCount == 0 || resource == nullptr || resource->resident == nullptr) {
            continue;
        }
        if (!pinResidentRenderResources(frame, resource)) return false;
    }
    return true;
}

ShadowInstanceDrawStats recordShadowInstanceRenderer(ShadowInstanceRenderer* renderer,
                                                     VkCommandBuffer command_buffer,
                                                     const float lightViewProjection[16]) {
    ShadowInstanceDrawStats result{};
    if (renderer == nullptr || command_buffer == VK_NULL_HANDLE || lightViewProjection == nullptr) {
        return result;
    }
    const ShadowDrawData& plan = renderer->draw;
    // Set before the empty-plan return, so candidates are reported even when nothing is drawn.
    result.candidates = plan.candidate_count;
    result.instances = plan.instance_count;
    const std::uint64_t count = plan.group_count;
    if (count == 0) return result;
    // Pushed once, 16 floats in 64 bytes; the pipeline binds below keep it as long as they share
    // this layout.
    vkCmdPushConstants(command_buffer, renderer->pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, 64,
                       lightViewProjection);
    const ShadowSubmissionGroup* groups = plan.groups;
    VkPipeline bound = VK_NULL_HANDLE;
    for (std::uint64_t g = 0; g < count; ++g) {
        const ShadowSubmissionGroup& group = groups[g];
        if (group.instanceCount == 0) continue;
        const VkPipeline pipeline = renderer->pipelines[pipeline_slot(group)];
        const RenderResources* resource = group.resource;
        if (pipeline == VK_NULL_HANDLE || resource == nullptr ||
            resource->vertexBuffer == nullptr || resource->indexBuffer == nullptr ||
            resource->materialSets[0].descriptorSet == VK_NULL_HANDLE) {
            continue;
        }
        // Consecutive groups in the same slot reuse the bound pipeline, so plan order decides how
        // many binds are made.
        if (pipeline != bound) {
            vkCmdBindPipeline(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            bound = pipeline;
        }
        const VkBuffer streams[2] = {resource->vertexBuffer->buffer, renderer->stream.buffer};
        // The group's first record is reached through the binding offset, which is why the draw
        // passes firstInstance 0. A group starting at instance 10 binds at byte 1440.
        const VkDeviceSize offsets[2] = {0,
                                         VkDeviceSize{group.firstInstance} * kShadowInstanceStride};
        vkCmdBindVertexBuffers(command_buffer, 0, 2, streams, offsets);
        vkCmdBindIndexBuffer(command_buffer, resource->indexBuffer->buffer, 0,
                             VK_INDEX_TYPE_UINT32);
        vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                renderer->pipelineLayout, 0, 1,
                                &resource->materialSets[0].descriptorSet, 0, nullptr);
        vkCmdDrawIndexed(command_buffer, group.indexCount, group.instanceCount, group.firstIndex, 0,
                         0);
        ++result.draws;
        result.instancesDrawn += group.instanceCount;
        // Widened before multiplying so large counts don't wrap: 36 indices and 5 instances add 60
        // triangles.
        result.triangles += std::uint64_t{group.instanceCount} * (group.indexCount / 3);
    }
    return result;
}

}  // namespace drav_native
