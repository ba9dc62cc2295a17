// Ship placement: moving a player's ship to a chosen pose at rest, halting it where
// it stands, and the bots' fresh start after such moves.
#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"
#include "world_helpers.h"

namespace drav_runtime {

namespace {

using ErrorKind = PhysicalShipWorldUpdateErrorKind;

using detail::kDegreesToRadians;

PhysicalShipWorldUpdateError invalid_position() {
    return PhysicalShipWorldUpdateError::of(ErrorKind::InvalidAcceptancePosition);
}

}  // namespace

namespace ship_placement {

// Builds a turn about the vertical axis from half the heading, scalar part first. A heading of 90
// degrees gives sine and cosine of 45 degrees, so about (0.7071, 0, 0.7071, 0).
std::expected<drav_host_api::PhysicsOrientation, PhysicalShipWorldUpdateError> heading_orientation(
    float heading_degrees) {
    if (!std::isfinite(heading_degrees)) return std::unexpected(invalid_position());
    const float half = heading_degrees * kDegreesToRadians * 0.5F;
    const float s = std::sin(half);
    const float c = std::cos(half);
    // This test has to precede the length test: a NaN would make both comparisons there false and
    // so pass.
    if (!std::isfinite(s) || !std::isfinite(c)) return std::unexpected(invalid_position());
    const float n = std::fma(c, c, s * s);
    if (n < 0.999F || n > 1.001F) return std::unexpected(invalid_position());
    auto orientation = drav_host_api::PhysicsOrientation::try_new(c, 0.0F, s, 0.0F);
    if (!orientation) return std::unexpected(invalid_position());
    return *orientation;
}

}  // namespace ship_placement

// Checks the inputs first, then moves the host's body, and only then rewrites the runtime's record
// of the ship. A failure at any step therefore leaves that record unchanged. Orientation and yaw
// arrive separately and are not compared, so the caller must pass a pair that agrees.
std::expected<void, PhysicalShipWorldUpdateError> DravRuntime::relocate_ship_with_pose(
    drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId player,
    const std::array<float, 3>& position, const drav_host_api::PhysicsOrientation& orientation,
    float yaw_degrees) {
    const auto missing =
        std::unexpected(PhysicalShipWorldUpdateError::of(ErrorKind::MissingPlayer));
    if (player.value >= kShipSlots || !player_control_world ||
        !player_control_world->slot(player) || !physical_ship_world)
        return missing;
    auto& slot = physical_ship_world->ships[player.value];
    if (!slot || !slot->active || !(slot->vitality.armor > 0.0F)) return missing;
    const auto where =
        drav_host_api::PhysicsVector3::try_new(position[0], position[1], position[2]);
    if (!where) return std::unexpected(invalid_position());
    if (!std::isfinite(yaw_degrees)) {
        PhysicalShipWorldUpdateError error =
            PhysicalShipWorldUpdateError::of(ErrorKind::Simulation);
        error.simulation = drav_simulation::SimulationInputError::non_finite("yaw_degrees");
        return std::unexpected(error);
    }
    PhysicalPlayerShip& ship = *slot;
    // The zero vector replaces the motion held in the transform, so the ship arrives at rest.
    const drav_host_api::PhysicsTransform moved{*where, orientation, zero_vector()};
    if (auto set = ship.set_native_transform(host, moved); !set)
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    ship.transform = moved;
    // Flight state is reset as a whole, so the yaw has to be written afterwards or it would be
    // lost. Attitude and hover are reset too, so nothing built up at the old place carries over.
    // Shield and armour are left alone.
    ship.flight = drav_simulation::ShipFlightState{};
    ship.flight.yaw_degrees = yaw_degrees;
    ship.surface_attitude = drav_simulation::SurfaceAttitudeState{};
    ship.hover = drav_simulation::HoverSuspensionState{};
    ship.manual_lift_delivered = false;
    ship.active = true;
    return {};
}

// Moves the ship while keeping its facing. The orientation is passed by reference to the ship's
// own transform, which works because the callee builds the new transform before overwriting the
// old one. The yaw is passed by value and so outlives the flight reset.
std::expected<void, PhysicalShipWorldUpdateError> DravRuntime::relocate_ship(
    drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId player,
    const std::array<float, 3>& position) {
    if (!physical_ship_world || player.value >= kShipSlots ||
        !physical_ship_world->ships[player.value])
        return std::unexpected(PhysicalShipWorldUpdateError::of(ErrorKind::MissingPlayer));
    const PhysicalPlayerShip& ship = *physical_ship_world->ships[player.value];
    return relocate_ship_with_pose(host, player, position, ship.transform.orientation,
                                   ship.flight.yaw_degrees);
}

// Stops the ship without moving it. Unlike relocation, it also accepts an inactive ship or one
// without armour, and it clears chosen flight fields instead of the whole state, so yaw, surface
// attitude and hover are kept.
std::expected<void, PhysicalShipWorldUpdateError> DravRuntime::halt_ship(
    drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId player) {
    const auto missing =
        std::unexpected(PhysicalShipWorldUpdateError::of(ErrorKind::MissingPlayer));
    if (!physical_ship_world || player.value >= kShipSlots) return missing;
    auto& slot = physical_ship_world->ships[player.value];
    if (!slot) return missing;
    PhysicalPlayerShip& ship = *slot;
    const auto zero = drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f);
    const drav_host_api::PhysicsTransform held{ship.transform.position, ship.transform.orientation,
                                               *zero};
    // The host is updated first; if it refuses, the recorded transform and flight speeds stay as
    // they were.
    if (auto set = ship.set_native_transform(host, held); !set)
        return std::unexpected(PhysicalShipWorldUpdateError::of_host(set.error()));
    ship.transform = held;
    // A halted ship keeps no speed of its own either: the flight's forward speed drives the next
    // tick's motion, so it is cleared with the rest.
    ship.flight.local_forward_velocity = 0.0f;
    ship.flight.local_lateral_velocity = 0.0f;
    ship.flight.boost_elapsed_seconds = 0.0f;
    ship.flight.post_boost_velocity = 0.0f;
    ship.flight.boost_active = false;
    ship.flight.boost_input_armed = false;
    return {};
}

// The relocation functions here do not call this themselves, so the caller has to, once its moves
// are done. Without a bot world it does nothing.
void DravRuntime::rebase_bots_after_relocation() {
    if (bot_world) bot_world->rebase_after_relocation();
}

}  // namespace drav_runtime
