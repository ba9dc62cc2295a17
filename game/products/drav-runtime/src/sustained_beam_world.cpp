/*
 * Runs the ships' sustained beam weapon and keeps a journal of its pulses. For each player, the
 * step finds the muzzle, looks for the nearest unobstructed enemy, advances the firing cadence,
 * pays for a due pulse before applying it, and then rewrites the player's slot. Shots from
 * deployables skip the cadence and the slots but share the same ship damage and elimination path.
 * Slots carry state between ticks and must be set up for the player count first. An error returns
 * at once, and changes already made to ships, match or journal stay.
 */
#include "drav_runtime/sustained_beam_world.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/math_vector.h"
#include "drav_core/numeric.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/sustained_beam_world_error.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;
namespace math = drav_core::math;
using BeamError = SustainedBeamWorldUpdateError;
using BeamErrorKind = SustainedBeamWorldUpdateError::Kind;
using drav_simulation::Float3;

// This one price is charged to ships, demanded of deployable shots and subtracted in the journal's
// energy figures.
constexpr std::uint32_t kPulseCost = drav_simulation::sustained_beam::kPulseEnergyMilli;
// Compared with >=, so a ship may fire from its 300th materialization tick.
constexpr std::uint16_t kReadyTicks = 300;
constexpr float kShieldDamage = 5.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kShieldDamage) == 0x40A00000u);
constexpr float kArmorDamage = 1.25f;
static_assert(drav_core::bit_cast<std::uint32_t>(kArmorDamage) == 0x3FA00000u);
// Gives the sight probe thickness: it sweeps a box 0.7 wide on each axis instead of a thin line,
// so a gap narrower than that blocks the beam.
constexpr float kBeamProbeHalfExtent = 0.35f;
static_assert(drav_core::bit_cast<std::uint32_t>(kBeamProbeHalfExtent) == 0x3EB33333u);
constexpr std::uint32_t kProbeMask = 15;
constexpr std::size_t kMaximumMuzzles = std::numeric_limits<std::int32_t>::max();

std::unexpected<BeamError> beam_failure(BeamErrorKind kind) {
    return std::unexpected(BeamError::of(kind));
}

// Sets the kind and the one payload field that goes with it. The pair must agree, because
// to_string picks the field to read from the kind.
template <class Field, class Value>
std::unexpected<BeamError> fail_with(BeamErrorKind kind, Field BeamError::*field, Value value) {
    BeamError error = BeamError::of(kind);
    error.*field = value;
    return std::unexpected(error);
}

Float3 to_float3(const drav_host_api::PhysicsVector3& v) {
    return {v.x(), v.y(), v.z()};
}

PlasmaMuzzleFrame to_muzzle(const physics_frame::WorldShipFrame& frame) {
    return {to_float3(frame.position), to_float3(frame.forward), to_float3(frame.up)};
}

// The first plasma muzzle at the cannon's pitch, in the world.
std::optional<PlasmaMuzzleFrame> beam_muzzle(const drav_ship_data::PreparedShip& ship, float pitch,
                                             const PhysicalPlayerShip& physical) {
    // The beam leaves from the first plasma muzzle even when the rig has several. An empty rig, an
    // anchor that cannot be resolved or a frame that cannot be transformed yields nullopt, which
    // step reports as InvalidMuzzleFrame.
    const auto& muzzles = ship.weapon_rig().plasma_muzzles;
    if (muzzles.empty() || muzzles.size() > kMaximumMuzzles) return std::nullopt;
    const auto anchor = drav_ship_data::weapon_rig::resolve_articulated_anchor(
        ship.manifest(), muzzles[0], static_cast<double>(pitch));
    if (!anchor) return std::nullopt;
    const physics_frame::ShipLocalFrame local{
        {anchor->position.x, anchor->position.y, anchor->position.z},
        {anchor->forward.x, anchor->forward.y, anchor->forward.z},
        {anchor->up.x, anchor->up.y, anchor->up.z}};
    const auto world = physics_frame::world_ship_frame(local, physical.transform);
    if (!world) return std::nullopt;
    return to_muzzle(*world);
}

