#pragma once
// "elimination-events": the eliminations after a client's acknowledged cursor.

#include "drav_protocol/cbor.h"
#include "drav_protocol/elimination.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/wiped_buffer.h"

#include <cstdint>
#include <span>

namespace drav_protocol::elimination_codec {

struct EliminationEventsPacket {
    EliminationEventFrame frame;
    MessageSequence sequence;
    std::uint32_t ack = 0;
    std::uint32_t ack_bits = 0;
    SessionToken session_token;

    friend bool operator==(const EliminationEventsPacket&,
                           const EliminationEventsPacket&) = default;
};

// Carries the session token: wiped on release.
class EncodedEliminationEventsPacket : public WipedBuffer<1120> {};

struct EliminationEventsPacketCodec {
    // Writes into 1120 bytes; four maximal events with 64-byte names always fit.
    static cbor::Result<EncodedEliminationEventsPacket> encode(
        const EliminationEventsPacket& packet) noexcept;
    static cbor::Result<EliminationEventsPacket> decode(
        std::span<const std::uint8_t> datagram) noexcept;
};

}  // namespace drav_protocol::elimination_codec

namespace drav_protocol {
using elimination_codec::EliminationEventsPacket;
using elimination_codec::EliminationEventsPacketCodec;
using elimination_codec::EncodedEliminationEventsPacket;
}  // namespace drav_protocol
