#pragma once
// Pilot routing: whether the frame's actions may drive the local ship, and the pilot controls
// that the client's input history samples.
//
// Not complete yet: a withhold passes through and every routed frame is neutral, so the pilot
// controls stay the empty record; the router's release rules and the control owner's latches
// come with the action mapping.

#include "drav_player_input/runtime.h"
#include "drav_protocol/input_message.h"

#include <cstdint>

namespace drav_player_input::pilot {

inline constexpr std::uint8_t kPilotHasControl = 255;

// All false at creation.
struct PilotInputRouterState {
    bool engaged = false;
    bool fire_suppression_noted = false;
    bool resume_flight = false;

    friend bool operator==(const PilotInputRouterState&, const PilotInputRouterState&) = default;
};

struct RoutedPilotInput {
    bool withheld = false;
    std::uint8_t reason = kPilotHasControl;  // the withhold reason when withheld
};

struct PilotInputRouter {
    // `block`: 255 when the pilot has control, else the game's reason for holding it back.
    static RoutedPilotInput route(PilotInputRouterState& state, const InputRuntime& input,
                                  std::uint8_t block) noexcept;
};

struct PilotControlOutput {
    drav_protocol::InputControlState controls{};
    std::uint8_t reason = kPilotHasControl;
    std::uint8_t events = 0;  // bit 0 acquire target, 1 designate tower, 2 deployable request
};

class PilotControlOwner {
  public:
    PilotControlOutput apply(const RoutedPilotInput& routed) noexcept;
    const drav_protocol::InputControlState& controls() const noexcept { return controls_; }

  private:
    drav_protocol::InputControlState controls_{};
};

}  // namespace drav_player_input::pilot

namespace drav_player_input {
using pilot::PilotControlOwner;
using pilot::PilotInputRouter;
using pilot::PilotInputRouterState;
}  // namespace drav_player_input
