#pragma once
// The pilot control owner: folds each frame's routed input into the persistent pilot controls
// that the client's input history samples. It latches the two weapon toggles, which survive a
// withhold, and advances the primary-fire cancellation revision whenever fire is cut short (a
// withhold while firing, or a suppressed trigger) so that the server stops a running beam.

#include "drav_player_input/pilot.h"
#include "drav_protocol/input_message.h"

#include <cstdint>

namespace drav_player_input::control_owner {

// The pilot's control record is the one the input history takes. Its target, designation and
// deployable request are the application's part; the owner only ever empties them.
using PilotControls = drav_protocol::InputControlState;

// Bits of the events byte.
inline constexpr std::uint8_t kEventAcquireTarget = 1u << 0;
inline constexpr std::uint8_t kEventDesignateTower = 1u << 1;
inline constexpr std::uint8_t kEventDeployableRequest = 1u << 2;

struct PilotControlOutput {
    PilotControls controls{};
    std::uint8_t reason = pilot::kPilotHasControl;  // the withhold reason, 255 when routed
    std::uint8_t events = 0;

    friend bool operator==(const PilotControlOutput&, const PilotControlOutput&) = default;
};

class PilotControlOwner {
  public:
    PilotControlOutput apply(const RoutedPilotInput& routed) noexcept;
    const PilotControls& controls() const noexcept { return controls_; }

  private:
    PilotControls controls_{};
};

}  // namespace drav_player_input::control_owner

namespace drav_player_input {
using control_owner::PilotControlOutput;
using control_owner::PilotControlOwner;
using control_owner::PilotControls;
}  // namespace drav_player_input
