// The match session over the fake host services with a scripted transport, a recording physics
// world and a scripted content server: the kinds of session and what a switch and leaving keep,
// the LAN watch's end of a trusted client's session with its line, the hosted steps without a
// hosted match, a hosted LAN match's content server through its polls, the hosted world's view a
// hosted local match publishes, and the relay's intake of a hosted local match.

#include "drav_game_product/match_session.h"

#include "arena_loader.h"
#include "client_host_fixture.h"
#include "drav_client_network/client_network.h"
#include "drav_client_network/network_config.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_audio.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_server/rendered/authority.h"
#include "drav_test_product/fake_host_services.h"
#include "fake_datagram_transport.h"
#include "forwarding_product_host.h"
#include "recording_physics_world.h"
#include "scripted_content_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace match_session_test {

namespace {

using drav_client_network::RenderedNetworkConfig;
using drav_client_network::RenderedNetworkHealth;
using drav_game_product::ContentServerSource;
using drav_game_product::LanSessionEnd;
using drav_game_product::MatchSession;
using drav_host_api::HostContentTransferError;
using drav_protocol::MapTransferPolicy;
namespace result = drav_game_product::network_result;

constexpr std::string_view kArena = "arenas/iron-meridian";
// This has to be well formed as a SHA-256 digest, 64 hex digits, because hosted_lan_with_package()
// dereferences the parsed value directly.
constexpr std::string_view kDigest =
    "5f7a0c1e9b3d2a4f6e8c0b1a3d5f7e9c2b4a6d8f0e1c3b5a7d9f2e4c6b8a0d1f";

using drav_lan_test::ScriptedContentServer;

// Builds a product host in layers: the fake services publish a table, the raw host is read from
// it, and the forwarding host wraps that while replacing transport, physics and content transfer
// with the scripted members. It holds pointers to its own members, so it must not be copied or
// moved.
struct SessionHost {
    SessionHost() {
        // The ship a hosted LAN match gives its players, and the arena it is played on.
        fake.content.items[3] = drav_client_test::packaged_manifest();
        fake.resources.files[{12, std::string(kArena)}] =
            drav_runtime_test::generated_arena_bytes("iron-meridian");
        auto read = drav_entry_abi::RawProductHost::read(table.publish());
        EXPECT_TRUE(read.has_value());
        raw.emplace(std::move(*read));
        // The raw host has to exist first, because the forwarding host is built on it. The three
        // parts are passed by address, so a test can script or inspect them through the struct
        // while the session uses them.
        host.emplace(
            *raw, drav_lan_test::ForwardingProductHost::Parts{
                      .transport = &transport, .physics = &physics, .content_transfer = &content});
    }
    drav_host_api::ProductHost& operator*() { return *host; }

    // Returns the whole messages that begin with the prefix, in the order they were logged. The
    // log is never cleared here, so a test that wants only new lines has to compare counts before
    // and after.
    std::vector<std::string> lines(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& record : fake.log.records)
            if (record.message.starts_with(prefix)) out.push_back(record.message);
        return out;
    }

    drav_test_product::FakeHostServices fake;
    // Built from fake by its initializer, so fake has to be declared above it. raw and host come
    // last and are therefore destroyed first, while the parts they use still exist.
    drav_test_product::HostTableBuilder table = fake.table();
    drav_lan_test::FakeDatagramTransport transport;
    drav_runtime_test::RecordingPhysicsWorld physics;
    ScriptedContentServer content;
    // Optional because it can be read only once the constructor has filled the fake content and
    // published the table.
    std::optional<drav_entry_abi::RawProductHost> raw;
    std::optional<drav_lan_test::ForwardingProductHost> host;
};

RenderedNetworkConfig::PlayerName host_name() {
    return *RenderedNetworkConfig::PlayerName::try_new("Host");
}

