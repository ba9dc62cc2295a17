/*
 * Turns render entities into instanced shadow draws for one light volume. A prepare runs three
 * steps over the plan's fixed arrays: collect walks the entities and their attachments and stores
 * each accepted index range as a candidate, group_candidates joins candidates that share a draw,
 * and pack_instances writes one record per candidate. Level-of-detail tiers are read from the
 * entities and count only if committed for the same frame index, so the primary plan has to commit
 * first. The accessors expose results only after a prepare that ran to its end.
 */
#include "scene/shadow_submission_plan.h"

#include "renderer/level_of_detail.h"
#include "renderer/renderresources.h"
#include "scene/submission_plan_shared.h"
#include "scene/visibility/render_visibility.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace drav_native {

namespace {

// One index range accepted for drawing, with what grouping and packing need later. The entity,
// resource and transform are borrowed pointers, read again when the records are filled; `group` is
// set by group_candidates.
struct ShadowCandidate {
    RenderResources* resource;
    RenderEntity* entity;
    const float* transform;
    std::uint8_t mirrored;
    std::uint8_t discardVariant;
    std::uint8_t tierCommitted;
    RenderRange range;
    std::uint16_t group;
};

}  // namespace

// Candidates stay in traversal order, while records are written to the slots that packing assigns.
// The first instanceCount candidates and groupCount groups are live; entries beyond them may be
// left over from an earlier prepare.
struct ShadowSubmissionPlan {
    ShadowInstanceRecord records[kShadowInstanceCapacity];
    ShadowSubmissionGroup groups[kShadowGroupCapacity];
    std::uint32_t cursors[kShadowGroupCapacity];
    ShadowCandidate candidates[kShadowInstanceCapacity];
    std::uint64_t instanceCount;
    std::uint64_t groupCount;
    ShadowVisibilityStats stats;
    std::uint8_t prepared;
    std::uint8_t meshCulling;
    // Not cleared by a prepare, so a plan prints the capacity message at most once in its life.
    std::uint8_t capacityWarned;
    const RenderClipVolume* volume;
};

