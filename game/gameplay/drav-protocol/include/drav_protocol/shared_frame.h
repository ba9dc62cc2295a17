#pragma once
// The "frame" map of a replication message, encoded once per snapshot and shared by the copies
// sent to every session: only the header numbers and the session token differ between them.
// The frame holds nothing secret, so it is not wiped; the messages made from it are.

#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/wiped_buffer.h"

#include <cstdint>

namespace drav_protocol {

// What one session's copy of a message adds to the shared frame.
struct ReplicationHeader {
    MessageSequence sequence;
    std::uint32_t ack = 0;
    std::uint32_t ack_bits = 0;
    SessionToken session_token;

    friend bool operator==(const ReplicationHeader&, const ReplicationHeader&) = default;
};

// Typed by the frame it holds, so that a chunk's frame cannot go out as another message.
template <class Frame>
class SharedFrame : public FixedBuffer<1120> {};

}  // namespace drav_protocol
