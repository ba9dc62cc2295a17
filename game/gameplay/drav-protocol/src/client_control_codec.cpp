/*
 * Sorts datagrams by their kind text and converts four client messages (map-status, heartbeat,
 * lobby-command, elimination-ack) between wire bytes and typed packets. Decoding is staged over
 * one Decoder: open the frame, check the kind, open the body, collect raw optional fields,
 * validate them for that kind, then close the message; the first error ends it. Encoding writes
 * pairs straight into the result's storage and leaves the failure check to finish_message. The two
 * inspect functions stop once the frame is open, so a kind they accept says nothing about the
 * body.
 */
#include "drav_protocol/client_control_codec.h"

#include "drav_protocol/client_packet_kind.h"
#include "drav_protocol/server_replication_packet.h"

#include "codec_support.h"

namespace drav_protocol {

namespace {

using detail::E;

// The kind text of one of `table`, by the classifiers' rules.
template <std::size_t N>
cbor::Result<std::uint8_t> classify(std::span<const std::uint8_t> datagram, std::size_t size_bound,
                                    const std::string_view (&table)[N]) {
    cbor::Decoder d(datagram);
    const auto frame = cbor::open_message(
        d, {.size_bound = size_bound, .empty_array = cbor::EmptyArray::Malformed});
    if (!frame) return std::unexpected(frame.error());
    // The index is a uint8_t, so a table must stay below 256 entries: at 256 it would wrap to 0
    // and the bound would never be reached.
    for (std::uint8_t i = 0; i < N; ++i)
        if (frame->kind == table[i]) return i;
    return std::unexpected(E::wrong_kind());
}

// The position is cast to ClientPacketKind::Value by inspect and indexes back here in kind_text,
// so the order must match that enumeration: "heartbeat" is 3.
constexpr std::string_view kClientKinds[] = {"handshake", "input",         "map-status",
                                             "heartbeat", "lobby-command", "elimination-ack"};
// Tied by position to ServerReplicationPacketKind::Value in the same way:
// "strategic-snapshot-chunk" is 4.
constexpr std::string_view kReplicationKinds[] = {
    "world-frame",       "world-frame-chunk",        "projectile-frame",
    "projectile-events", "strategic-snapshot-chunk", "lobby-state-chunk",
    "elimination-events"};

}  // namespace

namespace client_control_codec {

cbor::Result<ClientPacketKind> ClientPacketKind::inspect(
    std::span<const std::uint8_t> datagram) noexcept {
    // This bound is wider than the 1120 in kRules, so a heartbeat of 1150 bytes is within the size
    // limit here but over it in ClientControlPacketCodec::decode.
    const auto index = classify(datagram, 1200, kClientKinds);
    if (!index) return std::unexpected(index.error());
    return ClientPacketKind(static_cast<Value>(*index));
}

std::string_view ClientPacketKind::kind_text() const noexcept {
    return kClientKinds[value_];
}

using detail::check_range;
using detail::read_once;
using detail::required;

namespace {

// Positions double as MapStatusKind::Value, and from_wire loops to a literal 3, so a new text
// needs that bound raised too.
constexpr std::string_view kStatusTexts[] = {"verified", "failed", "declined"};
constexpr cbor::FrameRules kRules{
    .size_bound = 1120, .empty_array = cbor::EmptyArray::Malformed, .exactly_two = true};

// The raw fields of any of the four kinds, before validation.
struct ControlFields {
    std::optional<std::uint64_t> sequence, preferred_ship_frame;
    // Read as signed, so a negative number gets as far as check_range and is refused there under
    // its own key.
    std::optional<std::int64_t> epoch, cursor;
    std::optional<bool> ready;
    // These are views, not copies: the bytes they point at must outlive this struct.
    std::optional<std::string_view> token, client_id, gameplay, artifact, status, reason,
        preferred_team;

