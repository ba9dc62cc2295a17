#pragma once
// The render entity as the submission plans read it and the camera clip volume. The entity owner
// (creation, setters, physics) and the culling owner complete these in place; until then the clip
// tests answer conservatively.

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

struct RenderClipVolume {
    float planes[6][4];
    std::uint8_t valid;
};

// The clip builders leave the volume invalid (answering 0) until camera culling arrives; every
// test against an invalid volume answers inside.
bool renderCameraClipVolumeBuild(RenderClipVolume* volume, const HostCamera* camera);
bool renderClipVolumeBuild(RenderClipVolume* volume, const float viewProjection[16],
                           bool zeroToOneDepth);
// Whether a local box (min x, y, z, max x, y, z) under a transform meets the volume.
bool renderLocalAabbIntersectsClipVolume(const RenderClipVolume* volume, const float bounds[6],
                                         const float transform[16]);
bool renderEntityIntersectsClipVolume(const RenderClipVolume* volume, const RenderEntity* entity,
                                      bool* conservative);
bool renderEntityWorldBoundingSphere(const RenderEntity* entity, float centre[3], float* radius);

}  // namespace drav_native
