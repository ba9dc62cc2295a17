/*
 * Translates chunks of projectiles to and from the CBOR body of a "projectile-frame" message. On
 * the way out, each projectile becomes a map inside the frame's array, and the shared replication
 * code wraps the frame with header and token. On the way in, integers are collected by key,
 * range-checked, narrowed and passed to the factories, first per projectile and then for the
 * chunk. The same frame writer serves both whole packets and frames encoded once for several
 * sessions, so the two routes give the same frame bytes.
 */
#include "drav_protocol/projectile_snapshot_codec.h"

#include "codec_support.h"
#include "replication_body.h"
#include "world_snapshot_ship_codec.h"

namespace drav_protocol::projectile_snapshot_codec {

using detail::check_range;
using detail::E;
using detail::read_once;
using world_snapshot_ship_codec::required_i32_array;

namespace {

constexpr std::string_view kKind = "projectile-frame";

// Each enumerator is a slot in the decoded values and in kRepeatNames; the name list has to keep
// this order, or a repeated key is reported under another key's name.
enum Key : std::uint8_t { kC, kI, kK, kM, kO, kX, kY, kZ, kVx, kVy, kVz, kKeyCount };

constexpr std::string_view kRepeatNames[kKeyCount] = {
    "projectile.c",  "projectile.i",  "projectile.k",  "projectile.m",
    "projectile.o",  "projectile.x",  "projectile.y",  "projectile.z",
    "projectile.vx", "projectile.vy", "projectile.vz",
};

std::optional<Key> find_key(std::string_view key) noexcept {
    if (key.size() == 1) {
        switch (key[0]) {
            case 'c':
                return kC;
            case 'i':
                return kI;
            case 'k':
                return kK;
            case 'm':
                return kM;
            case 'o':
                return kO;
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
    // Velocity keys are the only two-letter ones. A lone "v" or a pair such as "vw" falls through
    // to nullopt.
    if (key.size() == 2 && key[0] == 'v') {
        if (key[1] == 'x') return kVx;
        if (key[1] == 'y') return kVy;
        if (key[1] == 'z') return kVz;
    }
    return std::nullopt;
}

// Owner and team are written for every projectile; the charge alone is optional, and zero is
// expressed by leaving "c" out.
void encode_projectile(replication_body::Writer& w,
                       const ReplicatedProjectile& projectile) noexcept {
    const auto& f = projectile.fields();
    w.begin_map();
    w.pair_integer("i", f.identity);
    w.pair_unsigned("k", static_cast<std::uint8_t>(f.kind));
    // −1 marks a projectile without a player owner.
    if (f.owner)
        w.pair_unsigned("o", f.owner->value);
    else
        w.pair_integer("o", -1);
    // Written as the enumerator's number, which decode_projectile accepts from 0 to 2.
    w.pair_unsigned("m", static_cast<std::uint8_t>(f.team));
    w.pair_integer("x", f.position[0]);
    w.pair_integer("y", f.position[1]);
    w.pair_integer("z", f.position[2]);
    w.pair_integer("vx", f.velocity[0]);
    w.pair_integer("vy", f.velocity[1]);
    w.pair_integer("vz", f.velocity[2]);
    if (f.charge != 0) w.pair_unsigned("c", f.charge);
    w.end();
}

// Reads the whole map before judging it, so keys may come in any order. The checks then run in a
// fixed sequence, which decides the error when several fields are bad.
cbor::Result<ReplicatedProjectile> decode_projectile(cbor::Decoder& d) noexcept {
    std::array<std::optional<std::int64_t>, kKeyCount> v{};
    DRAV_TRY(cbor::read_map(
        d, replication_body::kKeyBound, [&](std::string_view text) -> cbor::Result<bool> {
            const auto key = find_key(text);
            if (!key) return false;
            return read_once(v[*key], kRepeatNames[*key], [&] { return d.integer(); });
        }));
    // Unlike the charge, the owner key is required: a projectile without an owner must say so with
    // -1. Being first, this check wins when other keys are missing too.
    if (!v[kO]) return std::unexpected(E::missing("projectile.o"));
    std::optional<drav_gameplay::PlayerId> owner;
    if (*v[kO] != -1) {
        // Runs before the cast to eight bits, which would otherwise fold a number such as 256 into
        // 0.
        if (!detail::is_player_number(*v[kO])) return std::unexpected(E::invalid("projectile.o"));
        owner = drav_gameplay::PlayerId{static_cast<std::uint8_t>(*v[kO])};
    }
    // Proves that the later casts keep their value and that kind and team name real enumerators;
    // try_new merely asserts the team.
    DRAV_TRY(check_range(v[kI], INT32_MIN, INT32_MAX, "projectile.i"));
    DRAV_TRY(check_range(v[kK], 0, 3, "projectile.k"));
    DRAV_TRY(check_range(v[kM], 0, 2, "projectile.m"));
    Vector3i position, velocity;
    // A fault in x, y or z is reported as "projectile.position" rather than under the single key.
    DRAV_TRY_ASSIGN(position, required_i32_array<3>({v[kX], v[kY], v[kZ]}, "projectile.position"));
    DRAV_TRY_ASSIGN(velocity,
                    required_i32_array<3>({v[kVx], v[kVy], v[kVz]}, "projectile.velocity"));
    // Stands when "c" is absent, matching the encoder, which omits a zero charge.
    std::uint16_t charge = 0;
    if (v[kC]) {
        // Guards the narrowing to 16 bits, not the permille limit. A charge of 5000 gets past this
        // line and is refused by try_new, so the error names "projectile" instead of
        // "projectile.c".
        if (*v[kC] < 0 || *v[kC] > 0xFFFF) return std::unexpected(E::invalid("projectile.c"));
        charge = static_cast<std::uint16_t>(*v[kC]);
    }
    // Applies the rules that need more than one field, such as the identity range that depends on
    // the kind.
    const auto projectile = ReplicatedProjectile::try_new(
        static_cast<std::int32_t>(*v[kI]), position, velocity, charge,
        static_cast<ReplicatedProjectileKind>(*v[kK]), static_cast<ReplicatedTeam>(*v[kM]), owner);
    if (!projectile) return std::unexpected(E::invalid("projectile"));
    return *projectile;
}

// Projectiles go out in the frame's order, which ProjectileFrame::try_new has already required to
// be strictly ascending by identity. The decoder builds its frame through the same factory and so
// depends on that order.
void write_frame(replication_body::Writer& w, const ProjectileFrame& frame) noexcept {
    w.begin_map();
    w.pair_unsigned("t", frame.server_tick());
    w.pair_unsigned("c", frame.chunk_index());
    w.pair_unsigned("n", frame.chunk_count());
    w.text("p");
    w.begin_array();
    for (const auto& projectile : frame.projectiles())
        encode_projectile(w, projectile);
    w.end();
    w.end();
}

cbor::Result<ProjectileFrame> decode_frame(cbor::Decoder& d) {
    std::optional<std::int64_t> tick, index, count;
    // Marks that the "p" array was read; its contents land in the fixed-size Items below. An empty
    // array sets it too, so a chunk with no projectiles is accepted.
    std::optional<bool> seen;
    replication_body::Items<ReplicatedProjectile, snapshot::kFrameProjectiles> projectiles;
    DRAV_TRY(cbor::read_map(
        d, replication_body::kKeyBound, [&](std::string_view key) -> cbor::Result<bool> {
            if (key == "t") return read_once(tick, "frame.t", [&] { return d.integer(); });
            if (key == "c") return read_once(index, "frame.c", [&] { return d.integer(); });
            if (key == "n") return read_once(count, "frame.n", [&] { return d.integer(); });
            if (key == "p")
                return read_once(seen, "frame.p", [&] {
                    return replication_body::read_items(d, projectiles, decode_projectile);
                });
            return false;
        }));
    // Comes ahead of the number checks, so a frame without any known key reports "frame.p".
    if (!seen) return std::unexpected(E::missing("frame.p"));
    DRAV_TRY(check_range(tick, 0, INT64_MAX, "frame.t"));
    // The limits are those of an 8-bit number, so that 256 cannot become chunk 0. Whether index
    // and count fit together is left to try_new: a count of 0 passes here and fails there as
    // "frame".
    DRAV_TRY(check_range(index, 0, 255, "frame.c"));
    DRAV_TRY(check_range(count, 0, 255, "frame.n"));
    // Projectiles that are out of order or repeat an identity are also refused here, again under
    // the name "frame".
    const auto frame = ProjectileFrame::try_new(
        static_cast<std::uint64_t>(*tick), static_cast<std::uint8_t>(*index),
        static_cast<std::uint8_t>(*count), projectiles.view());
    if (!frame) return std::unexpected(E::invalid("frame"));
    return *frame;
}

}  // namespace

cbor::Result<EncodedSnapshotPacket> ProjectileFramePacketCodec::encode(
    const ProjectileFramePacket& packet) noexcept {
    return replication_body::encode_packet<write_frame>(kKind, packet);
}

// Encodes the frame map without sequence, acks or token, which differ between sessions, so the
// result can be reused with any header.
cbor::Result<SharedFrame<ProjectileFrame>> ProjectileFramePacketCodec::encode_frame(
    const ProjectileFrame& frame) noexcept {
    return replication_body::encode_shared_frame<write_frame>(frame);
}

// Skips walking the projectiles again: the stored bytes are copied in as they are, and only the
// fields of this header are encoded anew.
cbor::Result<EncodedSnapshotPacket> ProjectileFramePacketCodec::encode(
    const SharedFrame<ProjectileFrame>& frame, const ReplicationHeader& header) noexcept {
    return replication_body::encode_with_shared_frame(kKind, frame, header);
}

// Takes the default rules of decode_packet: the body's checks run before the message is closed, so
// a bad field is reported ahead of a fault at the end of the datagram.
cbor::Result<ProjectileFramePacket> ProjectileFramePacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    return replication_body::decode_packet<ProjectileFramePacket>(datagram, kKind, decode_frame);
}

}  // namespace drav_protocol::projectile_snapshot_codec
