// Fuzzes the official client's intake within a session: every run first establishes one from
// the establishing packet of the "session" seed (sealed by tools/oracles/official_session.py for
// the client's fixed keys and the nonce the seeded random source gives), checks that the session
// stands, and only then queues the input's records, each a 16-bit big-endian length and that many
// bytes, from the server's own endpoint. The update never fails for anything a datagram holds and
// the queue never holds more than 256 events; the first run replays the rest of the "session"
// seed and fails unless the session forwards its replication.

#include "drav_client_network/network_event.h"
#include "intake_records.h"
#include "official_fuzz_client.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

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
    drav_client_network_fuzz::OfficialFuzzClient fuzz;
    drav_client_network::RenderedNetworkEventQueue events;

    // Establishment first: the handshake goes out, the establishing packet answers it.
    DRAV_FUZZ_CHECK(!establishing_packet().empty());
    fuzz.transport.queue_datagram(fuzz.server, establishing_packet());
    for (int frame = 0; frame < 3 && !fuzz.client->session(); ++frame)
        DRAV_FUZZ_CHECK(fuzz.update(events));
    DRAV_FUZZ_CHECK(fuzz.client->session().has_value());
    while (events.pop()) {
    }
    (void)fuzz.transport.take_sent();

    return drav_client_network_fuzz::deliver(
        fuzz.transport, fuzz.server, data, size, events, [](std::vector<std::uint8_t>&) {},
        [&](drav_client_network::RenderedNetworkEventQueue& queue) { return fuzz.update(queue); });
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
