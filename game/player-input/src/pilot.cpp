/*
 * Converts an action snapshot into the pilot input for one frame, or withholds it with a reason.
 * `PilotInputRouter::route` first handles a caller's withhold, then makes sure that keys held from
 * before do not act as control returns, and only then reads axes, triggers and toggles. The caller
 * keeps the router state between frames; it remembers whether the pilot is engaged, whether held
 * flight may carry over and whether fire suppression was already reported.
 */
#include "drav_player_input/pilot.h"

#include "drav_core/numeric.h"
#include "drav_player_input/binding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace drav_player_input::pilot {

namespace {

using action::index_of;

// Conflict domain 0.
constexpr std::array<DravAction, 25> kGameplayActions{
    DravAction::MoveForward,       DravAction::MoveReverse,    DravAction::StrafeLeft,
    DravAction::StrafeRight,       DravAction::YawLeft,        DravAction::YawRight,
    DravAction::VerticalThrust,    DravAction::Boost,          DravAction::PrimaryFire,
    DravAction::GuidedOrdnance,    DravAction::CycleWarhead,   DravAction::AcquireTarget,
    DravAction::PlaceRelay,        DravAction::CaptureHangar,  DravAction::CycleCamera,
    DravAction::PreviousTarget,    DravAction::NextTarget,     DravAction::ViewScoreboard,
    DravAction::AimZoom,           DravAction::DesignateTower, DravAction::AimCannonUp,
    DravAction::AimCannonDown,     DravAction::DecoyFlare,     DravAction::TogglePrimaryWeapon,
    DravAction::DeployableRequest,
};

// Compares the number of domain 0 actions in the default bindings with the list's size, then
// checks the domain of each listed action. Adding an action to that domain without listing it here
// stops the build; otherwise the held check in `route` would overlook it.
constexpr bool gameplay_table_is_domain_zero() {
    std::size_t count = 0;
    for (std::size_t i = 0; i < kActionCount; ++i)
        if (action::conflict_domain(binding::kDefaultBindings[i].group) == 0) ++count;
    if (count != kGameplayActions.size()) return false;
    for (const DravAction a : kGameplayActions)
        if (action::conflict_domain(binding::kDefaultBindings[index_of(a)].group) != 0)
            return false;
    return true;
}
static_assert(gameplay_table_is_domain_zero());

// One-shot triggers: a press and release inside one frame still fires once, as a key held for
// that frame would.
bool down_or_tapped(const ActionSnapshot& s, DravAction action) noexcept {
    return s[action].held || s[action].pressed;
}

// 0 negative, 1 neutral, 2 positive; both held cancel out.
std::uint8_t axis(const ActionSnapshot& s, DravAction positive, DravAction negative) noexcept {
    // Positive alone gives 1 + 1 = 2, negative alone 0 + 0 = 0, neither 0 + 1 = 1, and both 1 + 0
    // = 1.
    return static_cast<std::uint8_t>((s[positive].held ? 1 : 0) + (s[negative].held ? 0 : 1));
}

std::int16_t cannon_pitch(const ActionSnapshot& s) noexcept {
    const float difference = s[DravAction::AimCannonUp].value - s[DravAction::AimCannonDown].value;
    // NaN has to be caught before the clamp, which would let it through.
    if (std::isnan(difference)) return 0;
    // The result is in thousandths: up 0.5 with down 0 gives 500. The clamp keeps it within -1000
    // to 1000, so the cast to 16 bits loses nothing.
    const float scaled = std::clamp(difference, -1.0f, 1.0f) * 1000.0f;
    return static_cast<std::int16_t>(drav_core::numeric::f32_to_i32_saturating(scaled));
}

}  // namespace

