/*
 * Drives the evidence recorder tick by tick from a hand-built source, so that its numbers can be
 * worked out on paper. The first `observe` that finds all 24 bots in play takes baselines and
 * queues a start record; later calls count ticks, and every 600 counted ticks build a checkpoint.
 * Counters set before `start` are therefore baselines, and what is added afterwards is what a
 * checkpoint reports. The last checkpoint goes through an optional final check, whose lowest
 * failing code comes back as the error of `observe`. The closing tests cover error texts and the
 * conditions under which a runtime tick is observed.
 */
#include "drav_runtime/power_grid_ai_recorder.h"

#include "drav_runtime/runtime_update.h"
#include "hand_built_hash_source.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace power_grid_ai_recorder_test {

namespace {

using namespace drav_runtime;
using drav_runtime_test::HandBuiltHashSource;
using K = PowerGridAiRecorderError::Kind;

// Running places of the pilot record: the checkpoint counter plus one from objective changes on.
constexpr std::size_t place(PowerGridAiCounter counter) {
    // Counters 0 to 6 keep their index and later ones move up by one, so counter 6 sits at 6 and
    // counter 7 at 8. Place 7 stays free for a reading that has no checkpoint counter.
    return counter < 7 ? std::size_t{counter} : std::size_t{counter} + 1U;
}
// The place skipped by `place`. Its value shows up in the team figures, as `target_acquisitions`,
// and not in the checkpoint's counter array.
constexpr std::size_t kTargetAcquisitions = 7;

// A hand-built state whose 24 bots are all in play, with the recorder's extra readings. Each
// `tick` moves every bot and grows its update and movement counters.
class RecorderSource : public HandBuiltHashSource {
  public:
    // Events, weapon counts and deployables are emptied so that a test's own additions are all
    // that gets counted. Updates start at 100 and movement at 50, not zero, so a recorder that
    // forgot to subtract its baseline would give visibly wrong totals. Plans and assignments are
    // listed with team A first.
    RecorderSource() : HandBuiltHashSource(0) {
        events.clear();
        weapons = {};
        for (auto& d : deployables)
            d.reset();
        for (std::uint8_t p = 0; p < kPowerGridAiPlayers; ++p) {
            ships[p]->active = true;
            ships[p]->position = {0.0F, 5.0F, 0.0F};
            PowerGridAiPilotRecord& r = *pilots[p];
            r.controller_updates = 100;
            r.movement_ticks = 50;
            r.running = {};
            r.attack_retreat_energy_milli = 0;
        }
        record.pilots = 24;
        record.seed = seed;
        record.plans = {3, 4};
        record.assignments = {2, 5};
    }

    // At the default step 600 ticks carry a bot 6 units, well past the 2 units that count as
    // moved. Every pilot and ship is dereferenced, so a test must not call this after resetting
    // one of them.
    void tick(float step = 0.01F) {
        for (std::uint8_t p = 0; p < kPowerGridAiPlayers; ++p) {
            ++pilots[p]->controller_updates;
            ++pilots[p]->movement_ticks;
            ships[p]->position[0] += step;
        }
    }

    // Counters, events and turrets that pass both gates.
    void make_organic() {
        // These values are assigned, not added, and the tests set them after `start`, when the
        // baselines are already zero. Called before the start they would become baselines
        // themselves and the checkpoint would report no gain.
        for (std::uint8_t p = 0; p < kPowerGridAiPlayers; ++p) {
            auto& running = pilots[p]->running;
            running[place(kAttackBudgetEvaluations)] = 1;
            running[place(kStructureStandoffTicks)] = 2;
            running[place(kValidFireOpportunityTicks)] = 3;
            running[place(kPrimaryFireRequestTicks)] = 4;
            running[kTargetAcquisitions] = 1;
        }
        for (const auto team : {PowerGridAiTeamCode::A, PowerGridAiTeamCode::B})
            for (const std::uint8_t kind : {3, 5, 6})
                add_event(kind, team);
        // Slots 0 to 17 go to team A and the rest to team B. Taking the slot modulo 4 gives both
        // teams all four configurations, which later shows as mask 15.
        for (std::uint8_t slot = 0; slot < kPowerGridAiDeployableSlots; ++slot) {
            PowerGridAiDeployableRecord d;
            d.team = slot < 18 ? PowerGridAiTeamCode::A : PowerGridAiTeamCode::B;
            d.phase = 2;
            d.configuration = slot % 4;
            d.target.kind = 1;
            d.fire_sequence = 1;
            deployables[slot] = d;
        }
    }

