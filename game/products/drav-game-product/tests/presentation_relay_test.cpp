// The presentation relay's intake: configurations by sequence window and replication epoch, the
// routing of completed units, strategic admission and the debug texts of its errors.

#include "relay_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace relay_fixture;
using drav_game_product::debug_text;
using drav_game_product::PresentationRelayError;
using drav_game_product::RelayConfigurationOutcome;
using drav_game_product::RenderedPresentationRelay;
using drav_game_product::StrategicPresentationError;
using drav_game_product::StrategicTimelineError;

drav_protocol::EliminationEvent elimination(std::uint64_t sequence) {
    auto f = samples::busy_elimination_frame().events()[0].fields();
    f.sequence = sequence;
    return need(drav_protocol::EliminationEvent::try_new(f));
}

// A relay holding the first configuration and one world frame.
struct Started {
    RenderedPresentationRelay relay;
    Writer writer;
    Started() {
        EXPECT_EQ(relay.accept_configuration(encoded(config({.sequence = 5}))),
                  RelayConfigurationOutcome::NewEpoch);
        EXPECT_TRUE(relay.accept_replication(writer.world(world_frame(100, 3, 0))).has_value());
    }
    void fill_queues() {
        relay.elimination_feed().push_back(elimination(1));
        relay.elimination_effects().push_back(elimination(1));
        relay.presentation_effects().push_back({});
        ASSERT_TRUE(relay.admit_strategic_state(strategic_with(50)).has_value());
    }
};

TEST(RelayConfiguration, TheFirstConfigurationStartsEpochOne) {
    RenderedPresentationRelay relay;
    EXPECT_EQ(relay.replication_epoch(), 0u);
    EXPECT_EQ(relay.accept_configuration(encoded(config({.sequence = 5}))),
              RelayConfigurationOutcome::NewEpoch);
    EXPECT_EQ(relay.replication_epoch(), 1u);
    EXPECT_EQ(relay.window().highest(), 5u);
    ASSERT_TRUE(relay.local_player().has_value());
    EXPECT_EQ(relay.local_player()->value, 3);
}

