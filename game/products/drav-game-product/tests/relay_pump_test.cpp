// The application's pump of the presentation relay with a hosted local match over the fake host
// services: the error codes of a configuration that does not decode, of a network or music line
// the host refuses and of a sound residency that fails its reconciliation, the client-connected
// line once per replication epoch, refused messages dropped with their accept line, repeated only
// when the error changes or 10 s have passed, and an armed power-grid AI run's ledgers begun at
// configuration and handed over per frame.

#include "drav_game_product/game_application.h"

#include "arena_loader.h"
#include "client_host_fixture.h"
#include "drav_client_network/client_network.h"
#include "drav_client_network/network_config.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/model_residency/audio.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "drav_server/rendered/authority.h"
#include "fake_session.h"
#include "relay_fixture.h"
#include "replication_samples.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relay_pump_test {

namespace {

using drav_game_product::GameApplication;
using drav_protocol::ServerConfig;
using Bytes = std::vector<std::uint8_t>;

Bytes encode(const ServerConfig& config) {
    const auto encoded = drav_protocol::ServerConfigPacketCodec::encode(config);
    EXPECT_TRUE(encoded.has_value());
    const auto view = encoded->as_bytes();
    return {view.begin(), view.end()};
}

// The client tests' host (fake host services, a scripted transport, recording physics) whose log
// refuses the lines of one target when told to.
struct PumpHost {
    PumpHost() {
        fake.content.items[3] = drav_client_test::packaged_manifest();
        auto& edit = table.edit();
        edit.content_download = {{1, sizeof(drav_entry_abi::HostContentDownloadGroupV1)},
                                 &downloads,
                                 &drav_client_test::DownloadRecord::start,
                                 &drav_client_test::DownloadRecord::stop,
                                 &drav_client_test::DownloadRecord::pump};
        fake_log = edit.log;
        edit.log.context = this;
        edit.log.write_log = &PumpHost::write_log;
        auto read = drav_entry_abi::RawProductHost::read(table.publish());
        EXPECT_TRUE(read.has_value());
        raw.emplace(std::move(*read));
        host.emplace(*raw, drav_lan_test::ForwardingProductHost::Parts{.transport = &transport,
                                                                       .physics = &physics});
    }
    drav_host_api::ProductHost& operator*() { return *host; }

    static std::int32_t write_log(void* context, std::uint32_t level, const char* category,
                                  std::uint32_t category_length, const char* message,
                                  std::uint32_t message_length) {
        auto& self = *static_cast<PumpHost*>(context);
        if (self.refused_target == std::string_view(category, category_length)) return 5;
        return self.fake_log.write_log(self.fake_log.context, level, category, category_length,
                                       message, message_length);
    }

    drav_test_product::FakeHostServices fake;
    drav_test_product::HostTableBuilder table = fake.table();
    drav_entry_abi::HostLogGroupV1 fake_log{};
    std::string refused_target;
    drav_client_test::DownloadRecord downloads;
    drav_lan_test::FakeDatagramTransport transport;
    drav_runtime_test::RecordingPhysicsWorld physics;
    std::optional<drav_entry_abi::RawProductHost> raw;
    std::optional<drav_lan_test::ForwardingProductHost> host;
};

// An application hosting a local match on a generated arena; configuring it pumped the relay
// once, which took the hosting player's first configuration.
struct HostedApp {
    PumpHost h;
    GameApplication app;

    HostedApp() {
        h.fake.resources.files[{12, "arenas/iron-meridian"}] =
            drav_runtime_test::generated_arena_bytes("iron-meridian");
        const auto name = *drav_client_network::RenderedNetworkConfig::PlayerName::try_new("Host");
        const auto config = drav_client_network::RenderedNetworkConfig::local(
            name, 3, "Local", "arenas/iron-meridian");
        EXPECT_TRUE(config.has_value());
        EXPECT_EQ(app.configure_rendered_network(*h, *config),
                  drav_game_product::network_result::kSuccess);
        EXPECT_NE(app.match_session().hosted(), nullptr);
    }
    ~HostedApp() { app.shutdown(*h); }

