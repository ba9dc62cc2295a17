/*
 * Builds, shares and frees the GPU side of models: buffers, material images and descriptor sets.
 * Records built from a file or from data live in a registry that counts references by key, while
 * their images live in a second table that shares equal uploads between records. Resident records
 * wrap buffers and a material set held by an outside owner, carry their own count and never enter
 * the registry. Release and destroy therefore try the resident path first and fall back to the
 * ordinary one. Creation fills buffers, then the base material, then skins, and bounds come last.
 */
#include "renderer/renderresources.h"

#include "image/image_files.h"
#include "launch/settings.h"
#include "renderer/model_promotion.h"

#include "drav_native/content/host_sha256.h"
#include "gpu/device.h"
#include "gpu/memory_ledger.h"
#include "gpu/resources.h"
#include "gpu/textures.h"
#include "renderer/frame_context.h"
#include "renderer/level_of_detail.h"
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/primary_pass.h"
#include "renderer/renderer_context.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace drav_native {

namespace {

constexpr const char* kSource = "engine/native/src/render/renderresources";
// Highest count that may still be raised. At 2147483646 one more reference is granted, giving
// 2147483647, the largest 32-bit signed value; the next request is refused, so the increment never
// overflows.
constexpr std::int32_t kMaxCacheReferences = 2147483646;
// Size of the buffer for the text key of the image cache, terminator included. A longer key makes
// the upload fail instead of being cut, since two cut keys could match for different images.
constexpr std::size_t kCacheKeyLimit = 160;
// Skins beyond the base material. They fill material sets 1 to 4, after the base in set 0.
constexpr std::size_t kMaxSkins = 4;
// Number of trace lines printed before tracing stops itself; event 4097 prints a rejection and is
// the last output.
constexpr std::uint64_t kMaxTraceEvents = 4096;
constexpr std::uint32_t kMaxMorphLinks = 65536;

// One uploaded image and the number of material slots that hold it. An entry is created with a
// count of 1 and is erased when its last reference is released, so a stored count stays at 1 or
// more.
struct CacheEntry {
    ImageAllocation* image;
    std::int32_t referenceCount;
};

// Function-local statics: the tables outlive every static destructor that might release into them.
std::unordered_map<std::string, RenderResourcesEntry>& registry() {
    static auto* map = new std::unordered_map<std::string, RenderResourcesEntry>();
    return *map;
}

// Keyed by device, profile, size and content digest; tryUploadImageMemory builds the key. Pointers
// to entries stay valid when the map grows, which cache_entry_of relies on.
std::unordered_map<std::string, CacheEntry>& cache() {
    static auto* map = new std::unordered_map<std::string, CacheEntry>();
    return *map;
}

// Gate for GPU work here. Without a device a record can still be created and destroyed, but it
// then holds only model data and bounds.
bool has_device(const renderer_context* context) {
    return context != nullptr && context->device_context != nullptr &&
           context->device_context->device != VK_NULL_HANDLE;
}

// Returns an array the caller must free with delete[], or null when allocation fails. The extra
// byte carries the terminator. The text itself must not be null.
char* copy_text(const char* text) {
    const std::size_t length = std::strlen(text);
    auto* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

// Finds an entry by image pointer with a linear scan, because the map is keyed by content and not
// by address. Null means the image is not held by the cache.
CacheEntry* cache_entry_of(const ImageAllocation* image) {
    if (image == nullptr) return nullptr;
    for (auto& [key, entry] : cache()) {
        if (entry.image == image) return &entry;
    }
    return nullptr;
}

// A further reference to a base-material image; null when it is not shareable.
ImageAllocation* share_image(ImageAllocation* image) {
    CacheEntry* entry = cache_entry_of(image);
    if (entry == nullptr || entry->referenceCount < 1 ||
        entry->referenceCount > kMaxCacheReferences) {
        return nullptr;
    }
    ++entry->referenceCount;
    return image;
}

// Fixes the slot order used throughout: 0 base colour, 1 normal, 2 metal-roughness, 3 emissive.
// Any other number also lands on emissive, so callers loop strictly over 0 to 3.
ImageAllocation** set_slot(RenderMaterialSet& set, int slot) {
    switch (slot) {
        case 0:
            return &set.baseColor;
        case 1:
            return &set.normal;
        case 2:
            return &set.metalRoughness;
        default:
            return &set.emissive;
    }
}

// Reads through all four images and the vertex buffer without checks, so callers write a set only
// after each slot is filled and the vertex buffer exists. The views go out in slot order, and the
// vertex buffer is bound alongside them, which is why it is created with storage usage as well.
void write_material_set(renderer_context* context, const RenderResources* resources,
                        const RenderMaterialSet& set) {
    const VkImageView views[4] = {set.baseColor->view, set.normal->view, set.metalRoughness->view,
                                  set.emissive->view};
    updateBasicPipelineSamplerDescriptorSets(context->device_context->device, set.descriptorSet,
                                             views, context->sampler,
                                             resources->vertexBuffer->buffer, 4);
}

// Uses stat, which follows symbolic links, so a link to a directory counts as one. A path that
// cannot be examined counts as not a directory.
bool is_directory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Reads and uploads one skin image; null when it cannot be read or uploaded.
ImageAllocation* upload_skin_image(renderer_context* context, const std::string& path,
                                   std::uint32_t profile) {
    ImageData image{};
    if (!readImageDataByPath(path.c_str(), &image)) return nullptr;
    ImageAllocation* uploaded = nullptr;
    // The upload leaves its output untouched on some failures and null on others, so the result is
    // forced to null here. The decoded pixels are freed either way.
    if (!tryUploadImageMemory(context, &image, profile, &uploaded)) uploaded = nullptr;
    delete[] image.pixels;
    return uploaded;
}

// One allocation that holds the public record and everything it points at: the view, both buffer
// pairs and the key text. base.resident points back to this struct, which is how resident_of gets
// from a RenderResources to the count. Deleting it frees all of these at once, so none of them may
// be deleted separately.
struct ResidentRenderResources {
    RenderResources base;
    ModelPromotionRenderView view;
    BufferAllocation vertexPair;
    BufferAllocation indexPair;
    char keyText[16];
    std::uint64_t referenceCount;
    // Opaque holder of the borrowed GPU objects. It is retained once when the record is created
    // and released once when referenceCount reaches zero, however many references came and went
    // between.
    void* owner;
    void (*release)(void*);
};
// The same constant is reported to callers as the record's size and used as the minimum they must
// offer, so the struct may not outgrow it.
static_assert(sizeof(ResidentRenderResources) <= kResidentRenderResourcesBytes);

// Null for ordinary records, whose resident field is empty. The retain and release functions use
// this to tell the two kinds apart.
ResidentRenderResources* resident_of(RenderResources* resources) {
    if (resources == nullptr || resources->resident == nullptr) return nullptr;
    return static_cast<ResidentRenderResources*>(resources->resident);
}

// Rejects NaN, infinities and inverted boxes. Equal minimum and maximum pass, so a flat model is
// accepted: min.y = max.y = 0 is fine, min.y = 1 with max.y = 0 is not.
bool finite_bounds(const ModelNodeBounds& b) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(b.min[i]) || !std::isfinite(b.max[i]) || b.min[i] > b.max[i]) {
            return false;
        }
    }
    return true;
}

