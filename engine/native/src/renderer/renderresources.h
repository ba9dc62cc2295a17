#pragma once
// Render resources: the record every mesh is drawn from (device buffers of one model, up to five
// material sets of four textures with their descriptor sets, the CPU model it came from, and the
// bounds used for culling), and the two ways it comes into being:
// - registered records, built on the main thread from a model file or from model data, shared
//   by key through a process-wide registry with one reference count per key; their textures are
//   shared through an image cache keyed by device, profile, size and the image's identity;
// - resident records, which wrap a model the product's residency promoted to the device, carry
//   their own reference count and are never registered.
// Main thread only; the registry, the cache and the trace counter are unlocked.

#include "drav_native/host/vulkan_handles.h"
#include "model/model_data.h"
#include "renderer/model_promotion_records.h"

#include <drav_entry_abi/residency_records_v1.h>
#include <vulkan/vulkan_core.h>

#include <cstdint>

namespace drav_native {

struct renderer_context;
struct FrameContext;
struct ImageAllocation;

inline constexpr std::int32_t kRenderMaterialSetCapacity = 5;
inline constexpr std::uint64_t kResidentRenderResourcesBytes = 464;

// Bindings 0 to 3 of the material descriptor set, in this order.
struct RenderMaterialSet {
    ImageAllocation* baseColor;       // profile 1
    ImageAllocation* normal;          // profile 2
    ImageAllocation* metalRoughness;  // profile 3
    ImageAllocation* emissive;        // profile 1
    VkDescriptorSet descriptorSet;
};

struct RenderResources {
    const char* key;       // owned by registered records; "resident-model" inline in resident ones
    ModelData* modelData;  // owned; null in resident records
    const ModelPromotionRenderView* renderView;  // resident records: their own copy
    void* resident;                              // resident records: the record itself
    BufferAllocation* vertexBuffer;
    BufferAllocation* indexBuffer;  // may be null
    std::uint32_t morphLinkCount;
    RenderMaterialSet materialSets[kRenderMaterialSetCapacity];  // 0 base, 1 to 4 skins
    std::int32_t materialSetCount;  // 0 while the record has no device objects
    ModelNodeBounds* bounds;        // not owned: the model data's node bounds
    std::int32_t boundsCount;
    ModelNodeBounds ownBounds;
    std::uint8_t hasOwnBounds;
};

// What the renderers draw from a record: the range view, the 48 bytes of material constants and
// the blend flag.
struct RenderResourcesGeometry {
    ModelPromotionRenderView view;
    const ModelMaterial* material;
};
// False for a null record or one with neither a render view nor model data.
bool render_resources_geometry(const RenderResources* resources, RenderResourcesGeometry* out);
// The vertex and index buffers exist on the device (false for null resources).
bool render_resources_buffers_ready(const RenderResources* resources);
// Material set `index` has its descriptor set (false outside the set count or the capacity).
bool render_resources_material_set_ready(const RenderResources* resources, std::int32_t index);

// ---- Registered records.

// Null on failure; a malformed model file prints its message and registers nothing.
RenderResources* createRenderResourcesFromFile(renderer_context* context, const char* path);
// Takes the model data unless the key is already registered (then it is left untouched).
RenderResources* createRenderResourcesFromData(renderer_context* context, const char* key,
                                               ModelData* modelData);
RenderResources* createNewRenderResources(renderer_context* context, const char* key,
                                          ModelData* modelData, const char* skinRoot);
// A resident record drops one reference; a registered one is destroyed with its model data.
void destroyRenderResources(renderer_context* context, RenderResources* resources);
ModelNodeBounds* resolveRenderResourceBounds(RenderResources* resources);

struct RenderResourcesEntry {
    RenderResources* resources;
    std::int32_t referenceCount;
};
// The registry entry of a key (byte-exact), or null.
RenderResourcesEntry* getRenderResources(const char* key);
void addRenderResources(const char* key, RenderResources* resources);
void deleteRenderResources(const char* key);
std::uint32_t getRenderResourceEntryCount();
std::uint64_t getRenderResourceReferenceCount();

// How every holder (entity, attachment, baked terrain, emitter) lets go of a record.
void release_render_resources_reference(renderer_context* context, RenderResources* resources);

// The shared texture cache.
bool tryUploadImageMemory(renderer_context* context, const ImageData* imageData,
                          std::uint32_t profile, ImageAllocation** image);
void releaseImageMemory(VkDevice device, ImageAllocation* image);
std::uint64_t get_image_memory_cache_entry_count();
// The users of a cached image; 0 when it is not cached.
std::int32_t get_image_memory_reference_count(const ImageAllocation* image);

void loadSkins(renderer_context* context, RenderResources* resources, const char* directory);
int compareSkinDirectoryNames(const char* a, const char* b);
// A new[] copy cut at the last "/", or "." without one; null for null.
char* extractDirectoryPath(const char* path);

// "create" or "retire" of a registered key, when DRAV_RENDER_RESOURCE_TRACE is exactly "1".
void traceRenderResourceLifetime(const char* event, const char* key);

// ---- Resident records.

std::uint64_t residentRenderResourcesBytes();
RenderResources* createResidentRenderResources(const ModelPromotionDrawBinding* binding,
                                               const ModelPromotionRenderView* view,
                                               const ModelNodeBounds* bounds, std::uint64_t bytes,
                                               void* owner, void (*retain)(void*),
                                               void (*release)(void*));
bool retainResidentRenderResources(RenderResources* resources);
// True when the record is resident (a reference was dropped).
bool releaseResidentRenderResources(RenderResources* resources);
// Holds a resident record until the frame completes; true for a record that needs no pin.
bool pinResidentRenderResources(FrameContext* frame, RenderResources* resources);
// Tests only: the count of a resident record (0 for others).
std::uint64_t resident_render_resources_references(const RenderResources* resources);
void resident_render_resources_set_references(RenderResources* resources, std::uint64_t references);

// The table's slots with their results: create 0, 2 or 3; retain 0 or 1; release 1 or 0;
// pin 0 or 1.
std::uint32_t resident_render_create(void* promotionDevice, void* promotion,
                                     std::uint64_t allocationBytes, void* owner,
                                     void (*retain)(void*), void (*release)(void*), void** out);
std::uint32_t resident_render_retain(void* resources);
std::uint32_t resident_render_release(void* resources);
std::uint32_t resident_render_pin(FrameContext* frame, void* resources);

}  // namespace drav_native

extern "C" const drav_entry_abi::RawResidentRenderTableV1* dravResidentRenderApiV1();
