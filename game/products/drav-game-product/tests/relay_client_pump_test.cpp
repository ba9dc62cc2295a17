// The application's pump of the presentation relay as the client of a scripted LAN server, after a
// full initialize over the fake host services and the fake residency tables: the offered map
// confirmed against the current arena, prepared by the packaged arena library and activated, or
// reported as failed with its reason and one line naming the arena, the step and the error; the
// requested arena withdrawn with the offer; and the codes of a configuration without the local
// client identity (63), of an arena line the host refuses and of an arena the runtime cannot
// activate (75); and the messages the client network decoded, taken without a second decode.

#include "drav_client/client_application.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/official_play.h"
#include "started_game.h"

#include "drav_game_product/arena_library.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/model_residency/audio.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/model_residency/sectors.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_protocol/decode_counters.h"
#include "fake_session.h"
#include "relay_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace drav_game_product {
namespace relay_client_pump_test {

namespace {

using drav_protocol::MapOffer;
using drav_protocol::MapStatusKind;
using drav_protocol::MapStatusReason;
using started_game::catalogue_artifact;
using started_game::iron_offer;
using ClientGame = started_game::StartedGame;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kAdmissionReady =
    "[arena] admission-ready geometry=complete world=withheld";

// ---- Map confirmation.

TEST(RelayMapConfirmation, AGrantedOfferIsPreparedAdoptedActivatedAndThenConfirmedOnce) {
    ClientGame g;
    const MapOffer offer = iron_offer();
    g.send(offer);
    // The pump hands the configuration to the map admission: the offer waits for confirmation.
    ASSERT_TRUE(g.pump().has_value());
    ASSERT_EQ(g.app->client().map_control_status().offer, std::optional<MapOffer>(offer));
    ASSERT_EQ(g.app->client().map_control_status().action.kind,
              drav_client::ClientMapAction::Kind::Preinstalled);

    // The library prepares the granted arena on its worker; the pump that finds it finished
    // adopts, activates and presents it and writes the activated line.
    const auto pumped = g.pump_until([&] { return g.current_arena().has_value(); });
    ASSERT_TRUE(pumped.has_value()) << int{pumped.error()};
    EXPECT_EQ(g.current_arena(), std::optional<std::string>("iron-meridian"));
    EXPECT_TRUE(g.app->arena_session().presentation_configured());
    EXPECT_FALSE(g.app->arena_session().library()->offer_pending());
    EXPECT_FALSE(g.app->match_session().relay_records().requested_offer.has_value());
    const auto activated = g.lines("[arena] activated preinstalled id=");
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].message, "[arena] activated preinstalled id=iron-meridian artifact=" +
                                        catalogue_artifact("iron-meridian"));
    EXPECT_EQ(activated[0].category, "arena");
    EXPECT_EQ(activated[0].level, 1u);
    // Nothing was confirmed or reported yet.
    EXPECT_TRUE(g.lines(kAdmissionReady).empty());
    EXPECT_FALSE(g.report().has_value());

    // The next pump finds the offer matching the current arena: confirmed while pending, with
    // the admission-ready line; once confirmed, later pumps write it no more.
    ASSERT_TRUE(g.pump().has_value());
    ASSERT_TRUE(g.report().has_value());
    EXPECT_EQ(g.report()->kind, MapStatusKind::Verified);
    EXPECT_EQ(g.report()->reason, MapStatusReason::None);
    const auto ready = g.lines(kAdmissionReady);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].message, kAdmissionReady);
    EXPECT_EQ(ready[0].category, "arena");
    EXPECT_EQ(ready[0].level, 1u);
    g.step();
    ASSERT_TRUE(g.pump().has_value());
    ASSERT_TRUE(g.pump().has_value());
    EXPECT_EQ(g.lines(kAdmissionReady).size(), 1u);
    EXPECT_EQ(g.lines("[arena] activated preinstalled id=").size(), 1u);
    EXPECT_EQ(g.current_arena(), std::optional<std::string>("iron-meridian"));
}

TEST(RelayMapConfirmation, AnOfferThatGoesOrIsNotPreinstalledWithdrawsTheRequestedArena) {
    struct Row {
        const char* name;
        std::optional<MapOffer> next;
    };
    const std::vector<Row> rows{{"no offer", std::nullopt},
                                {"a downloadable offer", drav_protocol::samples::full_offer()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ClientGame g;
        g.send(iron_offer());
        ASSERT_TRUE(g.pump().has_value());
        ASSERT_TRUE(g.app->arena_session().library()->offer_pending());
        ASSERT_TRUE(g.app->match_session().relay_records().requested_offer.has_value());

        g.send(row.next);
        ASSERT_TRUE(g.pump().has_value());
        EXPECT_FALSE(g.app->arena_session().library()->offer_pending());
        EXPECT_FALSE(g.app->match_session().relay_records().requested_offer.has_value());
        // Nothing the library may still finish is adopted.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(g.pump().has_value());
        }
        EXPECT_EQ(g.current_arena(), std::nullopt);
        EXPECT_TRUE(g.lines("[arena] activated preinstalled").empty());
        EXPECT_TRUE(g.lines(kAdmissionReady).empty());
    }
}

