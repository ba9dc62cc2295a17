// Plasma contact resolution: each live bolt's contacts, nearest first, turned into shield and
// hull damage, structure damage through the match, impacts and retirements.

#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/math.h"
#include "drav_core/math_vector.h"
#include "drav_core/numeric.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/physical_events.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_strategic_contacts.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/plasma_weapon_world_error.h"
#include "drav_runtime/projectile_contacts.h"
#include "drav_simulation/power_grid/match_state.h"
#include "world_helpers.h"

namespace drav_runtime {

namespace {

using drav_simulation::Float3;
using PlasmaError = PlasmaWeaponWorldUpdateError;
using PlasmaErrorKind = PlasmaWeaponWorldUpdateError::Kind;
using Target = ProjectileContactTarget;
namespace pg = drav_simulation::power_grid;

// In vitality units, where one thousandth of bolt damage is 0.001, so even a one-milli hit lies
// above it.
constexpr float kLayerThreshold = 0.0001f;
// Lower bound on bolt speed for knocking a tower over; it also keeps the division by speed away
// from zero.
constexpr float kPlasmaKnockSpeed = 0.001f;

std::unexpected<PlasmaError> plasma_physics_failure(PlasmaErrorKind kind) {
    return std::unexpected(PlasmaError::of(kind));
}

using detail::team_of;

// A × structure_damage_base with the multiplier clamped to 1..4.
std::uint32_t structure_amount(const pg::PowerGridMatch& match,
                               const drav_simulation::PlasmaChargeShot& shot) {
    // Widened to 64 bits so the product cannot wrap, then capped. A base of 2,000,000,000 with
    // multiplier 4 gives 8,000,000,000 and is returned as 4,294,967,295; a multiplier of 0 counts
    // as 1.
    std::uint64_t factor = shot.structure_damage_multiplier;
    factor = factor < 1 ? 1 : (factor > 4 ? 4 : factor);
    const std::uint64_t amount = factor * std::uint64_t{match.rules().structure_damage_base};
    return amount > std::numeric_limits<std::uint32_t>::max()
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(amount);
}

}  // namespace

namespace plasma_strategic_contacts {

// Wraps a damage command in the shooter's identity, a sequence number and the bolt's team, then
// applies it. A shooter without a fleet entry is an error, whereas a command the match refuses
// comes back as an empty optional, so callers can go on treating the contact as a hit without
// damage.
std::expected<std::optional<pg::MatchCommandOutcome>, PlasmaError> apply_damage(
    pg::PowerGridMatch& match, pg::ActorHandle shooter, drav_gameplay::Team team,
    StrategicDamageCommand command) {
    const auto fleet = match.fleet().ship_by_handle(shooter);
    if (!fleet) return plasma_physics_failure(PlasmaErrorKind::MissingStrategicShip);
    // Damage commands change ship records in place: the borrowed identity stays valid.
    pg::MatchCommand sequenced;
    sequenced.actor = fleet->actor_id;
    // Read anew for each command, because an earlier contact in the same pass may already have
    // moved the match's counter.
    sequenced.sequence = pg::next_command_sequence(match.last_command_sequence());
    if (auto* structure = std::get_if<pg::command::DamageStructure>(&command)) {
        // Callers fill in just the target and the amount; the team is set here in both branches.
        structure->team = team;
        sequenced.kind = *structure;
    } else {
        auto hangar = std::get<pg::command::DamageHangar>(command);
        hangar.team = team;
        sequenced.kind = hangar;
    }
    auto outcome = match.apply(sequenced);
    // The reason for the refusal is dropped on purpose: it must not abort the pass over the other
    // contacts.
    if (!outcome) return std::optional<pg::MatchCommandOutcome>{};
    return std::optional<pg::MatchCommandOutcome>{*outcome};
}

}  // namespace plasma_strategic_contacts

namespace {

// Holds one handler per kind of target. A handler receives the id of a live bolt and does one of
// three things: retires the bolt, returns success with the bolt still flying so that the next
// contact is tried, or returns an error that ends the whole pass. The context is held by reference
// and must outlive this object.
struct PlasmaResolution {
    const WeaponContactContext& c;

