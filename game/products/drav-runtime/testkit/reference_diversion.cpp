/*
 * Decides which rocket each usable flare draws away, by brute force over the flare and rocket
 * slots. For a flare it finds the living owner, filters the rockets through a fixed series of
 * tests and picks the one that would reach the owner soonest. It then diverts that rocket and asks
 * the match to consume the flare, undoing the diversion if the match declines. Flares are handled
 * in slot order against the same rocket pool, so an earlier flare's diversion is visible to later
 * ones. The order of the tests matters because the line-of-sight probe is counted and can fail the
 * whole call.
 */
#include "reference_diversion.h"

#include <cmath>
#include <string>

#include "drav_core/math_vector.h"
#include "drav_core/numeric.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_runtime::GuidedWeaponWorldUpdateError;
using drav_simulation::Float3;

}  // namespace

std::expected<void, GuidedWeaponWorldUpdateError> reference_divert_threats(
    drav_runtime::AuthoritativeDecoyFlareWorld& flares,
    drav_simulation::GuidedProjectilePool& rockets,
    const drav_runtime::DecoyDiversionContext& context, std::uint64_t* probes) {
    using drav_core::numeric::u32_to_f32;
    const pg::PowerGridRules& rules = context.match.rules();
    // 1. Parameters.
    const float radius = u32_to_f32(rules.decoy_flare_diversion_radius);
    const float speed = u32_to_f32(rules.guided_speed);
    // The rule is in milliradians: 1500 becomes 1.5 radians per second.
    const float turn = u32_to_f32(rules.guided_turn_rate_milliradians_per_second) * 0.001f;
    const struct {
        float value;
        const char* name;
    } parameters[] = {{radius, "diversion_radius_world"},
                      {speed, "rocket_speed_world_per_second"},
                      {turn, "maximum_turn_radians_per_second"}};
    // Checked in table order, so with several bad values the error names the first one.
    for (const auto& p : parameters) {
        if (!std::isfinite(p.value)) {
            return std::unexpected(GuidedWeaponWorldUpdateError::of_simulation(
                drav_simulation::SimulationInputError::non_finite(p.name)));
        }
        // Zero is refused as well as negatives, since speed and turn are divisors in the time
        // estimate below.
        if (!(p.value > 0.0f)) {
            return std::unexpected(GuidedWeaponWorldUpdateError::of_simulation(
                drav_simulation::SimulationInputError::out_of_range(p.name)));
        }
    }
    const float radius_squared = radius * radius;
    if (!std::isfinite(radius_squared)) {
        return std::unexpected(GuidedWeaponWorldUpdateError::of_simulation(
            drav_simulation::SimulationInputError::out_of_range("diversion_radius_world")));
    }
    // Ticks become seconds: 300 ticks at 60 per second give 5. A zero rate gives infinity or NaN,
    // and the remaining-time test below drops the rocket in both cases.
    const float lifetime =
        u32_to_f32(rules.guided_lifetime_ticks) / u32_to_f32(rules.strategic_ticks_per_second);

    // 2. Flares in slot order.
    for (std::uint8_t f = 0; f < drav_simulation::kDecoyFlareCapacity; ++f) {
        // The loop bound keeps the slot in range, which is why the id is dereferenced unchecked.
        const auto flare_id = *drav_simulation::DecoyFlareId::try_new(f);
        const auto flare = flares.pool.flare(flare_id);
        if (!flare) continue;
        if (flare->use == drav_simulation::DecoyFlareUse::Used) continue;
        if (!flare->can_divert) continue;
        // 3. The owner.
        const std::uint8_t owner_handle = flares.owner_handles[f];
        const drav_runtime::PhysicalPlayerShip* owner = nullptr;
        // The owner is the first ship with the flare's handle that is active and has armor left;
        // without one the flare is skipped.
        for (std::size_t j = 0; j < drav_runtime::kShipSlots; ++j) {
            const auto& ship = context.ships.ships[j];
            if (!ship) continue;
            if (ship->fleet_handle != owner_handle) continue;
            if (!ship->active) continue;
            if (!(ship->vitality.armor > 0.0f)) continue;
            owner = &*ship;
            break;
        }
        if (owner == nullptr) continue;
        const Float3 o{owner->transform.position.x(), owner->transform.position.y(),
                       owner->transform.position.z()};
        const Float3 w{owner->transform.linear_velocity.x(), owner->transform.linear_velocity.y(),
                       owner->transform.linear_velocity.z()};

        // Best candidate so far, by least time to the owner. Slots are scanned upwards, so on
        // equal times the lower slot stays.
        bool have = false;
        std::uint8_t best_slot = 0;
        float best_t = 0.0f;
        // 4. Rockets in slot order.
        for (std::uint8_t s = 0; s < drav_simulation::kGuidedProjectileCapacity; ++s) {
            const auto rocket =
                rockets.projectile(*drav_simulation::GuidedProjectileId::try_new(s));
            if (!rocket) continue;
            const Float3 r = rocket->position;
            const Float3 h = rocket->direction;
            const Float3 v = rocket->velocity;
            // 4.1
            const float rx = r.x - o.x;
            const float ry = r.y - o.y;
            const float rz = r.z - o.z;
            const float d_owner = std::sqrt(rx * rx + ry * ry + rz * rz);
            // A rocket practically on top of the owner is dropped, which also keeps the division
            // by this distance sound.
            if (!std::isfinite(d_owner) || !(d_owner > 0.0001f)) continue;
            // 4.2
            const float closing =
                -(rx * (v.x - w.x) + ry * (v.y - w.y) + rz * (v.z - w.z)) / d_owner;
            // Closing speed is positive when the gap shrinks. With the rocket 30 units off on x
            // and a relative velocity of -10, it is -(30 * -10) / 30 = 10, so the time below is 3
            // seconds.
            if (!std::isfinite(closing) || !(closing > 0.0001f)) continue;
            // 4.3
            const float t = d_owner / closing;
            if (!std::isfinite(t) || !(t > 0.0f)) continue;
            // 4.4 and 4.5
            const Float3 d{flare->sample.position.x - r.x, flare->sample.position.y - r.y,
                           flare->sample.position.z - r.z};
            const auto angle = drav_simulation::flare::guided_diversion_angle_radians(h, d);
            if (!angle) continue;
            // 4.6
            if (probes != nullptr) ++*probes;
            // The probe runs from the rocket to the flare before the team and target tests, so it
            // is also made, and counted, for rockets those tests go on to reject.
            const auto hit = context.scratch.first_collision_expanded(
                context.arena, {r.x, r.y, r.z},
                {flare->sample.position.x, flare->sample.position.y, flare->sample.position.z},
                {0.35f, 0.35f, 0.35f}, 15);
            // An arena error ends the whole call; diversions made for earlier flares stay in
            // place.
            if (!hit) return std::unexpected(GuidedWeaponWorldUpdateError::of_arena(hit.error()));
            // 4.7
            if (std::holds_alternative<drav_simulation::GuidedDiverted>(rocket->guidance)) continue;
            // Teams are compared by their low bit, and a rocket from the flare's own side is left
            // alone.
            if ((rocket->tags[drav_runtime::kGuidedTagTeam] & 1u) ==
                (static_cast<std::uint8_t>(flare->team) & 1u)) {
                continue;
            }
            // A flare protects only its owner: rockets aimed at another ship do not qualify.
            if (rocket->tags[drav_runtime::kGuidedTagTarget] != owner_handle) continue;
            // Something solid between rocket and flare blocks the diversion.
            if (*hit) continue;
            // 4.8
            const float d2 = drav_core::math::dot3_fma(d.x, d.y, d.z, d.x, d.y, d.z);
            if (!std::isfinite(d2) || d2 > radius_squared) continue;
            // 4.9
            if (!std::isfinite(*angle) || *angle < 0.0f || *angle > 3.1415927f) continue;
            // 4.10
            const float remaining = std::fmax(lifetime - rocket->elapsed_seconds, 0.0f);
            // Covers expired rockets and the unusable lifetimes described above.
            if (remaining == 0.0f || std::isinf(remaining)) continue;
            // Straight flight time plus turning time must fit in what is left. 60 units at speed
            // 30 and 1 radian at 2 per second need 2.5 seconds, so a rocket with 2 seconds left is
            // rejected.
            if (std::sqrt(d2) / speed + *angle / turn > remaining) continue;
            // 4.11
            if (!have || t < best_t || (t == best_t && s < best_slot)) {
                have = true;
                best_slot = s;
                best_t = t;
            }
        }
        // 5.
        if (!have || flare->identity == 0) continue;
        const auto chosen = *drav_simulation::GuidedProjectileId::try_new(best_slot);
        // The pool has no way back to target-homing, so the reference keeps the pool as it was.
        const drav_simulation::GuidedProjectilePool before = rockets;
        rockets.divert(chosen, flare->identity);
        const auto fleet = context.match.fleet().ship_by_handle(pg::ActorHandle{owner_handle});
        if (!fleet) {
            return std::unexpected(GuidedWeaponWorldUpdateError::of(
                GuidedWeaponWorldUpdateError::Kind::MissingStrategicShip));
        }
        const std::string actor(fleet->actor_id);
        // The match has the last word: the flare is marked used only if it is consumed there.
        // Otherwise the whole pool goes back to the copy taken before this diversion.
        if (context.match.consume_decoy_flare(actor, flare->team, flare->identity)) {
            flares.pool.mark_used(flare_id);
        } else {
            rockets = before;
        }
    }
    return {};
}

}  // namespace drav_runtime_test