// The offer describes a package that can be served over LAN HTTP, and that is what makes
// host_match() start a content server as well as the match. No content port is named, since the
// session learns it from the server it starts.
RenderedNetworkConfig hosted_lan_with_package() {
    drav_client_network::RenderedMapOfferSettings offer;
    offer.has_package = true;
    offer.package_bytes = 4096;
    offer.package_sha256 = *drav_protocol::Sha256Digest::try_new(kDigest);
    offer.transfer = drav_client_network::kTransferLanHttpV1;
    // The scripted transport binds any port; a hosted LAN match names one.
    const auto bind = *drav_host_api::NetworkEndpoint::try_new("127.0.0.1", 47001);
    auto config = RenderedNetworkConfig::host(bind, host_name(), 1, "LAN War", kArena, offer,
                                              "/tmp/lan.oxmap");
    EXPECT_TRUE(config.has_value());
    return std::move(*config);
}

TEST(MatchSession, EachKindIsRemoteOrJoinedAndLeavingKeepsOnlyTheFailure) {
    struct Case {
        // The kinds 1, 2 and 3 are remote, but discovery is not joined: it uses the network
        // without being in a match. The hosting kinds 4 and 5 are neither.
        std::uint8_t kind;
        bool remote;
        bool joined;
    };
    // Offline, discovery, trusted LAN, official, local, hosted LAN.
    const Case cases[] = {{0, false, false}, {1, true, false},  {2, true, true},
                          {3, true, true},   {4, false, false}, {5, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        MatchSession session;
        // The failure, the map check and the endpoint are set before the switch, so that the
        // checks after it can tell what was cleared from what was never there.
        session.fail("the client network refused the configuration");
        session.confirm_server_map();
        session.remember_endpoint("192.0.2.7");
        session.begin_switch(c.kind);
        EXPECT_EQ(session.network_kind(), c.kind);
        EXPECT_EQ(session.remote(), c.remote);
        EXPECT_EQ(session.joined(), c.joined);
        EXPECT_TRUE(session.network_failure().empty());
        EXPECT_FALSE(session.server_map_check());
        // The endpoint is the switch's to replace, not begin_switch's.
        EXPECT_EQ(session.remembered_endpoint(), "192.0.2.7");

        // The switch has just cleared the check and the failure, so both are set again to see what
        // leave() does with them. Leaving also drops the endpoint, which the switch kept, while
        // the failure text outlives the session.
        session.confirm_server_map();
        session.fail("the match presentation failed");
        session.leave();
        EXPECT_EQ(session.network_kind(), 0);
        EXPECT_FALSE(session.server_map_check());
        EXPECT_FALSE(session.remembered_endpoint().has_value());
        EXPECT_EQ(session.network_failure(), "the match presentation failed");
    }
}

TEST(MatchSession, TheLanWatchEndsATrustedClientsSessionWithItsLineAndStartsOver) {
    // Builds a health report with only the state and the closed flag varying, the two inputs this
    // test gives the watch besides the frame time.
    const auto health = [](std::uint8_t state, bool closed = false) {
        RenderedNetworkHealth h;
        h.kind = 0;
        h.state = state;
        h.closed_by_server = closed;
        return h;
    };
    constexpr std::uint8_t kLive = 1, kInterrupted = 3;
    struct Frame {
        std::uint8_t kind;
        RenderedNetworkHealth health;
        float delta;
        LanSessionEnd end;
        std::optional<std::string_view> line;
        float interrupted;  // after the frame
    };
    // One session, frame by frame; the kind is the session's network mode.
    const Frame frames[] = {
        {2, health(kLive), 1.0f, LanSessionEnd::None, std::nullopt, 0.0f},
        {2, health(kInterrupted), 6.0f, LanSessionEnd::None, std::nullopt, 6.0f},
        // A session that is not a trusted LAN client is not watched, and the window starts over.
        {3, health(kInterrupted), 6.0f, LanSessionEnd::None, std::nullopt, 0.0f},
        {4, health(kInterrupted), 6.0f, LanSessionEnd::None, std::nullopt, 0.0f},
        {2, health(kInterrupted), 9.5f, LanSessionEnd::None, std::nullopt, 9.5f},
        {2, health(kInterrupted), 0.7f, LanSessionEnd::HostSilent,
         "[network] lan session ended reason=host-silent rejoinSeconds=10.2", 0.0f},
        // After an end the watch starts over: the next silent frame is its first.
        {2, health(kInterrupted), 2.0f, LanSessionEnd::None, std::nullopt, 2.0f},
        {2, health(kInterrupted, true), 0.0f, LanSessionEnd::HostLeft,
         "[network] lan session ended reason=host-left", 0.0f},
        {2, health(kInterrupted), 1.0f, LanSessionEnd::None, std::nullopt, 1.0f},
    };
    // The host is declared before the session, so the session is destroyed first and never
    // outlives the services it was given.
    SessionHost h;
    MatchSession session;
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        const auto& f = frames[i];
        SCOPED_TRACE(i);
        // Only the kind is changed, without a switch, so that one session's watch runs through all
        // the frames and its reset comes from watch_lan() itself.
        session.set_network_kind(f.kind);
        // The log keeps the lines of earlier frames, so the count before the call shows that an
        // ending frame adds exactly one line and the others none.
        const std::size_t before = h.lines("[network] lan session ended").size();
        EXPECT_EQ(session.watch_lan(*h, f.health, f.delta), f.end);
        const auto lines = h.lines("[network] lan session ended");
        if (f.line) {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), *f.line);
        } else {
            EXPECT_EQ(lines.size(), before);
        }
        EXPECT_FLOAT_EQ(session.lan_watch().interrupted_seconds, f.interrupted);
    }
}

