/*
 * Gives player ships their physics body ids, turns update errors into text and copies a ship's
 * state out for readers. The id helpers add a slot number to a fixed base, so an id can be
 * recomputed from its slot without a lookup. The zero vector and resting transform are shared
 * starting values, also used where strategic bodies are created before they have a place. Nothing
 * here changes the world: the snapshot is a by-value copy taken from the slot array.
 */
#include "drav_runtime/physical_ship_world.h"

#include <cassert>

#include "drav_simulation/fixed_step.h"

namespace drav_runtime {

namespace {

// The value must be non-zero. The assert is the sole check before the dereference, so callers have
// to keep their base and slot sums away from zero.
drav_host_api::PhysicsBodyId body_id(std::uint32_t value) {
    const auto id = drav_host_api::PhysicsBodyId::try_new(value);
    assert(id && "ship body ids are non-zero");
    return *id;
}

}  // namespace

// Slot 3 gives kHullBodyIdBase + 3. The slot is not range-checked here, and the hull and shield
// bases must lie further apart than the highest slot in use, or two ships' bodies would share an
// id.
drav_host_api::PhysicsBodyId hull_body_id(std::size_t slot) {
    return body_id(kHullBodyIdBase + static_cast<std::uint32_t>(slot));
}

drav_host_api::PhysicsBodyId shield_body_id(std::size_t slot) {
    return body_id(kShieldBodyIdBase + static_cast<std::uint32_t>(slot));
}

drav_host_api::PhysicsVector3 zero_vector() {
    return *drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f);
}

// Places a body at the origin, unrotated. Deployable bodies are created with it and get their real
// transform later, before they are switched on.
drav_host_api::PhysicsTransform resting_transform() {
    return drav_host_api::PhysicsTransform{
        zero_vector(), drav_host_api::PhysicsOrientation::identity(), zero_vector()};
}

// Kinds that carry a nested error read just the matching member of the error, so whoever builds
// one must set kind and member together. There is no default label; a value outside the listed
// enumerators, outer or nested, ends at the final return and reads as a missing player.
std::string to_string(const PhysicalShipWorldUpdateError& error) {
    using Kind = PhysicalShipWorldUpdateErrorKind;
    switch (error.kind) {
        case Kind::MissingPlayer:
            return "physical ship player is missing";
        case Kind::InvalidAcceptancePair:
            return "guided acceptance requires two active opposing ships";
        case Kind::InvalidAcceptancePosition:
            return "acceptance relocation position is invalid";
        case Kind::MissingStrategicActor:
            return "physical ship has no strategic actor binding";
        case Kind::MissingStrategicShip:
            return "physical ship strategic fleet entry is missing";
        case Kind::MissingSpawnHeight:
            return "physical ship respawn has no compiled height";
        case Kind::InvalidSpawnFacing:
            return "physical ship respawn facing is invalid";
        case Kind::Simulation:
            return error.simulation.message();
        case Kind::Arena:
            return arena_data::to_string(error.arena);
        case Kind::Fleet:
            return drav_simulation::power_grid::to_string(error.fleet);
        case Kind::Match:
            return drav_simulation::power_grid::to_string(error.match);
        case Kind::DeployableDamage:
            switch (error.deployable_damage) {
                case PhysicalDeployableDamageError::Missing:
                    return "deployable damage target is missing";
                case PhysicalDeployableDamageError::Friendly:
                    return "deployable damage target is friendly";
                case PhysicalDeployableDamageError::Inactive:
                    return "deployable damage target is inactive";
                case PhysicalDeployableDamageError::ZeroDamage:
                    return "deployable damage must be positive";
                case PhysicalDeployableDamageError::StateConflict:
                    return "deployable damage target state is inconsistent";
            }
            break;
        case Kind::Combat:
            switch (error.combat) {
                case PhysicalCombatError::MissingPlayer:
                    return "combat player is missing";
                case PhysicalCombatError::InvalidRelation:
                    return "combat elimination relation is invalid";
                case PhysicalCombatError::TimelineOverflow:
                    return "combat elimination timeline overflowed";
                case PhysicalCombatError::CounterOverflow:
                    return "combat player counter overflowed";
            }
            break;
        case Kind::ArenaMaterialization:
            return std::string(error.arena_materialization);
        case Kind::ExplosionHistoryLost:
            return "explosion source history was overwritten before resolution";
        case Kind::ExplosionCapacity:
            return "explosion chain exceeded its fixed-step capacity";
        case Kind::Host:
            return std::string(drav_host_api::message(error.host));
    }
    return "physical ship player is missing";
}

// An empty slot gives nullopt, while a ship that is present but inactive still gives a snapshot
// with active set to false. Callers therefore have to test both. The slot must be below
// kShipSlots, as it indexes the array directly.
std::optional<PhysicalPlayerShipSnapshot> AuthoritativePhysicalShipWorld::snapshot(
    std::size_t slot) const {
    assert(slot < kShipSlots && "a ship snapshot names a player slot");
    const auto& ship = ships[slot];
    if (!ship) return std::nullopt;
    PhysicalPlayerShipSnapshot out;
    out.player_id = ship->player_id;
    out.frame_id = ship->frame_id;
    out.body = ship->body;
    out.transform = ship->transform;
    out.flight = ship->flight;
    out.hover = ship->hover;
    out.manual_lift_delivered = ship->manual_lift_delivered;
    out.surface_attitude = ship->surface_attitude;
    out.active = ship->active;
    out.shield = ship->vitality.shield;
    out.armor = ship->vitality.armor;
    out.collision_impact_sequence = ship->collision_impact_sequence;
    out.collision_impulse_velocity = ship->collision_impulse_velocity;
    out.materialization_elapsed_ticks = ship->materialization_elapsed_ticks;
    out.materialization_queued = ship->materialization_queued;
    out.static_damage_cooldown_remaining = ship->static_damage_cooldown_remaining;
    // The ship counts these cooldowns in fixed steps, and the snapshot reports seconds: a count of
    // 30 becomes 30 * kFixedStepSeconds. The other cooldown and immunity fields are copied in
    // whatever unit the ship holds.
    for (std::size_t i = 0; i < kShipSlots; ++i) {
        out.ram_damage_cooldowns[i] =
            static_cast<float>(ship->ram_damage_cooldowns[i]) * drav_simulation::kFixedStepSeconds;
    }
    out.ramming_immunity_remaining = ship->ramming_immunity_remaining;
    return out;
}

}  // namespace drav_runtime