    drav_server::rendered::RenderedServerAuthority& server() {
        return *app.match_session().hosted();
    }
    std::vector<std::string> lines(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& record : h.fake.log.records)
            if (record.message.starts_with(prefix)) out.push_back(record.message);
        return out;
    }
    // The stored configuration of another session: a new replication epoch.
    Bytes other_session(std::uint32_t sequence,
                        std::string_view token = "ffeeddccbbaa99887766554433221100") {
        auto fields = app.match_session().relay().configuration()->fields();
        fields.sequence = *drav_protocol::MessageSequence::try_new(sequence);
        fields.session_token = *drav_protocol::SessionToken::try_new(token);
        const auto config = ServerConfig::try_new(fields);
        EXPECT_TRUE(config.has_value());
        return encode(*config);
    }
};

TEST(RelayPump, AConfigurationThatDoesNotDecodeEndsThePumpWith62) {
    HostedApp a;
    ASSERT_EQ(a.app.match_session().relay().replication_epoch(), 1u);
    ASSERT_TRUE(a.server().push(drav_server::rendered::kConfigurationEvent, Bytes{1, 2, 3}));
    ASSERT_TRUE(a.server().push(drav_server::rendered::kConfigurationEvent, a.other_session(90)));
    const auto pumped = a.app.pump_presentation_relay(*a.h, 1.0, 1.0f / 60.0f);
    ASSERT_FALSE(pumped.has_value());
    EXPECT_EQ(pumped.error(), 62);
    // The entry behind it stays queued and the relay kept its epoch.
    EXPECT_EQ(a.server().event_queue().size(), 1u);
    EXPECT_EQ(a.app.match_session().relay().replication_epoch(), 1u);
    // The next pump takes it.
    ASSERT_TRUE(a.app.pump_presentation_relay(*a.h, 1.1, 1.0f / 60.0f).has_value());
    EXPECT_EQ(a.app.match_session().relay().replication_epoch(), 2u);
}

TEST(RelayPump, TheClientConnectedLineOncePerEpochAnd65WhenTheHostRefusesIt) {
    HostedApp a;
    const auto connected = a.lines("[network] client connected id=");
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_TRUE(connected[0].ends_with(" protocol=19")) << connected[0];

    // The same configuration again (a repeat of the session) writes nothing.
    const auto again = encode(*a.app.match_session().relay().configuration());
    ASSERT_TRUE(a.server().push(drav_server::rendered::kConfigurationEvent, again));
    ASSERT_TRUE(a.app.pump_presentation_relay(*a.h, 1.0, 1.0f / 60.0f).has_value());
    EXPECT_EQ(a.lines("[network] client connected id=").size(), 1u);

    // A new epoch writes it again; a host refusing the line ends the pump with 65.
    for (const bool refused : {false, true}) {
        a.h.fake.log.status.reset();
        if (refused) a.h.fake.log.status = -1;
        const std::uint32_t sequence = refused ? 120 : 110;
        // Each time another session, so each time a new epoch.
        const std::string_view token =
            refused ? "00112233445566778899aabbccddeeff" : "ffeeddccbbaa99887766554433221100";
        ASSERT_TRUE(a.server().push(drav_server::rendered::kConfigurationEvent,
                                    a.other_session(sequence, token)));
        const auto pumped = a.app.pump_presentation_relay(*a.h, 2.0, 1.0f / 60.0f);
        if (refused) {
            ASSERT_FALSE(pumped.has_value());
            EXPECT_EQ(pumped.error(), 65);
        } else {
            ASSERT_TRUE(pumped.has_value());
            EXPECT_EQ(a.lines("[network] client connected id=").size(), 2u);
        }
    }
    a.h.fake.log.status.reset();
}