    // A key of 0 means "use the next free key", so an event with a real key of 0 cannot be made
    // here. The second field grows with the list, which keeps events of one key apart and in
    // order.
    void add_event(std::uint8_t kind, PowerGridAiTeamCode team, std::uint64_t key = 0) {
        const std::uint64_t at = key != 0 ? key : next_key++;
        events.push_back({at, events.size() + 1, kind, team, std::nullopt, 0});
    }

    // Starts above the keys 5 and 6 that the cursor test passes by hand. Explicit keys do not
    // advance it.
    std::uint64_t next_key = 10;
};

// A final check as a reader sets it: bots that did not all update fail code 0, bots that did not
// all move code 1, and `extra` adds its codes to every record.
class MovedCheck final : public PowerGridAiFinalCheck {
  public:
    // Returns one bit per failing code, so several failures can be reported at once. With `extra`
    // at zero, 24 updated and 24 moved bots give mask 0, which lets the final checkpoint through.
    std::uint32_t failing(const PowerGridAiCheckpoint& c) const override {
        ++calls;
        std::uint32_t mask = extra;
        if (c.updated_bots != 24) mask |= 1U << 0;
        if (c.moved_bots != 24) mask |= 1U << 1;
        return mask;
    }
    std::string_view text(std::uint8_t code) const override {
        switch (code) {
            case 1:
                return "not every production bot moved under its own command";
            case 3:
                return "code three";
            default:
                return "another code";
        }
    }
    std::uint32_t extra = 0;
    // Mutable because `failing` is const. Tests read it to prove how often the recorder asked.
    mutable int calls = 0;
};

// Empties the queue, oldest item first. The queue has room for two items, so long runs have to
// call this as they go.
std::vector<PowerGridAiEvidence> drain(PowerGridAiRecorder& recorder) {
    std::vector<PowerGridAiEvidence> items;
    while (auto item = recorder.take())
        items.push_back(*item);
    return items;
}

// Starts the recorder on the source and drains the start record.
void start(PowerGridAiRecorder& recorder, RecorderSource& source) {
    // The start uses fixed tick 1, which is why the tests pass `1 + t` for observed tick t. ASSERT
    // leaves only this helper, so a calling test would carry on after a failure here.
    ASSERT_TRUE(recorder.observe(source, 1));
    ASSERT_TRUE(recorder.started());
    const auto items = drain(recorder);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, PowerGridAiEvidence::Kind::Started);
}

TEST(PowerGridAiRecorder, StartWaitsForEveryBotInPlayAndPushesTheStartRecord) {
    RecorderSource source;
    PowerGridAiRecorder recorder(source.seed, 1200);
    // Each entry breaks one start condition. All of them mean "not yet" and not an error,
    // including a ship that is missing altogether.
    const std::vector<std::function<void(RecorderSource&)>> delays = {
        [](RecorderSource& s) { s.record.pilots = 23; },
        [](RecorderSource& s) { s.per_team = 11; },
        [](RecorderSource& s) { s.unowned_slot = 17; },
        [](RecorderSource& s) { s.ships[4]->active = false; },
        [](RecorderSource& s) { s.ships[23].reset(); },
    };
    // One recorder sees all the waiting sources in turn, so this also shows that a delayed start
    // leaves nothing behind that would spoil the real one.
    for (const auto& delay : delays) {
        RecorderSource waiting;
        delay(waiting);
        ASSERT_TRUE(recorder.observe(waiting, 1));
        EXPECT_FALSE(recorder.started());
        EXPECT_EQ(recorder.queued(), 0u);
    }
    ASSERT_TRUE(recorder.observe(source, 2));
    EXPECT_TRUE(recorder.started());
    EXPECT_EQ(recorder.observed_ticks(), 0u);  // the start tick counts nothing else
    const auto started = recorder.take();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->started.seed, source.seed);
    EXPECT_EQ(started->started.run_length, 1200u);
    EXPECT_EQ(started->started.team_a_players, 12);
    EXPECT_EQ(started->started.team_b_players, 12);
}

