/*
 * Chooses a detail tier per object from its distance to the eye, lists the index ranges a mesh is
 * drawn in, and walks entities to produce draw items. Tier choice compares the distance to an
 * object's bounding sphere with per-class thresholds, and the previous tier, passed in by the
 * caller, adds hysteresis. Range listing prefers component ranges, then visibility clusters, then
 * the whole mesh; the model data functions build a temporary view and reuse the same logic. A
 * traversal must be initialised before it is stepped, and it holds its position between calls.
 */
#include "renderer/level_of_detail.h"

#include "drav_core/bits.h"
#include "model/model_data.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

namespace drav_native {

namespace {

// The hysteresis margins are single precision: a ship stays reduced up to 1100 and returns to
// full below 405.
constexpr float kLeaveFiner = 1.1F;
// Together with the margin above, this leaves a dead band around each threshold in which the
// previous tier is kept, so an object hovering there does not flicker.
constexpr float kReturnFiner = 0.9F;
static_assert(drav_core::bit_cast<std::uint32_t>(kLeaveFiner) == 0x3F8CCCCDU);
static_assert(drav_core::bit_cast<std::uint32_t>(kReturnFiner) == 0x3F666666U);
// A determinant no larger than this in magnitude is treated as having no usable winding.
constexpr float kWindingEpsilon = 0.000001F;
static_assert(drav_core::bit_cast<std::uint32_t>(kWindingEpsilon) == 0x358637BDU);

// The rows of the picture the classes' distances were chosen for: in a smaller one a model's
// detail falls below a pixel as much nearer.
constexpr std::uint32_t kDetailRows = 720;

// A measured class switches tiers at the two distances, a fixed one stays at full detail, and a
// row with neither flag has no policy.
struct ClassRow {
    const char* name;
    float reduced;
    float coarse;
    std::uint8_t measured;
    std::uint8_t fixed;
};

// The class value is the row index, so inserting or moving a row changes what existing values
// select.
constexpr ClassRow kClasses[] = {{"auto", 0, 0, 0, 0},
                                 {"sky", 0, 0, 0, 1},
                                 {"map-surface", 480, 960, 1, 0},
                                 {"map-hero", 600, 1440, 1, 0},
                                 {"power-route", 360, 960, 1, 0},
                                 {"ship", 450, 1000, 1, 0},
                                 {"rocket", 300, 800, 1, 0},
                                 {"invalid", 0, 0, 0, 0},
                                 {"effect", 0, 0, 0, 1},
                                 {"map-detail", 360, 720, 1, 0},
                                 {"fixed", 0, 0, 0, 1}};
constexpr std::uint32_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

bool has_policy(std::uint32_t lodClass) {
    return lodClass < kClassCount &&
           (kClasses[lodClass].measured != 0 || kClasses[lodClass].fixed != 0);
}

// Comparing by subtraction avoids overflow in first + count, and the check on first keeps the
// subtraction from wrapping. With 300 indices, first 290 and count 20 fail because 10 < 20. Empty
// ranges are refused.
bool range_within(std::uint64_t indexCount, std::uint64_t first, std::uint64_t count) {
    return count != 0 && first <= indexCount && indexCount - first >= count;
}

}  // namespace

const char* renderLodClassName(std::uint32_t lodClass) {
    return lodClass < kClassCount ? kClasses[lodClass].name : "invalid";
}

const char* renderLodTierName(std::uint32_t tier) {
    switch (tier) {
        case kRenderLodFull:
            return "full";
        case kRenderLodReduced:
            return "reduced";
        case kRenderLodCoarse:
            return "coarse";
        default:
            return "invalid";
    }
}

// Reports the distances before any picture-height scaling. Fixed classes succeed with both
// distances zero; a class without a policy returns false with out zeroed.
bool renderLodGetPolicy(std::uint32_t lodClass, RenderLodPolicy* out) {
    if (out == nullptr) return false;
    *out = RenderLodPolicy{};
    if (!has_policy(lodClass)) return false;
    const ClassRow& row = kClasses[lodClass];
    *out = RenderLodPolicy{row.reduced, row.coarse, row.fixed,
                           static_cast<std::uint8_t>(lodClass == kRenderLodClassMapDetail)};
    return true;
}

// Measures from the eye to the sphere's surface: 500 from the centre with radius 100 gives 400.
// Returns false, with the distance at zero, for null pointers, non-finite input or a negative
// radius.
bool renderLodMeasureSurfaceDistance(const float eye[3], const float center[3], float radius,
                                     float* outDistance) {
    if (outDistance == nullptr) return false;
    *outDistance = 0.0F;
    if (eye == nullptr || center == nullptr || !std::isfinite(radius) || radius < 0.0F) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(eye[i]) || !std::isfinite(center[i])) return false;
    }
    // Double precision keeps the squares of large float coordinates from overflowing.
    const double dx = static_cast<double>(eye[0]) - center[0];
    const double dy = static_cast<double>(eye[1]) - center[1];
    const double dz = static_cast<double>(eye[2]) - center[2];
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz) - static_cast<double>(radius);
    // An eye inside or on the sphere is a valid measurement of zero, which was stored above.
    if (!(distance > 0.0)) return true;
    *outDistance =
        distance >= static_cast<double>(FLT_MAX) ? FLT_MAX : static_cast<float>(distance);
    return true;
}

