// The power-grid AI publisher on synthetic evidence: its lines (key order checked by
// game/scenarios/oracles/pg_ai_lines.py), the three gates, the pending and deferred rings, the exit
// request and the shutdown flush; the run installed on a hosted server prepared for it, its state
// lines and its armed line.

#include "drav_scenario_hooks/power_grid_ai_run.h"
#include "drav_scenario_hooks/power_grid_ai_gates.h"

#include "drav_test/python.h"
#include "rendered_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace power_grid_ai_publisher_test {

namespace {

using namespace drav_scenario_hooks::power_grid_ai;
using drav_runtime::PowerGridAiCheckpoint;
using drav_runtime::PowerGridAiEvidence;

// Owns copies of the record's strings, so a test can read the lines after the write call has
// returned.
struct Written {
    std::uint32_t level;
    std::string category;
    std::string message;
};

struct RecordingLog final : drav_host_api::LogSink {
    std::vector<Written> lines;
    // Counts calls from 0, so -1 matches none of them and the log accepts everything by default.
    int refuse_at = -1;  // the host refuses the write of this call, once
    int calls = 0;
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override {
        // The counter moves on even when the call is refused, so just one write fails. With
        // refuse_at = 1, call 0 is stored, call 1 is refused and call 2 is stored again, which
        // lets a failure line written after the refusal be seen.
        if (calls++ == refuse_at)
            return std::unexpected(drav_host_api::HostLogError::host_rejected(-4));
        lines.push_back({record.level, std::string(record.category.as_str()),
                         std::string(record.message.as_str())});
        return {};
    }
};

// Counts a request before answering it, so a refused exit is still visible in requests.
struct Host final : PowerGridAiExitRequester {
    bool accept = true;
    int requests = 0;
    bool request_exit() override {
        ++requests;
        return accept;
    }
};

// Hands out evidence first in, first out, and returns nullopt when empty, which is how the tests
// step a publisher through a frame with no new evidence.
struct Queue final : PowerGridAiEvidenceSource {
    std::deque<PowerGridAiEvidence> items;
    std::optional<PowerGridAiEvidence> take() override {
        if (items.empty()) return std::nullopt;
        PowerGridAiEvidence item = items.front();
        items.pop_front();
        return item;
    }
};

// The numbers here are matched to the ledger fixtures below: 40 plasma launches need at least 40
// plasma cues, and 4 active deployables need 4 published ones with their meshes. Change one side
// and the completion gates fail.
PowerGridAiCheckpoint checkpoint_at(std::uint32_t tick, bool final) {
    PowerGridAiCheckpoint c;
    c.tick = tick;
    c.is_final = final;
    c.updated_bots = 24;
    c.moved_bots = 24;
    c.completed_fixed_tick = tick + 3;
    c.strategic_tick = tick;
    c.plasma_launches = 40;
    c.deployables.active_high_water = 4;
    c.team_a.director_cut_target = 17;
    c.base_state_hash.fill(0xAB);
    // The fill byte is the checkpoint's index at 600 ticks each, so hashes differ between
    // checkpoints: tick 7200 gives 12, printed as 0c.
    c.state_hash.fill(static_cast<std::uint8_t>(tick / 600));
    for (std::uint8_t p = 0; p < 24; ++p) {
        auto& r = c.bot_rows[p];
        r.player_slot = p;
        // Slot 3 has the target -1 while the other slots have twice their slot number, so the rows
        // include a negative target.
        r.mission_target = p == 3 ? -1 : p * 2;
        // The subtraction is done in int before the cast, so the values cycle through -1 to 3:
        // slot 0 gives -1, slot 1 gives 0 and slot 4 gives 3.
        r.structure_attack_decision = static_cast<std::int8_t>(p % 5 - 1);
        r.lane_reached = static_cast<std::uint8_t>(p % 2);
        r.fleet_energy = 1000U * p;
        r.fleet_position = {1.5F, -0.25F, static_cast<float>(p) * 10.0F};
    }
    return c;
}

PowerGridAiEvidence checkpoint_item(std::uint32_t tick, bool final) {
    PowerGridAiEvidence e;
    e.kind = PowerGridAiEvidence::Kind::Checkpoint;
    e.checkpoint = checkpoint_at(tick, final);
    return e;
}

// The capacities are left at their defaults, which the gate compares with fixed values; the
// failure table below changes the frame capacity to 511 and is refused for it.
PowerGridAiAudioLedger passing_audio() {
    PowerGridAiAudioLedger a;
    a.observed_frames = 100;
    a.cue_attempts = a.cue_admissions = 70;
    // Both plasma counts stand above the checkpoint's 40 launches with room to spare; the tests
    // lower them to 39 to make one cue missing.
    a.plasma_cue_attempts = 45;
    a.plasma_cue_admissions = 44;
    // Attempts split fully into admissions and suppressions: 9 = 6 + 3.
    a.semantic_attempts = 9;
    a.semantic_admissions = 6;
    a.semantic_suppressions = 3;
    a.frame_sources_high_water = 200;
    return a;
}

PowerGridAiPresentationLedger passing_presentation() {
    PowerGridAiPresentationLedger p;
    p.observed_frames = 100;
    p.mesh_high_water = 900;
    p.ui_paint_high_water = 300;
    p.deployable_high_water = 4;
    // Four deployables at 11 meshes each make 44, and the gate expects exactly that product: 43 is
    // refused in the failure table.
    p.deployable_mesh_high_water = 44;
    p.visible_deployable_mesh_high_water = 12;
    return p;
}

// Gives the publisher the network evidence its completion needs. The deployable count must equal
// the final checkpoint's active high water, which is 4 in these fixtures, or the parity check
// fails.
void feed_network(PowerGridAiPublisher& publisher, std::uint64_t deployables) {
    publisher.observe_strategic_network(deployables, 3000, 4);
    publisher.observe_local_event(400, 3);
}

// Gives the lines to the Python checker and returns what it printed. A non-zero status is recorded
// as a test failure with both output streams, but the text is still returned for the caller to
// compare.
std::string oracle(const std::string& lines) {
    const auto result = drav_test::run_python(
        drav_test::source_path("game/scenarios/oracles/pg_ai_lines.py"), {}, lines);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    return result.out;
}

TEST(PowerGridAiPublisher, LinesFollowTheirKeyOrder) {
    const PowerGridAiCheckpoint c = checkpoint_at(7200, true);
    const std::string checkpoint = format::checkpoint(c);
    PowerGridAiNetworkEvidence network;
    const std::string complete =
        format::complete(c, passing_audio(), passing_presentation(), network);
    // One checker run takes both lines, so the checkpoint and complete key orders are covered
    // together.
    EXPECT_EQ(oracle(checkpoint + "\n" + complete + "\n"), "ok\n");
    // Coordinates are printed with three decimals. The third one is ten times the slot, so slot 1
    // shows 10.000.
    EXPECT_NE(checkpoint.find(" botPositionRows=0:1.500:-0.250:0.000,1:1.500:-0.250:10.000,"),
              std::string::npos);
    // Slot 0 carries target 0, decision -1, lane 0 and energy 0; slot 1 carries target 2, decision
    // 0, lane 1 and energy 1000, as checkpoint_at filled them.
    EXPECT_NE(checkpoint.find(" botAttackRows=0:8:0:-1:0:0:0:0,1:8:2:0:1:0:0:1000,"),
              std::string::npos);
    // Team B's target was never set, so -1 is what the line shows for no cut target.
    EXPECT_NE(checkpoint.find(" teamADirectorCutTarget=17 teamBDirectorCutTarget=-1 "),
              std::string::npos);
    EXPECT_NE(complete.find(" audioAvailable=1 "), std::string::npos);
    EXPECT_NE(complete.find(" presentationAvailable=1 "), std::string::npos);
    EXPECT_NE(complete.find(" networkBudgetAvailable=1 "), std::string::npos);
    // Without ledgers the line keeps all its keys and prints the availability flags and values as
    // 0, so a reader of the key order needs no second layout.
    const std::string bare = format::complete(c, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(oracle(bare + "\n"), "ok\n");
    EXPECT_NE(bare.find(" audioAvailable=0 audioObservedFrames=0 audioFrameCapacity=0 "),
              std::string::npos);
    // The oracle is not blind: a swapped pair of keys is a fault.
    std::string swapped = checkpoint;
    // The replacement is also 11 characters long, so the rest of the line stays in place and one
    // misspelled key is the only fault in the order. The checker must answer with status 1.
    swapped.replace(swapped.find(" movedBots="), 11, " mvedBots=X");
    const auto result = drav_test::run_python(
        drav_test::source_path("game/scenarios/oracles/pg_ai_lines.py"), {}, swapped + "\n");
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_EQ(
        format::sample(c),
        "[power-grid-ai] sample tick=7200 stateHash=0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c"
        "0c0c0c0c0c0c0c0c0c0c");
}

TEST(PowerGridAiPublisher, ArmedLine) {
    drav_runtime::PowerGridAiStarted started{24024, 1200, 12, 12};
    EXPECT_EQ(format::armed(started, "rift-crucible"),
              "[power-grid-ai] armed scenario=power-grid-ai-v2 seed=24024 arena=rift-crucible "
              "ticks=1200 teamA=12 teamB=12 bots=24 controllerMode=production organic=1 "
              "interventions=0");
    // The teams add up to 300, but the printed bot count stops at 255 instead of wrapping round to
    // 44.
    started.team_a_players = 200;
    started.team_b_players = 100;
    EXPECT_NE(format::armed(started, "x").find(" bots=255 "), std::string::npos);

    PowerGridAiPublisher publisher(24024, 1200);
    RecordingLog log;
    PowerGridAiEvidence item;
    item.started = {24024, 1200, 12, 12};
    // The armed line goes to the log at once, while checkpoint, sample and complete lines are held
    // back until a flush.
    ASSERT_TRUE(publisher.receive(item, "rift-crucible", log));
    ASSERT_EQ(log.lines.size(), 1U);
    EXPECT_EQ(log.lines[0].category, "power-grid-ai");
    EXPECT_EQ(log.lines[0].level, 1U);
    // The arena name is part of the armed line, so its absence is an error and no line with an
    // empty name is written.
    EXPECT_EQ(publisher.receive(item, std::nullopt, log).error().message(),
              "power-grid AI arena identity is missing");
}

// A whole run of `checkpoints` checkpoints, one update per checkpoint and three between; after
// the final checkpoint the application delivers its ledgers every frame.
void run(PowerGridAiPublisher& publisher, RecordingLog& log, Host& host, int checkpoints) {
    // A failed ASSERT in this helper ends the helper alone; the calling test goes on to its own
    // checks.
    Queue queue;
    for (int k = 1; k <= checkpoints; ++k) {
        queue.items.push_back(checkpoint_item(600U * k, k == checkpoints));
        ASSERT_TRUE(publisher.update(queue, "rift-crucible", log, host)) << k;
        // The extra updates let the checkpoint's pending lines move to the deferred ring. They
        // must be gone before the next checkpoint arrives, because a checkpoint that finds a
        // pending row fails.
        for (int frame = 0; frame < 3; ++frame) {
            // Ledgers are delivered only after the final checkpoint, since receiving it clears any
            // given before. Three frames give the three audio ledgers that completion waits for.
            if (k == checkpoints) {
                publisher.set_audio_ledger(passing_audio());
                publisher.set_presentation_ledger(passing_presentation());
            }
            ASSERT_TRUE(publisher.update(queue, "rift-crucible", log, host)) << k;
        }
    }
}

TEST(PowerGridAiPublisher, AWholeRunDefersItsTwentyFourLinesInOrderAndLaterUpdatesPass) {
    PowerGridAiPublisher publisher(24024, 7200);
    feed_network(publisher, 4);
    RecordingLog log;
    Host host;
    run(publisher, log, host, 12);
    const auto& lines = publisher.deferred_lines();
    ASSERT_EQ(lines.size(), 24U);
    for (int k = 1; k <= 11; ++k) {
        // Checkpoint k takes index 2(k - 1) and its sample the next one: k = 1 fills 0 and 1, k =
        // 11 fills 20 and 21.
        EXPECT_TRUE(lines[2 * (k - 1)].starts_with(
            "[power-grid-ai] checkpoint schema=power-grid-ai-authoritative-v17 tick=" +
            std::to_string(600 * k) + " final=0 "));
        EXPECT_TRUE(lines[2 * (k - 1) + 1].starts_with(
            "[power-grid-ai] sample tick=" + std::to_string(600 * k) + " "));
    }
    // The final checkpoint has no sample line. The complete line follows it directly, which makes
    // 11 * 2 + 2 = 24 lines.
    EXPECT_TRUE(lines[22].find(" tick=7200 final=1 ") != std::string::npos);
    EXPECT_TRUE(lines[23].starts_with("[power-grid-ai] complete tick=7200 "));
    EXPECT_EQ(host.requests, 1);
    EXPECT_TRUE(log.lines.empty());
    Queue none;
    // Updates after completion must succeed without adding a second complete line.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(publisher.update(none, "rift-crucible", log, host));
    EXPECT_EQ(publisher.deferred_lines().size(), 24U);

    // The lines above are a reference into the publisher, and the flush empties that ring, so a
    // copy is taken first for the comparison.
    const std::vector<std::string> deferred = lines;
    publisher.flush(log);
    ASSERT_EQ(log.lines.size(), 24U);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(log.lines[i].message, deferred[i]);
        EXPECT_EQ(log.lines[i].level, 1U);
    }
    EXPECT_TRUE(publisher.deferred_lines().empty());
}

TEST(PowerGridAiPublisher, CompletionWaitsForTheThirdAudioLedgerDeliveredAfterTheFinalCheckpoint) {
    PowerGridAiPublisher publisher(1, 1200);
    feed_network(publisher, 4);
    // These ledgers come before the final checkpoint and would pass the gates. They must not
    // count, because they cannot include the final tick.
    publisher.set_audio_ledger(passing_audio());
    publisher.set_presentation_ledger(passing_presentation());
    RecordingLog log;
    Host host;
    Queue queue;
    queue.items.push_back(checkpoint_item(1200, true));
    ASSERT_TRUE(publisher.update(queue, "a", log, host));
    // Four updates are more than the number of deliveries needed, which shows that completion
    // counts ledgers delivered and not frames passed.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(publisher.update(queue, "a", log, host));
    EXPECT_EQ(publisher.deferred_lines().size(), 1U);  // the ledgers were cleared
    EXPECT_EQ(host.requests, 0);
    // The first audio ledger since the final checkpoint. No presentation ledger has come yet
    // either, so nothing is asked of the host.
    publisher.set_audio_ledger(passing_audio());
    ASSERT_TRUE(publisher.update(queue, "a", log, host));
    EXPECT_EQ(host.requests, 0);
    // Both ledgers, but only the second audio ledger since the final checkpoint: the snapshot
    // with the final tick's launch is still on its way, so its cue is missing (39 of 40). The
    // gate would fail on it; the completion waits instead.
    PowerGridAiAudioLedger behind = passing_audio();
    behind.plasma_cue_attempts = behind.plasma_cue_admissions = 39;
    publisher.set_audio_ledger(behind);
    publisher.set_presentation_ledger(passing_presentation());
    ASSERT_TRUE(publisher.update(queue, "a", log, host));
    EXPECT_EQ(host.requests, 0);
    // The third frame's ledger counts the final tick's cue.
    publisher.set_audio_ledger(passing_audio());
    // The presentation ledger from the previous frame is still held, so this update has both
    // ledgers and the third audio delivery and can complete.
    ASSERT_TRUE(publisher.update(queue, "a", log, host));
    EXPECT_EQ(host.requests, 1);
    EXPECT_EQ(publisher.deferred_lines().size(), 2U);
}

TEST(PowerGridAiPublisher, FailedGatesAndARefusedExitLeaveNoCompleteLine) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*spoil)(PowerGridAiAudioLedger&, PowerGridAiPresentationLedger&, Host&);
        const char* message;
    };
    // Each row spoils one input of the completion and leaves the others passing, so the message
    // names the gate that looked at that input. The exit row passes all the gates and fails at the
    // host.
    const Case cases[] = {
        {"voice steal", [](auto& a, auto&, auto&) { a.voice_steals = 1; },
         "power-grid AI audio gate failed: VoiceSteal(1)"},
        {"plasma cue",
         [](auto& a, auto&, auto&) { a.plasma_cue_attempts = a.plasma_cue_admissions = 39; },
         "power-grid AI audio gate failed: MissingPlasmaCue { launches: 40, attempts: 39 }"},
        {"frame capacity", [](auto& a, auto&, auto&) { a.frame_capacity = 511; },
         "power-grid AI audio gate failed: Capacity { pool: Frame, actual: 511, expected: 512 }"},
        {"deployable meshes", [](auto&, auto& p, auto&) { p.deployable_mesh_high_water = 43; },
         "power-grid AI presentation gate failed: DeployablePublication { published: 43, "
         "visible: 12, expected: 44 }"},
        {"exit refused", [](auto&, auto&, auto& h) { h.accept = false; },
         "power-grid AI rendered host cannot request orderly termination"},
    };
    for (const Case& c : cases) {
        PowerGridAiPublisher publisher(1, 1200);
        feed_network(publisher, 4);
        RecordingLog log;
        Host host;
        Queue queue;
        queue.items.push_back(checkpoint_item(1200, true));
        ASSERT_TRUE(publisher.update(queue, "a", log, host));
        ASSERT_TRUE(publisher.update(queue, "a", log, host));  // the checkpoint line
        PowerGridAiAudioLedger audio = passing_audio();
        PowerGridAiPresentationLedger presentation = passing_presentation();
        c.spoil(audio, presentation, host);
        // The spoiled ledgers are accepted without error up to here: the gates are not judged
        // until the last required delivery.
        for (int frame = 1; frame < PowerGridAiPublisher::kCompletionDeliveries; ++frame) {
            publisher.set_audio_ledger(audio);
            publisher.set_presentation_ledger(presentation);
            ASSERT_TRUE(publisher.update(queue, "a", log, host)) << c.name;
        }
        publisher.set_audio_ledger(audio);
        const auto result = publisher.update(queue, "a", log, host);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
        // The one deferred line is the final checkpoint. Even when the gates pass and the host
        // refuses the exit, no complete line may remain, since a flush would then report a
        // finished run.
        EXPECT_EQ(publisher.deferred_lines().size(), 1U) << c.name;
        ASSERT_EQ(log.lines.size(), 1U) << c.name;
        // The failure is written to the log immediately at level 3, while ordinary lines use level
        // 1.
        EXPECT_EQ(log.lines[0].level, 3U);
        EXPECT_EQ(log.lines[0].message, std::string("[power-grid-ai] update failed: ") + c.message);
    }
}