TEST(PowerGridAiRecorder, MissingPilotAtTheStartIsAnErrorWithItsIndex) {
    RecorderSource source;
    // Unlike a missing ship, which merely delays the start, a missing pilot is reported at once
    // with its slot.
    source.pilots[9].reset();
    PowerGridAiRecorder recorder(source.seed, 1200);
    const auto failed = recorder.observe(source, 1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "power-grid AI pilot 9 is missing");
    EXPECT_FALSE(recorder.started());
}

TEST(PowerGridAiRecorder, RunLengthsGiveTheirCheckpointsAndOnlyTheFinalOneIsChecked) {
    // With a checkpoint every 600 ticks, 1200 ticks give 1200 / 600 = 2 checkpoints and 7200 give
    // 12.
    for (const auto& [run_length, checkpoints] : {std::pair{1200u, 2u}, std::pair{7200u, 12u}}) {
        RecorderSource source;
        PowerGridAiRecorder recorder(source.seed, run_length);
        const MovedCheck check;
        // The recorder is given the check's address, so the check has to stay alive until the
        // final checkpoint has been observed.
        recorder.set_final_check(&check);
        start(recorder, source);
        source.make_organic();
        std::vector<PowerGridAiCheckpoint> taken;
        for (std::uint32_t t = 1; t <= run_length; ++t) {
            source.tick();
            const auto observed = recorder.observe(source, 1 + t);
            ASSERT_TRUE(observed) << observed.error().message() << " at " << t;
            // Drained on every tick because twelve checkpoints would not fit in a queue of two.
            for (const auto& item : drain(recorder))
                taken.push_back(item.checkpoint);
        }
        ASSERT_EQ(taken.size(), checkpoints);
        for (std::size_t i = 0; i < taken.size(); ++i) {
            EXPECT_EQ(taken[i].tick, 600u * (i + 1));
            // The start used up fixed tick 1 without being counted, so the first checkpoint, at
            // observed tick 600, completes fixed tick 601.
            EXPECT_EQ(taken[i].completed_fixed_tick, 1u + 600u * (i + 1));
            EXPECT_EQ(taken[i].is_final, i + 1 == checkpoints);
        }
        // One call for either run length shows that the earlier checkpoints are queued without
        // consulting the check.
        EXPECT_EQ(check.calls, 1);
        EXPECT_TRUE(recorder.finished());
        ASSERT_TRUE(recorder.final_measure());
        EXPECT_EQ(recorder.final_measure()->failing_gates, 0u);
        // Nothing more is observed once finished.
        source.tick();
        ASSERT_TRUE(recorder.observe(source, 1 + run_length + 1));
        EXPECT_EQ(recorder.observed_ticks(), run_length);
        EXPECT_EQ(recorder.queued(), 0u);
    }
}

