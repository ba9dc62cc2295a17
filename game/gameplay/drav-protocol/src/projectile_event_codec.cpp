/*
 * Translates projectile event frames to and from the CBOR body of a "projectile-events" message.
 * Encoding walks the frame and writes one short-keyed map per event; the shared replication code
 * adds the header fields and the size limit. Decoding first collects raw integers by key, then
 * checks ranges, and only then narrows them and hands them to the value factories, which apply the
 * remaining rules. A frame for many sessions can be encoded once and its bytes put into each
 * session's message.
 */
#include "drav_protocol/projectile_event_codec.h"

#include "codec_support.h"
#include "replication_body.h"
#include "world_snapshot_ship_codec.h"

namespace drav_protocol::projectile_event_codec {

using detail::check_range;
using detail::E;
using detail::read_once;

namespace {

constexpr std::string_view kKind = "projectile-events";

// The enumerators index both the array of decoded values and kRepeatNames, so a new key needs its
// place in the same order in both lists, ahead of kKeyCount.
enum Key : std::uint8_t { kC, kE, kI, kK, kP, kQ, kS, kT, kX, kY, kZ, kKeyCount };

constexpr std::string_view kRepeatNames[kKeyCount] = {
    "event.c", "event.e", "event.i", "event.k", "event.p", "event.q",
    "event.s", "event.t", "event.x", "event.y", "event.z",
};

// An unknown key gives nullopt, on which the map callback answers false without reading the value.
// The size test also keeps key[0] from touching an empty key.
std::optional<Key> find_key(std::string_view key) noexcept {
    if (key.size() != 1) return std::nullopt;
    switch (key[0]) {
        case 'c':
            return kC;
        case 'e':
            return kE;
        case 'i':
            return kI;
        case 'k':
            return kK;
        case 'p':
            return kP;
        case 'q':
            return kQ;
        case 's':
            return kS;
        case 't':
            return kT;
        case 'x':
            return kX;
        case 'y':
            return kY;
        case 'z':
            return kZ;
        default:
            return std::nullopt;
    }
}

void encode_event(replication_body::Writer& w, const ReplicatedProjectileEvent& event) noexcept {
    const auto& f = event.fields();
    w.begin_map();
    w.pair_unsigned("q", f.sequence);
    w.pair_unsigned("t", f.tick);
    w.pair_integer("i", f.identity);
    w.pair_unsigned("k", static_cast<std::uint8_t>(f.kind));
    w.pair_unsigned("e", static_cast<std::uint8_t>(f.event_kind));
    w.pair_integer("x", f.position[0]);
    w.pair_integer("y", f.position[1]);
    w.pair_integer("z", f.position[2]);
    // Target, socket and zero charge are left out to save bytes; decode_event accepts their
    // absence.
    if (f.target_player) w.pair_integer("p", f.target_player->value);
    if (f.socket) w.pair_unsigned("s", *f.socket);
    if (f.charge != 0) w.pair_unsigned("c", f.charge);
    w.end();
}

// Values are gathered before any is checked, so keys may arrive in any order and the error depends
// on the order of the checks below, not on the order in the datagram.
cbor::Result<ReplicatedProjectileEvent> decode_event(cbor::Decoder& d) noexcept {
    std::array<std::optional<std::int64_t>, kKeyCount> v{};
    DRAV_TRY(cbor::read_map(
        d, replication_body::kKeyBound, [&](std::string_view text) -> cbor::Result<bool> {
            const auto key = find_key(text);
            if (!key) return false;
            return read_once(v[*key], kRepeatNames[*key], [&] { return d.integer(); });
        }));
    ReplicatedProjectileEvent::Fields f;
    // The plain dereferences further down rely on these checks. INT64_MAX is the limit of the type
    // itself, so for a present "q" or "t" the test refuses negative numbers.
    DRAV_TRY(check_range(v[kQ], 0, INT64_MAX, "event.q"));
    DRAV_TRY(check_range(v[kT], 0, INT64_MAX, "event.t"));
    DRAV_TRY(check_range(v[kI], INT32_MIN, INT32_MAX, "event.i"));
    DRAV_TRY(check_range(v[kK], 0, 3, "event.k"));
    DRAV_TRY(check_range(v[kE], 1, 4, "event.e"));
    // The three coordinates share one error name, whichever of them is at fault.
    DRAV_TRY_ASSIGN(f.position, world_snapshot_ship_codec::required_i32_array<3>(
                                    {v[kX], v[kY], v[kZ]}, "event.position"));
    // An absent "p" and an explicit -1 both mean no target; other values must be player numbers
    // before the cast to eight bits.
    if (v[kP] && *v[kP] != -1) {
        if (!detail::is_player_number(*v[kP])) return std::unexpected(E::invalid("event.p"));
        f.target_player = drav_gameplay::PlayerId{static_cast<std::uint8_t>(*v[kP])};
    }
    // The socket follows the same rule: absent or -1 is none. The bound keeps the cast from
    // wrapping, as 65537 would turn into 1.
    if (v[kS] && *v[kS] != -1) {
        if (*v[kS] < 0 || *v[kS] > 0xFFFF) return std::unexpected(E::invalid("event.s"));
        f.socket = static_cast<std::uint16_t>(*v[kS]);
    }
    // This bound only protects the cast. A charge of 70000 fails here as "event.c", while 2000
    // passes and is refused by try_new as "event".
    if (v[kC]) {
        if (*v[kC] < 0 || *v[kC] > 0xFFFF) return std::unexpected(E::invalid("event.c"));
        f.charge = static_cast<std::uint16_t>(*v[kC]);
    }
    f.sequence = static_cast<std::uint64_t>(*v[kQ]);
    f.tick = static_cast<std::uint64_t>(*v[kT]);
    f.identity = static_cast<std::int32_t>(*v[kI]);
    f.kind = static_cast<ReplicatedProjectileKind>(*v[kK]);
    f.event_kind = static_cast<ProjectileEventKind>(*v[kE]);
    // The factory's specific error is dropped: sequence, identity and charge failures all surface
    // as "event".
    const auto event = ReplicatedProjectileEvent::try_new(f);
    if (!event) return std::unexpected(E::invalid("event"));
    return *event;
}

void write_frame(replication_body::Writer& w, const ProjectileEventFrame& frame) noexcept {
    w.begin_map();
    w.pair_unsigned("t", frame.server_tick());
    w.text("e");
    w.begin_array();
    for (const auto& event : frame.events())
        encode_event(w, event);
    // The first end closes the array, the second the map.
    w.end();
    w.end();
}

cbor::Result<ProjectileEventFrame> decode_frame(cbor::Decoder& d) {
    std::optional<std::int64_t> tick;
    // Holds only the fact that "e" was read, so that a repeat can be noticed and an empty array
    // told from a missing one; the events themselves go into the fixed-size Items.
    std::optional<bool> seen;
    replication_body::Items<ReplicatedProjectileEvent, projectile_event::kFrameEvents> events;
    DRAV_TRY(cbor::read_map(
        d, replication_body::kKeyBound, [&](std::string_view key) -> cbor::Result<bool> {
            if (key == "t") return read_once(tick, "frame.t", [&] { return d.integer(); });
            if (key == "e")
                return read_once(seen, "frame.e", [&] {
                    return replication_body::read_items(d, events, decode_event);
                });
            return false;
        }));
    // Tested before the tick, so a frame lacking both keys reports "frame.e".
    if (!seen) return std::unexpected(E::missing("frame.e"));
    DRAV_TRY(check_range(tick, 0, INT64_MAX, "frame.t"));
    const auto frame =
        ProjectileEventFrame::try_new(static_cast<std::uint64_t>(*tick), events.view());
    if (!frame) return std::unexpected(E::invalid("frame"));
    return *frame;
}

}  // namespace

cbor::Result<EncodedSnapshotPacket> ProjectileEventsPacketCodec::encode(
    const ProjectileEventsPacket& packet) noexcept {
    return replication_body::encode_packet<write_frame>(kKind, packet);
}

cbor::Result<SharedFrame<ProjectileEventFrame>> ProjectileEventsPacketCodec::encode_frame(
    const ProjectileEventFrame& frame) noexcept {
    return replication_body::encode_shared_frame<write_frame>(frame);
}

// Copies the bytes from encode_frame between this session's header fields and token. The size
// limit applies to the whole message, so a frame that fitted alone can still be refused here.
cbor::Result<EncodedSnapshotPacket> ProjectileEventsPacketCodec::encode(
    const SharedFrame<ProjectileEventFrame>& frame, const ReplicationHeader& header) noexcept {
    return replication_body::encode_with_shared_frame(kKind, frame, header);
}

cbor::Result<ProjectileEventsPacket> ProjectileEventsPacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    return replication_body::decode_packet<ProjectileEventsPacket>(datagram, kKind, decode_frame);
}

}  // namespace drav_protocol::projectile_event_codec
