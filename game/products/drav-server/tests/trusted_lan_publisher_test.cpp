// Snapshot publication to LAN sessions: its cadence, world frames in chunks with their
// sequences, the strategic slices and the elimination resends.

#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/server_replication_packet.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "replication_samples.h"
#include "trusted_lan_fixture.h"

#include <map>

namespace trusted_lan_publisher_test {

namespace {

using namespace drav_lan_server_test;
using Kind = drav_protocol::ServerReplicationPacketKind;

constexpr float kFrame = 1.0f / 60.0f;

struct Published {
    std::vector<std::pair<Kind, std::vector<std::uint8_t>>> messages;
    std::size_t count(Kind::Value kind) const {
        std::size_t n = 0;
        for (const auto& m : messages)
            n += m.first == Kind(kind) ? 1 : 0;
        return n;
    }
};

Published replication_to(LanServer& lan, const drav_host_api::NetworkEndpoint& to) {
    Published out;
    for (const auto& sent : lan.transport.take_sent()) {
        if (!(sent.destination == to)) continue;
        if (const auto kind = Kind::inspect(sent.payload))
            out.messages.push_back({*kind, sent.payload});
    }
    return out;
}

struct PlayingServer : LanServer {
    explicit PlayingServer(std::uint8_t per_team) : LanServer(per_team) {
        const auto started = runtime.start_physical_ship_world(physics);
        EXPECT_TRUE(started && *started);
        admit(1);
        (void)transport.take_sent();
    }
};

TEST(TrustedLanPublisher, NothingOnTheFirstPlayingCallThenEveryThirdTick) {
    PlayingServer lan(2);
    std::vector<int> frames_with_world;
    for (int frame = 1; frame <= 10; ++frame) {
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
        const auto published = replication_to(lan, LanServer::client(1));
        const auto worlds =
            published.count(Kind::WorldFrame) + published.count(Kind::WorldFrameChunk);
        if (worlds > 0) frames_with_world.push_back(frame);
        if (worlds > 0) {
            EXPECT_GE(published.count(Kind::StrategicSnapshotChunk), 1u) << frame;
        }
    }
    EXPECT_EQ(frames_with_world, (std::vector<int>{4, 7, 10}));
    std::size_t strategic_lines = 0;
    for (const auto& line : lan.log.messages())
        strategic_lines +=
            line.rfind("[network] strategic snapshot sent client=client-1 ", 0) == 0 &&
                    line.find(" limit=1200") != std::string::npos
                ? 1
                : 0;
    EXPECT_EQ(strategic_lines, 1u);
}

TEST(TrustedLanPublisher, TwentyFourShipsRefusedWholeGoSevenSevenSevenThree) {
    PlayingServer lan(12);
    Published published;
    for (int frame = 0; frame < 4 && published.count(Kind::WorldFrameChunk) == 0; ++frame) {
        const std::uint32_t before = lan.server.sessions[0].outbound_sequence;
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
        published = replication_to(lan, LanServer::client(1));
        if (published.count(Kind::WorldFrameChunk) == 0) continue;
        ASSERT_EQ(published.count(Kind::WorldFrame), 0u);
        std::vector<std::size_t> ships;
        std::vector<std::uint32_t> sequences;
        for (const auto& [kind, bytes] : published.messages) {
            if (kind != Kind(Kind::WorldFrameChunk)) continue;
            const auto chunk = drav_protocol::WorldFrameChunkPacketCodec::decode(bytes);
            ASSERT_TRUE(chunk);
            ships.push_back(chunk->frame.ships().size());
            sequences.push_back(chunk->sequence.value());
        }
        EXPECT_EQ(ships, (std::vector<std::size_t>{7, 7, 7, 3}));
        // The whole-frame attempt took `before`; the chunks follow it.
        EXPECT_EQ(sequences,
                  (std::vector<std::uint32_t>{before + 1, before + 2, before + 3, before + 4}));
    }
    EXPECT_EQ(published.count(Kind::WorldFrameChunk), 4u);
    EXPECT_EQ(lan.server.publisher.failures.count(Kind::WorldFrameChunk), 0u);
}

TEST(TrustedLanPublisher, AnUnacknowledgedEliminationGoesAgainUntilTheAck) {
    PlayingServer lan(2);
    ASSERT_TRUE(lan.runtime.combat_world);
    ASSERT_TRUE(lan.runtime.combat_world->record_elimination(
        3, drav_runtime::CombatWeapon::Ramming, PlayerId{0}, drav_gameplay::Team::A, PlayerId{3},
        drav_gameplay::Team::B, std::nullopt));
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
        const auto published = replication_to(lan, LanServer::client(1));
        ASSERT_EQ(published.count(Kind::EliminationEvents), 1u) << frame;
        for (const auto& [kind, bytes] : published.messages)
            if (kind == Kind(Kind::EliminationEvents)) {
                const auto packet = drav_protocol::EliminationEventsPacketCodec::decode(bytes);
                ASSERT_TRUE(packet);
                ASSERT_EQ(packet->frame.events().size(), 1u);
                EXPECT_EQ(packet->frame.events()[0].fields().victim_name.as_str(), "Hawk");
                EXPECT_EQ(packet->frame.events()[0].fields().weapon,
                          drav_protocol::EliminationWeapon::Ramming);
            }
    }
    const auto ack = drav_protocol::ClientControlPacket::EliminationAck::try_new(
        lan.header(0, 50), lan.server.journal.epoch(), 1);
    lan.transport.queue_datagram(LanServer::client(1),
                                 encoded(drav_protocol::ClientControlPacket{*ack}));
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    EXPECT_EQ(lan.server.sessions[0].elimination_cursor, 1u);
    EXPECT_EQ(replication_to(lan, LanServer::client(1)).count(Kind::EliminationEvents), 0u);
}

}  // namespace

namespace {

TEST(TrustedLanPublisher, BusyShipsRefusedInSevensAreReCutIntoSixes) {
    LanServer lan(12);
    const auto index = lan.admit(1);
    (void)lan.transport.take_sent();
    std::vector<drav_protocol::ReplicatedShip> ships;
    for (std::uint8_t p = 0; p < 24; ++p)
        ships.push_back(drav_protocol::samples::busy_ship(p));
    const auto frame = drav_protocol::WorldFrame::try_new(90, ships);
    ASSERT_TRUE(frame);
    drav_server::ReplicationPublicationFailures failures;
    std::uint64_t lost = 0;
    const std::uint32_t before = lan.server.sessions[index].outbound_sequence;
    publish_world(lan.host, 1, lan.server.sessions[index], *frame, failures, lost);
    std::vector<std::size_t> sizes;
    std::vector<std::uint32_t> sequences;
    for (const auto& sent : lan.transport.take_sent()) {
        const auto chunk = drav_protocol::WorldFrameChunkPacketCodec::decode(sent.payload);
        ASSERT_TRUE(chunk);
        sizes.push_back(chunk->frame.ships().size());
        sequences.push_back(chunk->sequence.value());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{6, 6, 6, 6}));
    EXPECT_EQ(sequences,
              (std::vector<std::uint32_t>{before + 1, before + 2, before + 3, before + 4}));
    EXPECT_EQ(failures.count(Kind::WorldFrameChunk), 1u);
    EXPECT_EQ(lost, 0u);
}

}  // namespace

}  // namespace trusted_lan_publisher_test
