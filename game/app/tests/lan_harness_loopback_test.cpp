// The LAN match server on the headless host, over the real UDP socket, as scripted clients see
// it: a handshake gets its configuration, a verified map a player, lobby states and world frames
// arrive at their cadences, and discovery answers only the current build.

#include "lan_match.h"

#include "drav_client_network/event_queue.h"
#include "drav_client_network/network_event.h"
#include "drav_client_network/trusted_client.h"
#include "drav_json/json.h"
#include "drav_protocol/constants.h"
#include "drav_runtime/combat_world.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using drav_app_test::LanMatch;
using namespace std::chrono_literals;

// The server moves only inside match.frame(), while datagrams cross a real socket. Each exchange
// therefore has the same order: the client sends, one frame lets the server read and reply, and
// receive_until waits in wall-clock time for the reply. Checking before the frame would find
// nothing.
TEST(LanHarnessLoopback, HandshakeVerifiedMapLobbyStatesAndWorldFrames) {
    LanMatch match;
    ASSERT_TRUE(match.harness);
    auto& client = match.add_client(1);

    ASSERT_TRUE(client.handshake("Pilot One"));
    match.frame();
    client.receive_until(1, 500ms);
    ASSERT_TRUE(client.session().has_value());
    EXPECT_EQ(client.session()->fields().handshake_nonce, client.nonce());
    EXPECT_EQ(client.session()->fields().client_id.as_str(), "client-1");
    // The session exists from the first configuration on, but a player is given only after the map
    // has been reported, which the next exchange does.
    EXPECT_FALSE(client.assigned_player().has_value());
    EXPECT_EQ(client.session()->fields().map_offer, match.harness->offer());

    ASSERT_TRUE(client.verify_map());
    match.frame();
    client.receive_until(1, 500ms);
    ASSERT_EQ(client.assigned_player(), std::optional<std::uint8_t>(1))
        << match.headless.log_text();
    EXPECT_NE(
        match.headless.log_text().find("[network] assigned client-1 to team A (playerId=1)\n"),
        std::string::npos);

    // Lobby states every 12 ticks, each chunk twice under consecutive sequences; world frames
    // every 3 ticks once the session plays.
    client.clear_received();
    std::map<std::uint64_t, std::size_t> lobby_frame;  // lobby sequence -> frame of arrival
    std::map<std::uint64_t, std::size_t> world_frame;  // server tick -> frame of arrival
    // Frames count from 1 because 0 stands for "no earlier arrival" in the spacing checks below.
    // In 72 frames there is room for 72 / 12 = 6 lobby states and 72 / 3 = 24 world frames; the
    // lower limits of 5 and 20 leave slack at both ends of the window.
    for (std::size_t f = 1; f <= 72; ++f) {
        match.frame();
        client.receive_until(0, 2ms);
        // Received messages pile up over the whole loop, so every pass sees the old ones again.
        // emplace leaves an existing key alone, which keeps the frame of first arrival for the
        // spacing checks.
        for (const auto& chunk : client.received().lobby_chunks)
            lobby_frame.emplace(chunk.chunk.server_tick(), f);
        for (const auto tick : client.world_ticks_seen())
            world_frame.emplace(tick, f);
    }
    ASSERT_GE(lobby_frame.size(), 5u);
    std::size_t previous = 0;
    for (const auto& [sequence, f] : lobby_frame) {
        if (previous != 0) {
            EXPECT_EQ(f - previous, 12u) << "lobby state " << sequence;
        }
        previous = f;
    }
    const auto& chunks = client.received().lobby_chunks;
    // Walking in steps of two relies on each repeat directly following its original, as in A, A,
    // B, B. One lost datagram would make the count odd or shift the pairs after it.
    ASSERT_EQ(chunks.size() % 2, 0u);
    for (std::size_t i = 0; i + 1 < chunks.size(); i += 2) {
        EXPECT_EQ(chunks[i].chunk, chunks[i + 1].chunk);
        EXPECT_EQ(chunks[i + 1].sequence.value(), chunks[i].sequence.value() + 1);
    }
    ASSERT_GE(world_frame.size(), 20u);
    previous = 0;
    for (const auto& [tick, f] : world_frame) {
        if (previous != 0) {
            EXPECT_EQ(f - previous, 3u) << "world tick " << tick;
        }
        previous = f;
    }
    // A world frame may be split into chunks; equal lists mean that each tick of which a part
    // arrived also arrived whole.
    EXPECT_EQ(client.world_ticks_complete(), client.world_ticks_seen());
}

