/*
 * Turns routed pilot input into the lasting control state of one pilot. `apply` takes one routed
 * frame at a time: a withheld frame clears the controls but keeps the weapon choices, and a
 * piloted frame overwrites the held controls and applies the toggles to the stored choices. The
 * fire cancellation revision lives in the same state and moves on when firing is cut off. Frames
 * must be applied once and in order, because a toggle applied twice undoes itself.
 */
#include "drav_player_input/control_owner.h"

#include "drav_gameplay/player_control.h"

namespace drav_player_input::control_owner {

namespace {

using drav_gameplay::ControlAxis;
using drav_gameplay::GuidedPayload;
using drav_gameplay::PrimaryWeaponMode;

void advance_revision(PilotControls& controls) noexcept {
    controls.fire_cancellation =
        drav_gameplay::PrimaryFireCancellationRevision{controls.fire_cancellation}.next().value;
}

// 0, 1, 2 to Negative, Neutral, Positive.
ControlAxis control_axis(std::uint8_t routed) noexcept {
    // The subtraction is done in a signed 64-bit type, so a routed 0 becomes -1 instead of
    // wrapping.
    return drav_gameplay::control_axis_from_sign(std::int64_t{routed} - 1);
}

}  // namespace

PilotControlOutput PilotControlOwner::apply(const RoutedPilotInput& routed) noexcept {
    if (routed.is_withheld()) {
        // Must be read before `controls_` is replaced below, where `primary_fire` is cleared.
        const bool was_firing = controls_.weapons.primary_fire;
        PilotControls empty{};
        empty.weapons.primary_weapon = controls_.weapons.primary_weapon;
        empty.weapons.rocket_warhead = controls_.weapons.rocket_warhead;
        empty.fire_cancellation = controls_.fire_cancellation;
        controls_ = empty;
        // The revision moves once per interruption: the next withheld frame finds `primary_fire`
        // already false and leaves it alone.
        if (was_firing) advance_revision(controls_);
        return {controls_, routed.withheld_reason, 0};
    }

    const PilotInput& in = routed.pilot;
    controls_.flight.forward = control_axis(in.throttle);
    controls_.flight.strafe = control_axis(in.strafe);
    controls_.flight.yaw = control_axis(in.yaw);
    controls_.flight.vertical_thrust = in.vertical_thrust;
    controls_.flight.boost = in.boost;
    controls_.deploy_power_node = in.place_relay;
    controls_.capture_hangar = in.capture_hangar;
    controls_.weapons.cannon_pitch = {in.cannon_pitch};
    controls_.weapons.primary_fire = in.fire == PilotFire::On;
    controls_.weapons.guided_ordnance = in.guided_ordnance;
    controls_.weapons.countermeasure = in.countermeasure;
    // The router sends `Suppressed` for one frame only, so this too counts once per suppression.
    if (in.fire == PilotFire::Suppressed) advance_revision(controls_);
    if ((in.toggles & pilot::kToggleCycleWarhead) != 0)
        controls_.weapons.rocket_warhead =
            controls_.weapons.rocket_warhead == GuidedPayload::Kinetic ? GuidedPayload::Emp
                                                                       : GuidedPayload::Kinetic;
    if ((in.toggles & pilot::kTogglePrimaryWeapon) != 0)
        controls_.weapons.primary_weapon =
            controls_.weapons.primary_weapon == PrimaryWeaponMode::Plasma
                ? PrimaryWeaponMode::ShieldBeam
                : PrimaryWeaponMode::Plasma;

    // These toggles change nothing in `controls_`; they leave as event bits valid for this frame's
    // output alone.
    std::uint8_t events = 0;
    if ((in.toggles & pilot::kToggleAcquireTarget) != 0) events |= kEventAcquireTarget;
    if ((in.toggles & pilot::kToggleDesignateTower) != 0) events |= kEventDesignateTower;
    if ((in.toggles & pilot::kToggleDeployableRequest) != 0) events |= kEventDeployableRequest;
    return {controls_, pilot::kPilotHasControl, events};
}

}  // namespace drav_player_input::control_owner
