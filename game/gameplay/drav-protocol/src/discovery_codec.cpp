/*
 * Encodes and decodes two CBOR messages, a discovery query and the advertisement that describes a
 * server. Both decoders take the same path: open the frame and match its kind, collect the map
 * values into empty optionals, close the message, and only then check presence and range field by
 * field. An advertisement finally goes through its own factory, which holds the rules that span
 * several fields, so a decoded one obeys the same limits as one built locally.
 */
#include "drav_protocol/discovery_codec.h"

#include "drav_protocol/map_offer_codec.h"

#include "codec_support.h"

namespace drav_protocol::discovery_codec {

using detail::check_range;
using detail::E;
using detail::required;

namespace {

constexpr std::string_view kQueryKind = "discovery-query";
constexpr std::string_view kAdvertisementKind = "discovery-advertisement";
// Shared by both decoders, so queries and advertisements are opened under the same size bound.
constexpr cbor::FrameRules kRules{.size_bound = 1120};

// The nonce arrives as 64 bits, so the range test has to come before the cast: 4294967295 passes,
// while 4294967296 is reported as invalid instead of wrapping to 0. An absent nonce gets the
// separate missing error.
cbor::Result<std::uint32_t> check_nonce(const std::optional<std::uint64_t>& nonce) {
    if (!nonce) return std::unexpected(E::missing("nonce"));
    if (*nonce > 0xFFFFFFFFu) return std::unexpected(E::invalid("nonce"));
    return static_cast<std::uint32_t>(*nonce);
}

}  // namespace

// Refuses a zero port, a zero player limit and more humans than the limit allows. With a limit of
// 8, 8 humans are accepted and 9 are not; 0 humans is fine. The remaining fields are not examined
// here.
std::optional<DiscoveryAdvertisement> DiscoveryAdvertisement::try_new(const Fields& f) noexcept {
    if (f.join_port == 0 || f.max_players == 0 || f.human_players > f.max_players)
        return std::nullopt;
    return DiscoveryAdvertisement(f);
}

cbor::Result<EncodedDiscoveryPacket> DiscoveryPacketCodec::encode_query(
    const DiscoveryQuery& q) noexcept {
    return detail::encode_message<EncodedDiscoveryPacket>(kQueryKind, [&](cbor::Writer& w) {
        w.pair_unsigned("sequence", q.sequence.value());
        w.pair_unsigned("nonce", q.nonce);
        // Version and build id are written only when they differ from the constants of this build,
        // and decode_query puts the same constants back for absent keys. Both ends must agree on
        // those constants for the omission to lose nothing.
        if (q.protocol_version != kProtocolVersion)
            w.pair_integer("protocolVersion", q.protocol_version);
        if (q.build_id.as_str() != kBuildId) w.pair_text("buildId", q.build_id.as_str());
    });
}

cbor::Result<DiscoveryQuery> DiscoveryPacketCodec::decode_query(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = detail::open_kind(d, kQueryKind, kRules);
    if (!frame) return std::unexpected(frame.error());
    std::optional<std::uint64_t> sequence, nonce;
    std::optional<std::int64_t> protocol_version;
    std::optional<std::string_view> build_id;
    // The callback reads the value from the same decoder that has just delivered the key, so each
    // branch must consume exactly the value belonging to its key. Returning false tells read_map
    // that the key is not one of those handled here.
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return detail::read_into(sequence, [&] { return d.unsigned_integer(); });
        if (key == "nonce") return detail::read_into(nonce, [&] { return d.unsigned_integer(); });
        if (key == "protocolVersion") return detail::read_protocol_version(d, protocol_version);
        if (key == "buildId") return detail::read_into(build_id, [&] { return d.text(64); });
        return false;
    }));
    // Closing comes before any field is judged, so a bad message ending is reported ahead of a
    // missing or invalid field.
    DRAV_TRY(cbor::close_message(d, *frame));
    const auto seq = required<MessageSequence>(sequence, "sequence");
    if (!seq) return std::unexpected(seq.error());
    const auto query_nonce = check_nonce(nonce);
    if (!query_nonce) return std::unexpected(query_nonce.error());
    // The default build id passes through the same text check as a received one, so both end up as
    // the same checked type.
    const auto build = ProtocolText<64>::try_new(build_id.value_or(kBuildId));
    if (!build) return std::unexpected(E::invalid("build id"));
    return DiscoveryQuery{*seq, *query_nonce,
                          static_cast<std::int32_t>(protocol_version.value_or(kProtocolVersion)),
                          *build};
}

