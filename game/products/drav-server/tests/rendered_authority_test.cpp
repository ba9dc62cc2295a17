// The hosted match authority over test doubles: the server description, preparation, the
// queue and its publication, the local command, the frame, reconfiguration and shutdown.

#include "drav_server/rendered/authority.h"

#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "drav_server/power_grid_match_hash.h"
#include "drav_test/child_process.h"
#include "rendered_fixture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstdlib>

#include <functional>
#include <limits>

namespace rendered_authority_test {

namespace {

using namespace drav_rendered_test;
using drav_protocol::MapTransfer;
using drav_protocol::MapTransferPolicy;
using drav_runtime_test::PhysicsCall;
using Kind = drav_server::RenderedServerAuthorityError::Kind;

// The tests compare the numbers of CreateWorld and DestroyWorld calls: equal numbers mean that
// each physics world that was started was also handed back.
std::size_t count_of(const Hosted& h, PhysicsCall call) {
    return h.physics.count(call);
}

// --- server description --------------------------------------------------------------

TEST(RenderedServerSpec, ValidityRows) {
    // Each row changes a valid local spec. The LAN rows replace it with a whole LAN spec first and
    // then spoil one field, so that only this field can make the result false.
    const struct {
        const char* what;
        std::function<void(RenderedServerSpec&)> change;
        bool valid;
    } rows[] = {
        {"local", [](auto&) {}, true},
        {"lan", [](auto& s) { s = lan_spec(); }, true},
        {"lan with port 0", [](auto& s) { s = lan_spec(), s.port = 0; }, false},
        {"lan without bind", [](auto& s) { s = lan_spec(), s.bind_host.reset(); }, false},
        {"lan with an empty bind", [](auto& s) { s = lan_spec(), s.bind_host = ""; }, false},
        {"local with a bind", [](auto& s) { s.bind_host = "127.0.0.1"; }, false},
        {"local with a port", [](auto& s) { s.port = 47070; }, false},
        {"0 per team", [](auto& s) { s.players_per_team = 0; }, false},
        {"13 per team", [](auto& s) { s.players_per_team = 13; }, false},
        {"12 per team", [](auto& s) { s.players_per_team = 12; }, true},
        {"no player name", [](auto& s) { s.player_name.clear(); }, false},
        {"no server name", [](auto& s) { s.server_name.clear(); }, false},
        {"no locator", [](auto& s) { s.arena_locator.clear(); }, false},
    };
    for (const auto& row : rows) {
        // A fresh spec for each row keeps one row's change out of the next.
        auto spec = local_spec();
        row.change(spec);
        EXPECT_EQ(spec.is_valid(), row.valid) << row.what;
    }
}

// The comparison has to tell three cases apart: both digests absent is equal, one absent is
// unequal, and two present ones are compared by value.
TEST(RenderedServerSpec, AnAbsentPackageDigestEqualsOnlyAnAbsentOne) {
    auto a = local_spec();
    auto b = a.clone();
    EXPECT_EQ(a, b);
    // 64 hexadecimal digits are the text form of a 32-byte SHA-256 digest.
    b.map_transfer.package_digest = *drav_protocol::Sha256Digest::try_new(std::string(64, 'a'));
    EXPECT_NE(a, b);
    a.map_transfer.package_digest = *drav_protocol::Sha256Digest::try_new(std::string(64, 'a'));
    EXPECT_EQ(a, b);
    a.map_transfer.package_digest = *drav_protocol::Sha256Digest::try_new(std::string(64, 'b'));
    EXPECT_NE(a, b);
}

TEST(BotLivenessTelemetry, EventLogSwitchFromTheEnvironment) {
    // The log is on unless the variable is exactly "0" or the stress variable is exactly
    // "power-grid-ai-v2". Empty, unknown and non-UTF-8 texts all leave it on, and the stress text
    // is compared with its case.
    const struct {
        const char* logs;  // nullptr: unset
        const char* stress;
        bool on;
    } rows[] = {
        {"1", nullptr, true},
        {"0", nullptr, false},
        {"x", nullptr, true},
        {nullptr, nullptr, true},
        {"\xff\xfe", nullptr, true},
        {"", nullptr, true},
        {"1", "power-grid-ai-v2", false},
        {"1", "POWER-GRID-AI-V2", true},
    };
    for (const auto& row : rows) {
        // The variables are set in a child process, so no row changes the environment of the next
        // row or of other tests. Only the exit code comes back: 1 for on, 0 for off and 2 for a
        // mark that does not start at zero, which matches neither expectation.
        const auto child = drav_test::run_in_child([&] {
            if (row.logs)
                ::setenv("DRAV_POWER_GRID_EVENT_LOGS", row.logs, 1);
            else
                ::unsetenv("DRAV_POWER_GRID_EVENT_LOGS");
            if (row.stress)
                ::setenv("DRAV_COMBAT_STRESS", row.stress, 1);
            else
                ::unsetenv("DRAV_COMBAT_STRESS");
            const auto telemetry = BotLivenessTelemetry::from_environment();
            for (const auto mark : telemetry.marks)
                if (mark != 0) return 2;
            return telemetry.event_logs ? 1 : 0;
        });
        EXPECT_EQ(child.exit_code, row.on ? 1 : 0)
            << (row.logs ? row.logs : "unset") << " / " << (row.stress ? row.stress : "unset");
    }
}

// --- preparation --------------------------------------------------------------------------

TEST(RenderedPreparation, AnInvalidSpecIsRefusedBeforeAnyResourceIsRead) {
    for (auto spec : {lan_spec(), local_spec(0), local_spec(13), local_spec()}) {
        // The LAN spec loses its port. Of the local specs, those with 0 and 13 per team are
        // invalid already, so only the default one with 2 per team is given a bind address, which
        // a local game may not have.
        if (spec.lan)
            spec.port = 0;
        else if (spec.players_per_team == 2)
            spec.bind_host = "127.0.0.1";
        Hosted h;
        const auto prepared = RenderedServerAuthority::prepare(h.host, spec);
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().kind(), Kind::Configuration);
        EXPECT_EQ(h.resources.reads, 0);
        EXPECT_EQ(h.physics.call_count(), 0u);
    }
}

// The cases fail at successive points: the locator's form, its lookup, the host's read and the
// arena's content. Each has its own kind, so a caller can tell a wrong name from a broken file.
TEST(RenderedPreparation, ArenaReadFailures) {
    Hosted unknown;
    auto spec = local_spec();
    spec.arena_locator = "no-such-arena";
    EXPECT_EQ(RenderedServerAuthority::prepare(unknown.host, spec).error().kind(),
              Kind::ArenaUnavailable);
    Hosted refused;
    // The host's own status has to survive into the text of the error, hence the -5 in the line
    // expected below.
    refused.resources.refusal = drav_host_api::HostResourceError::host_rejected(-5);
    const auto error = RenderedServerAuthority::prepare(refused.host, local_spec()).error();
    EXPECT_EQ(error.kind(), Kind::Resource);
    EXPECT_EQ(to_string(error), "rendered Arena host read failed: HostRejected { status: -5 }");
    Hosted bad_locator;
    // The leading blank makes the locator itself malformed, which is reported as ResourceLocator
    // and not as the ArenaUnavailable of a well-formed but unknown name.
    spec.arena_locator = " padded";
    EXPECT_EQ(RenderedServerAuthority::prepare(bad_locator.host, spec).error().kind(),
              Kind::ResourceLocator);
    Hosted broken;
    // An empty object can be read but describes no arena, so the failure comes from the content
    // and not from the host.
    broken.resources.arenas["rift-crucible"] = "{}";
    EXPECT_EQ(RenderedServerAuthority::prepare(broken.host, local_spec()).error().kind(),
              Kind::Arena);
    EXPECT_EQ(
        unknown.physics.call_count() + refused.physics.call_count() + broken.physics.call_count(),
        0u);
}

// A local game has no socket, so the seat gets its configuration through the event queue in the
// same encoded form as a remote client. The test reads that first event and then runs frames to
// see that the transport stays untouched.
TEST(RenderedPreparation, ALocalGameRunsALocalOnlyServerWithoutTransport) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    EXPECT_EQ(authority->lan_server.port, kLocalGamePort);
    EXPECT_TRUE(authority->lan_server.local_only);
    EXPECT_FALSE(authority->transport_open());
    EXPECT_FALSE(h.transport.initialized());
    EXPECT_EQ(authority->spec(), local_spec());
    EXPECT_EQ(authority->published_round, authority->lan_server.round_generation);
    // Preparation itself queues the seat's configuration, and nothing else. Tests that count later
    // events therefore drain the queue first.
    ASSERT_EQ(authority->event_queue().size(), 1u);