    // Reads the bolt from the pool, so it has to run before the bolt is retired. It serves the
    // targets that are not ships; shield and hull have the bolt and owner at hand and record
    // directly.
    std::expected<void, PlasmaError> impact(std::uint8_t id, PlasmaImpactTarget target,
                                            PlasmaImpactLayer layer, Float3 position,
                                            const std::optional<PlasmaShipImpact>& ship_impact) {
        const auto bolt = c.plasma.bolt(id);
        assert(bolt && "impact of a live bolt");
        const auto owner = collision_pipeline::owner_player_id(c.ships, bolt->actor);
        if (!owner) return std::unexpected(owner.error());
        return c.plasma.record_impact(*bolt, *owner, target, layer, position, ship_impact);
    }

    // One bolt striking one ship's shield.
    std::expected<void, PlasmaError> shield(std::uint8_t id, std::size_t slot, Float3 position) {
        const auto bolt = c.plasma.bolt(id);
        assert(bolt && "shield contact of a live bolt");
        const auto owner = collision_pipeline::owner_player_id(c.ships, bolt->actor);
        if (!owner) return std::unexpected(owner.error());
        assert(slot < kShipSlots && "ship slot payload below 24");
        if (!c.ships[slot]) return plasma_physics_failure(PlasmaErrorKind::MissingPlayer);
        PhysicalPlayerShip& ship = *c.ships[slot];
        // The shooter's own ship is skipped here, ahead of the team check. In the other order a
        // bolt would count its own ship as a friendly one and retire on it.
        if (!(ship.vitality.armor > 0.0f) || !ship.active ||
            ship.fleet_handle == bolt->actor.value) {
            return {};
        }
        // A friendly ship stops the bolt, with no damage and no impact event.
        if (team_of(ship.team) == bolt->team) return c.plasma.retire_contact(id, position);
        // With the shield down or its body inactive the bolt flies on and can still reach the hull
        // contact.
        if (!(ship.vitality.shield > 0.0f) || ship.shield_body_inactive) return {};
        const std::uint32_t remaining = c.plasma.remaining_damage_milli(id);
        // The bolt's budget is an integer in thousandths, so the shield is converted to the same
        // unit. A shield of 0.0004 rounds to 0 and absorbs nothing.
        const float scaled = drav_core::math::f32_round(ship.vitality.shield * 1000.0f);
        if (!std::isfinite(scaled)) return {};
        const std::uint64_t shield_milli = drav_core::numeric::f32_to_u64_saturating(scaled);
        // The shield takes the smaller of its own strength and what the bolt has left. A shield of
        // 12.5 is 12,500; a bolt with 40,000 left loses that much and goes on with 27,500.
        const std::uint64_t absorbed64 = std::min<std::uint64_t>(
            {shield_milli, std::numeric_limits<std::uint32_t>::max(), std::uint64_t{remaining}});
        const auto absorbed = static_cast<std::uint32_t>(absorbed64);
        if (absorbed == 0) return {};
        // Copied before the damage because the impact event carries the values from both sides of
        // the hit.
        const drav_simulation::ShipVitalityState before = ship.vitality;
        const auto damaged = ship.vitality.apply_layered_damage(
            drav_core::numeric::u32_to_f32(absorbed) / 1000.0f, 0.0f);
        if (!damaged) return std::unexpected(PlasmaError::of_simulation(damaged.error()));
        // Cannot wrap, since absorbed was capped by remaining.
        const std::uint32_t left = remaining - absorbed;
        c.plasma.damage_milli[id] = left;
        PlasmaShipImpact ship_impact{c.match.tick(), before.shield,       ship.vitality.shield,
                                     before.armor,   ship.vitality.armor, std::nullopt};
        if (auto recorded =
                c.plasma.record_impact(*bolt, *owner, PlasmaImpactTarget::of_player(ship.player_id),
                                       PlasmaImpactLayer::Shield, position, ship_impact);
            !recorded) {
            return recorded;
        }
        // A spent bolt has to be retired at once: remaining_damage_milli reads a stored 0 as no
        // entry and would report the shot's full damage again.
        if (left == 0) return c.plasma.retire_contact(id, position);
        return {};
    }

