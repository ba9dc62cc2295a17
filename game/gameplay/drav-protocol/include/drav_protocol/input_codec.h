#pragma once
// "input": one to four input frames with the session's identity, token and sequence.

#include "drav_protocol/cbor.h"
#include "drav_protocol/input_message.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/wiped_buffer.h"

#include <span>

namespace drav_protocol::input_codec {

struct InputPacket {
    InputCommand command;
    SessionToken session_token;
    MessageSequence sequence;

    friend bool operator==(const InputPacket&, const InputPacket&) = default;
};

// Carries the session token: wiped on release.
class EncodedInputPacket : public WipedBuffer<1120> {};

struct InputPacketCodec {
    // Capacity when the message passes 1120 bytes.
    static cbor::Result<EncodedInputPacket> encode(const InputPacket& packet) noexcept;
    static cbor::Result<InputPacket> decode(std::span<const std::uint8_t> datagram) noexcept;
};

}  // namespace drav_protocol::input_codec

namespace drav_protocol {
using input_codec::EncodedInputPacket;
using input_codec::InputPacket;
using input_codec::InputPacketCodec;
}  // namespace drav_protocol