namespace {

void warn_capacity(ShadowSubmissionPlan* plan) {
    if (plan->capacityWarned != 0) return;
    plan->capacityWarned = 1;
    std::fprintf(stderr,
                 "Shadow instance capacity exceeded: candidates=%zu maxInstances=%d maxGroups=%d\n",
                 static_cast<std::size_t>(plan->stats.rangesConsidered),
                 static_cast<int>(kShadowInstanceCapacity), static_cast<int>(kShadowGroupCapacity));
}

RenderResourcesGeometry geometry_of(const RenderResources* resource) {
    RenderResourcesGeometry geometry{};
    render_resources_geometry(resource, &geometry);
    return geometry;
}

// A tier left over from an earlier frame does not count, even when its state is still marked
// valid.
bool committed_this_frame(const RenderEntity* entity, std::uint64_t frame) {
    return entity->lodStateValid != 0 && entity->lodGeneration == frame;
}

// Falls back towards more detail: a coarse tier without a coarse resource takes the reduced one,
// and without that the full one. The result may be null, which collect checks. An attachment has
// its own resource and ignores the tier.
RenderResources* choose_resource(const RenderItem& item, std::uint32_t tier) {
    if (item.isAttachment != 0) return item.resources;
    const RenderEntity* entity = item.entity;
    if (tier == kRenderLodCoarse && entity->renderResourcesCoarse != nullptr) {
        return entity->renderResourcesCoarse;
    }
    if ((tier == kRenderLodReduced || tier == kRenderLodCoarse) &&
        entity->renderResourcesReduced != nullptr) {
        return entity->renderResourcesReduced;
    }
    return entity->renderResourcesFull;
}

bool drawable(const RenderResources* resource) {
    return render_resources_buffers_ready(resource) && geometry_of(resource).view.indexCount != 0;
}

// A full array returns false, which fails the whole prepare rather than dropping the one range.
// The conservative count takes only ranges that have no bounds of their own.
bool store_candidate(ShadowSubmissionPlan* plan, const ShadowCandidate& candidate,
                     bool conservative) {
    if (plan->instanceCount >= kShadowInstanceCapacity) {
        warn_capacity(plan);
        return false;
    }
    plan->candidates[plan->instanceCount++] = candidate;
    ++plan->stats.rangesAccepted;
    if (conservative && candidate.range.hasBounds == 0) ++plan->stats.conservative;
    return true;
}

// Every range of the item, as the primary plan splits it; false when a range query fails or the
// capacity is exceeded.
bool plan_item(ShadowSubmissionPlan* plan, const RenderItem& item, ShadowCandidate candidate,
               bool inside, bool conservative) {
    const RenderEntity* entity = item.entity;
    const ModelPromotionRenderView mesh = geometry_of(candidate.resource).view;
    RenderRange range{};
    // One range stands for the whole item when the entity sets its own index range, which
    // attachments ignore, or when the mesh can go out as a single draw. Such an item gets no
    // volume test of its own and relies on the entity's.
    const bool single = (item.isAttachment == 0 && entity->indexRangeSet != 0) ||
                        renderMeshCanSubmitWholeComponentSet(&mesh, entity->renderComponentMask);
    if (single) {
        ++plan->stats.rangesConsidered;
        if (!inside) {
            ++plan->stats.rangesCulled;
            // Being outside the light volume is a normal outcome, not a failure, so planning goes
            // on with the next item.
            return true;
        }
        const bool ok =
            item.isAttachment == 0 && entity->indexRangeSet != 0
                ? renderMeshRangeAtWithOverride(&mesh, 0, true, entity->firstIndex,
                                                entity->indexCount, &range)
                : renderMeshRangeAtWithOverride(
                      &mesh, 0, true, 0, static_cast<std::uint32_t>(mesh.indexCount), &range);
        if (!ok) return false;
        candidate.range = range;
        return store_candidate(plan, candidate, conservative);
    }
    const std::uint64_t count = renderMeshRangeCountWithOverride(&mesh, false);
    plan->stats.rangesConsidered += count;
    if (!inside) {
        // The ranges are counted without being visited: an outside item with 5 ranges adds 5
        // considered and 5 culled.
        plan->stats.rangesCulled += count;
        return true;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!renderMeshRangeAtWithOverride(&mesh, i, false, 0, 0, &range)) return false;
        // Ranges switched off by the component mask count as culled too, even with mesh culling
        // off. Of 5 ranges with 1 masked out and 2 outside the volume, 3 are culled and 2
        // accepted.
        if (!renderClusterRangeEnabled(&range, entity->renderComponentMask) ||
            (plan->meshCulling != 0 &&
             !renderClusterRangeIntersectsClipVolume(&range, plan->volume, item.transform))) {
            ++plan->stats.rangesCulled;
            continue;
        }
        candidate.range = range;
        if (!store_candidate(plan, candidate, conservative)) return false;
    }
    return true;
}

bool in_open(float value, float low, float high) {
    return value > low && value < high;
}

// Items skipped here never reach plan_item and so do not show up in the range statistics. False
// means that the traversal, a range query or the capacity failed.
bool collect(ShadowSubmissionPlan* plan, RenderEntity* const* entities, std::uint64_t count,
             std::uint64_t frame) {
    RenderItemTraversal traversal{};
    if (!renderItemTraversalInitialize(&traversal, entities, count)) return false;
    RenderItem item{};
    bool any = false;
    std::uint64_t previous = 0;
    bool inside = true;
    bool conservative = false;
    while (renderItemTraversalNext(&traversal, &item)) {
        RenderEntity* entity = item.entity;
        // The volume test runs once per run of items with the same entity index, and its result is
        // reused for the entity's other items. `any` is needed because the first index may be 0,
        // which equals the initial `previous`.
        if (!any || item.entityIndex != previous) {
            any = true;
            previous = item.entityIndex;
            inside = true;
            conservative = false;
            if (plan->meshCulling != 0) {
                inside = renderEntityIntersectsClipVolume(plan->volume, entity, &conservative);
            }
        }
        const bool committed = committed_this_frame(entity, frame);
        // Without a tier committed this frame the choice starts from full detail.
        const std::uint32_t tier = renderLodShadowResourceTier(
            entity->lodClass, committed ? entity->lastLodTier : kRenderLodFull);
        // The finite test catches NaN, which would pass the comparison. An alpha equal to the
        // threshold is dropped as well.
        if (!std::isfinite(entity->alpha) || entity->alpha <= 0.05F) continue;
        if (committed && renderLodTierCullsComponent(entity->lodClass, entity->lastLodTier)) {
            continue;
        }
        // Both ends are exclusive: a value of 3 skips the item, while 2.5 and 3.5 keep it.
        if (in_open(entity->surfaceTreatment[7], 2.5F, 3.5F)) continue;
        RenderResources* resource = choose_resource(item, tier);
        if (resource == nullptr || item.transform == nullptr || !drawable(resource)) continue;
        const std::uint32_t winding = classifyRenderTransformWinding(item.transform);
        // Winding 0 is skipped, 2 marks the candidate as mirrored, and other values draw as not
        // mirrored.
        if (winding == 0) continue;
        ShadowCandidate candidate{};
        candidate.resource = resource;
        candidate.entity = entity;
        candidate.transform = item.transform;
        candidate.mirrored = winding == 2 ? 1 : 0;
        // Written as a negated equality, so a NaN dither also selects the discard variant.
        candidate.discardVariant =
            !(entity->lodDither == 0.0F) || entity->surfaceReveal.present != 0 ? 1 : 0;
        candidate.tierCommitted = committed ? 1 : 0;
        if (!plan_item(plan, item, candidate, inside, conservative)) return false;
    }
    return true;
}

