#pragma once
// What the six server replication messages share: the body map with "sequence", "ack",
// "ackBits", "frame" and "st", its checks, and the 1200-byte encoding that refuses a finished
// message above 1120 bytes.

#include "drav_protocol/cbor.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/shared_frame.h"
#include "drav_protocol/snapshot_payload.h"
#include "drav_protocol/wiped_buffer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "codec_support.h"
#include "replication_writer.h"

namespace drav_protocol::replication_body {

inline constexpr std::size_t kKeyBound = 16;
inline constexpr std::size_t kMessageBound = 1120;

// Every replication decoder but the strategic chunk's answers an empty array with
// WrongMessageKind.
inline constexpr cbor::FrameRules kRules{
    .size_bound = kMessageBound, .kind_bound = 32, .empty_array = cbor::EmptyArray::WrongKind};

using detail::read_once;

// A frame's array of at most N items.
template <class T, std::size_t N>
struct Items {
    std::array<T, N> items{};
    std::size_t count = 0;

    std::span<const T> view() const noexcept { return {items.data(), count}; }
};

// The array into `out`, each item read by `read_item(decoder)`; item N + 1 is Capacity.
template <class T, std::size_t N, class ReadItem>
cbor::Result<bool> read_items(cbor::Decoder& d, Items<T, N>& out, ReadItem&& read_item) noexcept {
    out.count = 0;
    DRAV_TRY(cbor::read_array(d, [&](std::uint64_t index) -> cbor::Status {
        if (index >= N) return std::unexpected(cbor::ProtocolCodecError::capacity());
        DRAV_TRY_ASSIGN(out.items[index], read_item(d));
        out.count = index + 1;
        return {};
    }));
    return true;
}

template <class Frame>
struct RawBody {
    std::optional<std::uint64_t> sequence;
    std::optional<std::uint64_t> ack;
    std::optional<std::uint64_t> ack_bits;
    std::optional<std::string_view> token;
    std::optional<Frame> frame;
};

// The body map; `read_frame(decoder)` reads the "frame" value.
template <class Frame, class ReadFrame>
cbor::Status read_body(cbor::Decoder& d, RawBody<Frame>& body, ReadFrame&& read_frame) noexcept {
    return cbor::read_map(d, kKeyBound, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return read_once(body.sequence, "sequence", [&] { return d.unsigned_integer(); });
        if (key == "ack") return read_once(body.ack, "ack", [&] { return d.unsigned_integer(); });
        if (key == "ackBits")
            return read_once(body.ack_bits, "ackBits", [&] { return d.unsigned_integer(); });
        if (key == "st") return read_once(body.token, "st", [&] { return d.text(32); });
        if (key == "frame") return read_once(body.frame, "frame", [&] { return read_frame(d); });
        return false;
    });
}

struct Header {
    MessageSequence sequence;
    std::uint32_t ack;
    std::uint32_t ack_bits;
    SessionToken session_token;
};

// "sequence", "ack", "ackBits", "st", then "frame", each missing or out of range.
template <class Frame>
cbor::Result<Header> check_body(const RawBody<Frame>& body) noexcept {
    using E = cbor::ProtocolCodecError;
    const auto sequence = detail::required<MessageSequence>(body.sequence, "sequence");
    if (!sequence) return std::unexpected(sequence.error());
    if (!body.ack) return std::unexpected(E::missing("ack"));
    if (*body.ack > 0xFFFFFFFFu) return std::unexpected(E::invalid("ack"));
    if (!body.ack_bits) return std::unexpected(E::missing("ackBits"));
    if (*body.ack_bits > 0xFFFFFFFFu) return std::unexpected(E::invalid("ackBits"));
    const auto token = detail::required<SessionToken>(body.token, "st");
    if (!token) return std::unexpected(token.error());
    if (!body.frame) return std::unexpected(E::missing("frame"));
    return Header{*sequence, static_cast<std::uint32_t>(*body.ack),
                  static_cast<std::uint32_t>(*body.ack_bits), *token};
}