TEST(RelayPump, AMusicLineTheHostRefusesEndsThePumpWith66) {
    for (const bool refused : {false, true}) {
        HostedApp a;
        // A second of the hosted match publishes its lobby: the relay's music turns from the
        // title to the lobby, and the director reports the change.
        for (int frame = 0; frame < 60; ++frame)
            ASSERT_TRUE(a.server().update(*a.h, 1.0f / 60.0f).has_value());
        const auto music_lines = [&] {
            std::size_t count = 0;
            for (const auto& record : a.h.fake.log.records)
                count += record.category == "music";
            return count;
        };
        const std::size_t before = music_lines();
        if (refused) a.h.refused_target = "music";
        const auto pumped = a.app.pump_presentation_relay(*a.h, 1.0, 1.0f / 60.0f);
        if (refused) {
            ASSERT_FALSE(pumped.has_value());
            EXPECT_EQ(pumped.error(), 66);
        } else {
            ASSERT_TRUE(pumped.has_value()) << int{pumped.error()};
            EXPECT_GT(music_lines(), before);
            EXPECT_EQ(a.app.match_session().relay().music_situation(),
                      drav_game_product::music::MusicSituation::Lobby);
        }
    }
}

// With nothing queued the pump still drains the music director's events: a situation change
// made between two pumps is written by the second, whose queue is empty.
TEST(RelayPump, APumpWithAnEmptyQueueStillDrainsTheMusicEvents) {
    HostedApp a;
    for (int frame = 0; frame < 60; ++frame)
        ASSERT_TRUE(a.server().update(*a.h, 1.0f / 60.0f).has_value());
    ASSERT_TRUE(a.app.pump_presentation_relay(*a.h, 1.0, 1.0f / 60.0f).has_value());
    ASSERT_EQ(a.app.match_session().relay().music_situation(),
              drav_game_product::music::MusicSituation::Lobby);
    const auto music_lines = [&] {
        std::vector<std::string> lines;
        for (const auto& record : a.h.fake.log.records)
            if (record.category == "music") lines.push_back(record.message);
        return lines;
    };
    const std::size_t before = music_lines().size();
    // No server update in between: this pump finds its queue empty.
    a.app.match_session().relay().music().set_situation(
        drav_game_product::music::MusicSituation::Title);
    ASSERT_TRUE(a.app.pump_presentation_relay(*a.h, 1.0 + 1.0 / 60.0, 1.0f / 60.0f).has_value());
    const auto after = music_lines();
    ASSERT_GT(after.size(), before);
    EXPECT_TRUE(after[before].starts_with("[music] event=situation_changed from=lobby to=title"))
        << after[before];
}

TEST(RelayPump, ARefusedMessageIsDroppedWithItsAcceptLineRepeatedOnlyAfterTenSeconds) {
    HostedApp a;
    // A world frame of another session: the receiver refuses it, the pump goes on.
    const auto frame = drav_protocol::samples::typical_world_frame(2, 10);
    const auto chunk = *drav_protocol::WorldFrameChunk::try_new(1, 10, 0, 1, frame.ships());
    const auto packet = drav_protocol::WorldFrameChunkPacketCodec::encode(
        drav_protocol::WorldFrameChunkPacket{chunk, *drav_protocol::MessageSequence::try_new(500),
                                             0, 0, drav_protocol::samples::token()});
    ASSERT_TRUE(packet.has_value());
    const Bytes bytes(packet->as_bytes().begin(), packet->as_bytes().end());
    const std::string line =
        "[presentation-relay] phase=accept kind=Replication bytes=" + std::to_string(bytes.size()) +
        " error=Snapshot(SessionTokenMismatch)";

    const auto pump_at = [&](double time) {
        ASSERT_TRUE(a.server().push(drav_server::rendered::kReplicationEvent, bytes));
        const auto pumped = a.app.pump_presentation_relay(*a.h, time, 1.0f / 60.0f);
        ASSERT_TRUE(pumped.has_value()) << int{pumped.error()};
        EXPECT_EQ(a.server().event_queue().size(), 0u);
    };
    pump_at(20.0);
    ASSERT_EQ(a.lines("[presentation-relay]"), std::vector<std::string>{line});
    EXPECT_EQ(a.h.fake.log.records.back().level, 3u);
    pump_at(29.9);  // the same error within 10 s: no line
    EXPECT_EQ(a.lines("[presentation-relay]").size(), 1u);
    pump_at(30.0);  // 10 s after the line
    EXPECT_EQ(a.lines("[presentation-relay]").size(), 2u);
    // An empty queue still samples and succeeds.
    ASSERT_TRUE(a.app.pump_presentation_relay(*a.h, 30.1, 1.0f / 60.0f).has_value());
    EXPECT_EQ(a.app.match_session().relay().replication_epoch(), 1u);
}

