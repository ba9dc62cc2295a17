/*
 * Simulates particle emitters in compute shaders and draws their particles as instanced geometry.
 * Creating an emitter's configuration reads the width of its SPIR-V work group, picks a submission
 * lane and allocates its buffers. Each frame then moves the pass through prepare, graphics
 * recording, submission and collection, and a call made in the wrong state is refused. One command
 * buffer carries the frame's simulation, while a mapped control block per emitter brings the live
 * counts back to the host. Emitters out of view, or whose parameters have been quiet for long
 * enough, are left out of the dispatches but can still be drawn from their last contents.
 */
#include "renderer/particle_pass.h"

#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "gpu/transitions.h"
#include "launch/settings.h"
#include "renderer/emitter/host_particle_emitter.h"
#include "renderer/frame_context.h"
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/render_entity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace drav_native {

namespace {

// Compared with the first word as the host loads it, so a module stored in the opposite byte order
// is refused instead of being walked with swapped lengths.
constexpr std::uint32_t kSpirvMagic = 0x07230203;
constexpr std::uint32_t kOpEntryPoint = 15;
constexpr std::uint32_t kOpExecutionMode = 16;
constexpr std::uint32_t kOpExecutionModeId = 331;
constexpr std::uint32_t kModelGlCompute = 5;
constexpr std::uint32_t kModeLocalSize = 17;
// This mode names the sizes by id instead of holding them as literals, so the width could not be
// read straight from the instruction. The parser therefore refuses it.
constexpr std::uint32_t kModeLocalSizeId = 38;

// Shared by both module readers. It is also what a caller sees when the file could not be read at
// all, because that case ends in the same zero width.
constexpr const char* kLocalSizeMessage =
    "Particle compute shader must declare one fixed non-zero LocalSize X with Y/Z equal to one";

// A program's bindings: particles, the emitter uniform, live particles, the control block.
constexpr VkDescriptorType kBindingTypes[4] = {
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};

// Programs that write a packed list of live particles and count it in the control block; the
// indirect lane is open only to these. The leading slash makes the whole file name match, so
// "/old_particle.comp.spv" is not taken for "/particle.comp.spv", and a bare name without a
// directory does not match either.
constexpr const char* kCompactingSuffixes[] = {
    "/particle.comp.spv",
    "/particle2.comp.spv",
    "/strategic_damage_warning.comp.spv",
    "/tower_collapse_fragment.comp.spv",
    "/ship_thruster.comp.spv",
    "/asset_preview_plume.comp.spv",
};

// Programs whose emitters may stop being dispatched once their parameters ask for nothing new. A
// program that is not listed gets kQuietNever and is simulated in each frame that has it in view.
constexpr struct {
    const char* suffix;
    std::uint32_t rule;
} kQuietRules[] = {
    {"/hangar_materialization.comp.spv", kQuietHangarMaterialization},
    {"/tower_collapse_fragment.comp.spv", kQuietTowerCollapse},
    {"/strategic_damage_warning.comp.spv", kQuietStrategicWarning},
    {"/deployable_damage_warning.comp.spv", kQuietDeployableWarning},
};

// NaN counts as different.
bool differs(float a, float b) {
    // Not the same as a != b under relaxed thinking about floats: with a NaN lifetime the
    // remembered one can never match it, so pfx_emitter_needs_dispatch keeps asking for a
    // dispatch.
    return !(a == b);
}

// The entry point's name is the literal string from word 3, terminated inside the instruction.
bool named_main(const std::uint32_t* instruction, std::uint32_t length) {
    // The caller must have checked that length is at least 4, or the unsigned length - 3 below
    // would wrap. "main" and its terminator need two words, so an instruction of length 4 holding
    // just the four letters has no terminator in reach and is refused.
    const auto* bytes = reinterpret_cast<const char*>(instruction + 3);
    const std::size_t available = std::size_t{length - 3} * 4;
    const std::size_t end = std::string_view(bytes, available).find('\0');
    return end != std::string_view::npos && std::string_view(bytes, end) == "main";
}

// Barrier batches of the consolidated compute recording; main thread only.
struct BarrierBatch {
    // Gathers the pipeline stages of the planned transitions, so that one recorded barrier command
    // can cover the whole batch.
    ResourceTransitionBatch stages;
    std::uint32_t count;
    // Sized for the worst case of one batch: three buffers an emitter, namely particles, live
    // particles and control block. A further transition per emitter in the same batch needs a
    // larger factor here, since add does not check the bound.
    VkBufferMemoryBarrier barriers[3 * kParticleBatchCapacity];
    // Goes false at the first transition that cannot be planned and stays so until reset, which
    // lets the caller add a whole batch and test once.
    bool ok;
    void reset() {
        stages = 0;
        count = 0;
        ok = true;
    }
    void add(VkBuffer buffer, std::uint32_t from, std::uint32_t to) {
        // The short circuit matters: after a failure nothing more is planned and count stops
        // moving. Whole buffers are covered, so the caller need not track ranges.
        ok = ok && rendererPlanBufferTransition(&stages, buffer, 0, VK_WHOLE_SIZE, from, to,
                                                &barriers[count++]);
    }
    bool record(VkCommandBuffer cb) const {
        // A batch with a failed entry records nothing, and the caller must then give up the
        // command buffer, as the work after it would run unsynchronised.
        return ok && rendererRecordResourceTransitions(cb, &stages, barriers, count, nullptr, 0);
    }
};

// Static because three arrays of barriers for a full batch are large for the stack. The contents
// survive from one recording to the next, so each batch must be reset before use. Index 0 goes
// before the fills, 1 between the fills and the dispatches, 2 after the dispatches.
BarrierBatch& batch_storage(int which) {
    static BarrierBatch batches[3];
    return batches[which];
}

// Gathers the handles that the draw binds without further checks. The index buffer is absent on
// purpose, as the draw falls back to plain vertices without one.
bool drawable(const HostParticleEmitter* emitter) {
    const PfxComputePipelineConfig* c = emitter->computeConfig;
    return c != nullptr && c->particles.buffer != VK_NULL_HANDLE &&
           emitter->graphicsPipeline != nullptr &&
           emitter->graphicsPipeline->pipelines[0] != VK_NULL_HANDLE &&
           emitter->graphicsPipeline->pipelineLayout != VK_NULL_HANDLE &&
           emitter->geometry.vertexBuffer != VK_NULL_HANDLE &&
           emitter->vertexDescriptorSet != VK_NULL_HANDLE &&
           emitter->materialDescriptorSet != VK_NULL_HANDLE;
}

// Loads a file as 32-bit words. The least size of 20 bytes is the five-word SPIR-V header; a file
// of exactly that size passes here but is refused by the parser, which wants at least one
// instruction. On a failed read the vector may already be resized, so its contents count only when
// the result is true.
bool read_words(const char* path, std::vector<std::uint32_t>& words) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    // A failed seek or tell ends as -1, which the size test below turns into a failure before any
    // conversion to an unsigned size.
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 20 && size % 4 == 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        words.resize(static_cast<std::size_t>(size) / 4);
        ok = std::fread(words.data(), 4, words.size(), file) == words.size();
    }
    std::fclose(file);
    return ok;
}

// Returns null after printing a line, so callers need only test the handle. The entry point name
// is fixed, which is why the SPIR-V check insists on "main".
VkPipeline create_compute_pipeline(VkDevice device, VkPipelineLayout layout, const char* path) {
    const VkShaderModule module = createShaderModule(device, path);
    if (module == VK_NULL_HANDLE) {
        std::fputs("Failed to create compute shader module\n", stderr);
        return VK_NULL_HANDLE;
    }
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) !=
        VK_SUCCESS) {
        std::fputs("Failed to create compute pipeline\n", stderr);
        pipeline = VK_NULL_HANDLE;
    }
    // Vulkan needs the module only while the pipeline is being created, so it goes on both the
    // success and the failure path.
    vkDestroyShaderModule(device, module, nullptr);
    return pipeline;
}

// Destroys the configuration, so the caller's pointer is dangling afterwards and it must return at
// once. The result is always false; the callers here ignore it and return null themselves.
bool fail_config(const RendererDeviceServices* services, VkCommandPool pool,
                 PfxComputePipelineConfig* config, const char* message) {
    std::fprintf(stderr, "%s\n", message);
    destroyComputePipelineConfig(services, pool, config);
    return false;
}

// Makes just the descriptor pool, with room for one set: three storage buffers and one uniform
// buffer, the same mix as kBindingTypes. The set layout and pipeline layout come from the
// functions below.
bool create_layouts(VkDevice device, PfxComputePipelineConfig* c) {
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 3},
                                           {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Needed because destroyComputePipelineConfig hands the set back on its own before it destroys
    // the pool.
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool.maxSets = 1;
    pool.poolSizeCount = 2;
    pool.pPoolSizes = sizes;
    return vkCreateDescriptorPool(device, &pool, nullptr, &c->pool) == VK_SUCCESS;
}

