/*
 * Turns one frame's list of visible entities into a draw plan: uniform bytes, packed instance
 * records, and groups that each cover a contiguous run of those records. Prepare resets the plan,
 * groups the opaque items, orders those groups near to far, collects and places the translucent
 * items far to near, then packs records and derives channels and statistics. Each step reads what
 * earlier steps left in the plan, so their order matters. The level-of-detail choice is made once
 * per entity in the opaque pass, and the translucent pass and Commit reuse it. Only Commit writes
 * to the entities, once per successful Prepare.
 */
#include "scene/basic_submission_plan.h"
#include "renderer/basic_shading_variants.h"

#include "renderer/camera_view.h"
#include "renderer/gpu_layouts.h"
#include "renderer/level_of_detail.h"
#include "renderer/renderresources.h"
#include "scene/submission_plan_shared.h"
#include "scene/visibility/render_visibility.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace drav_native {

// The records are handed out as raw bytes and sized by the stride in the statistics, so padding or
// a new field must not change the size unnoticed.
static_assert(sizeof(BasicInstanceRecord) == kBasicInstanceStride);
// Prepare copies the view and then the projection into the frame uniform; together they have to
// fill it exactly.
static_assert(sizeof(HostCamera::view) + sizeof(HostCamera::projection) == kBasicFrameUniformBytes);

namespace {

// One accepted draw of an entity or attachment range. The matrix is copied, so it no longer
// depends on the traversal item it came from.
struct PlannedInstance {
    RenderEntity* entity;
    float transform[16];
    // Index into the plan's groups, rewritten when the opaque groups are reordered. Sixteen bits
    // suffice only while the group capacity stays at or below 65536.
    std::uint16_t group;
    std::uint8_t attachment;
    RenderLodSelection decision;
};

// Indexed by the traversal's entityIndex, which is how the second traversal finds the decision
// that the first one made for the same entity.
struct PositionRecord {
    RenderEntity* entity;
    RenderLodSelection decision;
    // Cleared by every Prepare that gets past its argument checks; while it is 0, the entity and
    // decision beside it are leftovers from an earlier frame.
    std::uint8_t seen;
};

// A translucent range waiting to be sorted. It keeps a pointer to the matrix, so that storage must
// stay unchanged until place_candidates copies it into an instance.
struct TransparentCandidate {
    RenderEntity* entity;
    RenderResources* resource;
    const float* transform;
    RenderRange range;
    std::uint8_t attachment;
    std::uint8_t mirrored;
    float viewDepth;
    // The item key, which settles the order of candidates at equal depth so that it does not vary
    // with the sort's internals.
    std::uint64_t orderKey;
    RenderLodSelection decision;
};

}  // namespace

// All working storage sits in fixed arrays, so the capacities are hard limits: running past one
// makes Prepare fail rather than dropping single items.
struct BasicSubmissionPlan {
    std::uint8_t frameUniform[kBasicFrameUniformBytes];
    std::uint8_t lightingUniform[kBasicLightingUniformBytes];
    BasicInstanceRecord records[kBasicInstanceCapacity];
    // Opaque groups come first and translucent ones after them; the index order is the draw order
    // the sorting steps establish.
    BasicSubmissionGroup groups[kBasicGroupCapacity];
    BasicSubmissionGroup sortedGroups[kBasicGroupCapacity];
    float groupDepths[kBasicGroupCapacity];
    std::uint16_t groupOrder[kBasicGroupCapacity];
    // The inverse of groupOrder: it maps a group's index before sorting to its index afterwards,
    // which is what the instances need to follow their group.
    std::uint16_t groupRank[kBasicGroupCapacity];
    std::uint32_t cursors[kBasicGroupCapacity];
    PlannedInstance instances[kBasicInstanceCapacity];
    PositionRecord positions[kRenderVisibleEntityCapacity];
    TransparentCandidate candidates[kBasicInstanceCapacity];
    std::uint64_t instanceCount;
    std::uint64_t groupCount;
    std::uint64_t candidateCount;
    BasicSubmissionStats stats;
    // Counts Prepare calls that pass the argument checks, even ones that fail later. Entities
    // store it at Commit to show when their tier was last current.
    std::uint64_t frame;
    BasicSubmissionSettings settings;
    // Not reset between frames, so a plan prints the capacity warning once in its lifetime.
    std::uint8_t capacityWarned;
    std::uint8_t prepared;
    std::uint8_t committed;
    RenderClipVolume clip;
    RenderLodSelector selector;
    // The plan itself while the default selector is installed, otherwise the caller's pointer,
    // which the plan neither owns nor frees.
    void* selectorContext;
    float distanceScale;  // the default selector's (render_lod_distance_scale of the scene)
};