TEST(PowerGridAiPublisher, NetworkGate) {
    using Kind = PowerGridAiNetworkGateFailure::Kind;
    // Feeds snapshots through the publisher and judges the resulting high waters against d, the
    // authoritative deployable count. With dense_first, a snapshot of 36 comes before the one
    // under test.
    const auto gate = [](std::uint64_t deployables, std::uint64_t bytes, bool dense_first,
                         std::uint8_t d) {
        PowerGridAiPublisher publisher(1, 1200);
        if (dense_first) publisher.observe_strategic_network(36, bytes, 3);
        publisher.observe_strategic_network(deployables, bytes, 3);
        publisher.observe_local_event(500, 4);
        return power_grid_ai_acceptance::validate_rendered_network(publisher.network_evidence(), d);
    };
    EXPECT_EQ(gate(4, 2000, false, 4), std::nullopt);
    EXPECT_EQ(gate(36, 2000, false, 36), std::nullopt);
    // 36 deployables authoritative and never a dense snapshot.
    PowerGridAiNetworkEvidence sparse;
    // Filled in by hand because observing 36 deployables would itself count as a dense snapshot,
    // so the observer cannot produce this state.
    sparse.observed_snapshots = 3;
    sparse.strategic_deployable_high_water = 36;
    sparse.strategic_state_bytes_high_water = 100;
    sparse.strategic_chunk_high_water = 1;
    sparse.datagram_bytes_high_water = 1;
    sparse.event_high_water = 1;
    EXPECT_EQ(power_grid_ai_acceptance::validate_rendered_network(sparse, 36)->kind,
              Kind::HighWater);
    // 35 with a dense snapshot: the parity fails first, since 36 were published.
    EXPECT_EQ(gate(35, 2000, true, 35),
              (PowerGridAiNetworkGateFailure{Kind::DeployableParity, 36, 35}));
    // Also set by hand: an observed dense snapshot would raise the high water to 36 and stop at
    // parity. With 35 on both sides, the check after parity is reached.
    PowerGridAiNetworkEvidence dense35 = sparse;
    dense35.strategic_deployable_high_water = 35;
    dense35.dense_snapshots = 1;
    dense35.dense_strategic_state_bytes_high_water = 90;
    EXPECT_EQ(power_grid_ai_acceptance::validate_rendered_network(dense35, 35)->kind,
              Kind::HighWater);
    // The deployable counts agree at 0, yet the gate still fails, so a run that observed no
    // network traffic cannot pass by parity alone.
    EXPECT_EQ(
        power_grid_ai_acceptance::validate_rendered_network(PowerGridAiNetworkEvidence{}, 0)->kind,
        Kind::MissingObservedSnapshot);
    PowerGridAiNetworkEvidence drift = sparse;
    // The same evidence with its capacity intact fails as HighWater, so this result shows that
    // capacities are checked before high waters.
    drift.event_capacity = 255;
    EXPECT_EQ(power_grid_ai_acceptance::validate_rendered_network(drift, 36)->kind,
              Kind::CapacityDrift);
    EXPECT_EQ(gate(4, 9000, false, 4)->kind, Kind::HighWater);  // past 8192 bytes
    EXPECT_EQ(debug_string(PowerGridAiNetworkGateFailure{Kind::DeployableParity, 36, 35}),
              "DeployableParity { published: 36, authoritative: 35 }");
}

