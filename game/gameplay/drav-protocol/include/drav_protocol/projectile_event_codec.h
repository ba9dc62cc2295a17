#pragma once
// "projectile-events": up to eight projectile events with a snapshot.

#include "drav_protocol/cbor.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/projectile_event.h"
#include "drav_protocol/shared_frame.h"
#include "drav_protocol/snapshot_payload.h"

#include <cstdint>
#include <span>

namespace drav_protocol::projectile_event_codec {

struct ProjectileEventsPacket {
    ProjectileEventFrame frame;
    MessageSequence sequence;
    std::uint32_t ack = 0;
    std::uint32_t ack_bits = 0;
    SessionToken session_token;

    friend bool operator==(const ProjectileEventsPacket&, const ProjectileEventsPacket&) = default;
};

struct ProjectileEventsPacketCodec {
    // Eight events always fit; Capacity only guards the 1120-byte bound.
    static cbor::Result<EncodedSnapshotPacket> encode(
        const ProjectileEventsPacket& packet) noexcept;
    // The frame map once for every session, then each session's copy: the same bytes.
    static cbor::Result<SharedFrame<ProjectileEventFrame>> encode_frame(
        const ProjectileEventFrame& frame) noexcept;
    static cbor::Result<EncodedSnapshotPacket> encode(
        const SharedFrame<ProjectileEventFrame>& frame, const ReplicationHeader& header) noexcept;
    static cbor::Result<ProjectileEventsPacket> decode(
        std::span<const std::uint8_t> datagram) noexcept;
};

}  // namespace drav_protocol::projectile_event_codec

namespace drav_protocol {
using projectile_event_codec::ProjectileEventsPacket;
using projectile_event_codec::ProjectileEventsPacketCodec;
}  // namespace drav_protocol