namespace {

// The context is the plan: its distance scale.
void default_selector(void* context, RenderLodSelection* out, std::uint32_t lodClass,
                      const float* eye, const float centre[3], float radius,
                      std::uint32_t previousTier, bool previousValid) {
    // The cast holds because creation and the selector setter pair this function with the plan as
    // its context; installing one without the other would break it.
    const auto* plan = static_cast<const BasicSubmissionPlan*>(context);
    renderLodSelect(out, lodClass, eye, centre, radius, previousTier, previousValid,
                    plan->distanceScale);
}

void warn_capacity(BasicSubmissionPlan* plan, std::uint64_t candidates) {
    if (plan->capacityWarned != 0) return;
    plan->capacityWarned = 1;
    std::fprintf(stderr,
                 "Basic instance capacity exceeded: candidates=%zu maxInstances=%d maxGroups=%d\n",
                 static_cast<std::size_t>(candidates), static_cast<int>(kBasicInstanceCapacity),
                 static_cast<int>(kBasicGroupCapacity));
}

// What the range queries walk: the resident render view, or the view of the model data.
RenderResourcesGeometry geometry_of(const RenderResources* resource) {
    // Starts zeroed, so whatever the query leaves unwritten reads as zero, for example an index
    // count that makes the item undrawable.
    RenderResourcesGeometry geometry{};
    render_resources_geometry(resource, &geometry);
    return geometry;
}

bool geometry_blended(const RenderResources* resource) {
    return geometry_of(resource).view.blend != 0;
}

// An attachment brings its own resources whatever the tier; the entity's tier swaps only its main
// mesh. Culling the entity still removes its attachments, since both passes check that first.
RenderResources* choose_resource(const RenderItem& item, std::uint32_t tier) {
    if (item.isAttachment != 0) return item.resources;
    return entityRenderResourcesForLod(item.entity, tier);
}

// 0 when the item is not drawn; otherwise the winding (1 or 2).
std::uint32_t renderable_winding(const RenderEntity* entity, const RenderResources* resource,
                                 const float* transform) {
    // The callers turn 2 into the mirrored flag, which is part of the group key, so mirrored and
    // unmirrored instances do not share a group.
    const std::uint32_t winding = classifyRenderTransformWinding(transform);
    if (winding == 0 || !render_resources_buffers_ready(resource) ||
        geometry_of(resource).view.indexCount == 0) {
        return 0;
    }
    if (!render_resources_material_set_ready(resource, entity->skinIndex)) return 0;
    return winding;
}

// Both ends are excluded and NaN gives false. The kind is a float, so a window around it stands in
// for an equality test: 2.0 lies in (1.5, 2.5), while 2.5 lies in neither that window nor (2.5,
// 3.5).
bool in_open(float value, float low, float high) {
    return value > low && value < high;
}

// Decides which pass takes an item. Both passes call it with the same inputs and opposite
// conditions, so an item is placed by one of them and not both. Kinds around 2 and 3 are opaque
// whatever their alpha: kind 2 at alpha 0.5 passes, while kind 4 at alpha 0.5 is translucent.
bool opaque_for_batching(float alpha, float kind, const RenderResources* resource) {
    if (in_open(kind, 1.5F, 2.5F) || in_open(kind, 2.5F, 3.5F)) return true;
    // The finiteness test is needed for NaN, which would slip through the comparison with 1.
    // Infinite alpha also ends up translucent.
    if (alpha == 0.0F || !std::isfinite(alpha) || alpha < 1.0F) return false;
    if (kind > 1.5F) return true;
    // Only kinds up to 1.5 let the mesh's own blend flag make them translucent.
    return !geometry_blended(resource);
}

// Written as a negated equality so that a NaN dither counts as set and selects the discard
// variant.
bool discard_variant(const RenderEntity* entity) {
    return !(entity->lodDither == 0.0F) || entity->surfaceReveal.present != 0;
}

// Calls `visit(range)` for each range of the item that survives the component mask and the clip
// volume; false when a range query fails.
template <typename Visit>
bool for_each_range(BasicSubmissionPlan* plan, const RenderItem& item,
                    const RenderResources* resource, Visit&& visit) {
    // At most one pass walks a given item here, so its clusters enter the statistics once. A false
    // result can also come from visit, typically because the plan is full, and ends the walk at
    // once.
    const RenderEntity* entity = item.entity;
    const RenderResourcesGeometry geometry = geometry_of(resource);
    const ModelPromotionRenderView& mesh = geometry.view;
    RenderRange range{};
    // An index range set on the entity replaces the mesh's own ranges and skips the component mask
    // and the clip test. Attachments ignore it because it refers to the entity's main mesh.
    if (item.isAttachment == 0 && entity->indexRangeSet != 0) {
        if (!renderMeshRangeAtWithOverride(&mesh, 0, true, entity->firstIndex, entity->indexCount,
                                           &range)) {
            return false;
        }
        return visit(range);
    }
    // When the mask lets the whole mesh through, it goes out as a single range from index 0. That
    // saves draws, but no cluster is clipped or counted.
    if (renderMeshCanSubmitWholeComponentSet(&mesh, entity->renderComponentMask)) {
        if (!renderMeshRangeAtWithOverride(&mesh, 0, true, 0,
                                           static_cast<std::uint32_t>(mesh.indexCount), &range)) {
            return false;
        }
        return visit(range);
    }
    const std::uint64_t count = renderMeshRangeCountWithOverride(&mesh, false);
    bool bounded = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!renderMeshRangeAtWithOverride(&mesh, i, false, 0, 0, &range)) return false;
        // Ranges without bounds are still submitted; they just stay out of the candidate and
        // visible counts.
        if (range.hasBounds != 0) {
            ++plan->stats.clusterCandidates;
            bounded = true;
        }
        // The culled count covers ranges dropped by the component mask as well as those outside
        // the clip volume. The clip volume is consulted only with mesh culling on, since Prepare
        // leaves it blank otherwise.
        if (!renderClusterRangeEnabled(&range, entity->renderComponentMask) ||
            (plan->settings.meshCulling &&
             !renderClusterRangeIntersectsClipVolume(&range, &plan->clip, item.transform))) {
            ++plan->stats.clustersCulled;
            continue;
        }
        if (range.hasBounds != 0) ++plan->stats.clustersVisible;
        if (!visit(range)) return false;
    }
    // Counted once per item that has any bounded range, even if every one of them was culled.
    if (bounded) ++plan->stats.clusteredComponents;
    return true;
}

