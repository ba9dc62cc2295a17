// Fuzzes the official client's intake, before and within a session, with datagrams from its
// server's own endpoint: the input is a series of records, each a 16-bit big-endian length and that
// many bytes, queued in order and taken by updates of one client whose keys are fixed (an injected
// X25519 key, the scripted transport's seeded random source). Address challenges, establishing
// packets and session resets that fail a check are dropped; the update never fails for anything
// a datagram holds and the queue never holds more than 256 events. The scripted transport
// confirms the server's endpoint as the server; the first run replays the "session" seed (an
// establishing packet and replication messages sealed by tools/oracles/official_session.py for
// these keys and the nonce the seeded random source gives) and fails unless it forwards replication
// events, so that a transport which stops confirming the server cannot leave the target testing
// nothing.

#include "intake_records.h"
#include "official_fuzz_client.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The replication events the client forwarded after taking `data`.
std::size_t take_input(const std::uint8_t* data, std::size_t size) {
    drav_client_network_fuzz::OfficialFuzzClient fuzz;
    drav_client_network::RenderedNetworkEventQueue events;
    return drav_client_network_fuzz::deliver(
        fuzz.transport, fuzz.server, data, size, events, [](std::vector<std::uint8_t>&) {},
        [&](drav_client_network::RenderedNetworkEventQueue& queue) { return fuzz.update(queue); });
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