TEST(RelayMapConfirmation, AnOfferThatCannotBeAdmittedIsReportedFailedWithItsReason) {
    struct Row {
        const char* name;
        bool library;
        MapOffer offer;
        MapStatusReason reason;
        std::string_view step;  // where the preparation stopped, and why, in the failure line
        std::string_view error;
    };
    const std::vector<Row> rows{
        {"without a library", false, iron_offer(), MapStatusReason::MissingPreinstalled, "library",
         "Unavailable"},
        {"an artifact the library was not granted", true, drav_client_test::preinstalled_offer(),
         MapStatusReason::MissingPreinstalled, "queue", "MissingPreinstalled"},
        {"a granted artifact of another arena", true, iron_offer([](MapOffer::Fields& f) {
             f.arena_id = *drav_protocol::ProtocolText<128>::try_new("iron-meridian-b");
         }),
         MapStatusReason::HashMismatch, "prepare", "IdentityMismatch"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ClientGame g(started_game::StartOptions{.library = row.library});
        ASSERT_EQ(g.app->arena_session().library() != nullptr, row.library);
        g.send(row.offer);
        const auto pumped = g.pump_until([&] { return g.report().has_value(); });
        ASSERT_TRUE(pumped.has_value()) << int{pumped.error()};
        ASSERT_TRUE(g.report().has_value());
        EXPECT_EQ(g.report()->kind, MapStatusKind::Failed);
        EXPECT_EQ(g.report()->reason, row.reason);
        EXPECT_EQ(g.report()->gameplay, row.offer.fields().gameplay);
        EXPECT_EQ(g.report()->artifact, row.offer.fields().artifact);
        // The refused map is not asked for again and nothing is adopted.
        EXPECT_EQ(g.app->client().map_control_status().action.kind,
                  drav_client::ClientMapAction::Kind::Refused);
        const auto report = g.report();
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(g.pump().has_value());
        EXPECT_EQ(g.report(), report);
        EXPECT_EQ(g.current_arena(), std::nullopt);
        EXPECT_TRUE(g.lines("[arena] activated preinstalled").empty());
        // One line names the arena, the step and the error.
        const auto failed = g.lines("[arena] requested map preparation failed ");
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].message, "[arena] requested map preparation failed id=" +
                                         std::string(row.offer.fields().arena_id.as_str()) +
                                         " step=" + std::string(row.step) +
                                         " error=" + std::string(row.error));
        EXPECT_EQ(failed[0].category, "arena");
        EXPECT_EQ(failed[0].level, 3u);
    }
}

// Without a client map control of its own (a match this game plays locally or hosts), the arena
// that matches the offer is not confirmed; a loading status text that is showing tells the player
// what is prepared now.
TEST(RelayMapConfirmation, WithoutAClientMapControlTheLoadingStatusNamesTheArenaPreparation) {
    ClientGame g;
    g.send(iron_offer());
    ASSERT_TRUE(g.pump_until([&] { return g.current_arena().has_value(); }).has_value());
    constexpr std::uint8_t kLocalMatch = 4;
    g.app->match_session().set_network_kind(kLocalMatch);
    // No status text showing: none appears.
    ASSERT_TRUE(g.pump().has_value());
    EXPECT_EQ(g.app->official_play().loading_status(), std::nullopt);
    g.app->official_play().loading_status() = LoadingStatus{"Loading arena", 1};
    ASSERT_TRUE(g.pump().has_value());
    EXPECT_EQ(g.app->official_play().loading_status(),
              std::optional(LoadingStatus{"Loading arena — preparing buildings and terrain", 3}));
    EXPECT_TRUE(g.lines(kAdmissionReady).empty());
    EXPECT_FALSE(g.report().has_value());
    // The LAN client's map control confirms instead and leaves the status text alone.
    constexpr std::uint8_t kLanClient = 2;
    g.app->match_session().set_network_kind(kLanClient);
    g.app->official_play().loading_status() = LoadingStatus{"Loading arena", 1};
    ASSERT_TRUE(g.pump().has_value());
    EXPECT_EQ(g.app->official_play().loading_status(),
              std::optional(LoadingStatus{"Loading arena", 1}));
    EXPECT_EQ(g.lines(kAdmissionReady).size(), 1u);
}

// ---- The interpolation line.

// A LAN client whose map control confirmed the arena on show predicts, and its relay time runs:
// an unchanged interpolation state is written again once 10 s of it have passed since the last
// line, a new phase at once.
TEST(RelayInterpolationLine, AnUnchangedStateIsWrittenAgainAfterTenSecondsOfRelayTime) {
    ClientGame g;
    g.send(iron_offer());
    ASSERT_TRUE(g.pump_until([&] { return g.current_arena().has_value(); }).has_value());
    ASSERT_TRUE(g.pump().has_value());
    ASSERT_EQ(g.lines(kAdmissionReady).size(), 1u);
    constexpr std::string_view kLine = "[network] interpolation phase=";
    EXPECT_TRUE(g.lines(kLine).empty());

    relay_fixture::Writer writer;
    const auto deliver = [&](std::uint64_t tick) {
        g.transport.queue_datagram(g.server, writer.world(relay_fixture::world_frame(tick, 0, 0)));
        g.step();
    };
    deliver(500);
    ASSERT_TRUE(g.pump().has_value());
    ASSERT_EQ(g.app->match_session().relay().interpolator().count(), 1u);
    auto written = g.lines(kLine);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].message.starts_with(
        "[network] interpolation phase=Priming retainedFrames=1 oldestTick=Some(500) "
        "latestTick=Some(500) renderTick=None "))
        << written[0].message;
    EXPECT_EQ(written[0].category, "network");
    EXPECT_EQ(written[0].level, 1u);

    // Frames of a quarter second each (the most one frame adds to the timer): 39 of them stay
    // below 10 s, the 40th reaches it.
    for (int frame = 0; frame < 39; ++frame) {
        ASSERT_TRUE(g.app->pump_presentation_relay(*g.host, g.time, 0.25f).has_value());
        g.time += 0.25;
    }
    EXPECT_EQ(g.lines(kLine).size(), 1u);
    ASSERT_TRUE(g.app->pump_presentation_relay(*g.host, g.time, 0.25f).has_value());
    written = g.lines(kLine);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].message, written[0].message);
    // A longer frame adds no more than a quarter second.
    ASSERT_TRUE(g.app->pump_presentation_relay(*g.host, g.time, 20.0f).has_value());
    EXPECT_EQ(g.lines(kLine).size(), 2u);

    // A frame far enough ahead starts the playback: a new phase is written at once.
    deliver(540);
    ASSERT_TRUE(g.pump().has_value());
    written = g.lines(kLine);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_TRUE(written[2].message.starts_with("[network] interpolation phase=Running "))
        << written[2].message;
}

