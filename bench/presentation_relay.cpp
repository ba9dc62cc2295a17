// One frame of the presentation relay while a match runs at full occupancy: the relay accepts a
// whole publication of one server tick (24 ships in four chunks, 196 projectiles, eight
// projectile events, four eliminations and the strategic document in its slices) and samples the
// frame's world and sound.
//
// The strategic document is one the hosted server published three minutes into a 12 v 12 bot
// match (tests/data/late_match_strategic.cbor of the game product, kept by hosted_relay_test.cpp):
// operating turrets with their targets and two wrecks. Each frame it goes through the whole
// admission and moves the checkpoint.
//
// Counters: allocations per frame, counted by a replaced operator new around the frame alone,
// the messages refused (0) and the strategic states admitted per frame (1).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "drav_game_product/presentation_relay.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_test/alloc_counter.h"
#include "publication_fixture.h"

namespace {

using drav_reception_fixture::Publication;
using drav_reception_fixture::PublicationWriter;
using drav_test::CountAllocations;

constexpr std::size_t kFrames = 600;
constexpr float kFrameSeconds = 1.0f / 60.0f;

drav_protocol::StrategicState late_match_state() {
    std::FILE* file = std::fopen(DRAV_LATE_MATCH_STATE, "rb");
    if (file == nullptr) std::abort();
    std::vector<std::uint8_t> bytes(8192);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    auto state = drav_protocol::StrategicStateCodec::decode(bytes);
    if (!state) std::abort();
    return std::move(*state);
}

// Successive publications, three ticks apart as the server publishes at 20 Hz of a 60 Hz tick.
const std::vector<Publication>& publications() {
    static const std::vector<Publication> all = [] {
        PublicationWriter writer(late_match_state());
        std::vector<Publication> out;
        for (std::uint64_t i = 0; i < kFrames; ++i)
            out.push_back(writer.at(6000 + 3 * i));
        return out;
    }();
    return all;
}

// The publications' configuration, offering the arena the strategic document describes, so that
// the strategic states pass the identity check.
drav_protocol::ServerConfig configuration() {
    auto offer = drav_protocol::samples::full_offer().fields();
    offer.gameplay = late_match_state().match().arena_gameplay;
    offer.transfer_policy = drav_protocol::MapTransferPolicy::Preinstalled;
    offer.package_bytes = 0;
    offer.content_port = 0;
    offer.package_digest.reset();
    auto fields = drav_reception_fixture::publication_config().fields();
    auto made = drav_protocol::MapOffer::try_new(offer);
    if (!made) std::abort();
    fields.map_offer = *made;
    auto config = drav_protocol::ServerConfig::try_new(fields);
    if (!config) std::abort();
    return *config;
}

void BM_RelayFrameWithAFullPublication(benchmark::State& state) {
    const auto& all = publications();
    const auto config = configuration();
    auto relay = std::make_unique<drav_game_product::RenderedPresentationRelay>();
    std::size_t next = 0;
    double time = 100.0;
    std::size_t allocations = 0, refused = 0, admitted = 0;
    for (auto _ : state) {
        if (next == 0) {
            // A new match: the relay starts over and takes the configuration again.
            state.PauseTiming();
            relay->reset();
            if (relay->accept_configuration(config) !=
                drav_game_product::RelayConfigurationOutcome::NewEpoch)
                std::abort();
            state.ResumeTiming();
        }
        const Publication& publication = all[next];
        next = (next + 1) % all.size();
        time += kFrameSeconds;
        CountAllocations counter;
        const auto before = relay->checkpoint();
        for (const auto& message : publication.messages) {
            if (!relay->accept_replication(message)) ++refused;
        }
        if (relay->checkpoint() != before) ++admitted;
        const auto sampled = relay->sample_world(nullptr, time, kFrameSeconds, false, false);
        benchmark::DoNotOptimize(sampled);
        allocations += counter.count();
        // The world presentation drains the relay's queues every frame.
        state.PauseTiming();
        while (relay->elimination_feed().pop_front()) {
        }
        while (relay->elimination_effects().pop_front()) {
        }
        while (relay->presentation_effects().pop_front()) {
        }
        state.ResumeTiming();
    }
    state.counters["allocationsPerFrame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["refusedMessages"] = static_cast<double>(refused);
    state.counters["admittedPerFrame"] =
        benchmark::Counter(static_cast<double>(admitted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RelayFrameWithAFullPublication)->Unit(benchmark::kMicrosecond);

}  // namespace