// The slot indexes the ship array so the pulse can reach the ship again, while the player id goes
// to the journal and breaks ties.
struct BeamTarget {
    float distance = 0.0f;
    std::size_t slot = 0;
    drav_gameplay::PlayerId player{};
};

// Nearest contact first, ties to the lower player; each line of sight probed only for a
// candidate that would become the best.
std::expected<std::optional<BeamTarget>, BeamError> search_target(
    AuthoritativePhysicalShipWorld& ships, const arena_data::PreparedArenaData& arena,
    std::size_t shooter, const PlasmaMuzzleFrame& muzzle) {
    // The shooter's slot must be occupied; step checks that before calling.
    const PhysicalPlayerShip& self = *ships.ships[shooter];
    std::optional<BeamTarget> best;
    for (std::size_t q = 0; q < ships.ships.size(); ++q) {
        if (q == shooter || !ships.ships[q]) continue;
        const PhysicalPlayerShip& ship = *ships.ships[q];
        // Writing the armor test as a negated comparison also rejects NaN.
        if (!ship.active || !(ship.vitality.armor > 0.0f) || ship.team == self.team) continue;
        // The collision profile exists once any ship is materialised.
        const float radius = ships.resources->profiles.get().shield_radius;
        // The ray is tested against a sphere of the shield radius around the ship, so the distance
        // runs to that sphere and not to the ship's centre.
        const auto contact = drav_simulation::sustained_beam::beam_ray_sphere_contact_distance(
            muzzle.position, muzzle.forward, to_float3(ship.transform.position), radius,
            AuthoritativeSustainedBeamWorld::kRange);
        if (!contact) continue;
        // With a best of 40 held by player 3, player 1 at 40 goes on to the sight probe, while
        // player 5 at 40 is skipped. The answer therefore does not depend on slot order.
        if (best && (*contact > best->distance || (*contact == best->distance &&
                                                   !(ship.player_id.value < best->player.value)))) {
            continue;
        }
        const auto& to = ship.transform.position;
        // The probe runs to the ship's centre, beyond the contact point on the shield sphere. It
        // comes after the cheaper distance test because it queries the arena.
        auto hit = ships.resources->query_scratch.first_collision_expanded(
            arena, {muzzle.position.x, muzzle.position.y, muzzle.position.z},
            {to.x(), to.y(), to.z()},
            {kBeamProbeHalfExtent, kBeamProbeHalfExtent, kBeamProbeHalfExtent}, kProbeMask);
        // A failed query aborts the search; it is not treated as a blocked view.
        if (!hit) return fail_with(BeamErrorKind::Arena, &BeamError::arena, hit.error());
        // A blocked ship leaves best unchanged, so a farther one can still win: blocked at 20 and
        // clear at 35 selects the one at 35.
        if (*hit) continue;
        best = BeamTarget{*contact, q, ship.player_id};
    }
    return best;
}

}  // namespace

std::string to_string(const SustainedBeamWorldUpdateError& error) {
    switch (error.kind) {
        case BeamErrorKind::MissingPlayer:
            return "sustained Beam player is missing";
        case BeamErrorKind::MissingStrategicShip:
            return "sustained Beam strategic ship is missing";
        case BeamErrorKind::InvalidMuzzleFrame:
            return "sustained Beam muzzle frame is invalid";
        case BeamErrorKind::TimelineOverflow:
            return "sustained Beam timeline overflowed";
        case BeamErrorKind::Simulation:
            return error.simulation.message();
        case BeamErrorKind::Arena:
            return arena_data::to_string(error.arena);
        case BeamErrorKind::Fleet:
            return pg::to_string(error.fleet);
        case BeamErrorKind::Match:
            return pg::to_string(error.match);
        case BeamErrorKind::DeployableDamage:
            return std::string(pg::to_string(error.deployable_damage));
        case BeamErrorKind::Combat:
            return std::string(message(error.combat));
        case BeamErrorKind::Host:
            // Host takes its text from the return after the switch, which also serves any value
            // without a case.
            break;
    }
    return std::string(drav_host_api::message(error.host));
}

