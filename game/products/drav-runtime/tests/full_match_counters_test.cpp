// The full-match counters over hand-built ticks: the match identity that restarts them, the
// roster, the plasma impact journal walk, the pools and the respawn events.
#include "drav_runtime/full_match_counters.h"
#include "drav_runtime/plasma_weapon_events.h"

#include "hand_built_hash_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace full_match_counters_test {

namespace {

using namespace drav_runtime;
using drav_runtime_test::HandBuiltHashSource;

// Sets just the sequence and the layer, and leaves the other fields at their defaults.
PlasmaImpactEvent impact(std::uint64_t sequence, PlasmaImpactLayer layer) {
    PlasmaImpactEvent event;
    event.event_sequence = sequence;
    event.layer = layer;
    return event;
}

// The input holds a span over the journal and not a copy, so the caller's vector has to outlive
// the observe call. The last plasma count, exhaustions, is fixed at zero here.
FullMatchTickInput plasma_tick(std::uint64_t identity, std::uint64_t launches,
                               std::uint64_t impacts, std::uint64_t live,
                               std::span<const PlasmaImpactEvent> journal) {
    FullMatchTickInput input;
    input.match_identity = identity;
    input.plasma = PlasmaAcceptanceCounts{launches, impacts, live, 0};
    input.plasma_impacts = journal;
    return input;
}

TEST(FullMatchCounters, ANewMatchIdentityStartsFromZeroAndCountsItsFirstStep) {
    HandBuiltHashSource source(1);
    source.events.clear();
    FullMatchCounters counters;
    const std::vector<PlasmaImpactEvent> journal{impact(1, PlasmaImpactLayer::Hull)};
    counters.observe(plasma_tick(4, 3, 1, 2, journal), source);
    // The same input again adds a step but no impact, because sequence 1 has already been walked.
    counters.observe(plasma_tick(4, 3, 1, 2, journal), source);
    EXPECT_EQ(counters.match_identity, 4u);
    EXPECT_EQ(counters.observed_fixed_steps, 2u);
    EXPECT_EQ(counters.hull_impacts, 1u);

    // The new identity clears totals and high water alike; the plasma pool had reached 2. This
    // observation is itself the first step of the new match, so the step count is 1 and not 0.
    counters.observe(plasma_tick(5, 0, 0, 0, {}), source);
    EXPECT_EQ(counters.match_identity, 5u);
    EXPECT_EQ(counters.observed_fixed_steps, 1u);
    EXPECT_EQ(counters.hull_impacts, 0u);
    EXPECT_EQ(counters.plasma_launch_sequence, 0u);
    EXPECT_EQ(counters.pool(FullMatchPoolKind::Plasma).high_water, 0u);
}

TEST(FullMatchCounters, TheRosterCountsBotSlotsAndActiveShipsBelowTwiceTheTeamSize) {
    HandBuiltHashSource source(2);
    // Six per team makes slots 0 to 11 the roster.
    source.per_team = 6;
    source.unowned_slot = 3;
    for (auto& ship : source.ships)
        if (ship) ship->active = true;
    source.ships[5]->active = false;
    source.ships[7].reset();
    FullMatchCounters counters;
    counters.observe(FullMatchTickInput{}, source);
    // Slot 7 is empty yet still belongs to the roster and to the bots, as both numbers follow
    // slots. Only the active count looks at the ship itself.
    EXPECT_EQ(counters.roster_ships, 12u);
    EXPECT_EQ(counters.bot_ships, 11u);     // slot 3 is not bot-owned
    EXPECT_EQ(counters.active_ships, 10u);  // 5 inactive, 7 absent; slots 12 to 23 not read
}

TEST(FullMatchCounters, ImpactsAreCountedBySurfaceOnceAndLostEntriesAsMissed) {
    HandBuiltHashSource source(3);
    source.events.clear();
    FullMatchCounters counters;
    // The entry with sequence 0 stands for an unused place in the journal and is not counted.
    std::vector<PlasmaImpactEvent> journal{impact(1, PlasmaImpactLayer::Shield),
                                           impact(2, PlasmaImpactLayer::Metal), impact(0, {})};
    counters.observe(plasma_tick(1, 5, 2, 0, journal), source);
    EXPECT_EQ(counters.shield_impacts, 1u);
    EXPECT_EQ(counters.metal_impacts, 1u);
    EXPECT_EQ(counters.missed_plasma_impacts, 0u);

    // Sequences 3 to 6 happened; the ring kept 3 (hull) and 6 (shield), and holds a stale 2
    // and an entry beyond the current sequence that is not counted.
    journal = {impact(6, PlasmaImpactLayer::Shield), impact(2, PlasmaImpactLayer::Metal),
               impact(3, PlasmaImpactLayer::Hull), impact(7, PlasmaImpactLayer::Hull)};
    // The walk resumes after sequence 2 and ends at 6, so four impacts are due. Two are found,
    // whatever their order in the journal, and the other two become missed.
    counters.observe(plasma_tick(1, 9, 6, 0, journal), source);
    EXPECT_EQ(counters.shield_impacts, 2u);
    EXPECT_EQ(counters.hull_impacts, 1u);
    EXPECT_EQ(counters.metal_impacts, 1u);
    EXPECT_EQ(counters.missed_plasma_impacts, 2u);  // 4 and 5 were overwritten
    EXPECT_EQ(counters.plasma_launch_sequence, 9u);
    EXPECT_EQ(counters.plasma_impact_sequence, 6u);
}

// Live counts are replaced on each observation, the high water keeps the largest, and exhaustions
// are added up: plasma goes from 7 to 1 live, keeps 7 and sums 1 + 1 to 2.
TEST(FullMatchCounters, PoolsKeepTheirHighWaterAndSumExhaustions) {
    HandBuiltHashSource source(4);
    source.events.clear();
    FullMatchCounters counters;
    FullMatchTickInput input;
    input.match_identity = 2;
    input.plasma = PlasmaAcceptanceCounts{0, 0, 7, 1};
    input.guided = GuidedAcceptanceCounts{3, 2, 4, 0};
    input.flares = DecoyFlareAcceptanceCounts{5, 2, 2};
    input.combat_eliminations = 6;
    counters.observe(input, source);
    input.plasma = PlasmaAcceptanceCounts{0, 0, 1, 1};
    input.guided = GuidedAcceptanceCounts{4, 3, 9, 0};
    // An absent flare world must not be read as zero flares, and its 2 exhaustions must not be
    // added a second time.
    input.flares.reset();
    counters.observe(input, source);

    const FullMatchPool plasma = counters.pool(FullMatchPoolKind::Plasma);
    EXPECT_EQ(plasma, (FullMatchPool{1, 7, 100, 2}));
    EXPECT_EQ(counters.pool(FullMatchPoolKind::Guided), (FullMatchPool{9, 9, 72, 0}));
    // Without a flare world this tick the flare pool keeps what it last stored.
    EXPECT_EQ(counters.pool(FullMatchPoolKind::DecoyFlares), (FullMatchPool{2, 2, 24, 2}));
    EXPECT_EQ(counters.guided_launch_sequence, 4u);
    EXPECT_EQ(counters.guided_detonation_sequence, 3u);
    EXPECT_EQ(counters.flare_launch_sequence, 5u);
    // Eliminations arrive as a running total, so two observations of 6 remain 6.
    EXPECT_EQ(counters.deaths, 6u);
    // The second tick is 1 + 9 + 2, with the 2 taken from the stored flare pool. The peak is that
    // of the sum in one tick; adding the separate high waters would give 18.
    EXPECT_EQ(counters.peak_projectiles, 13u);  // 7 + 4 + 2 on the first tick; 12 on the second
}

// The expected 2 matches the two entries whose third value is 2, although one of them has no team.
// Observing the same list again adds nothing, since the cursor has moved past it.
TEST(FullMatchCounters, RespawnsFollowTheEventCursorWhateverTheTeam) {
    HandBuiltHashSource source(5);
    source.events = {{10, 1, 2, PowerGridAiTeamCode::A, {}, 0},
                     {10, 2, 1, PowerGridAiTeamCode::B, {}, 0},
                     {12, 3, 2, PowerGridAiTeamCode::None, {}, 0}};
    FullMatchCounters counters;
    counters.observe(FullMatchTickInput{}, source);
    EXPECT_EQ(counters.respawns, 2u);
    counters.observe(FullMatchTickInput{}, source);
    EXPECT_EQ(counters.respawns, 2u);
    // A third event with the key already counted twice is new; so is a later key.
    source.events.push_back({12, 4, 2, PowerGridAiTeamCode::A, {}, 0});
    source.events.push_back({13, 5, 2, PowerGridAiTeamCode::B, {}, 0});
    counters.observe(FullMatchTickInput{}, source);
    EXPECT_EQ(counters.respawns, 4u);
}

}  // namespace

}  // namespace full_match_counters_test
