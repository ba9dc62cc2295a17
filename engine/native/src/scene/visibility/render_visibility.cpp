/*
 * Filters a bridge view's entities down to those the camera may see. An entity's own bounds become
 * a world sphere, which is tested against the clip volume; where either is missing the entity is
 * kept. The list gets its array once, at a fixed capacity, and each successful build refills it
 * from the front, so initialise it first and destroy it last. Only the reject count carries over
 * from build to build.
 */
#include "scene/visibility/render_visibility.h"

#include "renderer/camera_view.h"
#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"
#include "renderer/renderresources.h"

#include <cmath>
#include <cstring>
#include <new>

namespace drav_native {

namespace {

// The entity's world sphere; false when the entity has nothing to bound it.
bool world_sphere(const RenderEntity* entity, float centre[3], float* radius) {
    if (entity == nullptr || entity->renderResourcesFull == nullptr ||
        entity->renderResourcesFull->hasOwnBounds == 0) {
        return false;
    }
    const ModelNodeBounds& bounds = entity->renderResourcesFull->ownBounds;
    float c[3];
    float h[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = (bounds.min[i] + bounds.max[i]) * 0.5F;
        h[i] = (bounds.max[i] - bounds.min[i]) * 0.5F;
    }
    const float* m = entity->modelMatrix;
    for (int i = 0; i < 3; ++i) {
        centre[i] = m[0 + i] * c[0] + m[4 + i] * c[1] + m[8 + i] * c[2] + m[12 + i];
    }
    // Half the box diagonal, so the sphere reaches the corners: half extents 1, 1 and 0.5 give
    // 1.5.
    float r = render_length3(h[0], h[1], h[2]);
    // These settings can only widen the sphere, as the absolute values keep a negative amount from
    // shrinking it. They are added before the scale, so the margin grows with the model.
    if (entity->surfaceTreatment[7] > 0.5F) {
        r += 0.5F * std::fabs(entity->surfaceTreatment[6]);
        if (entity->proceduralTerrain[0] > 0.001F) {
            r += 0.8F * std::fabs(entity->proceduralMaterial[0]);
        }
    }
    float s = 0.0F;
    for (int column = 0; column < 3; ++column) {
        // The longest matrix axis scales the radius, since a sphere has one radius for all
        // directions: axis lengths 1, 3 and 2 turn a radius of 1.5 into 4.5.
        const float length = render_length3(m[column * 4], m[column * 4 + 1], m[column * 4 + 2]);
        if (length > s) s = length;
    }
    *radius = r * s;
    return true;
}

// The mode is stored as a float, so a band around 3 is tested instead of equality. The list build
// never culls such entities. The entity must not be null.
bool treatment_mode_three(const RenderEntity* entity) {
    const float mode = entity->surfaceTreatment[7];
    return mode > 2.5F && mode < 3.5F;
}

}  // namespace

bool renderEntityWorldBoundingSphere(const RenderEntity* entity, float centre[3], float* radius) {
    if (centre == nullptr || radius == nullptr) return false;
    if (!world_sphere(entity, centre, radius)) return false;
    // The outputs are already written when this fails, so use them only after true.
    return render_sphere_finite(centre, *radius);
}

bool renderEntityIntersectsClipVolume(const RenderClipVolume* volume, const RenderEntity* entity,
                                      bool* conservative) {
    if (conservative != nullptr) *conservative = false;
    float centre[3];
    float radius = 0.0F;
    // Without a valid volume or a finite sphere the answer is true, and the flag tells this apart
    // from a real intersection.
    if (volume == nullptr || volume->valid == 0 || !world_sphere(entity, centre, &radius) ||
        !render_sphere_finite(centre, radius)) {
        if (conservative != nullptr) *conservative = true;
        return true;
    }
    return renderSphereIntersectsClipVolume(volume, centre, radius);
}

bool renderMeshCullingEnabledForMode(const char* mode) {
    // Null leaves culling on. The comparison below is case-sensitive, so "OFF" leaves it on too.
    if (mode == nullptr) return true;
    return std::strcmp(mode, "off") != 0 && std::strcmp(mode, "0") != 0;
}

bool renderVisibleEntityListInitialize(RenderVisibleEntityList* list, std::uint64_t capacity,
                                       bool cullingEnabled) {
    // The largest count of 8-byte pointers whose byte size still fits in 64 bits: (2^61 - 1) * 8 =
    // 2^64 - 8.
    constexpr std::uint64_t kLargest = (std::uint64_t{1} << 61) - 1;
    // A refusal here leaves the list untouched. Past this point it is overwritten without freeing
    // its array, so destroy a list before initialising it again.
    if (list == nullptr || capacity == 0 || capacity > kLargest) return false;
    *list = RenderVisibleEntityList{};
    auto* entries = new (std::nothrow) RenderEntity*[capacity]();
    if (entries == nullptr) return false;
    list->entities = entries;
    list->capacity = capacity;
    list->culling = cullingEnabled ? 1 : 0;
    return true;
}

std::uint8_t renderVisibleEntityListBuild(RenderVisibleEntityList* list,
                                          const BridgeView<RenderEntity*>* view,
                                          const HostCamera* camera) {
    if (list == nullptr || view == nullptr || view->count < 0) return 0;
    const auto references = static_cast<std::uint64_t>(view->count);
    const auto reset_counters = [list](std::uint64_t candidates) {
        list->candidates = candidates;
        list->visible = 0;
        list->frustumCulled = 0;
        list->alwaysVisible = 0;
        list->capacitySnapshot = list->capacity;
        list->capacityRejectsSnapshot = list->capacityRejects;
    };
    // An empty view succeeds even with a null item pointer or a list that has no array.
    if (references == 0) {
        list->count = 0;
        reset_counters(0);
        if (list->culling != 0) {
            RenderClipVolume unused{};
            renderCameraClipVolumeBuild(&unused, camera);
        }
        return list->culling != 0 ? list->culling : 1;
    }
    if (view->items == nullptr) return 0;
    // An oversized view is refused whole, never cut short. The reject is counted before the reset
    // so that the snapshot includes it; count and the entries stay as the previous build left
    // them.
    if (references > list->capacity || list->entities == nullptr) {
        list->capacityRejects += 1;
        reset_counters(references);
        return 0;
    }
    list->count = 0;
    reset_counters(references);
    const auto keep = [list](RenderEntity* entity) {
        list->entities[list->count++] = entity;
        list->visible += 1;
    };
    // Without culling each reference is kept in view order, null ones included, so readers of the
    // list must expect null entries.
    if (list->culling == 0) {
        for (std::uint64_t i = 0; i < references; ++i) {
            RenderEntity* entity = view->items[i];
            if (entity == nullptr || treatment_mode_three(entity)) list->alwaysVisible += 1;
            keep(entity);
        }
        return 1;
    }
    RenderClipVolume volume{};
    renderCameraClipVolumeBuild(&volume, camera);
    for (std::uint64_t i = 0; i < references; ++i) {
        RenderEntity* entity = view->items[i];
        float centre[3];
        float radius = 0.0F;
        // The null test must come first because the mode test dereferences the entity. An invalid
        // volume keeps everything.
        if (entity == nullptr || treatment_mode_three(entity) || volume.valid == 0 ||
            !renderEntityWorldBoundingSphere(entity, centre, &radius)) {
            keep(entity);
            list->alwaysVisible += 1;
        } else if (renderSphereIntersectsClipVolume(&volume, centre, radius)) {
            keep(entity);
        } else {
            // Each reference is either kept or counted here, so visible plus frustumCulled equals
            // candidates; alwaysVisible is a part of visible.
            list->frustumCulled += 1;
        }
    }
    return list->culling;
}

void renderVisibleEntityListDestroy(RenderVisibleEntityList* list) {
    if (list == nullptr) return;
    // The reset that follows makes a second destroy harmless, and leaves capacity 0, so a later
    // build refuses any view that is not empty.
    delete[] list->entities;
    *list = RenderVisibleEntityList{};
}

}  // namespace drav_native