    // Lets a standing shield absorb first and spends what is left on the armor. A bolt that gets
    // through to the armor is retired even if it had damage to spare.
    std::expected<void, PlasmaError> hull(std::uint8_t id, std::size_t slot, Float3 position) {
        const auto view = c.plasma.bolt(id);
        assert(view && "hull contact of a live bolt");
        const auto owner = collision_pipeline::owner_player_id(c.ships, view->actor);
        if (!owner) return std::unexpected(owner.error());
        assert(slot < kShipSlots && "ship slot payload below 24");
        if (!c.ships[slot]) return plasma_physics_failure(PlasmaErrorKind::MissingPlayer);
        {
            const PhysicalPlayerShip& ship = *c.ships[slot];
            if (!ship.active || !(ship.vitality.armor > 0.0f) ||
                ship.fleet_handle == view->actor.value) {
                return {};
            }
            if (team_of(ship.team) == view->team) return c.plasma.retire_contact(id, position);
            // The bolt met the hull while the shield was still up, so the shield is charged first.
            // Work continues only if the bolt survives that and the shield has dropped to zero.
            if (ship.vitality.shield > 0.0f) {
                if (auto shielded = shield(id, slot, position); !shielded) return shielded;
                if (!c.plasma.bolt(id)) return {};
                if (!c.ships[slot]) return plasma_physics_failure(PlasmaErrorKind::MissingPlayer);
                // The shield can still be up here, for example because its body is inactive and
                // shield returned without acting. The hull is then spared by this contact.
                if (c.ships[slot]->vitality.shield > 0.0f) return {};
            }
        }
        // Looked up again because the shield call above may have changed the ship.
        PhysicalPlayerShip& ship = *c.ships[slot];
        // Dereferencing is valid: either shield was not called, or the check after it found the
        // bolt alive.
        const auto bolt = *c.plasma.bolt(id);
        const float damage =
            drav_core::numeric::u32_to_f32(c.plasma.remaining_damage_milli(id)) / 1000.0f;
        if (!std::isfinite(damage)) {
            return std::unexpected(PlasmaError::of_simulation(
                drav_simulation::SimulationInputError::non_finite("ship damage")));
        }
        if (damage < 0.0f) {
            return std::unexpected(PlasmaError::of_simulation(
                drav_simulation::SimulationInputError::out_of_range("ship damage")));
        }
        if (damage == 0.0f || !(ship.vitality.armor > 0.0f)) {
            return c.plasma.retire_contact(id, position);
        }
        const drav_simulation::ShipVitalityState before = ship.vitality;
        const float shield_damage = std::min(ship.vitality.shield, damage);
        // Capped at the armor left, so armor ends at exactly 0 and the excess is lost. Armor 30
        // against damage 42 gives armor_damage 30.
        const float armor_damage = std::min(ship.vitality.armor, damage - shield_damage);
        ship.vitality.shield -= shield_damage;
        ship.vitality.armor -= armor_damage;
        // Stays empty when neither amount passes the threshold, and then no impact event is
        // written even though the vitality has changed.
        std::optional<PlasmaImpactLayer> layer;
        if (armor_damage > kLayerThreshold) {
            layer = PlasmaImpactLayer::Hull;
        } else if (shield_damage > kLayerThreshold) {
            layer = PlasmaImpactLayer::Shield;
        }
        std::optional<CombatEliminationEvent> elimination;
        // On a kill the ship is switched off first, then the match is told, the shooter rewarded
        // and the elimination recorded. An error on the way returns at once and does not undo the
        // steps already taken.
        if (ship.vitality.armor <= 0.0f) {
            ship.active = false;
            ship.native_dirty = true;
            // Keeps the hit point and the bolt's velocity, which the elimination record takes
            // along.
            const auto motion = CombatDestructionImpact::from_motion(
                {position.x, position.y, position.z},
                {bolt.snapshot.velocity.x, bolt.snapshot.velocity.y, bolt.snapshot.velocity.z});
            if (auto destroyed = c.match.destroy_physical_ship(pg::ActorHandle{ship.fleet_handle});
                !destroyed) {
                PlasmaError error = PlasmaError::of(PlasmaErrorKind::Match);
                error.match = destroyed.error();
                return std::unexpected(error);
            }
            if (auto rewarded =
                    c.match.reward_enemy_ship_elimination_with_inactive_credit(bolt.actor);
                !rewarded) {
                return std::unexpected(PlasmaError::of_fleet(rewarded.error()));
            }
            auto recorded =
                c.combat.record_elimination(c.match.tick(), CombatWeapon::Plasma, *owner, bolt.team,
                                            ship.player_id, team_of(ship.team), motion);
            if (!recorded) {
                PlasmaError error = PlasmaError::of(PlasmaErrorKind::Combat);
                error.combat = recorded.error();
                return std::unexpected(error);
            }
            // The recorded event goes to the debris and also into the impact event below, which is
            // why the impact is written after the elimination.
            elimination = *recorded;
            c.debris.record_destruction(*recorded);
        }
        if (layer) {
            PlasmaShipImpact ship_impact{c.match.tick(), before.shield,       ship.vitality.shield,
                                         before.armor,   ship.vitality.armor, elimination};
            if (auto recorded = c.plasma.record_impact(
                    bolt, *owner, PlasmaImpactTarget::of_player(ship.player_id), *layer, position,
                    ship_impact);
                !recorded) {
                return recorded;
            }
        }
        // Comes last, because record_impact describes a bolt that still holds its slot.
        return c.plasma.retire_contact(id, position);
    }

