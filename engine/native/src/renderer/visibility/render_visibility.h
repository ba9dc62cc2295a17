#pragma once
// Clip volumes and the visible-entity list. A clip volume is six normalised planes taken from a
// view-projection matrix (the camera's, the shadow light's); the tests lean towards keeping:
// whatever cannot be tested is kept and a sphere is dropped only when it lies wholly outside one
// plane by more than a margin. The visible-entity list is the frame's bounded filter of the
// bridge's entity view against the camera's volume, with the statistics the frame loop reports.
// All arithmetic is single precision; main thread only.

#include <cstdint>

namespace drav_native {

struct HostCamera;
struct RenderEntity;
template <typename T>
struct BridgeView;

struct RenderClipVolume {
    float planes[6][4];  // a·x + b·y + c·z + d ≥ 0 inside; (a, b, c) unit length when valid
    std::uint8_t valid;  // a volume that is not valid lets every test pass
};

struct RenderVisibleEntityList {
    RenderEntity** entities = nullptr;  // owned, `capacity` references
    std::uint64_t count = 0;
    std::uint64_t capacity = 0;
    std::uint64_t capacityRejects = 0;
    // The visibility statistics, copied as one block into the frame's performance record.
    std::uint64_t candidates = 0;
    std::uint64_t visible = 0;
    std::uint64_t frustumCulled = 0;
    std::uint64_t alwaysVisible = 0;
    std::uint64_t capacitySnapshot = 0;
    std::uint64_t capacityRejectsSnapshot = 0;
    std::uint8_t culling = 0;
};

// Depth range 0..1 when `zeroToOneDepth` (near plane r2), else −1..1 (near plane r3 + r2).
bool renderClipVolumeBuild(RenderClipVolume* volume, const float viewProjection[16],
                           bool zeroToOneDepth);
// Projection × view of the camera, depth −1..1; a missing camera leaves the volume cleared.
bool renderCameraClipVolumeBuild(RenderClipVolume* volume, const HostCamera* camera);
bool renderEntityWorldBoundingSphere(const RenderEntity* entity, float centre[3], float* radius);
bool renderSphereIntersectsClipVolume(const RenderClipVolume* volume, const float centre[3],
                                      float radius);
// Whether a local box (min x, y, z, max x, y, z) under a transform meets the volume.
bool renderLocalAabbIntersectsClipVolume(const RenderClipVolume* volume, const float bounds[6],
                                         const float transform[16]);
// `conservative` (may be null) is set when nothing could be tested and the entity was kept.
bool renderEntityIntersectsClipVolume(const RenderClipVolume* volume, const RenderEntity* entity,
                                      bool* conservative);
// The value of "DRAV_RENDER_MESH_CULLING": only exactly "off" and "0" switch culling off.
bool renderMeshCullingEnabledForMode(const char* mode);

bool renderVisibleEntityListInitialize(RenderVisibleEntityList* list, std::uint64_t capacity,
                                       bool cullingEnabled);
// Non-zero on success; 0 when refused (a missing list or view, a negative count, no array, or
// more references than the capacity).
std::uint8_t renderVisibleEntityListBuild(RenderVisibleEntityList* list,
                                          const BridgeView<RenderEntity*>* view,
                                          const HostCamera* camera);
void renderVisibleEntityListDestroy(RenderVisibleEntityList* list);

}  // namespace drav_native