TEST(LanHarnessLoopback, DiscoveryAnswersTheCurrentBuildOnly) {
    LanMatch match;
    ASSERT_TRUE(match.harness);
    // This client sends no handshake, so it takes no seat and the player count in the answer stays
    // at 1.
    auto& client = match.add_client(1);
    // The three queries carry different nonces, so the single answer can be traced to the one it
    // belongs to: 77 has the current protocol and build, 78 differs in the protocol and 79 in the
    // build.
    ASSERT_TRUE(client.discovery_query(77, 19, drav_protocol::kBuildId));
    ASSERT_TRUE(client.discovery_query(78, 18, drav_protocol::kBuildId));
    ASSERT_TRUE(client.discovery_query(79, 19, "drav-alpha-0.1.7-p19"));
    match.frame();
    client.receive_until(1, 500ms);
    // A further frame and a short wait give an answer to query 78 or 79 the time to show up;
    // without them a late one would go unnoticed.
    match.frame();
    client.receive_until(0, 50ms);
    const auto& answers = client.received().advertisements;
    ASSERT_EQ(answers.size(), 1u);
    const auto& fields = answers[0].fields();
    EXPECT_EQ(fields.nonce, 77u);
    EXPECT_EQ(fields.join_port, match.harness->endpoint().port());
    EXPECT_EQ(fields.max_players, 24u);
    EXPECT_EQ(fields.human_players, 1u);  // the hosting player
    EXPECT_EQ(fields.arena_id.as_str(), "rift-crucible");
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// One JSON line of the Python client's log, parsed with the project's reader.
struct LoggedMessage {
    // Kept beside the document so that the parsed text lives as long as the values read from it.
    std::string line;
    std::optional<drav_json::Document> document;

    // Needs a document; read_log hands out only entries whose document is set.
    drav_json::Value root() const { return document->root(); }
    // A missing key reads as an empty string, so the comparisons on "event" and "kind" simply fail
    // for such a line.
    std::string text(std::string_view key) const {
        const auto v = root().find(key);
        return v ? std::string(v->string()) : std::string();
    }
    // Gives nullopt both when the line has no "fields" and when "fields" lacks the key. Callers
    // that dereference the result directly count on the peer having logged that key.
    std::optional<drav_json::Value> field(std::string_view key) const {
        const auto fields = root().find("fields");
        return fields ? fields->find(key) : std::nullopt;
    }
};

// Reads one JSON document per line, in the order logged, which the cadence checks depend on. A
// line that does not parse fails the test but is skipped, so the remaining lines are still read.
std::vector<std::unique_ptr<LoggedMessage>> read_log(const std::filesystem::path& path) {
    std::vector<std::unique_ptr<LoggedMessage>> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The entry goes on the heap before it is parsed, so its text keeps one address while the
        // vector grows. A short std::string holds its characters inside itself, and moving the
        // entry would move them.
        auto entry = std::make_unique<LoggedMessage>(LoggedMessage{line, std::nullopt});
        auto parsed =
            drav_json::parse(entry->line, drav_json::ReadOptions(drav_json::DuplicateKeys::refuse));
        if (!parsed) {
            ADD_FAILURE() << "unreadable log line " << line;
            continue;
        }
        entry->document.emplace(std::move(*parsed));
        out.push_back(std::move(entry));
    }
    return out;
}

