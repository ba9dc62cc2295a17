/*
 * Uploads one frame's planned instance data and turns the plan's groups into Vulkan draws.
 * Creation allocates and maps the buffers and writes the descriptor sets once; after that a frame
 * changes buffer contents, not bindings. Per frame, the draw data is set first, then synced into
 * the mappings, then recorded, since both later steps read the stored plan. Recording walks the
 * groups in plan order, chooses a pipeline for each and sends it either to an indexed instanced
 * draw or to a line draw. Line draws bypass the synced instance stream and write their own vertex
 * streams while the commands are recorded.
 */
#include "renderer/basic_instance_renderer.h"

#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "launch/settings.h"
#include "renderer/frame_context.h"
#include "renderer/host_light.h"
#include "renderer/level_of_detail.h"
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/renderresources.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace drav_native {

namespace {

// One row of the allocation table: the name the memory is allocated under, its size in bytes and
// its Vulkan usage.
struct BufferSpec {
    const char* owner;
    VkDeviceSize bytes;
    VkBufferUsageFlags usage;
};

// Rows stand in the order of BasicInstanceBuffer, because creation allocates buffers[i] from row i
// while the sync and the descriptor writes address the same buffers by enumerator. Reordering one
// without the other would put data into a buffer of the wrong size or usage.
constexpr BufferSpec kBuffers[kBasicInstanceBufferCount] = {
    {"basic-frame-uniform", kBasicFrameUniformBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
    {"basic-lighting-uniform", kBasicLightingUniformBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
    {"basic-local-lighting-uniform", kLocalLightingUniformBytes,
     VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
    {"basic-instance-stream", VkDeviceSize{kBasicInstanceCapacity} * kBasicInstanceStride,
     VK_BUFFER_USAGE_VERTEX_BUFFER_BIT},
};
// Pins the size of the instance stream, so a change of capacity or stride that alters the product
// stops the build here until the number is changed too.
static_assert(kBasicInstanceCapacity * kBasicInstanceStride == 1703936);

// Tests the handles creation can't do without. The line pipeline and the shading variants are not
// tested, because a null there has a meaning: lines are off, or the slot's full pipeline is used.
bool complete(const BasicInstanceRendererCreateInfo& info) {
    if (info.services == nullptr || info.pool == VK_NULL_HANDLE ||
        info.vertexLayout == VK_NULL_HANDLE || info.fragmentLayout == VK_NULL_HANDLE ||
        info.pipelineLayout == VK_NULL_HANDLE || info.irradianceView == VK_NULL_HANDLE ||
        info.specularView == VK_NULL_HANDLE || info.brdfView == VK_NULL_HANDLE ||
        info.sampler == VK_NULL_HANDLE) {
        return false;
    }
    // Every slot has to be filled: group_pipeline falls back to these, and a null one would make
    // recording skip its groups without an error.
    for (VkPipeline pipeline : info.pipelines) {
        if (pipeline == VK_NULL_HANDLE) return false;
    }
    return true;
}

// Computes the index into `pipelines`: one for mirrored winding, two for translucent, plus the
// discard offset. A translucent, mirrored group without discard gives 0 + 2 + 1 = slot 3; an
// opaque, unmirrored one gives slot 0.
std::uint32_t pipeline_slot(const BasicSubmissionGroup& group) {
    return (group.discardVariant != 0 ? std::uint32_t{kBasicDiscardOffset} : 0U) +
           (group.translucent != 0 ? 2U : 0U) + (group.mirrored != 0 ? 1U : 0U);
}

// The group's pipeline: its slot's, or the shading variant's of the same winding.
VkPipeline group_pipeline(const BasicInstanceRenderer* renderer, const BasicSubmissionGroup& group,
                          const ModelMaterial& material) {
    // The group carries the channels its instances need, and the material's are added here at draw
    // time. Translucent and discard groups come back as the full variant, which is why the variant
    // table needs no more than the two opaque windings.
    const std::uint32_t variant = basic_instance_shading_variant(
        group, basic_material_shading_channels(material), renderer->absentChannels);
    if (variant != kBasicShadingVariantFull) {
        const VkPipeline pipeline = renderer->shadingVariants[variant][group.mirrored != 0 ? 1 : 0];
        if (pipeline != VK_NULL_HANDLE) return pipeline;
    }
    return renderer->pipelines[pipeline_slot(group)];
}

// Two model vertices and two copies of the instance record for every instance the plan can hold:
// the line pipeline reads both streams per vertex, so a line group is one draw of 2n vertices.
// A software rasterizer runs an instanced draw's whole vertex pipeline once per instance (about
// 3 microseconds each), which for a title's few hundred distant routes is far more than the
// lines themselves.
constexpr VkDeviceSize kLineVertexBytes =
    VkDeviceSize{kBasicInstanceCapacity} * 2 * sizeof(ModelVertex);
// Both streams share one buffer: all the vertices first, then all the records. kLineVertexBytes is
// therefore also the byte offset at which the records begin, for the writes and for the binding.
constexpr VkDeviceSize kLineStreamBytes =
    kLineVertexBytes + VkDeviceSize{kBasicInstanceCapacity} * 2 * kBasicInstanceStride;

// A line group's two model vertices, over the model's own box (the unit box for a model without
// one): the ends of its longer horizontal axis, at the middle of the other and at its top, so that
// the ground under the model does not cover the line, lit as a face turned up.
void line_vertices(const RenderResources* resource, ModelVertex out[2]) {
    // Corners are {min, max}; this unit box is centred on the origin and stays in use when the
    // model has no bounds of its own.
    ModelNodeBounds box{{-0.5F, -0.5F, -0.5F}, {0.5F, 0.5F, 0.5F}, {}, {}};
    if (resource->hasOwnBounds != 0) box = resource->ownBounds;
    // Picks x (0) or z (2), with a tie going to x; `2 - along` is then the other one. For a box 4
    // wide in x and 10 in z, 4 >= 10 fails, so the line runs along z at the middle of x.
    const int along = box.max[0] - box.min[0] >= box.max[2] - box.min[2] ? 0 : 2;
    const int across = 2 - along;
    for (int end = 0; end < 2; ++end) {
        ModelVertex& v = out[end];
        v = ModelVertex{};
        v.position[along] = end == 0 ? box.min[along] : box.max[along];
        v.position[1] = box.max[1];
        v.position[across] = (box.min[across] + box.max[across]) * 0.5F;
        v.normal[1] = 1.0F;
        // The first texture coordinate runs from 0 at the box's minimum end to 1 at its maximum
        // end.
        v.texcoord[0] = static_cast<float>(end);
        v.tangent[along] = 1.0F;
        v.tangent[3] = 1.0F;
        for (float& channel : v.color)
            channel = 1.0F;
    }
}

// Allocates the shared line buffer and leaves it mapped for the renderer's lifetime. The memory is
// host-coherent, so the writes made during recording need no flush. A failure releases nothing
// here; the creator then destroys the whole renderer.
bool create_line_streams(VulkanDeviceContext* context, BasicInstanceRenderer* renderer) {
    if (!tryCreateNamedBufferMemory(
            context, &renderer->lineStreams, kLineStreamBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "basic-line-streams", kLifetimeApplication)) {
        return false;
    }
    return vkMapMemory(context->device, renderer->lineStreams.memory, 0, VK_WHOLE_SIZE, 0,
                       &renderer->mappedLineStreams) == VK_SUCCESS;
}

// The material set and material constants, as both kinds of draw bind them.
void bind_model_material(VkCommandBuffer command_buffer, VkPipelineLayout layout,
                         VkDescriptorSet material_set, const float* material_constants) {
    // Binds set 2 alone. Sets 0, 1 and 3 stay bound from the start of the recording as long as the
    // same pipeline layout is used.
    vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 2, 1,
                            &material_set, 0, nullptr);
    // `material_constants` must lead to 48 readable bytes, that is twelve floats, and the layout
    // must declare a fragment push-constant range covering them.
    vkCmdPushConstants(command_buffer, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 48,
                       material_constants);
}

// One line a record: the group's two line vertices and its records, each twice, written now at
// `first_line` of the line streams (the previous frame has finished with them), then one
// non-instanced draw with the group's material.
bool record_line_draw(VkCommandBuffer command_buffer, const BasicInstanceRenderer* renderer,
                      const BasicSubmissionGroup& group, std::uint64_t first_line,
                      VkDescriptorSet material_set, const float* material_constants) {
    const BasicDrawData& draw = renderer->draw;
    // All checks come before the first write, so a refused group leaves the streams as they were
    // and the caller can reuse the same `first_line`. The sums are done in 64 bits so that large
    // counts can't wrap around and pass the capacity or plan limits.
    if (renderer->mappedLineStreams == nullptr || draw.instances == nullptr ||
        first_line + group.instanceCount > kBasicInstanceCapacity ||
        std::uint64_t{group.firstInstance} + group.instanceCount > draw.instance_count ||
        material_set == VK_NULL_HANDLE || material_constants == nullptr) {
        return false;
    }
    ModelVertex ends[2];
    line_vertices(group.resource, ends);
    auto* base = static_cast<std::uint8_t*>(renderer->mappedLineStreams);
    // `first_line` counts lines, and a line takes two entries in each stream. With first_line = 5,
    // vertices start at entry 10 and records at kLineVertexBytes plus 10 strides.
    auto* vertices = reinterpret_cast<ModelVertex*>(base) + first_line * 2;
    std::uint8_t* records = base + kLineVertexBytes + first_line * 2 * kBasicInstanceStride;
    // Records are read from the plan's own array, not from the mapped instance stream, so that
    // array must still be alive while commands are recorded.
    const std::uint8_t* source = draw.instances + group.firstInstance * kBasicInstanceStride;
    for (std::uint32_t i = 0; i < group.instanceCount; ++i) {
        // Line i owns entries 2i and 2i + 1 in both streams. Both ends need the same record,
        // because the record advances per vertex here and would otherwise differ between the two
        // ends of one line.
        vertices[2 * i] = ends[0];
        vertices[2 * i + 1] = ends[1];
        std::memcpy(records + 2 * i * kBasicInstanceStride, source, kBasicInstanceStride);
        std::memcpy(records + (2 * i + 1) * kBasicInstanceStride, source, kBasicInstanceStride);
        source += kBasicInstanceStride;
    }
    // The same buffer goes to binding 0 for vertices and binding 1 for records, told apart by the
    // offsets. Since the offsets already carry the group's start, the draw begins at vertex 0;
    // three instances make a draw of 6 vertices.
    const VkBuffer streams[2] = {renderer->lineStreams.buffer, renderer->lineStreams.buffer};
    const VkDeviceSize offsets[2] = {first_line * 2 * sizeof(ModelVertex),
                                     kLineVertexBytes + first_line * 2 * kBasicInstanceStride};
    vkCmdBindVertexBuffers(command_buffer, 0, 2, streams, offsets);
    bind_model_material(command_buffer, renderer->pipelineLayout, material_set, material_constants);
    vkCmdDraw(command_buffer, 2 * group.instanceCount, 1, 0, 0);
    return true;
}

}  // namespace

// Reads the switches from the host's launch settings. `routeLines` is just the request at this
// point; creation clears it when there is no line pipeline.
BasicSubmissionSettings basic_submission_settings_from_environment() {
    const launch_settings& launch = host_settings();
    BasicSubmissionSettings settings{};
    settings.lodEnabled = launch.on(setting_id::render_lod);
    settings.lodResourceTelemetry = launch.on(setting_id::render_lod_resource_telemetry);
    settings.meshCulling = launch.on(setting_id::render_mesh_culling);
    settings.routeLines = launch.on(setting_id::render_route_lines);
    return settings;
}

// Builds the renderer in steps, each of which hands the partly built object to
// destroyBasicInstanceRenderer when it fails. The pipelines, layouts and pool are borrowed from
// `info`, not owned, and must outlive the renderer.
BasicInstanceRenderer* createBasicInstanceRenderer(const BasicInstanceRendererCreateInfo& info) {
    if (!complete(info)) return nullptr;
    BasicSubmissionSettings settings = basic_submission_settings_from_environment();
    // The stored settings have to show what can really be drawn, because they are what
    // basic_instance_renderer_settings gives out.
    settings.routeLines = settings.routeLines && info.linePipeline != VK_NULL_HANDLE;
    // The braces zero the handles and mappings. The destroy path relies on that to tell which
    // steps have been completed.
    auto* renderer = new (std::nothrow) BasicInstanceRenderer{};
    if (renderer == nullptr) return nullptr;
    renderer->services = info.services;
    renderer->pool = info.pool;
    renderer->pipelineLayout = info.pipelineLayout;
    std::memcpy(renderer->pipelines, info.pipelines, sizeof(renderer->pipelines));
    std::memcpy(renderer->shadingVariants, info.shadingVariants, sizeof(renderer->shadingVariants));
    // From here on a non-null line pipeline stands for "lines are on" and decides whether the line
    // streams are allocated.
    renderer->linePipeline = settings.routeLines ? info.linePipeline : VK_NULL_HANDLE;
    renderer->absentChannels = info.absentChannels;
    renderer->settings = settings;
    std::fprintf(stderr, "[mesh-culling] scope=primary enabled=%u\n",
                 settings.meshCulling ? 1U : 0U);
    if (info.linePipeline != VK_NULL_HANDLE) {
        std::fprintf(stderr, "[route-lines] scope=primary enabled=%u\n",
                     settings.routeLines ? 1U : 0U);
    }
    VulkanDeviceContext* context = info.services->context;
    VkDevice device = info.services->device;
    for (std::uint32_t i = 0; i < kBasicInstanceBufferCount; ++i) {
        if (!tryCreateNamedBufferMemory(
                context, &renderer->buffers[i], kBuffers[i].bytes, kBuffers[i].usage,
                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                kBuffers[i].owner, kLifetimeApplication)) {
            std::fprintf(stderr, "Failed to allocate fixed basic instance buffers\n");
            destroyBasicInstanceRenderer(renderer);
            return nullptr;
        }
    }
    if (renderer->linePipeline != VK_NULL_HANDLE && !create_line_streams(context, renderer)) {
        std::fprintf(stderr, "Failed to allocate the basic line streams\n");
        destroyBasicInstanceRenderer(renderer);
        return nullptr;
    }
    // The buffers stay mapped until destruction, so a frame's upload is plain memory copies with
    // no map calls.
    for (std::uint32_t i = 0; i < kBasicInstanceBufferCount; ++i) {
        if (vkMapMemory(device, renderer->buffers[i].memory, 0, VK_WHOLE_SIZE, 0,
                        &renderer->mapped[i]) != VK_SUCCESS) {
            // A failed map leaves the output pointer undefined. Clearing it keeps the destroy path
            // from unmapping memory that was never mapped.
            renderer->mapped[i] = nullptr;
            std::fprintf(stderr, "Failed to persistently map basic instance buffers\n");
            destroyBasicInstanceRenderer(renderer);
            return nullptr;
        }
    }
    // If the first allocation fails the second isn't tried, and its set stays null.
    if (allocateDescriptorSet(device, info.pool, info.vertexLayout, &renderer->vertexSet) !=
            VK_SUCCESS ||
        allocateDescriptorSet(device, info.pool, info.fragmentLayout, &renderer->fragmentSet) !=
            VK_SUCCESS) {
        std::fprintf(stderr, "Failed to allocate basic instance descriptor sets\n");
        destroyBasicInstanceRenderer(renderer);
        return nullptr;
    }
    // Written once, as the buffers and views stay the same for the renderer's lifetime. The
    // instance stream is absent because it is bound as a vertex buffer instead.
    updateBasicPipelineDescriptorSets(
        device, renderer->vertexSet, renderer->fragmentSet,
        renderer->buffers[kBasicFrameBuffer].buffer, renderer->buffers[kBasicLightingBuffer].buffer,
        renderer->buffers[kBasicLocalLightingBuffer].buffer, info.irradianceView, info.specularView,
        info.brdfView, info.sampler);
    std::printf(
        "[renderer] basic submission=planned-vertex-instanced capacity=%d stride=%zu "
        "bytes=%llu lod=%s cpuPlan=vulkan-call-free\n",
        static_cast<int>(kBasicInstanceCapacity), kBasicInstanceStride,
        static_cast<unsigned long long>(kBuffers[kBasicInstanceStreamBuffer].bytes),
        settings.lodEnabled ? "semantic-distance" : "forced-full");
    std::fflush(stdout);
    return renderer;
}

// Accepts null and partly built renderers, releasing each buffer and mapping that exists. The
// descriptor pool must still be alive, and the GPU must have finished with any commands that use
// these buffers and sets.
void destroyBasicInstanceRenderer(BasicInstanceRenderer* renderer) {
    if (renderer == nullptr) return;
    if (renderer->services != nullptr) {
        VkDevice device = renderer->services->device;
        releaseDescriptorSet(device, renderer->pool, &renderer->vertexSet);
        releaseDescriptorSet(device, renderer->pool, &renderer->fragmentSet);
        if (renderer->mappedLineStreams != nullptr)
            vkUnmapMemory(device, renderer->lineStreams.memory);
        if (renderer->lineStreams.buffer != VK_NULL_HANDLE)
            destroyBufferMemory(renderer->services->context, &renderer->lineStreams);
        for (std::uint32_t i = 0; i < kBasicInstanceBufferCount; ++i) {
            if (renderer->mapped[i] != nullptr) vkUnmapMemory(device, renderer->buffers[i].memory);
            if (renderer->buffers[i].buffer != VK_NULL_HANDLE) {
                destroyBufferMemory(renderer->services->context, &renderer->buffers[i]);
            }
        }
    }
    delete renderer;
}

// Looks at the mappings and the given block, not at the plan's data, so it can be asked before a
// plan exists. The sync repeats this test and then checks the plan.
bool basic_instance_renderer_can_sync(const BasicInstanceRenderer* renderer,
                                      const void* local_lighting_uniform) {
    if (renderer == nullptr || local_lighting_uniform == nullptr) return false;
    for (void* mapped : renderer->mapped) {
        if (mapped == nullptr) return false;
    }
    return true;
}

// Copies the struct, not the arrays it points to. Call it before the sync, the pinning and the
// recording, which all read this stored copy.
void set_basic_instance_renderer_draw_data(BasicInstanceRenderer* renderer,
                                           const BasicDrawData& draw) {
    if (renderer != nullptr) renderer->draw = draw;
}

bool syncBasicInstanceRenderer(BasicInstanceRenderer* renderer,
                               const void* local_lighting_uniform) {
    if (!basic_instance_renderer_can_sync(renderer, local_lighting_uniform)) return false;
    const BasicDrawData& draw = renderer->draw;
    // Everything is checked before the first copy, so a refused sync never leaves new uniforms
    // beside old instances. A plan without instances still needs a non-null array, though no bytes
    // are then copied from it.
    if (draw.frame_uniform == nullptr || draw.lighting_uniform == nullptr ||
        draw.instances == nullptr || draw.instance_count > kBasicInstanceCapacity) {
        return false;
    }
    std::memcpy(renderer->mapped[kBasicFrameBuffer], draw.frame_uniform, kBasicFrameUniformBytes);
    std::memcpy(renderer->mapped[kBasicLightingBuffer], draw.lighting_uniform,
                kBasicLightingUniformBytes);
    std::memcpy(renderer->mapped[kBasicLocalLightingBuffer], local_lighting_uniform,
                kLocalLightingUniformBytes);
    // Copies just the used front part of the stream. Records beyond the count are left over from
    // earlier frames and must not be reached by a group's range.
    std::memcpy(renderer->mapped[kBasicInstanceStreamBuffer], draw.instances,
                draw.instance_count * kBasicInstanceStride);
    return true;
}

// Pins the resources of the groups to the frame. It stops at the first pin that fails and doesn't
// undo the earlier ones; a plan with no groups succeeds.
bool pinBasicInstanceRendererResources(BasicInstanceRenderer* renderer, FrameContext* frame) {
    if (renderer == nullptr || renderer->draw.stats == nullptr || frame == nullptr) return false;
    const BasicSubmissionGroup* groups = renderer->draw.groups;
    const std::uint64_t count = renderer->draw.group_count;
    for (std::uint64_t g = 0; g < count; ++g) {
        RenderResources* resource = groups[g].resource;
        // Empty groups draw nothing, and a resource without a resident entry has nothing to pin,
        // so neither counts as a failure.
        if (groups[g].instanceCount == 0 || resource == nullptr || resource->resident == nullptr) {
            continue;
        }
        if (!pinResidentRenderResources(frame, resource)) return false;
    }
    return true;
}

// Records one draw from explicit handles, without needing a renderer. The caller must already have
// bound the pipeline and the descriptor sets other than the material's.
bool recordBasicModelDraw(VkCommandBuffer command_buffer, VkPipelineLayout layout,
                          const BasicModelDraw& draw) {
    // The index range is summed in 64 bits, so it can't wrap past the limit. With firstIndex 300,
    // indexCount 36 and 330 indices available, 336 > 330 and the draw is refused.
    if (command_buffer == VK_NULL_HANDLE || layout == VK_NULL_HANDLE ||
        draw.vertexBuffer == VK_NULL_HANDLE || draw.instanceBuffer == VK_NULL_HANDLE ||
        draw.indexBuffer == VK_NULL_HANDLE || draw.materialSet == VK_NULL_HANDLE ||
        draw.materialConstants == nullptr || draw.instanceCount == 0 || draw.indexCount == 0 ||
        std::uint64_t{draw.firstIndex} + draw.indexCount > draw.availableIndices) {
        return false;
    }
    const VkBuffer streams[2] = {draw.vertexBuffer, draw.instanceBuffer};
    // The first instance is applied as a byte offset on binding 1, so the draw itself passes 0 and
    // its instance index starts at 0. firstInstance 12 starts the stream 12 strides in.
    const VkDeviceSize offsets[2] = {0, VkDeviceSize{draw.firstInstance} * kBasicInstanceStride};
    vkCmdBindVertexBuffers(command_buffer, 0, 2, streams, offsets);
    bind_model_material(command_buffer, layout, draw.materialSet, draw.materialConstants);
    vkCmdBindIndexBuffer(command_buffer, draw.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(command_buffer, draw.indexCount, draw.instanceCount, draw.firstIndex, 0, 0);
    return true;
}

// Call inside the render pass, after the sync. Groups that can't be drawn are skipped and left out
// of the result, so `draws` can be lower than the plan's group count.
BasicInstanceDrawStats recordBasicInstanceRenderer(BasicInstanceRenderer* renderer,
                                                   VkCommandBuffer command_buffer,
                                                   VkDescriptorSet shadow_set,
                                                   GpuFrameTimer* timer) {
    BasicInstanceDrawStats result{};
    if (renderer == nullptr || renderer->draw.stats == nullptr) return result;
    const BasicDrawData& plan = renderer->draw;
    const std::uint64_t count = plan.group_count;
    if (count == 0) return result;
    result.candidates = plan.stats->instanceCandidates;
    // Sets 0, 1 and 3 hold for the whole recording. Set 2 is the material's and is bound again for
    // each draw.
    const VkDescriptorSet sets[2] = {renderer->vertexSet, renderer->fragmentSet};
    vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                            renderer->pipelineLayout, 0, 2, sets, 0, nullptr);
    vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                            renderer->pipelineLayout, 3, 1, &shadow_set, 0, nullptr);
    const BasicSubmissionGroup* groups = plan.groups;
    gpu_frame_timer_record_draw_group_start(timer, command_buffer);
    // Remembers the last bound pipeline, so neighbouring groups that share one cost a single bind.
    // It starts null, which makes the first drawn group bind.
    VkPipeline bound = VK_NULL_HANDLE;
    std::uint64_t since_hand_over = 0;
    // The next free line in the line streams. It restarts at zero with each recording, so the
    // streams hold the lines of one recording at a time.
    std::uint64_t lines_written = 0;
    for (std::uint64_t g = 0; g < count; ++g) {
        const BasicSubmissionGroup& group = groups[g];
        if (group.instanceCount == 0) continue;
        const RenderResources* resource = group.resource;
        RenderResourcesGeometry geometry{};
        if (!render_resources_geometry(resource, &geometry) || geometry.material == nullptr ||
            resource->vertexBuffer == nullptr || resource->indexBuffer == nullptr) {
            continue;
        }
        const VkPipeline pipeline = group.lines != 0
                                        ? renderer->linePipeline
                                        : group_pipeline(renderer, group, *geometry.material);
        // Null here means a line group while lines are off.
        if (pipeline == VK_NULL_HANDLE) continue;
        if (pipeline != bound) {
            vkCmdBindPipeline(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            bound = pipeline;
        }
        // A skin index beyond the material sets gives a null set, which both draw functions
        // refuse, so the group is skipped.
        const VkDescriptorSet material_set =
            group.skinIndex < kRenderMaterialSetCapacity
                ? resource->materialSets[group.skinIndex].descriptorSet
                : VK_NULL_HANDLE;
        if (group.lines != 0) {
            if (!record_line_draw(command_buffer, renderer, group, lines_written, material_set,
                                  geometry.material->baseColorFactor)) {
                continue;
            }
            // Advances after a successful draw alone, so a refused group leaves no gap. Line draws
            // add neither triangles nor hand-over work.
            lines_written += group.instanceCount;
            gpu_frame_timer_record_draw_group(timer, command_buffer,
                                              renderLodClassName(group.renderClass));
            ++result.draws;
            result.instancesDrawn += group.instanceCount;
            result.instancesDrawnAgain += group.instanceCount;
            continue;
        }
        const std::uint64_t available = geometry.view.indexCount;
        // Vulkan takes index counts and offsets as 32-bit values, so a larger index buffer is not
        // drawn.
        if (available > std::numeric_limits<std::uint32_t>::max()) continue;
        BasicModelDraw draw{};
        draw.vertexBuffer = resource->vertexBuffer->buffer;
        draw.instanceBuffer = renderer->buffers[kBasicInstanceStreamBuffer].buffer;
        draw.firstInstance = group.firstInstance;
        draw.indexBuffer = resource->indexBuffer->buffer;
        draw.materialSet = material_set;
        draw.materialConstants = geometry.material->baseColorFactor;
        draw.indexCount = group.indexCount;
        draw.instanceCount = group.instanceCount;
        draw.firstIndex = group.firstIndex;
        draw.availableIndices = available;
        if (!recordBasicModelDraw(command_buffer, renderer->pipelineLayout, draw)) continue;
        gpu_frame_timer_record_draw_group(
            timer, command_buffer,
            group.translucent != 0 ? "translucent" : renderLodClassName(group.renderClass));
        ++result.draws;
        // Adds 1 when the chosen pipeline differs from the one in the group's full slot, that is
        // when a narrower variant was used.
        result.variantDraws += pipeline != renderer->pipelines[pipeline_slot(group)];
        result.instancesDrawn += group.instanceCount;
        result.instancesDrawnAgain += group.instanceCount;
        // Widened before multiplying, so many instances of a dense mesh can't overflow 32 bits. 50
        // instances of 36 indices count as 50 * 12 = 600 triangles.
        const std::uint64_t triangles = std::uint64_t{group.instanceCount} * (group.indexCount / 3);
        result.triangles += triangles;
        since_hand_over += triangles;
        // After the last group the pass's end hands the rest over.
        if (since_hand_over >= kGpuHandOverTriangles && g + 1 < count) {
            gpu_frame_timer_hand_over(timer, command_buffer);
            since_hand_over = 0;
        }
    }
    return result;
}

// Null until draw data with statistics has been set. The pointer leads to the plan's storage, not
// to a copy.
const BasicSubmissionStats* basic_instance_renderer_stats(const BasicInstanceRenderer* renderer) {
    return renderer == nullptr ? nullptr : renderer->draw.stats;
}

// The pointer leads into the renderer and is invalid once the renderer is destroyed.
const BasicSubmissionSettings* basic_instance_renderer_settings(
    const BasicInstanceRenderer* renderer) {
    return renderer == nullptr ? nullptr : &renderer->settings;
}

// A null renderer gives 0, which can't be told apart from a plan whose frame index is 0.
std::uint64_t basic_instance_renderer_frame_index(const BasicInstanceRenderer* renderer) {
    return renderer == nullptr ? 0 : renderer->draw.frame_index;
}

}  // namespace drav_native