// Adapts the typed retain to the void pointer signature that the frame context takes; the returned
// status is dropped.
void retain_frame_resource(void* resource) {
    retainResidentRenderResources(static_cast<RenderResources*>(resource));
}

void release_frame_resource(void* resource) {
    releaseResidentRenderResources(static_cast<RenderResources*>(resource));
}

}  // namespace

// Both buffers must exist. A model created without indices has a null indexBuffer and so is
// reported as not ready here, although its creation succeeded.
bool render_resources_buffers_ready(const RenderResources* resources) {
    return resources != nullptr && resources->vertexBuffer != nullptr &&
           resources->vertexBuffer->buffer != VK_NULL_HANDLE && resources->indexBuffer != nullptr &&
           resources->indexBuffer->buffer != VK_NULL_HANDLE;
}

// Tests the index against the count in use and also against the array's capacity, so a wrong count
// cannot lead to a read past materialSets.
bool render_resources_material_set_ready(const RenderResources* resources, std::int32_t index) {
    return resources != nullptr && index >= 0 && index < resources->materialSetCount &&
           index < kRenderMaterialSetCapacity &&
           resources->materialSets[index].descriptorSet != VK_NULL_HANDLE;
}

// Gives resident and ordinary records one common shape. A stored renderView wins; otherwise the
// view is derived from modelData. On success the material points into data the record refers to
// and may be null for a renderView without one. On failure the output is reset to its defaults,
// unless it was null itself.
bool render_resources_geometry(const RenderResources* resources, RenderResourcesGeometry* out) {
    if (out == nullptr) return false;
    *out = RenderResourcesGeometry{};
    if (resources == nullptr) return false;
    if (resources->renderView != nullptr) {
        out->view = *resources->renderView;
        out->material = resources->renderView->material != nullptr
                            ? &resources->renderView->material->material
                            : nullptr;
        return true;
    }
    if (resources->modelData != nullptr) {
        out->view = render_view_from_model_data(resources->modelData);
        out->material = &resources->modelData->material;
        return true;
    }
    return false;
}

// ---- Trace.

