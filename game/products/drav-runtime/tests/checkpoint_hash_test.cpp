// The power-grid AI checkpoint digests over hand-built states, against the Python reference
// (tools/oracles/pg_ai_hash.py), and the weapon counters.

#include "drav_runtime/checkpoint_hash.h"
#include "drav_runtime/evidence_analysis.h"
#include "hand_built_hash_source.h"

#include "drav_core/hex.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace checkpoint_hash_test {

namespace {

using namespace drav_runtime;
using drav_runtime_test::HandBuiltHashSource;

// Hashes a source with its own seed, run length, ticks, checkpoint, evidence and rows, so a change
// to any of them reaches the digest code. A failed hash is recorded as a non-fatal failure and
// yields default digests, which lets the calling test run on.
PowerGridAiDigests digests(const HandBuiltHashSource& s) {
    const auto result = checkpoint_hash::hash(s, s.seed, s.run_length, s.observed_ticks,
                                              s.checkpoint, s.deployable_evidence, s.rows);
    EXPECT_TRUE(result.has_value());
    return result.value_or(PowerGridAiDigests{});
}

std::string hex(const drav_core::sha256::Digest& d) {
    return drav_core::hex::lower(d);
}

TEST(CheckpointHash, HandBuiltStatesMatchTheReference) {
    // The argument picks one of two hand-built states, and each is checked against the reference
    // separately.
    for (const std::uint32_t state : {0U, 1U}) {
        const HandBuiltHashSource source(state);
        const PowerGridAiDigests ours = digests(source);
        const auto oracle = drav_test::run_python("pg_ai_hash.py", {}, source.dump());
        // Stops here when the script fails, because the lookups below throw on a missing key.
        ASSERT_EQ(oracle.status, 0) << oracle.err;
        const auto expected = drav_test::key_value_lines(oracle.out);
        EXPECT_EQ(hex(ours.base_state_hash), expected.at("baseStateHash")) << state;
        EXPECT_EQ(hex(ours.state_hash), expected.at("stateHash")) << state;
    }
    // The two states must differ in digest, otherwise the second pass of the loop would add
    // nothing to the first.
    EXPECT_NE(digests(HandBuiltHashSource(0)).state_hash,
              digests(HandBuiltHashSource(1)).state_hash);
}

// Each change applied to a fresh state 0, with which digests it must move.
struct Change {
    const char* name;
    std::function<void(HandBuiltHashSource&)> apply;
    // Expected movement of the base digest only. The state digest needs no column, since the loop
    // works out its expectation from the row's name.
    bool base_moves;
};

TEST(CheckpointHash, EvidenceMovesOnlyTheStateDigestAndExcludedFieldsMoveNothing) {
    const PowerGridAiDigests original = digests(HandBuiltHashSource(0));
    // Rows marked false touch data that the base digest leaves out. The zero row writes positive
    // zero and expects both digests to move, so the sign of a zero has to count.
    const Change changes[] = {
        {"bot row", [](auto& s) { s.rows[5].fleet_energy += 1; }, false},
        {"pilot", [](auto& s) { s.pilots[23]->place68 = 1.5F; }, false},
        {"counters", [](auto& s) { s.checkpoint.counters[kPowerStarvedAttackTicks] += 1; }, false},
        {"deployable evidence", [](auto& s) { s.deployable_evidence.configuration_mask ^= 1; },
         false},
        {"signature", [](auto& s) { s.signatures[1] += 1; }, false},
        {"team evidence", [](auto& s) { s.checkpoint.team_b.director_cut_stalled_target.reset(); },
         false},
        {"ship", [](auto& s) { s.ships[23]->timer_ticks[23] ^= 1; }, true},
        {"+0.0 and -0.0", [](auto& s) { s.ships[3]->position[1] = 0.0F; }, true},
        {"socket", [](auto& s) { s.sockets[2].relay_shield_support_socket = 7; }, true},
        {"event actor", [](auto& s) { s.events[1].actor = 3; }, true},
        {"arena id", [](auto& s) { s.arena = "rift-crucible2"; }, true},
        {"observed ticks", [](auto& s) { s.observed_ticks += 1; }, true},
        {"pool exhaustions", [](auto& s) { s.weapons.pool_exhaustions += 1; }, false},
    };
    for (const Change& change : changes) {
        // A new source for each row keeps changes from piling up, so a moved digest can be blamed
        // on one field.
        HandBuiltHashSource s(0);
        change.apply(s);
        const PowerGridAiDigests changed = digests(s);
        // The records carry no excluded field but the weapon counters' pool exhaustions.
        const bool pool = std::string_view(change.name) == "pool exhaustions";
        // Comparing two booleans catches both faults: a digest that should move and stays, and one
        // that should stay and moves.
        EXPECT_EQ(changed.base_state_hash != original.base_state_hash, change.base_moves)
            << change.name;
        // Rows that move the base digest must move this one as well, so the state digest has to
        // cover the base data too.
        EXPECT_EQ(changed.state_hash != original.state_hash, !pool) << change.name;
    }
}

TEST(CheckpointHash, MissingRecordsAreErrorsWithTheirIndex) {
    using Kind = PowerGridAiHashError::Kind;
    // The missing pilot has the lower index, 2 against 5, yet the ship is reported. The order of
    // the stages decides, not the order of the indices.
    HandBuiltHashSource both(1);
    both.ships[5].reset();
    both.pilots[2].reset();
    // Stage 1 completes before a pilot is looked at.
    EXPECT_EQ(
        checkpoint_hash::hash(both, 1, 2, 3, both.checkpoint, both.deployable_evidence, both.rows)
            .error(),
        (PowerGridAiHashError{Kind::PhysicalShipMissing, 5}));
    // With all ships present the hash gets as far as the pilots and reports index 17.
    HandBuiltHashSource pilot(1);
    pilot.pilots[17].reset();
    EXPECT_EQ(checkpoint_hash::hash(pilot, 1, 2, 3, pilot.checkpoint, pilot.deployable_evidence,
                                    pilot.rows)
                  .error(),
              (PowerGridAiHashError{Kind::PilotMissing, 17}));
    EXPECT_EQ((PowerGridAiHashError{Kind::PilotMissing, 17}).message(),
              "power-grid AI pilot 17 is missing");
    EXPECT_EQ((PowerGridAiHashError{Kind::PhysicalShipMissing, 5}).message(),
              "power-grid AI physical ship 5 is missing");
    EXPECT_EQ((PowerGridAiHashError{Kind::IncompleteAuthorityGraph, 0}).message(),
              "power-grid AI acceptance requires a complete authority graph");
    // The ships and pilots are complete here, so the error can only come from the count mismatch.
    // Just the kind is compared, not the index.
    HandBuiltHashSource sockets(0);
    sockets.topology_sockets += 1;  // one more in the topology than the network has
    EXPECT_EQ(checkpoint_hash::hash(sockets, 1, 2, 3, sockets.checkpoint,
                                    sockets.deployable_evidence, sockets.rows)
                  .error()
                  .kind,
              Kind::IncompleteAuthorityGraph);
    // The opposite direction from the sockets case: one edge too few instead of one socket too
    // many in the topology.
    HandBuiltHashSource edges(0);
    edges.edges.pop_back();
    EXPECT_EQ(checkpoint_hash::hash(edges, 1, 2, 3, edges.checkpoint, edges.deployable_evidence,
                                    edges.rows)
                  .error()
                  .kind,
              Kind::IncompleteAuthorityGraph);
}

TEST(EvidenceAnalysis, WeaponCountsSumTheWorldsAndSaturate) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Worlds that are absent count as zero instead of failing.
    EXPECT_EQ(
        evidence_analysis::weapon_counts(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        PowerGridAiWeaponCounts{});
    const auto counts = evidence_analysis::weapon_counts(PlasmaAcceptanceCounts{10, 7, 100, 2},
                                                         GuidedAcceptanceCounts{4, 3, 72, 1},
                                                         DecoyFlareAcceptanceCounts{6, 24, 5}, 9);
    // The sums run across the three weapon kinds: 100 + 72 + 24 = 196 live projectiles and 2 + 1 +
    // 5 = 8 pool exhaustions. The other values pass through unchanged, with the separate argument
    // 9 last.
    EXPECT_EQ(counts, (PowerGridAiWeaponCounts{10, 7, 4, 3, 6, 196, 8, 9}));
    const auto saturated = evidence_analysis::weapon_counts(
        PlasmaAcceptanceCounts{0, 0, kMax - 1, kMax}, GuidedAcceptanceCounts{0, 0, 1, 1},
        DecoyFlareAcceptanceCounts{0, 1, 0}, std::nullopt);
    // kMax - 1 + 1 reaches the limit exactly and the decoy's 1 would then wrap to 0, so the clamp
    // has to hold at each addition.
    EXPECT_EQ(saturated.live_projectiles, kMax);
    EXPECT_EQ(saturated.pool_exhaustions, kMax);
    EXPECT_EQ(saturated.combat_eliminations, 0U);
    // The journal count is one less than its argument, and 0 stays 0 because an unsigned 0 - 1
    // would wrap to the largest value.
    EXPECT_EQ(evidence_analysis::journal_count(0), 0U);
    EXPECT_EQ(evidence_analysis::journal_count(1), 0U);
    EXPECT_EQ(evidence_analysis::journal_count(41), 40U);
}

}  // namespace

}  // namespace checkpoint_hash_test
