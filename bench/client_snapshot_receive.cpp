// The client's side of one session's full publication (24 busy ships in four chunks, 196
// projectiles in 11 frames, 8 projectile events, 4 eliminations and the strategic document's
// slices), each message decoded once and accepted first by the connection's gate receiver and then
// by the presentation relay's receiver, each against its own window, as a real client does: the
// gate forwards what it admitted, the strategic slices with what its assembler made of them, so
// that the relay takes the document the gate assembled and decoded. The relay then drains its
// events and eliminations. Publications of successive ticks are encoded
// beforehand; after the prepared set the receivers and windows start over.
//
// Also the interpolator's sample over eight buffered frames of 24 ships.
//
// Counters: messages per publication and the allocations counted by a replaced operator new,
// which must read 0.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "drav_client_network/snapshot_receiver.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_session/sequence.h"
#include "drav_test/alloc_counter.h"
#include "publication_fixture.h"

namespace {

using namespace drav_client_network;
using namespace drav_reception_fixture;
using drav_test::CountAllocations;

constexpr std::size_t kPublications = 128;

const std::vector<Publication>& publications() {
    static const std::vector<Publication> all = [] {
        PublicationWriter writer;
        std::vector<Publication> out;
        for (std::size_t i = 0; i < kPublications; ++i)
            out.push_back(writer.at(3000 + 3 * i));
        return out;
    }();
    return all;
}

void BM_ReceiveOneSessionPublication(benchmark::State& state) {
    const auto& all = publications();
    const auto config = publication_config();
    auto gate = std::make_unique<OfficialSnapshotReceiver>();
    auto relay = std::make_unique<OfficialSnapshotReceiver>();
    drav_session::InboundSequenceWindow gate_window, relay_window;
    std::size_t next = 0, refused = 0, drained = 0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        CountAllocations counter;
        if (next == all.size()) {
            next = 0;
            gate->reset();
            relay->reset();
            gate_window = {};
            relay_window = {};
        }
        for (const auto& bytes : all[next].messages) {
            const auto message = drav_protocol::decode_server_replication(bytes);
            if (!message) {
                ++refused;
                continue;
            }
            const auto gated = gate->accept_trusted(*message, config, gate_window);
            if (!gated) {
                ++refused;
                continue;
            }
            while (gate->take_projectile_event()) {
            }
            while (gate->take_elimination()) {
            }
            const auto assembled = gate->assembled_chunk(*gated);
            const auto taken =
                assembled ? relay->accept_trusted(*message, *assembled, config, relay_window)
                          : relay->accept_trusted(*message, config, relay_window);
            if (!taken) ++refused;
        }
        while (auto event = relay->take_projectile_event()) {
            benchmark::DoNotOptimize(event);
            ++drained;
        }
        while (auto elimination = relay->take_elimination()) {
            benchmark::DoNotOptimize(elimination);
            ++drained;
        }
        benchmark::DoNotOptimize(relay->latest_world_frame());
        ++next;
        allocations += counter.count();
    }
    state.counters["messages"] = static_cast<double>(all[0].messages.size());
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["drained"] =
        benchmark::Counter(static_cast<double>(drained), benchmark::Counter::kAvgIterations);
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_ReceiveOneSessionPublication)->Unit(benchmark::kMicrosecond);

void BM_InterpolatorSample(benchmark::State& state) {
    std::vector<drav_protocol::WorldFrame> frames;
    for (std::uint64_t tick = 300; tick < 300 + 8 * 3; tick += 3)
        frames.push_back(samples::busy_world_frame(24, static_cast<std::int64_t>(tick)));
    auto interpolator = std::make_unique<WorldFrameInterpolator>(6);
    const auto restart = [&] {
        interpolator->reset();
        for (const auto& frame : frames)
            interpolator->offer(frame);
        interpolator->sample(1.0f / 60.0f);
    };
    restart();
    std::size_t allocations = 0;
    int n = 0;
    for (auto _ : state) {
        // Keeps the clock between frames: every 50 samples of 0.1 tick it starts over.
        if (++n % 50 == 0) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        CountAllocations counter;
        auto frame = interpolator->sample(1.0f / 600.0f);
        benchmark::DoNotOptimize(frame);
        allocations += counter.count();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["ships"] = 24;
}
BENCHMARK(BM_InterpolatorSample);

}  // namespace