// Which comes first after the body map: its checks (most messages) or closing the array
// ("elimination-events").
enum class CheckOrder : std::uint8_t { ChecksThenClose, CloseThenChecks };

// The framing, the body map, its checks and the close, for a packet of the fields frame,
// sequence, ack, ack_bits and session_token.
template <class Packet, class ReadFrame>
cbor::Result<Packet> decode_packet(std::span<const std::uint8_t> datagram, std::string_view kind,
                                   ReadFrame&& read_frame, const cbor::FrameRules& rules = kRules,
                                   CheckOrder order = CheckOrder::ChecksThenClose) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = detail::open_kind(d, kind, rules);
    if (!frame) return std::unexpected(frame.error());
    RawBody<decltype(Packet::frame)> body;
    DRAV_TRY(read_body(d, body, read_frame));
    if (order == CheckOrder::CloseThenChecks) DRAV_TRY(cbor::close_message(d, *frame));
    const auto header = check_body(body);
    if (!header) return std::unexpected(header.error());
    if (order == CheckOrder::ChecksThenClose) DRAV_TRY(cbor::close_message(d, *frame));
    return Packet{std::move(*body.frame), header->sequence, header->ack, header->ack_bits,
                  header->session_token};
}

using replication_writer::Writer;

template <class Packet>
ReplicationHeader header_of(const Packet& packet) noexcept {
    return {packet.sequence, packet.ack, packet.ack_bits, packet.session_token};
}

// Writes one message into `Encoded` storage: 0x9F, the kind, 0xBF, the three numbers, "frame"
// and its map by `write_frame(writer)`, "st" with the token and the closing breaks. A message
// that overflows or comes out above `bound` is refused whole, and what was written of it (the
// token among it) is wiped at once.
template <class Encoded, class WriteFrame>
cbor::Result<Encoded> encode_message(std::string_view kind, const ReplicationHeader& header,
                                     WriteFrame&& write_frame,
                                     std::size_t bound = kMessageBound) noexcept {
    cbor::Result<Encoded> result(std::in_place);
    Writer w(result->storage(), Encoded::kCapacity);
    w.begin_message(kind);
    w.pair_unsigned("sequence", header.sequence.value());
    w.pair_unsigned("ack", header.ack);
    w.pair_unsigned("ackBits", header.ack_bits);
    w.text("frame");
    write_frame(w);
    w.pair_text("st", header.session_token.as_str());
    w.end_message();
    result->set_size(w.size());
    if (w.failed() || w.size() > bound) {
        result->retire();
        result = std::unexpected(cbor::ProtocolCodecError::capacity());
    }
    return result;
}

// The whole packet, its "frame" map written by `WriteFrame(writer, packet.frame)`.
template <auto WriteFrame, class Packet>
cbor::Result<EncodedSnapshotPacket> encode_packet(std::string_view kind,
                                                  const Packet& packet) noexcept {
    return encode_message<EncodedSnapshotPacket>(kind, header_of(packet),
                                                 [&](Writer& w) { WriteFrame(w, packet.frame); });
}

// A frame map written once by `WriteFrame(writer, frame)`, for every session's copy.
template <auto WriteFrame, class Frame>
cbor::Result<SharedFrame<Frame>> encode_shared_frame(const Frame& frame) noexcept {
    cbor::Result<SharedFrame<Frame>> result(std::in_place);
    Writer w(result->storage(), kMessageBound);
    WriteFrame(w, frame);
    if (w.failed()) {
        result = std::unexpected(cbor::ProtocolCodecError::capacity());
    } else {
        result->set_size(w.size());
    }
    return result;
}

// One session's copy of a shared frame: the same bytes as encoding the whole packet.
template <class Frame>
cbor::Result<EncodedSnapshotPacket> encode_with_shared_frame(
    std::string_view kind, const SharedFrame<Frame>& frame,
    const ReplicationHeader& header) noexcept {
    return encode_message<EncodedSnapshotPacket>(
        kind, header, [&](Writer& w) { w.raw(frame.as_bytes().data(), frame.size()); });
}

}  // namespace drav_protocol::replication_body
