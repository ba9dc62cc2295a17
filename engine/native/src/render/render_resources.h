#pragma once
// The render resources record as the renderers read it: the buffers of one model, its material
// descriptor sets per skin, its material constants and the mesh's index ranges (component groups
// and visibility clusters with their local bounds). The residency and registry work that fills
// these records arrives with the model owners; until then tests and the host build them by hand.

#include <vulkan/vulkan_core.h>

#include <cstdint>

namespace drav_native {

struct ModelComponentRange;
struct ModelVisibilityCluster;
struct FrameContext;

inline constexpr std::uint32_t kRenderMaterialSetCapacity = 5;

// Replacement geometry (baked terrain, generated meshes) takes precedence over the mesh.
struct RenderReplacementGeometry {
    std::uint8_t present;
    std::uint8_t blended;
    std::uint64_t indexCount;
    float materialConstants[12];
};

struct RenderMeshView {
    std::uint64_t indexCount;
    float materialConstants[12];
    std::uint8_t blended;
    const ModelComponentRange* componentRanges;
    std::uint64_t componentRangeCount;
    const ModelVisibilityCluster* visibilityClusters;
    std::uint64_t visibilityClusterCount;
};

struct RenderResources {
    const char* key;
    RenderReplacementGeometry replacement;
    std::uint8_t hasMesh;
    RenderMeshView mesh;
    VkBuffer vertexBuffer;
    VkBuffer indexBuffer;
    VkDescriptorSet materialSets[kRenderMaterialSetCapacity];
    std::int32_t materialSetCount;
    std::uint32_t morphLinkCount;
    float ownBounds[6];  // min x, y, z, max x, y, z
    std::uint8_t hasOwnBounds;
    void* resident;  // set for resources the residency system promoted
};

// One index range of a mesh, as the range queries answer it.
struct RenderMeshRange {
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
    const float* localBounds;  // min x, y, z, max x, y, z; null without bounds
    std::uint8_t hasBounds;
    std::uint8_t component;  // 1 for a component group
    std::uint32_t componentBit;
};

bool renderMeshCanSubmitWholeComponentSet(const RenderMeshView* mesh, std::uint64_t mask);
std::uint64_t renderMeshRangeCountWithOverride(const RenderMeshView* mesh, bool useOverride);
bool renderMeshRangeAtWithOverride(const RenderMeshView* mesh, std::uint64_t index,
                                   bool useOverride, std::uint32_t overrideFirst,
                                   std::uint32_t overrideCount, RenderMeshRange* out);
bool renderClusterRangeEnabled(const RenderMeshRange* range, std::uint64_t mask);

// Resources without a residency handle need no pin; resident ones wait for the residency owner.
bool pinResidentRenderResources(FrameContext* frame, const RenderResources* resources);

}  // namespace drav_native
