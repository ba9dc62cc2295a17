// Fuzzes the official envelope's open and peek with untrusted datagrams, and checks that any
// plaintext seals into a datagram that opens back to it.

#include "drav_session/official_packet.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "drav_test/fuzz_check.h"
#include "standin_crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace drav_session;
    const std::span<const std::uint8_t> bytes(data, size);
    drav_session_test::StandInPacketCrypto host;
    std::array<std::uint8_t, 32> key{};
    key.fill(0x24);
    const auto nonce = *drav_protocol::HandshakeNonce::try_new("0123456789abcdef0123456789abcdef");

    const auto header = OfficialPacketEnvelope::peek(bytes);
    if (header) {
        DRAV_FUZZ_CHECK(size >= 81 && size <= 1200);
        DRAV_FUZZ_CHECK(OfficialPacketEnvelope::is_official(bytes));
        DRAV_FUZZ_CHECK(header->sequence != 0);
        DRAV_FUZZ_CHECK(header->handshake_nonce.has_value() != header->server_key.has_value());
    }
    // Open against the binding the header names, so the checks reach the cipher and the window.
    PacketReplayWindow window{100, 0x5555};
    const auto binding = header && header->server_key
                             ? PacketBinding::server_key(*header->server_key)
                             : PacketBinding::server_nonce(header && header->handshake_nonce
                                                               ? *header->handshake_nonce
                                                               : nonce);
    const PacketReplayWindow before = window;
    const auto opened = OfficialPacketEnvelope::open(host, key, binding, bytes, window);
    if (!opened) {
        DRAV_FUZZ_CHECK(window.highest == before.highest && window.seen == before.seen);
    } else {
        DRAV_FUZZ_CHECK(opened->plaintext().size() + 80 == size);
    }

    // Seal the input as a plaintext and open it again.
    std::uint64_t sequence = 1 + (size % 1000);
    const auto sealed = OfficialPacketEnvelope::seal(host, key, sequence,
                                                     PacketBinding::client_nonce(nonce), bytes);
    if (size == 0 || size > 1120) {
        DRAV_FUZZ_CHECK(!sealed);
        return 0;
    }
    DRAV_FUZZ_CHECK(sealed && sealed->size() == size + 80);
    PacketReplayWindow fresh;
    const auto back = OfficialPacketEnvelope::open(host, key, PacketBinding::client_nonce(nonce),
                                                   sealed->as_bytes(), fresh);
    DRAV_FUZZ_CHECK(back && back->plaintext().size() == size);
    for (std::size_t i = 0; i < size; ++i)
        DRAV_FUZZ_CHECK(back->plaintext()[i] == data[i]);
    return 0;
}
