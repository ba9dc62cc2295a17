/*
 * Encodes per-entity terrain and morph values into float slots of an instance record, so the
 * callers' records carry them in one layout.
 */
#include "scene/submission_plan_shared.h"

#include "renderer/render_entity.h"
#include "renderer/renderresources.h"

#include <cmath>
#include <cstring>

namespace drav_native {

void fill_submission_terrain(float (&terrain)[4], const RenderEntity& entity) {
    std::memcpy(terrain, entity.proceduralTerrain, sizeof(entity.proceduralTerrain));
    std::memcpy(&terrain[3], &entity.proceduralTerrainMode, sizeof(float));
}

void fill_submission_morph(float (&morph)[2], const RenderEntity& entity,
                           const RenderResources* drawn) {
    const RenderResources* full = entity.renderResourcesFull;
    const float weight = entity.morphWeight;
    // morphTarget counts from 1: 0 means no morph, and with 3 links the targets 1 to 3 pass. The
    // 65536 cap keeps the conversion to float exact.
    if (drawn == full && full != nullptr && entity.morphTarget >= 1 &&
        entity.morphTarget <= full->morphLinkCount && full->morphLinkCount <= 65536 &&
        std::isfinite(weight) && weight >= 0.0F && weight <= 1.0F) {
        morph[0] = static_cast<float>(entity.morphTarget);
        morph[1] = weight;
    }
}

}  // namespace drav_native