    static cbor::Result<ControlFields> decode(cbor::Decoder& d) noexcept;
};

cbor::Result<ControlFields> ControlFields::decode(cbor::Decoder& d) noexcept {
    ControlFields f;
    // One reader serves all four kinds, so a heartbeat that carries "ready" has it read and
    // type-checked here, and validate then ignores it. The callback returns true once it has
    // consumed the value of a known key; a repeated key is an error whatever the kind.
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return read_once(f.sequence, "sequence", [&] { return d.unsigned_integer(); });
        if (key == "preferredShipFrame")
            return read_once(f.preferred_ship_frame, "preferredShipFrame",
                             [&]() -> cbor::Result<std::uint64_t> {
                                 const auto value = d.unsigned_integer();
                                 // Only 1 is accepted; 2 is InvalidField at once, before validate
                                 // runs. A failed read skips this test and returns the decoder's
                                 // own error.
                                 if (value && *value != 1)
                                     return std::unexpected(E::invalid("preferredShipFrame"));
                                 return value;
                             });
        if (key == "e") return read_once(f.epoch, "e", [&] { return d.integer(); });
        if (key == "q") return read_once(f.cursor, "q", [&] { return d.integer(); });
        if (key == "ready") return read_once(f.ready, "ready", [&] { return d.boolean(); });
        if (key == "st") return read_once(f.token, "st", [&] { return d.text(32); });
        if (key == "clientId")
            return read_once(f.client_id, "clientId", [&] { return d.text(64); });
        if (key == "gameplaySha256")
            return read_once(f.gameplay, "gameplaySha256", [&] { return d.text(64); });
        if (key == "artifactSha256")
            return read_once(f.artifact, "artifactSha256", [&] { return d.text(64); });
        if (key == "status") return read_once(f.status, "status", [&] { return d.text(16); });
        if (key == "reason") return read_once(f.reason, "reason", [&] { return d.text(32); });
        if (key == "preferredTeam")
            return read_once(f.preferred_team, "preferredTeam", [&] { return d.text(32); });
        // Tells read_map that the key is unknown and its value is still unread.
        return false;
    }));
    return f;
}

// Checks run in a fixed order and stop at the first failure: if both sequence and clientId are
// missing, the error names "sequence".
cbor::Result<ControlHeader> decode_header_only(const ControlFields& f) {
    const auto sequence = required<MessageSequence>(f.sequence, "sequence");
    if (!sequence) return std::unexpected(sequence.error());
    const auto client = required<ClientId>(f.client_id, "clientId");
    if (!client) return std::unexpected(client.error());
    const auto token = required<SessionToken>(f.token, "st");
    if (!token) return std::unexpected(token.error());
    return ControlHeader{*sequence, *client, *token};
}

cbor::Result<ClientControlPacket::MapStatus> decode_map_status(const ControlFields& f) {
    const auto header = decode_header_only(f);
    if (!header) return std::unexpected(header.error());
    const auto gameplay = required<Sha256Digest>(f.gameplay, "gameplaySha256");
    if (!gameplay) return std::unexpected(gameplay.error());
    const auto artifact = required<Sha256Digest>(f.artifact, "artifactSha256");
    if (!artifact) return std::unexpected(artifact.error());
    // from_wire yields only an optional, so absence is tested first to keep MissingField apart
    // from InvalidField for an unknown text.
    if (!f.status) return std::unexpected(E::missing("status"));
    const auto status = MapStatusKind::from_wire(*f.status);
    if (!status) return std::unexpected(E::invalid("status"));
    // An absent reason becomes None, and encode omits None, so absence survives a round trip. A
    // reason that is present must parse.
    MapStatusReason reason = MapStatusReason::None;
    if (f.reason) {
        const auto parsed = MapStatusReason::from_wire(*f.reason);
        if (!parsed) return std::unexpected(E::invalid("reason"));
        reason = *parsed;
    }
    return ClientControlPacket::MapStatus{*header, *gameplay, *artifact, *status, reason};
}