// All five values must match, since instances of one group share a single resource, winding,
// variant and index range.
bool same_draw(const ShadowSubmissionGroup& group, const ShadowCandidate& candidate) {
    return group.resource == candidate.resource && group.mirrored == candidate.mirrored &&
           group.discardVariant == candidate.discardVariant &&
           group.firstIndex == candidate.range.first && group.indexCount == candidate.range.count;
}

// Non-mirrored candidates first, then the mirrored ones, each joining the first matching group.
bool group_candidates(ShadowSubmissionPlan* plan) {
    // Two passes put every mirrored group after the last non-mirrored one. Candidates A, mirrored
    // A, B, A give the groups A with 2 instances, B with 1 and mirrored A with 1.
    for (std::uint8_t mirrored = 0; mirrored < 2; ++mirrored) {
        for (std::uint64_t i = 0; i < plan->instanceCount; ++i) {
            ShadowCandidate& candidate = plan->candidates[i];
            if (candidate.mirrored != mirrored) continue;
            std::uint64_t group = plan->groupCount;
            for (std::uint64_t g = 0; g < plan->groupCount; ++g) {
                if (same_draw(plan->groups[g], candidate)) {
                    group = g;
                    break;
                }
            }
            // `group` still equal to groupCount means that no match was found; the new group then
            // takes exactly that index.
            if (group == plan->groupCount) {
                if (plan->groupCount >= kShadowGroupCapacity) {
                    warn_capacity(plan);
                    return false;
                }
                ShadowSubmissionGroup& created = plan->groups[plan->groupCount++];
                created = ShadowSubmissionGroup{};
                created.resource = candidate.resource;
                created.mirrored = candidate.mirrored;
                created.discardVariant = candidate.discardVariant;
                created.firstIndex = candidate.range.first;
                created.indexCount = candidate.range.count;
            }
            // The index is below kShadowGroupCapacity, which must therefore stay within 16 bits.
            candidate.group = static_cast<std::uint16_t>(group);
            ++plan->groups[group].instanceCount;
        }
    }
    return true;
}

// The record is reset first because the fields for reveal and tier are written only in some cases
// and would otherwise keep an earlier frame's values. An active surface reveal takes the place of
// the procedural material in `material`.
void fill_record(ShadowInstanceRecord& record, const ShadowCandidate& candidate) {
    const RenderEntity* entity = candidate.entity;
    record = ShadowInstanceRecord{};
    std::memcpy(record.transform, candidate.transform, sizeof(record.transform));
    std::memcpy(record.surface, &entity->surfaceTreatment[4], sizeof(record.surface));
    if (entity->surfaceReveal.present != 0) {
        std::memcpy(record.material, entity->surfaceReveal.vector, sizeof(record.material));
        record.revealPair = entity->surfaceReveal.pair[0];
        record.revealPresent = 1.0F;
    } else {
        std::memcpy(record.material, entity->proceduralMaterial, sizeof(record.material));
    }
    fill_submission_terrain(record.proceduralTerrain, *entity);
    // An uncommitted tier is not written, so the record keeps its default.
    if (candidate.tierCommitted != 0) record.lodTier = static_cast<float>(entity->lastLodTier);
    record.lodDither = entity->lodDither;
    fill_submission_morph(record.morph, *entity, candidate.resource);
}