TEST(PowerGridAiRecorder, CheckpointCountsDeltasRowsAndDigests) {
    RecorderSource source;
    // Everything set from here to the start becomes a baseline, and the checkpoint reports the
    // growth beyond it. Launches going from 10 to 25 must come out as 15, not 25.
    source.weapons.plasma_launches = 10;
    source.weapons.plasma_impacts = 7;
    source.weapons.guided_detonations = 2;
    source.weapons.combat_eliminations = 1;
    source.pilots[3]->running[place(kStuckRecoveries)] = 9;
    source.pilots[4]->attack_retreat_energy_milli = 800;
    PowerGridAiRecorder recorder(source.seed, 1200);
    start(recorder, source);
    source.make_organic();
    source.weapons.plasma_launches = 25;
    source.weapons.plasma_impacts = 5;  // below its baseline: floored at 0
    source.weapons.guided_detonations = 6;
    source.weapons.combat_eliminations = 2;
    // Larger than 16 bits can hold, so both projectile figures must stop at 65535 instead of
    // wrapping to 4464.
    source.weapons.live_projectiles = 70000;
    // Two events of kind 1 stand for eliminations and one of kind 2 for a respawn.
    source.add_event(1, PowerGridAiTeamCode::A);
    source.add_event(1, PowerGridAiTeamCode::B);
    source.add_event(2, PowerGridAiTeamCode::B);
    source.pilots[3]->running[place(kStuckRecoveries)] = 12;
    source.pilots[5]->running[place(kMaximumUnexplainedStationaryTicks)] = 77;
    source.pilots[4]->attack_retreat_energy_milli = 300;  // below its baseline: takes part
    source.pilots[6]->attack_retreat_energy_milli = 500;  // baseline 0: takes part
    // Pilot 7 drops from 100 to 99 and then gains 600, ending at 699. Less the baseline of 100
    // that is 599, the lowest count of all the bots.
    source.pilots[7]->controller_updates -= 1;            // never counts below 0
    // Capture progress is credited to the team in the third field, not to the one in the first.
    // Team B thus gets 300 of 600 ticks, or 500 permille, while 90000 ticks would give team A
    // 150000 and is capped at 1000.
    source.hangars[0] = {PowerGridAiTeamCode::A, 1, PowerGridAiTeamCode::B, 300};
    source.hangars[1] = {PowerGridAiTeamCode::B, 1, PowerGridAiTeamCode::A, 90000};
    // Stops one tick short, so the empty queue afterwards proves that nothing is pushed before
    // observed tick 600.
    for (std::uint32_t t = 1; t < 600; ++t) {
        source.tick();
        ASSERT_TRUE(recorder.observe(source, 1 + t));
    }
    EXPECT_EQ(recorder.queued(), 0u);
    source.tick();
    ASSERT_TRUE(recorder.observe(source, 601));
    const auto item = recorder.take();
    ASSERT_TRUE(item);
    ASSERT_EQ(item->kind, PowerGridAiEvidence::Kind::Checkpoint);
    const PowerGridAiCheckpoint& c = item->checkpoint;
    EXPECT_FALSE(c.is_final);
    EXPECT_EQ(c.plasma_launches, 15u);
    // Impacts fell from 7 to 5 and add 0, while detonations rose from 2 to 6 and add 4. Flooring
    // the sum instead of each part would give 2.
    EXPECT_EQ(c.projectile_hits, 4u);
    // Deaths take the larger of two sources: two elimination events against 2 - 1 = 1 from the
    // weapon counts. They are not added together.
    EXPECT_EQ(c.deaths, 2u);  // the two elimination events beat one combat elimination
    EXPECT_EQ(c.respawns, 1u);
    // 12 less the baseline of 9. The other pilots' recoveries stay at 0, so the total is 3.
    EXPECT_EQ(c.counters[kStuckRecoveries], 3u);
    EXPECT_EQ(c.counters[kMaximumUnexplainedStationaryTicks], 77u);
    EXPECT_EQ(c.counters[kAttackBudgetEvaluations], 24u);
    // The lowest of the energies that take part, 300 and 500. Pilots whose value is still 0 and
    // unchanged are left out, or the minimum would be 0.
    EXPECT_EQ(c.minimum_attack_retreat_energy_milli, 300u);
    EXPECT_EQ(c.updated_bots, 24u);
    EXPECT_EQ(c.min_updates, 599u);  // pilot 7 lost one
    EXPECT_EQ(c.min_movement_ticks, 600u);
    EXPECT_EQ(c.moved_bots, 24u);  // 6 units is 36 squared units
    EXPECT_EQ(c.team_a.constructions, 1u);
    EXPECT_EQ(c.team_b.sockets_destroyed, 1u);
    EXPECT_EQ(c.team_b.maximum_capture_permille, 500u);  // 300 * 1000 / 600
    EXPECT_EQ(c.team_a.maximum_capture_permille, 1000u);
    // Each of the team's 12 pilots gained one acquisition.
    EXPECT_EQ(c.team_a.target_acquisitions, 12u);
    // Among slots 0 to 11 the remainder 1 falls on 1, 4, 7 and 10, and the other half of the slots
    // holds four as well.
    EXPECT_EQ(c.team_a.raider_target_acquisitions, 4u);  // roles p % 3 == 1
    EXPECT_EQ(c.team_a.objective_mask, 0x15u);
    EXPECT_EQ(c.team_a.director_plans, 3u);
    EXPECT_EQ(c.team_b.director_assignments, 5u);
    EXPECT_EQ(c.peak_projectiles, 65535u);
    EXPECT_EQ(c.active_projectiles, 65535u);
    EXPECT_EQ(c.pool_capacity, 196u);
    EXPECT_EQ(c.strategic_tick, source.header.tick);
    EXPECT_EQ(c.deployables.active_high_water, 36u);
    EXPECT_EQ(c.deployables.target_candidate_high_water, 864u);
    // Configurations 0 to 3 set one bit each: 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(c.deployables.configuration_mask, 15u);
    const PowerGridAiBotRow& row = c.bot_rows[2];
    EXPECT_EQ(row.player_slot, 2u);
    EXPECT_EQ(row.mission_ordinal, 2u);  // the cut bit
    EXPECT_EQ(row.mission_target, 42);
    EXPECT_EQ(row.fleet_energy, 1002u);
    EXPECT_EQ(row.valid_fire_opportunity_ticks, 3u);
    EXPECT_EQ(row.primary_fire_request_ticks, 4u);
    EXPECT_EQ(c.bot_rows[1].mission_ordinal, 8u);
    // Rows 1, 4 and 5 cover the three values of the decision: 1, 0 and -1.
    EXPECT_EQ(c.bot_rows[1].structure_attack_decision, 1);
    EXPECT_EQ(c.bot_rows[4].structure_attack_decision, 0);
    EXPECT_EQ(c.bot_rows[5].structure_attack_decision, -1);

    // The digests are the hash's over the record that was pushed.
    const auto expected =
        checkpoint_hash::hash(source, source.seed, 1200, 600, c, c.deployables, c.bot_rows);
    ASSERT_TRUE(expected);
    EXPECT_EQ(c.base_state_hash, expected->base_state_hash);
    EXPECT_EQ(c.state_hash, expected->state_hash);
}