// Slots at or beyond player_count are marked Absent, which hides them from player() and makes step
// fail if it reaches one. A count above the number of slots simply makes all of them Idle.
AuthoritativeSustainedBeamWorld AuthoritativeSustainedBeamWorld::new_world(
    std::size_t player_count) {
    AuthoritativeSustainedBeamWorld world;
    for (std::size_t i = 0; i < world.slots.size(); ++i) {
        world.slots[i].emission =
            i < player_count ? SustainedBeamEmission::Idle : SustainedBeamEmission::Absent;
    }
    return world;
}

// Returns a copy of the slot, so a caller cannot alter the weapon state and the copy does not
// follow later ticks. An id out of range and an Absent slot both give nullopt.
std::optional<SustainedBeamSlot> AuthoritativeSustainedBeamWorld::player(
    drav_gameplay::PlayerId player) const {
    if (player.value >= slots.size()) return std::nullopt;
    const SustainedBeamSlot& slot = slots[player.value];
    if (slot.emission == SustainedBeamEmission::Absent) return std::nullopt;
    return slot;
}

// Players are handled in id order against live ships. If player 0 destroys player 1's ship, player
// 1 is already inactive when its own turn comes, and its cadence is told that it is not ready.
std::expected<void, BeamError> AuthoritativeSustainedBeamWorld::step(
    const SustainedBeamStepContext& context) {
    const std::uint32_t players = 2u * context.controls.players_per_team();
    for (std::uint32_t p = 0; p < players; ++p) {
        // 1-3. The player, its controls and its ship.
        if (p >= drav_gameplay::kPlayerSlotCount) return beam_failure(BeamErrorKind::MissingPlayer);
        // The slot bound has to be checked before this cast and before p is used as an index.
        const drav_gameplay::PlayerId id{static_cast<std::uint8_t>(p)};
        const auto& control = context.controls.slot(id);
        if (!control) return beam_failure(BeamErrorKind::MissingPlayer);
        if (!context.ships.ships[p]) return beam_failure(BeamErrorKind::MissingPlayer);
        const PhysicalPlayerShip& ship = *context.ships.ships[p];
        const pg::ActorHandle handle{ship.fleet_handle};

        // 4. Its fleet entry.
        const auto fleet = context.match.fleet().ship_by_handle(handle);
        if (!fleet) return beam_failure(BeamErrorKind::MissingStrategicShip);
        // Read before any payment; the cadence and the journal's energy_before both use this
        // figure.
        const std::uint32_t energy_available = fleet->available_energy_milli;

        // 5, 6. The cannon's pitch and the beam's muzzle.
        const auto plasma = context.plasma.player(id);
        // The beam has no aim of its own: it follows the cannon pitch kept by the plasma world, so
        // that world must already know the player.
        if (!plasma || context.ship == nullptr) return beam_failure(BeamErrorKind::MissingPlayer);
        const auto muzzle = beam_muzzle(*context.ship, plasma->cannon_pitch_radians, ship);
        if (!muzzle) return beam_failure(BeamErrorKind::InvalidMuzzleFrame);

        // 7. The target, searched whether or not the beam fires.
        auto target = search_target(context.ships, context.arena, p, *muzzle);
        // Finding no target is a success holding an empty optional; what leaves here is a failed
        // arena query.
        if (!target) return std::unexpected(target.error());

        // 8, 9. The cadence.
        SustainedBeamSlot& slot = slots[p];
        if (slot.emission == SustainedBeamEmission::Absent)
            return beam_failure(BeamErrorKind::MissingPlayer);
        const drav_gameplay::ShipWeaponControl& weapons = control->applied.weapons;
        // The cadence advances on a copy that is stored at the end of the turn. If payment or the
        // pulse fails, the slot keeps its previous state.
        drav_simulation::SustainedBeamState state = slot.state;
        const drav_simulation::SustainedBeamStep cadence =
            state.step({energy_available,
                        ship.vitality.armor > 0.0f && ship.active &&
                            ship.materialization_elapsed_ticks >= kReadyTicks,
                        weapons.primary_weapon == drav_gameplay::PrimaryWeaponMode::ShieldBeam,
                        weapons.primary_fire});

        // 10. Emission.
        const bool emitting = (cadence.flags & drav_simulation::kSustainedBeamActive) != 0;
        // An emitting beam ends at its target's contact distance, or at kRange without one, and an
        // idle beam has length 0. With a target at 35 it is drawn 35 long.
        const float length = emitting ? (*target ? (*target)->distance : kRange) : 0.0f;

        // 11. A due pulse is paid, then fired.
        if ((cadence.flags & drav_simulation::kSustainedBeamPulseDue) != 0) {
            // Payment comes first, so a ship that cannot pay deals no damage. A pulse that fails
            // after this point is not refunded.
            if (auto paid = context.match.spend_flight_energy(handle, kPulseCost); !paid) {
                return fail_with(BeamErrorKind::Fleet, &BeamError::fleet, paid.error());
            }
            // Without a target the default names slot 0, but has_target is false then, so that
            // ship is not touched.
            const BeamTarget aimed = target->value_or(BeamTarget{});
            // The pulse is filled by position and carries the energy read before payment. Masking
            // the team with 1 keeps the cast within two values.
            if (auto fired = apply_paid_pulse(
                    {target->has_value(), aimed.slot, aimed.distance, aimed.player, context.ships,
                     context.match, context.combat, energy_available, *muzzle,
                     static_cast<drav_gameplay::Team>(ship.team & 1u), id, handle});
                !fired) {
                return fired;
            }
        }

        // 12. The slot.
        slot.state = state;
        slot.emission = emitting ? SustainedBeamEmission::Emitting : SustainedBeamEmission::Idle;
        slot.muzzle = *muzzle;
        slot.length = length;
        // Records the search result even when the beam is idle, so has_target does not mean that
        // the ship is firing. After a kill it still names the ship destroyed this tick.
        slot.has_target = target->has_value();
        slot.target_player_id = *target ? (*target)->player : drav_gameplay::PlayerId{};
        slot.heat_permille = cadence.progress_permille;
        slot.pulse_countdown = cadence.pulse_countdown;
        slot.phase = cadence.flags;
    }
    return {};
}