// The group must already exist. Raising its instanceCount here is what later tells the packing and
// channel steps how many records belong to it.
bool append_instance(BasicSubmissionPlan* plan, std::uint64_t group, RenderEntity* entity,
                     const float* transform, std::uint8_t attachment,
                     const RenderLodSelection& decision, std::uint64_t candidates) {
    if (plan->instanceCount >= kBasicInstanceCapacity) {
        warn_capacity(plan, candidates);
        return false;
    }
    PlannedInstance& instance = plan->instances[plan->instanceCount++];
    instance.entity = entity;
    std::memcpy(instance.transform, transform, sizeof(instance.transform));
    instance.group = static_cast<std::uint16_t>(group);
    instance.attachment = attachment;
    instance.decision = decision;
    BasicSubmissionGroup& target = plan->groups[group];
    ++target.instanceCount;
    if (attachment != 0) target.hasAttachment = 1;
    return true;
}

// Copies the key as it stands, so callers must pass one with instanceCount still 0;
// append_instance does the counting.
bool new_group(BasicSubmissionPlan* plan, const BasicSubmissionGroup& key, std::uint64_t candidates,
               std::uint64_t* index) {
    if (plan->groupCount >= kBasicGroupCapacity) {
        warn_capacity(plan, candidates);
        return false;
    }
    *index = plan->groupCount++;
    plan->groups[*index] = key;
    return true;
}

// Leaves out translucent, which both callers test themselves, and renderClass. A group shared by
// entities of several classes therefore keeps the class of whichever instance opened it.
bool same_draw(const BasicSubmissionGroup& group, const BasicSubmissionGroup& key) {
    return group.discardVariant == key.discardVariant && group.resource == key.resource &&
           group.skinIndex == key.skinIndex && group.mirrored == key.mirrored &&
           group.lines == key.lines && group.firstIndex == key.firstIndex &&
           group.indexCount == key.indexCount;
}

// A power route beyond the full detail distance is thinner than a pixel of a software path's
// scene: as triangles it breaks up into scattered dots and costs its twelve triangles anyway;
// as a line it stays unbroken.
bool drawn_as_line(const BasicSubmissionPlan* plan, const RenderItem& item,
                   const RenderLodSelection& decision) {
    return plan->settings.routeLines && item.isAttachment == 0 &&
           item.entity->lodClass == kRenderLodClassPowerRoute && decision.tier != kRenderLodFull;
}

// An empty list is valid even with a null pointer. The upper limit matches the size of the
// positions array, which is indexed by entity.
bool valid_list(const RenderVisibleEntityList* visible) {
    if (visible->count == 0) return true;
    return visible->entities != nullptr && visible->count <= visible->capacity &&
           visible->count <= kRenderVisibleEntityCapacity;
}

// Runs once per entity, not per item. Each comparison adds 0 or 1; a culled entity is still
// counted under its tier, and automatic fallbacks are a subset of all fallbacks.
void count_decision(BasicSubmissionStats& stats, const RenderEntity* entity,
                    const RenderLodSelection& decision) {
    stats.lodTransitions += decision.transition != 0;
    stats.lodHysteresisRetains += decision.hysteresisRetain != 0;
    stats.lodForced0 += decision.forcedFull != 0;
    stats.lodFallbacks += decision.fallback != 0;
    stats.lodAutoFallbacks += decision.fallback != 0 && entity->lodClass == 0;
    stats.lodComponentCulled += decision.culled != 0;
    stats.lod0 += decision.tier == kRenderLodFull;
    stats.lod1 += decision.tier == kRenderLodReduced;
    stats.lod2 += decision.tier == kRenderLodCoarse;
}

