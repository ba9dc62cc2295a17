#pragma once
// "projectile-frame": one chunk of at most 18 projectiles of a server tick.

#include "drav_protocol/cbor.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/projectile.h"
#include "drav_protocol/shared_frame.h"
#include "drav_protocol/snapshot_payload.h"

#include <cstdint>
#include <span>

namespace drav_protocol::projectile_snapshot_codec {

struct ProjectileFramePacket {
    ProjectileFrame frame;
    MessageSequence sequence;
    std::uint32_t ack = 0;
    std::uint32_t ack_bits = 0;
    SessionToken session_token;

    friend bool operator==(const ProjectileFramePacket&, const ProjectileFramePacket&) = default;
};

struct ProjectileFramePacketCodec {
    // Capacity above 1120 bytes: 15 projectiles always fit, 18 when their centimetre values
    // stay below 65536 in magnitude.
    static cbor::Result<EncodedSnapshotPacket> encode(const ProjectileFramePacket& packet) noexcept;
    // The frame map once for every session, then each session's copy: the same bytes.
    static cbor::Result<SharedFrame<ProjectileFrame>> encode_frame(
        const ProjectileFrame& frame) noexcept;
    static cbor::Result<EncodedSnapshotPacket> encode(const SharedFrame<ProjectileFrame>& frame,
                                                      const ReplicationHeader& header) noexcept;
    static cbor::Result<ProjectileFramePacket> decode(
        std::span<const std::uint8_t> datagram) noexcept;
};

}  // namespace drav_protocol::projectile_snapshot_codec

namespace drav_protocol {
using projectile_snapshot_codec::ProjectileFramePacket;
using projectile_snapshot_codec::ProjectileFramePacketCodec;
}  // namespace drav_protocol
