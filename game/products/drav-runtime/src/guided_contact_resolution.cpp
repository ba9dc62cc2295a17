// Guided contact resolution: each live rocket's contacts, nearest first, turned into direct
// structure damage and a detonation, or an unarmed retirement.

#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/math_vector.h"
#include "drav_runtime/explosion_chain.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/guided_weapon_world_error.h"
#include "drav_runtime/physical_events.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/projectile_contacts.h"
#include "drav_simulation/power_grid/match_state.h"
#include "world_helpers.h"

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_simulation::Float3;
using Error = GuidedWeaponWorldUpdateError;
using Target = ProjectileContactTarget;

// At or below this speed a destroyed tower gets no push, which also keeps the division in knock
// away from zero.
constexpr float kGuidedKnockSpeed = 0.001f;

using detail::array_of;

// Works directly on the context's worlds through a reference. run picks the contact that ends each
// rocket, strike applies direct structure damage and says whether the rocket stops there, knock
// pushes a destroyed tower, and retire takes the rocket out of the pool.
struct GuidedResolution {
    const WeaponContactContext& c;

    std::expected<void, Error> retire(std::uint8_t slot, Float3 position,
                                      GuidedRetirementReason reason) {
        // The journal is checked first so that a refusal leaves the rocket flying.
        if (c.guided.retirements.exhausted()) {
            return std::unexpected(Error::of(Error::Kind::TimelineOverflow));
        }
        // The pool removal, the pending deactivation flag and the journal entry go together for
        // one slot. The dereference relies on the slot coming from run's loop, where the same
        // conversion has already been made.
        c.guided.pool.retire(*drav_simulation::GuidedProjectileId::try_new(slot));
        c.guided.pending_deactivation[slot] = true;
        if (auto written = c.guided.record_retirement(array_of(position), slot, reason); !written) {
            return std::unexpected(written.error());
        }
        return {};
    }

    // Splits the velocity into a unit direction and a speed: (0, 3, 4) becomes (0, 0.6, 0.8) at
    // speed 5. A NaN or infinite speed is dropped before it can reach the explosion chain.
    void knock(pg::SocketIndex socket, Float3 position, Float3 velocity) {
        const float speed = drav_core::math::length3_fma(velocity.x, velocity.y, velocity.z);
        if (!std::isfinite(speed) || !(speed > kGuidedKnockSpeed)) return;
        explosion_chain::knock_tower(c.strategic, socket.value, array_of(position),
                                     {velocity.x / speed, velocity.y / speed, velocity.z / speed},
                                     speed);
    }

