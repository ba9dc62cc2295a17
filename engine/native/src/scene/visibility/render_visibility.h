#pragma once
// Render entities against clip volumes (renderer/visibility/clip_volume.h), and the
// visible-entity list: the frame's bounded filter of the bridge's entity view against the
// camera's volume, with the statistics the frame loop reports. The tests lean towards keeping, as
// the volume's do. All arithmetic is single precision; main thread only.

#include "renderer/visibility/clip_volume.h"

#include <cstdint>

namespace drav_native {

struct HostCamera;
struct RenderEntity;
template <typename T>
struct BridgeView;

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

bool renderEntityWorldBoundingSphere(const RenderEntity* entity, float centre[3], float* radius);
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