// ---- The snapshot-age line.

// A joined match's relay at 60 frames a second with a world frame every third frame, as a
// server sends them at 20 a second: the newest frame is 0, 1 and 2 frames old when presented,
// and the presented world a further 6 ticks or so behind it. Every 5 s one line tells.
TEST(RelaySnapshotAgeLine, AJoinedMatchWritesTheAgesOfWhatItPresentsEveryFiveSeconds) {
    ClientGame g;
    g.send(iron_offer());
    ASSERT_TRUE(g.pump_until([&] { return g.current_arena().has_value(); }).has_value());
    constexpr std::string_view kLine = "[network] snapshot-age ";
    constexpr float kDt = 1.0f / 60.0f;
    relay_fixture::Writer writer;
    std::uint64_t tick = 500;
    int pumps = 0;
    const auto pump_frames = [&](int count) {
        for (int i = 0; i < count; ++i, ++pumps) {
            if (pumps % 3 == 0) {
                g.transport.queue_datagram(g.server,
                                           writer.world(relay_fixture::world_frame(tick, 0, 0)));
                tick += 3;
                g.step();
            }
            ASSERT_TRUE(g.app->pump_presentation_relay(*g.host, g.time, kDt).has_value());
            g.time += kDt;
        }
    };
    pump_frames(9);  // three frames: the playback starts on the third
    ASSERT_EQ(g.app->match_session().relay().interpolator().phase(),
              drav_client_network::WorldInterpolationPhase::Running);
    pump_frames(285);  // just short of 5 s of running
    EXPECT_TRUE(g.lines(kLine).empty());
    pump_frames(20);
    const auto written = g.lines(kLine);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].category, "network");
    EXPECT_EQ(written[0].level, 1u);
    int frames = 0;
    float newest = 0, newest_max = 0, presented = 0;
    ASSERT_EQ(std::sscanf(written[0].message.c_str(),
                          "[network] snapshot-age frames=%d newestMedianMs=%f newestMaxMs=%f "
                          "presentedMedianMs=%f",
                          &frames, &newest, &newest_max, &presented),
              4)
        << written[0].message;
    EXPECT_NEAR(frames, 300, 1) << written[0].message;
    EXPECT_FLOAT_EQ(newest, 16.7f) << written[0].message;
    EXPECT_FLOAT_EQ(newest_max, 33.3f) << written[0].message;
    EXPECT_GE(presented, 100.0f) << written[0].message;
    EXPECT_LE(presented, 150.0f) << written[0].message;
}

// ---- The interpolation at ten frames a second.

// A relay pumped at 10 frames a second, each frame bringing the world frame of the six ticks it
// took (a match kept in real time at that frame rate): after its start-up the buffer never runs
// dry, and the match's summary line says so. The summary is written once.
TEST(RelayInterpolationSummary, TenFramesASecondNeverUnderrunAfterTheStartUp) {
    ClientGame g;
    g.send(iron_offer());
    ASSERT_TRUE(g.pump_until([&] { return g.current_arena().has_value(); }).has_value());
    constexpr float kDt = 0.1f;
    relay_fixture::Writer writer;
    std::uint64_t tick = 500;
    for (int i = 0; i < 200; ++i) {
        g.transport.queue_datagram(g.server, writer.world(relay_fixture::world_frame(tick, 0, 0)));
        tick += 6;
        g.step();
        ASSERT_TRUE(g.app->pump_presentation_relay(*g.host, g.time, kDt).has_value());
        g.time += kDt;
    }
    auto& relay = g.app->match_session().relay();
    const auto telemetry = relay.interpolator().telemetry();
    EXPECT_EQ(telemetry.underruns, 0u);
    EXPECT_EQ(telemetry.phase, drav_client_network::WorldInterpolationPhase::Running);
    auto& log = relay.interpolation_log();
    ASSERT_TRUE(log.settled_underruns.has_value());
    EXPECT_EQ(log.take_summary(telemetry),
              std::optional<std::string>(
                  "[network] interpolation summary underruns=0 afterStartup=0 discontinuities=0"));
    EXPECT_EQ(log.take_summary(telemetry), std::nullopt);
}

// The summary's counts: underruns before the clock has run five seconds of samples are its
// start-up's; a clock that never ran writes nothing, one that never finished its start-up says so.
TEST(RelayInterpolationSummary, CountsTheUnderrunsAfterFiveSecondsOfARunningClock) {
    drav_client_network::WorldInterpolationTelemetry running;
    running.render_tick = 100.0;
    drav_game_product::InterpolationLogState log;
    drav_client_network::WorldInterpolationTelemetry stopped;
    log.record_sample(stopped, 10.0f);  // not running: no start-up time
    EXPECT_EQ(log.running_seconds, 0.0f);
    for (int i = 0; i < 49; ++i) {
        running.underruns = 3;
        log.record_sample(running, 0.1f);
    }
    EXPECT_FALSE(log.settled_underruns.has_value());
    EXPECT_EQ(log.take_summary(stopped), std::nullopt);
    drav_game_product::InterpolationLogState early = log;
    EXPECT_EQ(early.take_summary(running),
              std::optional<std::string>("[network] interpolation summary underruns=3 "
                                         "afterStartup=none discontinuities=0"));
    log.record_sample(running, 0.2f);
    EXPECT_EQ(log.settled_underruns, std::optional<std::uint64_t>(3));
    running.underruns = 5;
    running.discontinuities = 1;
    log.record_sample(running, 0.1f);
    EXPECT_EQ(log.take_summary(running),
              std::optional<std::string>("[network] interpolation summary underruns=5 "
                                         "afterStartup=2 discontinuities=1"));
}

