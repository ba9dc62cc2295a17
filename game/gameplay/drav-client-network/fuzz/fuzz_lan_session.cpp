// Fuzzes the LAN client's intake within a session: every run first establishes one (the
// client's handshake is answered with a configuration echoing its nonce, under the session token
// the seeds carry), checks that the session stands, and only then queues the input's records,
// each a 16-bit big-endian length and that many bytes, from the server's own endpoint. A
// handshake nonce written as 32 "f" characters in a record is replaced by the client's own. The
// update never fails for anything a datagram holds, and the queue never holds more than 256
// events; the first run replays the "session" seed and fails unless the session forwards its
// replication.

#include "drav_client_network/network_event.h"
#include "drav_client_network/trusted_client.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/trusted_handshake_codec.h"
#include "drav_test/fuzz_check.h"
#include "fake_datagram_transport.h"
#include "intake_records.h"
#include "samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kSessionToken = "0123456789abcdef0123456789abcdef";

// The replication events the session forwarded after taking `data`.
std::size_t take_input(const std::uint8_t* data, std::size_t size) {
    drav_lan_test::FakeDatagramTransport transport;
    const auto server = drav_lan_test::endpoint("127.0.0.1", 47071);
    transport.confirm_peer(server, server);
    auto client = drav_client_network::TrustedRenderedClient::try_new(
        transport, server, *drav_protocol::RequestedSession::try_new("fuzz"), std::nullopt);
    DRAV_FUZZ_CHECK(client.has_value());
    drav_client_network::RenderedNetworkEventQueue events;

    // Establishment: the handshake goes out, its configuration comes back.
    DRAV_FUZZ_CHECK(client->update(transport, events, {}, 0.25f).has_value());
    bool handshake_sent = false;
    for (const auto& sent : transport.take_sent())
        handshake_sent =
            handshake_sent ||
            drav_protocol::TrustedHandshakePacketCodec::decode(sent.payload).has_value();
    DRAV_FUZZ_CHECK(handshake_sent);
    auto fields =
        drav_protocol::samples::server_config(drav_protocol::samples::Form::Minimal).fields();
    fields.sequence = drav_protocol::MessageSequence::first();
    fields.handshake_nonce = client->handshake_nonce();
    fields.session_token = *drav_protocol::SessionToken::try_new(kSessionToken);
    const auto config = drav_protocol::ServerConfig::try_new(fields);
    DRAV_FUZZ_CHECK(config.has_value());
    const auto encoded = drav_protocol::ServerConfigPacketCodec::encode(*config);
    DRAV_FUZZ_CHECK(encoded.has_value());
    transport.queue_datagram(server, encoded->as_bytes());
    DRAV_FUZZ_CHECK(client->update(transport, events, {}, 0.25f).has_value());
    DRAV_FUZZ_CHECK(client->session().has_value());
    while (events.pop()) {
    }
    (void)transport.take_sent();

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
