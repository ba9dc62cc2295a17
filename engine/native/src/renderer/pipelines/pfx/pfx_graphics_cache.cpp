/*
 * Shares particle pipelines and texture descriptor sets between emitters by counting references. A
 * caller first acquires a pipeline entry, then material slots inside it, and releases them in the
 * opposite order, because an entry keeps its last reference while a slot is live. Acquiring looks
 * for a live match first and otherwise fills a free place in a fixed array. Handles are pointers
 * into those arrays, so they stay valid while their object is live and dangle once the cache is
 * destroyed. Reference totals are recomputed from the arrays, while counts of live objects are
 * adjusted step by step.
 */
#include "renderer/pipelines/pfx/pfx_graphics_cache.h"

#include "gpu/memory_ledger.h"
#include "renderer/render_quality.h"
#include "renderer/renderer_context.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace drav_native {

namespace {

// Totals over the caches of all contexts, kept outside the cache so they can still be read after
// one is deleted. Each change to a cache's live count needs the matching change here.
std::uint64_t live_caches = 0;
std::uint64_t live_pipelines = 0;
std::uint64_t live_materials = 0;

// The entry keeps its own copy, so the caller's string may go away after the acquisition. The
// extra byte carries the terminator; null means the allocation failed.
char* copy_path(const char* path) {
    const std::size_t length = std::strlen(path);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) std::memcpy(copy, path, length + 1);
    return copy;
}

// Sums the references afresh instead of adjusting them, so the totals cannot drift from the
// entries. Two live pipelines with 3 and 2 references give pipelineReferences 5. Call it after a
// reference count changes.
void recount(PfxGraphicsCache* cache) {
    PfxGraphicsCacheStats& s = cache->stats;
    s.pipelineReferences = 0;
    s.materialReferences = 0;
    for (const PfxGraphicsPipelineEntry& entry : cache->entries) {
        if (entry.live == 0) continue;
        s.pipelineReferences += entry.references;
        for (const PfxGraphicsMaterialSlot& slot : entry.materials)
            if (slot.live != 0) s.materialReferences += slot.references;
    }
}

// Leaves the entry zeroed, which also marks it free. It does not destroy the config or release
// material sets, so that has to happen first or their handles are lost.
void clear_entry(PfxGraphicsPipelineEntry& entry) {
    delete[] entry.vertexPath;
    delete[] entry.fragmentPath;
    entry = PfxGraphicsPipelineEntry{};
}

// Creates the cache on first use, zeroed so that no entry is live. Null means the allocation
// failed, and a later call tries again.
PfxGraphicsCache* cache_of(renderer_context* context) {
    if (context->pfx_cache == nullptr) {
        context->pfx_cache = new (std::nothrow) PfxGraphicsCache{};
        if (context->pfx_cache == nullptr) {
            std::fputs("Failed to allocate the particle graphics cache\n", stderr);
            return nullptr;
        }
        ++live_caches;
    }
    return context->pfx_cache;
}

// A range test on the address alone. Callers make it before reading entry->live, so a pointer from
// outside this cache is not dereferenced; with no cache the answer is false.
bool owns(const PfxGraphicsCache* cache, const PfxGraphicsPipelineEntry* entry) {
    return cache != nullptr && entry >= cache->entries &&
           entry < cache->entries + kPfxCachePipelineCapacity;
}

}  // namespace

// The result is both part of the cache key and the value handed to plume shaders. A null policy
// counts as plumes off.
std::uint32_t pfx_plume_quality_for_policy(const RenderQualityPolicy* policy) {
    if (policy == nullptr || policy->plume_enabled == 0) return 0;
    return policy->tier == kRenderQualityUltra ? 2 : 1;
}

