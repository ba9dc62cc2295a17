// Every replication encoder and decoder, the frame and document slicing, and the value
// constructors allocate nothing.

#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_protocol/world_snapshot_codec.h"

#include <gtest/gtest.h>

#include "drav_test/alloc_counter.h"
#include "replication_samples.h"

namespace {

using namespace drav_protocol;
using drav_test::CountAllocations;
using samples::Form;

// ASSERT_* returns from this helper on failure, so a refused encoding or decoding is not
// dereferenced. It does not stop the calling test, which runs on to its own count check. The
// encoded value is kept in a local because the decoder reads the bytes it holds.
template <class Codec, class Packet>
void encode_and_decode(const Packet& packet) {
    const auto encoded = Codec::encode(packet);
    ASSERT_TRUE(encoded);
    const auto decoded = Codec::decode(encoded->as_bytes());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(*decoded, packet);
}

// The shared path: the frame once, then a session's copy.
template <class Codec, class Packet>
void encode_shared(const Packet& packet) {
    // Only packet.frame goes in here. The sequence, ack, ack bits and session token join in the
    // second encode, so one encoded frame can serve several sessions.
    const auto frame = Codec::encode_frame(packet.frame);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(Codec::encode(
        *frame, {packet.sequence, packet.ack, packet.ack_bits, packet.session_token}));
}

TEST(ReplicationAllocations, EncodersDecodersAndSlicingAllocateNothing) {
    // The counter is built inside the loop, so each form gets its own count and a failure in one
    // is not added to the other.
    for (Form form : {Form::Minimal, Form::Maximal}) {
        // Values are made before counting starts.
        const auto world = samples::world_frame_packet(form);
        const auto chunk = samples::world_frame_chunk_packet(form);
        const auto projectiles = samples::projectile_frame_packet(form);
        const auto events = samples::projectile_events_packet(form);
        const auto eliminations = samples::elimination_events_packet(form);
        const auto strategic_chunk = samples::strategic_chunk_packet(form);
        const auto state = samples::strategic_state(form);
        const auto late = samples::full_strategic_state(samples::StrategicLoad::LateMatch);
        const auto busy = samples::busy_world_frame(24, 900);
        // Index 5 needs the busy frame to hold at least six ships.
        const auto owner = samples::with_owner_checkpoint(busy.ships()[5], 77);

        // Counting starts here. Anything that may allocate while building a sample has to stay
        // above this line, or it would be charged to the codecs.
        CountAllocations counter;
        encode_and_decode<WorldFramePacketCodec>(world);
        encode_and_decode<WorldFrameChunkPacketCodec>(chunk);
        encode_and_decode<ProjectileFramePacketCodec>(projectiles);
        encode_and_decode<ProjectileEventsPacketCodec>(events);
        encode_and_decode<EliminationEventsPacketCodec>(eliminations);
        encode_and_decode<StrategicSnapshotChunkPacketCodec>(strategic_chunk);
        encode_shared<WorldFramePacketCodec>(world);
        encode_shared<WorldFrameChunkPacketCodec>(chunk);
        encode_shared<ProjectileFramePacketCodec>(projectiles);
        encode_shared<ProjectileEventsPacketCodec>(events);
        encode_shared<StrategicSnapshotChunkPacketCodec>(strategic_chunk);
        // The list holds pointers because a braced list of the states themselves would copy both
        // of them inside the counted part.
        for (const auto* s : {&state, &late}) {
            const auto document = StrategicStateCodec::encode(*s);
            ASSERT_TRUE(document);
            ASSERT_EQ(StrategicStateCodec::decode(document->as_bytes()), *s);
            for (std::uint8_t i = 0; i < document->chunk_count(); ++i)
                ASSERT_TRUE(document->chunk(1, 900, i));
        }
        // A refused encoding and a refused decoding allocate nothing either.
        const WorldFramePacket whole{busy, world.sequence, 0, 0, world.session_token};
        // The busy frame is refused as one packet, yet further down each of its chunks can be
        // taken. This reaches the encoder's refusal path with a valid frame.
        ASSERT_FALSE(WorldFramePacketCodec::encode(whole));
        const std::uint8_t garbage[] = {0x9F, 0x6B, 'w', 'o', 'r',  'l',  'd', '-', 'f',
                                        'r',  'a',  'm', 'e', 0xBF, 0x61, 'x', 0x1B};
        ASSERT_FALSE(WorldFramePacketCodec::decode(garbage));
        ASSERT_FALSE(StrategicStateCodec::decode(garbage));
        for (std::uint8_t i = 0; i < busy.chunk_count(); ++i)
            ASSERT_TRUE(busy.chunk(3, i));
        ASSERT_TRUE(busy.with_replacement_ship(owner));
        // Rebuilding from fields and ships that already passed once exercises the accepting path
        // of the constructors.
        ASSERT_TRUE(ReplicatedShip::try_new(owner.fields()));
        ASSERT_TRUE(WorldFrame::try_new(900, busy.ships()));
        // The assertions above run while the counter is live, so the test also relies on passing
        // ones not allocating.
        EXPECT_EQ(counter.count(), 0u);
    }
}

}  // namespace
