/*
 * Loads a running match with turrets, bolts, rockets and flares by writing into the runtime's
 * worlds instead of playing through pilot controls. The match, the arena and the physical ship
 * world must already be started, since they are dereferenced unchecked. Turrets are placed once
 * and then recharged, while the fill functions count what is live and add only what is lacking, so
 * they can be called again as the match uses things up. Functions that return a string give an
 * empty one on success, and what was added before a failure stays in place.
 */
#include "weapon_pools.h"

#include <cmath>

#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_simulation/power_grid/match_state.h"
#include "power_grid/scenario.h"

namespace drav_app_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_runtime::DravRuntime;
using drav_simulation::Float3;

constexpr std::size_t kShips = 24;
// The bolt and rocket figures are fill targets for live projectiles, which the loops stop at; they
// are not read from the pools.
constexpr std::size_t kBolts = 100;
constexpr std::size_t kRockets = 72;
constexpr std::size_t kTurrets = 36;
// Refills visit the ships in turn this many rounds at most, so that a fleet with few active
// ships cannot keep them going.
constexpr std::size_t kRounds = 16;

Float3 position_of(const drav_runtime::PhysicalPlayerShip& ship) {
    const auto& p = ship.transform.position;
    return {p.x(), p.y(), p.z()};
}

// Needs a vector of non-zero length, as it divides by that length.
Float3 unit(Float3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// The ship of the other team with the same rank in its team, by slot order.
const drav_runtime::PhysicalPlayerShip* enemy_of(const DravRuntime& runtime, std::size_t s) {
    const auto& ships = runtime.physical_ship_world->ships;
    std::size_t rank = 0;
    // Counts teammates in earlier slots. With teams alternating 0, 1, 0, 1 from slot 0, slot 4 has
    // rank 2 and is paired with slot 5, the third ship of the other team.
    for (std::size_t q = 0; q < s; ++q)
        rank += ships[q] && ships[q]->team == ships[s]->team;
    for (std::size_t q = 0, n = 0; q < kShips; ++q) {
        // n advances only on ships of the other team, because the && stops before n++ for the
        // rest.
        if (ships[q] && ships[q]->team != ships[s]->team && n++ == rank) return &*ships[q];
    }
    // Reached when the other team has no ship of that rank; callers skip such a ship.
    return nullptr;
}

}  // namespace

std::optional<float> ground_at(const DravRuntime& runtime,
                               arena_data::ArenaCollisionQueryScratch& scratch, float x, float z) {
    const arena_data::ArenaSupportQuery below{x, z, 0.1f, 0.1f, 3, 1000.0f, false};
    const auto top =
        scratch.support_surface_top_within_including_terrain(runtime.arena->data, below);
    // There are two layers here: the query may give no result, or a result without a surface. Both
    // come back as nullopt.
    if (!top || !top->has_value()) return std::nullopt;
    return **top;
}

// Asks the deployable field for a normal placement, so its own checks still apply, and then edits
// the stored state to skip the building phase.
std::string place_turret(DravRuntime& runtime, arena_data::ArenaCollisionQueryScratch& scratch,
                         std::size_t operator_slot, pg::DeployableConfiguration kind,
                         std::array<float, 2> at, std::int32_t yaw) {
    auto& match = *runtime.power_grid_match;
    auto& field = pg::PowerGridMatchTestAccess::deployables(match);
    const auto& ship = runtime.physical_ship_world->ships[operator_slot];
    if (!ship) return "no operator";
    const auto y = ground_at(runtime, scratch, at[0], at[1]);
    if (!y) return "no ground under a turret";
    const pg::ActorHandle handle{ship->fleet_handle};
    const auto fleet = match.fleet().ship_by_handle(handle);
    if (!fleet) return "an operator without its fleet record";
    // Revisions only need to differ per operator: the field's count of turrets serves.
    std::uint64_t revision = 1;
    // With five turrets standing this gives 6, so one operator's second turret gets a higher
    // revision than its first.
    for (const auto& slot : field.slots())
        revision += slot.has_value();
    // Coordinates become whole thousandths, cut toward zero: 12.5 is sent as 12500.
    const pg::DeployablePlacementRequest request{
        {static_cast<std::int32_t>(at[0] * 1000.0f), static_cast<std::int32_t>(*y * 1000.0f),
         static_cast<std::int32_t>(at[1] * 1000.0f)},
        yaw,
        revision,
        0,
        kind,
        false};
    const auto outcome = field.request_placement(handle, fleet->team, request, 1000,
                                                 pg::DeployablePlacementConstraint::None);
    if (outcome.kind != pg::DeployableRequestOutcome::Kind::Placed) return "turret refused";
    // A new placement is not yet a working turret. Lifecycle, collision, fabrication and charge
    // are set together so that it is finished, solid and full at once.
    pg::DeployableState& state = *field.find_mut(outcome.id);
    state.lifecycle = pg::DeployableLifecycle::Operational;
    state.collision = true;
    state.fabrication = field.rules().profile(kind).fabrication_required;
    state.charge = field.rules().profile(kind).capacity;
    return {};
}