// Returns a counted handle that the caller must give back through releasePfxGraphicsPipeline. Null
// means a missing argument, a full cache or entry, or a failed creation; no reference is taken
// then.
PfxGraphicsPipelineEntry* acquirePfxGraphicsPipeline(renderer_context* context,
                                                     const char* vertex_path,
                                                     const char* fragment_path,
                                                     std::uint32_t vertex_layout,
                                                     std::uint32_t additive) {
    if (context == nullptr || vertex_path == nullptr || fragment_path == nullptr ||
        context->device_services == nullptr) {
        return nullptr;
    }
    PfxGraphicsCache* cache = cache_of(context);
    if (cache == nullptr) return nullptr;
    PfxGraphicsCacheStats& s = cache->stats;
    // Read at each acquisition, so after a quality change new emitters get another entry while
    // existing holders keep the pipeline they have.
    const std::uint32_t plume = pfx_plume_quality_for_policy(&context->quality);
    for (PfxGraphicsPipelineEntry& entry : cache->entries) {
        // The live test must come first: a free entry has null paths, which strcmp must not be
        // given.
        if (entry.live == 0 || std::strcmp(entry.vertexPath, vertex_path) != 0 ||
            std::strcmp(entry.fragmentPath, fragment_path) != 0 ||
            entry.vertexLayout != vertex_layout || entry.additive != additive ||
            entry.plumeQuality != plume) {
            continue;
        }
        // The 256th reference is granted and the 257th refused. The search stops here, so a full
        // entry does not lead to a second one with the same key.
        if (entry.references >= kPfxPipelineEmitterCapacity) {
            ++s.capacityRejects;
            std::fprintf(stderr,
                         "Particle graphics pipeline emitter capacity exceeded (%d): %s + %s\n",
                         static_cast<int>(kPfxPipelineEmitterCapacity), vertex_path, fragment_path);
            return nullptr;
        }
        ++entry.references;
        ++s.pipelineHits;
        recount(cache);
        return &entry;
    }
    // Free places are looked for only after the whole array has been searched, since a match may
    // sit behind a gap left by an earlier release.
    PfxGraphicsPipelineEntry* free_entry = nullptr;
    for (PfxGraphicsPipelineEntry& entry : cache->entries) {
        if (entry.live == 0) {
            free_entry = &entry;
            break;
        }
    }
    if (free_entry == nullptr) {
        ++s.capacityRejects;
        std::fprintf(stderr, "Particle graphics pipeline cache capacity exceeded (%d)\n",
                     static_cast<int>(kPfxCachePipelineCapacity));
        return nullptr;
    }
    PfxGraphicsPipelineEntry& entry = *free_entry;
    entry.vertexPath = copy_path(vertex_path);
    entry.fragmentPath = copy_path(fragment_path);
    // Either copy can fail alone; clear_entry then frees the other, as delete[] on null does
    // nothing.
    if (entry.vertexPath == nullptr || entry.fragmentPath == nullptr) {
        std::fputs("Failed to copy particle graphics shader paths\n", stderr);
        clear_entry(entry);
        return nullptr;
    }
    // The 1 by 1 fallback does not affect drawing, because the pipeline takes its viewport and
    // scissor dynamically.
    entry.config = createPfxPipelineConfig(
        context->device_context,
        context->swapchain == nullptr ? VkExtent2D{1, 1} : context->swapchain->extent,
        primaryPassRenderPass(context->primary_pass), vertex_path, fragment_path, vertex_layout,
        additive, plume);
    if (entry.config == nullptr) {
        clear_entry(entry);
        return nullptr;
    }
    entry.vertexLayout = vertex_layout;
    entry.additive = additive;
    entry.plumeQuality = plume;
    entry.references = 1;
    // Set only once creation has succeeded, so the failure returns above leave the entry free for
    // the next call.
    entry.live = 1;
    ++s.pipelineMisses;
    ++s.livePipelines;
    ++live_pipelines;
    if (s.livePipelines > s.peakPipelines) s.peakPipelines = s.livePipelines;
    recount(cache);
    return &entry;
}