// Distance in front of the camera: the negated view-space z of the matrix's translation,
// column-major. With an identity view and a translation of z = -5 the result is 5.
float view_depth(const float* view, const float* transform) {
    const float depth =
        -(view[2] * transform[12] + view[6] * transform[13] + view[10] * transform[14] + view[14]);
    // A NaN would break the ordering std::sort requires. The substitute places such an instance
    // first among opaque depths and last among translucent ones.
    return std::isfinite(depth) ? depth : -FLT_MAX;
}

// First walk over the items. It records a decision for every entity it meets, including those with
// only translucent items, because the second walk has nothing else to go by.
bool opaque_traversal(BasicSubmissionPlan* plan, const RenderVisibleEntityList* visible,
                      const HostCamera* camera) {
    RenderItemTraversal traversal{};
    if (!renderItemTraversalInitialize(&traversal, visible->entities, visible->count)) {
        return false;
    }
    RenderItem item{};
    bool any = false;
    std::uint64_t previous = 0;
    while (renderItemTraversalNext(&traversal, &item)) {
        RenderEntity* entity = item.entity;
        // The items of one entity have to arrive together, since a change of index is what
        // triggers a new decision. The any flag covers the first item, whose index 0 would
        // otherwise look like a repeat of previous.
        if (!any || item.entityIndex != previous) {
            any = true;
            previous = item.entityIndex;
            RenderLodSelection decision{};
            if (plan->settings.lodEnabled) {
                // These starting values are what the selector receives if the sphere call writes
                // nothing.
                float centre[3] = {0.0F, 0.0F, 0.0F};
                float radius = -1.0F;
                renderEntityWorldBoundingSphere(entity, centre, &radius);
                // The stored tier counts only if it was committed in the frame just before. With
                // lodGeneration 41 it is used in frame 42 but not in 43, so an entity that was out
                // of view for a frame starts without a previous tier.
                const bool previousValid =
                    entity->lodStateValid != 0 && entity->lodGeneration + 1 == plan->frame;
                plan->selector(plan->selectorContext, &decision, entity->lodClass,
                               camera != nullptr ? camera->eye : nullptr, centre, radius,
                               entity->lastLodTier, previousValid);
            } else {
                decision.tier = kRenderLodFull;
                // Even with level of detail switched off, an entity last committed at a lower tier
                // reports the change back to full.
                decision.transition =
                    entity->lodStateValid != 0 && entity->lastLodTier != kRenderLodFull;
                decision.forcedFull = 1;
            }
            // An index already seen means the traversal came back to an entity after leaving it; a
            // second decision would be counted twice, so the whole Prepare fails.
            if (item.entityIndex >= kRenderVisibleEntityCapacity ||
                plan->positions[item.entityIndex].seen != 0) {
                return false;
            }
            plan->positions[item.entityIndex] = PositionRecord{entity, decision, 1};
            count_decision(plan->stats, entity, decision);
        }
        const RenderLodSelection& decision = plan->positions[item.entityIndex].decision;
        if (decision.culled != 0) continue;
        RenderResources* resource = choose_resource(item, decision.tier);
        const std::uint32_t winding = renderable_winding(entity, resource, item.transform);
        if (winding == 0) continue;
        // Counted before the opacity test, so translucent items are included here and the second
        // walk must not count them again.
        ++plan->stats.instanceCandidates;
        plan->stats.attachmentCandidates += item.isAttachment;
        if (!opaque_for_batching(entity->alpha, entity->surfaceTreatment[7], resource)) continue;
        BasicSubmissionGroup key{};
        key.resource = resource;
        key.skinIndex = static_cast<std::uint32_t>(entity->skinIndex);
        key.mirrored = winding == 2;
        key.discardVariant = discard_variant(entity);
        key.renderClass = static_cast<std::uint8_t>(entity->lodClass);
        // Holds key by reference: the range visitor below changes the indices in key and then
        // calls this, so each range looks for its own group.
        const auto add = [&]() {
            std::uint64_t group = plan->groupCount;
            // Searches all groups, not just the latest, so equal draws merge wherever they occur
            // in the traversal. Opaque draws allow that because the depth test, not the draw
            // order, settles visibility.
            for (std::uint64_t g = 0; g < plan->groupCount; ++g) {
                if (plan->groups[g].translucent == 0 && same_draw(plan->groups[g], key)) {
                    group = g;
                    break;
                }
            }
            if (group == plan->groupCount &&
                !new_group(plan, key, plan->stats.instanceCandidates, &group)) {
                return false;
            }
            return append_instance(plan, group, entity, item.transform, item.isAttachment, decision,
                                   plan->stats.instanceCandidates);
        };
        if (drawn_as_line(plan, item, decision)) {
            // The index fields stay 0, so lines that share resource, skin, winding and discard
            // variant fall into one group.
            key.lines = 1;  // one line a record, whatever its ranges
            if (!add()) return false;
            continue;
        }
        const bool ok = for_each_range(plan, item, resource, [&](const RenderRange& range) {
            key.firstIndex = range.first;
            key.indexCount = range.count;
            return add();
        });
        if (!ok) return false;
    }
    return true;
}