    const auto config = config_of(authority->event_queue().at(0));
    ASSERT_TRUE(config);
    const auto& f = config->fields();
    EXPECT_EQ(f.client_id.as_str(), "rendered-local");
    EXPECT_EQ(f.assigned_player, std::optional<std::uint8_t>(0));
    EXPECT_EQ(f.map_admission, drav_protocol::MapAdmission::Admitted);
    EXPECT_EQ(f.sequence.value(), 1u);
    EXPECT_EQ(f.tick_rate, 30);
    EXPECT_EQ(f.snapshot_rate, 20);
    EXPECT_EQ(f.players_per_team, 2);
    EXPECT_EQ(f.server_name.as_str(), "Dravmark Hosted");
    // The seat is given a session token like a remote client's; later world frames carry the same
    // one.
    EXPECT_EQ(f.session_token, authority->lan_server.local_peer->session_token);
    ASSERT_TRUE(f.map_offer);
    EXPECT_EQ(f.map_offer->fields().arena_id.as_str(), "rift-crucible");
    // "sc": the admitted ship's own 12 bytes.
    ASSERT_TRUE(f.ship_catalogue);
    EXPECT_EQ(f.ship_catalogue->bytes(), authority->runtime.active_ship()->artifact_identity());

    // Frames of a local game never touch the transport.
    for (int frame = 0; frame < 20; ++frame)
        ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
    EXPECT_EQ(h.transport.polls(), 0u);
    EXPECT_TRUE(h.transport.sent().empty());
    authority->shutdown(h.host);
}

// The order of the physics calls is a contract here: for each ship the hull's pose, the shield's
// pose, the hull inactive, the shield inactive. The rollback test below finds its calls by these
// positions.
TEST(RenderedPreparation, ShipsAreStagedHullPoseShieldPoseHullInactiveShieldInactive) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    const auto calls = h.physics.calls();
    // Two players on each of two teams.
    const std::size_t ships = 4;
    ASSERT_GE(calls.size(), 4 * ships);
    // Staging is expected to be the last physics work of the preparation, so its sixteen calls are
    // the tail of the list. A physics call added after it would shift this window and the 16 used
    // in the next test.
    const auto staging = calls.subspan(calls.size() - 4 * ships);
    for (std::size_t slot = 0; slot < ships; ++slot) {
        const auto hull = drav_runtime::hull_body_id(slot).get();
        const auto shield = drav_runtime::shield_body_id(slot).get();
        // Four calls belong to each ship, so slot 2, for example, starts at staging[8].
        const auto* c = &staging[4 * slot];
        EXPECT_EQ(c[0].call, PhysicsCall::SetTransform);
        EXPECT_EQ(c[0].body, hull);
        EXPECT_EQ(c[1].call, PhysicsCall::SetTransform);
        EXPECT_EQ(c[1].body, shield);
        EXPECT_EQ(c[2].call, PhysicsCall::SetActive);
        EXPECT_EQ(c[2].body, hull);
        EXPECT_FALSE(c[2].active);
        EXPECT_EQ(c[3].call, PhysicsCall::SetActive);
        EXPECT_EQ(c[3].body, shield);
        EXPECT_FALSE(c[3].active);
        ASSERT_TRUE(c[0].transform);
        // Hull and shield are separate bodies of one ship and have to stand at the same pose, at
        // rest.
        EXPECT_EQ(c[0].transform, c[1].transform);
        EXPECT_EQ(c[0].transform->linear_velocity.x(), 0.0f);
        EXPECT_EQ(c[0].transform->linear_velocity.y(), 0.0f);
        EXPECT_EQ(c[0].transform->linear_velocity.z(), 0.0f);
        const auto& ship = *authority->runtime.physical_ship_world->ships[slot];
        // The runtime's own record must hold the pose that was sent to the physics host, or the
        // two would start the match apart.
        EXPECT_EQ(ship.transform, *c[0].transform);
        EXPECT_FALSE(ship.active);
    }
    authority->shutdown(h.host);
}

// Each block fails at a later point of the preparation, with the physics world already running,
// and expects the world to be destroyed and the transport to be closed again. No authority exists
// then, so nobody else could release them.
TEST(RenderedPreparation, FailuresAfterThePhysicalStartHandBackTheWorldAndTheTransport) {
    // Where the staging begins, from a preparation that succeeds.
    std::size_t staging = 0;
    {
        Hosted probe;
        const auto authority = probe.prepare(local_spec());
        ASSERT_TRUE(authority);
        // The sixteen staging calls, four for each of four ships, are the last ones, so this is
        // the index of the first of them. It holds for the later block because the same spec makes
        // the same calls.
        staging = probe.physics.call_count() - 16;
        authority->shutdown(probe.host);
    }
    {
        SCOPED_TRACE("refused shield pose");
        Hosted h;
        // Index staging + 0 is the hull pose of slot 0 and staging + 1 its shield pose. Refusing
        // the second leaves a hull that has already been moved.
        h.physics.refuse_call(staging + 1, drav_host_api::HostPhysicsError::HostFailure);
        const auto prepared = RenderedServerAuthority::prepare(h.host, local_spec());
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().kind(), Kind::Physical);
        // The hull went back to where it stood before the world was torn down.
        const auto calls = h.physics.calls();
        // The call right after the refused one has to move the hull back.
        EXPECT_EQ(calls[staging + 2].call, PhysicsCall::SetTransform);
        EXPECT_EQ(calls[staging + 2].body, drav_runtime::hull_body_id(0).get());
        EXPECT_EQ(count_of(h, PhysicsCall::CreateWorld), count_of(h, PhysicsCall::DestroyWorld));
    }
    {
        SCOPED_TRACE("refused transport");
        Hosted h;
        auto spec = lan_spec();
        // The spec still counts as valid, since it only needs a bind host that is not empty. The
        // text is refused when the transport opens, after the world has been created.
        spec.bind_host = "not an address";
        const auto prepared = RenderedServerAuthority::prepare(h.host, spec);
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().kind(), Kind::Network);
        EXPECT_EQ(count_of(h, PhysicsCall::CreateWorld), 1u);
        EXPECT_EQ(count_of(h, PhysicsCall::DestroyWorld), 1u);
        EXPECT_FALSE(h.transport.initialized());
    }
    {
        SCOPED_TRACE("a queue that takes nothing");
        Hosted h;
        // With a capacity of 0 the first configuration cannot be queued. At that point both the
        // world and the transport have to be given back.
        const auto prepared = RenderedServerAuthority::prepare(h.host, lan_spec(), 0);
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().kind(), Kind::EventCapacity);
        EXPECT_EQ(count_of(h, PhysicsCall::CreateWorld), 1u);
        EXPECT_EQ(count_of(h, PhysicsCall::DestroyWorld), 1u);
        EXPECT_FALSE(h.transport.initialized());
    }
}

