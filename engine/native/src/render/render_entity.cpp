#include "render/render_entity.h"

#include "render/render_resources.h"

#include <cmath>

namespace drav_native {

const char* renderLodClassName(std::uint32_t lodClass) {
    static const char* const kNames[] = {"auto",        "sky",        "map-surface", "map-hero",
                                         "power-route", "ship",       "rocket",      "invalid",
                                         "effect",      "map-detail", "fixed"};
    return lodClass < sizeof(kNames) / sizeof(kNames[0]) ? kNames[lodClass] : "invalid";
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

bool renderLodTierCullsComponent(std::uint32_t lodClass, std::uint32_t tier) {
    return lodClass == 9 && tier == kRenderLodCoarse;
}

std::uint32_t renderLodShadowResourceTier(std::uint32_t lodClass, std::uint32_t tier) {
    return lodClass == 2 || tier > kRenderLodCoarse ? 0 : tier;
}

void renderLodSelect(RenderLodDecision* out, std::uint32_t, const HostCamera*, const float*, float,
                     std::uint32_t, bool) {
    if (out != nullptr) *out = RenderLodDecision{};
}

std::uint32_t classifyRenderTransformWinding(const float t[16]) {
    if (t == nullptr) return 0;
    // Column-major: element (row r, column c) is t[c * 4 + r].
    const double a = t[0], b = t[4], c = t[8];
    const double d = t[1], e = t[5], f = t[9];
    const double g = t[2], h = t[6], i = t[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (!std::isfinite(det) || std::fabs(det) <= 1e-6) return 0;
    return det > 0.0 ? 1 : 2;
}

bool renderItemTraversalInitialize(RenderItemTraversal* traversal, RenderEntity* const* entities,
                                   std::uint32_t count) {
    if (traversal == nullptr || (count != 0 && entities == nullptr)) return false;
    *traversal = RenderItemTraversal{entities, count, 0, 0};
    return true;
}

bool renderItemTraversalNext(RenderItemTraversal* traversal, RenderItem* item) {
    if (traversal == nullptr || item == nullptr) return false;
    while (traversal->position < traversal->count) {
        RenderEntity* entity = traversal->entities[traversal->position];
        const std::uint32_t sub = traversal->subIndex;
        if (entity == nullptr || sub > kRenderAttachmentSlots) {
            ++traversal->position;
            traversal->subIndex = 0;
            continue;
        }
        ++traversal->subIndex;
        const std::uint64_t key = std::uint64_t{traversal->position} * 5 + sub;
        if (sub == 0) {
            if (entity->renderResourcesFull == nullptr) continue;
            *item = RenderItem{entity,
                               entity->renderResourcesFull,
                               entity->modelMatrix,
                               traversal->position,
                               0,
                               key,
                               -1,
                               0};
            return true;
        }
        RenderAttachment& slot = entity->attachments[sub - 1];
        if (slot.active == 0 || slot.resources == nullptr) continue;
        *item = RenderItem{entity,
                           slot.resources,
                           slot.worldMatrix,
                           traversal->position,
                           sub,
                           key,
                           static_cast<std::int32_t>(sub - 1),
                           1};
        return true;
    }
    return false;
}

bool renderCameraClipVolumeBuild(RenderClipVolume* volume, const HostCamera*) {
    if (volume != nullptr) *volume = RenderClipVolume{};
    return false;
}

bool renderClipVolumeBuild(RenderClipVolume* volume, const float*, bool) {
    if (volume != nullptr) *volume = RenderClipVolume{};
    return false;
}

bool renderClusterRangeIntersectsClipVolume(const RenderMeshRange*, const RenderClipVolume*,
                                            const float*) {
    return true;
}

bool renderEntityIntersectsClipVolume(const RenderClipVolume*, const RenderEntity*,
                                      bool* conservative) {
    if (conservative != nullptr) *conservative = true;
    return true;
}

bool renderEntityWorldBoundingSphere(const RenderEntity*, float*, float*) {
    return false;
}

}  // namespace drav_native