// Takes the types from kBindingTypes, the table that write_set also uses. Changing one binding
// there changes layout and writes together, but the pool sizes and the order of the buffer infos
// must be changed by hand.
VkDescriptorSetLayout compute_set_layout(VkDevice device) {
    VkDescriptorSetLayoutBinding bindings[4]{};
    for (std::uint32_t i = 0; i < 4; ++i)
        bindings[i] = {i, kBindingTypes[i], 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = 4;
    info.pBindings = bindings;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    return vkCreateDescriptorSetLayout(device, &info, nullptr, &layout) == VK_SUCCESS
               ? layout
               : VK_NULL_HANDLE;
}

VkPipelineLayout compute_pipeline_layout(VkDevice device, VkDescriptorSetLayout set) {
    // The range must cover the whole ParticleComputePush that the recording pushes from offset
    // zero.
    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, kParticlePushBytes};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = 1;
    info.pSetLayouts = &set;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &push;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    return vkCreatePipelineLayout(device, &info, nullptr, &layout) == VK_SUCCESS ? layout
                                                                                 : VK_NULL_HANDLE;
}

// The descriptor pool, set layout, pipeline layout and pipeline of an emitter dispatched on its
// own; null, or the message of the step that failed.
const char* create_own_pipeline(VkDevice device, PfxComputePipelineConfig* c, const char* path) {
    // Whatever was made before a failing step stays in the configuration, and the caller releases
    // it through fail_config, so nothing is undone here.
    if (!create_layouts(device, c))
        return "Failed to create descriptor pool for pfx compute pipeline";
    c->setLayout = compute_set_layout(device);
    if (c->setLayout == VK_NULL_HANDLE)
        return "Failed to create descriptor set layout for pfx compute pipeline";
    c->pipelineLayout = compute_pipeline_layout(device, c->setLayout);
    if (c->pipelineLayout == VK_NULL_HANDLE)
        return "Failed to create pipeline layout for pfx compute pipeline";
    c->pipeline = create_compute_pipeline(device, c->pipelineLayout, path);
    return c->pipeline == VK_NULL_HANDLE ? "Failed to create pfx compute pipeline" : nullptr;
}

// Allocates the four buffers in turn and stops at the first failure; those already made stay in
// the configuration for its destruction. A capacity of zero is refused first, since Vulkan does
// not allow a buffer of size zero.
bool create_buffers(const RendererDeviceServices* s, PfxComputePipelineConfig* c) {
    // Widened to 64 bits before the product, so a large capacity times the record size does not
    // wrap in 32 bits.
    const VkDeviceSize storage = VkDeviceSize{c->capacity} * kParticleRecordBytes;
    // The host reads and writes the control block through a lasting map. Coherent memory spares it
    // the explicit flushes and invalidations.
    const VkMemoryPropertyFlags host =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Vertex use serves the draw, which reads one of the two storages as its instance stream;
    // transfer use serves the zero fill. The live storage is made for programs that do not compact
    // too, because their binding 2 still needs a buffer.
    const VkBufferUsageFlags storage_usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                             VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                             VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    return c->capacity != 0 &&
           tryCreateNamedBufferMemory(s->context, &c->particles, storage, storage_usage,
                                      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "particle-storage",
                                      kLifetimeScene) &&
           tryCreateNamedBufferMemory(s->context, &c->live, storage, storage_usage,
                                      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "particle-live-storage",
                                      kLifetimeScene) &&
           tryCreateNamedBufferMemory(s->context, &c->control, kParticleControlBytes,
                                      VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                          VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                          VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT,
                                      host, "particle-indirect-control", kLifetimeScene) &&
           tryCreateNamedBufferMemory(s->context, &c->uniform, kParticleEmitterUniformBytes,
                                      VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, host,
                                      "particle-emitter-uniform", kLifetimeScene);
}

// Device-local memory starts undefined and the direct lane draws every slot before any dispatch
// has run: both storages start as zeros.
bool zero_storage(const RendererDeviceServices* s, VkCommandPool pool,
                  const PfxComputePipelineConfig* c) {
    VkCommandBuffer cb = begin_single_time_commands(s->device, pool);
    if (cb == VK_NULL_HANDLE) return false;
    vkCmdFillBuffer(cb, c->particles.buffer, 0, VK_WHOLE_SIZE, 0);
    vkCmdFillBuffer(cb, c->live.buffer, 0, VK_WHOLE_SIZE, 0);
    ResourceTransitionBatch stages = 0;
    VkBufferMemoryBarrier barriers[2];
    // Names the vertex fetch as well as compute access, because the lane decides which of the two
    // storages is drawn and this code does not look at the lane.
    const std::uint32_t readers =
        kBufferVertexAttributes | kBufferComputeRead | kBufferComputeWrite;
    const bool planned =
        rendererPlanBufferTransition(&stages, c->particles.buffer, 0, VK_WHOLE_SIZE,
                                     kBufferTransferDestination, readers, &barriers[0]) &&
        rendererPlanBufferTransition(&stages, c->live.buffer, 0, VK_WHOLE_SIZE,
                                     kBufferTransferDestination, readers, &barriers[1]) &&
        rendererRecordResourceTransitions(cb, &stages, barriers, 2, nullptr, 0);
    // The command buffer is ended before planned is tested. With the operands the other way round,
    // a failed plan would skip the call and leave the command buffer open.
    return endSingleTimeCommands(s->device, pool, cb, s->graphics_queue) && planned;
}

// Points the emitter's own set at its buffers once, at creation. The infos must stand in binding
// order (particles, uniform, live, control), as the loop uses the same index for the info, the
// binding and its type.
void write_set(VkDevice device, const PfxComputePipelineConfig* c) {
    const VkDescriptorBufferInfo infos[4] = {{c->particles.buffer, 0, VK_WHOLE_SIZE},
                                             {c->uniform.buffer, 0, kParticleEmitterUniformBytes},
                                             {c->live.buffer, 0, VK_WHOLE_SIZE},
                                             {c->control.buffer, 0, kParticleControlBytes}};
    VkWriteDescriptorSet writes[4]{};
    for (std::uint32_t i = 0; i < 4; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = c->set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = kBindingTypes[i];
        writes[i].pBufferInfo = &infos[i];
    }
    vkUpdateDescriptorSets(device, 4, writes, 0, nullptr);
}

// ---- Batched programs.

// The most dispatches of one program a frame: every emitter of the batch in it.
constexpr std::uint32_t kBatchSetsPerProgram =
    (kParticleBatchCapacity + kParticleDispatchSlots - 1) / kParticleDispatchSlots;

// The push block of a batched dispatch, whose layout the batched shaders must share. With seven
// slots it takes 7 * 16 bytes for the slots, 4 for the time step and 12 reserved, 128 in all,
// which is the smallest push constant limit Vulkan lets a device have.
struct BatchPush {
    float slots[kParticleDispatchSlots][4];  // position, and the reset flag's bits
    float deltaSeconds;
    std::uint32_t reserved[3];
};
static_assert(sizeof(BatchPush) == kParticleBatchPushBytes);

}  // namespace

// One batched compute program, shared by the emitters whose shader has such a form. The registry
// owns it, while emitter configurations hold plain pointers to it and must not free it.
struct ParticleBatchProgram {
    // Path of the batched module, not of the single one; it is the key by which the registry finds
    // the program.
    std::string path;
    // Zero when the module could not be read or declares no usable width.
    std::uint32_t localSizeX;
    VkDevice device;
    VkDescriptorSetLayout setLayout;
    VkPipelineLayout layout;
    // Null marks a program that was tried and cannot be used, so later emitters fall back at once
    // without reading the file again.
    VkPipeline pipeline;
    VkDescriptorPool pool;
    // Allocated as frames need them and written again each frame: a frame's compute work has
    // completed before the next one is recorded.
    std::vector<VkDescriptorSet> sets;
    std::uint32_t setsUsed;  // by the recording under way
};

// Holds pointers instead of values, so a program keeps its address when the vector grows and the
// pointers in the emitter configurations stay good.
struct ParticleBatchPrograms {
    std::vector<ParticleBatchProgram*> programs;
};