TEST(RenderedPreparation, ALanGameOpensTheTransportAndShutdownClosesIt) {
    Hosted h;
    const auto authority = h.prepare(lan_spec());
    ASSERT_TRUE(authority);
    EXPECT_TRUE(authority->transport_open());
    EXPECT_TRUE(h.transport.initialized());
    EXPECT_FALSE(authority->lan_server.local_only);
    EXPECT_EQ(authority->lan_server.port, 47100);
    authority->shutdown(h.host);
    EXPECT_FALSE(h.transport.initialized());
    EXPECT_FALSE(authority->transport_open());
}

TEST(RenderedShutdown, ALanGameResetsEveryRemoteSessionBeforeItsSocketCloses) {
    Hosted h;
    const auto authority = h.prepare(lan_spec());
    ASSERT_TRUE(authority);
    // The sessions take players 1 and 2; player 0 is the hosting seat.
    for (unsigned n = 1; n <= 2; ++n)
        h.admit(*authority, n, static_cast<std::uint8_t>(n));
    // The endpoints and nonces are copied before shutdown, so the comparison does not depend on
    // what shutdown leaves of the sessions.
    std::vector<drav_host_api::NetworkEndpoint> endpoints;
    std::vector<drav_protocol::HandshakeNonce> nonces;
    for (const auto& session : authority->lan_server.sessions) {
        endpoints.push_back(session.endpoint);
        nonces.push_back(session.client_nonce);
    }
    (void)h.transport.take_sent();
    authority->shutdown(h.host);
    EXPECT_FALSE(h.transport.initialized());
    // The double keeps what was sent after it has been closed. The two packets show that the
    // resets went out first, since a closed transport could no longer deliver them.
    const auto sent = h.transport.take_sent();
    ASSERT_EQ(sent.size(), 2u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].destination, endpoints[i]) << i;
        const auto reset = drav_protocol::SessionResetPacketCodec::decode(sent[i].payload);
        ASSERT_TRUE(reset) << i;
        // Each reset carries the nonce of its own session, in the order of the session list, so a
        // mix-up between the two clients would show.
        EXPECT_EQ(reset->fields().handshake_nonce, nonces[i]) << i;
        EXPECT_EQ(reset->fields().reason,
                  drav_protocol::SessionResetReason::UnknownOrExpiredIdentity)
            << i;
    }
}

// --- the queue ----------------------------------------------------------------------------

TEST(RenderedServerEventQueue, BoundsAndOrder) {
    // The default queue holds 256 events of 1 to 1200 bytes each. Empty and oversized events are
    // refused with the same kind as a full queue.
    RenderedServerEventQueue queue;
    const std::vector<std::uint8_t> one(1, 7);
    EXPECT_FALSE(queue.pop());
    EXPECT_EQ(queue.push(1, {}).error().kind(), Kind::EventCapacity);
    EXPECT_EQ(queue.push(1, std::vector<std::uint8_t>(1201, 1)).error().kind(),
              Kind::EventCapacity);
    // 1200 bytes is the largest event accepted; the 1201 above is the first size refused.
    EXPECT_TRUE(queue.push(1, std::vector<std::uint8_t>(1200, 1)));
    EXPECT_EQ(queue.size(), 1u);
    ASSERT_TRUE(queue.pop());
    // The bytes run from 0 to 255 and the kinds alternate, so an event that is lost, doubled or
    // out of order shows when the queue is read back.
    for (std::size_t i = 0; i < 256; ++i) {
        const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(i)};
        ASSERT_TRUE(queue.push(static_cast<std::uint8_t>(i % 2), bytes));
    }
    // The 257th event is refused and no older one is dropped to make room, so the size stays at
    // 256 and the order below is intact.
    EXPECT_EQ(queue.push(0, one).error().kind(), Kind::EventCapacity);
    EXPECT_EQ(queue.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) {
        const auto event = queue.pop();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->kind, i % 2);
        EXPECT_EQ(event->bytes, std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)});
    }
    EXPECT_FALSE(queue.pop());
}

TEST(RenderedServerEventQueue, ClearingZeroesTheQueuedBytes) {
    RenderedServerEventQueue queue(4);
    ASSERT_TRUE(queue.push(1, std::vector<std::uint8_t>{9, 9, 9}));
    // Clearing leaves the queue usable: the next event pushed is the next one popped, with no
    // trace of the three bytes from before.
    queue.clear_zeroed();
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(queue.pop());
    ASSERT_TRUE(queue.push(0, std::vector<std::uint8_t>{5}));
    EXPECT_EQ(queue.pop()->bytes, std::vector<std::uint8_t>{5});
}

// --- publication --------------------------------------------------------------------------

TEST(RenderedPublication, TickZeroQueuesEliminationsOnly) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    // Removes the configuration queued by the preparation, so that the counts below cover only
    // what publish_due adds.
    Hosted::drain(*authority);
    ASSERT_EQ(authority->runtime.clock.tick_count, 0u);
    // Tick 0 is a multiple of every interval, yet no world or lobby publication may come from it.
    ASSERT_TRUE(authority->publish_due(h.host));
    EXPECT_EQ(authority->event_queue().size(), 0u);
    // An elimination the seat has not acknowledged goes out even on tick 0, and alone.
    const drav_server::EliminationRecord record{
        .server_tick = 0,
        .impact = std::nullopt,
        .seed = 7,
        .attacker = drav_gameplay::PlayerId{2},
        .attacker_name = *drav_protocol::ProtocolText<64>::try_new("Bot 3"),
        .relation = drav_protocol::EliminationRelation::Enemy,
        .weapon = drav_protocol::EliminationWeapon::Plasma,
        .victim = drav_gameplay::PlayerId{0},
        .victim_name = *drav_protocol::ProtocolText<64>::try_new("Host")};
    // The record goes straight into the journal, with no match behind it. The seat's cursor is now
    // behind the newest record, which is what makes an elimination packet due.
    ASSERT_TRUE(authority->lan_server.journal.record(record));
    ASSERT_TRUE(authority->publish_due(h.host));
    EXPECT_EQ(Hosted::kinds(Hosted::drain(*authority)),
              (std::vector<std::optional<PacketKind::Value>>{PacketKind::EliminationEvents}));
    authority->shutdown(h.host);
}