TEST(PowerGridAiPublisher, ObservationsKeepHighWaters) {
    PowerGridAiPublisher publisher(1, 1200);
    // Inputs too large for their fields are held at the maximum. Wrapped, 70000 bytes would become
    // 4464 and 300 chunks would become 44, both of which look harmless.
    publisher.observe_strategic_network(36, 70000, 300);
    // A smaller snapshot adds to the observed count but not to the dense count, and it lowers none
    // of the high waters.
    publisher.observe_strategic_network(3, 100, 1);
    publisher.observe_local_event(900, 70000);
    publisher.observe_local_event(10, 1);
    const auto& n = publisher.network_evidence();
    EXPECT_EQ(n.observed_snapshots, 2U);
    EXPECT_EQ(n.dense_snapshots, 1U);
    EXPECT_EQ(n.strategic_state_bytes_high_water, 65535U);
    EXPECT_EQ(n.dense_strategic_state_bytes_high_water, 65535U);
    EXPECT_EQ(n.strategic_chunk_high_water, 255U);
    EXPECT_EQ(n.strategic_deployable_high_water, 36U);
    EXPECT_EQ(n.datagram_bytes_high_water, 900U);
    EXPECT_EQ(n.event_high_water, 65535U);
}

TEST(PowerGridAiPublisher, RowsAreBounded) {
    PowerGridAiPublisher publisher(1, 1200);
    // No update runs between the pushes, so nothing drains the two pending places and the third
    // row is refused. The refusal leaves the two held rows as they were.
    ASSERT_TRUE(publisher.push_publication_row({"a", std::nullopt}));
    ASSERT_TRUE(publisher.push_publication_row({"b", std::nullopt}));
    EXPECT_EQ(publisher.push_publication_row({"c", std::nullopt}).error().message(),
              "power-grid AI publication rows exceeded bounded capacity");
    EXPECT_EQ(publisher.pending_rows(), 2U);
    // A checkpoint that finds a pending row fails.
    RecordingLog log;
    EXPECT_FALSE(publisher.receive(checkpoint_item(600, false), "a", log));
}

