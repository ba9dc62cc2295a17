// The full-match counters' fixed tick.
#include "drav_runtime/full_match_counters.h"
#include "world_helpers.h"

#include "drav_runtime/combat_world.h"
#include "drav_runtime/decoy_flare_world.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/power_grid_ai_runtime_source.h"
#include "drav_runtime/runtime.h"

#include <algorithm>
#include <limits>

namespace drav_runtime {

namespace {

using detail::add_sat;

// Subtracts without wrapping: when b is larger than a the unsigned result is 0, not a huge number.
std::uint64_t floored_difference(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

// Live and capacity are overwritten with the current reading, the high-water mark only rises, and
// exhaustions are added to the running total, so that argument is treated as an increment and not
// as a level.
void store_pool(FullMatchPool& pool, std::uint64_t live, std::uint64_t capacity,
                std::uint64_t exhaustions) {
    pool.live = live;
    pool.capacity = capacity;
    pool.high_water = std::max(pool.high_water, live);
    pool.exhaustions = add_sat(pool.exhaustions, exhaustions);
}

}  // namespace

// The order matters: the match check may wipe all stored state first, the weapon blocks then
// refresh the pools, and the peak and respawn steps read what those blocks and the previous tick
// left behind.
void FullMatchCounters::observe(const FullMatchTickInput& input,
                                const PowerGridAiRecorderSource& source) {
    // A new match identity clears every total, sequence and cursor, so nothing is measured against
    // the previous match. The current tick already belongs to the new match, hence a step count of
    // 1.
    if (input.match_identity != match_identity) {
        *this = FullMatchCounters{};
        match_identity = input.match_identity;
        observed_fixed_steps = 1;
    } else {
        observed_fixed_steps = add_sat(observed_fixed_steps, 1);
    }

    const unsigned roster = 2u * source.players_per_team();
    roster_ships = static_cast<std::uint8_t>(std::min(roster, 255u));
    bot_ships = 0;
    active_ships = 0;
    // Both ship counts are rebuilt on each tick. The loop also stops at kPowerGridAiPlayers, so
    // with a larger roster the counts cover just the slots below that limit.
    for (unsigned slot = 0; slot < roster && slot < kPowerGridAiPlayers; ++slot) {
        const auto index = static_cast<std::uint8_t>(slot);
        if (source.slot_bot_owned(index)) ++bot_ships;
        const auto ship = source.physical_ship(index);
        if (ship && ship->active) ++active_ships;
    }

    // An absent weapon input leaves its sequences and pool at the last observed values.
    if (input.plasma) {
        const PlasmaAcceptanceCounts& plasma = *input.plasma;
        std::uint64_t counted = 0;
        for (const PlasmaImpactEvent& entry : input.plasma_impacts) {
            const std::uint64_t sequence = entry.event_sequence;
            // Accepts sequences above the last observed total and up to the current one, so an
            // entry still listed from an earlier tick is not counted twice. Sequence 0 is ignored.
            if (sequence == 0 || sequence <= plasma_impact_sequence || sequence > plasma.impacts)
                continue;
            ++counted;
            switch (entry.layer) {
                case PlasmaImpactLayer::Shield:
                    shield_impacts = add_sat(shield_impacts, 1);
                    break;
                case PlasmaImpactLayer::Hull:
                    hull_impacts = add_sat(hull_impacts, 1);
                    break;
                case PlasmaImpactLayer::Metal:
                    metal_impacts = add_sat(metal_impacts, 1);
                    break;
            }
        }
        // Impacts that the total reports but the entries no longer show. With a stored sequence of
        // 10, a total of 14 and entries 12, 13 and 14, three are counted and one is missed. This
        // must run before the stored sequence moves forward below.
        const std::uint64_t missed =
            floored_difference(floored_difference(plasma.impacts, plasma_impact_sequence), counted);
        missed_plasma_impacts = add_sat(missed_plasma_impacts, missed);
        plasma_launch_sequence = plasma.launches;
        plasma_impact_sequence = plasma.impacts;
        store_pool(pools[0], plasma.live, kFullMatchPoolCapacities[0], plasma.pool_exhaustions);
    }
    if (input.guided) {
        guided_launch_sequence = input.guided->launches;
        guided_detonation_sequence = input.guided->detonations;
        store_pool(pools[1], input.guided->live, kFullMatchPoolCapacities[1],
                   input.guided->pool_exhaustions);
    }
    if (input.flares) {
        flare_launch_sequence = input.flares->launches;
        store_pool(pools[2], input.flares->live, kFullMatchPoolCapacities[2],
                   input.flares->pool_exhaustions);
    }

    // Unlike the weapon figures, this one falls back to 0 when the input is absent.
    deaths = input.combat_eliminations.value_or(0);
    peak_projectiles =
        std::max(peak_projectiles, add_sat(add_sat(pools[0].live, pools[1].live), pools[2].live));

    // Respawns: the match events new since the cursor, of kind 2 whatever their team.
    const std::uint32_t n = source.event_count();
    // The cursor is the tick of the last event seen plus its position within that tick's run. With
    // a cursor of {50, 2} and event ticks 50, 50, 50, 51, the runs are 1, 2, 3, 1, so the third
    // and fourth events are fresh. This relies on events being listed in tick order.
    std::uint64_t key = 0;
    std::uint64_t run = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const PowerGridAiEventRecord event = source.event(i);
        run = (i == 0 || event.tick != key) ? 1 : add_sat(run, 1);
        key = event.tick;
        const bool fresh = key > cursor.key || (key == cursor.key && run > cursor.count);
        if (fresh && event.kind == 2) respawns = add_sat(respawns, 1);
    }
    // An empty event list keeps the old cursor, so events already counted stay counted once.
    if (n != 0) cursor = {key, run};
}

void observe_full_match_counters(DravRuntime& runtime) {
    if (!runtime.full_match_counters) return;
    const auto source = RuntimePowerGridAiSource::of(runtime);
    if (!source) return;
    FullMatchTickInput input;
    input.match_identity = runtime.match_epoch;
    input.plasma = evidence_analysis::plasma_counts(runtime.plasma_weapon_world);
    if (runtime.plasma_weapon_world)
        input.plasma_impacts = runtime.plasma_weapon_world->impacts.entries();
    input.guided = evidence_analysis::guided_counts(runtime.guided_weapon_world);
    input.flares = evidence_analysis::flare_counts(runtime.decoy_flare_world);
    input.combat_eliminations = evidence_analysis::combat_eliminations(runtime.combat_world);
    runtime.full_match_counters->observe(input, *source);
}

}  // namespace drav_runtime