// A 360-row picture gives 0.5, which moves the ship's 450 threshold to 225. Zero rows and anything
// from 720 up give 1, so distances are not stretched.
float render_lod_distance_scale(std::uint32_t rows) {
    if (rows == 0 || rows >= kDetailRows) return 1.0F;
    return static_cast<float>(rows) / static_cast<float>(kDetailRows);
}

// Settles the cases that need no distance first, then measures, then applies hysteresis. Every
// early exit selects full detail and sets forcedFull, and those caused by unusable input also set
// fallback.
RenderLodSelection* renderLodSelect(RenderLodSelection* out, std::uint32_t lodClass,
                                    const float eye[3], const float center[3], float radius,
                                    std::uint32_t previousTier, bool previousValid,
                                    float distanceScale) {
    if (out == nullptr) return nullptr;
    // The negated test also catches NaN, which would otherwise make the distance comparisons below
    // meaningless.
    if (!(distanceScale > 0.0F && distanceScale < 1.0F)) distanceScale = 1.0F;
    RenderLodSelection s{};
    s.tier = kRenderLodFull;
    // A forced return to full detail counts as a transition when the last tier was reduced or
    // coarse.
    const bool finer_changed =
        previousValid && (previousTier == kRenderLodReduced || previousTier == kRenderLodCoarse);
    // Fixed classes are answered before eye and center are read, so those may be null here.
    if (lodClass < kClassCount && kClasses[lodClass].fixed != 0) {
        s.fixedTier = 1;
        s.forcedFull = 1;
        if (previousValid && previousTier > kRenderLodCoarse) {
            s.fallback = 1;
        } else {
            s.transition = finer_changed ? 1 : 0;
        }
        *out = s;
        return out;
    }
    if (!has_policy(lodClass)) {
        s.forcedFull = 1;
        s.fallback = 1;
        s.transition = finer_changed ? 1 : 0;
        *out = s;
        return out;
    }
    const ClassRow& unscaled = kClasses[lodClass];
    // Scaling the row itself scales the hysteresis margins derived from it too.
    const ClassRow row{unscaled.name, unscaled.reduced * distanceScale,
                       unscaled.coarse * distanceScale, unscaled.measured, unscaled.fixed};
    s.reducedDistance = row.reduced;
    s.coarseDistance = row.coarse;
    s.mapDetail = lodClass == kRenderLodClassMapDetail ? 1 : 0;
    // An unknown previous tier gives no starting point for hysteresis, so the result is full
    // detail, with no transition reported.
    if (previousValid && previousTier > kRenderLodCoarse) {
        s.forcedFull = 1;
        s.fallback = 1;
        *out = s;
        return out;
    }
    float d = 0.0F;
    if (!renderLodMeasureSurfaceDistance(eye, center, radius, &d)) {
        s.forcedFull = 1;
        s.fallback = 1;
        s.transition = finer_changed ? 1 : 0;
        *out = s;
        return out;
    }
    s.distance = d;
    // The thresholds belong to the finer tier: a ship at exactly 450 is full, and at exactly 1000
    // reduced. This is also the final answer when there is no previous tier.
    const std::uint32_t threshold = d <= row.reduced  ? kRenderLodFull
                                    : d <= row.coarse ? kRenderLodReduced
                                                      : kRenderLodCoarse;
    std::uint32_t tier = threshold;
    if (previousValid) {
        const float leave_reduced = kLeaveFiner * row.reduced;
        const float leave_coarse = kLeaveFiner * row.coarse;
        const float back_full = kReturnFiner * row.reduced;
        const float back_reduced = kReturnFiner * row.coarse;
        // For a ship, full holds to about 495, reduced holds from about 405 to 1100, and coarse
        // holds down to about 900. A full ship at 470 therefore stays full although the plain
        // threshold says reduced. A large jump can skip the middle tier in either direction.
        switch (previousTier) {
            case kRenderLodFull:
                tier = d > leave_coarse    ? kRenderLodCoarse
                       : d > leave_reduced ? kRenderLodReduced
                                           : kRenderLodFull;
                break;
            case kRenderLodReduced:
                tier = d < back_full      ? kRenderLodFull
                       : d > leave_coarse ? kRenderLodCoarse
                                          : kRenderLodReduced;
                break;
            default:
                tier = d < back_full      ? kRenderLodFull
                       : d < back_reduced ? kRenderLodReduced
                                          : kRenderLodCoarse;
                break;
        }
        s.transition = tier != previousTier ? 1 : 0;
        // Set whenever the margins overrule the plain threshold, even if the tier changed as well:
        // a ship going from full to 1050 becomes reduced, not coarse, and sets both flags.
        s.hysteresisRetain = tier != threshold ? 1 : 0;
    }
    s.tier = tier;
    // Must agree with renderLodTierCullsComponent, which answers the same question from class and
    // tier alone.
    s.culled = lodClass == kRenderLodClassMapDetail && tier == kRenderLodCoarse ? 1 : 0;
    *out = s;
    return out;
}