TEST(PowerGridAiRecorder, EventCursorCountsOnlyEventsAfterTheStart) {
    RecorderSource source;
    source.add_event(3, PowerGridAiTeamCode::A, 5);  // before the start: never counted
    source.add_event(3, PowerGridAiTeamCode::A, 5);
    PowerGridAiRecorder recorder(source.seed, 1200);
    start(recorder, source);
    // Two events with key 5 were there before the start, so a cursor that remembered the key alone
    // would drop this one. It has to know how far into the key it has read.
    source.add_event(3, PowerGridAiTeamCode::A, 5);     // a late third event of the key counts
    source.add_event(3, PowerGridAiTeamCode::None, 6);  // no team: skipped
    source.add_event(4, PowerGridAiTeamCode::B, 6);     // an ignored kind
    source.add_event(15, PowerGridAiTeamCode::B, 6);
    source.tick();
    ASSERT_TRUE(recorder.observe(source, 2));
    // Index 0 is team A and index 1 team B. Kind 3 has counted as a construction and kind 15 as a
    // capture start.
    EXPECT_EQ(recorder.team_evidence()[0].constructions, 1u);
    EXPECT_EQ(recorder.team_evidence()[1].capture_starts, 1u);
    // Key 6 has been read before, yet this new event must count once, and the events already
    // counted must not be counted again.
    source.add_event(9, PowerGridAiTeamCode::B, 6);
    source.tick();
    ASSERT_TRUE(recorder.observe(source, 3));
    EXPECT_EQ(recorder.team_evidence()[0].constructions, 1u);
    EXPECT_EQ(recorder.team_evidence()[1].socket_damage, 1u);
    EXPECT_EQ(recorder.team_evidence()[1].capture_starts, 1u);
}

TEST(PowerGridAiRecorder, UnmovedBotFailsTheFinalCheckAndIsNotPushed) {
    RecorderSource source;
    PowerGridAiRecorder recorder(source.seed, 600);
    const MovedCheck check;
    recorder.set_final_check(&check);
    start(recorder, source);
    source.make_organic();
    for (std::uint32_t t = 1; t < 600; ++t) {
        // 600 steps of 0.0033 make 1.98 units, or about 3.92 squared, just short of the 4 squared
        // units a moved bot needs.
        source.tick(0.0033F);  // under 2 units in 600 ticks
        ASSERT_TRUE(recorder.observe(source, 1 + t));
    }
    source.tick(0.0033F);
    // With a run length of 600 the first checkpoint is also the final one, so the check's refusal
    // comes back from this call.
    const auto failed = recorder.observe(source, 601);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, K::GateFailed);
    EXPECT_EQ(failed.error().gate, 1u);
    EXPECT_EQ(failed.error().message(), "not every production bot moved under its own command");
    // A refused final checkpoint neither finishes the recorder nor reaches the queue, so a reader
    // of the evidence never sees it.
    EXPECT_FALSE(recorder.finished());
    EXPECT_EQ(recorder.queued(), 0u);
}