void traceRenderResourceLifetime(const char* event, const char* key) {
    // The setting is read once, on the first call; changing it later has no effect in this
    // process.
    static const bool enabled = [] {
        return host_settings().on(setting_id::render_resource_trace);
    }();
    static std::uint64_t numbered = 0;
    static bool stopped = false;
    if (!enabled || stopped || numbered > kMaxTraceEvents) return;
    const std::uint64_t sequence = ++numbered;
    const char* shown_key = key == nullptr ? "" : key;
    const std::size_t length = std::strlen(shown_key);
    // A key with a line break would split one event over two lines, and a very long one would
    // swamp the log, so either ends the trace for good. The same branch handles the step past the
    // limit: sequences 1 to 4096 print normally and 4097 prints the rejection.
    if (length >= 1024 || std::strpbrk(shown_key, "\r\n") != nullptr ||
        sequence == kMaxTraceEvents + 1) {
        std::printf("[render-resource-trace] rejected sequence=%zu\n",
                    static_cast<std::size_t>(sequence));
        stopped = true;
    } else {
        std::printf("[render-resource-trace] sequence=%zu event=%s key=%s\n",
                    static_cast<std::size_t>(sequence), event == nullptr ? "" : event, shown_key);
    }
    // Flushes after each event so the lines up to a crash are not lost in the buffer.
    std::fflush(stdout);
}

// ---- Registry.

RenderResourcesEntry* getRenderResources(const char* key) {
    // Looks up without taking a reference. Callers that keep the record raise referenceCount
    // themselves.
    if (key == nullptr) return nullptr;
    auto found = registry().find(key);
    return found == registry().end() ? nullptr : &found->second;
}

void addRenderResources(const char* key, RenderResources* resources) {
    if (key == nullptr) return;
    // Enters the record with a count of 1. try_emplace leaves an existing entry for the key as it
    // is, and the event is traced only for a real insertion.
    if (registry().try_emplace(key, RenderResourcesEntry{resources, 1}).second) {
        traceRenderResourceLifetime("create", key);
    }
}

// Forgets the entry whatever its count, and does not free the record;
// release_render_resources_reference does that separately.
void deleteRenderResources(const char* key) {
    if (key == nullptr) return;
    auto found = registry().find(key);
    if (found == registry().end()) return;
    // Traced before the erase because the text belongs to the map node being removed.
    traceRenderResourceLifetime("retire", found->first.c_str());
    registry().erase(found);
}

std::uint32_t getRenderResourceEntryCount() {
    return static_cast<std::uint32_t>(registry().size());
}

// Sums the counts of registry entries only. With two models held 3 times and once, the result is
// 4; resident records keep their own counts and are not included.
std::uint64_t getRenderResourceReferenceCount() {
    std::uint64_t total = 0;
    for (const auto& [key, entry] : registry())
        total += static_cast<std::uint64_t>(entry.referenceCount);
    return total;
}

// Drops one reference. A resident record handles its own count and ends the call; otherwise the
// registry entry for the key is used. With a count of 2 the first call leaves 1, and the second
// removes the entry and queues the destruction. A record that is not registered is left alone.
void release_render_resources_reference(renderer_context* context, RenderResources* resources) {
    if (resources == nullptr || releaseResidentRenderResources(resources)) return;
    RenderResourcesEntry* entry = getRenderResources(resources->key);
    if (entry == nullptr) return;
    if (entry->referenceCount > 1) {
        --entry->referenceCount;
        return;
    }
    // The entry goes at once, while the record lives on until the frame is done. A request for the
    // same key in between then builds a new record instead of picking up one that is about to be
    // destroyed.
    deleteRenderResources(resources->key);
    // The frame submitted last may still draw with it: its buffers, images and material sets go
    // once that frame has completed.
    renderer_device_services_defer_release(
        has_device(context) ? context->device_services : nullptr,
        [](void* owner, void* record) {
            destroyRenderResources(static_cast<renderer_context*>(owner),
                                   static_cast<RenderResources*>(record));
        },
        context, resources);
}

// Computes ownBounds over all vertices and points bounds at the boxes of the model data. When the
// data has no node boxes, ownBounds becomes its single one, so bounds is non-null whenever model
// data exists. For vertices (0,0,0) and (2,-1,3) the box runs from (0,-1,0) to (2,0,3). The
// returned pointer is borrowed and dies with the model data.
ModelNodeBounds* resolveRenderResourceBounds(RenderResources* resources) {
    if (resources == nullptr) return nullptr;
    ModelData* data = resources->modelData;
    resources->ownBounds = ModelNodeBounds{};
    resources->hasOwnBounds = 0;
    if (data != nullptr && data->vertices != nullptr && data->vertexCount >= 1) {
        // Seeded from the first vertex and not from zero, since a zero start would stretch the box
        // to the origin for models that lie away from it.
        ModelNodeBounds box{};
        for (int i = 0; i < 3; ++i) {
            box.min[i] = data->vertices[0].position[i];
            box.max[i] = data->vertices[0].position[i];
        }
        for (std::uint64_t v = 1; v < data->vertexCount; ++v) {
            for (int i = 0; i < 3; ++i) {
                box.min[i] = std::min(box.min[i], data->vertices[v].position[i]);
                box.max[i] = std::max(box.max[i], data->vertices[v].position[i]);
            }
        }
        resources->ownBounds = box;
        resources->hasOwnBounds = 1;
    }
    if (data == nullptr) {
        resources->bounds = nullptr;
        resources->boundsCount = 0;
        return nullptr;
    }
    if (data->nodeBoundsCount == 0) {
        // The model data owns its node bounds and frees them with delete[].
        auto* box = new ModelNodeBounds[1]{resources->ownBounds};
        delete[] data->nodeBounds;
        data->nodeBounds = box;
        data->nodeBoundsCount = 1;
    }
    resources->bounds = data->nodeBounds;
    resources->boundsCount = static_cast<std::int32_t>(data->nodeBoundsCount);
    return resources->bounds;
}