// ---- Owner presentation.

// An armed quick-play attempt on a LAN client that predicts: the acknowledged input frame the
// owner's ship carries is announced once per epoch with the owner-presentation line, and
// confirms the attempt's control once the server admitted the map and the lobby shows the
// assigned player ready.
TEST(RelayOwnerPresentation, TheAnnouncedFrameConfirmsAnArmedQuickPlayAttempt) {
    using drav_protocol::LobbyController;
    ClientGame g;
    const auto assigned = [](drav_protocol::ServerConfig::Fields& f) {
        f.assigned_player = 3;
        f.map_admission = drav_protocol::MapAdmission::Admitted;
    };
    g.send(iron_offer(), assigned);
    ASSERT_TRUE(g.pump_until([&] { return g.current_arena().has_value(); }).has_value());
    ASSERT_TRUE(g.pump().has_value());
    // The server admitted the map already: no confirmation was pending, so the confirming pump
    // writes no admission-ready line.
    EXPECT_EQ(g.app->client().map_control_status().action.kind,
              drav_client::ClientMapAction::Kind::Admitted);
    EXPECT_TRUE(g.lines(kAdmissionReady).empty());
    ASSERT_EQ(g.app->match_session().relay().replication_epoch(), 1u);
    g.app->official_play().quick_play().start_attempt();
    ASSERT_TRUE(g.app->official_play().quick_play().active);

    relay_fixture::Writer writer;
    const auto deliver = [&](const Bytes& message) {
        g.transport.queue_datagram(g.server, message);
        g.step();
    };
    constexpr std::string_view kOwner = "[network] owner presentation active player=";
    constexpr std::string_view kConfirmed = "[quick-play] authoritative control confirmed";
    // Not ready yet: announced and written, the attempt holds the frame but is not confirmed.
    deliver(writer.lobby(relay_fixture::lobby_of_player_3(LobbyController::Human, false), 500));
    deliver(writer.world(relay_fixture::world_frame(500, 3, 41)));
    ASSERT_TRUE(g.pump().has_value());
    auto owner = g.lines(kOwner);
    ASSERT_EQ(owner.size(), 1u);
    EXPECT_EQ(owner[0].message,
              "[network] owner presentation active player=3 ack=41 "
              "mode=authoritative-interpolation");
    EXPECT_EQ(owner[0].category, "network");
    EXPECT_EQ(owner[0].level, 1u);
    const auto& control = g.app->official_play().quick_play();
    EXPECT_EQ(control.pending_generation, 1u);
    EXPECT_EQ(control.acknowledgement_token, 41u);
    EXPECT_EQ(control.expected_player, 3);
    EXPECT_EQ(control.confirmed_state, 0u);
    EXPECT_TRUE(g.lines(kConfirmed).empty());

    // Later acknowledgements of the same epoch announce nothing more.
    deliver(writer.lobby(relay_fixture::lobby_of_player_3(LobbyController::Human, true), 501));
    deliver(writer.world(relay_fixture::world_frame(501, 3, 42)));
    ASSERT_TRUE(g.pump().has_value());
    EXPECT_EQ(g.lines(kOwner).size(), 1u);
    EXPECT_TRUE(g.lines(kConfirmed).empty());

    // A new epoch announces again, and with the player ready the control is confirmed. Its
    // configuration is numbered after the replication messages, as a server numbers them.
    g.send(iron_offer(), [&](drav_protocol::ServerConfig::Fields& f) {
        assigned(f);
        f.elimination_epoch = 2;
        f.sequence = *drav_protocol::MessageSequence::try_new(200);
    });
    ASSERT_TRUE(g.pump().has_value());
    ASSERT_EQ(g.app->match_session().relay().replication_epoch(), 2u);
    relay_fixture::Writer renewed(drav_protocol::samples::token(), 200);
    deliver(renewed.lobby(relay_fixture::lobby_of_player_3(LobbyController::Human, true), 502));
    deliver(renewed.world(relay_fixture::world_frame(502, 3, 43)));
    ASSERT_TRUE(g.pump().has_value());
    owner = g.lines(kOwner);
    ASSERT_EQ(owner.size(), 2u);
    EXPECT_EQ(owner[1].message,
              "[network] owner presentation active player=3 ack=43 "
              "mode=authoritative-interpolation");
    EXPECT_EQ(control.confirmed_state, 1u);
    EXPECT_EQ(control.confirmed_generation, 2u);
    const auto confirmed = g.lines(kConfirmed);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].message, std::string(kConfirmed) + " generation=2 player=3 ack=43");
}

// ---- One decode per message.