RoutedPilotInput PilotInputRouter::route(PilotInputRouterState& state,
                                         const ActionSnapshot& snapshot,
                                         std::uint8_t withhold) noexcept {
    if (withhold != kPilotHasControl) {
        // Every frame withheld by the caller disengages the pilot, so the held check below runs
        // again when control returns.
        state.engaged = false;
        // The latest withheld frame decides: flight may carry over after reasons 1 and 2, and any
        // other reason cancels an earlier permission.
        state.resume_flight = withhold == 1 || withhold == 2;
        return RoutedPilotInput::withheld(withhold);
    }
    if (!state.engaged) {
        // A carry-over of held flight lasts until the ship takes the input: a weapon or another
        // action still held when control returns waits for its own release, and the flight keys
        // held through that wait still carry over (a pilot who held fire through a respawn and
        // lets go of it flies on the throttle still held).
        const bool resume = state.resume_flight;
        bool any_held = false;
        bool beyond_flight_held = false;
        for (const DravAction a : kGameplayActions) {
            // Only `held` counts, so a tap that is already over does not delay the return of
            // control.
            if (!snapshot[a].held) continue;
            any_held = true;
            if (action::action_group(a) != ActionGroup::Flight) beyond_flight_held = true;
        }
        // Engages at once when nothing is held, or when only flight actions are held and may carry
        // over. Otherwise the state stays as it is and the same test runs on the next frame.
        if (any_held && (!resume || beyond_flight_held))
            return RoutedPilotInput::withheld(kGameplayInputHeld);
        state.engaged = true;
        state.resume_flight = false;
    }

    PilotInput out;
    out.throttle = axis(snapshot, DravAction::MoveForward, DravAction::MoveReverse);
    out.strafe = axis(snapshot, DravAction::StrafeRight, DravAction::StrafeLeft);
    out.yaw = axis(snapshot, DravAction::YawRight, DravAction::YawLeft);
    out.cannon_pitch = cannon_pitch(snapshot);
    // While fire is not armed, the first frame reports `Suppressed` and the following ones `Off`.
    // Arming clears the flag, so the next suppression is reported again.
    // `PilotControlOwner::apply` advances its revision on each `Suppressed`, hence the single
    // report.
    if (snapshot.fire_armed) {
        state.fire_suppression_noted = false;
        out.fire =
            down_or_tapped(snapshot, DravAction::PrimaryFire) ? PilotFire::On : PilotFire::Off;
    } else if (!state.fire_suppression_noted) {
        state.fire_suppression_noted = true;
        out.fire = PilotFire::Suppressed;
    } else {
        out.fire = PilotFire::Off;
    }
    out.place_relay = down_or_tapped(snapshot, DravAction::PlaceRelay);
    out.capture_hangar = down_or_tapped(snapshot, DravAction::CaptureHangar);
    out.guided_ordnance = down_or_tapped(snapshot, DravAction::GuidedOrdnance);
    out.countermeasure = down_or_tapped(snapshot, DravAction::DecoyFlare);
    // Thrust and boost follow `held` alone, so unlike the triggers above they ignore a tap that
    // ends inside the frame.
    out.vertical_thrust = snapshot[DravAction::VerticalThrust].held;
    out.boost = snapshot[DravAction::Boost].held;
    std::uint8_t toggles = 0;
    // Toggles use `pressed` alone: with `held` as well, a key kept down would flip the choice on
    // every frame.
    if (snapshot[DravAction::AcquireTarget].pressed) toggles |= kToggleAcquireTarget;
    if (snapshot[DravAction::CycleWarhead].pressed) toggles |= kToggleCycleWarhead;
    if (snapshot[DravAction::TogglePrimaryWeapon].pressed) toggles |= kTogglePrimaryWeapon;
    if (snapshot[DravAction::DesignateTower].pressed) toggles |= kToggleDesignateTower;
    if (snapshot[DravAction::DeployableRequest].pressed) toggles |= kToggleDeployableRequest;
    out.toggles = toggles;
    return RoutedPilotInput::piloted(out);
}

}  // namespace drav_player_input::pilot
