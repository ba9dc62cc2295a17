// The capture of the runtime's moving state: checks every part first, then fills the record,
// so a refused capture leaves the caller's record as it was.

#include "drav_runtime/replication_snapshot.h"
#include "world_helpers.h"

#include "drav_runtime/runtime.h"

namespace drav_runtime {

namespace pg = drav_simulation::power_grid;
using SnapshotErrorKind = RuntimeReplicationSnapshotErrorKind;

// Adds one to the frame's underlying value, so frame value 0 travels as 1 and zero stays free for
// a record that holds no frame. The outer cast wraps, so an underlying value of 255 would come out
// as 0.
std::uint8_t replicated_frame_id(drav_gameplay::ShipFrameId frame) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(frame) + 1);
}

// The switch has no default, so a compiler with switch warnings can point at an enumerator added
// later without a name. The return after it covers a value outside the listed ones.
std::string_view to_debug_string(RuntimeReplicationSnapshotErrorKind kind) {
    switch (kind) {
        case SnapshotErrorKind::MissingPlayerControlWorld:
            return "MissingPlayerControlWorld";
        case SnapshotErrorKind::MissingPowerGridMatch:
            return "MissingPowerGridMatch";
        case SnapshotErrorKind::MissingPhysicalShip:
            return "MissingPhysicalShip";
        case SnapshotErrorKind::MissingStrategicActor:
            return "MissingStrategicActor";
        case SnapshotErrorKind::MissingStrategicShip:
            return "MissingStrategicShip";
        case SnapshotErrorKind::MissingPlasmaState:
            return "MissingPlasmaState";
        case SnapshotErrorKind::MissingBeamState:
            return "MissingBeamState";
        case SnapshotErrorKind::MissingCombatState:
            return "MissingCombatState";
        case SnapshotErrorKind::ProjectileCapacity:
            return "ProjectileCapacity";
    }
    return "ProjectileCapacity";
}

// The player number appears only in the messages about one player's missing part. The world, match
// and capacity messages leave it out, because their refusals carry 0 merely to fill the field.
std::string to_string(const RuntimeReplicationSnapshotError& error) {
    const std::string player = std::to_string(error.player_id);
    switch (error.kind) {
        case SnapshotErrorKind::MissingPlayerControlWorld:
            return "runtime replication requires a player-control world";
        case SnapshotErrorKind::MissingPowerGridMatch:
            return "runtime replication requires a power-grid match";
        case SnapshotErrorKind::MissingPhysicalShip:
            return "runtime replication is missing physical player " + player;
        case SnapshotErrorKind::MissingStrategicActor:
            return "runtime replication is missing actor for player " + player;
        case SnapshotErrorKind::MissingStrategicShip:
            return "runtime replication is missing strategic player " + player;
        case SnapshotErrorKind::MissingPlasmaState:
            return "runtime replication is missing Plasma state for player " + player;
        case SnapshotErrorKind::MissingBeamState:
            return "runtime replication is missing Beam state for player " + player;
        case SnapshotErrorKind::MissingCombatState:
            return "runtime replication is missing combat state for player " + player;
        case SnapshotErrorKind::ProjectileCapacity:
            return "runtime replication exceeded its bounded projectile capacity";
    }
    return "runtime replication exceeded its bounded projectile capacity";
}