// `kind` must already be one of the four accepted kinds: whatever matches none of the three tests
// below is treated as an elimination-ack.
cbor::Result<ClientControlPacket> validate(std::string_view kind, const ControlFields& f) {
    if (kind == "heartbeat") {
        const auto header = decode_header_only(f);
        if (!header) return std::unexpected(header.error());
        return ClientControlPacket{ClientControlPacket::Heartbeat{*header}};
    }
    if (kind == "map-status") {
        const auto status = decode_map_status(f);
        if (!status) return std::unexpected(status.error());
        return ClientControlPacket{*status};
    }
    if (kind == "lobby-command") {
        // The team is checked before the header, so a command with a bad team and no sequence
        // reports "preferredTeam".
        std::optional<ProtocolText<32>> team;
        if (f.preferred_team) {
            team = ProtocolText<32>::try_new(*f.preferred_team);
            if (!team) return std::unexpected(E::invalid("preferredTeam"));
        }
        const auto header = decode_header_only(f);
        if (!header) return std::unexpected(header.error());
        // `ready` stays optional to keep absent, false and true apart. The ship frame shrinks to a
        // bool because the reader lets only 1 through, so its presence is all it tells.
        return ClientControlPacket{ClientControlPacket::LobbyCommand{
            *header, f.ready, team, f.preferred_ship_frame.has_value()}};
    }
    const auto header = decode_header_only(f);
    if (!header) return std::unexpected(header.error());
    // Both checks must precede the dereferences and casts below: they prove the optionals are
    // filled and not negative, where -1 would turn into 2^64 - 1. Epoch 0 is refused, cursor 0 is
    // accepted.
    DRAV_TRY(check_range(f.epoch, 1, INT64_MAX, "e"));
    DRAV_TRY(check_range(f.cursor, 0, INT64_MAX, "q"));
    const auto ack = ClientControlPacket::EliminationAck::try_new(
        *header, static_cast<std::uint64_t>(*f.epoch), static_cast<std::uint64_t>(*f.cursor));
    // integer() reads at most 2^63 - 1, so a decoded position is always acceptable.
    if (!ack) return std::unexpected(E::invalid("e"));
    return ClientControlPacket{*ack};
}

// Writes the same three keys that decode_header_only requires; the reader matches them by name,
// not by position.
void encode_header(cbor::Writer& w, const ControlHeader& header) {
    w.pair_unsigned("sequence", header.sequence.value());
    w.pair_text("clientId", header.client_id.as_str());
    w.pair_text("st", header.session_token.as_str());
}

}  // namespace

// The match is exact and case-sensitive: "failed" gives value 1, "Failed" gives nullopt.
std::optional<MapStatusKind> MapStatusKind::from_wire(std::string_view text) noexcept {
    for (std::uint8_t i = 0; i < 3; ++i)
        if (text == kStatusTexts[i]) return MapStatusKind(static_cast<Value>(i));
    return std::nullopt;
}

std::string_view MapStatusKind::wire() const noexcept {
    return kStatusTexts[value_];
}

std::optional<ClientControlPacket::EliminationAck> ClientControlPacket::EliminationAck::try_new(
    const ControlHeader& header, std::uint64_t epoch, std::uint64_t cursor) noexcept {
    // The largest signed 64-bit value, since decode reads both numbers back through the signed
    // integer(). Epoch 1 with cursor 0 is the smallest accepted pair.
    constexpr std::uint64_t kMax = 0x7FFFFFFFFFFFFFFF;
    if (epoch == 0 || epoch > kMax || cursor > kMax) return std::nullopt;
    return EliminationAck(header, epoch, cursor);
}

