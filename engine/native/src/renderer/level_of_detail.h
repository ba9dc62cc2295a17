#pragma once
// Level of detail and render items: the LOD classes with their distance policy and hysteresis,
// the per-entity tier selection, a model's index ranges (component ranges, visibility clusters
// or the whole mesh) over a promoted model's render view or a model's CPU data, the component
// and clip tests of a range, the winding of a transform, and the walk that turns entities and
// their attachments into render items. All pure: nothing is kept between calls except in the
// caller's traversal record.

#include "renderer/model_promotion_records.h"
#include "renderer/render_entity.h"

#include <cstdint>

namespace drav_native {

struct ModelData;

enum RenderLodTier : std::uint32_t {
    kRenderLodFull = 0,
    kRenderLodReduced = 1,
    kRenderLodCoarse = 2
};

inline constexpr std::uint32_t kRenderLodClassAuto = 0;
inline constexpr std::uint32_t kRenderLodClassSky = 1;
inline constexpr std::uint32_t kRenderLodClassMapSurface = 2;
inline constexpr std::uint32_t kRenderLodClassPowerRoute = 4;
inline constexpr std::uint32_t kRenderLodClassMapDetail = 9;

struct RenderLodPolicy {
    float reducedDistance;
    float coarseDistance;
    std::uint8_t fixed;
    std::uint8_t culledAtCoarse;
};

struct RenderLodSelection {
    std::uint32_t tier;
    float distance;  // 0 when not measured
    float reducedDistance;
    float coarseDistance;
    std::uint8_t fixedTier;
    std::uint8_t mapDetail;
    std::uint8_t transition;        // the tier differs from the previous frame's
    std::uint8_t hysteresisRetain;  // hysteresis made it differ from the plain threshold tier
    std::uint8_t forcedFull;
    std::uint8_t fallback;
    std::uint8_t culled;  // a map-detail entity at the coarse tier is not drawn
};

const char* renderLodClassName(std::uint32_t lodClass);
const char* renderLodTierName(std::uint32_t tier);
// False (out cleared) for classes without a policy: 0, 7 and above 10.
bool renderLodGetPolicy(std::uint32_t lodClass, RenderLodPolicy* out);
// Eye to the sphere's surface in double precision, stored as a float clamped to
// [0, FLT_MAX]; false (distance 0) for missing points, a negative or non-finite radius, or any
// non-finite coordinate.
bool renderLodMeasureSurfaceDistance(const float eye[3], const float center[3], float radius,
                                     float* outDistance);
// The class's detail distances are those of a picture 720 rows high; `distanceScale` (0 to 1,
// anything else reads as 1) shortens them for a smaller one.
RenderLodSelection* renderLodSelect(RenderLodSelection* out, std::uint32_t lodClass,
                                    const float eye[3], const float center[3], float radius,
                                    std::uint32_t previousTier, bool previousValid,
                                    float distanceScale = 1.0F);
// The detail distance scale of a picture `rows` high: its rows over 720, at most 1 (1 for 0).
float render_lod_distance_scale(std::uint32_t rows);
bool renderLodTierCullsComponent(std::uint32_t lodClass, std::uint32_t tier);
std::uint32_t renderLodShadowResourceTier(std::uint32_t lodClass, std::uint32_t tier);

// 0 degenerate (not finite or |det| <= 1e-6), 1 positive, 2 mirrored; the upper-left 3x3 of a
// column-major matrix in single precision.
std::uint32_t classifyRenderTransformWinding(const float transform[16]);

// One index range of a model.
struct RenderRange {
    std::uint32_t first;
    std::uint32_t count;
    const float* bounds;  // min x, y, z, max x, y, z of the cluster or component; null otherwise
    std::uint8_t hasBounds;
    std::uint8_t isComponent;
    std::uint32_t component;
};

std::uint64_t renderMeshRangeCount(const ModelPromotionRenderView* view);
bool renderMeshRangeAt(const ModelPromotionRenderView* view, std::uint64_t index, RenderRange* out);
// With the override the model is one caller-given range: a non-zero multiple of 3 within the
// indices.
std::uint64_t renderMeshRangeCountWithOverride(const ModelPromotionRenderView* view,
                                               bool useOverride);
bool renderMeshRangeAtWithOverride(const ModelPromotionRenderView* view, std::uint64_t index,
                                   bool useOverride, std::uint32_t overrideFirst,
                                   std::uint32_t overrideCount, RenderRange* out);
// Component ranges, 1 to 2^32 - 1 indices and every mask bit set: one range draws them all.
bool renderMeshCanSubmitWholeComponentSet(const ModelPromotionRenderView* view, std::uint64_t mask);

// The view a model's CPU data gives the range family (no material).
ModelPromotionRenderView render_view_from_model_data(const ModelData* modelData);
std::uint64_t renderClusterRangeCount(const ModelData* modelData);
bool renderClusterRangeAt(const ModelData* modelData, std::uint64_t index, RenderRange* out);
std::uint64_t renderClusterRangeCountWithOverride(const ModelData* modelData, bool useOverride);
bool renderClusterRangeAtWithOverride(const ModelData* modelData, std::uint64_t index,
                                      bool useOverride, std::uint32_t overrideFirst,
                                      std::uint32_t overrideCount, RenderRange* out);
bool renderClusterCanSubmitWholeComponentSet(const ModelData* modelData, std::uint64_t mask);

bool renderClusterRangeEnabled(const RenderRange* range, std::uint64_t mask);
bool renderClusterRangeIntersectsClipVolume(const RenderRange* range,
                                            const RenderClipVolume* volume,
                                            const float transform[16]);

inline constexpr std::uint64_t kRenderItemTraversalMaxEntities = 3689348814741910323ULL;

struct RenderItemTraversal {
    RenderEntity* const* entities;
    std::uint64_t count;
    std::uint64_t entityIndex;
    std::uint32_t emitted;         // items emitted for the current entity
    std::uint32_t nextAttachment;  // 0 to 4
    std::uint8_t ownConsidered;
};

struct RenderItem {
    RenderEntity* entity;
    RenderResources* resources;
    const float* transform;
    std::uint64_t entityIndex;
    std::uint32_t ordinal;    // items already emitted for this entity
    std::uint64_t itemKey;    // entity index * 5 + ordinal
    std::int32_t attachment;  // slot 0 to 3, -1 for the entity itself
    std::uint8_t isAttachment;
};

bool renderItemTraversalInitialize(RenderItemTraversal* traversal, RenderEntity* const* entities,
                                   std::uint64_t count);
bool renderItemTraversalNext(RenderItemTraversal* traversal, RenderItem* item);

}  // namespace drav_native