// Takes ownership of modelData in all cases: it is stored in the record or destroyed on failure. A
// null skinRoot skips skins. With a device, vertices and all four base images are required and any
// failure returns null; without a device or model data the record is registered with no GPU
// objects.
RenderResources* createNewRenderResources(renderer_context* context, const char* key,
                                          ModelData* modelData, const char* skinRoot) {
    if (key == nullptr) {
        destroyModelData(modelData);
        return nullptr;
    }
    auto* resources = new (std::nothrow) RenderResources{};
    char* key_copy = resources == nullptr ? nullptr : copy_text(key);
    if (key_copy == nullptr) {
        delete resources;
        destroyModelData(modelData);
        return nullptr;
    }
    resources->key = key_copy;
    resources->modelData = modelData;
    if (has_device(context) && modelData != nullptr) {
        VulkanDeviceContext* device = context->device_context;
        bool ok = false;
        auto* vertex = new (std::nothrow) BufferAllocation{};
        // Stored before the upload is tried, so the cleanup in destroyRenderResources reaches it
        // when a later step fails.
        resources->vertexBuffer = vertex;
        if (vertex != nullptr && modelData->vertices != nullptr && modelData->vertexCount != 0) {
            ok = tryCreateNamedStagedBufferMemory(
                device, context->command_pool, vertex, modelData->vertexCount * sizeof(ModelVertex),
                VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, modelData->vertices, "model-vertex-buffer",
                kLifetimeScene);
        }
        // Indices are optional: when there are none, ok stays true and indexBuffer stays null.
        if (ok && modelData->indices != nullptr && modelData->indexCount != 0) {
            auto* index = new (std::nothrow) BufferAllocation{};
            resources->indexBuffer = index;
            ok = index != nullptr &&
                 tryCreateNamedStagedBufferMemory(
                     device, context->command_pool, index,
                     modelData->indexCount * sizeof(std::uint32_t),
                     VK_BUFFER_USAGE_INDEX_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                     modelData->indices, "model-index-buffer", kLifetimeScene);
        }
        if (ok) {
            // Set before the images are uploaded, because destroyRenderResources walks only
            // materialSetCount sets. If slot 2 fails, slots 0 and 1 are then still released and
            // the null ones are skipped.
            resources->materialSetCount = 1;
            // One profile per slot, in set_slot order. loadSkins uses the same number for the same
            // kind of image, so identical pixels find the same cache entry.
            static constexpr std::uint32_t kProfiles[4] = {1, 2, 3, 1};
            RenderMaterialSet& base = resources->materialSets[0];
            for (int slot = 0; slot < 4 && ok; ++slot) {
                ok = tryUploadImageMemory(context, modelData->images[slot], kProfiles[slot],
                                          set_slot(base, slot));
            }
            if (!ok) {
                logErrorImpl("Failed to upload base material images", kSource, __LINE__);
            } else if (primaryPassAllocateMaterialDescriptorSet(context->primary_pass,
                                                                &base.descriptorSet) != 0) {
                base.descriptorSet = VK_NULL_HANDLE;
                logErrorImpl("Failed to allocate material descriptor set", kSource, __LINE__);
                ok = false;
            } else {
                // Written only now, with four images, the vertex buffer and a descriptor set all
                // in place. Skins follow because they borrow images from this set when their own
                // are absent.
                write_material_set(context, resources, base);
                if (skinRoot != nullptr) loadSkins(context, resources, skinRoot);
            }
        }
        if (!ok) {
            destroyRenderResources(context, resources);
            return nullptr;
        }
    }
    // Runs before registration, so a record found through the registry already has its bounds.
    resolveRenderResourceBounds(resources);
    addRenderResources(key, resources);
    return resources;
}

