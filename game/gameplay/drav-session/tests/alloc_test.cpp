// seal, open, accept and prepare allocate nothing.

#include "drav_session/input.h"
#include "drav_session/official_packet.h"
#include "drav_session/sequence.h"

#include <gtest/gtest.h>

#include "drav_test/alloc_counter.h"
#include "support/standin_crypto.h"

namespace {

using namespace drav_session;
using drav_test::CountAllocations;

// One nonce, key and host serve both ends, so each sealed datagram can be opened at once in the
// same loop.
TEST(SessionAllocations, SealOpenAcceptAndPrepareAllocateNothing) {
    drav_session_test::StandInPacketCrypto host;
    const auto nonce = *drav_protocol::HandshakeNonce::try_new("0123456789abcdef0123456789abcdef");
    std::array<std::uint8_t, 32> key{};
    key.fill(9);
    // 1120 bytes is the largest plaintext seal accepts, so the biggest datagram is covered.
    std::array<std::uint8_t, 1120> plain{};
    plain.fill(0x3C);
    InboundSequenceWindow window;
    ClientInputComposer composer(
        *drav_protocol::SessionToken::try_new("00112233445566778899aabbccddeeff"),
        *drav_protocol::ClientId::try_new("pilot"));
    std::array<drav_protocol::InputFrame, 4> frames{};
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i].tick = i + 1;

    // Counting starts after the fixtures are built, which keeps their own allocations out of the
    // total.
    CountAllocations counter;
    // Starts at 1 because seal treats 0 as exhausted; each round advances it, so the replay window
    // sees new numbers.
    std::uint64_t sequence = 1;
    PacketReplayWindow replay;
    for (int round = 0; round < 3; ++round) {
        const auto sealed = OfficialPacketEnvelope::seal(host, key, sequence,
                                                         PacketBinding::server_nonce(nonce), plain);
        ASSERT_TRUE(sealed);
        const auto opened = OfficialPacketEnvelope::open(
            host, key, PacketBinding::server_nonce(nonce), sealed->as_bytes(), replay);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(OfficialPacketEnvelope::peek(sealed->as_bytes()));
        // The offset avoids sequence 0, which accept refuses.
        EXPECT_TRUE(window.accept(static_cast<std::uint32_t>(round + 1)));
        const auto prepared = composer.prepare(frames, round);
        ASSERT_TRUE(prepared);
    }
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