// The client network decodes each message once, when it checks it, and the pump takes that value
// as it is. Each event put back here carries the bytes of one message and the decoded value of
// another, so whichever of the two the pump reads shows.
TEST(RelayPumpIntake, TakesWhatTheClientNetworkDecodedWithoutDecodingTheBytesAgain) {
    ClientGame g;
    auto& client = g.app->client();
    auto& queue = client.rendered_network_events_for_test();

    // A configuration decoded with the iron offer, carrying the bytes of one without an offer:
    // the relay stores the decoded one and the map admission sees its offer.
    g.send(iron_offer());
    const auto offered = client.pop_rendered_network_event();
    ASSERT_TRUE(offered && offered->configuration());
    g.send(std::nullopt);
    const auto bare = client.pop_rendered_network_event();
    ASSERT_TRUE(bare && bare->configuration());
    ASSERT_FALSE(bare->configuration()->fields().map_offer.has_value());
    ASSERT_TRUE(queue.push(bare->bytes, *offered->configuration()).has_value());
    ASSERT_TRUE(g.pump().has_value());
    ASSERT_TRUE(g.app->match_session().relay().configuration().has_value());
    EXPECT_TRUE(*g.app->match_session().relay().configuration() == *offered->configuration());
    EXPECT_EQ(client.map_control_status().offer, std::optional<MapOffer>(iron_offer()));

    // A world frame of tick 600 carrying the bytes of tick 500's: tick 600 is presented.
    relay_fixture::Writer writer;
    g.transport.queue_datagram(g.server, writer.world(relay_fixture::world_frame(500, 0, 0)));
    g.transport.queue_datagram(g.server, writer.world(relay_fixture::world_frame(600, 0, 0)));
    g.step();
    const auto early = client.pop_rendered_network_event();
    const auto late = client.pop_rendered_network_event();
    ASSERT_TRUE(early && early->replication() && late && late->replication());
    ASSERT_TRUE(queue.push(early->bytes, *late->replication()).has_value());
    ASSERT_TRUE(g.pump().has_value());
    const auto& latest = g.app->match_session().relay().receiver().latest_world_frame();
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->server_tick(), 600u);
    EXPECT_EQ(g.app->match_session().relay().interpolator().count(), 1u);
}

// What the process has decoded since `from`, by decoder.
struct Decoded {
    std::uint64_t replication = 0;
    std::uint64_t configurations = 0;
    friend bool operator==(const Decoded&, const Decoded&) = default;
};
Decoded decoded_since(const drav_protocol::DecodeCounters& from) {
    const auto now = drav_protocol::decode_counters();
    return {now.server_replication - from.server_replication,
            now.server_config - from.server_config};
}
std::ostream& operator<<(std::ostream& out, const Decoded& d) {
    return out << "{replication " << d.replication << ", configurations " << d.configurations
               << "}";
}

// Each datagram the client network reads is decoded once, when it checks it, and nothing on the
// way to the relay decodes it again: the client's update decodes exactly one message per
// datagram, the pump that hands them all to the relay none, and the relay presents them. A
// configuration, then a world frame per frame, then a burst of world frames with a lobby and a
// chunked strategic document.
TEST(RelayPumpIntake, EachReceivedMessageIsDecodedOnceOnItsWayToTheRelay) {
    ClientGame g;
    const auto& session = g.app->match_session();
    const auto& relay = g.app->match_session().relay();

    auto mark = drav_protocol::decode_counters();
    g.send(iron_offer());
    EXPECT_EQ(decoded_since(mark), (Decoded{.replication = 0, .configurations = 1}));
    mark = drav_protocol::decode_counters();
    std::uint64_t events = session.relay_events();
    ASSERT_TRUE(g.pump().has_value());
    EXPECT_EQ(decoded_since(mark), Decoded{});
    EXPECT_EQ(session.relay_events() - events, 1u);
    ASSERT_TRUE(relay.configuration().has_value());

    relay_fixture::Writer writer;
    constexpr std::uint64_t kFrames = 12;
    for (std::uint64_t tick = 500; tick < 500 + kFrames; ++tick) {
        SCOPED_TRACE(tick);
        g.transport.queue_datagram(g.server, writer.world(relay_fixture::world_frame(tick, 0, 0)));
        mark = drav_protocol::decode_counters();
        g.step();
        EXPECT_EQ(decoded_since(mark), (Decoded{.replication = 1, .configurations = 0}));
        mark = drav_protocol::decode_counters();
        events = session.relay_events();
        ASSERT_TRUE(g.pump().has_value());
        EXPECT_EQ(decoded_since(mark), Decoded{});
        EXPECT_EQ(session.relay_events() - events, 1u);
        ASSERT_TRUE(relay.receiver().latest_world_frame().has_value());
        EXPECT_EQ(relay.receiver().latest_world_frame()->server_tick(), tick);
    }

    std::vector<Bytes> burst;
    for (std::uint64_t tick = 600; tick < 605; ++tick)
        burst.push_back(writer.world(relay_fixture::world_frame(tick, 0, 0)));
    burst.push_back(writer.lobby(
        relay_fixture::lobby_of_player_3(drav_protocol::LobbyController::Human, true), 605));
    const auto chunks = writer.strategic(relay_fixture::strategic_with(606));
    ASSERT_GT(chunks.size(), 1u);
    burst.insert(burst.end(), chunks.begin(), chunks.end());
    for (const auto& datagram : burst)
        g.transport.queue_datagram(g.server, datagram);
    mark = drav_protocol::decode_counters();
    g.step();
    EXPECT_EQ(decoded_since(mark), (Decoded{.replication = burst.size(), .configurations = 0}));
    mark = drav_protocol::decode_counters();
    events = session.relay_events();
    ASSERT_TRUE(g.pump().has_value());
    EXPECT_EQ(decoded_since(mark), Decoded{});
    EXPECT_EQ(session.relay_events() - events, burst.size());
    EXPECT_EQ(relay.receiver().latest_world_frame()->server_tick(), 604u);
    EXPECT_TRUE(relay.received().lobby);
    EXPECT_EQ(relay.receiver().latest_strategic_tick(), 606u);
}