namespace {

// The program's Vulkan objects; its sets go with their pool.
void release_batch_program(ParticleBatchProgram* p) {
    if (p->pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(p->device, p->pool, nullptr);
    if (p->pipeline != VK_NULL_HANDLE) vkDestroyPipeline(p->device, p->pipeline, nullptr);
    if (p->layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(p->device, p->layout, nullptr);
    if (p->setLayout != VK_NULL_HANDLE)
        vkDestroyDescriptorSetLayout(p->device, p->setLayout, nullptr);
    // Clearing the handles makes a second call do nothing. That happens for a program that failed
    // to build: it is released at once but stays in the registry, and is released again when the
    // registry goes. The null pipeline also marks it as unusable.
    p->pool = VK_NULL_HANDLE;
    p->pipeline = VK_NULL_HANDLE;
    p->layout = VK_NULL_HANDLE;
    p->setLayout = VK_NULL_HANDLE;
    p->sets.clear();
}

// Checks the setting, the features and the limits that arrays of buffers need. Each slot costs
// three storage buffers and one uniform buffer, so seven slots ask for 21, 7 and 28 resources in a
// stage. The Y group count matters because each emitter of a dispatch is one row of groups.
bool device_batches_particles(const RendererDeviceServices* s) {
    const CapabilityManifest& m = s->manifest;
    const VkPhysicalDeviceLimits& limits = m.properties.limits;
    return host_settings().on(setting_id::particle_batches) &&
           m.enabled_features.shaderStorageBufferArrayDynamicIndexing == VK_TRUE &&
           m.enabled_features.shaderUniformBufferArrayDynamicIndexing == VK_TRUE &&
           limits.maxPerStageDescriptorStorageBuffers >= 3 * kParticleDispatchSlots &&
           limits.maxPerStageDescriptorUniformBuffers >= kParticleDispatchSlots &&
           limits.maxPerStageResources >= 4 * kParticleDispatchSlots &&
           limits.maxPushConstantsSize >= kParticleBatchPushBytes &&
           limits.maxComputeWorkGroupCount[1] >= kParticleDispatchSlots;
}

// The layouts, pipeline and set pool of a batched module; false (with its line) on a failure.
bool create_batch_program(VkDevice device, ParticleBatchProgram* p) {
    // Each binding is an array with one element a slot, where an emitter's own layout has a single
    // buffer. A failure part way leaves the finished objects in the program for
    // release_batch_program.
    VkDescriptorSetLayoutBinding bindings[4]{};
    for (std::uint32_t i = 0; i < 4; ++i)
        bindings[i] = {i, kBindingTypes[i], kParticleDispatchSlots, VK_SHADER_STAGE_COMPUTE_BIT,
                       nullptr};
    VkDescriptorSetLayoutCreateInfo set{};
    set.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    set.bindingCount = 4;
    set.pBindings = bindings;
    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, kParticleBatchPushBytes};
    VkPipelineLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout.setLayoutCount = 1;
    // Points at a handle that is still null here. It is filled in by the first call of the chain
    // below, so the set layout must be created before the pipeline layout.
    layout.pSetLayouts = &p->setLayout;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &push;
    // Room for the worst frame, in which the whole batch uses this one program. With seven slots,
    // eight emitters need two sets, hence the rounding up in kBatchSetsPerProgram.
    const VkDescriptorPoolSize sizes[2] = {
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 3 * kParticleDispatchSlots * kBatchSetsPerProgram},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kParticleDispatchSlots * kBatchSetsPerProgram}};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // The pool has no flag for freeing single sets, because they are kept and rewritten until the
    // pool itself is destroyed.
    pool.maxSets = kBatchSetsPerProgram;
    pool.poolSizeCount = 2;
    pool.pPoolSizes = sizes;
    if (vkCreateDescriptorSetLayout(device, &set, nullptr, &p->setLayout) != VK_SUCCESS ||
        vkCreatePipelineLayout(device, &layout, nullptr, &p->layout) != VK_SUCCESS ||
        vkCreateDescriptorPool(device, &pool, nullptr, &p->pool) != VK_SUCCESS) {
        std::fputs("Failed to create the layouts of a batched particle program\n", stderr);
        return false;
    }
    p->pipeline = create_compute_pipeline(device, p->layout, p->path.c_str());
    return p->pipeline != VK_NULL_HANDLE;
}

// The program's batched form, made on its first use; null when the device cannot run it or the
// package has none that works (the emitter then keeps a pipeline of its own).
ParticleBatchProgram* acquire_batch_program(const RendererDeviceServices* s, const char* path,
                                            std::uint32_t localSizeX) {
    // An empty path means the name does not end in the expected suffix, so no batched form can be
    // named for it.
    const std::string batched = particle_batch_program_path(path);
    if (batched.empty() || !device_batches_particles(s)) return nullptr;
    ParticleBatchPrograms* programs = s->particle_batch_programs;
    if (programs == nullptr) return nullptr;
    // A program without a usable batched form is remembered as one without a pipeline.
    const auto usable = [localSizeX](ParticleBatchProgram* p) {
        // The batched module must declare the same width as the emitter's own module; otherwise
        // this emitter keeps its own pipeline, even though the program stays registered.
        return p->pipeline != VK_NULL_HANDLE && p->localSizeX == localSizeX ? p : nullptr;
    };
    for (ParticleBatchProgram* p : programs->programs) {
        // The match returns even for an entry that failed earlier, which is what keeps a failing
        // module from being loaded and reported once for each emitter.
        if (p->path == batched) return usable(p);
    }
    auto* p = new (std::nothrow) ParticleBatchProgram{};
    if (p == nullptr) return nullptr;
    p->path = batched;
    p->device = s->device;
    std::vector<std::uint32_t> words;
    // A module that cannot be read is no error: the width stays zero, no line is printed, and the
    // emitter falls back to its own pipeline.
    if (read_words(batched.c_str(), words)) {
        p->localSizeX = pfxComputeLocalSizeXFromSpirv(words.data(), words.size());
        if (p->localSizeX == 0)
            std::fprintf(stderr, "%s: %s\n", kLocalSizeMessage, batched.c_str());
        if (p->localSizeX != 0 && !create_batch_program(s->device, p)) release_batch_program(p);
    }
    // Reached after a failure as well, so the outcome is remembered either way. From here the
    // registry owns the program.
    programs->programs.push_back(p);
    return usable(p);
}

// The next set of the program in this recording; `first` for the program's first dispatch in it.
VkDescriptorSet next_batch_set(ParticleBatchProgram* p, bool first) {
    // Sets are reused between frames but not within one, since rewriting a set that this command
    // buffer has already bound would invalidate the recording. If one frame makes two dispatches,
    // two sets are allocated; the next frame starts again at the first, and a third dispatch there
    // would allocate one more.
    if (first) p->setsUsed = 0;
    if (p->setsUsed == p->sets.size()) {
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (allocateDescriptorSet(p->device, p->pool, p->setLayout, &set) != VK_SUCCESS)
            return VK_NULL_HANDLE;
        p->sets.push_back(set);
    }
    return p->sets[p->setsUsed++];
}

// One dispatch of a batched program over `count` emitters: each binding's slots take the
// emitters' buffers (the unused ones repeat the first), a row of work groups an emitter.
bool record_batch_dispatch(VkCommandBuffer cb, ParticleBatchProgram* p, bool first,
                           HostParticleEmitter* const* emitters, std::uint32_t count,
                           float deltaSeconds) {
    // Taken before anything is recorded, so a failed allocation leaves no half-bound dispatch in
    // the command buffer.
    const VkDescriptorSet set = next_batch_set(p, first);
    if (set == VK_NULL_HANDLE) {
        std::fputs("Failed to allocate descriptor set for batched particle program\n", stderr);
        return false;
    }
    VkDescriptorBufferInfo infos[4][kParticleDispatchSlots];
    BatchPush push{};
    push.deltaSeconds = deltaSeconds;
    std::uint32_t groups = 0;
    for (std::uint32_t slot = 0; slot < kParticleDispatchSlots; ++slot) {
        // The layout declares the full array, so the slots past count must hold real buffers too.
        // With three emitters, slots 3 to 6 repeat slot 0, and the Y group count of 3 gives them
        // no row of their own.
        const HostParticleEmitter* e = emitters[slot < count ? slot : 0];
        const PfxComputePipelineConfig* c = e->computeConfig;
        infos[0][slot] = {c->particles.buffer, 0, VK_WHOLE_SIZE};
        infos[1][slot] = {c->uniform.buffer, 0, kParticleEmitterUniformBytes};
        infos[2][slot] = {c->live.buffer, 0, VK_WHOLE_SIZE};
        infos[3][slot] = {c->control.buffer, 0, kParticleControlBytes};
        if (slot >= count) continue;
        // The position may fill no more than the first three floats of the slot, because the
        // fourth is overwritten with the reset flag just below.
        std::memcpy(push.slots[slot], e->position, sizeof(e->position));
        const std::uint32_t reset = e->pendingReset != 0 ? 1 : 0;
        // Copies the integer's bits instead of converting the value, so a reset arrives as
        // 0x00000001 and not as the pattern of 1.0F.
        std::memcpy(&push.slots[slot][3], &reset, sizeof reset);
        // A dispatch has one X count for all its rows, so the largest emitter sets it. With a
        // width of 64, capacities of 100 and 1000 need 2 and 16 groups, and both rows get 16. The
        // row of the smaller emitter thus has more invocations than that emitter has particles.
        groups = std::max(groups, pfxComputeDispatchCount(e->particleCapacity, p->localSizeX));
    }
    VkWriteDescriptorSet writes[4]{};
    for (std::uint32_t i = 0; i < 4; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = kParticleDispatchSlots;
        writes[i].descriptorType = kBindingTypes[i];
        writes[i].pBufferInfo = infos[i];
    }
    // The set must be written before it is bound below, as it was not created for updating after
    // binding.
    vkUpdateDescriptorSets(p->device, 4, writes, 0, nullptr);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p->pipeline);
    vkCmdPushConstants(cb, p->layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p->layout, 0, 1, &set, 0, nullptr);
    // X covers the particles of one emitter and Y the emitters, so the row number tells the
    // program which slot to work on.
    vkCmdDispatch(cb, groups, count, 1);
    return true;
}

}  // namespace

