// The relay's music: the situation timers of a live match, the commands it hands the director and
// the now-playing answer, over the compiled soundtrack.

#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "relay_fixture.h"

#include <gtest/gtest.h>

namespace relay_music_test {

namespace {

using namespace relay_fixture;
using drav_game_product::RelayConfigurationOutcome;
using drav_game_product::RenderedPresentationRelay;
using drav_game_product::music::GameMusicCommand;
using drav_game_product::music::MusicSituation;
namespace music = drav_game_product::music;

// World frames and lobby states of one session, numbered on together.
class MatchWriter {
  public:
    // The chunk is stamped with the frame's own server tick, and the packet takes the next number
    // of the session, so the caller has to pass frames with rising ticks.
    Bytes world(const WorldFrame& frame) {
        const auto chunk = need(WorldFrameChunk::try_new(
            1, static_cast<std::int64_t>(frame.server_tick()), 0, 1, frame.ships()));
        return bytes(need(WorldFrameChunkPacketCodec::encode(
            WorldFrameChunkPacket{chunk, next(), 0, 0, samples::token()})));
    }
    // Encodes the state and sends a single chunk of it, stamped with the given tick. It draws on
    // the same counter as world(), so the two kinds can be mixed in the order they are written.
    Bytes lobby(const LobbyState& state, std::uint64_t tick) {
        const auto encoded = need(LobbyStateCodec::encode(state));
        return bytes(need(LobbySnapshotChunkPacketCodec::encode(
            LobbySnapshotChunkPacket{need(encoded.chunk(1, static_cast<std::int64_t>(tick), 0)),
                                     samples::token(), next()})));
    }

  private:
    // Steps before it returns, so the starting value itself is not sent and two packets of one
    // writer do not share a number.
    MessageSequence next() {
        sequence_ = sequence_.next();
        return sequence_;
    }
    // Starts above the configuration's sequence 5 and leaves room below 1000, where the game-over
    // test begins a second writer for the same relay.
    MessageSequence sequence_ = *MessageSequence::try_new(100);
};

// Slots 0 and 1 are team A, slots 2 and 3 team B, which puts the owner, player 3, in team B. The
// victory and defeat rows depend on this split; the phase is all that varies between callers.
LobbyState lobby_in(LobbyPhase phase) {
    std::array<LobbySlot, 4> slots{};
    for (std::uint8_t i = 0; i < slots.size(); ++i) {
        slots[i].player_id = i;
        slots[i].team = i < 2 ? LobbyTeam::TeamA : LobbyTeam::TeamB;
        slots[i].display_name = need(LobbyDisplayName::try_new("PILOT"));
    }
    return need(LobbyState::try_new(slots, 0, need(ProtocolText<128>::try_new("arena")),
                                    LobbyIntermissionState::Autonomous, phase, std::nullopt,
                                    false));
}

// The owner (player 3) in a live match; each step sends a world frame of its ship and samples
// the relay for the step's seconds in quarter-second frames.
struct LiveMatch {
    RenderedPresentationRelay relay{music::catalogue::admitted_catalogue()};
    MatchWriter writer;
    // The lobby goes out at tick 100 and run() increments before use, so the first world frame
    // carries 101.
    std::uint64_t tick = 100;
    double time = 10.0;

