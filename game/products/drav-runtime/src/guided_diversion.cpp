// Flare diversion. Each lure-ready flare picks, among the enemy rockets homing on its own
// ship, the one that would hit soonest (lowest slot on a tie). The cheap tests run first and
// the line-of-sight probe last, only for a rocket that would replace the held candidate; every
// outcome equals the full test in its written order.

#include <bit>
#include <cmath>
#include <string>

#include "drav_core/bits.h"
#include "drav_core/math_vector.h"
#include "drav_core/numeric.h"
#include "drav_runtime/decoy_flare_world.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_simulation/power_grid/match_state.h"
#include "world_helpers.h"

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_simulation::Float3;
using Error = GuidedWeaponWorldUpdateError;

// Serves as the lower limit for both the distance to the owner and the closing speed, keeping both
// divisions below away from zero. The assert stops the build if the literal rounds to a different
// float.
constexpr float kMinimumLength = 0.0001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumLength) == 0x38D1B717u);
// Half the probe box's size on each axis, so the path is tested for a box 0.7 wide and not for a
// bare line.
constexpr float kDiversionProbeHalfExtent = 0.35f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDiversionProbeHalfExtent) == 0x3EB33333u);
// Turns the rule's integer turn rate into radians: 1500 becomes 1.5 radians per second.
constexpr float kMilliradian = 0.001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMilliradian) == 0x3A83126Fu);
constexpr std::uint32_t kLineOfSightMask = 15;

using detail::vector_of;

}  // namespace

