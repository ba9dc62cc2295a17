// The power-grid AI recorder fed by the runtime itself: a twelve-a-side bot match with an
// installed recorder starts it, checkpoints at 600 observed ticks, and the checkpoint's digests
// are those of the Python reference over a dump of the same runtime state.

#include "drav_runtime/power_grid_ai_runtime_source.h"
#include "drav_runtime/checkpoint_hash.h"
#include "drav_runtime/power_grid_ai_recorder.h"
#include "drav_runtime/runtime.h"
#include "hand_built_hash_source.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

#include "drav_core/hex.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace power_grid_ai_runtime_source_test {

namespace {

using namespace drav_runtime;
using drav_runtime_test::HandBuiltHashSource;
using drav_runtime_test::RecordingPhysicsWorld;

// Twice the checkpoint interval, so the checkpoint at 600 is not the final one and the run does
// not end there.
constexpr std::uint32_t kRunLength = 1200;

// Staging comes before the bot world starts. The seed is whatever the bot world uses, so tests
// read it from there, as installing a recorder with another seed is refused.
DravRuntime bot_match() {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    drav_runtime_test::stage_ship_records(runtime);
    EXPECT_TRUE(runtime.start_bot_world());
    return runtime;
}

std::string hex(const drav_core::sha256::Digest& d) {
    return drav_core::hex::lower(d);
}

// Every record of a source copied into a hand-built one, which can dump itself for the oracle.
HandBuiltHashSource copy_of(const PowerGridAiRecorderSource& from) {
    // Lists are cleared before they are filled so that none of the hand-built defaults end up in
    // the dump. Seed, run length, observed ticks and checkpoint data do not come from the source,
    // so the caller must set them before dumping.
    HandBuiltHashSource to(0);
    to.arena_sha = from.arena_gameplay_sha256();
    to.arena = std::string(from.arena_id());
    to.header = from.match_header();
    to.topology_sockets = from.socket_count();
    to.sockets.clear();
    for (std::uint32_t i = 0; i < to.topology_sockets; ++i)
        to.sockets.push_back(from.socket(i).value());
    to.topology_edges = from.edge_count();
    to.edges.clear();
    // Activity is stored as 1 or 0 for each edge, at the edge's own index.
    for (std::uint32_t i = 0; i < to.topology_edges; ++i)
        to.edges.push_back(from.edge_active(i).value() ? 1 : 0);
    to.hangars = {from.hangar(0), from.hangar(1)};
    to.required_capture = from.required_capture_ticks();
    to.field_ticks = from.deployable_field_ticks();
    for (std::uint8_t slot = 0; slot < kPowerGridAiDeployableSlots; ++slot)
        to.deployables[slot] = from.deployable(slot);
    to.fleet.clear();
    to.actor_ids.clear();
    // `fleet` and `actor_ids` are filled in step, so one index names the same ship in both.
    for (std::uint32_t i = 0; i < from.fleet_size(); ++i) {
        to.fleet.push_back(from.fleet_ship(i));
        to.actor_ids.emplace_back(from.fleet_ship(i).actor_id);
    }
    to.events.clear();
    for (std::uint32_t i = 0; i < from.event_count(); ++i)
        to.events.push_back(from.event(i));
    for (std::uint8_t p = 0; p < kPowerGridAiPlayers; ++p) {
        to.ships[p] = from.physical_ship(p);
        to.pilots[p] = from.pilot(p);
    }
    to.weapons = from.weapon_counts();
    to.signatures = from.director_capacity_signatures();
    return to;
}

struct Evidence {
    std::vector<PowerGridAiEvidence> items;
    // Both are the runtime's tick count at the moment an item was taken. A value of 0 means that
    // the item was not reached within the limit.
    std::uint64_t started_fixed_tick = 0;
    std::uint64_t checkpoint_fixed_tick = 0;
};

// Runs full ticks until the first checkpoint is taken (or the limit), draining the queue each
// tick as the server does.
Evidence run_to_first_checkpoint(DravRuntime& runtime, int limit) {
    RecordingPhysicsWorld physics;
    // Reports every tick as a full one, since other ticks are not observed and the recorder would
    // never start.
    auto full = [] { return RuntimeTickGate::Full; };
    Evidence evidence;
    for (int tick = 0; tick < limit; ++tick) {
        const auto updated = runtime.update_internal(1.0f / 60.0f, physics, full);
        EXPECT_TRUE(updated) << "tick " << tick << ": " << to_string(updated.error());
        // EXPECT does not stop the loop, and ASSERT cannot be used in a function that returns a
        // value, so the loop is left by hand after a failed update.
        if (!updated) break;
        while (auto item = runtime.take_power_grid_ai_evidence()) {
            if (item->kind == PowerGridAiEvidence::Kind::Started)
                evidence.started_fixed_tick = runtime.clock.tick_count;
            evidence.items.push_back(std::move(*item));
        }
        // Stopping on the very tick of the checkpoint leaves the runtime in the state that was
        // hashed. One more update would make the later comparison with the reference fail.
        if (!evidence.items.empty() &&
            evidence.items.back().kind == PowerGridAiEvidence::Kind::Checkpoint) {
            evidence.checkpoint_fixed_tick = runtime.clock.tick_count;
            break;
        }
    }
    return evidence;
}

TEST(PowerGridAiRuntimeSource, NeedsTheMatchTheControlsAndThePhysicalShips) {
    DravRuntime runtime = bot_match();
    // The unchanged runtime comes first, to show that the part removed in each later case is what
    // makes the source unavailable.
    EXPECT_TRUE(RuntimePowerGridAiSource::of(runtime).has_value());
    DravRuntime no_ships = bot_match();
    no_ships.physical_ship_world.reset();
    EXPECT_FALSE(RuntimePowerGridAiSource::of(no_ships).has_value());
    DravRuntime no_match = bot_match();
    no_match.power_grid_match.reset();
    EXPECT_FALSE(RuntimePowerGridAiSource::of(no_match).has_value());
}

TEST(PowerGridAiRuntimeSource, ABotMatchStartsTheRecorderAndCheckpointsAsTheReferenceHashes) {
    DravRuntime runtime = bot_match();
    const std::uint64_t seed = runtime.bot_world->seed();
    ASSERT_TRUE(runtime.install_power_grid_ai_recorder(seed, kRunLength));

    // The hangars launch their ships in waves; the recorder starts once all 24 fly.
    const Evidence evidence = run_to_first_checkpoint(runtime, 1500);
    // Asserted before indexing, because a run that hits the limit returns fewer items. Of the 1500
    // ticks, 600 are needed for the checkpoint, which leaves about 900 for the launches.
    ASSERT_EQ(evidence.items.size(), 2u) << "a started item, then the first checkpoint";
    const PowerGridAiEvidence& started = evidence.items[0];
    ASSERT_EQ(started.kind, PowerGridAiEvidence::Kind::Started);
    EXPECT_EQ(started.started.seed, seed);
    EXPECT_EQ(started.started.run_length, kRunLength);
    EXPECT_EQ(started.started.team_a_players, 12);
    EXPECT_EQ(started.started.team_b_players, 12);

    const PowerGridAiCheckpoint& c = evidence.items[1].checkpoint;
    EXPECT_EQ(c.tick, 600u);
    EXPECT_FALSE(c.is_final);
    EXPECT_EQ(c.completed_fixed_tick, evidence.checkpoint_fixed_tick);
    // The start took one full tick, then 600 were observed.
    EXPECT_GT(evidence.started_fixed_tick, 1u) << "the last ships launch after the first tick";
    // The start tick is not counted as observed, so the two fixed ticks lie exactly 600 apart, not
    // 599.
    EXPECT_EQ(evidence.checkpoint_fixed_tick, evidence.started_fixed_tick + 600);
    // Equal only because no update has run since the checkpoint was taken.
    EXPECT_EQ(c.strategic_tick, runtime.power_grid_match->tick());
    EXPECT_EQ(c.updated_bots, 24) << "every pilot's controller ran";
    EXPECT_EQ(runtime.ai_recorder->observed_ticks(), 600u);

    // The state the checkpoint hashed is still the runtime's: the reference hashes a dump of it.
    const auto source = RuntimePowerGridAiSource::of(runtime);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->arena_id(), "rift-crucible");
    EXPECT_EQ(source->fleet_size(), 24u);
    EXPECT_GT(source->socket_count(), 0u);
    EXPECT_GT(source->match_header().tick, 0u);
    HandBuiltHashSource copy = copy_of(*source);
    // Fills in what the source does not carry. The digests also cover the run's parameters, the
    // checkpoint and its rows, so these must be the recorded values and not the hand-built
    // defaults.
    copy.seed = seed;
    copy.run_length = kRunLength;
    copy.observed_ticks = c.tick;
    copy.checkpoint = c;
    copy.deployable_evidence = c.deployables;
    copy.rows = c.bot_rows;
    // The dump goes to the reference script as its input. The exit status is asserted first, so
    // that a broken script shows its own error text and not a puzzling digest mismatch.
    const auto oracle = drav_test::run_python("pg_ai_hash.py", {}, copy.dump());
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    const auto expected = drav_test::key_value_lines(oracle.out);
    // `at` throws if the script did not print the key, so a missing digest fails the test as a
    // wrong one does.
    EXPECT_EQ(hex(c.base_state_hash), expected.at("baseStateHash"));
    EXPECT_EQ(hex(c.state_hash), expected.at("stateHash"));

