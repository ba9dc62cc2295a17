// One decode of a server's replication message: every sample of every kind becomes the
// alternative of its own kind, holding what that kind's codec decodes; anything else fails as the
// kind inspection or that codec fails. Each call of the message decoder and of the configuration
// decoder counts once, whatever it returns, and nothing else counts.

#include "drav_protocol/server_replication_message.h"
#include "drav_protocol/decode_counters.h"
#include "drav_protocol/server_config_codec.h"

#include "replication_samples.h"

#include <gtest/gtest.h>

#include <vector>

namespace server_replication_message_test {

namespace {

using namespace drav_protocol;
using Kind = ServerReplicationPacketKind;

// What the kind's own codec makes of the bytes, as the one alternative it fills.
cbor::Result<ServerReplicationMessage> by_its_own_codec(Kind kind,
                                                        std::span<const std::uint8_t> bytes) {
    const auto lift = [](auto decoded) -> cbor::Result<ServerReplicationMessage> {
        if (!decoded) return std::unexpected(decoded.error());
        return ServerReplicationMessage(std::move(*decoded));
    };
    switch (kind.value()) {
        case Kind::WorldFrame:
            return lift(WorldFramePacketCodec::decode(bytes));
        case Kind::WorldFrameChunk:
            return lift(WorldFrameChunkPacketCodec::decode(bytes));
        case Kind::ProjectileFrame:
            return lift(ProjectileFramePacketCodec::decode(bytes));
        case Kind::ProjectileEvents:
            return lift(ProjectileEventsPacketCodec::decode(bytes));
        case Kind::StrategicSnapshotChunk:
            return lift(StrategicSnapshotChunkPacketCodec::decode(bytes));
        case Kind::LobbyStateChunk:
            return lift(LobbySnapshotChunkPacketCodec::decode(bytes));
        case Kind::EliminationEvents:
            return lift(EliminationEventsPacketCodec::decode(bytes));
    }
    return std::unexpected(ProtocolCodecError::wrong_kind());
}

std::vector<samples::Sample> every_sample() {
    auto all = samples::all_samples();
    for (auto& sample : samples::replication_samples())
        all.push_back(std::move(sample));
    return all;
}

TEST(ServerReplicationMessage, EverySampleDecodesOnceToTheAlternativeOfItsKind) {
    std::size_t replication = 0;
    for (const auto& sample : every_sample()) {
        SCOPED_TRACE(sample.kind + " " + sample.form);
        const auto kind = Kind::inspect(sample.bytes);
        const auto decoded = decode_server_replication(sample.bytes);
        if (!kind) {
            // Not a replication message: refused as the inspection refused it.
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error(), kind.error());
            continue;
        }
        ++replication;
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(kind_of(*decoded), *kind);
        EXPECT_EQ(kind_of(*decoded).kind_text(), sample.kind);
        const auto expected = by_its_own_codec(*kind, sample.bytes);
        ASSERT_TRUE(expected.has_value());
        EXPECT_TRUE(*decoded == *expected);
    }
    // Both forms of the seven kinds.
    EXPECT_EQ(replication, 14u);
}

TEST(ServerReplicationMessage, ABodyTheKindsCodecRefusesIsRefusedWithItsError) {
    for (const auto& sample : samples::replication_samples()) {
        const auto kind = Kind::inspect(sample.bytes);
        if (!kind) continue;
        SCOPED_TRACE(sample.kind + " " + sample.form);
        // The kind text is read from the front; the truncated body fails that kind's codec.
        const std::vector<std::uint8_t> cut(sample.bytes.begin(), sample.bytes.end() - 1);
        const auto expected = by_its_own_codec(*kind, cut);
        ASSERT_FALSE(expected.has_value());
        const auto decoded = decode_server_replication(cut);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), expected.error());
    }
}

TEST(DecodeCounters, EachCallOfTheTwoMessageDecodersCountsOnceWhateverItReturns) {
    const auto samples = every_sample();
    std::uint64_t configs = 0;
    for (const auto& sample : samples)
        if (sample.kind == "server-config") ++configs;
    ASSERT_GT(configs, 0u);
    ASSERT_GT(samples.size(), configs);

    const DecodeCounters before = decode_counters();
    std::uint64_t decoded_configs = 0;
    for (const auto& sample : samples) {
        // A configuration fails the message decoder and a message the configuration decoder:
        // both count.
        (void)decode_server_replication(sample.bytes);
        if (ServerConfigPacketCodec::decode(sample.bytes)) ++decoded_configs;
        // Peeking at the kind, and a kind's own codec, decode no server message: not counted.
        (void)Kind::inspect(sample.bytes);
        (void)ServerConfigPacketCodec::has_message_kind(sample.bytes);
        if (const auto kind = Kind::inspect(sample.bytes))
            (void)by_its_own_codec(*kind, sample.bytes);
    }
    (void)decode_server_replication({});
    (void)ServerConfigPacketCodec::decode({});
    const DecodeCounters after = decode_counters();
    EXPECT_EQ(decoded_configs, configs);
    EXPECT_EQ(after.server_replication - before.server_replication, samples.size() + 1);
    EXPECT_EQ(after.server_config - before.server_config, samples.size() + 1);
    EXPECT_EQ(after.total() - before.total(), 2 * (samples.size() + 1));
}

}  // namespace

}  // namespace server_replication_message_test