bool renderLodTierCullsComponent(std::uint32_t lodClass, std::uint32_t tier) {
    return lodClass == kRenderLodClassMapDetail && tier == kRenderLodCoarse;
}

// Map surfaces use tier 0 for shadows whatever tier is drawn, and an out-of-range tier also falls
// back to 0.
std::uint32_t renderLodShadowResourceTier(std::uint32_t lodClass, std::uint32_t tier) {
    return lodClass == kRenderLodClassMapSurface || tier > kRenderLodCoarse ? 0 : tier;
}

std::uint32_t classifyRenderTransformWinding(const float t[16]) {
    if (t == nullptr) return 0;
    // Column-major: element (row r, column c) is t[c * 4 + r].
    const float a = t[0], b = t[4], c = t[8];
    const float d = t[1], e = t[5], f = t[9];
    const float g = t[2], h = t[6], i = t[10];
    // The determinant of the upper 3x3 part is negative when the transform mirrors: scale (-1, 1,
    // 1) gives -1 and returns 2. Translation plays no part. A uniform scale of 0.005 gives about
    // 1.25e-7 and returns 0, like a non-finite matrix.
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (!std::isfinite(det) || std::fabs(det) <= kWindingEpsilon) return 0;
    return det < 0.0F ? 2 : 1;
}

// ---- Ranges over a render view.

std::uint64_t renderMeshRangeCount(const ModelPromotionRenderView* view) {
    if (view == nullptr || view->indexCount == 0) return 0;
    const PreparedMetadata& m = view->metadata;
    // A nonzero count with a null array yields no ranges at all instead of falling through to the
    // next kind. A counted range may still be refused by renderMeshRangeAt, so callers must check
    // its result for each index.
    if (m.componentRangeCount != 0) {
        if (m.componentRanges == nullptr) return 0;
        if (m.visibilityClusterCount != 0 && m.visibilityClusters == nullptr) return 0;
        return m.componentRangeCount;
    }
    if (m.visibilityClusterCount != 0) {
        return m.visibilityClusters == nullptr ? 0 : m.visibilityClusterCount;
    }
    return 1;
}