TEST(PowerGridAiPublisher, ARefusedLineStopsTheFlush) {
    PowerGridAiPublisher publisher(1, 1200);
    RecordingLog log;
    Host host;
    Queue none;
    // The update after each push moves the row on to the deferred ring; three pushes in a row
    // would overrun the two pending places. The control character in the second line makes it an
    // invalid log message.
    for (const char* line : {"first", "second\x01", "third"}) {
        ASSERT_TRUE(publisher.push_publication_row({line, std::nullopt}));
        ASSERT_TRUE(publisher.update(none, "a", log, host));
    }
    ASSERT_EQ(publisher.deferred_lines().size(), 3U);
    publisher.flush(log);
    // The flush stops at the bad line: the first line is out, the failure line takes the place of
    // the second, and the third is never written.
    ASSERT_EQ(log.lines.size(), 2U);
    EXPECT_EQ(log.lines[0].message, "first");
    EXPECT_EQ(log.lines[1].level, 3U);
    EXPECT_EQ(log.lines[1].message,
              "[power-grid-ai] deferred publication failed: host log message is invalid");

    PowerGridAiPublisher refused(1, 1200);
    for (const char* line : {"one", "two", "three"}) {
        ASSERT_TRUE(refused.push_publication_row({line, std::nullopt}));
        ASSERT_TRUE(refused.update(none, "a", log, host));
    }
    RecordingLog host_refuses;
    // Call 0 writes the first line, call 1 refuses the second, and call 2 accepts the failure
    // line, so two lines are recorded.
    host_refuses.refuse_at = 1;
    refused.flush(host_refuses);
    ASSERT_EQ(host_refuses.lines.size(), 2U);
    EXPECT_EQ(host_refuses.lines[1].message,
              "[power-grid-ai] deferred publication failed: host rejected the log record with "
              "status -4");
    // A stopped flush still empties the ring, so the unwritten lines are dropped and cannot appear
    // in a later flush.
    EXPECT_TRUE(refused.deferred_lines().empty());
}

