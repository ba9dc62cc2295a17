#pragma once
// The render entity as the submission plans read it, the level-of-detail decision and names, the
// render-item traversal over a visible-entity list, and the camera clip volume. The entity owner
// (creation, setters, physics) and the culling and LOD owners complete these in place; until then
// the clip tests answer conservatively and the LOD selection keeps every entity at full detail.

#include <cstdint>

namespace drav_native {

struct HostCamera;
struct RenderResources;

inline constexpr std::uint32_t kRenderAttachmentSlots = 4;
inline constexpr std::uint32_t kRenderVisibleEntityCapacity = 8192;

struct RenderAttachment {
    std::uint8_t active;
    RenderResources* resources;
    float offset[3];
    float forward[3];
    float up[3];
    float spinAxis[3];
    float spinAngle;
    float worldMatrix[16];
};

struct RenderEmissiveGroups {
    std::uint8_t present;
    float vector[4];
    std::uint16_t groupValue;
    float value;
};

struct RenderSurfaceReveal {
    std::uint8_t present;
    float vector[4];
    float pair[2];
};

struct RenderEntity {
    float alpha;
    float surfaceTreatment[8];  // [7] is the treatment kind, 0 to 5
    float proceduralMaterial[4];
    float proceduralTerrain[3];
    std::uint32_t proceduralTerrainMode;
    float debugColor[4];
    std::uint32_t effectKind;
    float effectVector[4];
    float effectPair[2];
    RenderEmissiveGroups emissiveGroups;
    RenderSurfaceReveal surfaceReveal;
    float lodDither;
    std::uint32_t morphTarget;  // 1-based, 0 none
    float morphWeight;
    float modelMatrix[16];  // column-major
    RenderResources* renderResourcesFull;
    RenderResources* renderResourcesReduced;
    RenderResources* renderResourcesCoarse;
    RenderAttachment attachments[kRenderAttachmentSlots];
    std::int32_t skinIndex;
    std::uint32_t lodClass;
    std::uint32_t lastLodTier;
    std::uint64_t lodGeneration;
    std::uint8_t lodStateValid;
    std::uint64_t renderComponentMask;
    std::uint8_t indexRangeSet;
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
};

struct RenderVisibleEntityList {
    RenderEntity** entities;
    std::uint32_t count;
    std::uint32_t capacity;
    std::uint32_t culling;
};

enum RenderLodTier : std::uint32_t {
    kRenderLodFull = 0,
    kRenderLodReduced = 1,
    kRenderLodCoarse = 2
};

struct RenderLodDecision {
    std::uint32_t tier;
    float distance;
    float nearThreshold;
    float farThreshold;
    std::uint8_t state[2];
    std::uint8_t transition;
    std::uint8_t hysteresisRetain;
    std::uint8_t forcedFull;
    std::uint8_t fallback;
    std::uint8_t componentCulled;
    std::uint8_t reserved[5];
};
static_assert(sizeof(RenderLodDecision) == 28);

const char* renderLodClassName(std::uint32_t lodClass);
const char* renderLodTierName(std::uint32_t tier);
bool renderLodTierCullsComponent(std::uint32_t lodClass, std::uint32_t tier);
std::uint32_t renderLodShadowResourceTier(std::uint32_t lodClass, std::uint32_t tier);
// Full tier, no flags, until distance-based selection arrives.
void renderLodSelect(RenderLodDecision* out, std::uint32_t lodClass, const HostCamera* camera,
                     const float centre[3], float radius, std::uint32_t previousTier,
                     bool previousValid);

// 0 degenerate (not finite or |det| <= 1e-6), 1 positive, 2 negative (mirrored).
std::uint32_t classifyRenderTransformWinding(const float transform[16]);

struct RenderItem {
    RenderEntity* entity;
    RenderResources* resources;
    const float* transform;
    std::uint32_t position;
    std::uint32_t subIndex;
    std::uint64_t key;            // position * 5 + sub-index
    std::int32_t attachmentSlot;  // -1 for the main item
    std::uint8_t attachment;
};

struct RenderItemTraversal {
    RenderEntity* const* entities;
    std::uint32_t count;
    std::uint32_t position;
    std::uint32_t subIndex;  // 0 main, 1 to 4 attachment slots 0 to 3
};

bool renderItemTraversalInitialize(RenderItemTraversal* traversal, RenderEntity* const* entities,
                                   std::uint32_t count);
bool renderItemTraversalNext(RenderItemTraversal* traversal, RenderItem* item);

struct RenderClipVolume {
    float planes[6][4];
    std::uint8_t valid;
};

struct RenderMeshRange;

// The clip builders leave the volume invalid (answering 0) until camera culling arrives; every
// test against an invalid volume answers inside.
bool renderCameraClipVolumeBuild(RenderClipVolume* volume, const HostCamera* camera);
bool renderClipVolumeBuild(RenderClipVolume* volume, const float viewProjection[16],
                           bool zeroToOneDepth);
bool renderClusterRangeIntersectsClipVolume(const RenderMeshRange* range,
                                            const RenderClipVolume* volume,
                                            const float transform[16]);
bool renderEntityIntersectsClipVolume(const RenderClipVolume* volume, const RenderEntity* entity,
                                      bool* conservative);
bool renderEntityWorldBoundingSphere(const RenderEntity* entity, float centre[3], float* radius);

}  // namespace drav_native