// ---- Pure rules.

std::uint32_t pfxComputeLocalSizeXFromSpirv(const std::uint32_t* words, std::uint64_t wordCount) {
    // Five words are the header, so a usable module must have more. Each refusal in this function
    // is a zero, which callers treat as a shader they cannot dispatch.
    if (words == nullptr || wordCount <= 5 || words[0] != kSpirvMagic) return 0;
    std::uint32_t entry = 0;
    std::uint32_t entries = 0;
    std::uint32_t size = 0;
    std::uint32_t sizes = 0;
    // Two walks: entry points come first in a valid module, but nothing here relies on it.
    for (int walk = 0; walk < 2; ++walk) {
        std::uint64_t at = 5;
        while (at < wordCount) {
            // The high half of an instruction's first word is its length in words and the low half
            // its opcode. For example, 0x0005000F is an entry point of five words: opcode, model,
            // id and two words for "main".
            const std::uint32_t length = words[at] >> 16;
            const std::uint32_t opcode = words[at] & 0xFFFF;
            // A length of zero would keep the walk at the same place for ever, and a length past
            // the end would read outside the module.
            if (length == 0 || at + length > wordCount) return 0;
            const std::uint32_t* instruction = words + at;
            // Entry points of other stages are passed over. A compute one must be called "main",
            // the name the pipelines are created with.
            if (walk == 0 && opcode == kOpEntryPoint && length >= 4 &&
                instruction[1] == kModelGlCompute) {
                if (!named_main(instruction, length)) return 0;
                // The id that the second walk uses to tell this entry point's execution modes from
                // those of others.
                entry = instruction[2];
                ++entries;
            }
            // Refused whichever entry point it belongs to, because the first walk may not have
            // found the compute one yet.
            if (walk == 0 && opcode == kOpExecutionModeId && length >= 3 &&
                (instruction[2] == kModeLocalSize || instruction[2] == kModeLocalSizeId)) {
                return 0;
            }
            // The six words are the opcode, the entry id, the mode and the three sizes. An
            // instruction ending in 17, 64, 1, 1 gives a width of 64, while 8, 8, 1 is refused
            // because the dispatch counts groups along X alone.
            if (walk == 1 && opcode == kOpExecutionMode && length >= 3 && instruction[1] == entry &&
                instruction[2] == kModeLocalSize) {
                ++sizes;
                if (length != 6 || instruction[3] == 0 || instruction[4] != 1 ||
                    instruction[5] != 1) {
                    return 0;
                }
                size = instruction[3];
            }
            at += length;
        }
        // With no compute entry point or with several, the second walk would not know whose size
        // to take.
        if (walk == 0 && entries != 1) return 0;
    }
    // A size declared twice is refused as well, even when both declarations agree.
    return sizes == 1 ? size : 0;
}

std::uint32_t pfxComputeDispatchCount(std::uint32_t particles, std::uint32_t sizeX) {
    if (particles == 0 || sizeX == 0) return 0;
    // Rounds up, so a last partial group is still run: 1000 particles at width 64 give 1063 / 64 =
    // 16 groups. The sum is made in 64 bits because a count near the 32-bit limit would wrap and
    // yield almost no groups.
    return static_cast<std::uint32_t>((std::uint64_t{particles} + sizeX - 1) / sizeX);
}

// Turns "dir/ship_thruster.comp.spv" into "dir/ship_thruster.batch.comp.spv". A path that is
// nothing but the suffix is refused by the <= test, since no name would be left. Whether the file
// exists is not checked here.
std::string particle_batch_program_path(std::string_view path) {
    constexpr std::string_view kSuffix = ".comp.spv";
    if (path.size() <= kSuffix.size() || !path.ends_with(kSuffix)) return {};
    return std::string(path.substr(0, path.size() - kSuffix.size())) + ".batch.comp.spv";
}

// Fills order with the batch indices of the programmed emitters, program by program, and makes
// groups that are ranges of it. For programs A, B, null, A, B, order becomes 0, 3, 1, 4 with the
// groups {0, 2} and {2, 2}. Eight emitters of one program in seven slots give {0, 7} and {7, 1}.
// Zero means either nothing to group or a failure, so the caller must compare the totals.
std::uint32_t group_particle_dispatches(const ParticleBatchProgram* const* programs,
                                        std::uint32_t count, std::uint32_t* order,
                                        ParticleDispatchGroup* groups, std::uint32_t capacity) {
    if (programs == nullptr || order == nullptr || groups == nullptr ||
        count > kParticleBatchCapacity)
        return 0;
    std::uint32_t placed = 0;
    std::uint32_t made = 0;
    // Program by program, in the order each first comes; its emitters in their own order. The
    // programs already placed are few (one a compute shader of the package), the emitters many.
    const ParticleBatchProgram* done[kParticleBatchCapacity];
    std::uint32_t done_count = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const ParticleBatchProgram* program = programs[i];
        // A null program marks an emitter that is not dispatched this frame or has a pipeline of
        // its own; neither belongs in a group.
        if (program == nullptr || std::find(done, done + done_count, program) != done + done_count)
            continue;
        done[done_count++] = program;
        // Starting as if the last group were full makes the program's first emitter open a new
        // one, so two programs cannot share a group.
        std::uint32_t in_group = kParticleDispatchSlots;
        for (std::uint32_t j = i; j < count; ++j) {
            if (programs[j] != program) continue;
            if (in_group == kParticleDispatchSlots) {
                // Part of the output may already be written at this point; the zero result tells
                // the caller not to use it.
                if (made == capacity) return 0;
                groups[made++] = {placed, 0};
                in_group = 0;
            }
            order[placed++] = j;
            ++groups[made - 1].count;
            ++in_group;
        }
    }
    return made;
}

// Decides by the path alone, without looking into the module. A new program that compacts must be
// added to kCompactingSuffixes, or it is treated as drawing its whole capacity.
bool pfx_compute_shader_compacts(const char* path) {
    if (path == nullptr) return false;
    const std::string_view text(path);
    for (const char* suffix : kCompactingSuffixes) {
        if (text.ends_with(suffix)) return true;
    }
    return false;
}

// The rule number selects the test in pfx_emitter_parameters_quiet and the waiting time in
// pfx_quiet_settle_seconds. Two listed programs also compact, which has no bearing on the rule.
std::uint32_t pfx_compute_quiet_rule(const char* path) {
    if (path == nullptr) return kQuietNever;
    const std::string_view text(path);
    for (const auto& entry : kQuietRules) {
        if (text.ends_with(entry.suffix)) return entry.rule;
    }
    return kQuietNever;
}

// The presentation values ride in the w words: time in the spawn minimum's, intensity (the
// collapse's shown flag) in the spawn maximum's, the warning's severity in the velocity minimum's.
// Each test is the program's own comparison, negated where the program spawns, so a NaN keeps
// the emitter dispatched; the warnings' flicker is scaled by the intensity and needs a finite
// time to come out zero.
bool pfx_emitter_parameters_quiet(std::uint32_t rule, const HostParticleEmitter* e) {
    if (e == nullptr) return false;
    const float time = e->spawnMinimum[3];
    const float intensity = e->spawnMaximum[3];
    switch (rule) {
        case kQuietHangarMaterialization:
            return !(time > 0.0F);
        case kQuietTowerCollapse:
            return !(intensity > 0.5F);
        case kQuietStrategicWarning:
            // Three conditions together: zero severity, zero intensity and a finite time. A NaN
            // severity or intensity fails its comparison, so the emitter is not quiet.
            return e->velocityMinimum[3] <= 0.0F && intensity <= 0.0F && std::isfinite(time);
        case kQuietDeployableWarning:
            return intensity <= 0.0F && std::isfinite(time);
        default:
            return false;
    }
}

// How long quiet dispatches must go on before the emitter may be left out. The two warnings must
// run for kWarningSettleSeconds of simulated time, while for the other rules a single quiet
// dispatch is enough.
float pfx_quiet_settle_seconds(std::uint32_t rule) {
    return rule == kQuietStrategicWarning || rule == kQuietDeployableWarning ? kWarningSettleSeconds
                                                                             : 0.0F;
}

