// The hosted world's view laid from the hosted server's presentation state.

#include "drav_game_product/hosted_world_publication.h"

#include "drav_game_product/hosted_world_view.h"
#include "drav_server/rendered/authority.h"

#include <tuple>

namespace drav_game_product {

// Converts the hosted server's ship records and debris into the view that the client side reads.
// lay_hosted_world clears the ship list, then appends one converted frame per ship, so nothing
// from an earlier call remains in it. Numeric flags become booleans by a test against zero, except
// the second status flag, which is carried over whole as the ship frame. A missing charge becomes
// 0 with its present mark at 0, which keeps it distinct from a real charge of 0.
drav_client_network::InterpolatedShipFrame ship_frame_of_hosted(
    const drav_server::rendered::RenderedShipState& s) noexcept {
    drav_client_network::InterpolatedShipFrame f;
    f.acknowledged_input_tick = s.acknowledged_input_tick;
    f.rotation = s.rotation;
    f.charge = s.charge.value_or(0);
    f.charge_present = s.charge ? 1 : 0;
    f.primary_charge_flag = s.charge_flag != 0;
    f.beam_presentation_length = s.beam_presentation_length;
    f.beam_load = s.bb;
    f.player_reference_present = s.player_reference_flag != 0;
    f.referenced_player = s.player_reference;
    f.status_flag_18 = s.flags[0] != 0;
    f.status_flag_19 = s.flags[1] != 0;
    f.position = s.position;
    f.velocity = s.velocity;
    f.shield = s.shield;
    f.armor = s.armor;
    f.net_energy = s.net_energy;
    f.signed_angle = s.cannon_pitch;
    f.index_present = true;
    f.index = s.index;
    f.visible = s.visible != 0;
    f.status_flag_16 = s.status_flags[0] != 0;
    f.ship_frame = s.status_flags[1];
    f.status_flag_26 = s.status_flags[2] != 0;
    f.status_flag_17 = s.status_flags[3] != 0;
    f.player = s.player;
    return f;
}

void lay_hosted_world(const drav_server::rendered::RenderedWorldPresentationState& state,
                      HostedWorldView& view) noexcept {
    // The append loop has no bounds check of its own; this compile-time comparison of the two
    // array sizes stands in for it.
    static_assert(drav_client_network::world_interpolation::kInterpolatedShips >=
                      std::tuple_size_v<decltype(state.ship_records)>,
                  "the sampled world holds every hosted ship");
    // The reset also puts the count back to 0, which the loop uses as its write position.
    view.ships = {};
    for (const auto& ship : state.ships())
        view.ships.records[view.ships.count++] = ship_frame_of_hosted(ship);
    // The cast selects just the debris part of the state, so the assignment takes the lists
    // without the rest.
    view.debris = static_cast<const drav_runtime::RenderedDebrisLists&>(state);
    view.advanced_ticks = state.advanced_ticks;
}

}  // namespace drav_game_product
