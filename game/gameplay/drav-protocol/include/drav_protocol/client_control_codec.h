/*
 * Models what a client sends outside its handshake and input as one packet holding exactly one of
 * four messages, and turns it to and from a datagram. Each message carries its own copy of the
 * common header, which can be read without knowing which message is present. Encoding fills a
 * buffer of at most 1120 bytes that is wiped on release, since the header holds the session token.
 * Both directions report failure through the shared codec error instead of throwing.
 */
#pragma once
// The client's control messages: "map-status", "heartbeat", "lobby-command" and
// "elimination-ack", each with the same sequence, identity and token header.

#include "drav_protocol/cbor.h"
#include "drav_protocol/client_id.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/protocol_text.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/wiped_buffer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace drav_protocol::client_control_codec {

class MapStatusKind {
  public:
    enum Value : std::uint8_t { Verified, Failed, Declined };

    constexpr MapStatusKind(Value value) noexcept : value_(value) {}
    // Text goes through an optional because it can name no known status, while the constructor
    // from Value needs no such check.
    static std::optional<MapStatusKind> from_wire(std::string_view text) noexcept;
    std::string_view wire() const noexcept;
    constexpr Value value() const noexcept { return value_; }

    friend constexpr bool operator==(MapStatusKind, MapStatusKind) = default;

  private:
    Value value_;
};

// Cannot be default-constructed, because ClientId keeps its default constructor private: an
// identity must have passed ClientId::try_new before a header exists.
struct ControlHeader {
    MessageSequence sequence;
    ClientId client_id;
    SessionToken session_token;

    friend bool operator==(const ControlHeader&, const ControlHeader&) = default;
};

struct ClientControlPacket {
    struct MapStatus {
        ControlHeader header;
        Sha256Digest gameplay;
        Sha256Digest artifact;
        MapStatusKind status;
        MapStatusReason reason = MapStatusReason::None;

        friend bool operator==(const MapStatus&, const MapStatus&) = default;
    };
    struct Heartbeat {
        ControlHeader header;

        friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
    };
    struct LobbyCommand {
        ControlHeader header;
        // Three states: absent is distinct from an explicit false, so a command can leave
        // readiness unmentioned.
        std::optional<bool> ready;
        std::optional<ProtocolText<32>> preferred_team;
        // Has no absent state, unlike the two fields above: left unset, it reads as false.
        bool preferred_ship_frame = false;

        friend bool operator==(const LobbyCommand&, const LobbyCommand&) = default;
    };
    // The one message with a private constructor, so its ranges hold for every instance. Cursor 0
    // is allowed although event sequences start at 1, so it lies below every event; epoch 0 is
    // refused.
    class EliminationAck {
      public:
        // Epoch 1 to 2^63 - 1, cursor 0 to 2^63 - 1.
        static std::optional<EliminationAck> try_new(const ControlHeader& header,
                                                     std::uint64_t epoch,
                                                     std::uint64_t cursor) noexcept;
        const ControlHeader& header() const noexcept { return header_; }
        std::uint64_t epoch() const noexcept { return epoch_; }
        std::uint64_t cursor() const noexcept { return cursor_; }

        friend bool operator==(const EliminationAck&, const EliminationAck&) = default;

      private:
        EliminationAck(const ControlHeader& header, std::uint64_t epoch,
                       std::uint64_t cursor) noexcept
            : header_(header), epoch_(epoch), cursor_(cursor) {}

        ControlHeader header_;
        std::uint64_t epoch_;
        std::uint64_t cursor_;
    };

    // A new message type needs a place here and must be handled by header() and by both codec
    // directions.
    std::variant<MapStatus, Heartbeat, LobbyCommand, EliminationAck> message;

    const ControlHeader& header() const noexcept;

    friend bool operator==(const ClientControlPacket&, const ClientControlPacket&) = default;
};

// Carries the session token: wiped on release.
class EncodedClientControlPacket : public WipedBuffer<1120> {};

struct ClientControlPacketCodec {
    static cbor::Result<EncodedClientControlPacket> encode(
        const ClientControlPacket& packet) noexcept;
    static cbor::Result<ClientControlPacket> decode(
        std::span<const std::uint8_t> datagram) noexcept;
};

}  // namespace drav_protocol::client_control_codec

namespace drav_protocol {
using client_control_codec::ClientControlPacket;
using client_control_codec::ClientControlPacketCodec;
using client_control_codec::ControlHeader;
using client_control_codec::EncodedClientControlPacket;
using client_control_codec::MapStatusKind;
}  // namespace drav_protocol