    // The configuration opens the epoch before the lobby state is fed in. The checks are EXPECT
    // because a GoogleTest ASSERT returns from its function, which a constructor does not allow.
    explicit LiveMatch(LobbyPhase phase = LobbyPhase::Playing) {
        EXPECT_EQ(relay.accept_configuration(config({.sequence = 5})),
                  RelayConfigurationOutcome::NewEpoch);
        EXPECT_TRUE(relay.accept_replication(writer.lobby(lobby_in(phase), tick)).has_value());
    }
    // Tick, time and the relay's timers carry on from one call to the next. 0.25 is exact in
    // binary, so the frame count is too: 1.25 s gives 5 frames, and 0.25 s gives one. A failing
    // ASSERT here leaves only run(), not the test that called it.
    void run(std::uint16_t armour, bool fighting, float seconds) {
        for (float t = 0.0f; t < seconds; t += 0.25f) {
            const std::array ships{ship_with(3, [&](auto& f) {
                f.armor = armour;
                f.primary_charge_flag = fighting;
                // With the impact and the bit below cleared in every frame, steps differ only in
                // armour and the charge flag, so nothing else in the sample ship can pass for
                // fighting.
                f.collision_impact.reset();
                f.mechanical_state &= ~(1u << 18);
            })};
            ASSERT_TRUE(
                relay.accept_replication(writer.world(frame_of(++tick, ships))).has_value());
            // The clock moves by the same 0.25 s that is handed over as the frame's delta; change
            // one and the other has to follow.
            time += 0.25;
            ASSERT_TRUE(relay.sample_world(nullptr, time, 0.25f, false, false).has_value());
        }
    }
};

// Each row plays its steps in turn on one relay, so the timers add up across the steps of a row.
TEST(RelayMusicSituation, TheTimersOfALiveMatch) {
    // The expected situation is compared after the step's last frame only; what the relay passes
    // through within a step goes unchecked. Seconds should be a multiple of 0.25, or the loop in
    // run() rounds up to the next frame.
    struct Step {
        std::uint16_t armour;
        bool fighting;
        float seconds;
        MusicSituation expected;
    };
    struct Row {
        std::string_view name;
        std::vector<Step> steps;
    };
    constexpr auto Exploration = MusicSituation::Exploration;
    constexpr auto Combat = MusicSituation::Combat;
    constexpr auto Critical = MusicSituation::Critical;
    // Most thresholds are pinned from both sides, one frame apart. Five fighting frames (1.25 s)
    // are still exploration and the sixth reaches 1.5 s; a lull of 47 frames (11.75 s) keeps
    // combat and the 48th ends it. In the restart row 11.0 s and 11.75 s of calm would pass 12 s
    // together, so combat survives only because the active frame between them resets the count.
    const Row rows[] = {
        {"calm is exploration", {{900, false, 0.25f, Exploration}}},
        {"combat after 1.5 s of activity",
         {{900, true, 1.25f, Exploration}, {900, true, 0.25f, Combat}}},
        {"a lull of 11 s keeps combat, 12 s returns to exploration",
         {{900, true, 1.5f, Combat},
          {900, false, 11.75f, Combat},
          {900, false, 0.25f, Exploration}}},
        {"activity during the lull restarts the exit timer",
         {{900, true, 1.5f, Combat},
          {900, false, 11.0f, Combat},
          {900, true, 0.25f, Combat},
          {900, false, 11.75f, Combat},
          {900, false, 0.25f, Exploration}}},
        {"critical after 3 s at 250 armour or less",
         {{250, false, 2.75f, Exploration}, {250, false, 0.25f, Critical}}},
        // Critical clears the combat entry; back above 250 the fight is exploration until the
        // entry timer has run its 1.5 s again.
        {"critical interrupts the combat entry",
         {{900, true, 1.0f, Exploration},
          {200, true, 3.0f, Critical},
          {900, true, 1.25f, Exploration},
          {900, true, 0.25f, Combat}}},
        {"251 armour is not critical", {{251, false, 5.0f, Exploration}}},
    };
    for (const auto& row : rows) {
        // A fresh match for each row, so no timer leaks from the row before.
        LiveMatch match;
        for (std::size_t k = 0; k < row.steps.size(); ++k) {
            const Step& step = row.steps[k];
            match.run(step.armour, step.fighting, step.seconds);
            // The relay's answer and the director's own situation are read separately, so a change
            // that fails to reach the director shows up.
            EXPECT_EQ(match.relay.music_situation(), step.expected) << row.name << " step " << k;
            EXPECT_EQ(match.relay.music().situation(), step.expected) << row.name << " step " << k;
        }
    }
}

// At game over the owner's team (player 3 plays for team B) meets the strategic state's winner;
// a state without a winner keeps the situation the match had.
TEST(RelayMusicSituation, GameOverGivesVictoryOrDefeatByTheWinner) {
    using Match = StrategicState::Match;
    struct Row {
        const char* name;
        // A plain function pointer, so the row lambdas must not capture anything.
        void (*result)(Match&);
        MusicSituation expected;
    };
    // Winner 2 stands for team B, 1 for team A and 0 for none.
    const Row rows[] = {
        {"team B won",
         [](Match& m) {
             m.phase = 1;
             m.winner = 2;
         },
         MusicSituation::Victory},
        {"team A won",
         [](Match& m) {
             m.phase = 1;
             m.winner = 1;
         },
         MusicSituation::Defeat},
        {"no winner yet", [](Match& m) { m.winner = 0; }, MusicSituation::Exploration},
    };
    for (const auto& row : rows) {
        LiveMatch match;
        // One calm frame settles the match on exploration, which is the situation the row without
        // a winner must still show at the end.
        match.run(900, false, 0.25f);
        ASSERT_EQ(match.relay.music_situation(), MusicSituation::Exploration) << row.name;
        // Numbered after the match's messages.
        Writer over(samples::token(), 1000);
        // The result goes in ahead of the game-over lobby, so the winner is already there when the
        // phase changes. Tick 200 lies past the 101 the match has reached.
        for (const auto& chunk : over.strategic(strategic_with(200, row.result)))
            ASSERT_TRUE(match.relay.accept_replication(chunk).has_value()) << row.name;
        ASSERT_TRUE(match.relay.accept_replication(over.lobby(lobby_in(LobbyPhase::Gameover), 200))
                        .has_value());
        match.time += 0.25;
        // The situation is read after a fresh sample, once both messages are in.
        ASSERT_TRUE(match.relay.sample_world(nullptr, match.time, 0.25f, false, false).has_value());
        EXPECT_EQ(match.relay.music_situation(), row.expected) << row.name;
        EXPECT_EQ(match.relay.music().situation(), row.expected) << row.name;
    }
}

TEST(RelayMusicSituation, TheLobbyPhasesAndNoLobby) {
    const std::pair<LobbyPhase, MusicSituation> rows[] = {
        {LobbyPhase::Lobby, MusicSituation::Lobby},
        {LobbyPhase::Deploying, MusicSituation::Deployment},
        {LobbyPhase::Playing, MusicSituation::Exploration},
    };
    for (const auto& [phase, situation] : rows) {
        LiveMatch match(phase);
        // A world frame with the ship is fed in every phase, so the lobby phase alone makes the
        // rows differ.
        match.run(900, false, 0.25f);
        EXPECT_EQ(match.relay.music_situation(), situation);
    }
    // This relay gets neither configuration nor lobby, and a single sample gives the title
    // situation.
    RenderedPresentationRelay relay{music::catalogue::admitted_catalogue()};
    ASSERT_TRUE(relay.sample_world(nullptr, 1.0, 0.25f, false, false).has_value());
    EXPECT_EQ(relay.music_situation(), MusicSituation::Title);
}

// Nothing is sampled until the end, so the checks before that show what submitting a command does
// by itself.
TEST(RelayMusic, TheDirectorFollowsTheCommandsAndStopIsFinal) {
    RenderedPresentationRelay relay{music::catalogue::admitted_catalogue()};
    relay.submit_music_command({GameMusicCommand::Kind::Next, {}, MusicSituation::Title});
    ASSERT_TRUE(relay.music().pending().has_value());
    EXPECT_EQ(relay.music().pending()->kind, GameMusicCommand::Kind::Next);
    relay.submit_music_command(GameMusicCommand::situation_change(MusicSituation::Combat));
    EXPECT_EQ(relay.music_situation(), MusicSituation::Combat);
    EXPECT_EQ(relay.music().situation(), MusicSituation::Combat);
    relay.submit_music_command({GameMusicCommand::Kind::Stop, {}, MusicSituation::Title});
    EXPECT_TRUE(relay.music().stopped());
    EXPECT_FALSE(relay.music().pending().has_value());
    // After a stop a track command is no longer queued, and the sample below does not bring a
    // track back either.
    relay.submit_music_command({GameMusicCommand::Kind::Previous, {}, MusicSituation::Title});
    EXPECT_FALSE(relay.music().pending().has_value());
    ASSERT_TRUE(relay.sample_world(nullptr, 1.0, 0.25f, false, false).has_value());
    EXPECT_FALSE(relay.music_now_playing().has_value());
}

TEST(RelayMusic, TheDecksJoinTheFrameAndNowPlayingCarriesTheDisplayFlag) {
    RenderedPresentationRelay relay{music::catalogue::admitted_catalogue()};
    double time = 1.0;
    // Four frames of 0.25 s give the elapsed 1.0 checked below, so the first frame's delta counts
    // as well.
    for (int k = 0; k < 4; ++k) {
        time += 0.25;
        ASSERT_TRUE(relay.sample_world(nullptr, time, 0.25f, false, false).has_value());
    }
    const drav_audio::AudioSource* deck = nullptr;
    // The pointer refers into the relay's current frame, so it is read before the next sample.
    for (const auto& source : relay.audio_frame().sources()) {
        if (source.id == 500) deck = &source;
    }
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(deck->asset.as_str(), "sounds/music/dravmark-dub.mp3");
    EXPECT_TRUE(deck->playing);
    auto status = relay.music_now_playing();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->track, 0u);
    EXPECT_FLOAT_EQ(status->duration, 157.76f);
    EXPECT_FLOAT_EQ(status->elapsed, 1.0f);
    EXPECT_FALSE(status->display);
    // The display flag is checked after one more sample following the command.
    relay.submit_music_command({GameMusicCommand::Kind::NowPlaying, {}, MusicSituation::Title});
    ASSERT_TRUE(relay.sample_world(nullptr, time + 0.25, 0.25f, false, false).has_value());
    status = relay.music_now_playing();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->display);
    // Two records cover the relay's whole life so far: the five samples start one track, and the
    // display command adds no line.
    const auto lines = relay.music().drain_event_records();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[music] event=catalogue_ready tracks=15 schema=1");
    EXPECT_TRUE(lines[1].starts_with("[music] event=track_started track=dravmark-dub title="));
}

TEST(RelayMusic, TheProfileTrackListsReachTheDirector) {
    RenderedPresentationRelay relay{music::catalogue::admitted_catalogue()};
    // Sections are split by bars and entries by commas. Bad, the empty entry and "x y" are dropped
    // one by one, while the valid names around them stay in their order.
    relay.accept_audio_settings("fav=warzone,Bad,final-stand|off=starfall,,x y|pm=favourites");
    EXPECT_EQ(relay.music().settings().favourites,
              (std::vector<std::string>{"warzone", "final-stand"}));
    EXPECT_EQ(relay.music().settings().disabled, (std::vector<std::string>{"starfall"}));
    EXPECT_EQ(relay.music().settings().mode, drav_game_product::MusicPlayMode::Favourites);
}

}  // namespace

}  // namespace relay_music_test