// Expects the pulse to be paid for already: it deducts nothing and computes energy_after from the
// reading in the pulse. Damage comes first, then any elimination, and the journal entry last, so
// the event can hold the final outcome.
std::expected<void, BeamError> AuthoritativeSustainedBeamWorld::apply_paid_pulse(
    const SustainedBeamPulse& pulse) {
    SustainedBeamPulseEvent event;
    event.outcome = SustainedBeamPulseOutcome::NoShipDamaged;
    if (pulse.has_target) {
        assert(pulse.target_slot < pulse.ships.ships.size() && "beam target slot is a ship slot");
        auto& target_slot = pulse.ships.ships[pulse.target_slot];
        if (!target_slot) return beam_failure(BeamErrorKind::MissingPlayer);
        PhysicalPlayerShip& target = *target_slot;
        // A target that is already dead takes no damage and earns no reward, but the pulse is
        // still journaled as NoShipDamaged.
        if (target.active && target.vitality.armor > 0.0f) {
            drav_simulation::ShipVitalityState& vitality = target.vitality;
            const auto layered = vitality.apply_layered_damage(kShieldDamage, kArmorDamage);
            if (!layered)
                return fail_with(BeamErrorKind::Simulation, &BeamError::simulation,
                                 layered.error());
            // A shield already below zero ends at zero, as the absorbed share says.
            if (vitality.shield <= 0.0f) vitality.shield = 0.0f;
            event.shield_damage = layered->shield_damage;
            event.armor_damage = layered->armor_damage;
            event.armor_overflow = layered->overflow_damage;
            // Armor of exactly zero counts as destroyed, which agrees with the armor test that
            // target selection uses.
            if (vitality.armor > 0.0f) {
                event.outcome = SustainedBeamPulseOutcome::Damaged;
            } else {
                // Destroyed, in the order every weapon keeps.
                target.active = false;
                target.native_dirty = true;
                const pg::ActorHandle victim{target.fleet_handle};
                // The ship was made inactive above, so even if the match refuses here, the live
                // check keeps a later pulse from counting it again.
                if (auto destroyed = pulse.match.destroy_physical_ship(victim); !destroyed) {
                    return fail_with(BeamErrorKind::Match, &BeamError::match, destroyed.error());
                }
                // The reward goes to the handle in the pulse: the firing ship, or the operator's
                // ship for a deployable's shot.
                if (auto rewarded = pulse.match.reward_enemy_ship_elimination_with_inactive_credit(
                        pulse.shooter_handle);
                    !rewarded) {
                    return fail_with(BeamErrorKind::Fleet, &BeamError::fleet, rewarded.error());
                }
                // Must precede the debris step and the event, since both use the elimination it
                // returns.
                auto elimination = pulse.combat.record_elimination(
                    pulse.match.tick(), CombatWeapon::ShieldBeam, pulse.shooter_player_id,
                    pulse.shooter_team, target.player_id,
                    static_cast<drav_gameplay::Team>(target.team & 1u), std::nullopt);
                if (!elimination) {
                    return fail_with(BeamErrorKind::Combat, &BeamError::combat,
                                     elimination.error());
                }
                pulse.ships.ship_debris.record_destruction(*elimination);
                event.outcome = SustainedBeamPulseOutcome::Destroyed;
                event.elimination = *elimination;
            }
        }
    }

    // The damage stands when the journal is exhausted.
    if (pulses.exhausted()) return beam_failure(BeamErrorKind::TimelineOverflow);
    // The impact is the muzzle position plus the forward direction times the distance, with one
    // rounding per axis. For x, origin 10, forward 0.6 and distance 50 give 40.
    if (pulse.has_target) {
        const Float3& o = pulse.muzzle.position;
        const Float3& d = pulse.muzzle.forward;
        const Float3 impact{math::f32_fma(d.x, pulse.distance, o.x),
                            math::f32_fma(d.y, pulse.distance, o.y),
                            math::f32_fma(d.z, pulse.distance, o.z)};
        // Extreme inputs can overflow to infinity or produce NaN. The pulse then fails before it
        // is journaled, although its damage has been applied.
        if (!std::isfinite(impact.x) || !std::isfinite(impact.y) || !std::isfinite(impact.z)) {
            return beam_failure(BeamErrorKind::InvalidMuzzleFrame);
        }
        event.impact = impact;
    }
    // A miss is journaled at full range and its impact keeps the default value, so readers must
    // check has_target before using it.
    event.length = pulse.has_target ? pulse.distance : kRange;
    event.energy_before = pulse.energy_before;
    event.energy_after = pulse.energy_before - kPulseCost;
    event.has_target = pulse.has_target;
    event.target_player_id = pulse.target_player_id;
    event.shooter_player_id = pulse.shooter_player_id;
    (void)pulses.append(event);
    return {};
}