// Opaque groups from near to far, by their nearest instance, and the sky after everything: a
// software rasterizer skips the shading of a fragment the depth test has already rejected, so
// every pixel covered twice costs once instead of twice. Equal depths keep the traversal's order.
void order_opaque_groups(BasicSubmissionPlan* plan) {
    // Has to run before any translucent group exists: it permutes every group in the plan and
    // would destroy their far-to-near order.
    const std::uint64_t count = plan->groupCount;
    if (count < 2) return;
    float view[16];
    // The view matrix occupies the start of the frame uniform. Copying it out gives properly typed
    // and aligned floats from what is a byte array.
    std::memcpy(view, plan->frameUniform, sizeof(view));
    float* nearest = plan->groupDepths;
    for (std::uint64_t g = 0; g < count; ++g)
        nearest[g] = FLT_MAX;
    // A group takes the smallest depth among its instances, so it sorts last as sky only if none
    // of its instances is of another class.
    for (std::uint64_t i = 0; i < plan->instanceCount; ++i) {
        const PlannedInstance& instance = plan->instances[i];
        const float depth = instance.entity->lodClass == kRenderLodClassSky
                                ? FLT_MAX
                                : view_depth(view, instance.transform);
        nearest[instance.group] = std::min(nearest[instance.group], depth);
    }
    std::uint16_t* order = plan->groupOrder;
    for (std::uint64_t g = 0; g < count; ++g)
        order[g] = static_cast<std::uint16_t>(g);
    // Ties by index: stable without the scratch buffer std::stable_sort would allocate.
    std::sort(order, order + count, [nearest](std::uint16_t a, std::uint16_t b) {
        return nearest[a] != nearest[b] ? nearest[a] < nearest[b] : a < b;
    });
    std::uint16_t* rank = plan->groupRank;
    // With nearest depths 30, 5 and 12 for groups 0, 1 and 2, order is {1, 2, 0} and rank is {2,
    // 0, 1}: old group 0 moves to slot 2, and its instances are renumbered to 2 below.
    for (std::uint64_t g = 0; g < count; ++g) {
        rank[order[g]] = static_cast<std::uint16_t>(g);
        plan->sortedGroups[g] = plan->groups[order[g]];
    }
    std::memcpy(plan->groups, plan->sortedGroups, count * sizeof(BasicSubmissionGroup));
    for (std::uint64_t i = 0; i < plan->instanceCount; ++i)
        plan->instances[i].group = rank[plan->instances[i].group];
}

// Second walk, over the same list, so entity indices match the recorded decisions. It only
// collects; groups cannot be formed until all candidates are known and sorted by depth.
bool translucent_traversal(BasicSubmissionPlan* plan, const RenderVisibleEntityList* visible) {
    RenderItemTraversal traversal{};
    if (!renderItemTraversalInitialize(&traversal, visible->entities, visible->count)) {
        return false;
    }
    float view[16];
    std::memcpy(view, plan->frameUniform, sizeof(view));
    RenderItem item{};
    while (renderItemTraversalNext(&traversal, &item)) {
        if (item.entityIndex >= kRenderVisibleEntityCapacity) continue;
        const PositionRecord& record = plan->positions[item.entityIndex];
        if (record.seen == 0 || record.decision.culled != 0) continue;
        RenderEntity* entity = item.entity;
        RenderResources* resource = choose_resource(item, record.decision.tier);
        const std::uint32_t winding = renderable_winding(entity, resource, item.transform);
        if (winding == 0) continue;
        if (opaque_for_batching(entity->alpha, entity->surfaceTreatment[7], resource)) continue;
        const bool ok = for_each_range(plan, item, resource, [&](const RenderRange& range) {
            // Each candidate later becomes one instance, so it is counted against the room the
            // opaque instances left. place_candidates therefore cannot run out of instances,
            // though it can still run out of groups.
            if (plan->candidateCount + plan->instanceCount >= kBasicInstanceCapacity) {
                warn_capacity(plan, plan->stats.instanceCandidates);
                return false;
            }
            plan->candidates[plan->candidateCount++] =
                TransparentCandidate{entity,
                                     resource,
                                     item.transform,
                                     range,
                                     item.isAttachment,
                                     static_cast<std::uint8_t>(winding == 2),
                                     view_depth(view, item.transform),
                                     item.itemKey,
                                     record.decision};
            return true;
        });
        if (!ok) return false;
    }
    return true;
}