// Returns true whenever there is doubt: without a configuration, with a reset waiting, for a
// program with no rule, with parameters that are not quiet, or with a lifetime other than the one
// the quiet dispatches ran under.
bool pfx_emitter_needs_dispatch(const HostParticleEmitter* e) {
    const PfxComputePipelineConfig* c = e == nullptr ? nullptr : e->computeConfig;
    if (c == nullptr || e->pendingReset != 0 || c->quietRule == kQuietNever ||
        !pfx_emitter_parameters_quiet(c->quietRule, e) || differs(e->lifetime, c->quietLifetime)) {
        return true;
    }
    // At least one quiet dispatch must have been submitted, since until then the buffers still
    // hold what the busy parameters produced. A hangar emitter with one such dispatch has 0 < 0,
    // which is false, and rests. A warning goes on until its summed seconds reach the limit.
    return c->quietDispatches == 0 || c->quietSeconds < pfx_quiet_settle_seconds(c->quietRule);
}

// Fills dispatched with one decision an emitter, so it must have room for count entries, and the
// batch entries must not be null. A null cull volume turns the view test off.
std::uint32_t schedule_particle_dispatches(HostParticleEmitter* const* batch, std::uint32_t count,
                                           const RenderClipVolume* cull, bool* dispatched) {
    std::uint32_t scheduled = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const HostParticleEmitter* e = batch[i];
        // A waiting reset overrides the view test. commitRecordedEmitterResets clears the reset
        // flag for the whole batch after submission, so an emitter skipped here with its reset
        // waiting would lose that reset.
        dispatched[i] =
            pfx_emitter_needs_dispatch(e) && (cull == nullptr || e->pendingReset != 0 ||
                                              emitterIntersectsClipVolume(e, cull, nullptr));
        scheduled += dispatched[i] ? 1 : 0;
    }
    return scheduled;
}

// Picks how an emitter is drawn. Absent, empty, "auto" and "indirect" mean the same: indirect if
// the device and the shader both allow it, otherwise direct without a complaint. Unknown text
// gives direct and sets the invalid flag, if the caller passed one.
std::uint32_t selectParticleSubmissionLane(const char* setting, bool deviceCapable,
                                           bool shaderCompacts, bool* invalid) {
    if (invalid != nullptr) *invalid = false;
    const std::string_view text = setting == nullptr ? std::string_view() : setting;
    if (text.empty() || text == "auto" || text == "indirect") {
        return deviceCapable && shaderCompacts ? kParticleLaneIndirect : kParticleLaneDirect;
    }
    if (text != "direct" && invalid != nullptr) *invalid = true;
    return kParticleLaneDirect;
}

const char* particleSubmissionLaneName(std::uint32_t lane) {
    switch (lane) {
        case kParticleLaneDirect:
            return "direct";
        case kParticleLaneIndirect:
            return "indirect";
        case kParticleLaneMixed:
            return "mixed";
        default:
            return "invalid";
    }
}

// Checks that the counters of a frame agree with one another and with the way the two recording
// functions fill them. A change to the barriers or counters there must be followed here.
bool particleSubmissionStatsAreValid(const ParticleSubmissionStats* s) {
    if (s == nullptr || s->lane > kParticleLaneMixed) return false;
    // Visible and culled emitters may add up to less than the candidates, because emitters that
    // are not drawable are counted as neither.
    if (s->emitterCandidates < s->emitterVisible || s->emitterCandidates < s->emitterCulled ||
        s->emitterCandidates < s->compactionEmitters ||
        s->emitterCandidates < s->emitterVisible + s->emitterCulled) {
        return false;
    }
    if (s->active > s->capacity || s->dead != s->capacity - s->active ||
        s->compactionOutputs != s->active || s->compactionInputs < s->active ||
        s->compactionInputs > s->capacity || s->submitted > s->capacity) {
        return false;
    }
    // The one command buffer exists exactly when something was dispatched, as an idle frame begins
    // none.
    if (s->commandBuffers > 1 || (s->commandBuffers == 0) != (s->dispatches == 0)) return false;
    switch (s->lane) {
        case kParticleLaneDirect:
            if (s->indirectDraws != 0) return false;
            break;
        case kParticleLaneIndirect:
            // In the indirect lane a draw submits live particles only, so the total cannot exceed
            // the active count. The direct lane submits whole capacities and has no such bound.
            if (s->directDraws != 0 || s->indirectDraws > s->compactionEmitters ||
                s->submitted > s->active) {
                return false;
            }
            break;
        default:
            if (s->indirectDraws > s->compactionEmitters) return false;
            break;
    }
    // Each dispatched emitter adds two barrier entries and a compacting one five more; the reset
    // batch is recorded only when a compacting emitter is dispatched.
    if (s->dispatches > s->emitterCandidates || s->barrierBufferEntries < 2 * s->dispatches)
        return false;
    // Three dispatched emitters of which two compact give 2 * 3 + 5 * 2 = 16 entries. The extra is
    // then 10, which makes two compacting ones. A rest that is not a multiple of five cannot come
    // from the recording.
    const std::uint64_t extra = s->barrierBufferEntries - 2 * s->dispatches;
    const std::uint64_t compacted = extra / 5;
    if (extra % 5 != 0 || compacted > s->dispatches || compacted > s->compactionEmitters)
        return false;
    // Three barrier commands with the reset batch, two without it, and none when nothing was
    // dispatched.
    const std::uint64_t batches = compacted > 0 ? 3 : s->dispatches > 0 ? 2 : 0;
    return s->barrierCommands == batches && s->compactionRejects == 0;
}

// ---- Compute configuration.

ParticleBatchPrograms* createParticleBatchPrograms() {
    // A null result is tolerated: acquire_batch_program then finds no registry, and each emitter
    // builds a pipeline of its own.
    return new (std::nothrow) ParticleBatchPrograms{};
}

// Frees the programs that emitter configurations point to, so no emitter may be recorded after
// this and the device must have finished with their work. Clearing the pointer makes a second call
// return at once.
void destroyParticleBatchPrograms(RendererDeviceServices* services) {
    if (services == nullptr || services->particle_batch_programs == nullptr) return;
    for (ParticleBatchProgram* p : services->particle_batch_programs->programs) {
        release_batch_program(p);
        delete p;
    }
    delete services->particle_batch_programs;
    services->particle_batch_programs = nullptr;
}