TEST(PowerGridAiRecorder, NanDisplacementKeepsTheLargestSoFar) {
    RecorderSource source;
    PowerGridAiRecorder recorder(source.seed, 1200);
    start(recorder, source);
    // Three units along x from the start position give a squared displacement of 9.
    source.ships[0]->position[0] = 3.0F;
    ASSERT_TRUE(recorder.observe(source, 2));
    EXPECT_EQ(recorder.maximum_displacement(0), 9.0F);
    // One NaN coordinate turns the whole squared distance into NaN. The largest value so far has
    // to survive that, or a single bad reading would erase the proof that the bot moved.
    source.ships[0]->position[2] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(recorder.observe(source, 3));
    EXPECT_EQ(recorder.maximum_displacement(0), 9.0F);
}

TEST(PowerGridAiRecorder, CheckpointErrorsNameThePilotOrSlot) {
    struct Case {
        const char* name;
        std::function<void(RecorderSource&)> apply;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"pilot", [](RecorderSource& s) { s.pilots[11].reset(); },
         "power-grid AI pilot 11 is missing"},
        {"ship", [](RecorderSource& s) { s.ships[5].reset(); },
         "power-grid AI physical ship 5 is missing"},
        {"fleet", [](RecorderSource& s) { s.shipless_slot = 14; },
         "power-grid AI pilot 14 is missing"},
    };
    for (const Case& c : cases) {
        RecorderSource source;
        PowerGridAiRecorder recorder(source.seed, 1200);
        start(recorder, source);
        // The source stands still here, since movement has no bearing on these errors and an
        // intermediate checkpoint is not checked.
        for (std::uint32_t t = 1; t < 600; ++t)
            ASSERT_TRUE(recorder.observe(source, 1 + t));
        // The source stays whole until the 600th observation, so the error comes on the tick that
        // builds the checkpoint. A slot without a fleet ship is reported with the same text as a
        // missing pilot.
        c.apply(source);
        const auto failed = recorder.observe(source, 601);
        ASSERT_FALSE(failed) << c.name;
        EXPECT_EQ(failed.error().message(), c.message) << c.name;
    }
}

TEST(PowerGridAiRecorder, QueueHoldsTwoItemsInOrder) {
    PowerGridAiRecorder recorder(1, 600);
    EXPECT_FALSE(recorder.take());
    for (std::uint32_t i = 0; i < 2; ++i) {
        PowerGridAiEvidence item;
        item.started.run_length = i;
        ASSERT_TRUE(recorder.push(item));
    }
    // The third push is refused with an error, and neither waiting item is dropped or overwritten:
    // the takes below still give 0 and then 1.
    const auto full = recorder.push(PowerGridAiEvidence{});
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(), "power-grid AI evidence queue capacity was exceeded");
    EXPECT_EQ(recorder.take()->started.run_length, 0u);
    // Taking one item frees its place at once, so this push succeeds while the item marked 1 is
    // still waiting.
    ASSERT_TRUE(recorder.push(PowerGridAiEvidence{}));
    EXPECT_EQ(recorder.take()->started.run_length, 1u);
    EXPECT_TRUE(recorder.take());
    EXPECT_FALSE(recorder.take());
}

TEST(PowerGridAiRecorder, AFailedFinalCheckStillLeavesItsMeasure) {
    RecorderSource source;
    PowerGridAiRecorder recorder(source.seed, 600);
    const MovedCheck check;
    recorder.set_final_check(&check);
    start(recorder, source);
    source.make_organic();
    for (std::uint32_t t = 1; t < 600; ++t) {
        source.tick(0.0033F);
        ASSERT_TRUE(recorder.observe(source, 1 + t));
    }
    EXPECT_FALSE(recorder.final_measure()) << "only the final checkpoint is measured";
    source.tick(0.0033F);
    ASSERT_FALSE(recorder.observe(source, 601));
    // The measure is stored before the refusal is returned, so a failed run can still be examined
    // afterwards.
    const auto& measure = recorder.final_measure();
    ASSERT_TRUE(measure);
    // Bit 1 is the code for bots that did not move. All 24 did update, so bit 0 is not what
    // refused.
    EXPECT_NE(measure->failing_gates & (1u << 1), 0u);
    EXPECT_EQ(measure->updated_bots, 24);
    EXPECT_LT(measure->min_displacement_squared, 4.0F);
}