// The path doubles as the registry key, so a second request for the same text only adds a
// reference and does not touch the disk. Two spellings of one file, such as "a/m" and "./a/m",
// count as separate models.
RenderResources* createRenderResourcesFromFile(renderer_context* context, const char* path) {
    if (path == nullptr) return nullptr;
    if (RenderResourcesEntry* entry = getRenderResources(path)) {
        ++entry->referenceCount;
        return entry->resources;
    }
    auto loaded = loadModelData(path);
    if (!loaded) {
        // A broken model is a failed creation, not the end of the process: callers refuse the
        // frame or keep the tier empty.
        std::FILE* stream =
            loaded.error().stream == ModelLoadStream::standard_output ? stdout : stderr;
        std::fputs(loaded.error().message.c_str(), stream);
        std::fflush(stream);
        return nullptr;
    }
    char* skin_root = extractDirectoryPath(path);
    // The new record owns the model data from here on. A null skin_root, left by a failed
    // allocation, merely means no skins.
    RenderResources* resources = createNewRenderResources(context, path, *loaded, skin_root);
    delete[] skin_root;
    return resources;
}

RenderResources* createRenderResourcesFromData(renderer_context* context, const char* key,
                                               ModelData* modelData) {
    if (RenderResourcesEntry* entry = getRenderResources(key)) {
        ++entry->referenceCount;
        return entry->resources;
    }
    // A null key also arrives here, since the lookup finds nothing for it; creation then destroys
    // the data and returns null.
    return createNewRenderResources(context, key, modelData, nullptr);
}

// Frees an ordinary record immediately, so no frame may still be using it;
// release_render_resources_reference defers the call for that reason. For a resident record it
// drops one reference and stops, because that record's buffers are borrowed and its key was not
// allocated by copy_text. It does not touch the registry.
void destroyRenderResources(renderer_context* context, RenderResources* resources) {
    if (resources == nullptr || releaseResidentRenderResources(resources)) return;
    if (has_device(context)) {
        VulkanDeviceContext* device = context->device_context;
        if (resources->indexBuffer != nullptr) destroyBufferMemory(device, resources->indexBuffer);
        if (resources->vertexBuffer != nullptr)
            destroyBufferMemory(device, resources->vertexBuffer);
        for (std::int32_t i = 0; i < resources->materialSetCount; ++i) {
            RenderMaterialSet& set = resources->materialSets[i];
            if (set.descriptorSet != VK_NULL_HANDLE &&
                primaryPassReleaseMaterialDescriptorSet(context->primary_pass,
                                                        &set.descriptorSet) != 0) {
                logErrorImpl("Failed to release material descriptor set", kSource, __LINE__);
            }
            for (int slot = 0; slot < 4; ++slot) {
                // Lowers the image's shared count; the image itself goes only when no other set or
                // record holds it. Null slots are ignored.
                releaseImageMemory(device->device, *set_slot(set, slot));
                *set_slot(set, slot) = nullptr;
            }
        }
    }
    delete resources->indexBuffer;
    delete resources->vertexBuffer;
    destroyModelData(resources->modelData);
    delete[] resources->key;
    delete resources;
}

// ---- Image cache.

bool tryUploadImageMemory(renderer_context* context, const ImageData* imageData,
                          std::uint32_t profile, ImageAllocation** image) {
    if (image == nullptr) return false;
    if (imageData == nullptr || imageData->pixels == nullptr || imageData->byteSize == 0 ||
        imageData->width < 1 || imageData->height < 1 || !has_device(context)) {
        return false;
    }
    char digest[kImageIdentityBytes] = {};
    // A ready identity text saves hashing the pixels. Only kImageIdentityBytes - 1 bytes are
    // copied, so the zeroed last byte still ends the string.
    if (imageData->identity[0] != '\0') {
        std::memcpy(digest, imageData->identity, kImageIdentityBytes - 1);
    } else {
        networkSha256Hex(imageData->pixels, imageData->byteSize, digest);
    }
    char key[kCacheKeyLimit];
    // Device and profile are part of the key because an image belongs to one device and is built
    // for one profile. The same 64x64 pixels requested with profiles 1 and 2 give two entries.
    const int written = std::snprintf(key, sizeof(key), "%p:%u:%dx%d:%zu:%s",
                                      static_cast<void*>(context->device_context->device), profile,
                                      imageData->width, imageData->height,
                                      static_cast<std::size_t>(imageData->byteSize), digest);
    if (written < 0 || static_cast<std::size_t>(written) >= kCacheKeyLimit) return false;
    auto found = cache().find(key);
    if (found != cache().end()) {
        CacheEntry& entry = found->second;
        if (entry.referenceCount < 1 || entry.referenceCount > kMaxCacheReferences ||
            entry.image == nullptr) {
            return false;
        }
        ++entry.referenceCount;
        *image = entry.image;
        return true;
    }
    auto* uploaded = new (std::nothrow) ImageAllocation{};
    if (uploaded == nullptr) return false;
    if (!imageDataToTextureImageMemory(context, imageData, uploaded, profile)) {
        delete uploaded;
        *image = nullptr;
        return false;
    }
    // Cached only after a successful upload, so a failure leaves no entry behind and the next
    // request tries again.
    cache().emplace(key, CacheEntry{uploaded, 1});
    *image = uploaded;
    return true;
}