    // An index beyond the socket list counts as no standing relay, so such a tower contact is not
    // held back.
    bool relay_standing(pg::SocketIndex socket) const {
        const auto sockets = c.match.network().sockets();
        return socket.value < sockets.size() && sockets[socket.value].relay_shield_health != 0;
    }

    std::expected<void, PlasmaError> structure_hit(std::uint8_t id, PlasmaImpactTarget target,
                                                   Float3 position) {
        // The impact goes first: once the bolt is retired its slot is empty and impact could not
        // read it.
        if (auto recorded = impact(id, target, PlasmaImpactLayer::Metal, position, std::nullopt);
            !recorded) {
            return recorded;
        }
        return c.plasma.retire_with(id, PlasmaRetirementCause::StructureContact, position);
    }

    std::expected<void, PlasmaError> tower(std::uint8_t id, pg::SocketIndex socket,
                                           Float3 position) {
        // A standing relay shield covers the tower, so the contact is dropped and the bolt flies
        // on. structure_pass is the exception: relay sets it when its damage did not land on the
        // shield layer.
        if (relay_standing(socket) && !c.plasma.structure_pass[id]) return {};
        const auto bolt = *c.plasma.bolt(id);
        auto outcome = plasma_strategic_contacts::apply_damage(
            c.match, bolt.actor, bolt.team,
            pg::command::DamageStructure{socket, structure_amount(c.match, bolt.snapshot.shot)});
        if (!outcome) return std::unexpected(outcome.error());
        // An empty outcome means the match refused the damage. The bolt still ends on the tower
        // below, but nothing is knocked over.
        if (*outcome) {
            const auto* damaged = std::get_if<pg::outcome::StructureDamaged>(&**outcome);
            const auto& v = bolt.snapshot.velocity;
            const float speed = drav_core::math::length3_fma(v.x, v.y, v.z);
            // The tower is knocked over by the hit that destroys it and by no other. Direction is
            // velocity divided by speed: (0, 0, 400) gives direction (0, 0, 1) at speed 400.
            if (damaged && damaged->damage.structure_destroyed && std::isfinite(speed) &&
                speed > kPlasmaKnockSpeed) {
                explosion_chain::knock_tower(c.strategic, socket.value,
                                             {position.x, position.y, position.z},
                                             {v.x / speed, v.y / speed, v.z / speed}, speed);
            }
        }
        // The pass covers a single tower hit.
        c.plasma.structure_pass[id] = false;
        return structure_hit(
            id, PlasmaImpactTarget::of_socket(PlasmaImpactTarget::Kind::StrategicTower, socket),
            position);
    }

    std::expected<void, PlasmaError> relay(std::uint8_t id, pg::SocketIndex socket,
                                           Float3 position) {
        // A relay that is already down does not stop the bolt, which can go on to the tower behind
        // it.
        if (!relay_standing(socket)) return {};
        const auto bolt = *c.plasma.bolt(id);
        auto outcome = plasma_strategic_contacts::apply_damage(
            c.match, bolt.actor, bolt.team,
            pg::command::DamageStructure{socket, structure_amount(c.match, bolt.snapshot.shot)});
        if (!outcome) return std::unexpected(outcome.error());
        const pg::outcome::StructureDamaged* damaged =
            *outcome ? std::get_if<pg::outcome::StructureDamaged>(&**outcome) : nullptr;
        // Damage that landed on the relay shield ends the bolt here. A refused command or damage
        // to another layer falls through instead and opens the way to the tower.
        if (damaged && damaged->damage.layer == pg::StructureDamageLayer::RelayShield) {
            if (auto recorded = impact(
                    id,
                    PlasmaImpactTarget::of_socket(PlasmaImpactTarget::Kind::RelayShield, socket),
                    PlasmaImpactLayer::Shield, position, std::nullopt);
                !recorded) {
                return recorded;
            }
            return c.plasma.retire_with(id, PlasmaRetirementCause::StructureContact, position);
        }
        // Lets the next tower contact of this bolt through even though the relay may still be
        // standing. It is cleared by the tower hit, by retirement and by the next launch in this
        // slot.
        c.plasma.structure_pass[id] = true;
        return {};
    }

