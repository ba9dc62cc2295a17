// Live-combat commands over the current match and roster, and the fixed frame of a dropped bolt.
#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_runtime/live_combat_commands.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physical_strategic_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;
using RefusalKind = LiveCombatRefusal::Kind;

std::unexpected<LiveCombatRefusal> live_combat_refusal(RefusalKind kind, std::uint32_t index = 0) {
    return std::unexpected(LiveCombatRefusal{kind, index});
}

// The direction (0.434, -0.789, 0.434) has unit length to float precision: 2 * 0.18847 + 0.62305 =
// 1.0. The bit patterns are asserted at compile time, so an edited literal stops the build until
// its pattern is changed with it.
constexpr float kDiagonal = 0.43413538f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDiagonal) == 0x3ede46feu);
constexpr float kDrop = 0.789337f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDrop) == 0x3f4a11fdu);
constexpr float kLaunchDistance = 48.0f;

}  // namespace

// Places the origin 48 units back along the fixed direction, so that travelling 48 units along it
// ends at the target. A target at (0, 0, 0) gives an origin of about (-20.84, 37.89, -20.84). Up
// is plain world up and is not at right angles to the direction.
std::optional<LiveCombatLaunchFrame> live_combat_launch_frame(const std::array<float, 3>& target) {
    using drav_core::math::f32_fma;
    LiveCombatLaunchFrame frame;
    frame.direction = {kDiagonal, -kDrop, kDiagonal};
    frame.up = {0.0f, 1.0f, 0.0f};
    frame.origin = {f32_fma(kLaunchDistance, -kDiagonal, target[0]),
                    f32_fma(kLaunchDistance, kDrop, target[1]),
                    f32_fma(kLaunchDistance, -kDiagonal, target[2])};
    // Direction and up are constants, so only the origin can be non-finite, which happens when a
    // target coordinate is NaN or infinite.
    for (const float v : frame.origin)
        if (!std::isfinite(v)) return std::nullopt;
    return frame;
}

// A match is required even for a count of zero. Ticks run one at a time and the first failure ends
// the loop with its error. Ticks already advanced stay advanced, so a failure at the third of five
// leaves two done.
std::expected<void, LiveCombatRefusal> DravRuntime::advance_power_grid_live_combat_ticks(
    std::uint32_t count) {
    if (!power_grid_match) return std::unexpected(LiveCombatRefusal{RefusalKind::MissingMatch});
    for (std::uint32_t i = 0; i < count; ++i) {
        if (auto ticked = power_grid_match->advance_tick_with_deployable_collisions({}); !ticked) {
            LiveCombatRefusal refusal{RefusalKind::Tick};
            refusal.tick = ticked.error();
            return std::unexpected(refusal);
        }
    }
    return {};
}

// Turns a player's action into one match command. The control slot supplies the team and the fleet
// handle, and the fleet supplies the actor's identity. The team is never read from the action, so
// a caller cannot act for the other side through it.
std::expected<pg::MatchCommandOutcome, LiveCombatRefusal>
DravRuntime::apply_power_grid_live_combat_action(drav_gameplay::PlayerId player,
                                                 const LiveCombatAction& action) {
    if (!player_control_world) return live_combat_refusal(RefusalKind::MissingControlWorld);
    // The range test comes before the player number is used to look up a slot. The refusal carries
    // that number as its index.
    if (player.value >= kLiveCombatMaxPlayers)
        return live_combat_refusal(RefusalKind::MissingSlot, player.value);
    const auto& slot = player_control_world->slot(player);
    if (!slot || !slot->bound) return live_combat_refusal(RefusalKind::MissingSlot, player.value);
    if (!power_grid_match) return live_combat_refusal(RefusalKind::MissingMatch);
    pg::PowerGridMatch& match = *power_grid_match;
    const auto ship = match.fleet().ship_by_handle(slot->fleet_handle);
    if (!ship) return live_combat_refusal(RefusalKind::MissingFleetShip, player.value);
    // The identity is borrowed from the fleet, which the command may change.
    const std::string actor(ship->actor_id);
    pg::MatchCommand command;
    command.actor = actor;
    // The sequence continues from the match's own last one, so callers keep no counter. It has to
    // be read from the same match that receives the command.
    command.sequence = pg::next_command_sequence(match.last_command_sequence());
    switch (action.kind) {
        case LiveCombatAction::Kind::MoveShip:
            command.kind = pg::command::MoveShip{action.x, action.z, slot->team};
            break;
        case LiveCombatAction::Kind::BeginConstruction:
            // The structure kind is fixed to Relay on this path; the action chooses only the
            // socket.
            command.kind = pg::command::BeginConstruction{
                action.socket, pg::PowerGridStructureKind::Relay, slot->team};
            break;
        case LiveCombatAction::Kind::DamageStructure:
            command.kind = pg::command::DamageStructure{action.socket, action.amount, slot->team};
            break;
    }
    auto applied = match.apply(command);
    if (!applied) {
        LiveCombatRefusal refusal{RefusalKind::Rejected};
        refusal.rejection = applied.error();
        return std::unexpected(refusal);
    }
    return *applied;
}

