/*
 * Filters an entity view down to the entities the camera may see. A list is initialised with a
 * fixed capacity, can be rebuilt from one view after another and is destroyed at the end. With
 * culling on, a build turns the camera into a clip volume, gives each testable entity a world
 * sphere from its own bounds and model matrix, and drops the spheres that lie outside a plane.
 * What cannot be tested is kept, and the view's order is preserved. The same plane test also
 * serves single spheres, boxes and entities outside a list.
 */
#include "renderer/visibility/render_visibility.h"

#include "renderer/camera_view.h"
#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"
#include "renderer/renderresources.h"

#include <cmath>
#include <cstring>
#include <new>

namespace drav_native {

namespace {

// Row i of a column-major matrix.
void matrix_row(const float m[16], int i, float out[4]) {
    for (int column = 0; column < 4; ++column)
        out[column] = m[column * 4 + i];
}

// The flag goes to 1 only after all six planes pass, so one degenerate plane disables the whole
// volume.
bool normalise_planes(RenderClipVolume* volume) {
    for (auto& plane : volume->planes) {
        const float length =
            std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (!std::isfinite(length) || length <= 0.000001F || !std::isfinite(plane[3])) {
            volume->valid = 0;
            return false;
        }
        const float inverse = 1.0F / length;
        for (float& value : plane) {
            value *= inverse;
            if (!std::isfinite(value)) {
                volume->valid = 0;
                return false;
            }
        }
    }
    volume->valid = 1;
    return true;
}

// Rows 0 and 1 give the side planes and row 2 the near and far ones. For an identity matrix plane
// 0 is (1, 0, 0, 1), which means x ≥ −1, and plane 1 is (−1, 0, 0, 1), which means x ≤ 1.
void write_planes(RenderClipVolume* volume, const float m[16], bool zero_to_one) {
    float r[4][4];
    for (int i = 0; i < 4; ++i)
        matrix_row(m, i, r[i]);
    for (int k = 0; k < 4; ++k) {
        volume->planes[0][k] = r[3][k] + r[0][k];
        volume->planes[1][k] = r[3][k] - r[0][k];
        volume->planes[2][k] = r[3][k] + r[1][k];
        volume->planes[3][k] = r[3][k] - r[1][k];
        volume->planes[4][k] = zero_to_one ? r[2][k] : r[3][k] + r[2][k];
        volume->planes[5][k] = r[3][k] - r[2][k];
    }
}

float length3(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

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
    float r = length3(h[0], h[1], h[2]);
    // The treatment widens the sphere in local units, before the scale is applied. A radius of 3
    // with 0.4 in surfaceTreatment[6] becomes 3.2; if the terrain term applies too, 0.5 in
    // proceduralMaterial[0] brings it to 3.6.
    if (entity->surfaceTreatment[7] > 0.5F) {
        r += 0.5F * std::fabs(entity->surfaceTreatment[6]);
        if (entity->proceduralTerrain[0] > 0.001F) {
            r += 0.8F * std::fabs(entity->proceduralMaterial[0]);
        }
    }
    // The longest of the three basis columns serves as the one scale, so uneven axis scales widen
    // the sphere rather than shrink it: scales of 1, 1 and 2 on a radius of 3 give 6.
    float s = 0.0F;
    for (int column = 0; column < 3; ++column) {
        const float length = length3(m[column * 4], m[column * 4 + 1], m[column * 4 + 2]);
        if (length > s) s = length;
    }
    *radius = r * s;
    return true;
}

bool sphere_finite(const float centre[3], float radius) {
    return std::isfinite(centre[0]) && std::isfinite(centre[1]) && std::isfinite(centre[2]) &&
           std::isfinite(radius) && radius >= 0.0F;
}

// The margin test over the six planes of a valid volume.
bool sphere_inside(const RenderClipVolume* volume, const float centre[3], float radius) {
    const float margin = std::fmax(0.02F * radius, 0.05F);
    const float limit = -(radius + margin);
    for (const auto& p : volume->planes) {
        if (p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3] < limit) return false;
    }
    return true;
}

// The mode is held as a float, so a window around 3 stands in for equality. The caller must have
// ruled out a null entity.
bool treatment_mode_three(const RenderEntity* entity) {
    const float mode = entity->surfaceTreatment[7];
    return mode > 2.5F && mode < 3.5F;
}

}  // namespace

bool renderClipVolumeBuild(RenderClipVolume* volume, const float viewProjection[16],
                           bool zeroToOneDepth) {
    if (volume == nullptr || viewProjection == nullptr) return false;
    *volume = RenderClipVolume{};
    write_planes(volume, viewProjection, zeroToOneDepth);
    return normalise_planes(volume);
}

bool renderCameraClipVolumeBuild(RenderClipVolume* volume, const HostCamera* camera) {
    if (volume == nullptr) return false;
    *volume = RenderClipVolume{};
    if (camera == nullptr) return false;
    float m[16];
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0F;
            for (int k = 0; k < 4; ++k) {
                // Column-major product: k walks a row of the projection and a column of the view,
                // so the view acts on a point first and the planes come out in world space.
                sum += camera->projection[k * 4 + row] * camera->view[column * 4 + k];
            }
            m[column * 4 + row] = sum;
        }
    }
    write_planes(volume, m, false);
    return normalise_planes(volume);
}

