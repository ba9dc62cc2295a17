// What an armed rocket does when it goes off: a splash of up to 24 units over every live ship in
// the open (friends included), the kills it causes, the blast on structures, and the journal
// entry; and the sequenced structure damage of a direct hit.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "drav_core/bits.h"
#include "drav_core/math_vector.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/explosion_chain.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_simulation/power_grid/match_state.h"
#include "drav_simulation/ship_vitality.h"
#include "world_helpers.h"

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_simulation::Float3;
using Error = GuidedWeaponWorldUpdateError;

// The edge is exclusive: a ship at exactly this distance takes nothing. Ships and structures share
// the value, since it also becomes the blast's outer radius. The assert pins the bit pattern, so
// changing the literal alone does not build.
constexpr float kSplashRadius = 24.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kSplashRadius) == 0x41C00000u);
using detail::kSightHalfExtent;
using detail::kSightLift;
using detail::kSightMask;

// Only the structure blast receives this radius. The ship loop passes just the distance and the
// outer radius to its falloff function.
constexpr float kFullStrengthRadius = 8.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFullStrengthRadius) == 0x41000000u);

// Shield and armor are amounts before any falloff. The ship loop scales both by the distance
// factor, while the structure blast receives them unscaled along with the last two fields, which
// ships never use.
struct PayloadDamage {
    float shield;
    float armor;
    std::uint32_t structure_factor;
    float impact_speed;
};

// Any payload other than Emp gets the second row. With a falloff factor of 0.5, an Emp rocket
// offers 50 to the shield and 10 to the armor, and the other row offers 30 and 45.
PayloadDamage payload_damage(drav_gameplay::GuidedPayload payload) {
    if (payload == drav_gameplay::GuidedPayload::Emp) return {100.0f, 20.0f, 1, 120.0f};
    return {60.0f, 90.0f, 4, 180.0f};
}

// A count of 255 stays 255; a plain increment would wrap to 0 and report a crowded hit as none.
std::uint8_t saturating_increment(std::uint8_t value) {
    return value == std::numeric_limits<std::uint8_t>::max() ? value : value + 1;
}

using detail::finite;

using detail::team_of;

// The struck structure as the blast names its source, so the blast spares what the hit struck.
std::optional<StrategicTarget> blast_source(const ProjectileContactTarget* struck) {
    // Without a struck target there is no source to name, and the blast is sent with an empty one.
    if (struck == nullptr) return std::nullopt;
    StrategicTarget source;
    // The kind number decides which other field carries the identity: 0 and 1 use the socket, 2
    // the team number in byte, 3 the deployable. The fields not named for a kind keep their
    // defaults.
    switch (struck->kind) {
        case ProjectileContactTarget::Kind::StrategicTower:
            source.kind = 0;
            source.socket = struck->socket.value;
            return source;
        case ProjectileContactTarget::Kind::RelayShield:
            source.kind = 1;
            source.socket = struck->socket.value;
            return source;
        case ProjectileContactTarget::Kind::Hangar:
            source.kind = 2;
            source.byte = pg::team_number(struck->team);
            return source;
        case ProjectileContactTarget::Kind::Deployable:
            source.kind = 3;
            source.deployable = struck->deployable;
            return source;
        // Ships and arena geometry are not strategic structures, so these hits end in the same
        // empty result as no hit at all. They are listed instead of using a default, which lets
        // compiler switch warnings point out a newly added kind.
        case ProjectileContactTarget::Kind::PlayerShield:
        case ProjectileContactTarget::Kind::PlayerHull:
        case ProjectileContactTarget::Kind::Arena:
            break;
    }
    return std::nullopt;
}