TEST(RenderedPublication, ATwelfthTickQueuesWorldProjectilesStrategicEventsLobbyInOrder) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    Hosted::drain(*authority);
    // Tick 3 is the first on which the world is due, while the lobby waits for tick 12. The first
    // batch therefore starts with a world frame and holds no lobby chunk.
    const auto at3 = Hosted::kinds(h.run_to_tick(*authority, 3));
    ASSERT_FALSE(at3.empty());
    EXPECT_EQ(at3.front(), PacketKind::WorldFrame);
    for (const auto& kind : at3)
        EXPECT_NE(kind, PacketKind::LobbyStateChunk);
    // A second call on the same tick adds nothing.
    ASSERT_TRUE(authority->publish_due(h.host));
    EXPECT_EQ(authority->event_queue().size(), 0u);

    const std::uint32_t before = authority->local_sequence;
    const auto events = h.run_to_tick(*authority, 12);
    const auto kinds = Hosted::kinds(events);
    // Gives each kind its place in the expected order, so the loop below only has to see that the
    // rank does not fall from one event to the next. A whole world frame and its chunks share rank
    // 0, being two forms of the same publication.
    const auto rank = [](PacketKind::Value kind) {
        switch (kind) {
            case PacketKind::WorldFrame:
            case PacketKind::WorldFrameChunk:
                return 0;
            case PacketKind::ProjectileFrame:
                return 1;
            case PacketKind::StrategicSnapshotChunk:
                return 2;
            case PacketKind::ProjectileEvents:
                return 3;
            case PacketKind::LobbyStateChunk:
                return 4;
            case PacketKind::EliminationEvents:
                return 5;
        }
        // A kind not listed ranks after all the others. It could then stand only at the end, where
        // the check on the last event would reject it.
        return 6;
    };
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), PacketKind::WorldFrame);
    EXPECT_EQ(kinds.back(), PacketKind::LobbyStateChunk);
    int strategic = 0;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // kinds holds no value for an event that is a configuration, so this has to be checked
        // before the value is read.
        ASSERT_TRUE(kinds[i]) << "a configuration in a replication frame";
        if (*kinds[i] == PacketKind::StrategicSnapshotChunk) ++strategic;
        if (i > 0) {
            EXPECT_LE(rank(*kinds[i - 1]), rank(*kinds[i])) << "event " << i;
        }
    }
    EXPECT_GE(strategic, 1);
    // Every message took its own sequence from the local peer's counter.
    EXPECT_GE(authority->local_sequence - before, kinds.size());
    const auto world = drav_protocol::WorldFramePacketCodec::decode(events.front().bytes);
    ASSERT_TRUE(world);
    EXPECT_EQ(world->frame.ships().size(), 4u);
    EXPECT_EQ(world->session_token, authority->lan_server.local_peer->session_token);
    // The seat has not submitted a command, so there is no input tick to acknowledge yet.
    EXPECT_EQ(world->ack, 0u);
    authority->shutdown(h.host);
}

TEST(RenderedPublication, UpdatesOfSeveralTicksStillPublishWhenTheyStepOverTheDueTicks) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    Hosted::drain(*authority);
    // Sets the clock by hand, publishes once and reports what came out. Draining each time keeps
    // the batches apart, and looking only at the first event is enough for the world, which leads
    // its batch.
    const auto published = [&](std::uint64_t tick) {
        authority->runtime.clock.tick_count = tick;
        EXPECT_TRUE(authority->publish_due(h.host));
        const auto kinds = Hosted::kinds(Hosted::drain(*authority));
        const bool world = !kinds.empty() && kinds.front() == PacketKind::WorldFrame;
        return std::pair{world, static_cast<int>(std::count(kinds.begin(), kinds.end(),
                                                            PacketKind::LobbyStateChunk))};
    };
    // Updates that run two ticks or more and all end on odd ticks: none ends on a lobby tick, and
    // some step over a world tick; each still publishes once per multiple it passed.
    const struct {
        std::uint64_t tick;
        bool world;
        bool lobby;
    } rows[] = {
        {1, false, false}, {3, true, false},   {5, false, false},  {7, true, false},
        {9, true, false},  {11, false, false}, {13, true, true},   {15, true, false},
        {23, true, false}, {25, true, true},   {25, false, false},
    };
    for (const auto& row : rows) {
        const auto [world, lobby] = published(row.tick);
        EXPECT_EQ(world, row.world) << row.tick;
        EXPECT_EQ(lobby > 0, row.lobby) << row.tick;
    }
    authority->shutdown(h.host);
}

TEST(RenderedPublication, AWorldFrameTooLargeForOneMessageGoesInChunks) {
    Hosted h;
    // Twelve per team makes 24 ships, too many for one message.
    const auto authority = h.prepare(local_spec(12));
    ASSERT_TRUE(authority);
    Hosted::drain(*authority);
    // Only the world publication: on tick 3 the lobby is not due.
    authority->runtime.clock.tick_count = 3;
    // local_sequence is the next number to be handed out. The failed attempt at a whole frame
    // takes this one, so the first chunk carries before + 1.
    const std::uint32_t before = authority->local_sequence;
    ASSERT_TRUE(authority->publish_due(h.host));
    const auto events = Hosted::drain(*authority);
    const auto kinds = Hosted::kinds(events);
    std::size_t chunks = 0;
    std::size_t others = 0;
    for (const auto& kind : kinds) {
        if (kind == PacketKind::WorldFrameChunk)
            ++chunks;
        else
            ++others;
    }
    // The count follows from the encoded size of 24 ships, so a change to the world frame's format
    // can move it.
    EXPECT_EQ(chunks, 4u);
    EXPECT_EQ(kinds.front(), PacketKind::WorldFrameChunk);
    // The whole-frame attempt spent one sequence of its own.
    EXPECT_EQ(authority->local_sequence - before, chunks + others + 1);
    const auto first = drav_protocol::WorldFrameChunkPacketCodec::decode(events.front().bytes);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sequence.value(), before + 1);
    authority->shutdown(h.host);
}

