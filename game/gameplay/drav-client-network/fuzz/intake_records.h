#pragma once
// What the client intake fuzz targets share: an input read as records (each a 16-bit big-endian
// length and that many bytes, the last one cut short by the input's end), the seed file, the
// placeholder nonce of captured seeds, the replication events a client forwarded, and the round
// every target ends with: the input's records queued from the server and four updates.

#include "drav_client_network/event_queue.h"
#include "drav_test/fuzz_check.h"
#include "fake_datagram_transport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace drav_client_network_fuzz {

inline std::vector<std::vector<std::uint8_t>> records(const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<std::uint8_t>> out;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        at += 2;
        const std::size_t take = std::min(length, size - at);
        out.emplace_back(data + at, data + at + take);
        at += take;
    }
    return out;
}

inline std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A handshake nonce written as 32 "f" characters becomes the client's own, so that seeds
// captured from the Python peers reach a session.
inline void put_nonce(std::vector<std::uint8_t>& datagram, std::string_view nonce) {
    constexpr std::string_view kPlaceholder = "ffffffffffffffffffffffffffffffff";
    const std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
    if (const auto found = text.find(kPlaceholder); found != std::string_view::npos)
        std::copy(nonce.begin(), nonce.end(), datagram.begin() + static_cast<long>(found));
}

// Empties the queue; the replication events it held.
std::size_t take_replication(drav_client_network::RenderedNetworkEventQueue& events);

// Queues every record of the input as a datagram from the server (after prepare, which may
// rewrite it; an empty one is dropped), then runs four updates: each must succeed and leave the
// queue within its capacity. The replication events forwarded, the queue emptied.
template <class Endpoint, class Prepare, class Update>
std::size_t deliver(drav_lan_test::FakeDatagramTransport& transport, const Endpoint& server,
                    const std::uint8_t* data, std::size_t size,
                    drav_client_network::RenderedNetworkEventQueue& events, Prepare prepare,
                    Update update) {
    for (auto& datagram : records(data, size)) {
        prepare(datagram);
        if (!datagram.empty()) transport.queue_datagram(server, datagram);
    }
    for (int frame = 0; frame < 4; ++frame) {
        DRAV_FUZZ_CHECK(update(events));
        DRAV_FUZZ_CHECK(events.size() <= drav_client_network::RenderedNetworkEventQueue::kCapacity);
    }
    return take_replication(events);
}

}  // namespace drav_client_network_fuzz
