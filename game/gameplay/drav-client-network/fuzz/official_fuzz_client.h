#pragma once
// The official client both official intake targets drive: fixed keys (an injected X25519 key,
// the scripted transport's seeded random source), its server at 127.0.0.1:47090 confirmed by the
// transport, and a log that keeps nothing.

// Heavy includes: holds the official client and its fake host services by value

#include "drav_client_network/official_client.h"
#include "drav_test/fuzz_check.h"
#include "fake_datagram_transport.h"
#include "openssl_packet_crypto.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

namespace drav_client_network_fuzz {

struct NullLog : drav_host_api::LogSink {
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord&) noexcept override {
        return {};
    }
};

struct OfficialFuzzClient {
    static constexpr std::array<std::uint8_t, 32> kPacketKey = {
        1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    static constexpr std::array<std::uint8_t, 32> kClientPrivate = {
        0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
        0x9b, 0x9c, 0x9d, 0x9e, 0x9f, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5,
        0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};

    drav_lan_test::FakeDatagramTransport transport;
    drav_session_test::OpenSslPacketCrypto crypto;
    NullLog log;
    const drav_client_network::ClientNetworkServices host{transport, crypto, log};
    const drav_host_api::NetworkEndpoint server = drav_lan_test::endpoint("127.0.0.1", 47090);
    std::expected<drav_client_network::OfficialRenderedClient,
                  drav_client_network::OfficialClientError>
        client;

    OfficialFuzzClient() : client(make_client()) { DRAV_FUZZ_CHECK(client.has_value()); }

    // One frame of half a second; true when the update succeeded.
    bool update(drav_client_network::RenderedNetworkEventQueue& events) {
        return client->update(host, events, {}, 0.5f).has_value();
    }

  private:
    std::expected<drav_client_network::OfficialRenderedClient,
                  drav_client_network::OfficialClientError>
    make_client() {
        transport.confirm_peer(server, server);
        crypto.inject_private_key(kClientPrivate);
        return drav_client_network::OfficialRenderedClient::try_new(
            host, {.server = server,
                   .player_name = *drav_protocol::RequestedSession::try_new("fuzz"),
                   .join_ticket = "fuzz-ticket-0123456789abcdefghijklmnopqrstuvwxyz",
                   .packet_key = kPacketKey,
                   .quick_play_attempt = std::nullopt,
                   .ship_catalogue = std::nullopt});
    }
};

}  // namespace drav_client_network_fuzz