TEST(MatchSession, WithoutAHostedMatchItsStepsTouchNoServer) {
    SessionHost h;
    MatchSession session;
    // A complete source, so the refusal further down comes from the missing hosted server and not
    // from an incomplete package.
    const ContentServerSource source{std::string(kArena), "/tmp/lan.oxmap", std::string(kDigest),
                                     4096};
    EXPECT_TRUE(session.update_hosted(*h, 1.0f / 60.0f).has_value());
    EXPECT_EQ(session.pump_content_server(*h), result::kSuccess);
    // Replacing with nothing means removing the content server. When there is none to remove, that
    // counts as success.
    EXPECT_EQ(session.replace_content_server(*h, std::nullopt), result::kSuccess);
    // A map package cannot be served without the hosted server that offers it.
    EXPECT_EQ(session.replace_content_server(*h, source), result::kConfiguration);
    session.deliver_power_grid_ai_ledgers(
        drav_game_product::game_audio::AudioEvidence{},
        drav_game_product::arena_presentation::PowerGridAiObserver{});
    // Stopping with nothing started must be harmless. The empty call list at the end shows that
    // neither a start nor a stop reached the content service in any of these steps.
    session.stop_servers(*h);
    EXPECT_EQ(session.hosted(), nullptr);
    EXPECT_FALSE(session.content_server().has_value());
    EXPECT_TRUE(h.content.calls.empty());
}