// The victim is already out of armor; the match, the reward, the record and the debris follow.
std::expected<void, Error> eliminate(const GuidedDetonationContext& context,
                                     const GuidedDetonatingRocket& rocket, Float3 point,
                                     drav_gameplay::PlayerId owner, PhysicalPlayerShip& victim) {
    // The ship goes inactive before any call that can fail. The splash loop skips inactive ships,
    // so a later detonation cannot eliminate this one a second time, even if a step below returns
    // an error.
    victim.active = false;
    victim.native_dirty = true;
    // The impact is built from the detonation point and the rocket's velocity; the victim's own
    // motion plays no part.
    const auto impact = CombatDestructionImpact::from_motion(
        {point.x, point.y, point.z}, {rocket.velocity.x, rocket.velocity.y, rocket.velocity.z});
    // The match must accept the destruction first. If it refuses, there is no reward, no combat
    // record and no debris.
    if (auto destroyed = context.match.destroy_physical_ship(pg::ActorHandle{victim.fleet_handle});
        !destroyed) {
        Error error = Error::of(Error::Kind::Match);
        error.match = destroyed.error();
        return std::unexpected(error);
    }
    const drav_gameplay::Team victim_team = team_of(victim.team);
    // Only the kill of an enemy is rewarded. A friendly kill skips this block but is still
    // recorded and still leaves debris.
    if (victim_team != rocket.team) {
        if (auto rewarded = context.match.reward_enemy_ship_elimination_with_inactive_credit(
                pg::ActorHandle{rocket.owner_handle});
            !rewarded) {
            Error error = Error::of(Error::Kind::Fleet);
            error.fleet = rewarded.error();
            return std::unexpected(error);
        }
    }
    const CombatWeapon weapon = rocket.payload == drav_gameplay::GuidedPayload::Emp
                                    ? CombatWeapon::EmpRocket
                                    : CombatWeapon::KineticRocket;
    // The record keeps both teams beside both players, so a friendly kill can be told from an
    // enemy one by comparing them.
    const auto recorded = context.combat.record_elimination(
        context.match.tick(), weapon, owner, rocket.team, victim.player_id, victim_team, impact);
    if (!recorded) {
        Error error = Error::of(Error::Kind::Combat);
        error.combat = recorded.error();
        return std::unexpected(error);
    }
    // Debris is made from the record just returned, which is why it comes last and only after
    // recording succeeded.
    context.ships.ship_debris.record_destruction(*recorded);
    return {};
}

}  // namespace