std::string place_turrets(DravRuntime& runtime, arena_data::ArenaCollisionQueryScratch& scratch,
                          std::array<float, 2> centre) {
    const auto& ships = runtime.physical_ship_world->ships;
    std::array<std::array<std::size_t, kShips / 2>, 2> teams{};
    std::array<std::size_t, 2> members{};
    for (std::size_t s = 0; s < kShips; ++s) {
        if (!ships[s]) return "a ship slot is empty";
        const std::size_t team = ships[s]->team & 1u;
        // Checked before the write, so no team's array is overrun. As all 24 slots must be filled
        // and neither team may pass 12, leaving the loop means exactly 12 each.
        if (members[team] == kShips / 2) return "the teams are not twelve a side";
        teams[team][members[team]++] = s;
    }
    // Even i serves teams[0] and odd i teams[1]. For i = 26 the member index is 13 % 12 = 1, the
    // second turret of that team's second ship.
    for (std::size_t i = 0; i < kTurrets; ++i) {
        // The team's ships take one each and then a second in turn.
        const std::size_t operator_slot = teams[i % 2][i / 2 % (kShips / 2)];
        const bool low = ships[operator_slot]->team == 0;
        const float x = centre[0] + (low ? -120.0f : 120.0f);
        // i / 2 runs from 0 to 17, so each line spans z offsets from -108 to 96 in steps of 12.
        // The two lines stand 240 apart in x.
        const float z = centre[1] - 108.0f + 12.0f * static_cast<float>(i / 2);
        // i % 4 over even i gives configurations 0 and 2, over odd i 1 and 3, so each side has two
        // of the four.
        const auto placed = place_turret(runtime, scratch, operator_slot,
                                         static_cast<pg::DeployableConfiguration>(i % 4), {x, z},
                                         low ? 90000 : -90000);
        if (!placed.empty()) return placed;
    }
    return {};
}

void recharge_turrets(DravRuntime& runtime) {
    auto& field = pg::PowerGridMatchTestAccess::deployables(*runtime.power_grid_match);
    for (const auto& slot : field.slots()) {
        if (!slot) continue;
        // slots() is only read here, and the change goes through find_mut. Only the charge is
        // restored: empty slots stay empty and the lifecycle is left as it is.
        pg::DeployableState& state = *field.find_mut(slot->id);
        state.charge = field.rules().profile(state.configuration).capacity;
    }
}

// With a null host the bolts exist in the pool only and get no physics body.
std::string fill_bolts(DravRuntime& runtime, drav_host_api::PhysicsWorld* host) {
    auto& plasma = *runtime.plasma_weapon_world;
    const auto& ships = runtime.physical_ship_world->ships;
    // n counts attempts, skipped ships included, so the loop ends after 24 * 16 = 384 even if the
    // target is not reached.
    for (std::size_t n = 0; plasma.pool.live_count() < kBolts && n < kShips * kRounds; ++n) {
        const auto& from = ships[n % kShips];
        const auto* to = from ? enemy_of(runtime, n % kShips) : nullptr;
        if (!from || !from->active || !to) continue;
        const Float3 start = position_of(*from);
        const Float3 end = position_of(*to);
        const Float3 d = unit({end.x - start.x, end.y - start.y, end.z - start.z});
        // Spaces one ship's bolts along its line of fire: rounds 0 to 4 start them 4, 28, 52, 76
        // and 100 from the ship, and round 5 begins at 4 again.
        const float out = 4.0f + 24.0f * static_cast<float>(n / kShips % 5);
        const Float3 p{start.x + d.x * out, start.y + d.y * out, start.z + d.z * out};
        using drav_simulation::ProjectileVector3;
        const auto spec = drav_simulation::PlasmaProjectileSpec::try_new(
            from->player_id, static_cast<drav_gameplay::Team>(from->team & 1u),
            *ProjectileVector3::try_new(p.x, p.y, p.z), *ProjectileVector3::try_new(d.x, d.y, d.z),
            *ProjectileVector3::try_new(0, 0, 0),
            drav_simulation::PlasmaChargeShot{0, 1000, 14000, 1});
        if (!spec) return "bolt refused";
        const auto id = plasma.pool.launch(*spec);
        if (!id) return "bolt pool refused";
        // These arrays run parallel to the pool and are indexed by bolt id. Ids can be reused, so
        // each entry is rewritten to clear what an earlier bolt left there.
        plasma.owner_handles[id->value()] = from->fleet_handle;
        plasma.damage_milli[id->value()] = 14000;
        plasma.source[id->value()] = drav_runtime::PlasmaProjectileSource::ShipCannon;
        plasma.structure_pass[id->value()] = false;
        plasma.pending_deactivation[id->value()] = false;
        if (host && !drav_runtime::activate_projectile_body(*host, *id, {p, d, {0, 1, 0}}, {}))
            return "bolt body refused";
    }
    // Empty does not promise a full pool: a single active ship adds at most 16 bolts, one per
    // round.
    return {};
}

