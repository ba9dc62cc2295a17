// One hostile datagram into a LAN server with one admitted session: the first byte picks the
// source (0 the session's own endpoint, otherwise a made-up one), the rest is the datagram.
// Whatever arrives, the update succeeds and the books balance.

#include "drav_runtime/runtime.h"
#include "drav_server/trusted_lan/server.h"
#include "drav_test/fuzz_check.h"
#include "fake_datagram_transport.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

using namespace drav_server::trusted_lan;

// Builds the same offer from constants on each call, so the digests in the map status below equal
// those of the offer given to the server policy. Each try_new result is dereferenced unchecked, so
// a changed literal must still satisfy its type's rules.
drav_protocol::MapOffer offer() {
    const drav_protocol::MapCompatibility compatibility{
        *drav_protocol::Sha256Digest::try_new(std::string(64, 'd')),
        1,
        1,
        *drav_protocol::ProtocolText<128>::try_new("c"),
        *drav_protocol::ProtocolText<128>::try_new("r"),
        *drav_protocol::ProtocolText<128>::try_new("g")};
    return *drav_protocol::MapOffer::try_new(
        {*drav_protocol::Sha256Digest::try_new(std::string(64, 'a')),
         *drav_protocol::Sha256Digest::try_new(std::string(64, 'b')), 0, compatibility, 0,
         *drav_protocol::ProtocolText<128>::try_new("rift-crucible"),
         drav_protocol::MapTransferPolicy::Preinstalled, std::nullopt});
}

// Built once: arena preparation is far slower than one update.
drav_runtime::DravRuntime& shared_runtime() {
    // Shared by all inputs of the process, so any state an update leaves in the runtime carries
    // over to the next input, while the clock, transport, physics and server are new each time.
    static drav_runtime::DravRuntime runtime =
        drav_runtime_test::server_runtime("rift-crucible", 2);
    return runtime;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no selector: data[0] would read past the input and size - 1
    // would wrap around.
    if (size == 0) return 0;
    auto& runtime = shared_runtime();
    drav_lan_test::FakeClock clock;
    drav_lan_test::FakeDatagramTransport transport;
    drav_lan_test::RecordingLogSink log;
    drav_runtime_test::RecordingPhysicsWorld physics(16);
    const TrustedLanHost host{clock, transport, log, physics};
    const auto policy = drav_server::ServerConfigurationPolicy::try_local("fuzz", 2, offer());
    auto server = TrustedLanServerRuntime::try_new(transport, *policy, 47070);
    DRAV_FUZZ_CHECK(server.has_value());

    const auto session_endpoint = drav_lan_test::endpoint("127.0.0.2", 40002);
    drav_protocol::TrustedHandshake handshake{
        drav_protocol::HandshakeNonce{},
        19,
        drav_protocol::MessageSequence::first(),
        *drav_protocol::ProtocolText<64>::try_new("drav-alpha-0.1.7-p18"),
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt};
    (void)server->limiter.admit(session_endpoint, clock.now());
    // Has to precede the map status, because the session read from sessions.back() exists only
    // once the handshake is accepted.
    DRAV_FUZZ_CHECK(server->handle_handshake(host, session_endpoint, handshake).has_value());
    const auto& s = server->sessions.back();
    // Carries the id and token the server gave this session, and sequence 2 because the handshake
    // already used the first one.
    const drav_protocol::ClientControlPacket status{drav_protocol::ClientControlPacket::MapStatus{
        {*drav_protocol::MessageSequence::try_new(2), s.client_id, s.session_token},
        offer().fields().gameplay,
        offer().fields().artifact,
        drav_protocol::MapStatusKind::Verified,
        drav_protocol::MapStatusReason::None}};
    DRAV_FUZZ_CHECK(server->handle_control(host, runtime, session_endpoint, status).has_value());

    const std::uint8_t selector = data[0];
    // Selectors 1 to 255 become the last part of the address, so 7 ends it in .7; the port, 50000
    // against 40002, also keeps these sources distinct from the session's endpoint.
    const auto source = selector == 0
                            ? session_endpoint
                            : drav_lan_test::endpoint("127.0.1." + std::to_string(selector), 50000);
    // A one-byte input queues an empty datagram, since the span then has length 0.
    transport.queue_datagram(source, std::span(data + 1, size - 1));
    const auto updated = server->update_with_rotation(host, runtime, 0.0f);
    DRAV_FUZZ_CHECK(updated.has_value());
    // Sessions and leases are bounded as a sum, so a client moving from one to the other cannot
    // hide growth.
    DRAV_FUZZ_CHECK(server->sessions.size() + server->leases.size() <= 24);
    const auto& st = server->statistics;
    // Each received datagram must be counted once, as admitted or refused: one received allows 1 +
    // 0 or 0 + 1, while counting it in both or neither stops the run.
    DRAV_FUZZ_CHECK(st.datagrams_received == st.datagrams_admitted + st.datagrams_refused);
    return 0;
}