// Picks the same kind of range as renderMeshRangeCount and validates the one asked for. On failure
// out is left zeroed.
bool renderMeshRangeAt(const ModelPromotionRenderView* view, std::uint64_t index,
                       RenderRange* out) {
    if (out == nullptr) return false;
    *out = RenderRange{};
    // Ranges carry 32-bit values, so a larger index count is refused rather than truncated.
    if (view == nullptr || view->indexCount == 0 ||
        view->indexCount > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    const PreparedMetadata& m = view->metadata;
    if (m.componentRangeCount != 0) {
        if (m.componentRanges == nullptr || index >= m.componentRangeCount) return false;
        const ModelComponentRange& r = m.componentRanges[index];
        // Components are selected through a 64-bit mask, so a number of 64 or more could not be
        // addressed.
        if (r.component >= 64 || !range_within(view->indexCount, r.firstIndex, r.indexCount)) {
            return false;
        }
        *out = RenderRange{r.firstIndex, r.indexCount, r.min, 1, 1, r.component};
        return true;
    }
    if (m.visibilityClusterCount != 0) {
        if (m.visibilityClusters == nullptr || index >= m.visibilityClusterCount) return false;
        const ModelVisibilityCluster& c = m.visibilityClusters[index];
        if (!range_within(view->indexCount, c.firstIndex, c.indexCount)) return false;
        *out = RenderRange{c.firstIndex, c.indexCount, c.min, 1, 0, 0};
        return true;
    }
    // Without metadata the whole mesh is one range. It carries no bounds and no component, so the
    // clip test keeps it.
    if (index != 0) return false;
    out->count = static_cast<std::uint32_t>(view->indexCount);
    return true;
}

std::uint64_t renderMeshRangeCountWithOverride(const ModelPromotionRenderView* view,
                                               bool useOverride) {
    if (!useOverride) return renderMeshRangeCount(view);
    return view != nullptr && view->indexCount != 0 ? 1 : 0;
}

// The override replaces the listed ranges with one caller-given range, which must be non-empty,
// consist of whole triangles and lie inside the mesh. It has no bounds or component.
bool renderMeshRangeAtWithOverride(const ModelPromotionRenderView* view, std::uint64_t index,
                                   bool useOverride, std::uint32_t overrideFirst,
                                   std::uint32_t overrideCount, RenderRange* out) {
    if (!useOverride) return renderMeshRangeAt(view, index, out);
    if (out == nullptr) return false;
    *out = RenderRange{};
    if (view == nullptr || index != 0 || overrideCount % 3 != 0 ||
        !range_within(view->indexCount, overrideFirst, overrideCount)) {
        return false;
    }
    out->first = overrideFirst;
    out->count = overrideCount;
    return true;
}

// Asks for all 64 mask bits. A mask naming just the components in use, such as 0x7 for three,
// returns false and leaves drawing to go range by range.
bool renderMeshCanSubmitWholeComponentSet(const ModelPromotionRenderView* view,
                                          std::uint64_t mask) {
    return view != nullptr && view->metadata.componentRangeCount != 0 &&
           view->metadata.componentRanges != nullptr && view->indexCount >= 1 &&
           view->indexCount <= std::numeric_limits<std::uint32_t>::max() &&
           mask == ~std::uint64_t{0};
}

// ---- Ranges over model data.

ModelPromotionRenderView render_view_from_model_data(const ModelData* modelData) {
    // The view borrows the model's arrays and owns nothing, so it must not outlive modelData.
    ModelPromotionRenderView view{};
    if (modelData == nullptr) return view;
    view.indexCount = modelData->indexCount;
    view.vertexCount = modelData->vertexCount;
    view.blend = modelData->durovBlend ? 1 : 0;
    view.metadata =
        PreparedMetadata{modelData->visibilityClusters, modelData->visibilityClusterCount,
                         modelData->componentRanges, modelData->componentRangeCount};
    return view;
}

std::uint64_t renderClusterRangeCount(const ModelData* modelData) {
    if (modelData == nullptr) return 0;
    const ModelPromotionRenderView view = render_view_from_model_data(modelData);
    return renderMeshRangeCount(&view);
}

// The bounds in the returned range come from the model's own metadata, not from the temporary
// view, so they remain usable after the return while the model lives.
bool renderClusterRangeAt(const ModelData* modelData, std::uint64_t index, RenderRange* out) {
    if (modelData == nullptr) {
        if (out != nullptr) *out = RenderRange{};
        return false;
    }
    const ModelPromotionRenderView view = render_view_from_model_data(modelData);
    return renderMeshRangeAt(&view, index, out);
}

std::uint64_t renderClusterRangeCountWithOverride(const ModelData* modelData, bool useOverride) {
    if (modelData == nullptr) return 0;
    const ModelPromotionRenderView view = render_view_from_model_data(modelData);
    return renderMeshRangeCountWithOverride(&view, useOverride);
}

bool renderClusterRangeAtWithOverride(const ModelData* modelData, std::uint64_t index,
                                      bool useOverride, std::uint32_t overrideFirst,
                                      std::uint32_t overrideCount, RenderRange* out) {
    if (modelData == nullptr) {
        if (out != nullptr) *out = RenderRange{};
        return false;
    }
    const ModelPromotionRenderView view = render_view_from_model_data(modelData);
    return renderMeshRangeAtWithOverride(&view, index, useOverride, overrideFirst, overrideCount,
                                         out);
}

bool renderClusterCanSubmitWholeComponentSet(const ModelData* modelData, std::uint64_t mask) {
    if (modelData == nullptr) return false;
    const ModelPromotionRenderView view = render_view_from_model_data(modelData);
    return renderMeshCanSubmitWholeComponentSet(&view, mask);
}

// ---- Range tests.

bool renderClusterRangeEnabled(const RenderRange* range, std::uint64_t mask) {
    // A zero mask disables everything, including ranges without a component, so it has to be
    // tested first.
    if (mask == 0) return false;
    if (range == nullptr || range->isComponent == 0) return true;
    // Checking the component first keeps the shift below the width of the mask.
    return range->component < 64 && ((mask >> range->component) & 1U) != 0;
}

bool renderClusterRangeIntersectsClipVolume(const RenderRange* range,
                                            const RenderClipVolume* volume,
                                            const float transform[16]) {
    // A range without bounds cannot be ruled out, so it counts as visible.
    if (range == nullptr || range->hasBounds == 0 || range->bounds == nullptr) return true;
    return renderLocalAabbIntersectsClipVolume(volume, range->bounds, transform);
}

// ---- Traversal.

bool renderItemTraversalInitialize(RenderItemTraversal* traversal, RenderEntity* const* entities,
                                   std::uint64_t count) {
    // A null array is accepted for a count of zero. The traversal keeps the pointer, so the array
    // must outlive it.
    if (traversal == nullptr || (count != 0 && entities == nullptr) ||
        count > kRenderItemTraversalMaxEntities) {
        return false;
    }
    *traversal = RenderItemTraversal{entities, count, 0, 0, 0, 0};
    return true;
}

// Yields one item per call: an entity's own resources first, then its active attachments in slot
// order. At the end it returns false with item reset, and further calls do the same.
bool renderItemTraversalNext(RenderItemTraversal* traversal, RenderItem* item) {
    if (item != nullptr) {
        *item = RenderItem{};
        item->attachment = -1;
    }
    if (traversal == nullptr || item == nullptr) return false;
    auto next_entity = [traversal] {
        ++traversal->entityIndex;
        traversal->emitted = 0;
        traversal->nextAttachment = 0;
        traversal->ownConsidered = 0;
    };
    while (traversal->entityIndex < traversal->count) {
        RenderEntity* entity = traversal->entities[traversal->entityIndex];
        if (entity == nullptr) {
            next_entity();
            continue;
        }
        // Each entity gets a block of five ordinals, so they stay distinct while an entity emits
        // at most five items. Skipped slots use none: for entity 2, its own item and slots 0 and 2
        // get 10, 11 and 12.
        const std::uint64_t base = traversal->entityIndex * 5;
        if (traversal->ownConsidered == 0) {
            // Marked before the resource check, so the next call goes on to the attachments
            // instead of emitting the entity again.
            traversal->ownConsidered = 1;
            if (entity->renderResourcesFull != nullptr) {
                *item = RenderItem{entity,
                                   entity->renderResourcesFull,
                                   entity->modelMatrix,
                                   traversal->entityIndex,
                                   traversal->emitted,
                                   base + traversal->emitted,
                                   -1,
                                   0};
                ++traversal->emitted;
                return true;
            }
        }
        while (traversal->nextAttachment < kRenderAttachmentSlots) {
            // The slot advances before it is examined, so a call that returns here resumes at the
            // following one.
            const std::uint32_t slot = traversal->nextAttachment++;
            RenderAttachment& attachment = entity->attachments[slot];
            if (attachment.active == 0 || attachment.resources == nullptr) continue;
            *item = RenderItem{entity,
                               attachment.resources,
                               attachment.worldMatrix,
                               traversal->entityIndex,
                               traversal->emitted,
                               base + traversal->emitted,
                               static_cast<std::int32_t>(slot),
                               1};
            ++traversal->emitted;
            return true;
        }
        next_entity();
    }
    return false;
}

}  // namespace drav_native