// Flares are handled in slot order, and each one diverts at most one rocket. An error ends the
// pass at once, and diversions already made for earlier flares stay.
std::expected<void, GuidedWeaponWorldUpdateError> AuthoritativeDecoyFlareWorld::divert_threats(
    drav_simulation::GuidedProjectilePool& rockets, const DecoyDiversionContext& context) {
    using drav_core::numeric::u32_to_f32;
    const pg::PowerGridRules& rules = context.match.rules();
    // Built once from the rules and then copied, so each flare and each trial starts from the same
    // limits with no candidate held. Rules the selector refuses end the call before any flare is
    // touched.
    const auto selector_template = drav_simulation::DecoyFlareThreatSelector::try_new(
        u32_to_f32(rules.decoy_flare_diversion_radius), u32_to_f32(rules.guided_speed),
        u32_to_f32(rules.guided_turn_rate_milliradians_per_second) * kMilliradian);
    if (!selector_template) return std::unexpected(Error::of_simulation(selector_template.error()));
    // Lifetime in seconds: 300 ticks at 60 ticks per second give 5.
    const float lifetime =
        u32_to_f32(rules.guided_lifetime_ticks) / u32_to_f32(rules.strategic_ticks_per_second);

    for (std::uint8_t f = 0; f < drav_simulation::kDecoyFlareCapacity; ++f) {
        const auto flare_id = *drav_simulation::DecoyFlareId::try_new(f);
        const auto flare = pool.flare(flare_id);
        if (!flare || flare->use == drav_simulation::DecoyFlareUse::Used || !flare->can_divert) {
            continue;
        }
        const std::uint8_t owner_handle = owner_handles[f];
        const PhysicalPlayerShip* owner = nullptr;
        for (const auto& ship : context.ships.ships) {
            // The ship must be active and have armor left. A flare whose owner does not qualify is
            // skipped and stays unused.
            if (ship && ship->fleet_handle == owner_handle && ship->active &&
                ship->vitality.armor > 0.0f) {
                owner = &*ship;
                break;
            }
        }
        if (owner == nullptr) continue;
        const Float3 o = vector_of(owner->transform.position);
        const Float3 w = vector_of(owner->transform.linear_velocity);
        const Float3 flare_position = flare->sample.position;
        const auto flare_team = static_cast<std::uint8_t>(flare->team);

        auto selector = *selector_template;
        for (std::uint8_t s = 0; s < drav_simulation::kGuidedProjectileCapacity; ++s) {
            const auto rocket =
                rockets.projectile(*drav_simulation::GuidedProjectileId::try_new(s));
            if (!rocket) continue;
            // Leaves out rockets that are already diverted, those on the flare's own side, and
            // those homing on some other ship.
            if (std::holds_alternative<drav_simulation::GuidedDiverted>(rocket->guidance) ||
                (rocket->tags[kGuidedTagTeam] & 1u) == (flare_team & 1u) ||
                rocket->tags[kGuidedTagTarget] != owner_handle) {
                continue;
            }
            const Float3 r = rocket->position;
            const Float3 rel{r.x - o.x, r.y - o.y, r.z - o.z};
            const float d_owner = std::sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z);
            if (!std::isfinite(d_owner) || !(d_owner > kMinimumLength)) continue;
            const Float3 v = rocket->velocity;
            const Float3 closing_velocity{v.x - w.x, v.y - w.y, v.z - w.z};
            // Speed of approach along the line to the owner, with the owner's own motion removed.
            // For an offset of (100, 0, 0) and a relative velocity of (-50, 0, 0) it is 50, so the
            // time to impact is 2 seconds. A receding rocket gives a negative value and is
            // dropped.
            const float closing = -(rel.x * closing_velocity.x + rel.y * closing_velocity.y +
                                    rel.z * closing_velocity.z) /
                                  d_owner;
            if (!std::isfinite(closing) || !(closing > kMinimumLength)) continue;
            const float t = d_owner / closing;
            if (!std::isfinite(t) || !(t > 0.0f)) continue;
            // A later slot never wins a tie, so only a strictly sooner threat can replace.
            if (selector.best() && !(t < selector.best()->priority)) continue;

            const Float3 d{flare_position.x - r.x, flare_position.y - r.y, flare_position.z - r.z};
            const auto angle =
                drav_simulation::flare::guided_diversion_angle_radians(rocket->direction, d);
            if (!angle) continue;
            const float age = rocket->elapsed_seconds;
            // Clamped so that a rocket past its lifetime reports 0 seconds left: a lifetime of 5
            // and an age of 5.2 give 0, not -0.2.
            const float remaining = std::fmax(lifetime - age, 0.0f);
            // The second value is the squared distance from rocket to flare, and the time to
            // impact t is the priority compared above.
            const drav_simulation::DecoyFlareThreatCandidate candidate{
                s,      drav_core::math::dot3_fma(d.x, d.y, d.z, d.x, d.y, d.z),
                *angle, remaining,
                t,      true,
                false,  false};
            // Offers the candidate to an empty selector to learn whether it passes the selector's
            // own limits. Testing it alone avoids a costly arena probe for a rocket that would be
            // refused anyway.
            auto trial = *selector_template;
            trial.consider(candidate);
            if (!trial.best()) continue;

            // The probe counter is optional and goes up before the query, so a probe that fails is
            // counted too.
            if (context.probes) ++*context.probes;
            const auto hit = context.scratch.first_collision_expanded(
                context.arena, {r.x, r.y, r.z},
                {flare_position.x, flare_position.y, flare_position.z},
                {kDiversionProbeHalfExtent, kDiversionProbeHalfExtent, kDiversionProbeHalfExtent},
                kLineOfSightMask);
            if (!hit) return std::unexpected(Error::of_arena(hit.error()));
            // Anything in the way between rocket and flare rules this rocket out, and the
            // previously held candidate stays.
            if (*hit) continue;
            selector.consider(candidate);
        }

        // A flare with identity 0 never diverts a rocket, even when a candidate was found.
        if (!selector.best() || flare->identity == 0) continue;
        const auto chosen = *drav_simulation::GuidedProjectileId::try_new(
            static_cast<std::uint8_t>(selector.best()->id));
        const auto fleet = context.match.fleet().ship_by_handle(pg::ActorHandle{owner_handle});
        // With no fleet ship behind the handle, the rocket is still diverted before the error is
        // returned, and the flare is not marked used here.
        if (!fleet) {
            rockets.divert(chosen, flare->identity);
            return std::unexpected(Error::of(Error::Kind::MissingStrategicShip));
        }
        // The fleet's calls change ship records in place: the identity stays valid, uncopied.
        const std::string_view actor = fleet->actor_id;
        // The lure holds only while the fleet still flies this flare for the ship.
        if (context.match.consume_decoy_flare(actor, flare->team, flare->identity)) {
            // Both changes depend on the fleet accepting the flare's use. If it refuses, the
            // rocket keeps its guidance and the flare stays unused, so a later call can consider
            // it again.
            rockets.divert(chosen, flare->identity);
            pool.mark_used(flare_id);
        }
    }
    return {};
}

}  // namespace drav_runtime