// Builds everything one emitter needs to be simulated and drawn. The shader is examined first, so
// a bad module costs no Vulkan objects. After that, a failure prints its line, destroys the
// partial configuration and returns null.
PfxComputePipelineConfig* createPfxComputePipelineConfig(const RendererDeviceServices* services,
                                                         VkCommandPool pool, const char* path,
                                                         std::uint32_t capacity) {
    if (services == nullptr || pool == VK_NULL_HANDLE || path == nullptr) return nullptr;
    std::vector<std::uint32_t> words;
    const std::uint32_t size_x =
        read_words(path, words) ? pfxComputeLocalSizeXFromSpirv(words.data(), words.size()) : 0;
    if (size_x == 0) {
        std::fprintf(stderr, "%s\n", kLocalSizeMessage);
        return nullptr;
    }
    auto* c = new (std::nothrow) PfxComputePipelineConfig{};
    if (c == nullptr) return nullptr;
    c->capacity = capacity;
    c->localSizeX = size_x;
    c->compacts = pfx_compute_shader_compacts(path) ? 1 : 0;
    c->quietRule = pfx_compute_quiet_rule(path);
    // The indirect lane also needs the whole particle storage to fit in one storage buffer
    // binding, computed in 64 bits to keep a large capacity from wrapping.
    const bool capable = services->manifest.particle_indirect != 0 &&
                         services->manifest.properties.limits.maxStorageBufferRange >=
                             std::uint64_t{capacity} * kParticleRecordBytes;
    bool invalid = false;
    c->lane = selectParticleSubmissionLane(host_settings().c_text(setting_id::particle_submission),
                                           capable, c->compacts != 0, &invalid);
    if (invalid)
        std::fputs("[particle-submission] invalid DRAV_PARTICLE_SUBMISSION; lane=direct\n", stderr);
    VkDevice device = services->device;
    // An emitter of a program with a batched form is dispatched through the program's layouts,
    // pipeline and sets; any other has them for itself.
    c->batchProgram = acquire_batch_program(services, path, size_x);
    if (c->batchProgram == nullptr) {
        if (const char* failed = create_own_pipeline(device, c, path)) {
            fail_config(services, pool, c, failed);
            return nullptr;
        }
    }
    // The helper returns an array that the caller must delete; only the handle in it is kept. Each
    // configuration gets a command buffer because the first emitter of a batch lends its own to
    // the whole recording.
    VkCommandBuffer* buffers = allocateCommandBuffers(device, pool, 1);
    if (buffers == nullptr) {
        fail_config(services, pool, c,
                    "Failed to allocate command buffers for basic shader pipeline");
        return nullptr;
    }
    c->commandBuffer = buffers[0];
    delete[] buffers;
    if (!create_buffers(services, c) || !zero_storage(services, pool, c)) {
        fail_config(services, pool, c, "Failed to allocate fixed pfx compute buffers");
        return nullptr;
    }
    void* mapped = nullptr;
    // Stays mapped for the life of the configuration, so live counts can be read back each frame
    // without mapping again.
    if (vkMapMemory(device, c->control.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
        fail_config(services, pool, c, "Failed to map fixed pfx indirect/control buffer");
        return nullptr;
    }
    c->controlWords = static_cast<std::uint32_t*>(mapped);
    std::memset(c->controlWords, 0, kParticleControlBytes);
    c->controlWords[kControlCapacity] = capacity;
    // A compacting program starts with nothing to draw until its first dispatch has counted the
    // live particles. The others draw their full capacity from the start, which is why the storage
    // had to be zeroed.
    c->controlWords[kControlInstances] = c->compacts != 0 ? 0 : capacity;
    c->liveCount = c->controlWords[kControlInstances];
    // An emitter of a batched program has no pool or set of its own; its buffers are written into
    // the program's sets during recording.
    if (c->batchProgram != nullptr) return c;
    if (allocateDescriptorSet(device, c->pool, c->setLayout, &c->set) != VK_SUCCESS) {
        // Reset so that the destruction below does not try to release a set that was not
        // allocated.
        c->set = VK_NULL_HANDLE;
        fail_config(services, pool, c,
                    "Failed to allocate descriptor set for pfx compute pipeline");
        return nullptr;
    }
    write_set(device, c);
    return c;
}

// Takes a configuration at any stage of its construction, because each handle is tested before it
// goes. The device must no longer be using it. The batched program is left alone, as other
// emitters share it.
void destroyComputePipelineConfig(const RendererDeviceServices* services, VkCommandPool pool,
                                  PfxComputePipelineConfig* c) {
    if (services == nullptr || c == nullptr) return;
    VkDevice device = services->device;
    // Must come before the pool is destroyed, since the set is returned to that pool. A failure is
    // only reported, as destroying the pool frees the set anyway.
    if (c->set != VK_NULL_HANDLE && releaseDescriptorSet(device, c->pool, &c->set) != VK_SUCCESS) {
        std::fputs("Failed to release compute descriptor set\n", stderr);
    }
    if (c->pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, c->pool, nullptr);
    if (c->pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, c->pipeline, nullptr);
    if (c->pipelineLayout != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device, c->pipelineLayout, nullptr);
    }
    if (c->setLayout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device, c->setLayout, nullptr);
    if (c->commandBuffer != VK_NULL_HANDLE)
        vkFreeCommandBuffers(device, pool, 1, &c->commandBuffer);
    // Unmapped while the memory still exists; the loop below frees it.
    if (c->controlWords != nullptr) vkUnmapMemory(device, c->control.memory);
    for (BufferAllocation* buffer : {&c->particles, &c->live, &c->control, &c->uniform}) {
        if (buffer->buffer != VK_NULL_HANDLE) destroyBufferMemory(services->context, buffer);
    }
    delete c;
}

// Writes the draw arguments that the indirect lane later reads from the start of the control
// block. It writes mapped memory directly, so it must not run while the device is using the block.
// A count of zero is refused because it would describe an empty draw.
bool configurePfxIndirectDraw(HostParticleEmitter* emitter, PfxComputePipelineConfig* config,
                              std::uint32_t countPerParticle) {
    if (emitter == nullptr || config == nullptr || countPerParticle == 0 ||
        config->controlWords == nullptr) {
        return false;
    }
    std::uint32_t* w = config->controlWords;
    w[kControlCount] = countPerParticle;
    w[kControlInstances] = config->compacts != 0 ? 0 : config->capacity;
    // Words 2 to 4 are the first element, offset and first instance of an indirect draw. Having
    // them all zero serves both the indexed form with five words and the plain form with four, so
    // one block fits either draw.
    w[2] = w[3] = w[4] = w[kControlRejects] = w[kControlCounter] = 0;
    w[kControlCapacity] = config->capacity;
    // Keeps the host's copy of the counts in step with the block, so statistics are right before
    // the first collection.
    config->liveCount = w[kControlInstances];
    config->rejectCount = 0;
    return true;
}

// ---- Recording.