// Drops one reference to a cached image: from 3 the count goes to 2 and the image stays, from 1
// the entry is erased and the image destroyed. An image the cache does not know has a single
// holder and is destroyed directly. Null does nothing.
void releaseImageMemory(VkDevice device, ImageAllocation* image) {
    if (image == nullptr) return;
    for (auto it = cache().begin(); it != cache().end(); ++it) {
        if (it->second.image != image) continue;
        if (it->second.referenceCount > 1) {
            --it->second.referenceCount;
            return;
        }
        cache().erase(it);
        destroyImageMemory(device, image);
        return;
    }
    destroyImageMemory(device, image);
}

std::uint64_t get_image_memory_cache_entry_count() {
    return cache().size();
}

std::int32_t get_image_memory_reference_count(const ImageAllocation* image) {
    const CacheEntry* entry = cache_entry_of(image);
    return entry == nullptr ? 0 : entry->referenceCount;
}

// ---- Skins.

int compareSkinDirectoryNames(const char* a, const char* b) {
    auto parse = [](const char* text, long long* value) {
        if (text == nullptr || *text == '\0') return false;
        // strtoll sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure. Digits too large for the type are then treated as text.
        errno = 0;
        char* end = nullptr;
        *value = std::strtoll(text, &end, 10);
        return errno == 0 && end != text && *end == '\0';
    };
    long long x = 0;
    long long y = 0;
    if (parse(a, &x) && parse(b, &y) && x != y) return x < y ? -1 : 1;
    return std::strcmp(a, b);
}

// Returns the part before the last slash, to be freed with delete[]. "models/a.glb" gives
// "models", "a.glb" gives ".", and "/a.glb" gives an empty string, to which loadSkins appends
// "/skins" and so still gets a path at the root.
char* extractDirectoryPath(const char* path) {
    if (path == nullptr) return nullptr;
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return copy_text(".");
    const std::size_t length = static_cast<std::size_t>(slash - path);
    auto* copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, path, length);
    copy[length] = '\0';
    return copy;
}

// Adds one material set per subdirectory of "skins", after the base in set 0, which must be
// complete. A missing folder leaves the record with its base alone. Images a skin lacks are shared
// from the base, so each skin still owns one reference per slot and is released like any other
// set.
void loadSkins(renderer_context* context, RenderResources* resources, const char* directory) {
    if (resources == nullptr || directory == nullptr) return;
    const std::string folder = std::string(directory) + "/skins";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> kept;
    std::size_t ignored = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (!is_directory(folder + "/" + entry->d_name)) continue;
        if (kept.size() < kMaxSkins) {
            kept.emplace_back(entry->d_name);
        } else {
            ++ignored;
        }
    }
    closedir(dir);
    // readdir promises no order, so the names are sorted to decide which skin gets which set.
    // Directories "10", "1" and "2" become sets 3, 1 and 2.
    std::sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
        return compareSkinDirectoryNames(a.c_str(), b.c_str()) < 0;
    });
    const RenderMaterialSet base = resources->materialSets[0];
    // Next free set, and at the end the total count. It starts at 1 for the base.
    std::int32_t loaded = 1;
    for (const std::string& name : kept) {
        RenderMaterialSet& set = resources->materialSets[loaded];
        const std::string skin = folder + "/" + name;
        // An unreadable base colour shares the base material's, as a failed upload does.
        set.baseColor = upload_skin_image(context, skin + "/base.png", 1);
        if (set.baseColor == nullptr) set.baseColor = share_image(base.baseColor);
        struct Optional {
            const char* file;
            std::uint32_t profile;
            ImageAllocation* RenderMaterialSet::*slot;
        };
        static constexpr Optional kOptional[] = {
            {"/metalrough.png", 3, &RenderMaterialSet::metalRoughness},
            {"/normal.png", 2, &RenderMaterialSet::normal},
            {"/emissive.png", 1, &RenderMaterialSet::emissive}};
        for (const Optional& o : kOptional) {
            const std::string path = skin + o.file;
            ImageAllocation* image =
                is_file(path) ? upload_skin_image(context, path, o.profile) : nullptr;
            // Sharing raises the count of the base image, so destroying the record later releases
            // it once for the base and once for each skin that borrowed it.
            set.*o.slot = image != nullptr ? image : share_image(base.*o.slot);
        }
        bool allocated = has_device(context) && primaryPassAllocateMaterialDescriptorSet(
                                                    context->primary_pass, &set.descriptorSet) == 0;
        // A descriptor set was obtained but an image is missing. It is handed back because
        // write_material_set needs all four.
        if (allocated && (set.baseColor == nullptr || set.normal == nullptr ||
                          set.metalRoughness == nullptr || set.emissive == nullptr)) {
            primaryPassReleaseMaterialDescriptorSet(context->primary_pass, &set.descriptorSet);
            allocated = false;
        }
        if (!allocated) {
            // Keep the skins already filled; this one and the rest are left out.
            logErrorImpl("Failed to allocate fragment descriptor set", kSource, __LINE__);
            const VkDevice device = has_device(context) ? context->device_context->device : nullptr;
            for (int slot = 0; slot < 4; ++slot) {
                // This set lies outside the final materialSetCount, so destroyRenderResources
                // would not visit it; its references must be returned here.
                releaseImageMemory(device, *set_slot(set, slot));
                *set_slot(set, slot) = nullptr;
            }
            set.descriptorSet = VK_NULL_HANDLE;
            break;
        }
        write_material_set(context, resources, set);
        ++loaded;
    }
    // Covers just the filled sets. With two skins loaded and the third failing, the count is 3.
    resources->materialSetCount = loaded;
    if (ignored != 0) {
        std::fprintf(stderr,
                     "Ignoring %zu skins for %s; capacity is %d including the base material\n",
                     ignored, resources->key, kRenderMaterialSetCapacity);
    }
}