// A failure in the world part must not cost the seat the rest of the batch: the call still
// succeeds and the strategic chunks go out. The two rows differ in where the world fails, at its
// capture or on its way to the wire format.
TEST(RenderedPublication, AWorldThatCannotBeCapturedOrMappedStillLeavesTheStrategicChunks) {
    const struct {
        const char* part;
        std::function<void(Hosted&, RenderedServerAuthority&)> spoil;
        // Only a failed mapping is counted here; a failed capture leaves the counter at 0 although
        // both write a line.
        std::uint64_t mapping_failures;
    } rows[] = {
        // Without its physical world the runtime's snapshot cannot be captured.
        {"world capture",
         [](Hosted& h, RenderedServerAuthority& a) {
             a.lan_server.tear_down_physical_side(h.physics, a.runtime);
         },
         0},
        // A shield that is no number cannot be put on the wire.
        {"world mapping",
         [](Hosted&, RenderedServerAuthority& a) {
             // One bad ship is enough to lose the whole world frame of that tick.
             a.runtime.physical_ship_world->ships[1]->vitality.shield =
                 std::numeric_limits<float>::quiet_NaN();
         },
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.part);
        Hosted h;
        const auto authority = h.prepare(local_spec());
        ASSERT_TRUE(authority);
        Hosted::drain(*authority);
        row.spoil(h, *authority);
        // On tick 3 the world is due and the lobby is not, so the strategic chunks are all that
        // can remain.
        authority->runtime.clock.tick_count = 3;
        ASSERT_TRUE(authority->publish_due(h.host));
        const auto kinds = Hosted::kinds(Hosted::drain(*authority));
        ASSERT_FALSE(kinds.empty());
        for (const auto& kind : kinds)
            EXPECT_EQ(kind, PacketKind::StrategicSnapshotChunk);
        EXPECT_EQ(authority->failures.runtime_mapping(), row.mapping_failures);
        const auto skipped = h.log.messages("rendered-authority");
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(
            skipped[0].rfind(
                fmt::format("[rendered-authority] local publication skipped {}: ", row.part), 0),
            0u)
            << skipped[0];
        // Logged at most once a second.
        authority->runtime.clock.tick_count = 6;
        // Tick 6 is only three ticks after the first failure. The world fails again, but no second
        // line may be written so soon.
        ASSERT_TRUE(authority->publish_due(h.host));
        EXPECT_EQ(h.log.messages("rendered-authority").size(), 1u);
        authority->shutdown(h.host);
    }
}

// published_round remembers the last round whose configuration reached the queue. It may move only
// after the push has succeeded; moved earlier, a full queue would cost the seat that configuration
// for good.
TEST(RenderedPublication, ANewRoundPublishesOneConfigurationAndRetriesAFailedOne) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    Hosted::drain(*authority);
    ASSERT_TRUE(authority->publish_round_configuration_if_changed());
    EXPECT_EQ(authority->event_queue().size(), 0u);

    authority->lan_server.round_generation += 1;
    const std::vector<std::uint8_t> filler{1};
    // Fills the queue to its limit, so the configuration of the new round finds no room.
    for (std::size_t i = 0; i < kEventQueueCapacity; ++i)
        ASSERT_TRUE(authority->push(1, filler));
    EXPECT_EQ(authority->publish_round_configuration_if_changed().error().kind(),
              Kind::EventCapacity);
    // The round still counts as unpublished, which is what makes the next call try again.
    EXPECT_NE(authority->published_round, authority->lan_server.round_generation);
    Hosted::drain(*authority);
    ASSERT_TRUE(authority->publish_round_configuration_if_changed());
    EXPECT_EQ(authority->published_round, authority->lan_server.round_generation);
    // The second call after the success adds nothing, so one event is left for the whole round.
    ASSERT_TRUE(authority->publish_round_configuration_if_changed());
    const auto events = Hosted::drain(*authority);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(config_of(events[0]));
    authority->shutdown(h.host);
}

TEST(RenderedPublication, MapAcquisitionRepublishesAndSendsOnlyOnChangedTerms) {
    Hosted h;
    const auto authority = h.prepare(lan_spec());
    ASSERT_TRUE(authority);
    Hosted::drain(*authority);
    // The reference stays good because no further session is added in this test.
    auto& session = h.admit(*authority, 5, 2);
    ASSERT_EQ(authority->lan_server.sessions.size(), 1u);
    session.ready = true;
    session.inactivity_timer = 3.0f;
    (void)h.transport.take_sent();

    // These are the terms the server already has. The hosting seat gets its configuration again,
    // while the remote session gets no packet and keeps its admission.
    ASSERT_TRUE(authority->update_map_acquisition(h.host, {}));
    EXPECT_TRUE(h.transport.sent().empty());
    EXPECT_TRUE(session.playing());
    ASSERT_EQ(authority->event_queue().size(), 1u);
    Hosted::drain(*authority);

    const MapTransfer served{4096, 47071,
                             *drav_protocol::Sha256Digest::try_new(std::string(64, 'e')),
                             MapTransferPolicy::LanHttpV1};
    ASSERT_TRUE(authority->update_map_acquisition(h.host, served));
    // New terms mean that the client has to obtain the map again: it falls back to Pending, loses
    // its ready state and has its inactivity time set back from 3 to 0. It keeps its player, so
    // the seat is not lost over it.
    EXPECT_EQ(session.map_admission, drav_server::trusted_lan::MapAdmissionState::Pending);
    EXPECT_FALSE(session.ready);
    EXPECT_EQ(session.inactivity_timer, 0.0f);
    EXPECT_EQ(session.player, drav_gameplay::PlayerId{2});
    const auto sent = h.transport.take_sent();
    // One packet for the remote session and one event for the hosting seat, both with the same new
    // offer.
    ASSERT_EQ(sent.size(), 1u);
    const auto remote = drav_protocol::ServerConfigPacketCodec::decode(sent[0].payload);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->fields().map_offer->transfer(), served);
    const auto events = Hosted::drain(*authority);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(config_of(events[0])->fields().map_offer->transfer(), served);
    EXPECT_EQ(authority->spec().map_transfer, served);

    MapTransfer inconsistent = served;
    // LanHttpV1 needs a port to fetch from, so port 0 contradicts the policy. The refusal has to
    // leave the earlier offer in force.
    inconsistent.content_port = 0;
    EXPECT_EQ(authority->update_map_acquisition(h.host, inconsistent).error().kind(),
              Kind::MapAdmission);
    EXPECT_EQ(authority->map_offer().transfer(), served);
    authority->shutdown(h.host);
}

// --- the local command --------------------------------------------------------------------