const PipelineConfig* getPfxGraphicsPipelineConfig(const PfxGraphicsPipelineEntry* entry) {
    return entry == nullptr || entry->live == 0 ? nullptr : entry->config;
}

// Drops one reference and destroys the pipeline with the last one. Null, foreign or no longer live
// entries are ignored, and the handle is then left as it was.
void releasePfxGraphicsPipeline(renderer_context* context, PfxGraphicsPipelineEntry** handle) {
    if (context == nullptr || handle == nullptr || *handle == nullptr) return;
    PfxGraphicsCache* cache = context->pfx_cache;
    PfxGraphicsPipelineEntry* entry = *handle;
    if (!owns(cache, entry) || entry->live == 0) return;
    if (entry->references > 0) --entry->references;
    if (entry->references == 0) {
        // A live material still holds a set from this entry's pool, so the last reference is put
        // back and the handle kept; the caller can release the materials and try again.
        for (const PfxGraphicsMaterialSlot& slot : entry->materials) {
            if (slot.live == 0) continue;
            std::fputs("Particle graphics pipeline released with live materials\n", stderr);
            entry->references = 1;
            recount(cache);
            return;
        }
        // The config goes before clear_entry, which would otherwise wipe the only pointer to it.
        destroyPipelineConfig(context->device_context, entry->config);
        clear_entry(*entry);
        --cache->stats.livePipelines;
        --live_pipelines;
    }
    *handle = nullptr;
    recount(cache);
}

// Slots belong to one entry, so the same view and sampler under two pipelines take two descriptor
// sets. The key is the pair of handles; the slot does not own either, and both must outlive its
// use.
PfxGraphicsMaterialSlot* acquirePfxGraphicsMaterial(renderer_context* context,
                                                    PfxGraphicsPipelineEntry* entry,
                                                    VkImageView view, VkSampler sampler) {
    if (context == nullptr || !owns(context->pfx_cache, entry) || entry->live == 0 ||
        entry->config == nullptr || view == VK_NULL_HANDLE || sampler == VK_NULL_HANDLE) {
        return nullptr;
    }
    PfxGraphicsCache* cache = context->pfx_cache;
    PfxGraphicsCacheStats& s = cache->stats;
    for (PfxGraphicsMaterialSlot& slot : entry->materials) {
        if (slot.live != 0 && slot.view == view && slot.sampler == sampler) {
            ++slot.references;
            ++s.materialHits;
            recount(cache);
            return &slot;
        }
    }
    // A second pass, for the same reason as with pipelines: taking a gap at slot 0 at once could
    // duplicate a match in slot 1.
    for (PfxGraphicsMaterialSlot& slot : entry->materials) {
        if (slot.live != 0) continue;
        VkDevice device = context->device_context->device;
        // Layout 1 is the fragment stage's image sampler. The set comes from this entry's own
        // pool, so it must be released to that same pool.
        if (allocateDescriptorSet(device, entry->config->descriptorPool,
                                  entry->config->setLayouts[1], &slot.set) != VK_SUCCESS) {
            // Zeroed again so that nothing written to slot.set by the failed call remains.
            slot = PfxGraphicsMaterialSlot{};
            std::fputs("Failed to allocate shared particle material descriptor set\n", stderr);
            return nullptr;
        }
        updatePfxFragmentDescriptorSet(device, slot.set, view, sampler);
        slot.view = view;
        slot.sampler = sampler;
        slot.references = 1;
        slot.live = 1;
        ++s.materialMisses;
        ++s.liveMaterials;
        ++live_materials;
        if (s.liveMaterials > s.peakMaterials) s.peakMaterials = s.liveMaterials;
        recount(cache);
        return &slot;
    }
    ++s.capacityRejects;
    std::fprintf(stderr, "Particle graphics material capacity exceeded (%d) for %s + %s\n",
                 static_cast<int>(kPfxCacheMaterialCapacity), entry->vertexPath,
                 entry->fragmentPath);
    return nullptr;
}