TEST(MatchSession, AHostedLanMatchServesItsPackageUntilPollsFail) {
    using Kind = HostContentTransferError::Kind;
    // One scripted poll and what must hold after it. An empty answer is a successful poll. An Io
    // error counts as a failure, while NotRunning ends the serving at once whatever the count.
    struct Poll {
        std::optional<Kind> answer;
        bool serving;              // after the poll
        std::uint8_t failures;     // after the poll
        MapTransferPolicy policy;  // the hosted server's offer after the poll
    };
    struct Case {
        std::string_view name;
        std::vector<Poll> polls;
    };
    // In the second case the count goes 1, 2 and then back to 0, because the third failure stops
    // the server and leaves nothing to count. The successful answer after that must not bring the
    // offer back.
    const Case cases[] = {
        {"transient failures are retried twice, a success clears them",
         {{Kind::Io, true, 1, MapTransferPolicy::LanHttpV1},
          {Kind::Io, true, 2, MapTransferPolicy::LanHttpV1},
          {std::nullopt, true, 0, MapTransferPolicy::LanHttpV1},
          {Kind::Io, true, 1, MapTransferPolicy::LanHttpV1}}},
        {"the third transient failure withdraws the offer",
         {{Kind::Io, true, 1, MapTransferPolicy::LanHttpV1},
          {Kind::Io, true, 2, MapTransferPolicy::LanHttpV1},
          {Kind::Io, false, 0, MapTransferPolicy::Disabled},
          {std::nullopt, false, 0, MapTransferPolicy::Disabled}}},
        {"a server that stopped withdraws it at once",
         {{Kind::NotRunning, false, 0, MapTransferPolicy::Disabled}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost h;
        MatchSession session;
        // The kind is set before the match is hosted, 5 for a hosted LAN match. Each case has its
        // own host and session, so no failures or recorded calls carry over.
        session.begin_switch(5);
        ASSERT_EQ(session.host_match(*h, hosted_lan_with_package()), result::kSuccess)
            << ::testing::PrintToString(h.lines("[network]"));
        ASSERT_NE(session.hosted(), nullptr);
        ASSERT_TRUE(session.content_server().has_value());
        // The port is not in the configuration: it is the one the scripted server reports. The
        // match offer has to carry the same number, since that is where clients are told to fetch
        // the package.
        EXPECT_EQ(session.content_server()->port, 40123);
        EXPECT_EQ(session.content_server()->source.package_path, "/tmp/lan.oxmap");
        const auto& offer = session.hosted()->map_offer().fields();
        EXPECT_EQ(offer.transfer_policy, MapTransferPolicy::LanHttpV1);
        EXPECT_EQ(offer.content_port, 40123);
        EXPECT_EQ(h.content.calls, std::vector<std::string>{"start-server"});
        EXPECT_TRUE(session.update_hosted(*h, 1.0f / 60.0f).has_value());

        for (std::size_t i = 0; i < c.polls.size(); ++i) {
            const auto& poll = c.polls[i];
            SCOPED_TRACE(i);
            // The answer is queued right before the pump that should take it, so each pump sees
            // just the answer of its own row.
            h.content.polls.push_back(poll.answer);
            // The pump reports success even when the poll failed or the offer is withdrawn: losing
            // the content server does not end the hosted match, which can go on without serving
            // its package.
            EXPECT_EQ(session.pump_content_server(*h), result::kSuccess);
            EXPECT_EQ(session.content_server().has_value(), poll.serving);
            EXPECT_EQ(session.content_server_failures(), poll.failures);
            const auto& now = session.hosted()->map_offer().fields();
            EXPECT_EQ(now.transfer_policy, poll.policy);
            // Policy and port change together. A withdrawn offer has port 0, so it no longer
            // points at a server that has stopped.
            EXPECT_EQ(now.content_port, poll.serving ? 40123 : 0);
        }
        // Counted before the session is left: a withdrawal has already stopped the server once,
        // while a server that is still serving has not been stopped.
        const auto stops =
            std::count(h.content.calls.begin(), h.content.calls.end(), "stop-server");
        const bool withdrawn = !session.content_server().has_value();
        EXPECT_EQ(stops, withdrawn ? 1 : 0);

        // Leaving stops what still runs: the content server first, then the hosted server.
        session.stop_servers(*h);
        EXPECT_EQ(session.hosted(), nullptr);
        EXPECT_FALSE(session.content_server().has_value());
        // The total is one in both situations: stop_servers() stops a server that still runs and
        // does not stop a withdrawn one again.
        EXPECT_EQ(std::count(h.content.calls.begin(), h.content.calls.end(), "stop-server"), 1);
    }
}

TEST(MatchSession, AHostedMatchPublishesItsServersWorldUntilItStops) {
    SessionHost h;
    MatchSession session;
    // Having no hosted match is not an error. The result holds a value, and that value is a null
    // view, so callers have to check both.
    const auto nothing = session.publish_hosted_world();
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(*nothing, nullptr);
    EXPECT_EQ(session.hosted_world(), nullptr);

    session.begin_switch(4);
    const auto config = RenderedNetworkConfig::local(host_name(), 3, "Local", kArena);
    ASSERT_TRUE(config.has_value());
    ASSERT_EQ(session.host_match(*h, *config), result::kSuccess);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // The server is stepped first and published afterwards, so the view belongs to the frame
        // just simulated.
        ASSERT_TRUE(session.update_hosted(*h, 1.0f / 60.0f).has_value());
        const auto published = session.publish_hosted_world();
        ASSERT_TRUE(published.has_value()) << debug_string(published.error());
        ASSERT_NE(*published, nullptr);
        EXPECT_EQ(session.hosted_world(), *published);
        // The server read again: the view is what it holds now, ship by ship.
        const auto state = session.hosted()->world_presentation_state();
        ASSERT_TRUE(state.has_value());
        const auto& view = **published;
        // This has to be fatal: the loop below uses the server's ship index to read the view's
        // records, so the counts must agree first.
        ASSERT_EQ(view.ships.count, state->ship_count);
        EXPECT_EQ(view.ships.count, 6);
        for (std::size_t i = 0; i < state->ships().size(); ++i) {
            const auto& ship = state->ships()[i];
            const auto& shown = view.ships.records[i];
            EXPECT_EQ(shown.player, ship.player) << i;
            EXPECT_EQ(shown.position, ship.position) << i;
            EXPECT_EQ(shown.rotation, ship.rotation) << i;
            EXPECT_EQ(shown.index, ship.index) << i;
            // The server keeps visibility as a number and the view as a bool, so any value other
            // than 0 counts as visible.
            EXPECT_EQ(shown.visible, ship.visible != 0) << i;
        }
        EXPECT_EQ(view.advanced_ticks, state->advanced_ticks);
        EXPECT_EQ(view.debris.ship_wrecks().size(), state->ship_wrecks().size());
        EXPECT_EQ(view.debris.ship_hero_debris().size(), state->ship_hero_debris().size());
    }

    // With its match the view goes: the world presentation gets none to read.
    session.stop_servers(*h);
    EXPECT_EQ(session.hosted_world(), nullptr);
    // Publishing after the stop gives a null view again and not the last one. A pointer kept from
    // an earlier frame must not be used once the match has stopped.
    const auto after = session.publish_hosted_world();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, nullptr);
}