TEST(RenderedSubmit, TicksTeamSwitchAndItsConfiguration) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    Hosted::drain(*authority);
    auto& lan = authority->lan_server;
    // submit returns the input tick the command took, counted from 1 for the seat's current
    // generation.
    EXPECT_EQ(authority->submit(h.host, {}), 1u);
    EXPECT_EQ(authority->submit(h.host, {}), 2u);

    // Sessions hold both identities of team B: the wish changes nothing, not even the text.
    for (const std::uint8_t held : {2, 3}) {
        lan.sessions.emplace_back(drav_lan_test::endpoint("127.0.1.9", 50009),
                                  *drav_protocol::ClientId::try_new(fmt::format("peer-{}", held)));
        lan.sessions.back().player = drav_gameplay::PlayerId{held};
    }
    const auto generation = lan.local_peer->generation;
    RenderedLocalCommand command;
    command.preferred_team = *drav_protocol::ProtocolText<32>::try_new("Team-B");
    // The command still succeeds and takes its tick; only the wish for a team is passed over.
    EXPECT_EQ(authority->submit(h.host, command), 3u);
    EXPECT_EQ(lan.local_peer->player, drav_gameplay::PlayerId{0});
    EXPECT_EQ(lan.local_peer->generation, generation);
    EXPECT_FALSE(lan.local_peer->team_preference);
    EXPECT_EQ(authority->event_queue().size(), 0u);

    // Identity 3 is freed, so the next command moves the seat there.
    lan.sessions.pop_back();
    // The result is 1 and not 4, because the switch gives the seat a new generation and its tick
    // count starts again.
    EXPECT_EQ(authority->submit(h.host, command), 1u);
    EXPECT_EQ(lan.local_peer->player, drav_gameplay::PlayerId{3});
    EXPECT_NE(lan.local_peer->generation, generation);
    EXPECT_EQ(lan.local_peer->team_preference, command.preferred_team);
    EXPECT_TRUE(h.log.contains("[lobby] rendered-local switched team=team-b playerId=3"));
    const auto events = Hosted::drain(*authority);
    // The seat has to learn its new player id, so the switch queues a configuration that names
    // player 3.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(config_of(events[0])->fields().assigned_player, std::optional<std::uint8_t>(3));
    // Slot 0 went back to the bots.
    EXPECT_EQ(authority->runtime.player_control_world->slot(drav_gameplay::PlayerId{0})->authority,
              drav_runtime::PlayerControlAuthority::Bot);

    // Already on team B: nothing moves, only the wish's own text is kept.
    command.preferred_team = *drav_protocol::ProtocolText<32>::try_new("enemy");
    EXPECT_EQ(authority->submit(h.host, command), 2u);
    EXPECT_EQ(lan.local_peer->player, drav_gameplay::PlayerId{3});
    EXPECT_EQ(lan.local_peer->team_preference, command.preferred_team);
    EXPECT_EQ(authority->event_queue().size(), 0u);
    // A text that names no team is no wish at all.
    command.preferred_team = *drav_protocol::ProtocolText<32>::try_new("team-c");
    EXPECT_EQ(authority->submit(h.host, command), 3u);
    // The tick is taken, yet the stored wish is still the one from the command before.
    EXPECT_EQ(lan.local_peer->team_preference->as_str(), "enemy");
    authority->shutdown(h.host);
}

TEST(RenderedSubmit, OutsideTheLobbyTheTeamIsIgnoredAndReadyApplies) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    auto& lan = authority->lan_server;
    // The phase is set by hand. In the countdown the players are fixed, so the wish for team B is
    // dropped while ready in the same command still takes effect.
    lan.lifecycle.phase = drav_server::trusted_lan::OfficialLobbyPhase::Countdown;
    RenderedLocalCommand command;
    command.preferred_team = *drav_protocol::ProtocolText<32>::try_new("b");
    command.ready = true;
    ASSERT_TRUE(authority->submit(h.host, command));
    EXPECT_EQ(lan.local_peer->player, drav_gameplay::PlayerId{0});
    EXPECT_TRUE(lan.local_peer->ready);
    EXPECT_EQ(h.log.messages(), std::vector<std::string>{"[lobby] rendered-local ready=true"});
    // The same value again writes nothing.
    ASSERT_TRUE(authority->submit(h.host, command));
    // The line is written when the value changes and not for each command; otherwise a seat that
    // keeps sending ready=true would fill the log.
    EXPECT_EQ(h.log.messages().size(), 1u);
    authority->shutdown(h.host);
}

// Both conditions are needed, and the test shows each one failing alone: first the lobby without a
// selectable frame, then a selectable frame during the match. Only with both is the choice stored.
TEST(RenderedSubmit, TheShipFrameChoiceNeedsTheLobbyAndASelectableFrame) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    auto& peer = *authority->lan_server.local_peer;
    RenderedLocalCommand command;
    command.preferred_ship_frame = true;
    ASSERT_TRUE(authority->submit(h.host, command));
    EXPECT_FALSE(peer.ship_frame_choice);  // the catalogue offers one frame only
    authority->runtime.selectable_ship_frame = true;
    authority->lan_server.lifecycle.phase = drav_server::trusted_lan::OfficialLobbyPhase::Match;
    ASSERT_TRUE(authority->submit(h.host, command));
    EXPECT_FALSE(peer.ship_frame_choice);
    authority->lan_server.lifecycle.phase = drav_server::trusted_lan::OfficialLobbyPhase::Lobby;
    ASSERT_TRUE(authority->submit(h.host, command));
    EXPECT_TRUE(peer.ship_frame_choice);
    command.preferred_ship_frame = false;
    ASSERT_TRUE(authority->submit(h.host, command));
    // Sending false is not a way to take the choice back; the stored value stays true.
    EXPECT_TRUE(peer.ship_frame_choice);
    authority->shutdown(h.host);
}

TEST(RenderedSubmit, EliminationAcknowledgementsOutOfRangeAreIgnored) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    auto& peer = *authority->lan_server.local_peer;
    const auto epoch = authority->lan_server.journal.epoch();
    const auto newest = authority->lan_server.journal.last_recorded_sequence();
    // Three acknowledgements that cannot be true: one past the newest record, the right sequence
    // under another epoch, and one far past the newest. Accepting them would make the seat skip
    // eliminations it has not seen.
    const std::array<std::array<std::uint64_t, 2>, 3> ignored = {
        {{epoch, newest + 1}, {epoch + 1, newest}, {epoch, newest + 100}}};
    for (const auto& ack : ignored) {
        RenderedLocalCommand command;
        command.elimination_ack = ack;
        // The bad acknowledgement does not fail the command; only that part of it is ignored, and
        // epoch and cursor stay where they were.
        ASSERT_TRUE(authority->submit(h.host, command));
        EXPECT_EQ(peer.elimination_epoch, epoch);
        EXPECT_EQ(peer.elimination_cursor, newest);
    }
    authority->shutdown(h.host);
}

TEST(RenderedSubmit, WithoutALocalPeerEveryCommandFails) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    // Without the seat there is nobody to apply a command to. The refusal is returned to the
    // caller and also written once to the log.
    authority->lan_server.local_peer.reset();
    const auto submitted = authority->submit(h.host, {});
    ASSERT_FALSE(submitted);
    EXPECT_EQ(submitted.error().kind(), Kind::Trusted);
    EXPECT_EQ(h.log.messages("rendered-authority"),
              std::vector<std::string>{
                  "[rendered-authority] local command failed: trusted LAN configuration is "
                  "invalid"});
    authority->shutdown(h.host);
}

// --- the frame ----------------------------------------------------------------------------

TEST(RenderedUpdate, AFailedLanFrameWritesOneLineAndPublishesNothing) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    Hosted::drain(*authority);
    // A negative frame time is refused. The frame ends there, so the publication step adds nothing
    // to the queue.
    const auto updated = authority->update(h.host, -1.0f);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().kind(), Kind::Trusted);
    const auto lines = h.log.messages("rendered-authority");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[rendered-authority] update failed: ", 0), 0u) << lines[0];
    EXPECT_EQ(authority->event_queue().size(), 0u);

    // A round that could not be started again: the LAN frame itself refuses, with its one line.
    authority->lan_server.round_restart = drav_server::trusted_lan::RoundRestartState::RoundFailed;
    const auto failed_round = authority->update(h.host, 1.0f / 60.0f);
    ASSERT_FALSE(failed_round);
    EXPECT_EQ(failed_round.error().kind(), Kind::Trusted);
    const auto round_lines = h.log.messages("rendered-authority");
    // Two lines in all, one for each failed frame.
    ASSERT_EQ(round_lines.size(), 2u);
    EXPECT_EQ(round_lines[1].rfind("[rendered-authority] update failed: ", 0), 0u)
        << round_lines[1];
    EXPECT_EQ(authority->event_queue().size(), 0u);
    authority->shutdown(h.host);
}

