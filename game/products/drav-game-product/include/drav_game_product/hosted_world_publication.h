#pragma once
// How the hosted server's presentation state becomes the HostedWorldView its own player's world
// presentation reads: each ship laid field by field into the sampled ship's form, the debris lists
// as they stand. Kept apart from the view so that the view's readers never see the server.

#include "drav_client_network/world_interpolation.h"

namespace drav_server::rendered {
struct RenderedShipState;
struct RenderedWorldPresentationState;
}  // namespace drav_server::rendered

namespace drav_game_product {

struct HostedWorldView;

// A hosted ship in the sampled ship's form; its materialization is always in progress, with the
// hosted elapsed ticks.
drav_client_network::InterpolatedShipFrame ship_frame_of_hosted(
    const drav_server::rendered::RenderedShipState& ship) noexcept;

// Replaces the whole view with the state: its ships in their order, the four debris lists and the
// advanced ticks.
void lay_hosted_world(const drav_server::rendered::RenderedWorldPresentationState& state,
                      HostedWorldView& view) noexcept;

}  // namespace drav_game_product