TEST(MatchSession, TheIntakeTakesTheHostedServersMessagesAndNamesEachClientOnce) {
    SessionHost h;
    MatchSession session;
    const auto connected = [&] { return h.lines("[network] client connected").size(); };
    // The steps share one session and depend on their order: the second hosts the match, the third
    // advances it and the fourth finds its messages already taken.
    struct Step {
        std::string_view name;
        // Held as a function so that the work is done when the loop reaches the step. Building the
        // table hosts nothing, which the first step needs.
        std::function<void()> before;
        bool took;  // the relay took messages
        std::size_t connected_lines;
        std::uint64_t epoch;
    };
    const Step steps[] = {
        {"nothing hosted and no client", [] {}, false, 0, 0},
        {"a hosted local match's first configuration",
         [&] {
             session.begin_switch(4);
             const auto config = RenderedNetworkConfig::local(host_name(), 3, "Local", kArena);
             ASSERT_TRUE(config.has_value());
             ASSERT_EQ(session.host_match(*h, *config), result::kSuccess);
         },
         true, 1, 1},
        {"a second of the server's frames: the same client and epoch are not named again",
         [&] {
             // Sixty frames of 1/60 s give the relay new messages to take. The line count staying
             // at 1 shows that a client is named when it first appears at an epoch, not with each
             // message.
             for (int frame = 0; frame < 60; ++frame)
                 ASSERT_TRUE(session.update_hosted(*h, 1.0f / 60.0f).has_value());
         },
         true, 1, 1},
        {"a queue already drained", [] {}, false, 1, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        // Read after the step's own work, so the comparison below sees only the events that
        // take_messages() itself adds.
        const std::uint64_t before = session.relay_events();
        ASSERT_TRUE(session.take_messages(*h, 0.0, nullptr).has_value());
        EXPECT_EQ(session.relay_events() > before, step.took);
        EXPECT_EQ(connected(), step.connected_lines);
        EXPECT_EQ(session.relay().replication_epoch(), step.epoch);
    }
    const auto lines = h.lines("[network] client connected");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].find(" player=") != std::string::npos) << lines[0];

    // The view is read from what the relay took; a reset forgets both.
    session.refresh_received_view(nullptr);
    EXPECT_TRUE(session.received_view().local_player_known);
    session.reset_relay();
    EXPECT_EQ(session.relay().replication_epoch(), 0u);
    EXPECT_FALSE(session.received_view().local_player_known);
    session.stop_servers(*h);
}

}  // namespace

}  // namespace match_session_test