// Needs the final instance counts of all groups, so it runs after grouping. The helper picks the
// slot for each candidate and the callback fills the record there.
void pack_instances(ShadowSubmissionPlan* plan) {
    pack_grouped_instances(
        plan->groups, plan->groupCount, plan->cursors, plan->candidates, plan->instanceCount,
        [plan](std::uint32_t slot, const ShadowCandidate& candidate, const ShadowSubmissionGroup&) {
            fill_record(plan->records[slot], candidate);
        });
}

}  // namespace

// Returns null when the allocation fails. The plan starts zeroed and unprepared, so the accessors
// report nothing until a prepare succeeds.
ShadowSubmissionPlan* shadowSubmissionPlanCreate(bool meshCulling) {
    auto* plan = new (std::nothrow) ShadowSubmissionPlan{};
    if (plan != nullptr) plan->meshCulling = meshCulling ? 1 : 0;
    return plan;
}

void shadowSubmissionPlanDestroy(ShadowSubmissionPlan* plan) {
    delete plan;
}

bool shadowSubmissionPlanPrepare(ShadowSubmissionPlan* plan, RenderEntity* const* entities,
                                 std::uint64_t count, const RenderClipVolume* lightVolume,
                                 std::uint64_t frameIndex) {
    if (plan == nullptr) return false;
    // Cleared before anything else, so that a failure at any later point hides the half-built
    // arrays and counts from the accessors.
    plan->prepared = 0;
    // A null entity array is accepted when the count is 0.
    if (lightVolume == nullptr || (count != 0 && entities == nullptr)) return false;
    plan->instanceCount = 0;
    plan->groupCount = 0;
    plan->stats = ShadowVisibilityStats{};
    // The volume is borrowed and read only while this prepare runs, so it need not outlive the
    // call.
    plan->volume = lightVolume;
    if (!collect(plan, entities, count, frameIndex) || !group_candidates(plan)) return false;
    pack_instances(plan);
    plan->prepared = 1;
    return true;
}

// The returned pointer leads into the plan's own storage, which the next prepare overwrites and
// destruction frees.
const std::uint8_t* shadowSubmissionPlanInstances(const ShadowSubmissionPlan* plan) {
    return plan == nullptr || plan->prepared == 0
               ? nullptr
               : reinterpret_cast<const std::uint8_t*>(plan->records);
}
std::uint64_t shadowSubmissionPlanInstanceCount(const ShadowSubmissionPlan* plan) {
    return plan == nullptr || plan->prepared == 0 ? 0 : plan->instanceCount;
}
const ShadowSubmissionGroup* shadowSubmissionPlanGroups(const ShadowSubmissionPlan* plan) {
    return plan == nullptr || plan->prepared == 0 ? nullptr : plan->groups;
}
std::uint64_t shadowSubmissionPlanGroupCount(const ShadowSubmissionPlan* plan) {
    return plan == nullptr || plan->prepared == 0 ? 0 : plan->groupCount;
}
// Counts the ranges considered, including culled ones, so it can be larger than the instance
// count.
std::uint64_t shadowSubmissionPlanCandidateCount(const ShadowSubmissionPlan* plan) {
    return plan == nullptr || plan->prepared == 0 ? 0 : plan->stats.rangesConsidered;
}
const ShadowVisibilityStats* shadowSubmissionPlanVisibilityStats(const ShadowSubmissionPlan* plan) {
    return plan == nullptr || plan->prepared == 0 ? nullptr : &plan->stats;
}

// The pointers refer to the plan's arrays and statistics and nothing is copied out, so the result
// must be used before the next prepare or the plan's destruction. An unprepared plan gives default
// draw data.
ShadowDrawData shadow_submission_plan_draw_data(const ShadowSubmissionPlan* plan) {
    if (plan == nullptr || plan->prepared == 0) return ShadowDrawData{};
    return {reinterpret_cast<const std::uint8_t*>(plan->records),
            plan->instanceCount,
            plan->groups,
            plan->groupCount,
            shadowSubmissionPlanCandidateCount(plan),
            &plan->stats};
}

}  // namespace drav_native