bool renderEntityWorldBoundingSphere(const RenderEntity* entity, float centre[3], float* radius) {
    if (centre == nullptr || radius == nullptr) return false;
    // A false result comes in two forms: with no bounds the outputs are untouched, while a
    // non-finite sphere has already been written to them and must not be used.
    if (!world_sphere(entity, centre, radius)) return false;
    return sphere_finite(centre, *radius);
}

bool renderSphereIntersectsClipVolume(const RenderClipVolume* volume, const float centre[3],
                                      float radius) {
    if (volume == nullptr || volume->valid == 0 || centre == nullptr) return true;
    if (!sphere_finite(centre, radius)) return true;
    return sphere_inside(volume, centre, radius);
}

bool renderLocalAabbIntersectsClipVolume(const RenderClipVolume* volume, const float bounds[6],
                                         const float transform[16]) {
    if (bounds == nullptr || transform == nullptr) return true;
    float c[3];
    float h[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = (bounds[i] + bounds[3 + i]) * 0.5F;
        h[i] = (bounds[3 + i] - bounds[i]) * 0.5F;
    }
    const float* t = transform;
    float centre[3];
    float e[3];
    for (int i = 0; i < 3; ++i) {
        centre[i] = t[0 + i] * c[0] + t[4 + i] * c[1] + t[8 + i] * c[2] + t[12 + i];
        e[i] = std::fabs(t[0 + i]) * h[0] + std::fabs(t[4 + i]) * h[1] + std::fabs(t[8 + i]) * h[2];
    }
    return renderSphereIntersectsClipVolume(volume, centre, length3(e[0], e[1], e[2]));
}

bool renderEntityIntersectsClipVolume(const RenderClipVolume* volume, const RenderEntity* entity,
                                      bool* conservative) {
    // Cleared first, so an entity kept because it passed the plane test reports false and only an
    // untestable one reports true.
    if (conservative != nullptr) *conservative = false;
    float centre[3];
    float radius = 0.0F;
    if (volume == nullptr || volume->valid == 0 || !world_sphere(entity, centre, &radius) ||
        !sphere_finite(centre, radius)) {
        if (conservative != nullptr) *conservative = true;
        return true;
    }
    return sphere_inside(volume, centre, radius);
}

bool renderMeshCullingEnabledForMode(const char* mode) {
    if (mode == nullptr) return true;
    return std::strcmp(mode, "off") != 0 && std::strcmp(mode, "0") != 0;
}

// Must not be used on a list that still owns an array, since the reset overwrites the pointer
// without freeing it. Bad arguments leave the list as it was; a failed allocation leaves it
// cleared.
bool renderVisibleEntityListInitialize(RenderVisibleEntityList* list, std::uint64_t capacity,
                                       bool cullingEnabled) {
    // 2^61 − 1 pointers of 8 bytes take 2^64 − 8 bytes, so the array size still fits in 64 bits.
    constexpr std::uint64_t kLargest = (std::uint64_t{1} << 61) - 1;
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
    // An empty view succeeds even without an item array, so it is handled before that check. The
    // result falls back to 1 when culling is off, because 0 would read as a refusal.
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
    // A view that does not fit is refused whole, not cut short. The reject is counted before the
    // reset so that the snapshot includes it. The count and entries keep their earlier values, so
    // the caller must go by the result.
    if (references > list->capacity || list->entities == nullptr) {
        list->capacityRejects += 1;
        reset_counters(references);
        return 0;
    }
    list->count = 0;
    reset_counters(references);
    // No bound check is needed: the references fit the capacity and each is passed here at most
    // once. Null entities are stored too, so readers of the list must expect them.
    const auto keep = [list](RenderEntity* entity) {
        list->entities[list->count++] = entity;
        list->visible += 1;
    };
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
        // The order matters: null is ruled out before the mode is read, and the direct
        // sphere_inside call below relies on the valid volume and finite sphere settled here.
        // alwaysVisible is a part of visible, so candidates equals visible plus frustumCulled
        // after the loop.
        if (entity == nullptr || treatment_mode_three(entity) || volume.valid == 0 ||
            !renderEntityWorldBoundingSphere(entity, centre, &radius)) {
            keep(entity);
            list->alwaysVisible += 1;
        } else if (sphere_inside(&volume, centre, radius)) {
            keep(entity);
        } else {
            list->frustumCulled += 1;
        }
    }
    return list->culling;
}

// The reset leaves a null pointer, so a second destroy frees nothing and the list can be
// initialised again.
void renderVisibleEntityListDestroy(RenderVisibleEntityList* list) {
    if (list == nullptr) return;
    delete[] list->entities;
    *list = RenderVisibleEntityList{};
}

}  // namespace drav_native