// Strategic states refused in the middle of a drain: each is dropped with its accept line, the
// states around it in the same pump are admitted, and the pump succeeds. The line repeats only for
// another error or 10 s after the last one.
TEST(RelayPump, ARefusedStrategicStateIsDroppedAndTheNextOneInTheSamePumpIsAdmitted) {
    using relay_fixture::strategic_with;
    using Match = drav_protocol::StrategicState::Match;
    HostedApp a;
    // A server of the fixture's session and arena: a new replication epoch.
    ASSERT_TRUE(a.server().push(drav_server::rendered::kConfigurationEvent,
                                relay_fixture::encoded(relay_fixture::config({.sequence = 5}))));
    relay_fixture::Writer writer;
    const auto push_state = [&](const drav_protocol::StrategicState& state) {
        Bytes last;
        for (auto& chunk : writer.strategic(state)) {
            last = chunk;
            EXPECT_TRUE(a.server().push(drav_server::rendered::kReplicationEvent, chunk));
        }
        return last.size();
    };
    const auto other_arena = [](Match& m) {
        m.arena_gameplay =
            relay_fixture::need(drav_protocol::Sha256Digest::try_new(std::string(64, '2')));
    };
    const auto accept_line = [](std::size_t bytes, std::string_view error) {
        return "[presentation-relay] phase=accept kind=Replication bytes=" + std::to_string(bytes) +
               " error=" + std::string(error);
    };

    const std::size_t foreign = push_state(strategic_with(60, other_arena));
    push_state(strategic_with(61));
    ASSERT_TRUE(a.app.pump_presentation_relay(*a.h, 20.0, 1.0f / 60.0f).has_value());
    EXPECT_EQ(a.server().event_queue().size(), 0u);
    EXPECT_EQ(a.app.match_session().relay().replication_epoch(), 2u);
    ASSERT_TRUE(a.app.match_session().relay().checkpoint().has_value());
    EXPECT_EQ(a.app.match_session().relay().checkpoint()->tick, 61u);
    EXPECT_EQ(a.app.match_session().relay().checkpoint()->epoch, 2u);
    const auto refusals = [&] {
        std::vector<std::pair<std::string, std::uint32_t>> out;
        for (const auto& record : a.h.fake.log.records) {
            if (!record.message.starts_with("[presentation-relay]")) continue;
            EXPECT_EQ(record.category, "presentation-relay");
            out.emplace_back(record.message, record.level);
        }
        return out;
    };
    using Lines = std::vector<std::pair<std::string, std::uint32_t>>;
    ASSERT_EQ(refusals(), (Lines{{accept_line(foreign, "Strategic(Identity)"), 3u}}));

    // The same refusal within 10 s writes nothing; the state after it is still admitted.
    push_state(strategic_with(62, other_arena));
    push_state(strategic_with(63));
    ASSERT_TRUE(a.app.pump_presentation_relay(*a.h, 29.9, 1.0f / 60.0f).has_value());
    EXPECT_EQ(a.app.match_session().relay().checkpoint()->tick, 63u);
    EXPECT_EQ(refusals().size(), 1u);

    // Another error is written at once, and the checkpoint stays where it was.
    const std::vector<drav_protocol::StrategicDeployable> aimless{
        relay_fixture::deployable(100, 1, "player-00", "player-99")};
    const std::size_t unresolved = push_state(strategic_with(64, nullptr, aimless));
    ASSERT_TRUE(a.app.pump_presentation_relay(*a.h, 30.0, 1.0f / 60.0f).has_value());
    EXPECT_EQ(a.app.match_session().relay().checkpoint()->tick, 63u);
    ASSERT_EQ(refusals().size(), 2u);
    EXPECT_EQ(refusals()[1], (std::pair<std::string, std::uint32_t>{
                                 accept_line(unresolved, "Strategic(Snapshot)"), 3u}));
}

