#include "drav_protocol/discovery_codec.h"

#include "drav_protocol/map_offer_codec.h"

#include "codec_support.h"

namespace drav_protocol::discovery_codec {

using detail::E;

namespace {

constexpr std::string_view kQueryKind = "discovery-query";
constexpr std::string_view kAdvertisementKind = "discovery-advertisement";
constexpr cbor::FrameRules kRules{.size_bound = 1120};

// The framing up to the body map, with the expected kind.
cbor::Result<cbor::Frame> begin_decode(cbor::Decoder& d, std::string_view kind) noexcept {
    const auto frame = cbor::open_message(d, kRules);
    if (!frame) return std::unexpected(frame.error());
    if (frame->kind != kind) return std::unexpected(E::wrong_kind());
    DRAV_TRY(cbor::open_body(d, *frame, kRules));
    return *frame;
}

cbor::Result<MessageSequence> check_sequence(const std::optional<std::uint64_t>& sequence) {
    if (!sequence) return std::unexpected(E::missing("sequence"));
    const auto value = MessageSequence::try_new(*sequence);
    if (!value) return std::unexpected(E::invalid("sequence"));
    return *value;
}

cbor::Result<std::uint32_t> check_nonce(const std::optional<std::uint64_t>& nonce) {
    if (!nonce) return std::unexpected(E::missing("nonce"));
    if (*nonce > 0xFFFFFFFFu) return std::unexpected(E::invalid("nonce"));
    return static_cast<std::uint32_t>(*nonce);
}

template <std::size_t N>
cbor::Result<ProtocolText<N>> required_text(const std::optional<std::string_view>& text,
                                            std::string_view name) {
    if (!text) return std::unexpected(E::missing(name));
    const auto value = ProtocolText<N>::try_new(*text);
    if (!value) return std::unexpected(E::invalid(name));
    return *value;
}

cbor::Result<std::int64_t> required_range(const std::optional<std::int64_t>& value,
                                          std::int64_t high, std::string_view name) {
    if (!value) return std::unexpected(E::missing(name));
    if (*value < 0 || *value > high) return std::unexpected(E::invalid(name));
    return *value;
}

}  // namespace

std::optional<DiscoveryAdvertisement> DiscoveryAdvertisement::try_new(const Fields& f) noexcept {
    if (f.join_port == 0 || f.max_players == 0 || f.human_players > f.max_players)
        return std::nullopt;
    return DiscoveryAdvertisement(f);
}

cbor::Result<EncodedDiscoveryPacket> DiscoveryPacketCodec::encode_query(
    const DiscoveryQuery& q) noexcept {
    EncodedDiscoveryPacket out;
    cbor::Writer w(out.storage(), 1120);
    w.begin_message(kQueryKind);
    w.pair_unsigned("sequence", q.sequence.value());
    w.pair_unsigned("nonce", q.nonce);
    if (q.protocol_version != kProtocolVersion)
        w.pair_integer("protocolVersion", q.protocol_version);
    if (q.build_id.as_str() != kBuildId) w.pair_text("buildId", q.build_id.as_str());
    w.end_message();
    DRAV_TRY(w.status());
    out.set_size(w.size());
    return out;
}

cbor::Result<DiscoveryQuery> DiscoveryPacketCodec::decode_query(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = begin_decode(d, kQueryKind);
    if (!frame) return std::unexpected(frame.error());
    std::optional<std::uint64_t> sequence, nonce;
    std::optional<std::int64_t> protocol_version;
    std::optional<std::string_view> build_id;
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return detail::read_into(sequence, [&] { return d.unsigned_integer(); });
        if (key == "nonce") return detail::read_into(nonce, [&] { return d.unsigned_integer(); });
        if (key == "protocolVersion") {
            const auto value = d.integer();
            if (!value) return std::unexpected(value.error());
            if (*value < INT32_MIN || *value > INT32_MAX)
                return std::unexpected(E::invalid("protocol version"));
            protocol_version = *value;
            return true;
        }
        if (key == "buildId") return detail::read_into(build_id, [&] { return d.text(64); });
        return false;
    }));
    DRAV_TRY(cbor::close_message(d, *frame));
    const auto seq = check_sequence(sequence);
    if (!seq) return std::unexpected(seq.error());
    const auto query_nonce = check_nonce(nonce);
    if (!query_nonce) return std::unexpected(query_nonce.error());
    const auto build = ProtocolText<64>::try_new(build_id.value_or(kBuildId));
    if (!build) return std::unexpected(E::invalid("build id"));
    return DiscoveryQuery{*seq, *query_nonce,
                          static_cast<std::int32_t>(protocol_version.value_or(kProtocolVersion)),
                          *build};
}