// The client network assembles each strategic and lobby document from its chunks and decodes it
// once, and the pump hands the relay that document with the chunk that completed it. The events
// put back here carry the chunks of one document and the decoded document of another, so the
// relay shows the decoded one only if it neither assembles the chunks nor decodes them again; and
// its own assemblers never see a chunk.
TEST(RelayPumpIntake, TakesTheDocumentsTheClientNetworkAssembledWithoutAssemblingThemAgain) {
    using drav_client_network::ChunkAssemblyOutcome;
    using drav_client_network::RenderedNetworkEvent;
    using drav_protocol::LobbyController;
    ClientGame g;
    auto& client = g.app->client();
    auto& queue = client.rendered_network_events_for_test();
    g.send(iron_offer());
    ASSERT_TRUE(g.pump().has_value());
    ASSERT_TRUE(g.app->match_session().relay().configuration().has_value());

    relay_fixture::Writer writer;
    const auto waiting = relay_fixture::lobby_of_player_3(LobbyController::Human, false);
    const auto ready = relay_fixture::lobby_of_player_3(LobbyController::Human, true);
    const auto early = writer.strategic(relay_fixture::strategic_with(500));
    const auto late = writer.strategic(relay_fixture::strategic_with(600));
    ASSERT_GT(early.size(), 1u);
    g.transport.queue_datagram(g.server, writer.lobby(waiting, 500));
    g.transport.queue_datagram(g.server, writer.lobby(ready, 501));
    for (const auto& chunk : early)
        g.transport.queue_datagram(g.server, chunk);
    for (const auto& chunk : late)
        g.transport.queue_datagram(g.server, chunk);
    g.step();
    std::vector<RenderedNetworkEvent> events;
    while (auto event = client.pop_rendered_network_event())
        events.push_back(std::move(*event));
    ASSERT_EQ(events.size(), 2 + early.size() + late.size());
    for (const auto& event : events) {
        ASSERT_NE(event.replication(), nullptr);
        ASSERT_TRUE(event.assembled_chunk().has_value());
    }
    // The client network assembled and decoded each document: the last chunk of each carries it.
    const auto& lobby_waiting = events[0];
    const auto& lobby_ready = events[1];
    ASSERT_NE(lobby_ready.assembled_chunk()->lobby, nullptr);
    EXPECT_EQ(*lobby_ready.assembled_chunk()->lobby, ready);
    const auto& early_last = events[1 + early.size()];
    const auto& late_last = events.back();
    EXPECT_EQ(events[2].assembled_chunk()->assembly, ChunkAssemblyOutcome::Incomplete);
    EXPECT_EQ(events[2].assembled_chunk()->strategic, nullptr);
    ASSERT_NE(early_last.assembled_chunk()->strategic, nullptr);
    EXPECT_EQ(early_last.assembled_chunk()->strategic->match().tick, 500u);
    ASSERT_NE(late_last.assembled_chunk()->strategic, nullptr);
    EXPECT_EQ(*late_last.assembled_chunk()->strategic, relay_fixture::strategic_with(600));

    // The waiting lobby's chunk with the ready lobby's document: the ready one is shown.
    ASSERT_TRUE(
        queue
            .push(lobby_waiting.bytes, *lobby_waiting.replication(), *lobby_ready.assembled_chunk())
            .has_value());
    // Tick 500's chunks, the last with tick 600's document: tick 600 is shown.
    for (std::size_t i = 2; i < 2 + early.size(); ++i) {
        const auto& event = events[i];
        const auto assembled =
            &event == &early_last ? *late_last.assembled_chunk() : *event.assembled_chunk();
        ASSERT_TRUE(queue.push(event.bytes, *event.replication(), assembled).has_value());
    }
    ASSERT_TRUE(g.pump().has_value());
    const auto& receiver = g.app->match_session().relay().receiver();
    ASSERT_TRUE(receiver.latest_lobby_state().has_value());
    EXPECT_EQ(*receiver.latest_lobby_state(), ready);
    ASSERT_TRUE(receiver.latest_strategic_state().has_value());
    EXPECT_EQ(receiver.latest_strategic_state()->match().tick, 600u);
    EXPECT_EQ(receiver.latest_strategic_tick(), 600u);
    EXPECT_TRUE(g.app->match_session().relay().received().lobby);
    for (const auto* assembler : {&receiver.strategic_assembler(), &receiver.lobby_assembler()}) {
        EXPECT_FALSE(assembler->last_key().has_value());
        EXPECT_FALSE(assembler->pending_key().has_value());
        EXPECT_FALSE(assembler->completed_payload().has_value());
    }
}