bool recordComputeCommandBuffer(HostParticleEmitter* const* batch, std::uint32_t count,
                                float deltaSeconds, GpuFrameTimer* timer,
                                ParticleSubmissionStats* stats, VkCommandBuffer* out,
                                const RenderClipVolume* cull) {
    // Records the simulation of a whole batch in the order barriers, counter fills, barriers,
    // dispatches, barriers. Success with a null command buffer means there is nothing to submit,
    // so the caller must test both the result and the handle.
    if (out == nullptr) return false;
    *out = VK_NULL_HANDLE;
    ParticleSubmissionStats ignored{};
    ParticleSubmissionStats& s = stats != nullptr ? *stats : ignored;
    s.compactionEmitters = 0;
    // Clears just the counters that belong to the compute half; the graphics recording clears its
    // own.
    s.dispatches = s.commandBuffers = s.barrierCommands = s.barrierBufferEntries = 0;
    if (count == 0) return true;
    if (count > kParticleBatchCapacity || batch == nullptr) {
        std::fputs("Particle emitter batch exceeds its fixed command-recording capacity\n", stderr);
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // Checked for the whole batch up front, so the loops below can use each configuration
        // without testing it.
        if (batch[i] == nullptr || batch[i]->computeConfig == nullptr) return false;
    }
    // Each dispatch costs a software device a round of its worker threads: emitters out of view
    // and settled ones wait. The decision is taken once, so the barriers, fills and dispatches
    // agree.
    bool simulated[kParticleBatchCapacity];
    const std::uint32_t scheduled = schedule_particle_dispatches(batch, count, cull, simulated);
    for (std::uint32_t i = 0; i < count; ++i) {
        PfxComputePipelineConfig* c = batch[i]->computeConfig;
        // Notes what this recording did with the emitter. It takes effect only when
        // commitRecordedEmitterResets runs after submission, so a cancelled frame does not count
        // towards settling.
        c->recordedDispatch =
            !simulated[i] ? kRecordedNone
            : c->quietRule != kQuietNever && pfx_emitter_parameters_quiet(c->quietRule, batch[i])
                ? kRecordedQuiet
                : kRecordedBusy;
        c->recordedDelta = deltaSeconds;
        c->recordedLifetime = batch[i]->lifetime;
    }
    // Nothing is begun or submitted when no emitter needs simulating; the draws then read the
    // buffers as the last dispatch left them.
    if (scheduled == 0) return true;
    // The first emitter's command buffer holds the work of all of them, even when that emitter is
    // not itself dispatched. Its configuration must therefore live until the submission has
    // completed.
    VkCommandBuffer cb = batch[0]->computeConfig->commandBuffer;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (cb == VK_NULL_HANDLE || vkBeginCommandBuffer(cb, &begin) != VK_SUCCESS) {
        std::fputs("Failed to begin recording consolidated particle compute command buffer\n",
                   stderr);
        return false;
    }
    gpuFrameTimerRecordPassStart(timer, cb, 3);
    BarrierBatch& before = batch_storage(0);
    BarrierBatch& reset = batch_storage(1);
    BarrierBatch& after = batch_storage(2);
    before.reset();
    reset.reset();
    after.reset();
    bool compacting = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!simulated[i]) continue;
        const PfxComputePipelineConfig* c = batch[i]->computeConfig;
        const bool indirect = c->lane == kParticleLaneIndirect;
        // The source side names what the previous frame did with the buffer. In the indirect lane
        // the particles are not drawn, so there is no vertex read to wait for.
        before.add(c->particles.buffer,
                   indirect ? kBufferComputeRead | kBufferComputeWrite
                            : kBufferVertexAttributes | kBufferComputeWrite,
                   kBufferComputeRead | kBufferComputeWrite);
        after.add(c->particles.buffer, kBufferComputeWrite,
                  indirect ? kBufferComputeRead : kBufferComputeRead | kBufferVertexAttributes);
        // A program that does not compact ends here with its two barrier entries; the live list
        // and control block below concern the others.
        if (c->compacts == 0) continue;
        compacting = true;
        before.add(c->live.buffer,
                   indirect ? kBufferVertexAttributes | kBufferComputeWrite : kBufferComputeWrite,
                   kBufferComputeWrite);
        // Waits for the host's read of the counts, the last dispatch's writes and, in the indirect
        // lane, the draw's read of its arguments, before the fills may overwrite the block.
        before.add(c->control.buffer,
                   kBufferHostRead | kBufferComputeWrite |
                       (indirect ? std::uint32_t{kBufferIndirectCommands} : 0U),
                   kBufferTransferDestination);
        // Makes the zeroed counters visible to the dispatch that follows; without it the program
        // could start from last frame's counts.
        reset.add(c->control.buffer, kBufferTransferDestination,
                  kBufferComputeRead | kBufferComputeWrite);
        after.add(c->live.buffer, kBufferComputeWrite,
                  kBufferComputeRead | kBufferVertexAttributes);
        // Covers both later readers of the counts: the indirect draw of this frame and the host in
        // collectCompletedParticleSubmission.
        after.add(c->control.buffer, kBufferComputeWrite,
                  kBufferHostRead | kBufferIndirectCommands);
    }
    bool ok = before.record(cb);
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        const PfxComputePipelineConfig* c = batch[i]->computeConfig;
        if (c->compacts == 0 || !simulated[i]) continue;
        ++s.compactionEmitters;
        // Offsets are word indices times four bytes. Just the three counting words are cleared;
        // the count per particle and the capacity stay as the host wrote them, and clearing them
        // would break the draw. Emitters left out keep their old counts, which still match their
        // old contents.
        vkCmdFillBuffer(cb, c->control.buffer, kControlInstances * 4, 4, 0);
        vkCmdFillBuffer(cb, c->control.buffer, kControlRejects * 4, 4, 0);
        vkCmdFillBuffer(cb, c->control.buffer, kControlCounter * 4, 4, 0);
    }
    // The reset batch is empty when no compacting emitter is dispatched, and is then not recorded
    // at all.
    ok = ok && (!compacting || reset.record(cb));
    // The emitters of batched programs go in dispatches of up to seven, the others one each.
    const ParticleBatchProgram* programs[kParticleBatchCapacity];
    std::uint32_t batched = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        programs[i] = simulated[i] ? batch[i]->computeConfig->batchProgram : nullptr;
        batched += programs[i] != nullptr ? 1 : 0;
    }
    std::uint32_t order[kParticleBatchCapacity];
    ParticleDispatchGroup groups[kParticleBatchCapacity];
    const std::uint32_t grouped =
        group_particle_dispatches(programs, count, order, groups, kParticleBatchCapacity);
    // Every batched emitter is in a group (a dispatch has at least one): one left out would not
    // be simulated while the recording reported success.
    std::uint32_t in_groups = 0;
    for (std::uint32_t g = 0; g < grouped; ++g)
        in_groups += groups[g].count;
    // Grouping reports a failure as zero groups, which looks like a frame without batched
    // emitters. Comparing the two totals tells them apart.
    ok = ok && in_groups == batched;
    // A program's dispatches come one after the other, so its first one starts its sets again.
    const ParticleBatchProgram* previous = nullptr;
    for (std::uint32_t g = 0; g < grouped && ok; ++g) {
        HostParticleEmitter* members[kParticleDispatchSlots];
        for (std::uint32_t k = 0; k < groups[g].count; ++k)
            members[k] = batch[order[groups[g].first + k]];
        ParticleBatchProgram* program = members[0]->computeConfig->batchProgram;
        ok = record_batch_dispatch(cb, program, program != previous, members, groups[g].count,
                                   deltaSeconds);
        previous = program;
        // Counts emitters and not dispatch commands, which is what the relation to the barrier
        // entries in particleSubmissionStatsAreValid relies on. One command over seven emitters
        // adds seven.
        s.dispatches += groups[g].count;
    }
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        if (!simulated[i] || programs[i] != nullptr) continue;
        HostParticleEmitter* emitter = batch[i];
        const PfxComputePipelineConfig* c = emitter->computeConfig;
        // An emitter of its own gets the same values as a batch slot, but its reset flag is a
        // separate integer field and needs no copying of bits.
        ParticleComputePush push{};
        std::memcpy(push.position, emitter->position, sizeof(push.position));
        push.deltaSeconds = deltaSeconds;
        push.reset = emitter->pendingReset != 0 ? 1 : 0;
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, c->pipeline);
        vkCmdPushConstants(cb, c->pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push),
                           &push);
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, c->pipelineLayout, 0, 1,
                                &c->set, 0, nullptr);
        // Sized by the emitter's capacity while the buffers were sized by the configuration's, so
        // the former must not be the larger.
        vkCmdDispatch(cb, pfxComputeDispatchCount(emitter->particleCapacity, c->localSizeX), 1, 1);
        ++s.dispatches;
    }
    ok = ok && after.record(cb);
    gpuFrameTimerRecordPassEnd(timer, cb, 3);
    // Ended before ok is tested, so that a failed recording does not leave the command buffer in
    // the recording state.
    if (vkEndCommandBuffer(cb) != VK_SUCCESS || !ok) {
        std::fputs("Failed to record consolidated particle compute command buffer\n", stderr);
        return false;
    }
    s.commandBuffers = 1;
    s.barrierCommands = compacting ? 3 : 2;
    s.barrierBufferEntries = before.count + reset.count + after.count;
    *out = cb;
    return true;
}

// Records one draw for each drawable emitter in view. Result and statistics are both optional,
// local copies standing in for a null, and both are cleared before counting starts.
void recordParticleGraphics(ParticleDrawResult* result, VkCommandBuffer cb,
                            HostParticleEmitter* const* batch, std::uint32_t count,
                            const HostCamera* camera, ParticleSubmissionStats* stats) {
    ParticleDrawResult local{};
    ParticleDrawResult& r = result != nullptr ? *result : local;
    r = ParticleDrawResult{};
    ParticleSubmissionStats ignored{};
    ParticleSubmissionStats& s = stats != nullptr ? *stats : ignored;
    // compactionEmitters is counted afresh, replacing the compute half's number: there it covered
    // the dispatched emitters, here it covers the drawable ones, so it can be larger.
    s.lane = s.emitterCandidates = s.emitterVisible = s.emitterCulled = s.capacity = s.active =
        s.dead = s.submitted = s.compactionEmitters = s.compactionInputs = s.compactionOutputs =
            s.compactionRejects = s.directDraws = s.indirectDraws = 0;
    s.canonicalBytes = s.liveBytes = s.indirectBytes = 0;
    s.emitterCandidates = count;
    r.candidates = count;
    RenderClipVolume volume{};
    renderCameraClipVolumeBuild(&volume, camera);
    bool any_direct = false;
    bool any_indirect = false;
    for (std::uint32_t i = 0; i < count && batch != nullptr; ++i) {
        HostParticleEmitter* emitter = batch[i];
        if (emitter == nullptr || !drawable(emitter)) continue;
        const PfxComputePipelineConfig* c = emitter->computeConfig;
        const bool indirect = c->lane == kParticleLaneIndirect;
        (indirect ? any_indirect : any_direct) = true;
        s.compactionEmitters += c->compacts != 0;
        s.capacity += c->capacity;
        s.compactionInputs += c->capacity;
        // The live count is the one last collected by the host, not the one this frame's dispatch
        // is about to produce, so these figures trail the device.
        s.active += c->liveCount;
        s.compactionOutputs += c->liveCount;
        // Guards the unsigned difference, which would wrap to a huge number if the live count were
        // ever above the capacity.
        if (c->capacity >= c->liveCount) s.dead += c->capacity - c->liveCount;
        s.compactionRejects += c->rejectCount;
        s.canonicalBytes += std::uint64_t{c->capacity} * kParticleRecordBytes;
        s.liveBytes += std::uint64_t{c->capacity} * kParticleRecordBytes;
        s.indirectBytes += kParticleControlBytes;
        // Tested after the storage totals, so culled emitters still count towards capacity and
        // active particles but not towards visible or submitted ones.
        if (!emitterIntersectsClipVolume(emitter, &volume, nullptr)) {
            ++s.emitterCulled;
            ++r.culled;
            continue;
        }
        const PipelineConfig* shared = emitter->graphicsPipeline;
        const HostParticleEmitterGeometry& g = emitter->geometry;
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, shared->pipelines[0]);
        // Stream 0 is the shape and stream 1 the particle records. The direct lane reads the raw
        // storage with its dead slots, the indirect lane the packed live list.
        const VkBuffer streams[2] = {g.vertexBuffer,
                                     indirect ? c->live.buffer : c->particles.buffer};
        const VkDeviceSize offsets[2] = {0, 0};
        vkCmdBindVertexBuffers(cb, 0, 2, streams, offsets);
        const VkDescriptorSet sets[2] = {emitter->vertexDescriptorSet,
                                         emitter->materialDescriptorSet};
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, shared->pipelineLayout, 0, 2,
                                sets, 0, nullptr);
        std::uint32_t per_particle = 0;
        if (g.indexBuffer != VK_NULL_HANDLE && g.indexCount != 0) {
            per_particle = g.indexCount;
            vkCmdBindIndexBuffer(cb, g.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
            if (indirect) {
                // One command at the start of the block. The instance count comes from the device,
                // so the host need not know how many particles are alive.
                vkCmdDrawIndexedIndirect(cb, c->control.buffer, 0, 1, kParticleControlBytes);
            } else {
                vkCmdDrawIndexed(cb, g.indexCount, c->capacity, 0, 0, 0);
            }
        } else if (g.vertexCount != 0) {
            per_particle = g.vertexCount;
            if (indirect) {
                vkCmdDrawIndirect(cb, c->control.buffer, 0, 1, kParticleControlBytes);
            } else {
                vkCmdDraw(cb, g.vertexCount, c->capacity, 0, 0);
            }
        }
        // An emitter without indices or vertices counts as visible although it draws nothing; the
        // test after this keeps it out of the draw counts.
        ++s.emitterVisible;
        ++r.visible;
        if (per_particle == 0) continue;
        // For 1000 slots, 250 live particles and 6 indices, the direct lane counts 1000 instances
        // and 2000 triangles, the indirect lane 250 and 500.
        const std::uint64_t instances = indirect ? c->liveCount : c->capacity;
        ++(indirect ? s.indirectDraws : s.directDraws);
        s.submitted += instances;
        ++r.draws;
        r.instances += instances;
        r.triangles += instances * (per_particle / 3);
    }
    // Culled emitters take part in this choice too, since their lane was noted before the view
    // test. With no drawable emitter the lane is reported as direct.
    s.lane = any_direct && any_indirect ? kParticleLaneMixed
             : any_indirect             ? kParticleLaneIndirect
                                        : kParticleLaneDirect;
}