TEST(PowerGridAiMeasure, TheLineNamesEveryFailedGateOrNone) {
    drav_runtime::PowerGridAiFinalMeasure m;
    // Bits 1 and 10 are printed as their positions, lowest first, giving failedGates=1,10.
    m.failing_gates = (1U << 1) | (1U << 10);
    m.updated_bots = 24;
    m.moved_bots = 23;
    m.min_updates = 580;
    m.min_movement_ticks = 0;
    m.min_displacement_squared = 1.5F;
    m.stuck_recoveries = 241;
    m.maximum_unexplained_stationary_ticks = 7;
    EXPECT_EQ(format::measure(m),
              "[acceptance-measure] fixture=power-grid-ai failedGates=1,10 updatedBots=24 "
              "movedBots=23 minUpdates=580 minMovementTicks=0 minimumDisplacementSquared=1.500 "
              "stuckRecoveries=241 unexplainedStationaryEvents=0 "
              "maximumUnexplainedStationaryTicks=7 poolExhaustions=0");
    m.failing_gates = 0;
    // An empty mask is printed as the word none, so the key never has an empty value.
    EXPECT_NE(format::measure(m).find(" failedGates=none "), std::string::npos);
}

// The hosted server prepared for the stress run (as DRAV_COMBAT_STRESS and its companions arm it)
// steps the installed run in its frames until the runtime's recorder, fed by the runtime itself,
// starts and the publisher writes the armed line; the run moves to armed with it.
TEST(PowerGridAiRun, InstalledOnThePreparedServerItWritesTheArmedLine) {
    // The seed is given with a plus sign and leading zeros on purpose: it must be read as decimal
    // 77, which the armed line below shows.
    constexpr const char* kVariables[][2] = {{"DRAV_COMBAT_STRESS", "power-grid-ai-v2"},
                                             {"DRAV_BOT_ONLY", "1"},
                                             {"DRAV_PLAYERS_PER_TEAM", "12"},
                                             {"DRAV_COMBAT_STRESS_SEED", "+0077"},
                                             {"DRAV_COMBAT_STRESS_TICKS", "1200"}};
    for (const auto& [name, value] : kVariables)
        ::setenv(name, value, 1);
    drav_rendered_test::Hosted h;
    auto authority = h.prepare(drav_rendered_test::local_spec(12));
    // The variables are removed before the first assertion, so a failed preparation cannot leave
    // them set for later tests in the same process.
    for (const auto& [name, value] : kVariables)
        ::unsetenv(name);
    ASSERT_TRUE(authority);
    ASSERT_TRUE(authority->stress_run.has_value());
    auto run = arm_power_grid_ai(*authority, nullptr);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ((*run)->state(), PowerGridAiRun::State::Waiting);
    // The runtime's recorder judges its final checkpoint by the run's gates.
    ASSERT_TRUE(authority->runtime.ai_recorder.has_value());
    // Compares addresses, which works because final_gates returns the same object on every call.
    EXPECT_EQ(authority->runtime.ai_recorder->final_check(), &final_gates());
    // The run holds the server's one run: a second is refused.
    EXPECT_EQ(arm_power_grid_ai(*authority, nullptr).error().kind(),
              drav_server::rendered::RenderedServerAuthorityError::Kind::Configuration);
    // Frames of the watched match go on through the publisher's step until the runtime's
    // recorder, fed by the runtime itself, starts and the publisher writes the armed line.
    constexpr const char* kArmed =
        "[power-grid-ai] armed scenario=power-grid-ai-v2 seed=77 arena=rift-crucible ticks=1200 "
        "teamA=12 teamB=12 bots=24 controllerMode=production organic=1 interventions=0";
    // Looks for the exact line, so an armed line with a wrong seed, arena or team size leaves the
    // loop running to its limit.
    auto armed_logged = [&h, kArmed] {
        const auto lines = h.log.messages("power-grid-ai");
        return std::find(lines.begin(), lines.end(), kArmed) != lines.end();
    };
    h.clock.set_step(16'666'667);
    int frame = 0;
    // The loop ends with the frame after which the armed line appears. The limit of 1200 frames,
    // 20 seconds at 60 a second, turns a run that never starts into a failure and not a hang.
    for (; frame < 1200 && !armed_logged(); ++frame) {
        h.clock.advance(16'666'667);
        const auto updated = authority->update(h.host, 1.0f / 60.0f);
        ASSERT_TRUE(updated) << "frame " << frame << ": "
                             << drav_server::rendered::debug_string(updated.error());
        drav_rendered_test::Hosted::drain(*authority);  // as the game's client reads them
    }
    EXPECT_TRUE(armed_logged()) << "no armed line after " << frame << " frames";
    EXPECT_TRUE(authority->runtime.ai_recorder->started());
    // Checks that no step on the way failed, since a failed update also writes under this
    // category.
    for (const auto& line : h.log.messages("power-grid-ai"))
        EXPECT_FALSE(line.starts_with("[power-grid-ai] update failed")) << line;
    EXPECT_EQ((*run)->state(), PowerGridAiRun::State::Armed);
    EXPECT_TRUE(h.log.contains("[scenario-state] scenario=power-grid-ai from=waiting to=armed"));
    authority->shutdown(h.host);
}