cbor::Result<EncodedDiscoveryPacket> DiscoveryPacketCodec::encode_advertisement(
    const DiscoveryAdvertisement& advertisement) noexcept {
    const auto& f = advertisement.fields();
    return detail::encode_message<EncodedDiscoveryPacket>(kAdvertisementKind, [&](cbor::Writer& w) {
        w.pair_unsigned("sequence", f.sequence.value());
        w.pair_unsigned("nonce", f.nonce);
        // Unlike in a query, version and build id are written even when they equal the local
        // constants, because decode_advertisement has no defaults for them.
        w.pair_integer("protocolVersion", f.protocol_version);
        w.pair_text("buildId", f.build_id.as_str());
        w.pair_text("serverId", f.server_id.as_str());
        w.pair_text("serverName", f.server_name.as_str());
        w.pair_unsigned("joinPort", f.join_port);
        w.pair_text("phase", f.phase.as_str());
        w.pair_text("arenaId", f.arena_id.as_str());
        w.pair_text("arenaGameplaySha256", f.arena_gameplay.as_str());
        w.pair_unsigned("humanPlayers", f.human_players);
        w.pair_unsigned("maxPlayers", f.max_players);
        // The key is written by hand because its value is a nested structure that encode_map_offer
        // produces. Without an offer the key is left out altogether.
        if (f.map_offer) {
            w.text("mapOffer");
            map_offer_codec::encode_map_offer(w, *f.map_offer);
        }
    });
}

cbor::Result<DiscoveryAdvertisement> DiscoveryPacketCodec::decode_advertisement(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = detail::open_kind(d, kAdvertisementKind, kRules);
    if (!frame) return std::unexpected(frame.error());
    std::optional<std::uint64_t> sequence, nonce;
    // Port and player counts are read as signed numbers, so a value such as -1 gets as far as
    // check_range and is refused there under the name of its field.
    std::optional<std::int64_t> protocol_version, join_port, humans, max_players;
    std::optional<std::string_view> build_id, server_id, server_name, phase, arena_id, digest;
    std::optional<MapOffer> offer;
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return detail::read_into(sequence, [&] { return d.unsigned_integer(); });
        if (key == "nonce") return detail::read_into(nonce, [&] { return d.unsigned_integer(); });
        if (key == "protocolVersion")
            return detail::read_into(protocol_version, [&] { return d.integer(); });
        if (key == "buildId") return detail::read_into(build_id, [&] { return d.text(64); });
        if (key == "serverId") return detail::read_into(server_id, [&] { return d.text(128); });
        if (key == "serverName") return detail::read_into(server_name, [&] { return d.text(128); });
        if (key == "arenaId") return detail::read_into(arena_id, [&] { return d.text(128); });
        if (key == "phase") return detail::read_into(phase, [&] { return d.text(32); });
        if (key == "arenaGameplaySha256")
            return detail::read_into(digest, [&] { return d.text(64); });
        if (key == "joinPort") return detail::read_into(join_port, [&] { return d.integer(); });
        if (key == "humanPlayers") return detail::read_into(humans, [&] { return d.integer(); });
        if (key == "maxPlayers") return detail::read_into(max_players, [&] { return d.integer(); });
        // Read through the variant that also takes null, so a sender can either omit the offer or
        // state its absence.
        if (key == "mapOffer")
            return detail::read_or_null(d, offer,
                                        [&] { return map_offer_codec::decode_map_offer(d); });
        return false;
    }));
    DRAV_TRY(cbor::close_message(d, *frame));

    // The checks run in a fixed order and the first failure is returned, so a packet with several
    // bad fields reports only the earliest of them.
    const auto seq = required<MessageSequence>(sequence, "sequence");
    if (!seq) return std::unexpected(seq.error());
    const auto ad_nonce = check_nonce(nonce);
    if (!ad_nonce) return std::unexpected(ad_nonce.error());
    DRAV_TRY(check_range(protocol_version, INT32_MIN, INT32_MAX, "protocol version"));
    const auto build = required<ProtocolText<64>>(build_id, "build id");
    if (!build) return std::unexpected(build.error());
    const auto id = required<ProtocolText<128>>(server_id, "server id");
    if (!id) return std::unexpected(id.error());
    const auto name = required<ProtocolText<128>>(server_name, "server name");
    if (!name) return std::unexpected(name.error());
    // This range only secures the narrowing to 16 bits, so port 0 still passes;
    // DiscoveryAdvertisement::try_new refuses it afterwards. The same split applies to a player
    // limit of 0.
    DRAV_TRY(check_range(join_port, 0, 65535, "join port"));
    const auto phase_text = required<ProtocolText<32>>(phase, "phase");
    if (!phase_text) return std::unexpected(phase_text.error());
    const auto arena = required<ProtocolText<128>>(arena_id, "arena id");
    if (!arena) return std::unexpected(arena.error());
    const auto arena_digest = required<Sha256Digest>(digest, "arena gameplay sha256");
    if (!arena_digest) return std::unexpected(arena_digest.error());
    DRAV_TRY(check_range(humans, 0, 255, "human players"));
    DRAV_TRY(check_range(max_players, 0, 255, "max players"));
    // The casts rely on the range checks above. The initializer is positional, so its order must
    // follow the declaration of Fields. Rules between fields are applied here: 9 humans with a
    // limit of 8 pass both range checks and then fail as an invalid advertisement.
    auto advertisement = DiscoveryAdvertisement::try_new(
        {*seq, *ad_nonce, static_cast<std::int32_t>(*protocol_version), *build, *id, *name,
         static_cast<std::uint16_t>(*join_port), *phase_text, *arena, *arena_digest,
         static_cast<std::uint8_t>(*humans), static_cast<std::uint8_t>(*max_players), offer});
    if (!advertisement) return std::unexpected(E::invalid("discovery advertisement"));
    return *advertisement;
}

}  // namespace drav_protocol::discovery_codec
