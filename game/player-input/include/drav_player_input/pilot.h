#pragma once
// Pilot routing: whether the frame's action snapshot may drive the local ship, and the gameplay
// actions condensed into one small routed input. The router keeps controls held through a menu,
// a respawn or any other withhold from leaking into the match: after a withhold every gameplay
// action must be released once before the snapshot drives the ship again, except that held
// flight carries over after the application's reasons 1 and 2. Main thread only; nothing
// allocates.

#include "drav_player_input/action.h"

#include <cstdint>

namespace drav_player_input::pilot {

// The withhold reason of a frame in which the pilot has control.
inline constexpr std::uint8_t kPilotHasControl = 255;
// The router's own reason: gameplay input is still held since the last withhold.
inline constexpr std::uint8_t kGameplayInputHeld = 6;

// All false at creation.
struct PilotInputRouterState {
    bool engaged = false;                 // the snapshot drives the ship
    bool fire_suppression_noted = false;  // a suppressed primary fire has been reported
    bool resume_flight = false;           // the last withhold lets held flight carry over

    friend bool operator==(const PilotInputRouterState&, const PilotInputRouterState&) = default;
};

// Routed primary fire.
enum class PilotFire : std::uint8_t { Off = 0, On = 1, Suppressed = 2 };

// One-shot bits of the routed input: the actions pressed this frame.
inline constexpr std::uint8_t kToggleAcquireTarget = 1u << 0;
inline constexpr std::uint8_t kToggleCycleWarhead = 1u << 1;
inline constexpr std::uint8_t kTogglePrimaryWeapon = 1u << 2;
inline constexpr std::uint8_t kToggleDesignateTower = 1u << 3;
inline constexpr std::uint8_t kToggleDeployableRequest = 1u << 4;

struct PilotInput {
    bool place_relay = false;
    bool capture_hangar = false;
    std::int16_t cannon_pitch = 0;  // -1000 to 1000
    PilotFire fire = PilotFire::Off;
    bool guided_ordnance = false;
    bool countermeasure = false;
    bool vertical_thrust = false;
    bool boost = false;
    // 0 negative, 1 neutral, 2 positive.
    std::uint8_t throttle = 1;
    std::uint8_t strafe = 1;
    std::uint8_t yaw = 1;
    std::uint8_t toggles = 0;

    friend bool operator==(const PilotInput&, const PilotInput&) = default;
};

// Either withheld with a reason (0 to 254), or the pilot's input.
struct RoutedPilotInput {
    std::uint8_t withheld_reason = kPilotHasControl;
    PilotInput pilot{};  // meaningful only when not withheld

    static constexpr RoutedPilotInput withheld(std::uint8_t reason) noexcept {
        return {reason, {}};
    }
    static constexpr RoutedPilotInput piloted(const PilotInput& input) noexcept {
        return {kPilotHasControl, input};
    }
    constexpr bool is_withheld() const noexcept { return withheld_reason != kPilotHasControl; }

    friend bool operator==(const RoutedPilotInput&, const RoutedPilotInput&) = default;
};

struct PilotInputRouter {
    // `withhold`: 255 when the application lets the pilot fly, else its reason.
    static RoutedPilotInput route(PilotInputRouterState& state, const ActionSnapshot& snapshot,
                                  std::uint8_t withhold) noexcept;
};

}  // namespace drav_player_input::pilot

namespace drav_player_input {
using pilot::kPilotHasControl;
using pilot::PilotFire;
using pilot::PilotInput;
using pilot::PilotInputRouter;
using pilot::PilotInputRouterState;
using pilot::RoutedPilotInput;
}  // namespace drav_player_input
