/*
 * Describes the question and answer of LAN discovery and converts both to and from datagrams of
 * one buffer size. A query is a plain struct, while an advertisement can only be obtained through
 * a check of its fields, so a decoded one has already passed it. The two have separate decoders,
 * and the caller picks one.
 */
#pragma once
// LAN discovery: "discovery-query" and "discovery-advertisement".

#include "drav_protocol/cbor.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/protocol_text.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/wiped_buffer.h"

#include <cstdint>
#include <optional>
#include <span>

namespace drav_protocol::discovery_codec {

struct DiscoveryQuery {
    MessageSequence sequence;
    std::uint32_t nonce;
    // Starts as this build's version, but the type holds any other number too, so a query from a
    // different version can still be represented.
    std::int32_t protocol_version = kProtocolVersion;
    ProtocolText<64> build_id;  // omitted on the wire when it is kBuildId

    friend bool operator==(const DiscoveryQuery&, const DiscoveryQuery&) = default;
};

class DiscoveryAdvertisement {
  public:
    // Unchecked input for try_new: values here may break the rules until an advertisement is made
    // from them.
    struct Fields {
        MessageSequence sequence;
        std::uint32_t nonce;
        std::int32_t protocol_version = kProtocolVersion;
        ProtocolText<64> build_id;
        ProtocolText<128> server_id;
        ProtocolText<128> server_name;
        std::uint16_t join_port;
        ProtocolText<32> phase;
        ProtocolText<128> arena_id;
        Sha256Digest arena_gameplay;
        // May equal max_players, so a full server can still advertise: 8 of 8 passes, 9 of 8 is
        // refused.
        std::uint8_t human_players;
        std::uint8_t max_players;
        std::optional<MapOffer> map_offer;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // Refuses join port 0, max players 0 and more humans than max players.
    static std::optional<DiscoveryAdvertisement> try_new(const Fields& fields) noexcept;
    // Read-only, which keeps the checked rules true; to change a value, copy the fields and call
    // try_new again.
    const Fields& fields() const noexcept { return fields_; }

    friend bool operator==(const DiscoveryAdvertisement&, const DiscoveryAdvertisement&) = default;

  private:
    explicit DiscoveryAdvertisement(const Fields& fields) noexcept : fields_(fields) {}

    Fields fields_;
};

// A FixedBuffer rather than a WipedBuffer: neither discovery message has a session token.
class EncodedDiscoveryPacket : public FixedBuffer<1120> {};

struct DiscoveryPacketCodec {
    static cbor::Result<EncodedDiscoveryPacket> encode_query(const DiscoveryQuery& query) noexcept;
    static cbor::Result<DiscoveryQuery> decode_query(
        std::span<const std::uint8_t> datagram) noexcept;
    static cbor::Result<EncodedDiscoveryPacket> encode_advertisement(
        const DiscoveryAdvertisement& advertisement) noexcept;
    static cbor::Result<DiscoveryAdvertisement> decode_advertisement(
        std::span<const std::uint8_t> datagram) noexcept;
};

}  // namespace drav_protocol::discovery_codec

namespace drav_protocol {
using discovery_codec::DiscoveryAdvertisement;
using discovery_codec::DiscoveryPacketCodec;
using discovery_codec::DiscoveryQuery;
using discovery_codec::EncodedDiscoveryPacket;
}  // namespace drav_protocol
