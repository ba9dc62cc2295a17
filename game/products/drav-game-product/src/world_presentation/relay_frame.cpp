// Reading the frame from the presentation relay. The relay the application holds today receives
// nothing, so the frame it gives is empty: no sampled world, no session, no queued events.

#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"

namespace drav_game_product {

WorldPresentation::Status WorldPresentation::update(const WorldPresentationInputs& inputs) {
    world_presentation::RelayFrameView view;
    world_presentation::CombatIntake intake;
    intake.eliminations = &elimination_scratch_;
    intake.effects = &effect_scratch_;
    if (inputs.host == nullptr) return update_frame(inputs, view, intake, nullptr);
    const world_presentation::PresentationHost host{*inputs.host, *inputs.host};
    return update_frame(inputs, view, intake, &host);
}

}  // namespace drav_game_product