// A hosting player does not predict, so the interpolation line's timer stands: an unchanged state
// is written once however long it lasts.
TEST(RelayPump, AHostingPlayerSeesTheInterpolationLineOnlyWhenItChanges) {
    HostedApp a;
    ASSERT_TRUE(a.server().push(drav_server::rendered::kConfigurationEvent,
                                relay_fixture::encoded(relay_fixture::config({.sequence = 5}))));
    relay_fixture::Writer writer;
    ASSERT_TRUE(a.server().push(drav_server::rendered::kReplicationEvent,
                                writer.world(relay_fixture::world_frame(500, 0, 0))));
    ASSERT_TRUE(a.app.pump_presentation_relay(*a.h, 1.0, 1.0f / 60.0f).has_value());
    ASSERT_EQ(a.app.match_session().relay().interpolator().count(), 1u);
    const auto written = a.lines("[network] interpolation phase=");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].starts_with("[network] interpolation phase=Priming retainedFrames=1 "))
        << written[0];
    // A minute of quarter-second frames.
    for (int frame = 0; frame < 240; ++frame) {
        ASSERT_TRUE(
            a.app.pump_presentation_relay(*a.h, 1.0 + 0.25 * (frame + 1), 0.25f).has_value());
    }
    EXPECT_EQ(a.lines("[network] interpolation phase=").size(), 1u);
}

TEST(RelayPump, ASoundResidencyThatCannotBeReconciledEndsThePumpWith90) {
    namespace residency = drav_game_product::model_residency;
    HostedApp a;
    ASSERT_TRUE(a.app.pump_presentation_relay(*a.h, 1.0, 1.0f / 60.0f).has_value());

    // The sounds of the audio catalogue over a session whose polls fail: the pinned sounds are
    // requested every frame, and their poll fails the reconciliation.
    std::vector<drav_residency::ResourceSpec> specs;
    auto demand = residency::AudioDemand::declare(specs, residency::audio_catalogue(), false);
    ASSERT_TRUE(demand.has_value());
    auto manifest = drav_residency::ResourceManifest::try_new(specs);
    ASSERT_TRUE(manifest.has_value());
    auto session = std::make_unique<residency::testing::FakeSession>();
    auto* calls = session.get();
    auto game_residency = std::make_unique<residency::GameModelResidency>(
        std::move(session), std::move(*manifest), false, [](std::string_view) {});
    game_residency->audio_demand() = std::move(*demand);
    a.app.arena_presentation().set_model_residency(std::move(game_residency));

    // A session that answers keeps the pump going.
    ASSERT_TRUE(a.app.pump_presentation_relay(*a.h, 1.1, 1.0f / 60.0f).has_value());
    EXPECT_GT(calls->count("request "), 0u);
    calls->fail_poll = drav_residency::ResourceError::Unavailable;
    const auto pumped = a.app.pump_presentation_relay(*a.h, 1.2, 1.0f / 60.0f);
    ASSERT_FALSE(pumped.has_value());
    EXPECT_EQ(pumped.error(), 90);
    a.app.arena_presentation().set_model_residency(nullptr);
}

// The power-grid AI stress run armed in the environment for the test's length.
struct StressArming {
    static constexpr const char* kNames[] = {"DRAV_COMBAT_STRESS", "DRAV_BOT_ONLY",
                                             "DRAV_PLAYERS_PER_TEAM"};
    StressArming() {
        ::setenv("DRAV_COMBAT_STRESS", "power-grid-ai-v2", 1);
        ::setenv("DRAV_BOT_ONLY", "1", 1);
        ::setenv("DRAV_PLAYERS_PER_TEAM", "12", 1);
    }
    ~StressArming() {
        for (const char* name : kNames)
            ::unsetenv(name);
    }
};