// Blending needs the farthest surface drawn first, so candidates are sorted by falling depth, then
// by item key, then by first index for ranges of the same item.
bool place_candidates(BasicSubmissionPlan* plan, const RenderVisibleEntityList* visible) {
    TransparentCandidate* begin = plan->candidates;
    TransparentCandidate* end = begin + plan->candidateCount;
    std::sort(begin, end, [](const TransparentCandidate& a, const TransparentCandidate& b) {
        if (a.viewDepth != b.viewDepth) return a.viewDepth > b.viewDepth;
        if (a.orderKey != b.orderKey) return a.orderKey < b.orderKey;
        return a.range.first < b.range.first;
    });
    // Not a valid group index, so the first candidate opens a new group.
    std::uint64_t previous_group = kBasicGroupCapacity;
    for (std::uint64_t i = 0; i < plan->candidateCount; ++i) {
        const TransparentCandidate& candidate = plan->candidates[i];
        BasicSubmissionGroup key{};
        key.resource = candidate.resource;
        key.skinIndex = static_cast<std::uint32_t>(candidate.entity->skinIndex);
        key.mirrored = candidate.mirrored;
        key.translucent = 1;
        key.discardVariant = discard_variant(candidate.entity);
        key.renderClass = static_cast<std::uint8_t>(candidate.entity->lodClass);
        key.firstIndex = candidate.range.first;
        key.indexCount = candidate.range.count;
        // Only the group just before may be joined; merging with an earlier one would draw an
        // instance ahead of something behind it. A sorted run A, A, B, A therefore gives three
        // groups: two instances of A, one of B, one of A.
        std::uint64_t group = previous_group;
        if (group >= plan->groupCount || plan->groups[group].translucent == 0 ||
            !same_draw(plan->groups[group], key)) {
            if (!new_group(plan, key, visible->count, &group)) return false;
        }
        if (!append_instance(plan, group, candidate.entity, candidate.transform,
                             candidate.attachment, candidate.decision, visible->count)) {
            return false;
        }
        previous_group = group;
    }
    // Checks neighbours against the sort's depth and key rules, so the count stays 0 unless the
    // comparator and this test drift apart. Writing i + 1 < count also keeps a count of 0 from
    // wrapping below zero.
    for (std::uint64_t i = 0; i + 1 < plan->candidateCount; ++i) {
        const TransparentCandidate& a = plan->candidates[i];
        const TransparentCandidate& b = plan->candidates[i + 1];
        if (b.viewDepth > a.viewDepth || (b.viewDepth == a.viewDepth && b.orderKey < a.orderKey)) {
            ++plan->stats.transparentSortViolations;
        }
    }
    return true;
}

// Starts from a blank record because slots are reused between frames; whatever the branches below
// skip must read as zero, not as another instance's data.
void fill_record(BasicInstanceRecord& record, const PlannedInstance& instance,
                 const BasicSubmissionGroup& group) {
    const RenderEntity* entity = instance.entity;
    record = BasicInstanceRecord{};
    std::memcpy(record.transform, instance.transform, sizeof(record.transform));
    std::memcpy(record.surface, entity->surfaceTreatment, sizeof(record.surface));
    std::memcpy(record.proceduralMaterial, entity->proceduralMaterial,
                sizeof(record.proceduralMaterial));
    fill_submission_terrain(record.proceduralTerrain, *entity);
    std::memcpy(record.debugColor, entity->debugColor, sizeof(record.debugColor));
    record.alpha = entity->alpha;
    record.lodTier = static_cast<float>(instance.decision.tier);
    record.winding = group.mirrored != 0 ? -1.0F : 1.0F;
    record.lodDither = entity->lodDither;
    const float kind = entity->surfaceTreatment[7];
    // Three features share the auxiliary fields, and the first match wins: kinds around 3, then
    // emissive groups, then surface reveal. The marker is 1 for emissive groups, 2 for reveal and
    // 0 otherwise. An entity with both emissive groups and a reveal sends only the emissive data.
    if (in_open(kind, 2.5F, 3.5F)) {
        std::memcpy(record.auxiliary, entity->effectVector, sizeof(record.auxiliary));
        std::memcpy(record.auxiliaryPair, entity->effectPair, sizeof(record.auxiliaryPair));
    } else if (entity->emissiveGroups.present != 0) {
        std::memcpy(record.auxiliary, entity->emissiveGroups.vector, sizeof(record.auxiliary));
        record.auxiliaryPair[0] = static_cast<float>(entity->emissiveGroups.groupValue);
        record.auxiliaryPair[1] = entity->emissiveGroups.value;
        record.auxiliaryMarker = 1.0F;
    } else if (entity->surfaceReveal.present != 0) {
        std::memcpy(record.auxiliary, entity->surfaceReveal.vector, sizeof(record.auxiliary));
        std::memcpy(record.auxiliaryPair, entity->surfaceReveal.pair, sizeof(record.auxiliaryPair));
        record.auxiliaryMarker = 2.0F;
    }
    fill_submission_morph(record.morph, *entity, group.resource);
}

// Writes the records in group order, using each instance's group index, so the groups must have
// their final numbering by now.
void pack_instances(BasicSubmissionPlan* plan) {
    pack_grouped_instances(plan->groups, plan->groupCount, plan->cursors, plan->instances,
                           plan->instanceCount,
                           [plan](std::uint32_t slot, const PlannedInstance& instance,
                                  const BasicSubmissionGroup& group) {
                               fill_record(plan->records[slot], instance, group);
                           });
}