// The same datagrams through two games: one pumps the events as its client network queued them,
// each completed document with its chunk; the other puts every event back with its decoded message
// alone, without what the client network's assembler made of it, so the relay assembles and
// decodes the documents itself, as it did before the client network handed its documents on.
// Out-of-order, repeated, corrupt, mistimed and incomplete chunk sets, and a flood that fills the
// event queue, leave both relays with the same documents and both logs with the same lines.
TEST(RelayPumpIntake, TakingTheAssembledDocumentsBehavesAsAssemblingThemAgainDid) {
    using drav_protocol::LobbyController;
    using drav_protocol::SnapshotPayloadChunk;
    namespace fixture = relay_fixture;
    const auto token = drav_protocol::samples::token();
    const auto waiting = fixture::lobby_of_player_3(LobbyController::Human, false);
    const auto ready = fixture::lobby_of_player_3(LobbyController::Human, true);
    std::uint32_t sequence = 100;
    std::vector<Bytes> datagrams;
    const auto next = [&] { return *drav_protocol::MessageSequence::try_new(++sequence); };
    const auto send_strategic = [&](const SnapshotPayloadChunk& chunk) {
        datagrams.push_back(
            fixture::bytes(fixture::need(drav_protocol::StrategicSnapshotChunkPacketCodec::encode(
                drav_protocol::StrategicSnapshotChunkPacket{chunk, next(), 0, 0, token}))));
    };
    const auto send_lobby_chunk = [&](const SnapshotPayloadChunk& chunk) {
        datagrams.push_back(
            fixture::bytes(fixture::need(drav_protocol::LobbySnapshotChunkPacketCodec::encode(
                drav_protocol::LobbySnapshotChunkPacket{chunk, token, next()}))));
    };
    const auto send_lobby = [&](const drav_protocol::LobbyState& state, std::int64_t tick) {
        send_lobby_chunk(fixture::need(
            fixture::need(drav_protocol::LobbyStateCodec::encode(state)).chunk(1, tick, 0)));
    };
    const auto slices = [](std::uint64_t state_tick, std::int64_t chunk_tick) {
        const auto encoded = fixture::need(
            drav_protocol::StrategicStateCodec::encode(fixture::strategic_with(state_tick)));
        std::vector<SnapshotPayloadChunk> out;
        for (std::uint8_t i = 0; i < encoded.chunk_count(); ++i)
            out.push_back(fixture::need(encoded.chunk(1, chunk_tick, i)));
        return out;
    };
    const std::vector<std::uint8_t> full(drav_protocol::snapshot_payload::kPayloadChunkBytes, 0xFF);
    const std::vector<std::uint8_t> short_tail(20, 0xFF);

    send_lobby(waiting, 400);
    // Out of order.
    const auto s500 = slices(500, 500);
    ASSERT_GT(s500.size(), 2u);
    for (auto slice = s500.rbegin(); slice != s500.rend(); ++slice)
        send_strategic(*slice);
    // A slice twice while its document is pending, and again once it completed.
    const auto s600 = slices(600, 600);
    send_strategic(s600[0]);
    send_strategic(s600[0]);
    for (std::size_t i = 1; i < s600.size(); ++i)
        send_strategic(s600[i]);
    send_strategic(s600[0]);
    // Slices that join into no document; a strategic document under another tick than its
    // slices'; a set without its last slice; a lobby slice that is no document.
    send_strategic(fixture::need(SnapshotPayloadChunk::try_new(1, 700, 0, 2, full)));
    send_strategic(fixture::need(SnapshotPayloadChunk::try_new(1, 700, 1, 2, short_tail)));
    for (const auto& slice : slices(800, 801))
        send_strategic(slice);
    auto s900 = slices(900, 900);
    s900.pop_back();
    for (const auto& slice : s900)
        send_strategic(slice);
    send_lobby_chunk(fixture::need(SnapshotPayloadChunk::try_new(1, 401, 0, 1, short_tail)));
    // More lobbies than the event queue holds, then a last strategic document.
    for (std::int64_t i = 0; i < 300; ++i)
        send_lobby(i % 2 == 0 ? ready : waiting, 402 + i);
    for (const auto& slice : slices(1000, 1000))
        send_strategic(slice);
    ASSERT_GT(datagrams.size(), drav_client_network::RenderedNetworkEventQueue::kCapacity);

    struct Run {
        ClientGame g;
        std::vector<std::size_t> queued;
        std::vector<std::string> lines;
    };
    const auto run = [&](Run& r, bool messages_alone) {
        auto& client = r.g.app->client();
        auto& queue = client.rendered_network_events_for_test();
        r.g.send(iron_offer());
        ASSERT_TRUE(r.g.pump().has_value());
        for (const auto& datagram : datagrams)
            r.g.transport.queue_datagram(r.g.server, datagram);
        // Two updates before the first pump, so that the second fills the queue.
        for (const bool pump : {false, true, true}) {
            r.g.step();
            r.queued.push_back(queue.size());
            if (!pump) continue;
            if (messages_alone) {
                std::vector<drav_client_network::RenderedNetworkEvent> events;
                while (auto event = client.pop_rendered_network_event())
                    events.push_back(std::move(*event));
                for (const auto& event : events) {
                    const auto* config = event.configuration();
                    ASSERT_TRUE(config ? queue.push(event.bytes, *config).has_value()
                                       : queue.push(event.bytes, *event.replication()).has_value());
                }
            }
            ASSERT_TRUE(r.g.pump().has_value());
        }
        for (const auto& record : r.g.fake.log.records)
            if (record.message.starts_with("[presentation-relay]") ||
                record.message.starts_with("[network"))
                r.lines.push_back(record.message);
    };
    Run taken, assembled_again;
    run(taken, false);
    run(assembled_again, true);

    // The second update stopped reading at a full queue; the rest came after the pump.
    ASSERT_EQ(taken.queued.size(), 3u);
    EXPECT_LT(taken.queued[0], drav_client_network::RenderedNetworkEventQueue::kCapacity);
    EXPECT_EQ(taken.queued[1], drav_client_network::RenderedNetworkEventQueue::kCapacity);
    EXPECT_GT(taken.queued[2], 0u);
    EXPECT_EQ(taken.queued, assembled_again.queued);
    const auto& one = taken.g.app->match_session().relay().receiver();
    const auto& other = assembled_again.g.app->match_session().relay().receiver();
    ASSERT_TRUE(one.latest_strategic_state().has_value());
    ASSERT_TRUE(other.latest_strategic_state().has_value());
    EXPECT_EQ(*one.latest_strategic_state(), *other.latest_strategic_state());
    EXPECT_EQ(one.latest_strategic_tick(), 1000u);
    EXPECT_EQ(other.latest_strategic_tick(), 1000u);
    ASSERT_TRUE(one.latest_lobby_state().has_value());
    ASSERT_TRUE(other.latest_lobby_state().has_value());
    EXPECT_EQ(*one.latest_lobby_state(), waiting);
    EXPECT_EQ(*other.latest_lobby_state(), waiting);
    EXPECT_EQ(taken.g.app->match_session().relay().checkpoint().has_value(),
              assembled_again.g.app->match_session().relay().checkpoint().has_value());
    EXPECT_EQ(taken.lines, assembled_again.lines);
    // Only the second relay assembled anything.
    EXPECT_FALSE(one.strategic_assembler().last_key().has_value());
    EXPECT_FALSE(one.lobby_assembler().last_key().has_value());
    ASSERT_TRUE(other.strategic_assembler().last_key().has_value());
    EXPECT_EQ(other.strategic_assembler().last_key()->tick, 1000u);
    EXPECT_EQ(other.strategic_assembler().refusals().duplicate_chunk, 1u);
    EXPECT_EQ(other.strategic_assembler().refusals().stale, 1u);
}