// Of several failing codes the lowest is the refusal, with the check's text for it; the measure
// keeps them all.
TEST(PowerGridAiRecorder, TheLowestFailingCodeOfTheCheckRefusesTheFinalCheckpoint) {
    RecorderSource source;
    PowerGridAiRecorder recorder(source.seed, 600);
    MovedCheck check;
    // The default step moves every bot far enough, so codes 0 and 1 stay clear and 3 and 19 are
    // the ones left. The lower, 3, has to become the refusal.
    check.extra = (1U << 3) | (1U << 19);
    recorder.set_final_check(&check);
    start(recorder, source);
    source.make_organic();
    for (std::uint32_t t = 1; t < 600; ++t) {
        source.tick();
        ASSERT_TRUE(recorder.observe(source, 1 + t));
    }
    source.tick();
    const auto failed = recorder.observe(source, 601);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, K::GateFailed);
    EXPECT_EQ(failed.error().gate, 3u);
    EXPECT_EQ(failed.error().message(), "code three");
    ASSERT_TRUE(recorder.final_measure());
    EXPECT_EQ(recorder.final_measure()->failing_gates, (1U << 3) | (1U << 19));
    EXPECT_FALSE(recorder.finished());
    EXPECT_EQ(recorder.queued(), 0u);
}

// Without a check the final checkpoint is only recorded: pushed, measured with no failing code,
// and the recorder finished, whatever the bots did.
TEST(PowerGridAiRecorder, WithoutACheckTheFinalCheckpointIsPushed) {
    RecorderSource source;
    PowerGridAiRecorder recorder(source.seed, 600);
    EXPECT_EQ(recorder.final_check(), nullptr);
    start(recorder, source);
    for (std::uint32_t t = 1; t <= 600; ++t) {
        source.tick(0.0033F);  // under 2 units in 600 ticks
        ASSERT_TRUE(recorder.observe(source, 1 + t));
    }
    const auto items = drain(recorder);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].checkpoint.is_final);
    // The same short movement that a check would refuse is recorded here as it is, with no effect
    // on the outcome.
    EXPECT_LT(items[0].checkpoint.moved_bots, 24u);
    ASSERT_TRUE(recorder.final_measure());
    EXPECT_EQ(recorder.final_measure()->failing_gates, 0u);
    EXPECT_TRUE(recorder.finished());
}

TEST(PowerGridAiRecorderErrors, MessagesCarryTheirValues) {
    PowerGridAiRecorderError seed = PowerGridAiRecorderError::of(K::SeedMismatch);
    // `expected` holds the seed that was asked for and `actual` the one the bots run on, in the
    // order the message prints them.
    seed.expected = 24024;
    seed.actual = 7;
    EXPECT_EQ(seed.message(), "power-grid AI seed 24024 does not match bot authority seed 7");
    PowerGridAiRecorderError length = PowerGridAiRecorderError::of(K::RunLength);
    // 1500 / 600 is 2.5, so this length would end between two checkpoints.
    length.expected = 1500;
    EXPECT_EQ(length.message(),
              "power-grid AI duration 1500 ticks is outside the registered 600-tick cadence");
    EXPECT_EQ(PowerGridAiRecorderError::of(K::Roster).message(),
              "power-grid AI acceptance requires 12 bot-owned players per team");
}

}  // namespace

namespace {

TEST(PowerGridAiObservation, OnlyAFullTickWithRecorderAndSourceObserves) {
    RecorderSource source;
    PowerGridAiRecorder recorder(source.seed, 1200);
    using drav_runtime::runtime_update::observe_power_grid_ai;
    using drav_runtime::runtime_update::PowerGridAiObservation;
    // In turn the tick is not full, the source is null and the recorder is null. Each case is a
    // quiet success that observes nothing, so the caller needs no checks of its own.
    ASSERT_TRUE(observe_power_grid_ai(PowerGridAiObservation{&recorder, &source, 1, false}));
    ASSERT_TRUE(observe_power_grid_ai(PowerGridAiObservation{&recorder, nullptr, 1, true}));
    ASSERT_TRUE(observe_power_grid_ai(PowerGridAiObservation{nullptr, &source, 1, true}));
    EXPECT_FALSE(recorder.started());
    ASSERT_TRUE(observe_power_grid_ai(PowerGridAiObservation{&recorder, &source, 1, true}));
    EXPECT_TRUE(recorder.started());
    // The pilot is lost right after the start, so the error comes from an ordinary tick, long
    // before a checkpoint is due, and is passed on unchanged.
    source.pilots[2].reset();
    const auto failed = observe_power_grid_ai(PowerGridAiObservation{&recorder, &source, 2, true});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, K::PilotMissing);
}

}  // namespace

}  // namespace power_grid_ai_recorder_test