// Every group's channels from its packed records: the union over its instances, since one
// pipeline shades them all.
void group_shading_channels(BasicSubmissionPlan* plan) {
    for (std::uint64_t g = 0; g < plan->groupCount; ++g) {
        BasicSubmissionGroup& group = plan->groups[g];
        // Reads each group's run from firstInstance on, so the records must be packed already.
        // Bits are combined with OR: instances with channels 1 and 4 give the group 5. The result
        // is stored in eight bits, so a channel bit above the eighth would be lost.
        std::uint32_t channels = 0;
        for (std::uint32_t i = 0; i < group.instanceCount; ++i)
            channels |= basic_instance_shading_channels(plan->records[group.firstInstance + i]);
        group.shadingChannels = static_cast<std::uint8_t>(channels);
    }
}

// Adds to counters that the traversals have partly filled, so it must run once per Prepare. Groups
// of 3, 1 and 1 instances give 3 instanced objects and 2 singleton draws.
void final_statistics(BasicSubmissionPlan* plan) {
    BasicSubmissionStats& stats = plan->stats;
    stats.instanceSubmitted = plan->instanceCount;
    stats.instanceGroups = plan->groupCount;
    stats.materialBinds = plan->groupCount;
    stats.instanceBytes = plan->instanceCount * kBasicInstanceStride;
    for (std::uint64_t i = 0; i < plan->instanceCount; ++i) {
        const PlannedInstance& instance = plan->instances[i];
        if (instance.attachment == 0) continue;
        ++stats.attachmentSubmitted;
        // An attachment counts as instanced when its group holds any second instance, whether or
        // not that one is an attachment too.
        if (plan->groups[instance.group].instanceCount > 1) ++stats.attachmentInstanced;
    }
    stats.attachmentInstanceBytes = stats.attachmentSubmitted * kBasicInstanceStride;
    for (std::uint64_t g = 0; g < plan->groupCount; ++g) {
        const BasicSubmissionGroup& group = plan->groups[g];
        stats.attachmentGroups += group.hasAttachment != 0;
        if (group.translucent != 0) {
            ++stats.transparentDraws;
        } else {
            ++stats.opaqueGroups;
        }
        if (group.instanceCount > 1) {
            stats.instancedObjects += group.instanceCount;
        } else {
            ++stats.singletonDraws;
        }
    }
}

// Gives the telemetry line a printable string in every case, since a null pointer for %s is
// undefined.
const char* resource_name(const RenderResources* resource) {
    return resource != nullptr && resource->key != nullptr ? resource->key : "none";
}

}  // namespace

// Returns null when memory runs out. The braces zero the whole plan, so it starts unprepared at
// frame 0. The caller owns the result and releases it with basicSubmissionPlanDestroy.
BasicSubmissionPlan* basicSubmissionPlanCreate(const BasicSubmissionSettings& settings) {
    auto* plan = new (std::nothrow) BasicSubmissionPlan{};
    if (plan == nullptr) return nullptr;
    plan->settings = settings;
    plan->selector = default_selector;
    plan->selectorContext = plan;
    plan->distanceScale = 1.0F;
    return plan;
}

void basicSubmissionPlanDestroy(BasicSubmissionPlan* plan) {
    delete plan;
}

// Passing a null selector restores the default one together with its own context; the context
// argument is then ignored.
void basic_submission_plan_set_lod_selector(BasicSubmissionPlan* plan, RenderLodSelector selector,
                                            void* context) {
    if (plan == nullptr) return;
    plan->selector = selector != nullptr ? selector : default_selector;
    plan->selectorContext = selector != nullptr ? context : plan;
}

// Only the default selector reads this scale; a selector supplied by the caller has to do its own
// scaling.
void basic_submission_plan_set_scene_rows(BasicSubmissionPlan* plan, std::uint32_t rows) {
    if (plan != nullptr) plan->distanceScale = render_lod_distance_scale(rows);
}

// Builds a whole frame or returns false. After a failure the counts and arrays may describe a
// partly built frame, so they should be used only when this returned true.
bool basicSubmissionPlanPrepare(BasicSubmissionPlan* plan, const RenderVisibleEntityList* visible,
                                const HostCamera* camera, const void* lightingUniform) {
    if (plan == nullptr) return false;
    // Cleared before the argument checks, so even a rejected call cancels a plan that was waiting
    // for Commit.
    plan->prepared = 0;
    plan->committed = 0;
    if (visible == nullptr || camera == nullptr || lightingUniform == nullptr ||
        !valid_list(visible)) {
        return false;
    }
    plan->instanceCount = 0;
    plan->groupCount = 0;
    plan->candidateCount = 0;
    plan->stats = BasicSubmissionStats{};
    for (PositionRecord& position : plan->positions)
        position.seen = 0;
    // Advances before the traversal, which compares each entity's stored generation plus one with
    // it. On wraparound 0 is skipped.
    plan->frame = plan->frame + 1 == 0 ? 1 : plan->frame + 1;
    std::memcpy(plan->frameUniform, camera->view, sizeof(camera->view));
    std::memcpy(plan->frameUniform + sizeof(camera->view), camera->projection,
                sizeof(camera->projection));
    std::memcpy(plan->lightingUniform, lightingUniform, kBasicLightingUniformBytes);
    plan->clip = RenderClipVolume{};
    if (plan->settings.meshCulling) renderCameraClipVolumeBuild(&plan->clip, camera);

    if (!opaque_traversal(plan, visible, camera)) return false;
    order_opaque_groups(plan);
    if (!translucent_traversal(plan, visible)) return false;
    if (!place_candidates(plan, visible)) return false;
    pack_instances(plan);
    group_shading_channels(plan);
    final_statistics(plan);
    plan->prepared = 1;
    return true;
}

