// The presentation relay's intake: configurations by sequence window and replication epoch, the
// routing of completed units, strategic admission and the debug texts of its errors.

#include "relay_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace presentation_relay_test {

namespace {

using namespace relay_fixture;
using drav_game_product::debug_text;
using drav_game_product::PresentationRelayError;
using drav_game_product::RelayConfigurationOutcome;
using drav_game_product::RenderedPresentationRelay;
using drav_game_product::StrategicPresentationError;
using drav_game_product::StrategicTimelineError;

// Events are built through try_new, so the sample's fields are copied, renumbered and validated
// again. Two results differ in their sequence alone, which is how the queue tests tell them apart.
drav_protocol::EliminationEvent elimination(std::uint64_t sequence) {
    auto f = samples::busy_elimination_frame().events()[0].fields();
    f.sequence = sequence;
    return need(drav_protocol::EliminationEvent::try_new(f));
}

// A relay holding the first configuration and one world frame.
struct Started {
    RenderedPresentationRelay relay;
    Writer writer;
    // The order matters: a world frame that arrives before a configuration is refused with
    // MissingConfiguration. Afterwards the relay is in epoch 1, its sequence window stands at 5
    // and its latest world frame has tick 100. The checks are EXPECTs because a gtest ASSERT
    // doesn't compile in a constructor.
    Started() {
        EXPECT_EQ(relay.accept_configuration(config({.sequence = 5})),
                  RelayConfigurationOutcome::NewEpoch);
        EXPECT_TRUE(relay.accept_replication(writer.world(world_frame(100, 3, 0))).has_value());
    }
    // Puts one entry in each of the three queues and a checkpoint at tick 50, so a test can see
    // what a later configuration clears and what it keeps. It needs the configuration from the
    // constructor, because admission compares the state with it.
    void fill_queues() {
        relay.elimination_feed().push_back(elimination(1));
        relay.elimination_effects().push_back(elimination(1));
        relay.presentation_effects().push_back({});
        ASSERT_TRUE(relay.admit_strategic_state(strategic_with(50)).has_value());
    }
};

// Epoch 0 means that no configuration has been accepted yet. The first one counts as a new epoch
// whatever its sequence, here 5, and that sequence becomes the highest in the window.
TEST(RelayConfiguration, TheFirstConfigurationStartsEpochOne) {
    RenderedPresentationRelay relay;
    EXPECT_EQ(relay.replication_epoch(), 0u);
    EXPECT_EQ(relay.accept_configuration(config({.sequence = 5})),
              RelayConfigurationOutcome::NewEpoch);
    EXPECT_EQ(relay.replication_epoch(), 1u);
    EXPECT_EQ(relay.window().highest(), 5u);
    ASSERT_TRUE(relay.local_player().has_value());
    EXPECT_EQ(relay.local_player()->value, 3);
}

TEST(RelayConfiguration, SameSessionEqualOrOlderSequenceChangesNothing) {
    // The relay already holds sequence 5, so the rows cover the equal case, the one just below and
    // one far below.
    for (const std::uint32_t sequence : {5u, 4u, 1u}) {
        Started s;
        s.fill_queues();
        // The generation rises when the audio frame is published, so an equal value later shows
        // that the dropped configuration didn't touch the audio scene.
        const auto frame_generation = s.relay.audio_frame().generation();
        // Player 7 differs from the stored player 3, so a configuration that was stored in part
        // before being dropped would show up in local_player.
        const auto outcome =
            s.relay.accept_configuration(config({.sequence = sequence, .player = 7}));
        EXPECT_EQ(outcome, RelayConfigurationOutcome::Dropped) << sequence;
        EXPECT_EQ(s.relay.replication_epoch(), 1u);
        EXPECT_EQ(s.relay.local_player()->value, 3) << "nothing stored";
        EXPECT_TRUE(s.relay.checkpoint().has_value());
        EXPECT_EQ(s.relay.elimination_feed().size(), 1u);
        EXPECT_EQ(s.relay.audio_frame().generation(), frame_generation);
    }
}

TEST(RelayConfiguration, ANewSessionOrEpochClearsEverythingReplicatedAndRaisesTheEpochByOne) {
    struct Row {
        const char* name;
        ConfigChange change;
    };
    // Sequence 2 is lower than the stored 5 but is still accepted, because sequences are compared
    // within one session only. The second row stays in the session, so it needs a newer sequence
    // as well as the changed elimination epoch.
    const Row rows[] = {
        {"another session", {.sequence = 2, .other_session = true}},
        {"another elimination epoch", {.sequence = 1006, .elimination_epoch = 2}},
    };
    for (const auto& row : rows) {
        Started s;
        s.fill_queues();
        // Without a frame in the interpolator beforehand, the count of 0 checked below would prove
        // nothing.
        ASSERT_GT(s.relay.interpolator().count(), 0u);
        const auto frame_generation = s.relay.audio_frame().generation();
        EXPECT_EQ(s.relay.accept_configuration(config(row.change)),
                  RelayConfigurationOutcome::NewEpoch)
            << row.name;
        EXPECT_EQ(s.relay.replication_epoch(), 2u) << row.name;
        EXPECT_EQ(s.relay.interpolator().count(), 0u) << row.name;
        EXPECT_EQ(s.relay.interpolator().telemetry().playback_rate, 1.0) << row.name;
        EXPECT_FALSE(s.relay.receiver().latest_world_frame().has_value()) << row.name;
        EXPECT_FALSE(s.relay.checkpoint().has_value()) << row.name;
        EXPECT_TRUE(s.relay.elimination_feed().empty()) << row.name;
        EXPECT_TRUE(s.relay.elimination_effects().empty()) << row.name;
        EXPECT_TRUE(s.relay.presentation_effects().empty()) << row.name;
        // The reset also reaches state outside the queues: the command frame returns to 0 and the
        // interpolation log's phase to 0xFF.
        EXPECT_EQ(s.relay.command_frame(), 0u) << row.name;
        EXPECT_EQ(s.relay.interpolation_log().phase, 0xFF) << row.name;
        // The match scene of the audio was rebased: its frame was published empty once more.
        EXPECT_EQ(s.relay.audio_frame().generation(), frame_generation + 1) << row.name;
        EXPECT_EQ(s.relay.audio_frame().size(), 0u) << row.name;
    }
}

// A newer configuration of the same session and elimination epoch is Stored: the replication epoch
// stays at 1 and the replicated frames remain. Of the state filled here, the new player costs just
// the checkpoint, so the next strategic state is admitted without a tick to compare against.
TEST(RelayConfiguration, AChangedAssignedPlayerKeepsTheQueuesAndClearsTheCheckpoint) {
    Started s;
    s.fill_queues();
    EXPECT_EQ(s.relay.accept_configuration(config({.sequence = 1006, .player = 9})),
              RelayConfigurationOutcome::Stored);
    EXPECT_EQ(s.relay.replication_epoch(), 1u);
    EXPECT_EQ(s.relay.local_player()->value, 9);
    EXPECT_FALSE(s.relay.checkpoint().has_value());
    EXPECT_EQ(s.relay.elimination_feed().size(), 1u);
    EXPECT_EQ(s.relay.presentation_effects().size(), 1u);
    EXPECT_GT(s.relay.interpolator().count(), 0u);

    // The same player again keeps the checkpoint.
    ASSERT_TRUE(s.relay.admit_strategic_state(strategic_with(60)).has_value());
    // Admission has set a new checkpoint at tick 60. Sequence 1007 is newer but names the same
    // player, which shows that it is the change of player, not the stored configuration, that
    // clears the checkpoint.
    EXPECT_EQ(s.relay.accept_configuration(config({.sequence = 1007, .player = 9})),
              RelayConfigurationOutcome::Stored);
    EXPECT_TRUE(s.relay.checkpoint().has_value());
}

// The relay has no session to compare the message with until a configuration is accepted, so a
// well-formed world frame is refused too.
TEST(RelayReplication, ReplicationBeforeAnyConfigurationIsMissingConfiguration) {
    RenderedPresentationRelay relay;
    Writer writer;
    const auto outcome = relay.accept_replication(writer.world(world_frame(100, 3, 0)));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(debug_text(outcome.error()), "MissingConfiguration");
}

TEST(RelayReplication, ARepeatedMessageIsIgnoredSilently) {
    Started s;
    Writer again;  // numbers its messages from the start once more
    EXPECT_TRUE(s.relay.accept_replication(again.world(world_frame(101, 3, 0))).has_value());
    // The second writer reuses a message number the relay has already seen. The call succeeds, but
    // the frame with tick 101 is discarded and tick 100 stays the latest.
    EXPECT_EQ(s.relay.receiver().latest_world_frame()->server_tick(), 100u);
}

TEST(RelayReplication, AMessageOfAnotherSessionIsASnapshotError) {
    Started s;
    // The token belongs to another session than the configured one. The receiver finds this, and
    // the relay passes its error on inside Snapshot(...), so the text names both levels.
    Writer stranger(need(SessionToken::try_new("ffeeddccbbaa99887766554433221100")));
    const auto outcome = s.relay.accept_replication(stranger.world(world_frame(101, 3, 0)));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(debug_text(outcome.error()), "Snapshot(SessionTokenMismatch)");
}

// The queue holds 256 entries. Pushing 1 to 257 drops number 1, so index 0 holds 2 and index 255
// holds 257. A full queue therefore loses its oldest event rather than refusing the newest.
TEST(RelayQueues, The257thEntryDropsTheOldest) {
    drav_game_product::EliminationQueue queue;
    for (std::uint64_t sequence = 1; sequence <= 257; ++sequence)
        queue.push_back(elimination(sequence));
    ASSERT_EQ(queue.size(), 256u);
    EXPECT_EQ(queue[0].sequence(), 2u);
    EXPECT_EQ(queue[255].sequence(), 257u);
    // Taking from the front returns the oldest remaining entry and frees one place.
    EXPECT_EQ(queue.pop_front()->sequence(), 2u);
    EXPECT_EQ(queue.size(), 255u);
}

TEST(RelayCues, PlasmaLaunchPitch) {
    struct Row {
        std::uint64_t sequence;
        std::uint16_t charge;
        float pitch;
    };
    // The expected values fit 0.94 + (sequence % 17 - 8) * 0.006 + charge * 0.00008. For sequence
    // 16 and charge 1000 that is 0.94 + 0.048 + 0.08 = 1.068. Sequence 25 gives 25 % 17 = 8, hence
    // the same 0.94 as sequence 8.
    const Row rows[] = {
        {8, 0, 0.94f}, {0, 0, 0.892f}, {16, 1000, 1.068f}, {25, 0, 0.94f}, {16, 0, 0.988f},
    };
    for (const auto& row : rows) {
        EXPECT_FLOAT_EQ(drav_game_product::plasma_launch_pitch(row.sequence, row.charge), row.pitch)
            << row.sequence << " " << row.charge;
        const float pitch = drav_game_product::plasma_launch_pitch(row.sequence, row.charge);
        EXPECT_GE(pitch, 0.86f);
        EXPECT_LE(pitch, 1.12f);
    }
}

// ---- Strategic admission.

using Match = StrategicState::Match;

// The checkpoint records the tick of the last admitted state and the replication epoch it was
// admitted in. Later states are measured against it.
TEST(StrategicAdmission, TheValidBaselineAdmitsAndMovesTheCheckpoint) {
    Started s;
    ASSERT_TRUE(s.relay.admit_strategic_state(strategic_with(50)).has_value());
    ASSERT_TRUE(s.relay.checkpoint().has_value());
    EXPECT_EQ(s.relay.checkpoint()->tick, 50u);
    EXPECT_EQ(s.relay.checkpoint()->epoch, 1u);
    ASSERT_TRUE(s.relay.admit_strategic_state(strategic_with(51)).has_value());
    EXPECT_EQ(s.relay.checkpoint()->tick, 51u);
}

TEST(StrategicAdmission, IdentityAndTimelineRefusals) {
    struct Row {
        const char* name;
        std::uint64_t tick;
        // A plain function pointer is enough because the lambdas below capture nothing. A null
        // pointer leaves the fixture's match as it is.
        void (*change)(Match&);
        std::string error;
    };
    // The error texts carry the checkpoint's value first and the refused one second, as in
    // Tick(50, 49). TeamScore puts the team number in front: TeamScore(1, 2, 1) is team 1 falling
    // from 2 to 1.
    const Row rows[] = {
        {"other ruleset", 60,
         [](Match& m) { m.ruleset_digest = need(Sha256Digest::try_new(std::string(64, '1'))); },
         "Identity"},
        {"other arena", 60,
         [](Match& m) { m.arena_gameplay = need(Sha256Digest::try_new(std::string(64, '2'))); },
         "Identity"},
        {"lower tick", 49, nullptr, "Timeline(Tick(50, 49))"},
        {"lower command sequence", 60, [](Match& m) { m.last_command_sequence = 0; },
         "Timeline(CommandSequence(7, 0))"},
        {"lower team A score", 60, [](Match& m) { m.team_a_score = 1; },
         "Timeline(TeamScore(1, 2, 1))"},
        {"lower team B score", 60, [](Match& m) { m.team_b_score = 9; },
         "Timeline(TeamScore(2, 10, 9))"},
        {"negative score", 60,
         [](Match& m) {
             // The -3 is also lower than the checkpoint's 10 for team B, yet NegativeScore is
             // reported, so the sign check takes precedence over the comparison with the earlier
             // score.
             m.team_a_score = 2;
             m.team_b_score = -3;
         },
         "Timeline(NegativeScore(2, -3))"},
    };
    for (const auto& row : rows) {
        Started s;
        ASSERT_TRUE(s.relay
                        .admit_strategic_state(strategic_with(50,
                                                              [](Match& m) {
                                                                  // These values become the checkpoint, high enough
                                                                  // for the rows above to go below each of them.
                                                                  m.last_command_sequence = 7;
                                                                  m.team_a_score = 2;
                                                                  m.team_b_score = 10;
                                                              }))
                        .has_value());
        const auto outcome = s.relay.admit_strategic_state(strategic_with(row.tick, row.change));
        ASSERT_FALSE(outcome.has_value()) << row.name;
        EXPECT_EQ(debug_text(outcome.error()), row.error) << row.name;
        EXPECT_EQ(s.relay.checkpoint()->tick, 50u) << row.name << ": the checkpoint stays";
    }
}

// Within one epoch, tick 10 after tick 50 would be a Timeline error. The new epoch clears the
// checkpoint, so the state is admitted and starts a timeline of its own under epoch 2.
TEST(StrategicAdmission, ALowerTickOfANewEpochIsAdmitted) {
    Started s;
    ASSERT_TRUE(s.relay.admit_strategic_state(strategic_with(50)).has_value());
    ASSERT_EQ(s.relay.accept_configuration(config({.sequence = 1006, .elimination_epoch = 2})),
              RelayConfigurationOutcome::NewEpoch);
    ASSERT_TRUE(s.relay.admit_strategic_state(strategic_with(10)).has_value());
    EXPECT_EQ(s.relay.checkpoint()->epoch, 2u);
    EXPECT_EQ(s.relay.checkpoint()->tick, 10u);
}

TEST(StrategicAdmission, WithoutAMapOfferEveryStateIsForeign) {
    RenderedPresentationRelay relay;
    // A configuration can't be edited in place, so its fields are copied, the offer is removed and
    // the result is built again. It is still a valid configuration, and the refusal comes later,
    // at admission.
    auto fields = config().fields();
    fields.map_offer.reset();
    relay.accept_configuration(need(ServerConfig::try_new(fields)));
    const auto outcome = relay.admit_strategic_state(strategic_with(50));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(debug_text(outcome.error()), "Identity");
}

// A deployable of the fixture with other fields changed.
template <class Change>
StrategicDeployable deployable_with(std::int64_t id, std::uint8_t team, std::string_view op,
                                    Change change) {
    // The change is applied to a copy of the fields, and try_new validates the result. A row meant
    // to be refused by the relay must therefore still be a deployable that try_new accepts.
    auto f = deployable(id, team, op).fields();
    change(f);
    return need(StrategicDeployable::try_new(f));
}

using DeployableFields = StrategicDeployable::Fields;

// A turret out of service: destroyed (lifecycle 3, no health left) or being recycled (4).
StrategicDeployable removed(std::int64_t id, std::uint8_t lifecycle, std::int32_t cooldown) {
    // Both kinds of removal need collision off and charge 0. They differ in health: a destroyed
    // turret must have 0, while a recycled one keeps the 1600 it is given here. The cooldown is
    // left to the caller because both zero and nonzero values are admitted.
    return deployable_with(id, 1, "player-00", [&](DeployableFields& f) {
        f.lifecycle = lifecycle;
        f.health = lifecycle == 3 ? 0 : 1600;
        f.collision = false;
        f.charge = 0;
        f.cooldown = cooldown;
    });
}

// A pending guided launch on the state's first ship, requested two ticks before tick 50.
void pending_launch(StrategicShip::Fields& f) {
    // The launch holds together as a set: both sequences are 5, cell 0 is the committed one and
    // has 20000 in it, and the ticks follow from the request at 48. The commit tick is 48 + 11 =
    // 59, and the expiry tick 78 lies after the state's tick of 50. Rows that need a broken launch
    // call this first and then overwrite the ticks.
    f.alive = true;
    f.energy = 90000;
    f.reserved_energy = 8000;
    f.committed_cell = 0;
    f.ordnance_cells[0] = 20000;
    f.pending_launch_sequence = 5;
    f.last_guided_launch_sequence = 5;
    f.pending_launch_payload = drav_gameplay::GuidedPayload::Kinetic;
    f.pending_launch_requested_tick = 48;
    f.pending_launch_commit_tick = 59;
    f.pending_launch_expiry_tick = 78;
}

// These rules look across the tables of one state: targets must resolve, limits count per operator
// and per team, and a launch is compared with the state's tick. A state that breaks one is refused
// as a whole and leaves no checkpoint.
TEST(StrategicAdmission, TheTablesOfShipsAndDeployablesAgainstTheMatchRules) {
    struct Row {
        const char* name;
        std::vector<StrategicDeployable> deployables;
        // The defaults make a row with just a name and deployables a refusal on an unchanged ship.
        void (*change_ship)(StrategicShip::Fields&) = nullptr;
        bool admitted = false;
    };
    // Nineteen turrets of team 1 under seven operators, three each at most.
    std::vector<StrategicDeployable> nineteen;
    for (std::int64_t i = 0; i < 19; ++i) {
        // Integer division gives i = 0 to 2 to player-00, 3 to 5 to player-01 and so on; i = 18
        // falls to player-06 alone. No operator exceeds three, so the nineteenth turret can be
        // refused for the team limit only.
        const std::string op = "player-0" + std::to_string(i / 3);
        nineteen.push_back(deployable(100 + i, 1, op));
    }
    // Dropping the last turret leaves six operators with three each, exactly the team limit of
    // eighteen.
    std::vector<StrategicDeployable> eighteen(nineteen.begin(), nineteen.end() - 1);
    // The target rows show an asymmetry: a ship of either team may be targeted, but a deployable
    // must belong to the other team.
    const std::vector<Row> rows{
        {"a target resolving to nothing", {deployable(100, 1, "player-00", "player-99")}},
        {"a target on a deployable of the same team",
         {deployable(100, 1, "player-00", "deployable-101"), deployable(101, 1, "player-01")}},
        {"a target on a deployable of the other team",
         {deployable(100, 1, "player-00", "deployable-101"), deployable(101, 2, "player-13")},
         nullptr,
         true},
        {"a target on a ship of the same team",
         {deployable(100, 1, "player-00", "player-02")},
         nullptr,
         true},
        {"a target on a ship of the other team",
         {deployable(100, 1, "player-00", "player-14")},
         nullptr,
         true},
        {"three deployables of one operator",
         {deployable(100, 1, "player-00"), deployable(101, 1, "player-00"),
          deployable(102, 1, "player-00")},
         nullptr,
         true},
        {"a fourth deployable of one operator",
         {deployable(100, 1, "player-00"), deployable(101, 1, "player-00"),
          deployable(102, 1, "player-00"), deployable(103, 1, "player-00")}},
        {"eighteen deployables of one team", eighteen, nullptr, true},
        {"a nineteenth deployable of one team", nineteen},
        {"a valid pending launch", {}, &pending_launch, true},
        {"a commit tick other than the request + 11",
         {},
         [](StrategicShip::Fields& f) {
             pending_launch(f);
             // One tick early: 48 + 11 is 59, and the other fields stay valid.
             f.pending_launch_commit_tick = 58;
         }},
        {"an expiry tick not after the state tick",
         {},
         [](StrategicShip::Fields& f) {
             pending_launch(f);
             // The request moves along with the other two ticks, so 20 + 11 = 31 keeps the commit
             // rule intact. What is left to refuse is the expiry at 50, which equals the state's
             // tick; it has to be later.
             f.pending_launch_requested_tick = 20;
             f.pending_launch_commit_tick = 31;
             f.pending_launch_expiry_tick = 50;
         }},
        // The match keeps a turret's weapon cooldown through its removal period, usually 0.
        {"a destroyed turret that had cooled down", {removed(100, 3, 0)}, nullptr, true},
        {"a destroyed turret still cooling down", {removed(100, 3, 12)}, nullptr, true},
        {"a recycled turret that had cooled down", {removed(100, 4, 0)}, nullptr, true},
        {"a destroyed turret with health left",
         {deployable_with(100, 1, "player-00",
                          [](DeployableFields& f) {
                              // Health isn't touched, so it keeps the fixture's value. The other
                              // fields are set as for a proper wreck, which leaves the health as
                              // the one thing wrong.
                              f.lifecycle = 3;
                              f.collision = false;
                              f.charge = 0;
                          })}},
        {"a recycled turret that still collides",
         {deployable_with(100, 1, "player-00",
                          [](DeployableFields& f) {
                              // Charge is cleared but collision isn't, so this row isolates the
                              // collision rule.
                              f.lifecycle = 4;
                              f.charge = 0;
                          })}},
    };
    for (const auto& row : rows) {
        // A new relay for each row, so no checkpoint from an earlier row can cause a Timeline
        // error or hide a missing one.
        Started s;
        const auto outcome = s.relay.admit_strategic_state(
            strategic_with(50, nullptr, row.deployables, row.change_ship));
        if (row.admitted) {
            // The message after << is evaluated only when the check fails, so error() isn't called
            // on an outcome that holds a value.
            EXPECT_TRUE(outcome.has_value()) << row.name << ": " << debug_text(outcome.error());
            EXPECT_TRUE(s.relay.checkpoint().has_value()) << row.name;
        } else {
            ASSERT_FALSE(outcome.has_value()) << row.name;
            // The refusals in this table share the one text without detail, so the row's name is
            // what tells them apart in a failure.
            EXPECT_EQ(debug_text(outcome.error()), "Snapshot") << row.name;
            EXPECT_FALSE(s.relay.checkpoint().has_value()) << row.name;
        }
    }
}

// A strategic state the hosted server published three minutes into a 12 v 12 bot match, just
// after one turret of each team was shot down: 24 ships, operating turrets with their targets and
// the two wrecks, which kept their weapon cooldown of 0.
StrategicState late_match_state() {
    // The path is a macro set by the build. Binary mode keeps the bytes as they are on platforms
    // that translate line ends in text mode. A file that can't be opened aborts the whole test
    // program, because there is no state to return.
    std::FILE* file = std::fopen(DRAV_LATE_MATCH_STATE, "rb");
    if (file == nullptr) std::abort();
    std::vector<std::uint8_t> bytes(8192);
    // The buffer starts at its largest size and shrinks to the number of bytes read, so the
    // decoder gets no trailing zeros. The recorded state has to fit in 8192 bytes.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return need(StrategicStateCodec::decode(bytes));
}

TEST(StrategicAdmission, ALateHostedMatchsStateWithTwoWrecksIsAdmitted) {
    const StrategicState state = late_match_state();
    std::size_t wrecks = 0;
    for (const auto& deployable : state.deployables())
        wrecks += deployable.fields().lifecycle == 3 && deployable.fields().cooldown == 0;
    // These two checks guard the recorded data itself: if it were replaced by one without two
    // cooled-down wrecks, the admission below would no longer test the case it is named for.
    ASSERT_EQ(wrecks, 2u);
    ASSERT_EQ(state.ships().size(), 24u);

    RenderedPresentationRelay relay;
    auto offer_fields = offer().fields();
    // Admission compares the state's arena digest with the one in the map offer, so the offer
    // takes over the recorded digest; otherwise the result would be Identity. The ruleset digest
    // isn't replaced and has to match the fixture's already.
    offer_fields.gameplay = state.match().arena_gameplay;
    auto fields = config().fields();
    fields.map_offer = need(MapOffer::try_new(offer_fields));
    relay.accept_configuration(need(ServerConfig::try_new(fields)));
    // No world frame has been sent: a configuration alone is enough for a strategic state to be
    // admitted.
    const auto admitted = relay.admit_strategic_state(state);
    ASSERT_TRUE(admitted.has_value()) << debug_text(admitted.error());
    EXPECT_EQ(relay.checkpoint()->tick, state.match().tick);
}

// ---- Debug texts.

TEST(RelayDebugText, TupleFormWithTheCarriedValue) {
    // The relay's error wraps the strategic one, so its text has the prefix Strategic(...) that
    // the errors returned directly by admit_strategic_state lack.
    PresentationRelayError strategic =
        PresentationRelayError::of(PresentationRelayError::Kind::Strategic);
    strategic.strategic.kind = StrategicPresentationError::Kind::Timeline;
    // After the kind come the team, the earlier and the new value, then the earlier and the new
    // score. A Tick error prints just the middle pair, giving Tick(5, 3).
    strategic.strategic.timeline = {StrategicTimelineError::Kind::Tick, 0, 5, 3};
    PresentationRelayError team = strategic;
    // A TeamScore error prints the team and the last pair and skips the two zeros: TeamScore(2,
    // 10, 9).
    team.strategic.timeline = {StrategicTimelineError::Kind::TeamScore, 2, 0, 0, 10, 9};
    PresentationRelayError epoch = strategic;
    epoch.strategic.timeline = {StrategicTimelineError::Kind::Epoch, 0, 4, 2};
    // The strategic part is left at its default, which prints as Identity.
    PresentationRelayError identity =
        PresentationRelayError::of(PresentationRelayError::Kind::Strategic);
    // This Snapshot kind carries the receiver's error and prints it in brackets, unlike the bare
    // Snapshot of a refused strategic state.
    PresentationRelayError snapshot =
        PresentationRelayError::of(PresentationRelayError::Kind::Snapshot);
    snapshot.snapshot = drav_client_network::SnapshotReceiveError::of(
        drav_client_network::SnapshotReceiveError::Kind::StrategicTickMismatch);
    PresentationRelayError audio = PresentationRelayError::of(PresentationRelayError::Kind::Audio);
    // Two levels of payload: the audio error's kind and the capacity of 512 that was exceeded,
    // printed as Audio(Capacity(512)).
    audio.audio = {drav_audio::AudioFrameErrorKind::Capacity, drav_core::CapacityError{512}};
    // Kinds without a payload, such as Protocol, print as a bare name with no brackets.
    const std::pair<PresentationRelayError, std::string> rows[] = {
        {PresentationRelayError::of(PresentationRelayError::Kind::MissingConfiguration),
         "MissingConfiguration"},
        {PresentationRelayError::of(PresentationRelayError::Kind::Protocol), "Protocol"},
        {strategic, "Strategic(Timeline(Tick(5, 3)))"},
        {team, "Strategic(Timeline(TeamScore(2, 10, 9)))"},
        {epoch, "Strategic(Timeline(Epoch(4, 2)))"},
        {identity, "Strategic(Identity)"},
        {snapshot, "Snapshot(StrategicTickMismatch)"},
        {audio, "Audio(Capacity(512))"},
    };
    for (const auto& [error, text] : rows)
        EXPECT_EQ(debug_text(error), text);
}

}  // namespace

}  // namespace presentation_relay_test
