// Every encoder and decoder, and the input history's sample, allocate nothing.

#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/client_packet_kind.h"
#include "drav_protocol/discovery_codec.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/input_codec.h"
#include "drav_protocol/input_history.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_packet.h"
#include "drav_protocol/trusted_handshake_codec.h"

#include <gtest/gtest.h>

#include "drav_test/alloc_counter.h"
#include "samples.h"

namespace {

using namespace drav_protocol;
using drav_test::CountAllocations;
using samples::Form;

// Runs the codecs on sample values with an allocation counter active and expects it to stay at
// zero. The asserts run while counting too, so a passing assert must not allocate either.
TEST(ProtocolAllocations, EncodersDecodersAndSampleAllocateNothing) {
    // The two forms take the codecs through different samples, and each pass gets its own counter,
    // history and state.
    for (Form form : {Form::Minimal, Form::Maximal}) {
        // Values and reference bytes are made before counting starts.
        const auto config = samples::server_config(form);
        const auto lan = samples::trusted_handshake(form);
        const auto query = samples::discovery_query(form);
        const auto ad = samples::discovery_advertisement(form);
        const auto official = samples::official_handshake(form);
        const auto reset = samples::session_reset(form);
        const auto input = samples::input_packet(form);
        const auto lobby = samples::lobby_state(form);
        const auto chunk = samples::lobby_chunk(form);
        const ClientControlPacket controls[] = {samples::map_status(form), samples::heartbeat(form),
                                                samples::lobby_command(form),
                                                samples::elimination_ack(form)};
        // The challenge is prepared as bytes, not as a value, because the test only decodes it.
        const auto challenge = samples::address_challenge_bytes(form);
        InputFrameHistory history;
        InputControlState state;

        // Everything built above may allocate freely. A sample created below this line would be
        // counted and could fail the test through no fault of a codec.
        CountAllocations counter;
        {
            const auto e = ServerConfigPacketCodec::encode(config);
            // The && keeps a failed encode from being dereferenced. Since ASSERT_TRUE leaves the
            // test on failure, the next line may use the result without checking again.
            ASSERT_TRUE(e && ServerConfigPacketCodec::decode(e->as_bytes()));
            ASSERT_TRUE(ServerConfigPacketCodec::has_message_kind(e->as_bytes()));
        }
        {
            const auto e = TrustedHandshakePacketCodec::encode(lan);
            ASSERT_TRUE(e && TrustedHandshakePacketCodec::decode(e->as_bytes()));
            ASSERT_TRUE(ClientPacketKind::inspect(e->as_bytes()));
        }
        {
            const auto q = DiscoveryPacketCodec::encode_query(query);
            ASSERT_TRUE(q && DiscoveryPacketCodec::decode_query(q->as_bytes()));
            const auto a = DiscoveryPacketCodec::encode_advertisement(ad);
            ASSERT_TRUE(a && DiscoveryPacketCodec::decode_advertisement(a->as_bytes()));
        }
        {
            // The official handshake is only encoded, and the address challenge only decoded, so
            // neither makes the round trip the others do.
            ASSERT_TRUE(OfficialHandshakePacketCodec::encode(official));
            ASSERT_TRUE(AddressChallengePacketCodec::decode(challenge));
            const auto r = SessionResetPacketCodec::encode(reset);
            ASSERT_TRUE(r && SessionResetPacketCodec::decode(r->as_bytes()));
        }
        {
            const auto e = InputPacketCodec::encode(input);
            ASSERT_TRUE(e && InputPacketCodec::decode(e->as_bytes()));
        }
        {
            const auto e = LobbyStateCodec::encode(lobby);
            ASSERT_TRUE(e && LobbyStateCodec::decode(e->as_bytes()));
            ASSERT_TRUE(e->chunk(1, 2, 0));
            const auto c = LobbySnapshotChunkPacketCodec::encode(chunk);
            ASSERT_TRUE(c && LobbySnapshotChunkPacketCodec::decode(c->as_bytes()));
            ASSERT_TRUE(ServerReplicationPacketKind::inspect(c->as_bytes()));
        }
        // Goes through the control packet types one by one, as they share a single codec.
        for (const auto& control : controls) {
            const auto e = ClientControlPacketCodec::encode(control);
            ASSERT_TRUE(e && ClientControlPacketCodec::decode(e->as_bytes()));
        }
        for (int i = 0; i < 8; ++i) {
            // Cycles through 0, 1, 2, so each sample differs from the one before and the value
            // also drops back to 0 twice within the eight rounds.
            state.fire_cancellation = static_cast<std::uint32_t>(i % 3);
            ASSERT_TRUE(history.sample(state, 0.01f));
        }
        // Stays inside the loop and comes last, so it covers every call made for this form.
        EXPECT_EQ(counter.count(), 0u);
    }
}

}  // namespace