// Launches a bolt at a structure from a frame computed from the target alone. The ship must be
// active and its slot bound, yet its pose plays no part: the slot lends only its fleet handle and
// team. The checks all come before the launch call, so a refusal by one of them has not used the
// host.
std::expected<PlasmaLaunchEvent, LiveCombatRefusal>
DravRuntime::launch_power_grid_live_combat_plasma(drav_host_api::PhysicsWorld& host,
                                                  drav_gameplay::PlayerId player,
                                                  const LiveCombatPlasmaTarget& target) {
    // These conditions share one refusal, so a missing match appears here as
    // MissingStrategicWorld, unlike the MissingMatch of the other two commands.
    if (!physical_ship_world || physical_ship_world->strategic_bodies.bodies.empty() || !arena ||
        !power_grid_match)
        return live_combat_refusal(RefusalKind::MissingStrategicWorld);
    StrategicStructureTarget structure;
    if (target.kind == LiveCombatPlasmaTarget::Kind::RelayShield) {
        structure.kind = StrategicStructureTarget::Kind::RelayShield;
        structure.socket = target.socket.value;
    } else {
        structure.kind = StrategicStructureTarget::Kind::Hangar;
        structure.team = target.hangar;
    }
    const auto point = target::strategic_target_point(
        arena->data, power_grid_match->rules(), power_grid_match->deployables().rules(), structure);
    // The lookup can fail outright or succeed without a point. Both end in the same refusal, and
    // both must be ruled out before the double dereference below.
    if (!point || !*point) return live_combat_refusal(RefusalKind::MissingTargetPoint);
    const auto frame = live_combat_launch_frame(**point);
    if (!frame) return live_combat_refusal(RefusalKind::NonFiniteOrigin);
    const auto ship = physical_player_ship(player);
    if (!ship || !ship->active) return live_combat_refusal(RefusalKind::InactiveShip, player.value);
    if (!player_control_world) return live_combat_refusal(RefusalKind::MissingControlWorld);
    const auto& slot = player_control_world->slot(player);
    if (!slot || !slot->bound) return live_combat_refusal(RefusalKind::MissingSlot, player.value);
    if (!plasma_weapon_world) return live_combat_refusal(RefusalKind::MissingPlasmaWorld);
    const auto to_float3 = [](const std::array<float, 3>& v) {
        return drav_simulation::Float3{v[0], v[1], v[2]};
    };
    const PlasmaMuzzleFrame muzzle{to_float3(frame->origin), to_float3(frame->direction),
                                   to_float3(frame->up)};
    auto launched = plasma_weapon_world->launch_acceptance(
        host, player_control_world->tick(), player, slot->fleet_handle, slot->team, muzzle);
    if (!launched) {
        LiveCombatRefusal refusal{RefusalKind::Launch};
        refusal.launch = static_cast<std::uint8_t>(launched.error().kind);
        refusal.host = launched.error().host;
        return std::unexpected(refusal);
    }
    return *launched;
}

// Destroys the player's ship the way lethal damage does: the match loses the ship first, then the
// shield and armour take their whole sum.
std::expected<bool, PhysicalShipWorldUpdateError> DravRuntime::debug_destroy_physical_ship(
    drav_gameplay::PlayerId player) {
    using ErrorKind = PhysicalShipWorldUpdateErrorKind;
    if (!physical_ship_world || !power_grid_match || player.value >= kShipSlots ||
        !physical_ship_world->ships[player.value])
        return std::unexpected(PhysicalShipWorldUpdateError::of(ErrorKind::MissingPlayer));
    PhysicalPlayerShip& ship = *physical_ship_world->ships[player.value];
    // The negated comparison also turns away a NaN armour value. False here means that nothing was
    // changed.
    if (!ship.active || !(ship.vitality.armor > 0.0f)) return false;
    // The match must accept the loss before shield or armour is touched; if it refuses, both keep
    // their values.
    if (auto destroyed =
            power_grid_match->destroy_physical_ship(pg::ActorHandle{ship.fleet_handle});
        !destroyed) {
        auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Match);
        error.match = destroyed.error();
        return std::unexpected(error);
    }
    const float damage = ship.vitality.shield + ship.vitality.armor;
    if (!std::isfinite(damage)) {
        auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Simulation);
        error.simulation = drav_simulation::SimulationInputError::non_finite("ship damage");
        return std::unexpected(error);
    }
    if (damage < 0.0f) {
        auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Simulation);
        error.simulation = drav_simulation::SimulationInputError::out_of_range("ship damage");
        return std::unexpected(error);
    }
    // The shield absorbs first and the armour takes the rest. With shield 40 and armour 100 the
    // damage is 140: the shield loses 40, and the remaining 100 brings the armour to zero.
    const float shield_loss = std::min(ship.vitality.shield, damage);
    ship.vitality.shield -= shield_loss;
    ship.vitality.armor -= std::min(ship.vitality.armor, damage - shield_loss);
    if (ship.vitality.armor <= 0.0f) {
        ship.active = false;
        ship.native_dirty = true;
        return true;
    }
    return false;
}

}  // namespace drav_runtime