cbor::Result<EncodedDiscoveryPacket> DiscoveryPacketCodec::encode_advertisement(
    const DiscoveryAdvertisement& advertisement) noexcept {
    const auto& f = advertisement.fields();
    EncodedDiscoveryPacket out;
    cbor::Writer w(out.storage(), 1120);
    w.begin_message(kAdvertisementKind);
    w.pair_unsigned("sequence", f.sequence.value());
    w.pair_unsigned("nonce", f.nonce);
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
    if (f.map_offer) {
        w.text("mapOffer");
        map_offer_codec::encode_map_offer(w, *f.map_offer);
    }
    w.end_message();
    DRAV_TRY(w.status());
    out.set_size(w.size());
    return out;
}

cbor::Result<DiscoveryAdvertisement> DiscoveryPacketCodec::decode_advertisement(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = begin_decode(d, kAdvertisementKind);
    if (!frame) return std::unexpected(frame.error());
    std::optional<std::uint64_t> sequence, nonce;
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
        if (key == "mapOffer") {
            if (d.take_null()) {
                offer.reset();
                return true;
            }
            return detail::read_into(offer, [&] { return map_offer_codec::decode_map_offer(d); });
        }
        return false;
    }));
    DRAV_TRY(cbor::close_message(d, *frame));

    const auto seq = check_sequence(sequence);
    if (!seq) return std::unexpected(seq.error());
    const auto ad_nonce = check_nonce(nonce);
    if (!ad_nonce) return std::unexpected(ad_nonce.error());
    if (!protocol_version) return std::unexpected(E::missing("protocol version"));
    if (*protocol_version < INT32_MIN || *protocol_version > INT32_MAX)
        return std::unexpected(E::invalid("protocol version"));
    const auto build = required_text<64>(build_id, "build id");
    if (!build) return std::unexpected(build.error());
    const auto id = required_text<128>(server_id, "server id");
    if (!id) return std::unexpected(id.error());
    const auto name = required_text<128>(server_name, "server name");
    if (!name) return std::unexpected(name.error());
    const auto port = required_range(join_port, 65535, "join port");
    if (!port) return std::unexpected(port.error());
    const auto phase_text = required_text<32>(phase, "phase");
    if (!phase_text) return std::unexpected(phase_text.error());
    const auto arena = required_text<128>(arena_id, "arena id");
    if (!arena) return std::unexpected(arena.error());
    if (!digest) return std::unexpected(E::missing("arena gameplay sha256"));
    const auto arena_digest = Sha256Digest::try_new(*digest);
    if (!arena_digest) return std::unexpected(E::invalid("arena gameplay sha256"));
    const auto human_count = required_range(humans, 255, "human players");
    if (!human_count) return std::unexpected(human_count.error());
    const auto max_count = required_range(max_players, 255, "max players");
    if (!max_count) return std::unexpected(max_count.error());
    auto advertisement = DiscoveryAdvertisement::try_new(
        {*seq, *ad_nonce, static_cast<std::int32_t>(*protocol_version), *build, *id, *name,
         static_cast<std::uint16_t>(*port), *phase_text, *arena, *arena_digest,
         static_cast<std::uint8_t>(*human_count), static_cast<std::uint8_t>(*max_count), offer});
    if (!advertisement) return std::unexpected(E::invalid("discovery advertisement"));
    return *advertisement;
}

}  // namespace drav_protocol::discovery_codec
