#include "drav_player_input/pilot.h"

namespace drav_player_input::pilot {

RoutedPilotInput PilotInputRouter::route(PilotInputRouterState& state, const InputRuntime&,
                                         std::uint8_t block) noexcept {
    if (block != kPilotHasControl) {
        state.engaged = false;
        state.resume_flight = block == 1 || block == 2;
        return {true, block};
    }
    state.engaged = true;
    state.resume_flight = false;
    return {false, kPilotHasControl};
}

PilotControlOutput PilotControlOwner::apply(const RoutedPilotInput& routed) noexcept {
    return {controls_, routed.withheld ? routed.reason : kPilotHasControl, 0};
}

}  // namespace drav_player_input::pilot
