// One LAN client update that reads 256 queued replication datagrams from its server (world,
// projectile, event, elimination and strategic messages of successive publications at full
// occupancy), checks each with its gate receiver and forwards it to the event queue.
//
// Counters: events forwarded per update and allocations per forwarded event, counted by a
// replaced operator new around the update alone (each forwarded event owns one copy).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "drav_client_network/trusted_client.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_test/alloc_counter.h"
#include "fake_datagram_transport.h"
#include "publication_fixture.h"

namespace {

using namespace drav_client_network;
using namespace drav_reception_fixture;
using drav_test::CountAllocations;

constexpr std::size_t kDatagramsPerUpdate = 256;

// The messages of successive publications, in the order a server sends them.
const std::vector<std::vector<std::uint8_t>>& stream() {
    static const std::vector<std::vector<std::uint8_t>> all = [] {
        PublicationWriter writer;
        std::vector<std::vector<std::uint8_t>> out;
        for (std::uint64_t tick = 3000; out.size() < 64 * kDatagramsPerUpdate; tick += 3)
            for (auto& message : writer.at(tick).messages)
                out.push_back(std::move(message));
        return out;
    }();
    return all;
}

void BM_LanUpdateReading256ReplicationDatagrams(benchmark::State& state) {
    drav_lan_test::FakeDatagramTransport transport;
    const auto server = drav_lan_test::endpoint("127.0.0.1", 47071);
    transport.confirm_peer(server, server);
    auto client = TrustedRenderedClient::try_new(
        transport, server, *drav_protocol::RequestedSession::try_new("bench"), std::nullopt);
    RenderedNetworkEventQueue events;
    const auto& messages = stream();
    std::size_t next = 0;
    std::size_t forwarded = 0, allocations = 0;

    auto join = [&] {
        auto fields = publication_config().fields();
        fields.handshake_nonce = client->handshake_nonce();
        fields.sequence = drav_protocol::MessageSequence::first();
        const auto config = drav_protocol::ServerConfigPacketCodec::encode(
            *drav_protocol::ServerConfig::try_new(fields));
        transport.queue_datagram(server, config->as_bytes());
        (void)client->update(transport, events, {}, 0.0f);
        events.clear();
    };
    join();
    for (auto _ : state) {
        state.PauseTiming();
        if (next + kDatagramsPerUpdate > messages.size()) {
            // A new session, so that the sequences start over.
            client = TrustedRenderedClient::try_new(
                transport, server, *drav_protocol::RequestedSession::try_new("bench"),
                std::nullopt);
            join();
            next = 0;
        }
        for (std::size_t i = 0; i < kDatagramsPerUpdate; ++i)
            transport.queue_datagram(server, messages[next + i]);
        next += kDatagramsPerUpdate;
        (void)transport.take_sent();
        state.ResumeTiming();
        {
            CountAllocations counter;
            const auto updated = client->update(transport, events, {}, 0.001f);
            benchmark::DoNotOptimize(updated);
            allocations += counter.count();
        }
        state.PauseTiming();
        forwarded += events.size();
        events.clear();
        state.ResumeTiming();
    }
    state.counters["forwardedPerUpdate"] =
        benchmark::Counter(static_cast<double>(forwarded), benchmark::Counter::kAvgIterations);
    state.counters["allocationsPerForwardedEvent"] =
        forwarded == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(forwarded);
}
BENCHMARK(BM_LanUpdateReading256ReplicationDatagrams)->Unit(benchmark::kMicrosecond);

}  // namespace