// Whether a round is new is judged by comparing round_generation with published_round.
// resume_full_match_observer only reads the second, so in the frame it has to run before the
// round's configuration is published, which brings the two together.
TEST(RenderedUpdate, TheFullMatchObserverIsResumedOnceEachNewRound) {
    constexpr std::string_view kObserverLine =
        "[power-grid-ai] rendered observer ready controllerMode=production "
        "preserveBotAuthority=1";
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    Hosted::drain(*authority);
    auto& lan = authority->lan_server;
    const auto& peer = *lan.local_peer;
    // Counts lines equal to the whole text, so a changed field in the line would give 0.
    const auto observer_lines = [&] {
        std::size_t n = 0;
        for (const auto& line : h.log.messages("network"))
            n += line == kObserverLine;
        return n;
    };
    // The seat of an ordinary game is never made an observer, whatever the round.
    lan.round_generation += 1;
    ASSERT_TRUE(authority->resume_full_match_observer(h.host));
    EXPECT_FALSE(peer.ready);
    EXPECT_EQ(observer_lines(), 0u);

    authority->full_match_performance = true;
    // With both numbers equal there is no new round, so the call succeeds without touching the
    // seat, although the flag is set.
    authority->published_round = lan.round_generation;
    ASSERT_TRUE(authority->resume_full_match_observer(h.host));
    EXPECT_FALSE(peer.ready);
    lan.round_generation += 1;
    const auto round = authority->published_round;
    ASSERT_TRUE(authority->resume_full_match_observer(h.host));
    EXPECT_TRUE(peer.ready);
    EXPECT_EQ(observer_lines(), 1u);
    EXPECT_EQ(authority->published_round, round);  // the round's configuration moves it

    // In the frame: the observer line, then the round's configuration, once.
    lan.local_peer->ready = false;
    ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
    EXPECT_TRUE(peer.ready);
    EXPECT_EQ(observer_lines(), 2u);
    EXPECT_EQ(authority->published_round, lan.round_generation);
    EXPECT_TRUE(config_of(Hosted::drain(*authority).front()));
    // The frame before has published the round, so this one neither resumes the observer nor
    // writes the line.
    ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
    EXPECT_EQ(observer_lines(), 2u);

    // A refused line, and a server without the seat, fail the frame as the LAN server did.
    lan.round_generation += 1;
    h.log.fail_with(drav_host_api::HostLogError::host_rejected(4));
    EXPECT_EQ(authority->resume_full_match_observer(h.host).error().kind(), Kind::Trusted);
    h.log.fail_with(std::nullopt);
    lan.local_peer.reset();
    EXPECT_EQ(authority->resume_full_match_observer(h.host).error().kind(), Kind::Trusted);
    // The same refusal taken from the LAN server directly, to check the text behind the Trusted
    // kind above.
    const auto refused = lan.enable_rendered_bot_only_acceptance(h.log);
    ASSERT_FALSE(refused);
    EXPECT_EQ(drav_server::trusted_lan::error::to_string(refused.error()),
              "trusted LAN configuration is invalid");
    authority->shutdown(h.host);
}

// --- reconfiguration and shutdown ---------------------------------------------------------

TEST(RenderedReconfigure, EqualAndIncompatibleSpecs) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    Hosted::drain(*authority);
    // An equal spec is recognised and leaves the queue alone, so a caller may repeat its
    // configuration without a message to the seat.
    EXPECT_EQ(authority->reconfigure(h.host, local_spec()), ReconfigureOutcome::Unchanged);
    EXPECT_EQ(authority->event_queue().size(), 0u);
    // Names, team size and the kind of game are fixed at preparation, so a change is refused as
    // Reconfiguration. The last row is no valid spec at all, a local game with a port, and fails
    // with Configuration before any comparison.
    const struct {
        const char* what;
        std::function<void(RenderedServerSpec&)> change;
        Kind error;
    } rows[] = {
        {"server name", [](auto& s) { s.server_name = "Other"; }, Kind::Reconfiguration},
        {"player name", [](auto& s) { s.player_name = "Other"; }, Kind::Reconfiguration},
        {"per team", [](auto& s) { s.players_per_team = 3; }, Kind::Reconfiguration},
        {"lan", [](auto& s) { s = lan_spec(); }, Kind::Reconfiguration},
        {"invalid", [](auto& s) { s.port = 9; }, Kind::Configuration},
    };
    for (const auto& row : rows) {
        auto spec = local_spec();
        row.change(spec);
        const auto outcome = authority->reconfigure(h.host, spec);
        ASSERT_FALSE(outcome) << row.what;
        EXPECT_EQ(outcome.error().kind(), row.error) << row.what;
    }
    Hosted lan_host;
    const auto lan = lan_host.prepare(lan_spec());
    ASSERT_TRUE(lan);
    // The socket is already bound, so neither its port nor its address can change while the server
    // runs.
    for (const auto& change : std::vector<std::function<void(RenderedServerSpec&)>>{
             [](auto& s) { s.port = 47101; }, [](auto& s) { s.bind_host = "127.0.0.2"; }}) {
        auto spec = lan_spec();
        change(spec);
        EXPECT_EQ(lan->reconfigure(lan_host.host, spec).error().kind(), Kind::Reconfiguration);
    }
    EXPECT_EQ(authority->event_queue().size(), 0u);
    lan->shutdown(lan_host.host);
    authority->shutdown(h.host);
}

TEST(RenderedReconfigure, NewTermsAndNewArenas) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    Hosted::drain(*authority);
    auto spec = local_spec();
    // A digest and a size may be given with the Disabled policy, but port 47071 may not; the same
    // terms with port 0 are accepted below.
    spec.map_transfer = {4096, 47071, *drav_protocol::Sha256Digest::try_new(std::string(64, 'e')),
                         MapTransferPolicy::Disabled};
    EXPECT_FALSE(authority->reconfigure(h.host, spec));  // "disabled" takes no port
    spec.map_transfer.content_port = 0;
    EXPECT_EQ(authority->reconfigure(h.host, spec), ReconfigureOutcome::MapTransferUpdated);
    EXPECT_EQ(authority->spec(), spec);
    // One event only: the refused attempt before it has queued nothing.
    EXPECT_EQ(authority->event_queue().size(), 1u);

    auto missing = spec;
    missing.arena_locator = "no-such-arena";
    // The new arena is looked up before the running one is given up, so a wrong name leaves both
    // the runtime and the spec on the old arena.
    EXPECT_EQ(authority->reconfigure(h.host, missing).error().kind(), Kind::ArenaUnavailable);
    EXPECT_EQ(authority->runtime.active_arena()->arena_id, "rift-crucible");
    EXPECT_EQ(authority->spec(), spec);

    // Run a little so that old snapshots wait in the queue.
    for (int frame = 0; frame < 6; ++frame)
        ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
    ASSERT_GT(authority->event_queue().size(), 1u);
    auto moved = spec;
    moved.arena_locator = "iron-meridian";
    EXPECT_EQ(authority->reconfigure(h.host, moved), ReconfigureOutcome::ArenaReplaced);
    EXPECT_EQ(authority->runtime.active_arena()->arena_id, "iron-meridian");
    EXPECT_EQ(authority->spec(), moved);
    const auto events = Hosted::drain(*authority);
    // The snapshots that were waiting described the old arena and must not reach the seat after
    // the change. Only the configuration with the new arena's offer is left.
    ASSERT_EQ(events.size(), 1u);
    const auto config = config_of(events[0]);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->fields().map_offer->fields().arena_id.as_str(), "iron-meridian");
    // The publication marks start again from 0 with the new arena, like those of a fresh server;
    // kept from before, they would be ahead of the new clock.
    EXPECT_EQ(authority->last_world_tick, 0u);
    EXPECT_EQ(authority->lobby_revision, 0u);
    authority->shutdown(h.host);
}