TEST(LanHarnessLoopback, AnIndependentPythonClientJoinsAndHearsTheCadences) {
    LanMatch match;
    ASSERT_TRUE(match.harness);
    drav_test::TempDir dir;
    const auto log = dir.file("client.log");
    drav_test::PythonResult result;
    // Only this flag is shared while both threads run. The result is written by the peer thread
    // and read after join, so it needs no lock of its own.
    std::atomic<bool> finished{false};
    std::thread peer([&] {
        result = drav_test::run_python(
            "lan_client_peer.py",
            {"--server-port", std::to_string(match.harness->endpoint().port()), "--port-file",
             dir.file("port").string(), "--log", log.string(), "--listen", "1.5"});
        finished = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The Python process waits on a server that moves only here, so the frames must run while it
    // works. Each pass advances the match by 1/60 s but sleeps only 2 ms, so match time can pass
    // up to about eight times faster than real time.
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        match.frame();
        std::this_thread::sleep_for(2ms);
    }
    peer.join();
    ASSERT_EQ(result.status, 0) << result.err;

    const auto messages = read_log(log);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back()->text("step"), "assigned");

    // Discovery: the current build's query is answered with the join port and the capacity;
    // the protocol 18 query gets nothing.
    std::vector<const LoggedMessage*> advertisements;
    std::string hn;
    std::vector<const LoggedMessage*> configs;
    for (const auto& m : messages) {
        if (m->text("event") == "got" && m->text("kind") == "discovery-advertisement")
            advertisements.push_back(m.get());
        if (m->text("event") == "sent" && m->text("kind") == "handshake")
            hn = std::string(m->field("hn")->string());
        if (m->text("event") == "got" && m->text("kind") == "server-config")
            configs.push_back(m.get());
    }
    ASSERT_EQ(advertisements.size(), 1u);
    EXPECT_EQ(advertisements[0]->field("nonce")->to_u32(), 4660u);
    EXPECT_EQ(advertisements[0]->field("joinPort")->to_u16(), match.harness->endpoint().port());
    EXPECT_EQ(advertisements[0]->field("maxPlayers")->to_u32(), 24u);

    // The configuration echoes "hn"; after the verified map it names the player.
    ASSERT_FALSE(configs.empty());
    EXPECT_EQ(configs.front()->field("hn")->string(), hn);
    // Each configuration that names a player overwrites this, so the last one decides: a later
    // configuration with another player would turn it false again.
    bool assigned = false;
    for (const auto* c : configs)
        if (const auto id = c->field("assignedPlayerId")) assigned = id->to_u32() == 1u;
    EXPECT_TRUE(assigned);

    // Lobby states: every chunk twice under consecutive sequences; between two publications
    // four world ticks, 3 apart (12 ticks).
    std::vector<const LoggedMessage*> chunks;
    std::vector<std::uint64_t> world_ticks_between;
    std::set<std::uint64_t> world_ticks;
    std::optional<std::uint64_t> last_world;
    std::optional<std::uint64_t> last_publication;
    std::vector<std::size_t> per_publication;
    for (const auto& m : messages) {
        if (m->text("event") != "got") continue;
        const std::string kind = m->text("kind");
        if (kind == "world-frame" || kind == "world-frame-chunk") {
            const auto tick = *m->field("frame")->find("t")->to_u64();
            // insert succeeds only for the first chunk of a tick, so a world frame sent in several
            // chunks counts once and is compared once with the tick before it.
            if (world_ticks.insert(tick).second) {
                if (last_world) {
                    EXPECT_EQ(tick - *last_world, 3u);
                }
                last_world = tick;
            }
        }
        if (kind == "lobby-state-chunk") {
            chunks.push_back(m.get());
            const auto publication = *m->field("frame")->find("t")->to_u64();
            // The repeat of a chunk carries the same "t" as its original and so does not start a
            // new interval.
            if (publication != last_publication) {
                // World ticks seen before the first publication belong to no interval and are
                // dropped. From then on each new publication closes the one before it: 12 ticks at
                // one world frame every 3 give 4. The interval still open when the log ends is
                // never counted.
                if (last_publication) per_publication.push_back(world_ticks.size());
                world_ticks.clear();
                last_publication = publication;
            }
        }
    }
    // Index 0 is skipped below, so three intervals leave at least two that are checked.
    ASSERT_GE(per_publication.size(), 3u);
    // The first interval may start before the first world frame.
    for (std::size_t i = 1; i < per_publication.size(); ++i)
        EXPECT_EQ(per_publication[i], 4u) << "publication " << i;
    // The client's listening window can end between a chunk and its repeat; a lost repeat
    // anywhere else shifts the pairs below and fails them.
    if (chunks.size() % 2 == 1) chunks.pop_back();
    ASSERT_GE(chunks.size(), 2u);
    for (std::size_t i = 0; i + 1 < chunks.size(); i += 2) {
        // Comparing the source text requires the two frames to be the same JSON character for
        // character, not just equal in the fields this test reads.
        EXPECT_EQ(chunks[i]->field("frame")->source_text(),
                  chunks[i + 1]->field("frame")->source_text());
        EXPECT_EQ(*chunks[i + 1]->field("sequence")->to_u32(),
                  *chunks[i]->field("sequence")->to_u32() + 1);
    }
}

}  // namespace

