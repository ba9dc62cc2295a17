// The bot parity run's pair staging: the guided launcher and its target, the plasma attacker and
// its target, and the plasma target's vitality.
#include "drav_scenario_hooks/pair_staging.h"

#include <array>
#include <cmath>

#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"

namespace drav_scenario_hooks::pair_staging {

namespace physics_frame = drav_runtime::physics_frame;
using drav_runtime::DravRuntime;
using drav_runtime::kShipSlots;
using drav_runtime::PhysicalPlayerShip;
using drav_runtime::PhysicalShipWorldUpdateErrorKind;
using drav_runtime::zero_vector;

namespace {

using Kind = PhysicalShipWorldUpdateErrorKind;

// Wraps a bare kind for refusals found here. Failures of the physics host go through of_host
// instead, which keeps the host's own error.
std::unexpected<PhysicalShipWorldUpdateError> refuse(Kind kind) {
    return std::unexpected(PhysicalShipWorldUpdateError::of(kind));
}

bool finite3(const std::array<float, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

std::array<float, 3> position_of(const PhysicalPlayerShip& ship) {
    return {ship.transform.position.x(), ship.transform.position.y(), ship.transform.position.z()};
}

// Motion, timers and flags of a staged ship cleared, as a relocation clears them.
void clear_motion(PhysicalPlayerShip& ship, const drav_host_api::PhysicsTransform& moved) {
    // The yaw is saved before the flight state is replaced and put back afterwards, so the ship
    // keeps its heading while the other flight values return to their defaults.
    const float yaw = ship.flight.yaw_degrees;
    ship.transform = moved;
    ship.flight = drav_simulation::ShipFlightState{};
    ship.flight.yaw_degrees = yaw;
    ship.surface_attitude = drav_simulation::SurfaceAttitudeState{};
    ship.hover = drav_simulation::HoverSuspensionState{};
    ship.manual_lift_delivered = false;
    ship.active = true;
}

}  // namespace

// Lifts the launcher by 120 and puts the target 350 along the launcher's forward direction from
// there. A launcher at (10, 5, 20) facing (0, 0, 1) goes to (10, 125, 20) and its target to (10,
// 125, 370). All checks come before the first host call, and the runtime's ships change only after
// both host moves succeed.
std::expected<void, PhysicalShipWorldUpdateError> stage_guided_acceptance_pair(
    DravRuntime& runtime, drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId launcher,
    drav_gameplay::PlayerId target) {
    // The order matters: the world must exist and both ids must be in range before the ships array
    // is indexed.
    if (!runtime.physical_ship_world || launcher.value >= kShipSlots ||
        target.value >= kShipSlots || !runtime.physical_ship_world->ships[launcher.value] ||
        !runtime.physical_ship_world->ships[target.value])
        return refuse(Kind::MissingPlayer);
    PhysicalPlayerShip& a = *runtime.physical_ship_world->ships[launcher.value];
    PhysicalPlayerShip& b = *runtime.physical_ship_world->ships[target.value];
    const auto from = position_of(a);
    // Armor is tested as not above zero rather than as at most zero, so that a NaN is refused too.
    if (launcher == target || a.team == b.team || !a.active || !b.active ||
        !(a.vitality.armor > 0.0F) || !(b.vitality.armor > 0.0F) || !finite3(from))
        return refuse(Kind::InvalidAcceptancePair);
    const std::array<float, 3> raised{from[0], from[1] + 120.0F, from[2]};
    // Local +z is the ship's forward axis. A pitched launcher therefore puts its target higher or
    // lower than itself.
    const auto forward =
        physics_frame::local_vector_to_world(a.transform.orientation, {0.0F, 0.0F, 1.0F});
    const std::array<float, 3> ahead{std::fma(350.0F, forward[0], raised[0]),
                                     std::fma(350.0F, forward[1], raised[1]),
                                     std::fma(350.0F, forward[2], raised[2])};
    const auto p = drav_host_api::PhysicsVector3::try_new(raised[0], raised[1], raised[2]);
    const auto q = drav_host_api::PhysicsVector3::try_new(ahead[0], ahead[1], ahead[2]);
    // The start position was finite, but the sums may not be; a point that cannot be built is
    // refused while nothing has moved yet.
    if (!p || !q) return refuse(Kind::InvalidAcceptancePair);
    const drav_host_api::PhysicsTransform launcher_moved{*p, a.transform.orientation,
                                                         zero_vector()};
    // The target keeps its own orientation and is not turned to match the launcher.
    const drav_host_api::PhysicsTransform target_moved{*q, b.transform.orientation, zero_vector()};
    // Kept for putting the launcher back if the target's move fails.
    const drav_host_api::PhysicsTransform launcher_before = a.transform;
    if (auto set = a.set_native_transform(host, launcher_moved); !set)
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    // The launcher has already moved in the host, so it is put back before returning. The result
    // of that is ignored, and the caller gets the target's error.
    if (auto set = b.set_native_transform(host, target_moved); !set) {
        (void)a.set_native_transform(host, launcher_before);
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    }
    // The runtime's copies follow once the host has accepted both moves, so the two agree. Flight
    // state and timers are left alone, unlike in the plasma staging.
    a.transform = launcher_moved;
    a.active = true;
    b.transform = target_moved;
    b.active = true;
    return {};
}

// Leaves the attacker where it is and puts the target 50 ahead of its cannon, at the attacker's
// own height. The target must be active, while the attacker needs a control slot but is not tested
// for being active. As in the guided staging, ships change only after both host moves succeed.
std::expected<void, PhysicalShipWorldUpdateError> stage_plasma_acceptance_pair(
    DravRuntime& runtime, drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId attacker,
    drav_gameplay::PlayerId target) {
    const drav_ship_data::PreparedShip* rig = runtime.active_ship();
    if (attacker.value >= kShipSlots || target.value >= kShipSlots ||
        !runtime.player_control_world || !runtime.player_control_world->slot(attacker) ||
        rig == nullptr || !runtime.physical_ship_world ||
        !runtime.physical_ship_world->ships[attacker.value] ||
        !runtime.physical_ship_world->ships[target.value])
        return refuse(Kind::MissingPlayer);
    PhysicalPlayerShip& a = *runtime.physical_ship_world->ships[attacker.value];
    PhysicalPlayerShip& b = *runtime.physical_ship_world->ships[target.value];
    const auto joint = rig->cannon_pitch_joint();
    if (!joint) return refuse(Kind::InvalidAcceptancePosition);
    // The cannon frame is taken at the joint's neutral pitch, so the target's place does not
    // depend on where the cannon points now.
    const auto anchor = rig->cannon_pitch_node_frame(static_cast<float>(joint->neutralRadians));
    if (!anchor || attacker == target || a.team == b.team || !(a.vitality.armor > 0.0F) ||
        !(b.vitality.armor > 0.0F) || !b.active)
        return refuse(Kind::InvalidAcceptancePosition);
    const physics_frame::ShipLocalFrame local{
        {anchor->position.x, anchor->position.y, anchor->position.z},
        {anchor->forward.x, anchor->forward.y, anchor->forward.z},
        {anchor->up.x, anchor->up.y, anchor->up.z}};
    const auto frame = physics_frame::world_ship_frame(local, a.transform);
    // Prepared once for the two exits below: a world frame that cannot be formed and a target
    // point that cannot be built.
    PhysicalShipWorldUpdateError non_finite = PhysicalShipWorldUpdateError::of(Kind::Simulation);
    non_finite.simulation = drav_simulation::SimulationInputError::non_finite("yaw_degrees");
    if (!frame) return std::unexpected(non_finite);
    // Only x and z follow the cannon; y comes from the attacker. With the cannon at z 10 and
    // forward (0, 0.6, 0.8), the target's z is 10 + 50 * 0.8 = 50, so a tilted cannon brings the
    // target nearer than 50 on the ground plane.
    const float x = std::fma(50.0F, frame->forward.x(), frame->position.x());
    const float z = std::fma(50.0F, frame->forward.z(), frame->position.z());
    const auto point = drav_host_api::PhysicsVector3::try_new(x, a.transform.position.y(), z);
    if (!point) return std::unexpected(non_finite);
    // The zero damage is applied to a copy, so a failure leaves the target as it was. The copy is
    // stored only after the host moves.
    drav_simulation::ShipVitalityState vitality = b.vitality;
    if (auto refreshed = vitality.apply_damage(0.0F); !refreshed) {
        PhysicalShipWorldUpdateError error = PhysicalShipWorldUpdateError::of(Kind::Simulation);
        error.simulation = refreshed.error();
        return std::unexpected(error);
    }
    // Position and orientation are unchanged; the call still matters because it writes the zero
    // vector to the host.
    const drav_host_api::PhysicsTransform attacker_moved{a.transform.position,
                                                         a.transform.orientation, zero_vector()};
    const drav_host_api::PhysicsTransform target_moved{*point, b.transform.orientation,
                                                       zero_vector()};
    const drav_host_api::PhysicsTransform attacker_before = a.transform;
    if (auto set = a.set_native_transform(host, attacker_moved); !set)
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    if (auto set = b.set_native_transform(host, target_moved); !set) {
        (void)a.set_native_transform(host, attacker_before);
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    }
    a.transform = attacker_moved;
    // Only these three velocities of the attacker are cleared, and the rest of its flight state
    // stays. The target loses all of its motion in clear_motion except its yaw.
    a.flight.local_lateral_velocity = 0.0F;
    a.flight.local_forward_velocity = 0.0F;
    a.flight.yaw_velocity_degrees_per_second = 0.0F;
    b.vitality = vitality;
    clear_motion(b, target_moved);
    return {};
}

// Changes the runtime's vitality only and makes no host call. It cannot revive a ship: an inactive
// one, or one without armor, is refused.
std::expected<void, PhysicalShipWorldUpdateError> refresh_plasma_acceptance_target_vitality(
    DravRuntime& runtime, drav_gameplay::PlayerId player) {
    if (!runtime.physical_ship_world || player.value >= kShipSlots ||
        !runtime.physical_ship_world->ships[player.value])
        return refuse(Kind::MissingPlayer);
    PhysicalPlayerShip& ship = *runtime.physical_ship_world->ships[player.value];
    if (!ship.active || !(ship.vitality.armor > 0.0F))
        return refuse(Kind::InvalidAcceptancePosition);
    // The values are set, not added: armor of 30 rises to 100, and armor of 150 would drop to 100.
    ship.vitality.shield = 0.0F;
    ship.vitality.armor = 100.0F;
    return {};
}

}  // namespace drav_scenario_hooks::pair_staging