// Stores the chosen tiers in the entities for the next frame's selection. Because Prepare leaves
// that state alone, a frame that is prepared but never committed does not affect hysteresis. A
// second call for the same Prepare returns false.
bool basicSubmissionPlanCommitPresentationState(BasicSubmissionPlan* plan) {
    if (plan == nullptr || plan->prepared == 0 || plan->committed != 0) return false;
    // The entity pointers were recorded during Prepare, so the entities must still exist at this
    // point.
    for (PositionRecord& position : plan->positions) {
        if (position.seen == 0) continue;
        RenderEntity* entity = position.entity;
        if (entity == nullptr) return false;
        const RenderLodSelection& decision = position.decision;
        // Logs only an entity's first commit or a change of tier, and only if it has a reduced or
        // coarse mesh to switch to, which keeps steady frames silent.
        if (plan->settings.lodResourceTelemetry &&
            (entity->lodStateValid == 0 || decision.transition != 0) &&
            (entity->renderResourcesReduced != nullptr ||
             entity->renderResourcesCoarse != nullptr)) {
            // The blank item is not an attachment, so choose_resource picks the mesh by tier just
            // as it did in the traversals.
            RenderItem main{};
            main.entity = entity;
            const RenderResources* selected = choose_resource(main, decision.tier);
            // Three indices make a triangle: 36 indices are reported as 12.
            const std::uint64_t triangles =
                selected == nullptr ? 0 : geometry_of(selected).view.indexCount / 3;
            std::printf(
                "[render-lod-resource] class=%s tier=%s full=%s selected=%s triangles=%zu\n",
                renderLodClassName(entity->lodClass), renderLodTierName(decision.tier),
                resource_name(entity->renderResourcesFull), resource_name(selected),
                static_cast<std::size_t>(triangles));
            std::fflush(stdout);
        }
        // Culled entities are stored too, so their tier remains usable as the previous one in the
        // next frame.
        entity->lastLodTier = decision.tier;
        entity->lodGeneration = plan->frame;
        entity->lodStateValid = 1;
    }
    plan->committed = 1;
    return true;
}

// This and the following accessors do not check for a null plan. They return views into the plan,
// which the next Prepare overwrites and Destroy ends.
const BasicSubmissionSettings& basic_submission_plan_settings(const BasicSubmissionPlan* plan) {
    return plan->settings;
}
const std::uint8_t* basic_submission_plan_frame_uniform(const BasicSubmissionPlan* plan) {
    return plan->frameUniform;
}
const std::uint8_t* basic_submission_plan_lighting_uniform(const BasicSubmissionPlan* plan) {
    return plan->lightingUniform;
}
// Raw bytes of the packed records, one every kBasicInstanceStride bytes; a group's firstInstance
// counts records, not bytes.
const std::uint8_t* basicSubmissionPlanInstances(const BasicSubmissionPlan* plan) {
    return reinterpret_cast<const std::uint8_t*>(plan->records);
}
std::uint64_t basicSubmissionPlanInstanceCount(const BasicSubmissionPlan* plan) {
    return plan->instanceCount;
}
const BasicSubmissionGroup* basicSubmissionPlanGroups(const BasicSubmissionPlan* plan) {
    return plan->groups;
}
std::uint64_t basicSubmissionPlanGroupCount(const BasicSubmissionPlan* plan) {
    return plan->groupCount;
}
const BasicSubmissionStats& basicSubmissionPlanStats(const BasicSubmissionPlan* plan) {
    return plan->stats;
}
std::uint64_t basicSubmissionPlanFrameIndex(const BasicSubmissionPlan* plan) {
    return plan->frame;
}

// Gathers the accessors' results in one value, with a null plan giving an empty one. The pointers
// still lead into the plan, so the same lifetime applies to them.
BasicDrawData basic_submission_plan_draw_data(const BasicSubmissionPlan* plan) {
    if (plan == nullptr) return BasicDrawData{};
    return {plan->frameUniform,
            plan->lightingUniform,
            reinterpret_cast<const std::uint8_t*>(plan->records),
            plan->instanceCount,
            plan->groups,
            plan->groupCount,
            &plan->stats,
            plan->frame};
}

}  // namespace drav_native