// ---- Resident records.

std::uint64_t residentRenderResourcesBytes() {
    return kResidentRenderResourcesBytes;
}

// Wraps GPU objects that the owner keeps alive, without uploading anything. It checks that binding
// and view describe the same model, then returns a record with one reference. Null means a refused
// argument or a failed allocation, and in that case retain has not been called.
RenderResources* createResidentRenderResources(const ModelPromotionDrawBinding* binding,
                                               const ModelPromotionRenderView* view,
                                               const ModelNodeBounds* bounds, std::uint64_t bytes,
                                               void* owner, void (*retain)(void*),
                                               void (*release)(void*)) {
    if (bytes < kResidentRenderResourcesBytes || binding == nullptr || view == nullptr ||
        owner == nullptr || retain == nullptr || release == nullptr) {
        return nullptr;
    }
    // Counts and pointers must agree: a non-zero cluster or range count needs its array, and the
    // index count and material must be the same in binding and view, as drawing reads from both.
    if (binding->vertexBuffer == nullptr || binding->indexBuffer == nullptr ||
        binding->materialSet == nullptr || binding->material == nullptr ||
        binding->indexCount == 0 || binding->indexCount != view->indexCount ||
        binding->morphLinkCount > kMaxMorphLinks || view->vertexCount == 0 ||
        view->material != binding->material ||
        (view->metadata.visibilityClusterCount != 0 &&
         view->metadata.visibilityClusters == nullptr) ||
        (view->metadata.componentRangeCount != 0 && view->metadata.componentRanges == nullptr)) {
        return nullptr;
    }
    // Bounds are optional; without them hasOwnBounds stays unset.
    if (bounds != nullptr && !finite_bounds(*bounds)) return nullptr;
    auto* record = new (std::nothrow) ResidentRenderResources{};
    if (record == nullptr) return nullptr;
    // Fifteen bytes with the terminator, which fits the 16-byte field. The key is the same for
    // each resident record, so it does not identify one.
    std::memcpy(record->keyText, "resident-model", sizeof("resident-model"));
    record->view = *view;
    // The second member stays null, as the record only borrows the buffer and has no memory of its
    // own to free.
    record->vertexPair = BufferAllocation{binding->vertexBuffer, VK_NULL_HANDLE};
    record->indexPair = BufferAllocation{binding->indexBuffer, VK_NULL_HANDLE};
    record->referenceCount = 1;
    record->owner = owner;
    record->release = release;
    RenderResources& base = record->base;
    // From here the public part points into its own allocation, so the struct must not be copied
    // or moved.
    base.key = record->keyText;
    base.resident = record;
    base.renderView = &record->view;
    base.vertexBuffer = &record->vertexPair;
    base.indexBuffer = &record->indexPair;
    base.morphLinkCount = binding->morphLinkCount;
    base.materialSets[0].descriptorSet = binding->materialSet;
    base.materialSetCount = 1;
    if (bounds != nullptr) {
        base.ownBounds = *bounds;
        base.hasOwnBounds = 1;
    }
    // Called last, after the steps that can fail, so each retain is matched by the release made
    // when the count reaches zero.
    retain(owner);
    return &record->base;
}

// Returns false for ordinary records and when the count is at its maximum, where one more would
// wrap to zero.
bool retainResidentRenderResources(RenderResources* resources) {
    ResidentRenderResources* record = resident_of(resources);
    if (record == nullptr || record->referenceCount == std::numeric_limits<std::uint64_t>::max()) {
        return false;
    }
    ++record->referenceCount;
    return true;
}

// The result says whether the record was resident, not whether it was freed. Callers such as
// destroyRenderResources stop on true, since the pointer may be gone by then.
bool releaseResidentRenderResources(RenderResources* resources) {
    ResidentRenderResources* record = resident_of(resources);
    if (record == nullptr) return false;
    if (--record->referenceCount == 0) {
        // Owner and callback are copied out first, because the callback runs after the record has
        // been deleted.
        void* owner = record->owner;
        void (*release)(void*) = record->release;
        delete record;
        release(owner);
    }
    return true;
}