// Turns what the recording noted into lasting state. It must run once the work is really
// submitted: run earlier, a dropped frame would clear resets that the device never saw.
void commitRecordedEmitterResets(HostParticleEmitter* const* batch, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count && batch != nullptr; ++i) {
        HostParticleEmitter* emitter = batch[i];
        PfxComputePipelineConfig* c = emitter == nullptr ? nullptr : emitter->computeConfig;
        if (c != nullptr && c->recordedDispatch == kRecordedBusy) {
            // A busy dispatch may have put new particles into the buffers, so the settling starts
            // over.
            c->quietDispatches = 0;
            c->quietSeconds = 0.0F;
        } else if (c != nullptr && c->recordedDispatch == kRecordedQuiet) {
            // A quiet dispatch under another lifetime starts the count again: the stateless
            // programs write the lifetime into every slot.
            if (differs(c->recordedLifetime, c->quietLifetime)) {
                c->quietLifetime = c->recordedLifetime;
                c->quietDispatches = 0;
                c->quietSeconds = 0.0F;
            }
            // Stops at the largest value, because wrapping to zero would make a settled emitter
            // look as if it had never had a quiet dispatch.
            if (c->quietDispatches < 0xFFFFFFFFU) ++c->quietDispatches;
            // A zero, negative or NaN step adds nothing, so the sum cannot run backwards or be
            // spoiled.
            if (c->recordedDelta > 0.0F) c->quietSeconds += c->recordedDelta;
        }
        // Keeps the same recording from being counted a second time.
        if (c != nullptr) c->recordedDispatch = kRecordedNone;
        if (emitter == nullptr || emitter->pendingReset == 0) continue;
        // Clears the flag for emitters of the whole batch without asking whether they were
        // dispatched. That holds because the schedule dispatches an emitter with a waiting reset
        // whatever the view.
        emitter->pendingReset = 0;
        emitter->committedControlMask = emitter->controlMask;
        emitterVisibilityCommitReset(emitter);
    }
}

// Reads the counts that the compute work left in the mapped blocks, so it must wait until the
// device has completed that work. Programs that do not compact have no count and report their
// whole capacity as live.
void collectCompletedParticleSubmission(HostParticleEmitter* const* batch, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count && batch != nullptr; ++i) {
        PfxComputePipelineConfig* c = batch[i] == nullptr ? nullptr : batch[i]->computeConfig;
        if (c == nullptr) continue;
        if (c->compacts != 0 && c->controlWords != nullptr) {
            c->liveCount = c->controlWords[kControlInstances];
            c->rejectCount = c->controlWords[kControlRejects];
        } else {
            c->liveCount = c->capacity;
            c->rejectCount = 0;
        }
    }
}

// ---- The pass.

ParticlePass* createParticlePass(const RendererDeviceServices* services) {
    // The services are borrowed, not owned, and must outlive the pass.
    if (services == nullptr) return nullptr;
    auto* pass = new (std::nothrow) ParticlePass{};
    if (pass != nullptr) pass->services = services;
    return pass;
}

void destroyParticlePass(ParticlePass* pass) {
    // Frees the pass alone; the emitters and the command buffer it refers to belong to others.
    delete pass;
}

// Caps a long time step: with a maximum of 0.1, a step of 0.5 becomes 0.1 and one of 0.05 stays. A
// maximum that is zero, negative or NaN switches the cap off, and a NaN step is passed through,
// because the comparisons are written to fail on NaN.
double harness_particle_delta(double deltaSeconds, double maxStep) {
    if (!(maxStep > 0.0) || !(deltaSeconds > maxStep)) return deltaSeconds;
    return maxStep;
}

// Starts a frame and needs the idle state, so the previous frame must have been collected or
// cancelled. On a failed recording the state stays idle and the call may be repeated.
bool particlePassPrepare(ParticlePass* pass, HostParticleEmitter* const* batch, std::uint32_t count,
                         float deltaSeconds, GpuFrameTimer* timer, ParticleSubmissionStats* stats) {
    if (pass == nullptr || pass->state != kParticleIdle) return false;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    // The camera the graphics drew with last frame has been moved for this one by now.
    RenderClipVolume volume{};
    // The pass keeps only a pointer to the camera, which must therefore stay alive between frames.
    // Before the first graphics recording there is none, and no emitter is left out for being out
    // of view.
    if (pass->camera != nullptr) renderCameraClipVolumeBuild(&volume, pass->camera);
    if (!recordComputeCommandBuffer(batch, count, deltaSeconds, timer, stats, &cb,
                                    pass->camera != nullptr ? &volume : nullptr))
        return false;
    // The pointers are copied so that the later stages see the same emitters even if the caller
    // reuses its array. The recording has already refused a count above the capacity of this
    // array.
    std::copy_n(batch, count, pass->batch);
    pass->batchCount = count;
    pass->computeCommandBuffer = cb;
    pass->state = kParticlePrepared;
    return true;
}

VkCommandBuffer particlePassComputeCommandBuffer(const ParticlePass* pass) {
    // Null also comes back in the prepared state when no emitter needed simulating, so it means
    // nothing to submit and not necessarily an error.
    return pass == nullptr || pass->state != kParticlePrepared ? VK_NULL_HANDLE
                                                               : pass->computeCommandBuffer;
}

bool particlePassRecordGraphics(ParticlePass* pass, VkCommandBuffer primary,
                                const HostCamera* camera, ParticleSubmissionStats* stats,
                                ParticleDrawResult* result) {
    // Needed after prepare even when there is no compute work, because the later steps accept only
    // the state set here.
    if (pass == nullptr || pass->state != kParticlePrepared) return false;
    recordParticleGraphics(result, primary, pass->batch, pass->batchCount, camera, stats);
    pass->camera = camera;
    pass->state = kParticleGraphicsRecorded;
    return true;
}

// To be called once the submission has gone through, since it settles the resets and quiet counts
// for good.
bool particlePassMarkSubmitted(ParticlePass* pass) {
    if (pass == nullptr || pass->state != kParticleGraphicsRecorded) return false;
    pass->state = kParticleSubmitted;
    commitRecordedEmitterResets(pass->batch, pass->batchCount);
    return true;
}

// Ends the frame after the device has finished it, which is what lets the next prepare reuse the
// command buffer and the descriptor sets.
bool particlePassCollectCompleted(ParticlePass* pass) {
    if (pass == nullptr || pass->state != kParticleSubmitted) return false;
    collectCompletedParticleSubmission(pass->batch, pass->batchCount);
    pass->batchCount = 0;
    pass->computeCommandBuffer = VK_NULL_HANDLE;
    pass->state = kParticleIdle;
    return true;
}

// Drops a frame from any stage. Before submission the resets are still pending and the next
// recording repeats them; after it they have been committed, and only the reading back of live
// counts is skipped. The camera is kept for the next view test.
void particlePassCancelFrame(ParticlePass* pass) {
    if (pass == nullptr || pass->state == kParticleIdle) return;
    pass->batchCount = 0;
    pass->computeCommandBuffer = VK_NULL_HANDLE;
    pass->state = kParticleIdle;
}

}  // namespace drav_native