// The run's moves follow what its publisher has done, each state line after the publisher's own
// lines of the step: the armed line, the final checkpoint held for its ledgers, the exit asked.
// A failed step moves it to failed after the failure line, and it steps no more.
TEST(PowerGridAiRun, ItsStatesFollowThePublisher) {
    // Keeps only the state lines in the order written, so the moves can be compared without the
    // publisher's own lines between them.
    const auto states = [](const RecordingLog& log) {
        std::vector<std::string> lines;
        for (const Written& w : log.lines)
            if (w.category == "scenario-state") lines.push_back(w.message);
        return lines;
    };
    const std::string to_armed = "[scenario-state] scenario=power-grid-ai from=waiting to=armed";
    const std::string to_completing =
        "[scenario-state] scenario=power-grid-ai from=armed to=completing";
    // Both passes share every step up to the last audio ledger; one voice steal then decides
    // between complete and failed.
    for (const bool spoiled : {false, true}) {
        SCOPED_TRACE(spoiled ? "a voice steal" : "a passing run");
        PowerGridAiRun run(24024, 1200);
        feed_network(run.publisher(), 4);
        RecordingLog log;
        Host host;
        Queue queue;
        ASSERT_TRUE(run.step(queue, "rift-crucible", log, host));
        EXPECT_EQ(run.state(), PowerGridAiRun::State::Waiting);
        EXPECT_TRUE(log.lines.empty()) << "no evidence, no move";

        PowerGridAiEvidence started;
        started.kind = PowerGridAiEvidence::Kind::Started;
        started.started = {24024, 1200, 12, 12};
        queue.items.push_back(started);
        ASSERT_TRUE(run.step(queue, "rift-crucible", log, host));
        EXPECT_EQ(run.state(), PowerGridAiRun::State::Armed);
        // The publisher's armed line must come first and the state line second, because the run
        // moves only after it has seen what the publisher did.
        ASSERT_EQ(log.lines.size(), 2U);
        EXPECT_TRUE(log.lines[0].message.starts_with("[power-grid-ai] armed "));
        EXPECT_EQ(log.lines[1].message, to_armed);
        EXPECT_EQ(log.lines[1].level, 1U);

        queue.items.push_back(checkpoint_item(600, false));
        // Three steps clear this checkpoint's two pending lines before the final checkpoint
        // arrives, which would fail if it found one still waiting.
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(run.step(queue, "rift-crucible", log, host));
        EXPECT_EQ(run.state(), PowerGridAiRun::State::Armed) << "a checkpoint is not the end";
        queue.items.push_back(checkpoint_item(1200, true));
        ASSERT_TRUE(run.step(queue, "rift-crucible", log, host));
        // The move to completing happens in the very step that receives the final checkpoint,
        // before any ledger has been delivered.
        EXPECT_EQ(run.state(), PowerGridAiRun::State::Completing);
        EXPECT_EQ(states(log), (std::vector<std::string>{to_armed, to_completing}));

        PowerGridAiAudioLedger audio = passing_audio();
        if (spoiled) audio.voice_steals = 1;
        // The completion waits for the third ledger delivered after the final checkpoint.
        for (int frame = 1; frame < PowerGridAiPublisher::kCompletionDeliveries; ++frame) {
            run.publisher().set_audio_ledger(audio);
            run.publisher().set_presentation_ledger(passing_presentation());
            ASSERT_TRUE(run.step(queue, "rift-crucible", log, host)) << frame;
            EXPECT_EQ(run.state(), PowerGridAiRun::State::Completing) << frame;
        }
        EXPECT_EQ(host.requests, 0);
        run.publisher().set_audio_ledger(audio);
        // The log length before the deciding step, so the lines this step adds can be addressed
        // from here.
        const std::size_t before = log.lines.size();
        // The step reports only success or failure; the reason is found in the log, where the
        // failed branch reads it.
        const bool last = run.step(queue, "rift-crucible", log, host);
        if (!spoiled) {
            ASSERT_TRUE(last);
            EXPECT_EQ(run.state(), PowerGridAiRun::State::Complete);
            EXPECT_EQ(host.requests, 1);
            EXPECT_EQ(states(log),
                      (std::vector<std::string>{
                          to_armed, to_completing,
                          "[scenario-state] scenario=power-grid-ai from=completing to=complete"}));
            EXPECT_TRUE(run.step(queue, "rift-crucible", log, host)) << "later frames pass";
            EXPECT_EQ(run.state(), PowerGridAiRun::State::Complete);
            // The deferred lines wait for the shutdown's flush, after every state line.
            EXPECT_EQ(run.publisher().deferred_lines().size(), 4U);
            run.flush(log);
            EXPECT_TRUE(
                log.lines.back().message.starts_with("[power-grid-ai] complete tick=1200 "));
        } else {
            ASSERT_FALSE(last);
            EXPECT_EQ(run.state(), PowerGridAiRun::State::Failed);
            // The audio gate is judged before the host is asked, so a failed run never requests
            // the exit.
            EXPECT_EQ(host.requests, 0);
            ASSERT_EQ(log.lines.size(), before + 2);
            EXPECT_EQ(log.lines[before].message,
                      "[power-grid-ai] update failed: power-grid AI audio gate failed: "
                      "VoiceSteal(1)");
            EXPECT_EQ(log.lines[before + 1].message,
                      "[scenario-state] scenario=power-grid-ai from=completing to=failed");
            // Failed is a final state: the next step returns false again without repeating the
            // failure line or the state line.
            EXPECT_FALSE(run.step(queue, "rift-crucible", log, host));
            EXPECT_EQ(log.lines.size(), before + 2) << "a failed run writes nothing more";
        }
    }
}

TEST(PowerGridAiRun, EachMoveIsAStateLine) {
    // These words appear in the from= and to= fields of the state lines, so changing one changes
    // the log text that the tests above compare.
    EXPECT_EQ(state_name(PowerGridAiRun::State::Waiting), "waiting");
    EXPECT_EQ(state_name(PowerGridAiRun::State::Armed), "armed");
    EXPECT_EQ(state_name(PowerGridAiRun::State::Completing), "completing");
    EXPECT_EQ(state_name(PowerGridAiRun::State::Complete), "complete");
    EXPECT_EQ(state_name(PowerGridAiRun::State::Failed), "failed");
}

}  // namespace

}  // namespace power_grid_ai_publisher_test