std::string fill_rockets(DravRuntime& runtime, drav_host_api::PhysicsWorld* host) {
    auto& guided = *runtime.guided_weapon_world;
    const auto& ships = runtime.physical_ship_world->ships;
    const auto& rules = runtime.power_grid_match->rules();
    for (std::size_t n = 0; guided.pool.live_count() < kRockets && n < kShips * kRounds; ++n) {
        const auto& from = ships[n % kShips];
        const auto* target = from ? enemy_of(runtime, n % kShips) : nullptr;
        // The target must be active as well here, whereas fill_bolts aims at any occupied slot.
        if (!from || !from->active || !target || !target->active) continue;
        const Float3 t = position_of(*target);
        const Float3 f = position_of(*from);
        const Float3 d = unit({t.x - f.x, t.y - f.y, t.z - f.z});
        // Measured back from the target, not out from the shooter: 100 in round 0, 112 in round 3.
        // With the ships 60 apart, a round 0 rocket starts 40 behind its own shooter.
        const float back = 100.0f + 4.0f * static_cast<float>(n / kShips);
        drav_simulation::GuidedProjectileSpec spec;
        spec.position = {t.x - d.x * back, t.y - d.y * back + 2.0f, t.z - d.z * back};
        spec.direction = d;
        spec.speed = rules.guided_speed;
        spec.lifetime_ticks = rules.guided_lifetime_ticks;
        spec.maximum_range = rules.guided_maximum_range;
        spec.turn_rate_milliradians_per_second = rules.guided_turn_rate_milliradians_per_second;
        spec.tick_rate_hz = rules.strategic_ticks_per_second;
        // kShips is even, so n % 2 follows the slot: even slots always give 0 and odd slots 1, in
        // every round.
        spec.tags = {from->fleet_handle, target->fleet_handle,
                     static_cast<std::uint8_t>(from->team), static_cast<std::uint8_t>(n % 2)};
        const auto id = guided.pool.launch(spec);
        // Both an error and an empty result end the fill.
        if (!id || !*id) return "rocket pool refused";
        const std::uint8_t slot = (*id)->value();
        guided.pending_deactivation[slot] = false;
        const float speed = static_cast<float>(rules.guided_speed);
        // The body gets the direction times the rules' speed, so it starts with the same motion as
        // the pool's record.
        if (host && !drav_runtime::guided_weapon_physics::activate_guided_projectile_body(
                        *host, slot, {spec.position, d, {0, 1, 0}, target->fleet_handle},
                        {d.x * speed, d.y * speed, d.z * speed})) {
            return "rocket body refused";
        }
    }
    return {};
}

// Gives each active ship at most one live flare, and commits it through the match so that the
// fleet's own limits apply.
std::string fill_flares(DravRuntime& runtime) {
    auto& flares = *runtime.decoy_flare_world;
    auto& match = *runtime.power_grid_match;
    const auto& rules = match.rules();
    for (const auto& slot : runtime.physical_ship_world->ships) {
        if (!slot || !slot->active) continue;
        const auto& ship = *slot;
        // Tested before the commit, so the match is not made to commit a flare that the pool has
        // no room for.
        if (flares.pool.live_count() >= drav_simulation::kDecoyFlareCapacity) break;
        bool flying = false;
        for (std::uint8_t f = 0; f < drav_simulation::kDecoyFlareCapacity; ++f) {
            const auto flare = flares.pool.flare(*drav_simulation::DecoyFlareId::try_new(f));
            // The owner entry counts only while the pool still holds that flare, as a handle may
            // remain after the flare has gone.
            flying = flying || (flare && flares.owner_handles[f] == ship.fleet_handle);
        }
        if (flying) continue;
        const auto fleet = match.fleet().ship_by_handle(pg::ActorHandle{ship.fleet_handle});
        if (!fleet) return "a ship without its fleet record";
        const std::string actor(fleet->actor_id);
        const auto committed = match.commit_decoy_flare(actor, fleet->team);
        if (!committed) continue;  // the fleet's recovery or energy; a later refill tries again
        // The sign follows the commit's sequence: even gives 1, odd gives -1, so successive
        // commits alternate.
        const auto plan = drav_simulation::DecoyFlareFlightPlan::try_new(
            position_of(ship), 0.0f, 1.0f, committed->sequence % 2 ? 1.0f : -1.0f,
            {rules.decoy_flare_lifetime_ticks, rules.decoy_flare_rise_ticks,
             rules.decoy_flare_fade_ticks, rules.decoy_flare_rise_height,
             rules.decoy_flare_clearance_margin},
            rules.strategic_ticks_per_second, 24.0f);
        if (!plan) return "flare plan refused";
        const auto id = flares.pool.launch({committed->sequence, *plan, ship.player_id,
                                            static_cast<drav_gameplay::Team>(ship.team & 1u)});
        if (!id) return "flare pool refused";
        flares.owner_handles[id->value()] = ship.fleet_handle;
        // Risen and clear of the ship: ready to lure.
        flares.pool.advance(*id, 0.6f);
    }
    // Ships whose commit was refused are passed over, so an empty text does not mean that every
    // ship has a flare.
    return {};
}

}  // namespace drav_app_test
