// Fuzzes the official client's intake within a session: every run first establishes one from
// the establishing packet of the "session" seed (sealed by tools/oracles/official_session.py for
// the client's fixed keys and the nonce the seeded random source gives), checks that the session
// stands, and only then queues the input's records, each a 16-bit big-endian length and that many
// bytes, from the server's own endpoint. The update never fails for anything a datagram holds and
// the queue never holds more than 256 events; the first run replays the rest of the "session"
// seed and fails unless the session forwards its replication.

#include "drav_client_network/official_client.h"
#include "drav_test/fuzz_check.h"
#include "fake_datagram_transport.h"
#include "intake_records.h"
#include "openssl_packet_crypto.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

namespace {

struct NullLog : drav_host_api::LogSink {
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord&) noexcept override {
        return {};
    }
};

// The seed's first record: the server's establishing packet.
const std::vector<std::uint8_t>& establishing_packet() {
    static const std::vector<std::uint8_t> packet = [] {
        const auto seed = drav_client_network_fuzz::read_file(DRAV_INTAKE_FORWARDING_SEED);
        auto all = drav_client_network_fuzz::records(seed.data(), seed.size());
        return all.empty() ? std::vector<std::uint8_t>{} : all.front();
    }();
    return packet;
}

// The replication events the session forwarded after taking `data`.
std::size_t take_input(const std::uint8_t* data, std::size_t size) {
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
    const auto server = drav_lan_test::endpoint("127.0.0.1", 47090);
    transport.confirm_peer(server, server);
    crypto.inject_private_key(kClientPrivate);
    auto client = drav_client_network::OfficialRenderedClient::try_new(
        host, {.server = server,
               .player_name = *drav_protocol::RequestedSession::try_new("fuzz"),
               .join_ticket = "fuzz-ticket-0123456789abcdefghijklmnopqrstuvwxyz",
               .packet_key = kPacketKey,
               .quick_play_attempt = std::nullopt,
               .ship_catalogue = std::nullopt});
    DRAV_FUZZ_CHECK(client.has_value());
    drav_client_network::RenderedNetworkEventQueue events;

    // Establishment first: the handshake goes out, the establishing packet answers it.
    DRAV_FUZZ_CHECK(!establishing_packet().empty());
    transport.queue_datagram(server, establishing_packet());
    for (int frame = 0; frame < 3 && !client->session(); ++frame)
        DRAV_FUZZ_CHECK(client->update(host, events, {}, 0.5f).has_value());
    DRAV_FUZZ_CHECK(client->session().has_value());
    while (events.pop()) {
    }
    (void)transport.take_sent();

    for (const auto& datagram : drav_client_network_fuzz::records(data, size))
        if (!datagram.empty()) transport.queue_datagram(server, datagram);
    for (int frame = 0; frame < 4; ++frame) {
        const auto updated = client->update(host, events, {}, 0.5f);
        DRAV_FUZZ_CHECK(updated.has_value());
        DRAV_FUZZ_CHECK(events.size() <= drav_client_network::RenderedNetworkEventQueue::kCapacity);
    }
    return drav_client_network_fuzz::take_replication(events);
}

bool seed_forwards() {
    // The seed's records after the establishing one, as a session hears them.
    const auto seed = drav_client_network_fuzz::read_file(DRAV_INTAKE_FORWARDING_SEED);
    const auto all = drav_client_network_fuzz::records(seed.data(), seed.size());
    std::vector<std::uint8_t> rest;
    for (std::size_t i = 1; i < all.size(); ++i) {
        rest.push_back(static_cast<std::uint8_t>(all[i].size() >> 8));
        rest.push_back(static_cast<std::uint8_t>(all[i].size()));
        rest.insert(rest.end(), all[i].begin(), all[i].end());
    }
    return !rest.empty() && take_input(rest.data(), rest.size()) > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool forwards = seed_forwards();
    DRAV_FUZZ_CHECK(forwards);
    (void)take_input(data, size);
    return 0;
}
