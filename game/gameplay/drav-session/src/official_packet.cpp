/*
 * Seals plaintext into datagrams and opens them again; a datagram is a 64-byte header, the
 * ciphertext and a 16-byte tag. The sender's counter and the receiver's replay window belong to
 * the caller and are updated in place. Sealing takes a sequence number and uses it in both the
 * header and the cipher nonce. Opening goes from cheap to costly: length, header, binding, replay,
 * then decryption, and the window moves last. The helpers that look at a datagram without a key
 * tell nothing about its authenticity.
 */
#include "drav_session/official_packet.h"

#include <fmt/core.h>

#include <algorithm>
#include <ostream>

namespace drav_session::official_packet {

namespace {

// All four bytes open the header, and the first three also open the cipher nonce, so a change here
// alters both.
constexpr std::array<std::uint8_t, 4> kMagic = {'D', 'R', 'A', 'V'};
constexpr std::uint8_t kProtocolVersion = 19;

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::unexpected<OfficialPacketError> fail(OfficialPacketErrorKind kind) {
    return std::unexpected(OfficialPacketError{kind});
}

}  // namespace

std::string_view debug_name(OfficialPacketErrorKind kind) noexcept {
    switch (kind) {
        case OfficialPacketErrorKind::HostUnavailable:
            return "HostUnavailable";
        case OfficialPacketErrorKind::HostInvalidArgument:
            return "HostInvalidArgument";
        case OfficialPacketErrorKind::HostAuthenticationFailed:
            return "HostAuthenticationFailed";
        case OfficialPacketErrorKind::HostCapacity:
            return "HostCapacity";
        case OfficialPacketErrorKind::HostRejected:
            return "HostRejected";
        case OfficialPacketErrorKind::EmptyPlaintext:
            return "EmptyPlaintext";
        case OfficialPacketErrorKind::InvalidInput:
            return "InvalidInput";
        case OfficialPacketErrorKind::ZeroNonceBinding:
            return "ZeroNonceBinding";
        case OfficialPacketErrorKind::MalformedDatagram:
            return "MalformedDatagram";
        case OfficialPacketErrorKind::KindMismatch:
            return "KindMismatch";
        case OfficialPacketErrorKind::NonceMismatch:
            return "NonceMismatch";
        case OfficialPacketErrorKind::KeyMismatch:
            return "KeyMismatch";
        case OfficialPacketErrorKind::Replay:
            return "Replay";
        case OfficialPacketErrorKind::SendSequenceExhausted:
            return "SendSequenceExhausted";
    }
    // Reached when the value matches no case, for instance a number cast to the enum.
    return "InvalidInput";
}

// HostRejected is the one kind that also carries a host status, so it gets its own format; the
// others print just name and number.
std::string debug_string(const OfficialPacketError& error) {
    if (error.kind == OfficialPacketErrorKind::HostRejected)
        return fmt::format("OfficialPacketError {{ kind: HostRejected, number: 4, status: {} }}",
                           error.host_status);
    return fmt::format("OfficialPacketError {{ kind: {}, number: {} }}", debug_name(error.kind),
                       error.number());
}

std::ostream& operator<<(std::ostream& out, const OfficialPacketError& error) {
    return out << debug_string(error);
}

// The wipe needs the storage and the current size, so it comes before retire().
void OpenedOfficialPacket::cleanse(drav_host_api::PacketCrypto& host) noexcept {
    host.cleanse_secret({plaintext_.storage(), plaintext_.size()});
    plaintext_.retire();
}

// Three magic bytes, the kind, then the sequence in big-endian order. Kind 1 with sequence 258
// gives 44 52 41 01 00 00 00 00 00 00 01 02. AEAD ciphers need a nonce that never repeats under
// one key, which holds here as long as a kind and sequence pair is not reused with that key.
std::array<std::uint8_t, 12> OfficialPacketEnvelope::nonce(std::uint8_t kind,
                                                           std::uint64_t sequence) noexcept {
    std::array<std::uint8_t, 12> out{kMagic[0], kMagic[1], kMagic[2], kind};
    for (int i = 0; i < 8; ++i)
        out[4 + i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
    return out;
}

// Layout: magic 0-3, protocol version 4, envelope version 5, kind 6, key flag 7, big-endian
// sequence 8-15, nonce 16-31, server key 32-63. Just one of the last two fields is filled; the
// other keeps its initial zeros, which decode_header insists on.
std::array<std::uint8_t, kHeaderBytes> OfficialPacketEnvelope::encode_header(
    const PacketBinding& binding, std::uint64_t sequence) noexcept {
    std::array<std::uint8_t, kHeaderBytes> header{};
    std::copy(kMagic.begin(), kMagic.end(), header.begin());
    header[4] = kProtocolVersion;
    header[5] = kEnvelopeVersion;
    header[6] = binding.kind();
    header[7] = binding.kind() == PacketBinding::ServerKey ? 1 : 0;
    for (int i = 0; i < 8; ++i)
        header[8 + i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
    if (binding.kind() == PacketBinding::ServerKey) {
        const auto key = binding.key()->bytes();
        std::copy(key.begin(), key.end(), header.begin() + 32);
    } else {
        const auto nonce_bytes = binding.nonce().to_bytes();
        std::copy(nonce_bytes.begin(), nonce_bytes.end(), header.begin() + 16);
    }
    return header;
}

// Every refusal is reported as MalformedDatagram, so the caller does not learn which field was
// wrong. The checks cover form alone; matching the expected binding is left to open.
std::expected<OfficialPacketHeader, OfficialPacketError> OfficialPacketEnvelope::decode_header(
    std::span<const std::uint8_t, kHeaderBytes> h) noexcept {
    const auto malformed = fail(OfficialPacketErrorKind::MalformedDatagram);
    if (!std::equal(kMagic.begin(), kMagic.end(), h.begin())) return malformed;
    if (h[4] != kProtocolVersion || h[5] != kEnvelopeVersion) return malformed;
    const std::uint8_t kind = h[6];
    if (kind < 1 || kind > 3) return malformed;
    // The flag repeats what the kind already says, and a header in which the two disagree is
    // refused.
    if (h[7] != (kind == 3 ? 1 : 0)) return malformed;
    std::uint64_t sequence = 0;
    for (int i = 0; i < 8; ++i)
        sequence = sequence << 8 | h[8 + i];
    // Zero is never sent: in seal's counter it means exhausted, and in the replay window a highest
    // of zero means nothing received yet.
    if (sequence == 0) return malformed;
    const auto nonce_field = h.subspan<16, 16>();
    const auto key_field = h.subspan<32, 32>();
    OfficialPacketHeader header{sequence, kind, std::nullopt, std::nullopt};
    if (kind == 3) {
        if (!all_zero(nonce_field)) return malformed;
        const auto key = X25519PublicKey::try_from_bytes(key_field);
        if (!key) return malformed;
        header.server_key = *key;
    } else {
        // The field the kind does not use must be zero, so stray bytes there cannot give one
        // meaning several encodings.
        if (all_zero(nonce_field) || !all_zero(key_field)) return malformed;
        header.handshake_nonce = drav_protocol::HandshakeNonce::from_bytes(nonce_field);
    }
    return header;
}

// A zero nonce is stopped at the sender because decode_header would refuse it anyway. Server keys
// need no test here, as X25519PublicKey::try_from_bytes already refuses zero bytes.
std::expected<void, OfficialPacketError> OfficialPacketEnvelope::validate_binding(
    const PacketBinding& binding) noexcept {
    if (binding.kind() == PacketBinding::ServerKey) return {};
    const auto bytes = binding.nonce().to_bytes();
    if (all_zero(bytes)) return fail(OfficialPacketErrorKind::ZeroNonceBinding);
    return {};
}

// Refusals for plaintext size or binding come first and leave send_sequence alone. Past them, a
// call either spends a number or reports exhaustion.
std::expected<ProtectedDatagram, OfficialPacketError> OfficialPacketEnvelope::seal(
    drav_host_api::PacketCrypto& host, std::span<const std::uint8_t, 32> key,
    std::uint64_t& send_sequence, const PacketBinding& binding,
    std::span<const std::uint8_t> plaintext) noexcept {
    if (plaintext.empty()) return fail(OfficialPacketErrorKind::EmptyPlaintext);
    if (plaintext.size() > kMaxPlaintext) return fail(OfficialPacketErrorKind::InvalidInput);
    if (auto valid = validate_binding(binding); !valid) return std::unexpected(valid.error());
    const std::uint64_t sequence = send_sequence;
    if (sequence == 0) return fail(OfficialPacketErrorKind::SendSequenceExhausted);
    // The maximum is never sent. Reaching it sets the counter to 0, which the test above then
    // refuses on each later call, so numbering cannot wrap round and repeat a nonce. The last
    // number used is UINT64_MAX - 1.
    if (sequence == UINT64_MAX) {
        send_sequence = 0;
        return fail(OfficialPacketErrorKind::SendSequenceExhausted);
    }
    // Spent before encryption: even a failed seal never hands the sequence out again.
    send_sequence = sequence + 1;

    ProtectedDatagram datagram;
    std::uint8_t* out = datagram.storage();
    const auto header = encode_header(binding, sequence);
    std::copy(header.begin(), header.end(), out);
    std::array<std::uint8_t, kTagBytes> tag{};
    // The header goes in as associated data: it travels in the clear, but changing any byte of it
    // makes the tag fail.
    const auto sealed =
        host.aead_seal(key, nonce(binding.kind(), sequence), header, plaintext,
                       std::span<std::uint8_t>(out + kHeaderBytes, plaintext.size()), tag);
    if (!sealed) {
        host.cleanse_secret(tag);
        return std::unexpected(OfficialPacketError::from_host(sealed.error()));
    }
    std::copy(tag.begin(), tag.end(), out + kHeaderBytes + plaintext.size());
    host.cleanse_secret(tag);
    // For 20 bytes of plaintext this is 64 + 20 + 16 = 100.
    datagram.set_size(kHeaderBytes + plaintext.size() + kTagBytes);
    return datagram;
}

// The caller states the binding it expects, and the window must be the one kept for this key and
// direction, since sequences are judged against it alone.
std::expected<OpenedOfficialPacket, OfficialPacketError> OfficialPacketEnvelope::open(
    drav_host_api::PacketCrypto& host, std::span<const std::uint8_t, 32> key,
    const PacketBinding& expected, std::span<const std::uint8_t> datagram,
    PacketReplayWindow& window) noexcept {
    // The lower bound also keeps the fixed-size header and tag views, and the length subtraction
    // below, within the datagram.
    if (datagram.size() < kMinDatagram || datagram.size() > kMaxDatagram)
        return fail(OfficialPacketErrorKind::MalformedDatagram);
    const auto header_bytes = datagram.first<kHeaderBytes>();
    const auto header = decode_header(header_bytes);
    if (!header) return std::unexpected(header.error());
    if (header->kind != expected.kind()) return fail(OfficialPacketErrorKind::KindMismatch);
    if (header->kind == PacketBinding::ServerKey) {
        if (header->server_key != expected.key()) return fail(OfficialPacketErrorKind::KeyMismatch);
    } else if (header->handshake_nonce != expected.nonce()) {
        return fail(OfficialPacketErrorKind::NonceMismatch);
    }
    const std::uint64_t s = header->sequence;
    // Bit n of seen stands for sequence highest - n. With highest at 100, sequence 37 is 63 back
    // and may still pass once, while 36 is 64 back and counts as a replay.
    const std::uint64_t h = window.highest;
    // Checked before decryption, so a replay costs no cipher work.
    if (h != 0 && s <= h && (h - s > 63 || (window.seen >> (h - s) & 1) != 0))
        return fail(OfficialPacketErrorKind::Replay);

    const std::size_t length = datagram.size() - kHeaderBytes - kTagBytes;
    OpenedOfficialPacket packet(*header);
    packet.storage().set_size(length);
    const auto opened = host.aead_open(
        key, nonce(header->kind, s), header_bytes, datagram.subspan(kHeaderBytes, length),
        datagram.last<kTagBytes>(), std::span<std::uint8_t>(packet.storage().storage(), length));
    // Returning here leaves the window untouched, so a forged packet with a huge sequence cannot
    // push genuine ones out of it.
    if (!opened) return std::unexpected(OfficialPacketError::from_host(opened.error()));

    // The window moves only for an authentic packet. A shift of 64 or more is undefined in
    // C++, so it is a case of its own.
    if (h == 0 || s > h) {
        const std::uint64_t ahead = s - h;
        // With highest 50, seen 0b101 and a new sequence 60, the old marks move up by 10 and bit 0
        // is set for 60. A jump of 64 or more leaves no old mark in range, so just the new one
        // remains.
        window.seen = (h == 0 || ahead >= 64) ? 1 : (window.seen << ahead) | 1;
        window.highest = s;
    } else if (h - s <= 63 && (window.seen >> (h - s) & 1) == 0) {
        window.seen |= std::uint64_t{1} << (h - s);
    } else {
        packet.cleanse(host);
        return fail(OfficialPacketErrorKind::Replay);
    }
    return packet;
}

// Applies the length and header checks of open but has no key, so the returned fields are
// unauthenticated claims.
std::optional<OfficialPacketHeader> OfficialPacketEnvelope::peek(
    std::span<const std::uint8_t> datagram) noexcept {
    if (datagram.size() < kMinDatagram || datagram.size() > kMaxDatagram) return std::nullopt;
    const auto header = decode_header(datagram.first<kHeaderBytes>());
    if (!header) return std::nullopt;
    return *header;
}

// Needs only the magic and 64 bytes, so a datagram of 64 to 80 bytes passes here and is still
// refused by peek.
bool OfficialPacketEnvelope::is_official(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= kHeaderBytes && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

}  // namespace drav_session::official_packet
