#pragma once
// The residency-keeping meshes: one invisible instance of every model a match can draw (the cube,
// the guided rocket and each render resource of the ship), so that the renderer keeps them
// loaded before the first one appears.

#include "drav_game_product/world_presentation/publish_values.h"

namespace drav_presentation {
class PresentationDraft;
}

namespace drav_game_product::world_presentation::residency {

// Nothing when not enabled; 80 for a refused locator, 812 for a refused push.
Published publish(drav_presentation::PresentationDraft& draft,
                  const drav_ship_data::PreparedShip* ship, bool enabled);

}  // namespace drav_game_product::world_presentation::residency