    // And the hash over the runtime's own source gives the same pair.
    const auto again =
        checkpoint_hash::hash(*source, seed, kRunLength, c.tick, c, c.deployables, c.bot_rows);
    ASSERT_TRUE(again);
    // Hashing the live source once more shows that reading it changes nothing and that the copy
    // did not hide a difference.
    EXPECT_EQ(again->base_state_hash, c.base_state_hash);
    EXPECT_EQ(again->state_hash, c.state_hash);
}

TEST(PowerGridAiRuntimeSource, RowsAndRecordsAreTheRuntimesOwn) {
    DravRuntime runtime = bot_match();
    ASSERT_TRUE(runtime.install_power_grid_ai_recorder(runtime.bot_world->seed(), kRunLength));
    RecordingPhysicsWorld physics;
    auto full = [] { return RuntimeTickGate::Full; };
    // Runs until the start and no further, with a limit in case the ships never all launch.
    // Nothing is updated afterwards, so the source and the runtime can be compared exactly.
    for (int tick = 0; tick < 900 && !runtime.ai_recorder->started(); ++tick)
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, physics, full));
    ASSERT_TRUE(runtime.ai_recorder->started());
    const auto source = RuntimePowerGridAiSource::of(runtime);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->players_per_team(), 12);
    EXPECT_EQ(source->bot_world().pilots, 24);
    EXPECT_EQ(source->bot_world().seed, runtime.bot_world->seed());
    const auto& fleet = runtime.power_grid_match->fleet();
    for (std::uint8_t p = 0; p < kPowerGridAiPlayers; ++p) {
        SCOPED_TRACE(static_cast<int>(p));
        EXPECT_TRUE(source->slot_bot_owned(p));
        const auto ship = source->physical_ship(p);
        ASSERT_TRUE(ship);
        const auto snapshot = runtime.physical_ship_world->snapshot(p);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(ship->position[0], snapshot->transform.position.x());
        // Element 3 of the recorded orientation is the scalar part of the quaternion. A source
        // that put the scalar first would fail here.
        EXPECT_EQ(ship->orientation[3], snapshot->transform.orientation.s());
        EXPECT_EQ(ship->armour, snapshot->armor);
        const auto pilot = source->pilot(p);
        ASSERT_TRUE(pilot);
        EXPECT_EQ(pilot->player_slot, p);
        EXPECT_EQ(pilot->controller_updates, runtime.bot_world->pilot_snapshot(p)->ledger.ticks);
        const auto row = source->slot_fleet_ship(p);
        ASSERT_TRUE(row);
        // A player is not looked up in the fleet by index: the control slot holds a handle, and
        // the handle finds the ship.
        const auto& slot = runtime.player_control_world->slot(drav_gameplay::PlayerId{p});
        const auto fleet_ship = fleet.ship_by_handle(slot->fleet_handle);
        ASSERT_TRUE(fleet_ship);
        // The row holds the energy left after reservations. The reservation is limited to what the
        // ship has, so 500 with 700 reserved gives 0 and not a wrapped or negative value.
        EXPECT_EQ(row->energy_milli,
                  fleet_ship->energy_milli -
                      std::min(fleet_ship->energy_milli, fleet_ship->reserved_energy_milli));
        // The fleet's coordinate is converted to float before the comparison, as the row stores
        // floats and the check is for exact equality.
        EXPECT_EQ(row->position[0], static_cast<float>(fleet_ship->position.x));
        EXPECT_EQ(row->position[2], static_cast<float>(fleet_ship->position.z));
    }
    // Slots run from 0 to 23, so 24 is the first one out of range. It must give an empty result,
    // as must a socket or edge index equal to its count.
    EXPECT_FALSE(source->physical_ship(24));
    EXPECT_FALSE(source->pilot(24));
    EXPECT_FALSE(source->slot_fleet_ship(24));
    EXPECT_FALSE(source->socket(source->socket_count()));
    EXPECT_FALSE(source->edge_active(source->edge_count()));
}

}  // namespace

}  // namespace power_grid_ai_runtime_source_test