namespace {

// Wraps a kind and a roster index as the error side of an expected. The index is narrowed to a
// byte, so roster positions have to stay below 256.
std::unexpected<RuntimeReplicationSnapshotError> snapshot_refusal(SnapshotErrorKind kind,
                                                                  std::size_t player) {
    return std::unexpected(
        RuntimeReplicationSnapshotError{kind, static_cast<std::uint8_t>(player)});
}

using detail::array_of;

// The first roster slot bound to a fleet handle.
std::optional<std::uint8_t> owner_slot(const AuthoritativePlayerControlWorld& controls,
                                       std::size_t roster, std::uint8_t handle) {
    for (std::size_t i = 0; i < roster; ++i) {
        const auto& slot = controls.slot(drav_gameplay::PlayerId{static_cast<std::uint8_t>(i)});
        // The bound test comes before the handle, so an unbound slot cannot claim a projectile
        // through a handle value it still holds.
        if (slot && slot->bound && slot->fleet_handle.value == handle) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

// The capture in its steps: every player's parts are checked in the order the records are
// filled, then the ship records and the projectiles of the plasma, guided and flare pools.
struct CaptureSteps {
    using Error = RuntimeReplicationSnapshotError;

    // The references borrow the runtime's worlds and the caller's record, so this object must not
    // outlive the capture call. Their order also matters: the capture builds the struct by
    // position, as runtime, controls, match and out.
    const DravRuntime& runtime;
    const AuthoritativePlayerControlWorld& controls;
    const pg::PowerGridMatch& match;
    RuntimeReplicationSnapshot& out;
    // Read from controls, which is declared earlier and so is already bound when this initializer
    // runs. Moving it above that member would read an unbound reference.
    std::size_t roster = controls.roster_size();
    // Runs on across all three projectile pools, serving as both the next free index and the final
    // total.
    std::size_t count = 0;

    std::expected<void, Error> check_player(std::size_t k) const;
    std::expected<void, Error> refuse_without_ships() const;
    void clear();
    void fill_ship(std::size_t k);
    bool append(const RuntimeProjectileReplicationRecord& record, std::uint8_t owner_handle);
    std::expected<void, Error> capture_plasma();
    std::expected<void, Error> capture_rockets();
    std::expected<void, Error> capture_flares();
};

// Reports the first missing part of player k and writes nothing. fill_ship dereferences the same
// parts without testing them, so a part newly read there also needs a test here.
std::expected<void, CaptureSteps::Error> CaptureSteps::check_player(std::size_t k) const {
    const drav_gameplay::PlayerId player{static_cast<std::uint8_t>(k)};
    // Tested before the rest because the ship lookup further down dereferences this world. The
    // helper ignores k and always refuses, and since the loop starts at player 0 it does so on the
    // first pass.
    if (!runtime.physical_ship_world) return refuse_without_ships();
    const auto& slot = controls.slot(player);
    if (!slot) return snapshot_refusal(SnapshotErrorKind::MissingPhysicalShip, k);
    if (!slot->bound) return snapshot_refusal(SnapshotErrorKind::MissingStrategicActor, k);
    // Looks the ship up by the handle that fill_ship later passes to ship_by_handle, so both
    // lookups must agree on which handles exist.
    if (!match.fleet().find_by_handle(slot->fleet_handle)) {
        return snapshot_refusal(SnapshotErrorKind::MissingStrategicShip, k);
    }
    // Ships are indexed by roster position, not by fleet handle, so the roster must not be longer
    // than this array.
    if (!runtime.physical_ship_world->ships[k])
        return snapshot_refusal(SnapshotErrorKind::MissingPhysicalShip, k);
    // The short circuit keeps an absent world from being dereferenced. An absent world and an
    // absent player entry give the same kind, as in the beam and combat tests below.
    if (!runtime.plasma_weapon_world || !runtime.plasma_weapon_world->player(player)) {
        return snapshot_refusal(SnapshotErrorKind::MissingPlasmaState, k);
    }
    if (!runtime.sustained_beam_world || !runtime.sustained_beam_world->player(player)) {
        return snapshot_refusal(SnapshotErrorKind::MissingBeamState, k);
    }
    if (!runtime.combat_world || !runtime.combat_world->player(player)) {
        return snapshot_refusal(SnapshotErrorKind::MissingCombatState, k);
    }
    return {};
}

// Without the ship world the refusal names the first player's first missing part.
std::expected<void, CaptureSteps::Error> CaptureSteps::refuse_without_ships() const {
    // Repeats the slot, binding and fleet tests of check_player in the same order, so the reported
    // kind does not depend on the ship world being there until those three have passed.
    const auto& first = controls.slot(drav_gameplay::PlayerId{0});
    if (!first) return snapshot_refusal(SnapshotErrorKind::MissingPhysicalShip, 0);
    if (!first->bound) return snapshot_refusal(SnapshotErrorKind::MissingStrategicActor, 0);
    if (!match.fleet().find_by_handle(first->fleet_handle)) {
        return snapshot_refusal(SnapshotErrorKind::MissingStrategicShip, 0);
    }
    // Reached when slot, binding and fleet ship are all present, which leaves the physical ship as
    // the missing part.
    return snapshot_refusal(SnapshotErrorKind::MissingPhysicalShip, 0);
}

// Resets the whole arrays, not just the used part, so entries beyond the roster or the projectile
// count hold defaults instead of values from an earlier capture. It has to run before fill_ship
// and the pool captures, whose output it would wipe.
void CaptureSteps::clear() {
    out.ship_records.fill(RuntimeShipReplicationRecord{});
    out.projectile_records.fill(RuntimeProjectileReplicationRecord{});
    out.server_tick = runtime.clock.tick_count;
    out.roster_size = static_cast<std::uint8_t>(roster);
    out.projectile_count = 0;
}

// Needs check_player to have passed for k, since the lookups are dereferenced untested, and clear
// to have run, since several fields are written only under a condition and otherwise keep the
// default.
void CaptureSteps::fill_ship(std::size_t k) {
    const auto& rules = match.rules();
    const drav_gameplay::PlayerId player{static_cast<std::uint8_t>(k)};
    const PlayerControlSlot& slot = *controls.slot(player);
    const pg::FleetShipSnapshot fleet = *match.fleet().ship_by_handle(slot.fleet_handle);
    const PhysicalPlayerShipSnapshot ship = *runtime.physical_ship_world->snapshot(k);
    const PlasmaWeaponPlayerState plasma = *runtime.plasma_weapon_world->player(player);
    const SustainedBeamSlot beam = *runtime.sustained_beam_world->player(player);
    RuntimeShipReplicationRecord& record = out.ship_records[k];
    // Tick 0 stands for no accepted input, so the field then keeps its default.
    if (slot.last_accepted_tick != 0) record.last_input_tick = slot.last_accepted_tick;
    record.transform = ship.transform;
    // A sequence of 0 means no impact to report; the impulse velocity is sent only together with a
    // nonzero sequence.
    if (ship.collision_impact_sequence != 0) {
        record.collision_impact = ReplicatedCollisionImpact{ship.collision_impact_sequence,
                                                            ship.collision_impulse_velocity};
    }
    record.beam_presentation_length = beam.length;
    record.beam_permille = beam.heat_permille;
    // This field receives the target's player id, not a tally. Without a target it keeps its
    // default, so id 0 must not be taken for the absence of one without looking at that default.
    if (beam.has_target) record.beam_count = beam.target_player_id.value;
    record.beam_active = beam.emission == SustainedBeamEmission::Emitting;
    // The phase is a set of bits, so starvation is masked out of it and can be reported whatever
    // the emission state says.
    record.beam_starved = (beam.phase & drav_simulation::kSustainedBeamStarved) != 0;
    record.energy = fleet.energy_milli;
    // Both capacities come from the match rules and are therefore the same for every ship, while
    // the stocks beside them belong to this ship.
    record.energy_capacity = rules.initial_energy_milli;
    record.ordnance_stocks = fleet.ordnance_cells;
    record.ordnance_capacity = rules.ordnance_cell_charge_milli;
    record.reserved_energy = fleet.reserved_energy_milli;
    // Go by the right-hand sides here: respawn_countdown carries the ticks left on the guided
    // launch cadence, and fleet_state carries the ordnance service mode.
    record.respawn_countdown = fleet.guided_launch_cadence_ticks_remaining;
    record.fleet_state = fleet.ordnance_service_mode;
    // The cell index exists only while a guided launch is pending; otherwise the selection keeps
    // its default.
    if (fleet.pending_guided_launch) {
        record.fleet_selection = fleet.pending_guided_launch->cell_index;
    }
    record.fleet_flag = fleet.active;
    record.plasma_charge_permille = plasma.transition.charge_permille;
    // Starvation is copied only for an active transition, so an inactive one leaves the flag at
    // its default whatever its starved value is.
    if (plasma.transition.active) record.plasma_charge_flag = plasma.transition.starved;
    record.shield = ship.shield;
    record.armor = ship.armor;
    record.cannon_pitch = plasma.cannon_pitch_radians;
    record.combat = *runtime.combat_world->player(player);
    record.materialization_ticks = ship.materialization_elapsed_ticks;
    record.frame_id = replicated_frame_id(ship.frame_id);
    // Taken from the physical ship, whereas fleet_flag above comes from the fleet's own active
    // mark; the two are separate sources.
    record.active = ship.active;
    record.boost_active = ship.flight.boost_active;
    record.materialization_queued = ship.materialization_queued;
    // Only the lowest bit of the weapon value counts: 0 gives false, 1 gives true, and a value of
    // 2 would read as false again.
    record.primary_weapon_mode =
        (static_cast<std::uint8_t>(slot.applied.weapons.primary_weapon) & 1) != 0;
    record.player_index = static_cast<std::uint8_t>(k);
}

// The next projectile record, with its owner's roster slot when a bound slot holds its handle.
bool CaptureSteps::append(const RuntimeProjectileReplicationRecord& record,
                          std::uint8_t owner_handle) {
    // The bound is tested before the write, so exactly kReplicatedProjectiles records fit and the
    // next call returns false. The limit is shared by the three pools.
    if (count == kReplicatedProjectiles) return false;
    RuntimeProjectileReplicationRecord& slot = out.projectile_records[count++];
    // The whole record is copied first, because copying after the owner fields were set would
    // overwrite them.
    slot = record;
    if (roster > 0) {
        // A projectile whose handle matches no bound slot is still sent, with the owner fields as
        // the passed record had them.
        if (const auto owner = owner_slot(controls, roster, owner_handle)) {
            slot.owner_known = true;
            slot.owner_player = *owner;
        }
    }
    return true;
}

std::expected<void, CaptureSteps::Error> CaptureSteps::capture_plasma() {
    // An absent world adds no records and is not an error. With players in the roster check_player
    // has already demanded this world, so the case arises only for an empty roster.
    if (!runtime.plasma_weapon_world) return {};
    const AuthoritativePlasmaWeaponWorld& plasma = *runtime.plasma_weapon_world;
    // The counter is a byte, so the capacity must not exceed 255 or the loop could never reach its
    // end. The same holds for the rocket and flare loops.
    for (std::uint8_t i = 0; i < drav_simulation::kPlasmaProjectileCapacity; ++i) {
        // The id is unwrapped untested because i stays below the pool's capacity.
        const auto bolt = plasma.pool.projectile(*drav_simulation::PlasmaProjectileId::try_new(i));
        if (!bolt) continue;
        RuntimeProjectileReplicationRecord record;
        record.position = array_of(bolt->position);
        record.velocity = array_of(bolt->velocity);
        record.charge_permille = bolt->shot.charge_permille;
        record.pool_slot = i;
        record.kind = static_cast<std::uint8_t>(ReplicatedProjectileKind::Plasma);
        // The source and owner_handles arrays run parallel to the pool, with entry i describing
        // the bolt in slot i. What state means depends on the record's kind.
        record.state = static_cast<std::uint8_t>(plasma.source[i]);
        record.team = static_cast<std::uint8_t>(bolt->team);
        if (!append(record, plasma.owner_handles[i]))
            return snapshot_refusal(SnapshotErrorKind::ProjectileCapacity, 0);
    }
    return {};
}

std::expected<void, CaptureSteps::Error> CaptureSteps::capture_rockets() {
    // check_player does not ask for a guided world, so a full roster can be captured without one;
    // the same goes for the flare world.
    if (!runtime.guided_weapon_world) return {};
    const AuthoritativeGuidedWeaponWorld& guided = *runtime.guided_weapon_world;
    for (std::uint8_t i = 0; i < drav_simulation::kGuidedProjectileCapacity; ++i) {
        const auto rocket =
            guided.pool.projectile(*drav_simulation::GuidedProjectileId::try_new(i));
        if (!rocket) continue;
        RuntimeProjectileReplicationRecord record;
        record.position = array_of(rocket->position);
        record.velocity = array_of(rocket->velocity);
        record.pool_slot = i;
        // The low bit of the payload tag picks between kinds 1 and 2: tag 0 gives 1 and tag 1
        // gives 2. The enumerators of ReplicatedProjectileKind have to keep matching this sum.
        record.kind = static_cast<std::uint8_t>(1 + (rocket->tags[kGuidedTagPayload] & 1));
        // Sends the position of the alternative that guidance holds, so reordering those
        // alternatives changes the replicated value.
        record.state = static_cast<std::uint8_t>(rocket->guidance.index());
        record.team = static_cast<std::uint8_t>(rocket->tags[kGuidedTagTeam] & 1u);
        // A rocket carries its owner's handle in its own tags, unlike bolts and flares, whose
        // handles sit in arrays beside their pools.
        if (!append(record, rocket->tags[kGuidedTagOwner])) {
            return snapshot_refusal(SnapshotErrorKind::ProjectileCapacity, 0);
        }
    }
    return {};
}

std::expected<void, CaptureSteps::Error> CaptureSteps::capture_flares() {
    if (!runtime.decoy_flare_world) return {};
    const AuthoritativeDecoyFlareWorld& flares = *runtime.decoy_flare_world;
    for (std::uint8_t i = 0; i < drav_simulation::kDecoyFlareCapacity; ++i) {
        const auto flare = flares.pool.flare(*drav_simulation::DecoyFlareId::try_new(i));
        if (!flare) continue;
        RuntimeProjectileReplicationRecord record;
        record.position = array_of(flare->sample.position);
        record.velocity = array_of(flare->sample.velocity);
        record.pool_slot = i;
        record.kind = static_cast<std::uint8_t>(ReplicatedProjectileKind::DecoyFlare);
        record.state = static_cast<std::uint8_t>(flare->use);
        record.team = static_cast<std::uint8_t>(flare->team);
        if (!append(record, flares.owner_handles[i]))
            return snapshot_refusal(SnapshotErrorKind::ProjectileCapacity, 0);
    }
    return {};
}

}  // namespace

std::expected<void, RuntimeReplicationSnapshotError> DravRuntime::capture_replication_snapshot(
    RuntimeReplicationSnapshot& out) const {
    // Both parts are tested before CaptureSteps is built, because it binds references to their
    // contents.
    if (!player_control_world)
        return snapshot_refusal(SnapshotErrorKind::MissingPlayerControlWorld, 0);
    if (!power_grid_match) return snapshot_refusal(SnapshotErrorKind::MissingPowerGridMatch, 0);
    CaptureSteps steps{*this, *player_control_world, *power_grid_match, out};
    // Every player is checked before clear writes anything, so a missing part found for the last
    // player still leaves the record untouched. An empty roster passes straight through.
    for (std::size_t k = 0; k < steps.roster; ++k) {
        if (auto checked = steps.check_player(k); !checked) return checked;
    }
    steps.clear();
    for (std::size_t k = 0; k < steps.roster; ++k)
        steps.fill_ship(k);
    // The order decides who gets the shared record space: plasma bolts first, then rockets, then
    // flares.
    if (auto captured = steps.capture_plasma(); !captured) return captured;
    if (auto captured = steps.capture_rockets(); !captured) return captured;
    if (auto captured = steps.capture_flares(); !captured) return captured;
    // Published only once all pools are in. The total cannot exceed kReplicatedProjectiles, which
    // must itself fit in a byte.
    out.projectile_count = static_cast<std::uint8_t>(steps.count);
    return {};
}

}  // namespace drav_runtime