    // Direct damage of an armed rocket on a structure; false when the rocket passes on.
    std::expected<bool, Error> strike(const drav_simulation::GuidedProjectileSnapshot& rocket,
                                      const Target& target, Float3 position) {
        const std::uint8_t owner = rocket.tags[kGuidedTagOwner];
        const bool emp = (rocket.tags[kGuidedTagPayload] & 1u) != 0;
        // An EMP payload deals the base structure damage and any other payload four times that, so
        // a base of 100 gives 100 or 400. The product is formed in 64 bits because a large base
        // times four could wrap in 32, and is then clamped to the 32-bit maximum.
        const std::uint64_t amount64 =
            std::uint64_t{c.match.rules().structure_damage_base} * (emp ? 1u : 4u);
        const auto amount = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(amount64, std::numeric_limits<std::uint32_t>::max()));
        const drav_gameplay::Team team = (rocket.tags[kGuidedTagTeam] & 1u) == 0
                                             ? drav_gameplay::Team::A
                                             : drav_gameplay::Team::B;
        switch (target.kind) {
            case Target::Kind::StrategicTower: {
                const auto outcome = guided_weapon_contacts::apply_strategic_damage(
                    c.match, owner, pg::command::DamageStructure{target.socket, amount, team});
                // Two layers are unpacked here: an error aborts the resolution, while an empty
                // outcome merely means there is nothing to inspect. The rocket still stops at the
                // tower in that case.
                if (!outcome) return std::unexpected(outcome.error());
                if (*outcome) {
                    const auto* damaged = std::get_if<pg::outcome::StructureDamaged>(&**outcome);
                    // Only the hit that destroys the structure pushes the tower, using the
                    // rocket's own velocity.
                    if (damaged && damaged->damage.structure_destroyed) {
                        knock(target.socket, position, rocket.velocity);
                    }
                }
                return true;
            }
            case Target::Kind::RelayShield: {
                const auto sockets = c.match.network().sockets();
                // A socket index out of range or a shield with no health left lets the rocket fly
                // on to its next contact, without issuing a damage command.
                if (target.socket.value >= sockets.size() ||
                    sockets[target.socket.value].relay_shield_health == 0) {
                    return false;
                }
                const auto outcome = guided_weapon_contacts::apply_strategic_damage(
                    c.match, owner, pg::command::DamageStructure{target.socket, amount, team});
                if (!outcome) return std::unexpected(outcome.error());
                const pg::outcome::StructureDamaged* damaged =
                    *outcome ? std::get_if<pg::outcome::StructureDamaged>(&**outcome) : nullptr;
                // The dome stops the rocket only if the damage landed on the relay shield layer.
                // An empty outcome or another layer counts as passing through.
                return damaged && damaged->damage.layer == pg::StructureDamageLayer::RelayShield;
            }
            case Target::Kind::Hangar: {
                // target.team selects which hangar is hit, while team is the side of the rocket
                // that deals the damage.
                const auto outcome = guided_weapon_contacts::apply_strategic_damage(
                    c.match, owner,
                    pg::command::DamageHangar{pg::hangar_at(pg::team_number(target.team)), amount,
                                              team});
                if (!outcome) return std::unexpected(outcome.error());
                return true;
            }
            case Target::Kind::Deployable:
                (void)c.match.damage_deployable(target.deployable, team, amount);
                // The result is discarded, so the rocket detonates on a deployable whether or not
                // the damage took effect.
                return true;
            default:
                return true;
        }
    }

    // Handles slots in ascending order. Within a slot, continue moves to the rocket's next contact
    // and break ends the slot. An error returns at once, leaving later slots unprocessed and the
    // effects of earlier ones in place.
    std::expected<void, Error> run() {
        for (std::uint8_t slot = 0; slot < kGuidedContactBatches; ++slot) {
            auto& table = c.batch.guided_contacts[slot];
            const auto id = *drav_simulation::GuidedProjectileId::try_new(slot);
            while (true) {
                // The snapshot is read again on each pass, and an empty pool slot ends the slot's
                // work before any contact is taken.
                const auto rocket = c.guided.pool.projectile(id);
                if (!rocket) break;
                auto contact = table.take_nearest(rocket->position, rocket->velocity);
                if (!contact) break;
                const Target target = contact->target;
                // Tells the detonation how the hull was involved: 2 for a contact that is not a
                // ship, 1 when the hull was touched, 0 when only the shield was.
                std::uint8_t hull_mark = 2;
                if (target.kind == Target::Kind::PlayerShield) {
                    // A shield contact absorbs the same ship's pending hull contact, stored 25
                    // entries above the ship slot, so slot 3 uses entry 28. Clearing it stops one
                    // ship from being handled twice by the same rocket.
                    auto& hull = table.entries[target.slot + 25u];
                    hull_mark = hull.point_state != PendingProjectileContact::kEmpty ? 1 : 0;
                    hull = PendingProjectileContact{};
                } else if (target.kind == Target::Kind::PlayerHull) {
                    hull_mark = 1;
                }
                // Uses the recorded contact point when there is one and otherwise the rocket's own
                // position, which must then be finite to be used for damage and detonation.
                Float3 position = rocket->position;
                if (contact->point_state == PendingProjectileContact::kWithPoint) {
                    position = {contact->point[0], contact->point[1], contact->point[2]};
                } else if (!std::isfinite(position.x) || !std::isfinite(position.y) ||
                           !std::isfinite(position.z)) {
                    return std::unexpected(Error::of(Error::Kind::InvalidLaunchFrame));
                }
                const bool ship_contact = target.kind == Target::Kind::PlayerShield ||
                                          target.kind == Target::Kind::PlayerHull;
                if (ship_contact) {
                    assert(target.slot < kShipSlots && "ship slot payload below 24");
                    const auto& ship = c.ships[target.slot];
                    // Ships that are missing, inactive, without armor or the rocket's own launcher
                    // do not stop it. The negated comparison also rejects a NaN armor value.
                    if (!ship || !(ship->vitality.armor > 0.0f) || !ship->active ||
                        ship->fleet_handle == rocket->tags[kGuidedTagOwner]) {
                        continue;
                    }
                }
                // Comes after the ship filter, so an unarmed rocket still passes its launcher, but
                // before strike, so it ends at any other contact without damage or detonation,
                // even at a dome with no health.
                if (!rocket->armed) {
                    if (auto retired =
                            retire(slot, position, GuidedRetirementReason::UnarmedContact);
                        !retired) {
                        return retired;
                    }
                    break;
                }
                // Arena contacts skip strike: there is nothing to damage directly, but the rocket
                // still detonates.
                const bool structure = !ship_contact && target.kind != Target::Kind::Arena;
                if (structure) {
                    const auto struck = strike(*rocket, target, position);
                    if (!struck) return std::unexpected(struck.error());
                    if (!*struck) continue;  // through a dome that took nothing
                }
                GuidedDetonatingRocket detonating;
                detonating.velocity = rocket->velocity;
                detonating.team = (rocket->tags[kGuidedTagTeam] & 1u) == 0 ? drav_gameplay::Team::A
                                                                           : drav_gameplay::Team::B;
                detonating.payload = (rocket->tags[kGuidedTagPayload] & 1u) == 0
                                         ? drav_gameplay::GuidedPayload::Kinetic
                                         : drav_gameplay::GuidedPayload::Emp;
                detonating.slot = slot;
                detonating.owner_handle = rocket->tags[kGuidedTagOwner];
                const GuidedDetonationContext detonation{c.world, c.scratch, c.match, c.arena,
                                                         c.combat};
                // Direct damage has already been applied by now. The structure pointer and the
                // ship slot are never both set, and an arena contact passes neither.
                const auto detonated = c.guided.detonate_parts(
                    detonation, detonating, position, structure ? &target : nullptr,
                    ship_contact ? std::optional<std::uint8_t>(target.slot) : std::nullopt,
                    hull_mark);
                if (!detonated) return std::unexpected(detonated.error());
                // Retirement follows a successful detonation, since a detonation error returns
                // before this step. The break then drops the remaining contacts, because one
                // rocket detonates at most once.
                if (auto retired = retire(slot, position, GuidedRetirementReason::ArmedContact);
                    !retired) {
                    return retired;
                }
                break;
            }
        }
        return {};
    }
};

}  // namespace

std::expected<void, GuidedWeaponWorldUpdateError> RuntimePhysicsEvents::resolve_guided_contacts() {
    // The resolver is a temporary holding only a reference to the context, so no state carries
    // over between calls.
    return GuidedResolution{context_}.run();
}

}  // namespace drav_runtime
