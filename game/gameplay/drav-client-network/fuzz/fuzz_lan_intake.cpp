// Fuzzes the LAN client's intake with datagrams from its server's own endpoint: the input is a
// series of records, each a 16-bit big-endian length and that many bytes, queued in order and
// taken by updates of the client. A handshake nonce written as 32 "f" characters in a record is
// replaced by the client's own, so that seeds captured from the Python peer reach a session.
// The update never fails for anything a datagram holds, and the queue never holds more than
// 256 events. The scripted transport confirms the server's endpoint as the server; the first
// run replays the "session" seed and fails unless it forwards replication events, so that a
// transport which stops confirming the server cannot leave the target testing nothing.

#include "drav_client_network/trusted_client.h"
#include "drav_test/fuzz_check.h"
#include "fake_datagram_transport.h"
#include "intake_records.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

namespace {

// The replication events the client forwarded after taking `data`.
std::size_t take_input(const std::uint8_t* data, std::size_t size) {
    drav_lan_test::FakeDatagramTransport transport;
    const auto server = drav_lan_test::endpoint("127.0.0.1", 47071);
    transport.confirm_peer(server, server);
    auto client = drav_client_network::TrustedRenderedClient::try_new(
        transport, server, *drav_protocol::RequestedSession::try_new("fuzz"), std::nullopt);
    DRAV_FUZZ_CHECK(client.has_value());
    drav_client_network::RenderedNetworkEventQueue events;
    return drav_client_network_fuzz::deliver(
        transport, server, data, size, events,
        [&](std::vector<std::uint8_t>& datagram) {
            drav_client_network_fuzz::put_nonce(datagram, client->handshake_nonce().as_str());
        },
        [&](drav_client_network::RenderedNetworkEventQueue& queue) {
            return client->update(transport, queue, {}, 0.25f).has_value();
        });
}

bool seed_forwards() {
    const auto seed = drav_client_network_fuzz::read_file(DRAV_INTAKE_FORWARDING_SEED);
    return !seed.empty() && take_input(seed.data(), seed.size()) > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool forwards = seed_forwards();
    DRAV_FUZZ_CHECK(forwards);
    (void)take_input(data, size);
    return 0;
}