// The reference points into this packet, so it is valid only while the packet lives and its
// message is not replaced.
const ControlHeader& ClientControlPacket::header() const noexcept {
    return std::visit(
        [](const auto& m) -> const ControlHeader& {
            // EliminationAck exposes its header through an accessor and the others as a data
            // member, so the branch has to be chosen at compile time.
            if constexpr (std::is_same_v<std::decay_t<decltype(m)>, EliminationAck>)
                return m.header();
            else
                return m.header;
        },
        message);
}

cbor::Result<EncodedClientControlPacket> ClientControlPacketCodec::encode(
    const ClientControlPacket& packet) noexcept {
    EncodedClientControlPacket out;
    // The writer fills `out` in place, so `out` must outlive it. No call below is checked singly;
    // finish_message tests w.failed() once at the end.
    cbor::Writer w(out.storage(), EncodedClientControlPacket::kCapacity);
    if (const auto* m = std::get_if<ClientControlPacket::MapStatus>(&packet.message)) {
        w.begin_message("map-status");
        encode_header(w, m->header);
        w.pair_text("gameplaySha256", m->gameplay.as_str());
        w.pair_text("artifactSha256", m->artifact.as_str());
        w.pair_text("status", m->status.wire());
        if (m->reason != MapStatusReason::None) w.pair_text("reason", m->reason.wire());
    } else if (const auto* h = std::get_if<ClientControlPacket::Heartbeat>(&packet.message)) {
        w.begin_message("heartbeat");
        encode_header(w, h->header);
    } else if (const auto* l = std::get_if<ClientControlPacket::LobbyCommand>(&packet.message)) {
        w.begin_message("lobby-command");
        encode_header(w, l->header);
        // Tests presence, not the value, so a `ready` of false is still written.
        if (l->ready) w.pair_bool("ready", *l->ready);
        if (l->preferred_team) w.pair_text("preferredTeam", l->preferred_team->as_str());
        // True goes out as 1, the one value decode accepts; false is expressed by leaving the key
        // out.
        if (l->preferred_ship_frame) w.pair_unsigned("preferredShipFrame", 1);
    } else {
        // std::get throws for any other alternative, which ends the program in a noexcept
        // function, so a new message type needs its own branch above.
        const auto& a = std::get<ClientControlPacket::EliminationAck>(packet.message);
        w.begin_message("elimination-ack");
        encode_header(w, a.header());
        w.pair_unsigned("e", a.epoch());
        w.pair_unsigned("q", a.cursor());
    }
    return detail::finish_message(w, out);
}

cbor::Result<ClientControlPacket> ClientControlPacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = cbor::open_message(d, kRules);
    if (!frame) return std::unexpected(frame.error());
    // Refusing other kinds before the body is opened makes the error wrong_kind whatever the body
    // holds, and gives validate the kinds it relies on.
    if (frame->kind != "map-status" && frame->kind != "heartbeat" &&
        frame->kind != "lobby-command" && frame->kind != "elimination-ack")
        return std::unexpected(E::wrong_kind());
    DRAV_TRY(cbor::open_body(d, *frame, kRules));
    const auto fields = ControlFields::decode(d);
    if (!fields) return std::unexpected(fields.error());
    auto packet = validate(frame->kind, *fields);
    if (!packet) return std::unexpected(packet.error());
    // Closing comes after validation, so a bad field is reported ahead of a bad ending, and the
    // packet is returned only if both pass.
    DRAV_TRY(cbor::close_message(d, *frame));
    return packet;
}

}  // namespace client_control_codec

namespace server_replication_packet {

cbor::Result<ServerReplicationPacketKind> ServerReplicationPacketKind::inspect(
    std::span<const std::uint8_t> datagram) noexcept {
    const auto index = classify(datagram, 1120, kReplicationKinds);
    if (!index) return std::unexpected(index.error());
    return ServerReplicationPacketKind(static_cast<Value>(*index));
}

std::string_view ServerReplicationPacketKind::kind_text() const noexcept {
    return kReplicationKinds[value_];
}

}  // namespace server_replication_packet

}  // namespace drav_protocol
