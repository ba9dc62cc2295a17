/*
 * Turns a replication datagram into one variant that can hold any of the seven packet types, and
 * names the kind of such a variant. The kind is read from the datagram first and selects the
 * codec, whose result is then lifted into the variant. Both directions rest on one rule, checked
 * at compile time: the number of a kind is the index of its packet type in the variant.
 */
#include "drav_protocol/server_replication_message.h"

#include "decode_counters.h"

namespace drav_protocol::server_replication_message {

namespace {

using Kind = ServerReplicationPacketKind;

// EliminationEvents has to be the last kind, so a type appended to the variant fails here until
// this file is extended. The assertions after it pin each position, since a count alone would miss
// two swapped types.
static_assert(std::variant_size_v<ServerReplicationMessage> == Kind::EliminationEvents + 1);
static_assert(std::is_same_v<std::variant_alternative_t<Kind::WorldFrame, ServerReplicationMessage>,
                             WorldFramePacket>);
static_assert(
    std::is_same_v<std::variant_alternative_t<Kind::WorldFrameChunk, ServerReplicationMessage>,
                   WorldFrameChunkPacket>);
static_assert(
    std::is_same_v<std::variant_alternative_t<Kind::ProjectileFrame, ServerReplicationMessage>,
                   ProjectileFramePacket>);
static_assert(
    std::is_same_v<std::variant_alternative_t<Kind::ProjectileEvents, ServerReplicationMessage>,
                   ProjectileEventsPacket>);
static_assert(std::is_same_v<
              std::variant_alternative_t<Kind::StrategicSnapshotChunk, ServerReplicationMessage>,
              StrategicSnapshotChunkPacket>);
static_assert(
    std::is_same_v<std::variant_alternative_t<Kind::LobbyStateChunk, ServerReplicationMessage>,
                   LobbySnapshotChunkPacket>);
static_assert(
    std::is_same_v<std::variant_alternative_t<Kind::EliminationEvents, ServerReplicationMessage>,
                   EliminationEventsPacket>);

// Passes an error on unchanged and otherwise moves the packet, so its contents are not copied.
// Naming the type picks the alternative explicitly and does not depend on conversions.
template <class Packet>
cbor::Result<ServerReplicationMessage> lift(cbor::Result<Packet>&& packet) noexcept {
    if (!packet) return std::unexpected(packet.error());
    return ServerReplicationMessage(std::in_place_type<Packet>, std::move(*packet));
}

}  // namespace

// No table is needed: a variant holding its second alternative has index 1, which the assertions
// tie to the kind of that type.
ServerReplicationPacketKind kind_of(const ServerReplicationMessage& message) noexcept {
    return Kind(static_cast<Kind::Value>(message.index()));
}

cbor::Result<ServerReplicationMessage> decode_server_replication(
    std::span<const std::uint8_t> datagram) noexcept {
    detail::count_server_replication_decode();
    // Looks at the kind only; the chosen codec then receives the whole datagram and reads it again
    // from the start. If the kind cannot be read, that error is returned and no codec runs.
    const auto kind = Kind::inspect(datagram);
    if (!kind) return std::unexpected(kind.error());
    switch (kind->value()) {
        case Kind::WorldFrame:
            return lift(WorldFramePacketCodec::decode(datagram));
        case Kind::WorldFrameChunk:
            return lift(WorldFrameChunkPacketCodec::decode(datagram));
        case Kind::ProjectileFrame:
            return lift(ProjectileFramePacketCodec::decode(datagram));
        case Kind::ProjectileEvents:
            return lift(ProjectileEventsPacketCodec::decode(datagram));
        case Kind::StrategicSnapshotChunk:
            return lift(StrategicSnapshotChunkPacketCodec::decode(datagram));
        case Kind::LobbyStateChunk:
            return lift(LobbySnapshotChunkPacketCodec::decode(datagram));
        case Kind::EliminationEvents:
            return lift(EliminationEventsPacketCodec::decode(datagram));
    }
    // Reached when the kind's value matches none of the cases; without it the function would run
    // off its end.
    return std::unexpected(ProtocolCodecError::wrong_kind());
}

}  // namespace drav_protocol::server_replication_message