namespace {

// The game's own LAN client, on a socket of its own beside the server's: it joins, reports the
// map, flies, and acknowledges an elimination, which the server takes.
TEST(LanHarnessLoopback, TheGamesLanClientJoinsFliesAndAcknowledges) {
    LanMatch match;
    ASSERT_TRUE(match.harness);
    drav_lan_test::SocketDatagramTransport transport;
    ASSERT_TRUE(transport.initialize_transport({"127.0.3.1", 0}));
    auto made = drav_client_network::TrustedRenderedClient::try_new(
        transport, match.harness->endpoint(),
        *drav_protocol::RequestedSession::try_new("Game Pilot"), std::nullopt);
    ASSERT_TRUE(made.has_value());
    auto& client = *made;
    drav_client_network::RenderedNetworkEventQueue events;
    std::size_t configurations = 0;
    std::size_t replications = 0;
    // The client sends first, so the server can take its datagrams in the same frame. Events come
    // out of client.update, so what the server sends in this frame is counted on the next call. A
    // failed ASSERT leaves only this lambda, and the callers check the state again.
    const auto frame = [&](const drav_client_network::RenderedNetworkRequests& requests) {
        const auto updated = client.update(transport, events, requests, 1.0f / 60.0f);
        ASSERT_TRUE(updated.has_value());
        match.frame();
        std::this_thread::sleep_for(1ms);
        while (const auto event = events.pop()) {
            if (event->kind == drav_client_network::RenderedNetworkEventKind::Configuration)
                ++configurations;
            else
                ++replications;
        }
    };
    // Looks the session up anew on each call, because a server step may change the session list
    // and leave an older pointer dangling.
    const auto session = [&]() -> const drav_server::trusted_lan::TrustedLanSession* {
        for (const auto& s : match.harness->server().sessions)
            if (s.endpoint == *transport.endpoint()) return &s;
        return nullptr;
    };

    for (int f = 0; f < 60 && !client.session(); ++f)
        frame({});
    ASSERT_TRUE(client.session().has_value());
    EXPECT_GE(configurations, 1u);
    drav_client_network::RenderedNetworkRequests verified;
    verified.map_status = 0;
    // Both hashes are taken from the server's own offer, so the report names exactly the map it
    // offered.
    verified.map_gameplay_sha256 = match.harness->offer().fields().gameplay;
    verified.map_artifact_sha256 = match.harness->offer().fields().artifact;
    // The map report is repeated each frame until the server's session is playing, for at most 60
    // frames or 1 s.
    for (int f = 0; f < 60 && !(session() && session()->playing()); ++f)
        frame(verified);
    ASSERT_TRUE(session() && session()->playing());

    // Flying with controls that change every frame: a frame each frame, each applied by the
    // server in the frame it arrives.
    drav_client_network::RenderedNetworkRequests flying;
    std::size_t inputs = 0;
    for (int f = 0; f < 60; ++f) {
        flying.controls.flight.forward =
            f % 2 == 0 ? drav_gameplay::ControlAxis::Positive : drav_gameplay::ControlAxis::Neutral;
        const auto before = session()->last_applied_input_tick;
        frame(flying);
        ASSERT_NE(session(), nullptr);
        // The tick is read before and after one frame; a rise means that the input sent in that
        // frame was applied in it. All 60 must rise, so one input arriving a frame late fails the
        // test.
        inputs += session()->last_applied_input_tick > before ? 1 : 0;
    }
    EXPECT_EQ(inputs, 60u);
    // Counted from the start of the test, so events from joining add to the 60 / 3 = 20 world
    // frames of the flight.
    EXPECT_GT(replications, 20u);

    // The elimination is written straight into the combat world, so no collision has to be flown.
    // The 30 frames after it let the message reach the client and the acknowledgement come back.
    auto& runtime = match.harness->runtime();
    ASSERT_TRUE(runtime.combat_world->record_elimination(
        runtime.clock.tick_count, drav_runtime::CombatWeapon::Ramming, drav_gameplay::PlayerId{0},
        drav_gameplay::Team::A, drav_gameplay::PlayerId{13}, drav_gameplay::Team::B, std::nullopt));
    for (int f = 0; f < 30; ++f)
        frame(flying);
    ASSERT_NE(session(), nullptr);
    // The first recorded elimination has sequence 1, so a cursor of 1 shows that its
    // acknowledgement arrived.
    EXPECT_EQ(session()->elimination_cursor, 1u);
    EXPECT_EQ(match.harness->server().statistics.datagrams_refused, 0u);
}

// The arena named by its locator is read as the hosted game reads it and offered alike; a
// locator the host cannot resolve fails the arena step.
TEST(LanHarnessLoopback, NamedArenaIsOfferedAsTheBoundOne) {
    LanMatch bound;
    ASSERT_TRUE(bound.harness);
    drav_lan_test::LanServerHarnessOptions options;
    options.arena_locator = drav_app_test::packaged_match_files().runtime_arena;
    LanMatch named(options);
    ASSERT_TRUE(named.harness);
    EXPECT_EQ(named.harness->offer(), bound.harness->offer());

    options.arena_locator = "Maps/nowhere.runtime-arena.json";
    // No socket is opened for this attempt, so a failure to bind cannot be what refuses it; the
    // "arena: " prefix then names the step that did.
    options.open_transport = false;
    const auto refused = drav_lan_test::LanServerHarness::prepare(named.headless.host(), options);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("arena: ")) << refused.error();
}

}  // namespace