TEST(RelayConfiguration, SameSessionEqualOrOlderSequenceChangesNothing) {
    for (const std::uint32_t sequence : {5u, 4u, 1u}) {
        Started s;
        s.fill_queues();
        const auto frame_generation = s.relay.audio_frame().generation();
        const auto outcome =
            s.relay.accept_configuration(encoded(config({.sequence = sequence, .player = 7})));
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
    const Row rows[] = {
        {"another session", {.sequence = 2, .other_session = true}},
        {"another elimination epoch", {.sequence = 1006, .elimination_epoch = 2}},
    };
    for (const auto& row : rows) {
        Started s;
        s.fill_queues();
        ASSERT_GT(s.relay.interpolator().count(), 0u);
        const auto frame_generation = s.relay.audio_frame().generation();
        EXPECT_EQ(s.relay.accept_configuration(encoded(config(row.change))),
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
        EXPECT_EQ(s.relay.command_frame(), 0u) << row.name;
        EXPECT_EQ(s.relay.interpolation_log().phase, 0xFF) << row.name;
        // The match scene of the audio was rebased: its frame was published empty once more.
        EXPECT_EQ(s.relay.audio_frame().generation(), frame_generation + 1) << row.name;
        EXPECT_EQ(s.relay.audio_frame().size(), 0u) << row.name;
    }
}

TEST(RelayConfiguration, AChangedAssignedPlayerKeepsTheQueuesAndClearsTheCheckpoint) {
    Started s;
    s.fill_queues();
    EXPECT_EQ(s.relay.accept_configuration(encoded(config({.sequence = 1006, .player = 9}))),
              RelayConfigurationOutcome::Stored);
    EXPECT_EQ(s.relay.replication_epoch(), 1u);
    EXPECT_EQ(s.relay.local_player()->value, 9);
    EXPECT_FALSE(s.relay.checkpoint().has_value());
    EXPECT_EQ(s.relay.elimination_feed().size(), 1u);
    EXPECT_EQ(s.relay.presentation_effects().size(), 1u);
    EXPECT_GT(s.relay.interpolator().count(), 0u);

    // The same player again keeps the checkpoint.
    ASSERT_TRUE(s.relay.admit_strategic_state(strategic_with(60)).has_value());
    EXPECT_EQ(s.relay.accept_configuration(encoded(config({.sequence = 1007, .player = 9}))),
              RelayConfigurationOutcome::Stored);
    EXPECT_TRUE(s.relay.checkpoint().has_value());
}

TEST(RelayConfiguration, AConfigurationThatDoesNotDecodeIsAProtocolError) {
    RenderedPresentationRelay relay;
    auto message = encoded(config());
    message.resize(message.size() / 2);
    const auto outcome = relay.accept_configuration(message);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(debug_text(outcome.error()), "Protocol");
    EXPECT_FALSE(relay.configuration().has_value());
}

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
    EXPECT_EQ(s.relay.receiver().latest_world_frame()->server_tick(), 100u);
}

TEST(RelayReplication, AMessageOfAnotherSessionIsASnapshotError) {
    Started s;
    Writer stranger(need(SessionToken::try_new("ffeeddccbbaa99887766554433221100")));
    const auto outcome = s.relay.accept_replication(stranger.world(world_frame(101, 3, 0)));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(debug_text(outcome.error()), "Snapshot(SessionTokenMismatch)");
}

TEST(RelayQueues, The257thEntryDropsTheOldest) {
    drav_game_product::EliminationQueue queue;
    for (std::uint64_t sequence = 1; sequence <= 257; ++sequence)
        queue.push_back(elimination(sequence));
    ASSERT_EQ(queue.size(), 256u);
    EXPECT_EQ(queue[0].sequence(), 2u);
    EXPECT_EQ(queue[255].sequence(), 257u);
    EXPECT_EQ(queue.pop_front()->sequence(), 2u);
    EXPECT_EQ(queue.size(), 255u);
}

TEST(RelayCues, PlasmaLaunchPitch) {
    struct Row {
        std::uint64_t sequence;
        std::uint16_t charge;
        float pitch;
    };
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
        void (*change)(Match&);
        std::string error;
    };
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

TEST(StrategicAdmission, ALowerTickOfANewEpochIsAdmitted) {
    Started s;
    ASSERT_TRUE(s.relay.admit_strategic_state(strategic_with(50)).has_value());
    ASSERT_EQ(
        s.relay.accept_configuration(encoded(config({.sequence = 1006, .elimination_epoch = 2}))),
        RelayConfigurationOutcome::NewEpoch);
    ASSERT_TRUE(s.relay.admit_strategic_state(strategic_with(10)).has_value());
    EXPECT_EQ(s.relay.checkpoint()->epoch, 2u);
    EXPECT_EQ(s.relay.checkpoint()->tick, 10u);
}

TEST(StrategicAdmission, WithoutAMapOfferEveryStateIsForeign) {
    RenderedPresentationRelay relay;
    auto fields = config().fields();
    fields.map_offer.reset();
    relay.accept_decoded_configuration(need(ServerConfig::try_new(fields)));
    const auto outcome = relay.admit_strategic_state(strategic_with(50));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(debug_text(outcome.error()), "Identity");
}

// ---- Debug texts.

TEST(RelayDebugText, TupleFormWithTheCarriedValue) {
    PresentationRelayError strategic =
        PresentationRelayError::of(PresentationRelayError::Kind::Strategic);
    strategic.strategic.kind = StrategicPresentationError::Kind::Timeline;
    strategic.strategic.timeline = {StrategicTimelineError::Kind::Tick, 0, 5, 3};
    PresentationRelayError team = strategic;
    team.strategic.timeline = {StrategicTimelineError::Kind::TeamScore, 2, 0, 0, 10, 9};
    PresentationRelayError epoch = strategic;
    epoch.strategic.timeline = {StrategicTimelineError::Kind::Epoch, 0, 4, 2};
    PresentationRelayError identity =
        PresentationRelayError::of(PresentationRelayError::Kind::Strategic);
    PresentationRelayError snapshot =
        PresentationRelayError::of(PresentationRelayError::Kind::Snapshot);
    snapshot.snapshot = drav_client_network::SnapshotReceiveError::of(
        drav_client_network::SnapshotReceiveError::Kind::StrategicTickMismatch);
    PresentationRelayError audio = PresentationRelayError::of(PresentationRelayError::Kind::Audio);
    audio.audio = {drav_audio::AudioFrameErrorKind::Capacity, drav_core::CapacityError{512}};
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