VkDescriptorSet getPfxGraphicsMaterialDescriptorSet(const PfxGraphicsMaterialSlot* slot) {
    return slot == nullptr || slot->live == 0 ? VK_NULL_HANDLE : slot->set;
}

// The entry must be the one the slot was acquired from, since it supplies the pool. The caller
// must make sure the GPU has finished with the set before the last release.
void releasePfxGraphicsMaterial(renderer_context* context, PfxGraphicsPipelineEntry* entry,
                                PfxGraphicsMaterialSlot** handle) {
    if (context == nullptr || handle == nullptr || *handle == nullptr ||
        !owns(context->pfx_cache, entry) || entry->live == 0) {
        return;
    }
    PfxGraphicsMaterialSlot* slot = *handle;
    // Rejects a slot of another entry before its live field is read.
    if (slot < entry->materials || slot >= entry->materials + kPfxCacheMaterialCapacity ||
        slot->live == 0) {
        return;
    }
    if (slot->references > 0) --slot->references;
    if (slot->references == 0) {
        if (releaseDescriptorSet(context->device_context->device, entry->config->descriptorPool,
                                 &slot->set) != VK_SUCCESS) {
            std::fputs("Failed to release shared particle material descriptor set\n", stderr);
            // The set still exists, so the slot stays live with one reference and the handle is
            // kept, which allows another attempt.
            slot->references = 1;
            return;
        }
        *slot = PfxGraphicsMaterialSlot{};
        --context->pfx_cache->stats.liveMaterials;
        --live_materials;
    }
    *handle = nullptr;
    recount(context->pfx_cache);
}

// Tears down whatever is left, referenced or not; remaining references are only reported.
// Outstanding entry and slot handles point into the deleted cache afterwards. A later acquisition
// on the same context would create a new cache.
void destroyPfxGraphicsCache(renderer_context* context) {
    if (context == nullptr || context->pfx_cache == nullptr) return;
    PfxGraphicsCache* cache = context->pfx_cache;
    for (PfxGraphicsPipelineEntry& entry : cache->entries) {
        if (entry.live == 0) continue;
        if (entry.references > 0) {
            std::fprintf(stderr,
                         "Destroying particle graphics pipeline with %zu live emitter references: "
                         "%s + %s\n",
                         static_cast<std::size_t>(entry.references), entry.vertexPath,
                         entry.fragmentPath);
        }
        for (PfxGraphicsMaterialSlot& slot : entry.materials) {
            if (slot.live == 0) continue;
            // The sets go back while their pool's config still exists. A failure is reported but
            // does not stop the teardown.
            if (releaseDescriptorSet(context->device_context->device, entry.config->descriptorPool,
                                     &slot.set) != VK_SUCCESS) {
                std::fputs("Failed to release particle material during cache shutdown\n", stderr);
            }
            --live_materials;
        }
        destroyPipelineConfig(context->device_context, entry.config);
        clear_entry(entry);
        --live_pipelines;
    }
    delete cache;
    context->pfx_cache = nullptr;
    --live_caches;
}

// Copies a snapshot and does not create a cache just to answer.
void getPfxGraphicsCacheStats(const renderer_context* context, PfxGraphicsCacheStats* out) {
    if (out == nullptr) return;
    *out = context == nullptr || context->pfx_cache == nullptr ? PfxGraphicsCacheStats{}
                                                               : context->pfx_cache->stats;
}

// Rises with a context's first acquisition even if that acquisition then fails, because the cache
// itself remains.
std::uint64_t getLivePfxGraphicsCacheCount() {
    return live_caches;
}
std::uint64_t getLivePfxGraphicsPipelineCount() {
    return live_pipelines;
}
std::uint64_t getLivePfxGraphicsMaterialCount() {
    return live_materials;
}

}  // namespace drav_native