    // The team argument names the hangar that was hit, while the bolt's own team is written into
    // the command by apply_damage.
    std::expected<void, PlasmaError> hangar(std::uint8_t id, drav_gameplay::Team team,
                                            Float3 position) {
        const auto bolt = *c.plasma.bolt(id);
        auto outcome = plasma_strategic_contacts::apply_damage(
            c.match, bolt.actor, bolt.team,
            pg::command::DamageHangar{pg::hangar_at(pg::team_number(team)),
                                      structure_amount(c.match, bolt.snapshot.shot)});
        // Only a missing shooter is an error; a refused command still leaves an impact and ends
        // the bolt.
        if (!outcome) return std::unexpected(outcome.error());
        return structure_hit(id, PlasmaImpactTarget::of_hangar(team), position);
    }

    std::expected<void, PlasmaError> deployable(std::uint8_t id, pg::DeployableId deployable,
                                                Float3 position) {
        // Damage goes straight to the match without a sequenced command. The result is discarded
        // because the bolt stops on the deployable whether or not it did harm.
        const auto bolt = *c.plasma.bolt(id);
        (void)c.match.damage_deployable(deployable, bolt.team,
                                        structure_amount(c.match, bolt.snapshot.shot));
        return structure_hit(id, PlasmaImpactTarget::of_deployable(deployable), position);
    }

    // Arena geometry takes no damage. The default target marks an impact that belongs to no ship
    // or structure.
    std::expected<void, PlasmaError> arena(std::uint8_t id, Float3 position) {
        if (auto recorded =
                impact(id, PlasmaImpactTarget{}, PlasmaImpactLayer::Metal, position, std::nullopt);
            !recorded) {
            return recorded;
        }
        return c.plasma.retire_with(id, PlasmaRetirementCause::ArenaContact, position);
    }

    // Works through the bolts in slot order and through each bolt's contacts from nearest to
    // farthest. Damage takes effect at once, so a ship killed by slot 0 is already inactive when
    // slot 1 is handled.
    std::expected<void, PlasmaError> run() {
        for (std::uint8_t id = 0; id < kPlasmaSlots; ++id) {
            auto& table = c.batch.plasma_contacts[id];
            while (true) {
                // Fetched again on each turn because the previous handler may have retired the
                // bolt; its remaining contacts are then left alone.
                const auto bolt = c.plasma.bolt(id);
                if (!bolt) break;
                const auto contact =
                    table.take_nearest(bolt->snapshot.position, bolt->snapshot.velocity);
                if (!contact) break;
                // A contact without a point of its own is placed at the bolt's position, which
                // must be finite because it goes into the events.
                Float3 position = bolt->snapshot.position;
                if (contact->point_state == PendingProjectileContact::kWithPoint) {
                    position = {contact->point[0], contact->point[1], contact->point[2]};
                } else if (!std::isfinite(position.x) || !std::isfinite(position.y) ||
                           !std::isfinite(position.z)) {
                    return plasma_physics_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);
                }
                // Starts out as success, so a kind without a case would just move on to the next
                // contact.
                std::expected<void, PlasmaError> acted;
                const Target& target = contact->target;
                switch (target.kind) {
                    case Target::Kind::PlayerShield:
                        acted = shield(id, target.slot, position);
                        break;
                    case Target::Kind::PlayerHull:
                        acted = hull(id, target.slot, position);
                        break;
                    case Target::Kind::StrategicTower:
                        acted = tower(id, target.socket, position);
                        break;
                    case Target::Kind::RelayShield:
                        acted = relay(id, target.socket, position);
                        break;
                    case Target::Kind::Hangar:
                        acted = hangar(id, target.team, position);
                        break;
                    case Target::Kind::Deployable:
                        acted = deployable(id, target.deployable, position);
                        break;
                    case Target::Kind::Arena:
                        acted = arena(id, position);
                        break;
                }
                // The first error ends the pass for the remaining bolts too; damage already dealt
                // stays in place.
                if (!acted) return acted;
            }
        }
        return {};
    }
};

}  // namespace

std::expected<void, PlasmaWeaponWorldUpdateError> RuntimePhysicsEvents::resolve_plasma_contacts() {
    return PlasmaResolution{context_}.run();
}

}  // namespace drav_runtime