// ---- Codes of the pump.

TEST(RelayPumpCodes, AConfigurationBeforeTheLocalClientIdentityEndsThePumpWith63) {
    ClientGame g;
    ASSERT_TRUE(g.app->match_session().remembered_endpoint().has_value());
    g.app->match_session().remember_endpoint(std::nullopt);
    g.send(iron_offer());
    const auto pumped = g.pump();
    ASSERT_FALSE(pumped.has_value());
    EXPECT_EQ(pumped.error(), 63);
    // The message is gone, and neither the client application nor the relay took it.
    EXPECT_FALSE(g.app->client().pop_rendered_network_event().has_value());
    EXPECT_FALSE(g.app->match_session().relay().configuration().has_value());
    EXPECT_FALSE(g.app->client().map_control_status().offer.has_value());
    EXPECT_TRUE(g.pump().has_value());
}

TEST(RelayPumpCodes, AnArenaLineTheHostRefusesEndsThePumpWith75) {
    // The activated line.
    {
        ClientGame g;
        g.refused_target = "arena";
        g.send(iron_offer());
        const auto pumped = g.pump_until([&] { return g.current_arena().has_value(); });
        ASSERT_FALSE(pumped.has_value());
        EXPECT_EQ(pumped.error(), 75);
        EXPECT_EQ(g.current_arena(), std::optional<std::string>("iron-meridian"));
    }
    // The admission-ready line.
    {
        ClientGame g;
        g.send(iron_offer());
        ASSERT_TRUE(g.pump_until([&] { return g.current_arena().has_value(); }).has_value());
        g.refused_target = "arena";
        const auto pumped = g.pump();
        ASSERT_FALSE(pumped.has_value());
        EXPECT_EQ(pumped.error(), 75);
        // The confirmation itself went through.
        ASSERT_TRUE(g.report().has_value());
        EXPECT_EQ(g.report()->kind, MapStatusKind::Verified);
    }
}

// Activating the prepared arena first retires the sector prefetches of the arena on show; a
// residency session that cannot let go of one refuses the activation, and the pump ends with 75
// without making the arena current or announcing it.
TEST(RelayPumpCodes, AnArenaTheRuntimeCannotActivateEndsThePumpWith75) {
    namespace residency = drav_game_product::model_residency;
    ClientGame g;
    std::vector<drav_residency::ResourceSpec> specs;
    auto demand = residency::AudioDemand::declare(specs, residency::audio_catalogue(), false);
    ASSERT_TRUE(demand.has_value());
    auto manifest = drav_residency::ResourceManifest::try_new(specs);
    ASSERT_TRUE(manifest.has_value());
    auto owned = std::make_unique<residency::testing::FakeSession>();
    auto* session = owned.get();
    auto game_residency = std::make_unique<residency::GameModelResidency>(
        std::move(owned), *manifest, false, [](std::string_view) {});
    game_residency->audio_demand() = std::move(*demand);

    // One sector group, 40 sector widths from the viewer: the prefetch asks for it.
    auto plan =
        std::make_shared<residency::SectorResidencyManifest>(residency::SectorResidencyManifest{
            .manifest = std::move(*manifest),
            .terrain_sources = {},
            .group_ids = {*drav_residency::ResourceId::try_new(60000)},
            .sectors = {residency::ArenaResidencySector{.model_set = 0,
                                                        .cell_min_x = 0,
                                                        .cell_min_z = 0,
                                                        .cell_max_x_exclusive = 1,
                                                        .cell_max_z_exclusive = 1}},
            .status = std::nullopt});
    auto& prefetch = game_residency->sector_prefetch();
    prefetch.reset(10.0f, 1);
    prefetch.install(plan, true);
    ASSERT_TRUE(
        prefetch
            .step(*session,
                  residency::PrefetchInputs{.live_scene = true,
                                            .viewer = drav_presentation::Vec3{410.0f, 0.0f, 5.0f}})
            .has_value());
    ASSERT_EQ(session->count("request 60000 priority=1"), 1u);
    g.app->arena_presentation().set_model_residency(std::move(game_residency));

    g.send(iron_offer());
    ASSERT_TRUE(g.pump().has_value());
    session->fail_forget = drav_residency::ResourceError::Unavailable;
    const auto pumped = g.pump_until([&] { return g.current_arena().has_value(); });
    ASSERT_FALSE(pumped.has_value());
    EXPECT_EQ(pumped.error(), 75);
    EXPECT_EQ(g.current_arena(), std::nullopt);
    EXPECT_FALSE(g.app->arena_session().presentation_configured());
    EXPECT_TRUE(g.lines("[arena] activated preinstalled").empty());
    EXPECT_TRUE(g.lines("[arena] loaded ").empty());
    EXPECT_FALSE(g.report().has_value());
    EXPECT_EQ(session->count("cancel slot=0"), 1u);

    session->fail_forget.reset();
    g.app->arena_presentation().set_model_residency(nullptr);
}

}  // namespace
}  // namespace relay_client_pump_test
}  // namespace drav_game_product