// Resolves a shot that a deployable has already chosen, crediting the ship of its operator. It
// deducts no charge; the shot's own figures go to the journal.
std::expected<void, BeamError> AuthoritativeSustainedBeamWorld::fire_deployable(
    const pg::DeployableShot& shot, AuthoritativePhysicalShipWorld& ships,
    pg::PowerGridMatch& match, AuthoritativeCombatWorld& combat, const PlasmaMuzzleFrame& muzzle) {
    // 1. The laser's price is fixed.
    if (shot.shot_cost != kPulseCost) {
        return fail_with(
            BeamErrorKind::Simulation, &BeamError::simulation,
            drav_simulation::SimulationInputError::out_of_range("deployable Beam fire cost"));
    }

    // 2. The operator's ship fires it.
    const PhysicalPlayerShip* shooter = nullptr;
    // The operator is matched by fleet handle alone, so an inactive ship still receives the credit
    // while its slot is occupied.
    for (const auto& slot : ships.ships) {
        if (slot && slot->fleet_handle == shot.operator_handle.value) {
            shooter = &*slot;
            break;
        }
    }
    if (shooter == nullptr) return beam_failure(BeamErrorKind::MissingPlayer);
    const drav_gameplay::PlayerId shooter_id = shooter->player_id;

    if (shot.target && shot.target->kind == pg::DeployableWeaponTarget::Kind::Deployable) {
        // 3. A deployable takes structure damage; the beam ends at its box centre.
        const pg::DeployableId id = shot.target->deployable;
        // The pose is read before the damage is dealt, so the beam has an end point even if this
        // hit finishes the target.
        const auto target = match.deployables().snapshot(id);
        if (!target) {
            return fail_with(BeamErrorKind::DeployableDamage, &BeamError::deployable_damage,
                             pg::DeployableDamageRejection::TargetMissing);
        }
        // One multiplier unit of structure damage.
        const std::uint32_t amount = match.rules().structure_damage_base;
        // The shooter's team goes along with the damage, and a refusal by the match ends the shot
        // before anything is journaled.
        if (auto damaged = match.damage_deployable(id, shot.team, amount); !damaged) {
            return fail_with(BeamErrorKind::DeployableDamage, &BeamError::deployable_damage,
                             damaged.error());
        }
        // Raises the aim from the base to the box centre: y = 2000 with half_height 500 gives
        // 2500, or 2.5 after scaling. The 64-bit sum and the clamp keep large heights from
        // wrapping in the cast.
        const std::int64_t half = std::min<std::int64_t>(match.deployables().rules().half_height,
                                                         std::numeric_limits<std::int32_t>::max());
        const std::int64_t raised = std::clamp<std::int64_t>(
            std::int64_t{target->position.y} + half, std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max());
        const Float3 aim{
            drav_core::numeric::i32_to_f32(target->position.x) / 1000.0f,
            drav_core::numeric::i32_to_f32(static_cast<std::int32_t>(raised)) / 1000.0f,
            drav_core::numeric::i32_to_f32(target->position.z) / 1000.0f};
        // This is the straight distance to the box centre: offsets of 3, 0 and 4 give 5. The
        // impact is laid along the muzzle's forward direction, so it meets the centre when the
        // muzzle points there.
        const float distance = math::length3_fma(
            aim.x - muzzle.position.x, aim.y - muzzle.position.y, aim.z - muzzle.position.z);
        if (pulses.exhausted()) return beam_failure(BeamErrorKind::TimelineOverflow);
        const Float3 impact{math::f32_fma(muzzle.forward.x, distance, muzzle.position.x),
                            math::f32_fma(muzzle.forward.y, distance, muzzle.position.y),
                            math::f32_fma(muzzle.forward.z, distance, muzzle.position.z)};
        if (!std::isfinite(impact.x) || !std::isfinite(impact.y) || !std::isfinite(impact.z)) {
            return beam_failure(BeamErrorKind::InvalidMuzzleFrame);
        }
        SustainedBeamPulseEvent event;
        event.impact = impact;
        // The outcome and has_target describe ships, so a hit on a deployable is journaled without
        // either; impact and length still show where the beam ended.
        event.outcome = SustainedBeamPulseOutcome::NoShipDamaged;
        event.length = distance;
        // These are the shot's charge figures, not the energy of the operator's ship.
        event.energy_before = shot.charge_before;
        event.energy_after = shot.charge_before - kPulseCost;
        event.has_target = false;
        event.shooter_player_id = shooter_id;
        (void)pulses.append(event);
        return {};
    }

    // 4. A ship: the first live one with the target's handle, hit wherever it is.
    const pg::ActorHandle target_handle = shot.target ? shot.target->ship : pg::ActorHandle{};
    for (std::size_t q = 0; q < ships.ships.size(); ++q) {
        const auto& slot = ships.ships[q];
        if (!slot || slot->fleet_handle != target_handle.value || !slot->active ||
            !(slot->vitality.armor > 0.0f)) {
            continue;
        }
        const auto& p = slot->transform.position;
        // Measured to the ship's centre, whereas step passes the distance to the shield sphere, so
        // the same ship gives a longer beam here.
        const float distance = math::length3_fma(
            p.x() - muzzle.position.x, p.y() - muzzle.position.y, p.z() - muzzle.position.z);
        // Joins the path used by ship beams, with the shot's charge as the energy and the
        // operator's handle as the one to reward.
        return apply_paid_pulse({true, q, distance, slot->player_id, ships, match, combat,
                                 shot.charge_before, muzzle, shot.team, shooter_id,
                                 shot.operator_handle});
    }
    // Reached when the target was destroyed or left its slot before the shot was resolved; it
    // shares its error kind with a missing operator.
    return beam_failure(BeamErrorKind::MissingPlayer);
}

}  // namespace drav_runtime