// The failure comes after the runtime has taken the new arena, so the spec must name it too. If it
// kept the old name, a later reconfigure would compare against an arena that is no longer loaded.
TEST(RenderedReconfigure, ARefusedPhysicalStartLeavesTheSpecNamingTheRuntimesArena) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    // Every physics call from here on is refused, so no round can start on the new arena.
    const std::size_t from = h.physics.call_count();
    // Calls are refused by their index, counted from the next one on; 4000 is meant to be more
    // than a round start and the shutdown can make.
    for (std::size_t i = 0; i < 4000; ++i)
        h.physics.refuse_call(from + i, drav_host_api::HostPhysicsError::HostFailure);
    auto moved = local_spec();
    moved.arena_locator = "iron-meridian";
    const auto outcome = authority->reconfigure(h.host, moved);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), Kind::Trusted);
    EXPECT_EQ(authority->runtime.active_arena()->arena_id, "iron-meridian");
    EXPECT_EQ(authority->spec().arena_locator, "iron-meridian");
    authority->shutdown(h.host);
}

TEST(RenderedShutdown, CheckpointLinePhysicsHandBackAndAnEmptyQueue) {
    Hosted h;
    const auto authority = h.prepare(local_spec(6));
    ASSERT_TRUE(authority);
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
    ASSERT_GT(authority->event_queue().size(), 0u);
    // The digest and the tick are read before shutdown, because shutdown stops the runtime. The
    // line written there must name this same state.
    const auto digest =
        drav_server::power_grid_match_hash::power_grid_match_sha256(authority->runtime);
    ASSERT_TRUE(digest);
    const auto tick = authority->runtime.power_grid_match->tick();
    authority->shutdown(h.host);
    EXPECT_EQ(h.log.messages("rendered-authority"),
              std::vector<std::string>{
                  fmt::format("[rendered-authority] checkpoint schema=strategic-state-v1 tick={} "
                              "playersPerTeam=6 stateSha256={}",
                              tick, *digest)});
    // The digest is written as 64 hexadecimal digits.
    EXPECT_EQ(digest->size(), 64u);
    EXPECT_EQ(count_of(h, PhysicsCall::CreateWorld), count_of(h, PhysicsCall::DestroyWorld));
    EXPECT_FALSE(authority->runtime.physical_ship_world);
    EXPECT_EQ(authority->runtime.phase, drav_runtime::RuntimePhase::Stopped);
    EXPECT_EQ(authority->event_queue().size(), 0u);

    // With the match retired there is no state to hash, so shutdown leaves the checkpoint line out
    // and completes without an error.
    Hosted without;
    const auto idle = without.prepare(local_spec());
    ASSERT_TRUE(idle);
    (void)idle->runtime.retire_power_grid_match();
    idle->shutdown(without.host);
    EXPECT_TRUE(without.log.messages("rendered-authority").empty());
}

}  // namespace

namespace {

// --- the LAN game ---------------------------------------------------------------------------

TEST(RenderedLanGame, TheLocalQueueAndARemoteSessionGetTheSameStrategicPayloads) {
    // Both receivers are to see the same strategic state on the same tick. The test collects the
    // payloads of the local queue and of one remote session by tick and compares the bytes,
    // leaving out the packet headers, which differ by receiver.
    Hosted h;
    const auto authority = h.prepare(lan_spec());
    ASSERT_TRUE(authority);
    auto& lan = authority->lan_server;
    // Three remote sessions, admitted one tick before a multiple of 3: the LAN publisher arms
    // on that multiple, so its due ticks fall on the local queue's.
    while (authority->runtime.clock.tick_count % 3 != 2 || authority->runtime.clock.tick_count == 2)
        ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
    for (unsigned n = 1; n <= 3; ++n)
        h.admit(*authority, n, static_cast<std::uint8_t>(n));
    // One of the three sessions is followed, by a copy of its endpoint.
    const auto remote = lan.sessions[0].endpoint;
    (void)h.transport.take_sent();
    Hosted::drain(*authority);

    std::map<std::uint64_t, std::vector<std::uint8_t>> local, lan_payloads;
    // Keyed by the runtime tick they were published at: the chunks carry the match's tick, which
    // stands still while the lobby holds the match.
    const auto collect = [&](std::map<std::uint64_t, std::vector<std::uint8_t>>& into,
                             std::span<const std::uint8_t> bytes) {
        const auto kind = PacketKind::inspect(bytes);
        if (!kind || kind->value() != PacketKind::StrategicSnapshotChunk) return;
        const auto chunk = drav_protocol::StrategicSnapshotChunkPacketCodec::decode(bytes);
        // A failure here leaves only the lambda, so the loop goes on and the missing payload shows
        // up in the comparison as well.
        ASSERT_TRUE(chunk);
        auto& payload = into[authority->runtime.clock.tick_count];
        payload.insert(payload.end(), chunk->frame.payload().begin(), chunk->frame.payload().end());
    };
    // Both sides are emptied after each frame; otherwise a payload would be filed under a later
    // tick than the one it was published at. At one tick a frame, 30 frames contain ten multiples
    // of 3, and the checks below ask for at least eight.
    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
        for (const auto& event : Hosted::drain(*authority))
            if (event.kind == kReplicationEvent) collect(local, event.bytes);
        for (const auto& sent : h.transport.take_sent())
            if (sent.destination == remote) collect(lan_payloads, sent.payload);
    }
    ASSERT_GE(local.size(), 8u);
    std::size_t compared = 0;
    for (const auto& [tick, payload] : local) {
        const auto other = lan_payloads.find(tick);
        // A tick that only the local side published is skipped. The count of compared ticks keeps
        // the test from passing when the two sides share no tick.
        if (other == lan_payloads.end()) continue;
        EXPECT_EQ(payload, other->second) << "tick " << tick;
        ++compared;
    }
    EXPECT_GE(compared, 8u);
    authority->shutdown(h.host);
}

}  // namespace

}  // namespace rendered_authority_test