// Keeps a resident record alive for a frame by giving the frame its retain and release functions.
// Ordinary records need no pin, since their destruction is deferred until the frame completes, so
// they return true at once.
bool pinResidentRenderResources(FrameContext* frame, RenderResources* resources) {
    if (resources == nullptr) return false;
    if (resources->resident == nullptr) return true;
    return frameContextRetainResource(frame, resources, &retain_frame_resource,
                                      &release_frame_resource);
}

std::uint64_t resident_render_resources_references(const RenderResources* resources) {
    const ResidentRenderResources* record = resident_of(const_cast<RenderResources*>(resources));
    return record == nullptr ? 0 : record->referenceCount;
}

void resident_render_resources_set_references(RenderResources* resources,
                                              std::uint64_t references) {
    if (ResidentRenderResources* record = resident_of(resources))
        record->referenceCount = references;
}

// Status 0 is success, 2 means the offered size is too small or the record could not be made, and
// 3 means a missing argument or a promotion that gave no binding, view or bounds. Once the output
// pointer is known to be valid it is cleared, so later failures leave null in it.
std::uint32_t resident_render_create(void* promotionDevice, void* promotion,
                                     std::uint64_t allocationBytes, void* owner,
                                     void (*retain)(void*), void (*release)(void*), void** out) {
    if (out == nullptr) return 3;
    *out = nullptr;
    if (owner == nullptr || retain == nullptr || release == nullptr) return 3;
    if (allocationBytes < kResidentRenderResourcesBytes) return 2;
    const auto* device = static_cast<const ModelPromotionDevice*>(promotionDevice);
    const auto* held = static_cast<const ModelPromotion*>(promotion);
    ModelPromotionDrawBinding binding{};
    ModelPromotionRenderView view{};
    ModelNodeBounds bounds{};
    if (!modelPromotionDrawBinding(device, held, &binding) ||
        !modelPromotionRenderView(device, held, &view) ||
        !modelPromotionRenderBounds(device, held, &bounds)) {
        return 3;
    }
    RenderResources* record = createResidentRenderResources(
        &binding, &view, &bounds, allocationBytes, owner, retain, release);
    if (record == nullptr) return 2;
    *out = record;
    return 0;
}

// Returns 0 when a reference was added and 1 when not.
std::uint32_t resident_render_retain(void* resources) {
    return retainResidentRenderResources(static_cast<RenderResources*>(resources)) ? 0 : 1;
}

// The sense is the reverse of resident_render_retain: 1 means a reference was dropped, 0 that the
// record was null or not resident.
std::uint32_t resident_render_release(void* resources) {
    return releaseResidentRenderResources(static_cast<RenderResources*>(resources)) ? 1 : 0;
}

// Stricter than pinResidentRenderResources: an ordinary record is refused with 1 here, while that
// function accepts it without a pin.
std::uint32_t resident_render_pin(FrameContext* frame, void* resources) {
    auto* record = static_cast<RenderResources*>(resources);
    if (record == nullptr || record->resident == nullptr) return 1;
    return pinResidentRenderResources(frame, record) ? 0 : 1;
}

namespace {

std::uint64_t table_allocation_bytes(const drav_entry_abi::RawResidentRenderTableV1*) {
    return kResidentRenderResourcesBytes;
}

std::uint32_t table_create(const drav_entry_abi::RawResidentRenderTableV1*, void* device,
                           void* promotion, std::uint64_t bytes, void* owner,
                           drav_entry_abi::ResidencyCallbackV1 retain,
                           drav_entry_abi::ResidencyCallbackV1 release, void** out) {
    return resident_render_create(device, promotion, bytes, owner, retain, release, out);
}

// The slot returns nothing, so a refused retain goes unreported to the caller.
void table_retain(void* resources) {
    resident_render_retain(resources);
}

void table_release(void* resources) {
    resident_render_release(resources);
}

// The binary slot carries no frame: frame pins are taken by the renderer itself
// (pinResidentRenderResources) while it records the frame, so the product's pin holds nothing.
void table_pin(void*) {}

// Entries are positional and must keep the order of the struct's members. The size in the header
// follows the struct through sizeof.
constexpr drav_entry_abi::RawResidentRenderTableV1 kResidentTable{
    {1, sizeof(drav_entry_abi::RawResidentRenderTableV1)},
    &table_allocation_bytes,
    &table_create,
    &table_retain,
    &table_release,
    &table_pin};

}  // namespace

}  // namespace drav_native

// C linkage gives the symbol a plain name to look up. The table is constant with static storage,
// so the pointer stays valid and must not be freed.
extern "C" const drav_entry_abi::RawResidentRenderTableV1* dravResidentRenderApiV1() {
    return &drav_native::kResidentTable;
}