// A run's hook on the hosted server as the stress run's is: it keeps the client's last ledgers.
struct LedgerHook final : drav_server::rendered::AuthorityHook {
    std::optional<drav_server::rendered::ClientAudioLedger> audio;
    std::optional<drav_server::rendered::ClientPresentationLedger> presentation;
    void client_ledgers(const drav_server::rendered::ClientAudioLedger* a,
                        const drav_server::rendered::ClientPresentationLedger* p) override {
        if (a != nullptr) audio = *a;
        if (p != nullptr) presentation = *p;
    }
};

TEST(RelayPump, AnArmedStressRunBeginsBothLedgersAndTheFrameHandsThemToTheServersHooks) {
    PumpHost h;
    GameApplication app;
    h.fake.resources.files[{12, "arenas/iron-meridian"}] =
        drav_runtime_test::generated_arena_bytes("iron-meridian");
    const auto name = *drav_client_network::RenderedNetworkConfig::PlayerName::try_new("Host");
    const auto config = drav_client_network::RenderedNetworkConfig::local(name, 12, "Local",
                                                                          "arenas/iron-meridian");
    ASSERT_TRUE(config.has_value());
    {
        const StressArming armed;
        ASSERT_EQ(app.configure_rendered_network(*h, *config),
                  drav_game_product::network_result::kSuccess);
    }
    ASSERT_NE(app.match_session().hosted(), nullptr);
    ASSERT_TRUE(app.match_session().hosted()->stress_run.has_value());
    // A hook in place of the run's, which the game's stress hook installs at the playtest start.
    auto hook = std::make_unique<LedgerHook>();
    const LedgerHook* seen = hook.get();
    ASSERT_TRUE(app.match_session().hosted()->install_seatless_hook(std::move(hook)));
    // The configuring pump already observed one audio frame; doppler diagnostics are on.
    const auto& evidence = app.match_session().relay().game_audio().evidence();
    EXPECT_TRUE(evidence.enabled);
    EXPECT_EQ(evidence.observations, 1u);
    EXPECT_TRUE(app.match_session().relay().doppler_diagnostics());
    EXPECT_TRUE(app.arena_presentation().power_grid_ai().enabled);
    EXPECT_FALSE(seen->audio.has_value());
    EXPECT_FALSE(seen->presentation.has_value());

    ASSERT_TRUE(app.pump_presentation_relay(*h, 1.0 / 60.0, 1.0f / 60.0f).has_value());
    app.match_session().deliver_power_grid_ai_ledgers(
        app.match_session().relay().game_audio().evidence(),
        app.arena_presentation().power_grid_ai());
    ASSERT_TRUE(seen->audio.has_value());
    EXPECT_EQ(seen->audio->observed_frames, 2u);
    EXPECT_EQ(seen->audio->semantic_voice_capacity, 27u);
    ASSERT_TRUE(seen->presentation.has_value());
    EXPECT_EQ(seen->presentation->mesh_capacity, 8192u);
    EXPECT_EQ(seen->presentation->deployable_capacity, 36u);

    // A plain local match begins neither ledger nor the diagnostics.
    const auto plain =
        drav_client_network::RenderedNetworkConfig::local(name, 3, "Local", "arenas/iron-meridian");
    ASSERT_TRUE(plain.has_value());
    app.shutdown(*h);
    GameApplication other;
    ASSERT_EQ(other.configure_rendered_network(*h, *plain),
              drav_game_product::network_result::kSuccess);
    EXPECT_FALSE(other.match_session().relay().game_audio().evidence().enabled);
    EXPECT_FALSE(other.match_session().relay().doppler_diagnostics());
    EXPECT_FALSE(other.arena_presentation().power_grid_ai().enabled);
    // No stress run: nothing to hand over.
    other.match_session().deliver_power_grid_ai_ledgers(
        other.match_session().relay().game_audio().evidence(),
        other.arena_presentation().power_grid_ai());
    other.shutdown(*h);
}

}  // namespace

}  // namespace relay_pump_test