// The order is owner lookup, ships by slot, structures, then the journal. Each error returns at
// once, and damage dealt up to that point stays in place. The returned event is the journal's
// entry with its sequence number filled in.
std::expected<GuidedDetonationEvent, GuidedWeaponWorldUpdateError>
AuthoritativeGuidedWeaponWorld::detonate_parts(const GuidedDetonationContext& context,
                                               const GuidedDetonatingRocket& rocket,
                                               drav_simulation::Float3 point,
                                               const ProjectileContactTarget* struck,
                                               std::optional<std::uint8_t> contact_ship_slot,
                                               std::uint8_t hull_mark) {
    // The launcher is found by fleet handle and need not be active or alive, so a rocket that
    // outlasts its ship still credits its player. Looking it up before any damage means a missing
    // owner leaves the world unchanged.
    std::optional<drav_gameplay::PlayerId> owner;
    for (const auto& ship : context.ships.ships) {
        if (ship && ship->fleet_handle == rocket.owner_handle) {
            owner = ship->player_id;
            break;
        }
    }
    if (!owner) return std::unexpected(Error::of(Error::Kind::MissingPlayer));
    const PayloadDamage damage = payload_damage(rocket.payload);

    GuidedDetonationEvent event;
    // Both ends of the sight line are raised by the same amount, so the line keeps its slope. The
    // distance below is still measured from the unraised point.
    const Float3 lifted_point{point.x, point.y + kSightLift, point.z};
    for (std::size_t j = 0; j < kShipSlots; ++j) {
        auto& slot = context.ships.ships[j];
        // The negated comparison also skips a ship whose armor is NaN. The launcher's own ship is
        // not exempt.
        if (!slot || !(slot->vitality.armor > 0.0f) || !slot->active) continue;
        PhysicalPlayerShip& ship = *slot;
        const float px = ship.transform.position.x();
        const float py = ship.transform.position.y();
        const float pz = ship.transform.position.z();
        const float d = drav_core::math::length3_fma(point.x - px, point.y - py, point.z - pz);
        // Range is tested before the collision query, so ships out of reach cost no sweep through
        // the arena.
        if (std::isinf(d) || d >= kSplashRadius) continue;
        // A base damage of 1 turns the result into a plain multiplier, used for shield and armor
        // alike. The negated test after it drops zero, negative and NaN factors.
        const float k =
            drav_simulation::rocket_splash::rocket_damage_at_distance(1.0f, d, kSplashRadius);
        if (!(k > 0.0f)) continue;
        // A box, not a thin ray, is swept from the blast to the ship. Any arena hit on the way
        // spares the ship entirely, and a failed query is an error instead of counting as a clear
        // view.
        const auto hit = context.scratch.first_collision_expanded(
            context.arena, {lifted_point.x, lifted_point.y, lifted_point.z},
            {px, py + kSightLift, pz}, {kSightHalfExtent, kSightHalfExtent, kSightHalfExtent},
            kSightMask);
        if (!hit) return std::unexpected(Error::of_arena(hit.error()));
        if (*hit) continue;

        float removed = 0.0f;
        // This path needs both the contact slot and a hull mark of 0. With a shield of 30 and an
        // Emp factor of 0.5, the splash offers 50, takes 30, and the other 20 is dropped. Every
        // other ship in reach goes through the layered path.
        if (contact_ship_slot && *contact_ship_slot == j && hull_mark == 0) {
            // A shield strike: the shield takes the splash, the armor is not touched.
            const float taken = std::min(ship.vitality.shield, damage.shield * k);
            // Both checks come before the subtraction, so a refused amount never alters the
            // shield.
            if (!std::isfinite(taken)) {
                return std::unexpected(Error::of_simulation(
                    drav_simulation::SimulationInputError::non_finite("ship damage")));
            }
            if (taken < 0.0f) {
                return std::unexpected(Error::of_simulation(
                    drav_simulation::SimulationInputError::out_of_range("ship damage")));
            }
            ship.vitality.shield -= taken;
            removed = taken;
        } else {
            const auto dealt =
                ship.vitality.apply_layered_damage(damage.shield * k, damage.armor * k);
            if (!dealt) return std::unexpected(Error::of_simulation(dealt.error()));
            // The sum counts what was actually removed, not what the payload offered.
            removed = dealt->shield_damage + dealt->armor_damage;
        }
        // A ship counts as hit even when nothing was removed, as in a shield strike on a shield
        // already at 0.
        event.ships_hit = saturating_increment(event.ships_hit);
        // Only the lowest bit of the ship's team is compared. The launcher caught in its own
        // splash therefore counts as a friendly ship.
        if ((ship.team & 1u) == static_cast<std::uint8_t>(rocket.team)) {
            event.friendly_ships_hit = saturating_increment(event.friendly_ships_hit);
        } else {
            event.enemy_ships_hit = saturating_increment(event.enemy_ships_hit);
        }
        event.ship_damage += removed;
        // A shield strike cannot get here with armor at 0, since the loop only admits ships with
        // armor left and that path does not touch it.
        if (ship.vitality.armor <= 0.0f) {
            if (auto done = eliminate(context, rocket, point, *owner, ship); !done) {
                return std::unexpected(done.error());
            }
        }
    }

    // Structures come after all ships and receive the raw payload values with both radii, because
    // the factor above belongs to a single ship.
    StrategicBlast blast;
    blast.shield_damage = damage.shield;
    blast.armor_damage = damage.armor;
    blast.radius = kSplashRadius;
    blast.full_radius = kFullStrengthRadius;
    blast.structure_factor = damage.structure_factor;
    blast.impact_speed = damage.impact_speed;
    blast.source = blast_source(struck);
    blast.center = {point.x, point.y, point.z};
    blast.attacker_handle = pg::ActorHandle{rocket.owner_handle};
    blast.attacker_team = rocket.team;
    // What the blast destroys explodes later in the tick's chains, found through the match.
    if (auto blasted = explosion_chain::apply_strategic_blast_damage(
            context.scratch, context.ships.strategic_bodies, context.match, context.arena, blast);
        !blasted) {
        Error error = Error::of(Error::Kind::Physical);
        error.physical = blasted.error();
        return std::unexpected(error);
    }

    // The velocity is checked before the sequence is taken, so a refusal leaves no gap.
    if (detonations.exhausted()) return std::unexpected(Error::of(Error::Kind::TimelineOverflow));
    if (!finite(rocket.velocity))
        return std::unexpected(Error::of(Error::Kind::InvalidLaunchFrame));
    event.position = {point.x, point.y, point.z};
    event.velocity = {rocket.velocity.x, rocket.velocity.y, rocket.velocity.z};
    event.projectile_slot = rocket.slot;
    event.owner_player_id = *owner;
    event.payload = rocket.payload;
    const auto written = detonations.append(event);
    if (!written) return std::unexpected(Error::of(Error::Kind::TimelineOverflow));
    // The sequence number is known only once the append succeeds, so the returned event gets it
    // afterwards.
    event.event_sequence = *written;
    return event;
}

namespace guided_weapon_contacts {

// Runs a command in the name of the ship behind the handle. A missing ship is an error; a command
// the match refuses is not, and comes back as an empty optional, so callers must check both
// layers.
std::expected<std::optional<pg::MatchCommandOutcome>, GuidedWeaponWorldUpdateError>
apply_strategic_damage(pg::PowerGridMatch& match, std::uint8_t owner_handle,
                       const pg::MatchCommandKind& body) {
    const auto fleet = match.fleet().ship_by_handle(pg::ActorHandle{owner_handle});
    if (!fleet) return std::unexpected(Error::of(Error::Kind::MissingStrategicShip));
    // The fleet's calls change ship records in place: the identity stays valid, uncopied.
    const std::string_view actor = fleet->actor_id;
    // The number is derived from the last one the match holds at this moment, so the command
    // should be built right before it is applied and not kept for later.
    const pg::MatchCommand command{actor, pg::next_command_sequence(match.last_command_sequence()),
                                   body};
    auto applied = match.apply(command);
    if (!applied) return std::optional<pg::MatchCommandOutcome>{};
    return std::optional<pg::MatchCommandOutcome>{*applied};
}

}  // namespace guided_weapon_contacts

}  // namespace drav_runtime
