#pragma once
// The engagement step of a pilot that may not stand at its structure attack's firing lane.

#include <expected>

#include "drav_simulation_ai/engagement.h"

namespace drav_simulation_ai {

// `Engagement::update` for a pilot that may not have reached its structure attack's firing lane
// yet. A cut squad's pressure keeps only a pilot at its lane on the structure; one still on its
// way (or put somewhere else) answers an enemy it acquires as any other pilot would, rather than
// taking fire it ignores. `Engagement::update` is this step with the pilot at its lane.
std::expected<EngagementResult, EngagementUpdateError> update_engagement(
    Engagement& engagement, const EngagementContext& context, bool attack_at_lane,
    TeamDirector& director, BotMissionCoordinator& mission);

}  // namespace drav_simulation_ai
