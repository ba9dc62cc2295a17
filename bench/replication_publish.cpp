// One snapshot publication of the hosted server for 23 LAN sessions at full occupancy: the
// runtime mapping of 24 ships and 196 projectiles, the projectile event stream observing a busy
// tick's launches, impacts and detonations and cutting its frame, the strategic mapping of a
// hosted match (the largest packaged arena, rift-crucible, with twelve a side and 36
// deployables) encoded as the tick's strategic state, the owners' personal copies, then the
// per-session encoding of replication_codec's loop (replication_publication.h) with the
// fall-back to chunks of six. Also the server-side parts alone.
//
// No packaged arena reaches the strategic state's 32 sockets and 48 edges, so the strategic
// document is smaller than the protocol sample's.
//
// Counters: bytes, messages and refusals per tick, and the allocations counted by a replaced
// operator new, which must read 0.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>

#include "drav_runtime/runtime.h"
#include "drav_server/projectile_event_stream.h"
#include "drav_server/runtime_snapshot_mapping.h"
#include "drav_server/strategic_snapshot_mapping.h"
#include "drav_test/alloc_counter.h"
#include "full_occupancy.h"
#include "replication_publication.h"
#include "replication_samples.h"
#include "runtime_fixtures.h"

namespace {

using namespace drav_protocol;
using drav_server::MappedRuntimeSnapshot;
using drav_server::MappedStrategicSnapshot;
using drav_server::OfficialProjectileEventStream;
using drav_server::OwnerMotionSample;
using drav_server::StrategicSnapshotMapper;
using drav_test::CountAllocations;
using replication_bench::Session;
using replication_bench::SharedFrames;
using replication_bench::TickTotals;

constexpr std::size_t kSessions = 23;
constexpr std::int64_t kArenaEpoch = 4;

struct Publication {
    std::uint64_t tick = 108000;
    drav_runtime::RuntimeReplicationSnapshot capture = drav_server_test::full_capture(tick);
    drav_server_test::WeaponJournals journals;
    OfficialProjectileEventStream stream;
    drav_runtime::DravRuntime runtime =
        drav_runtime_test::server_runtime(drav_server_test::kLargestArena, 12);
    StrategicSnapshotMapper mapper;
    bool full = false;  // the match holds 24 ships and 36 deployables
    EliminationEventFrame eliminations = samples::busy_elimination_frame();
    std::array<Session, kSessions> sessions{};
    std::array<OwnerMotionSample, kSessions> owners{};  // session i owns player i + 1

    // Busy: every ship high up at a closing speed above 655 m/s, turned on every axis, with
    // match counters in the tens of thousands: seven-ship chunks pass the message bound.
    explicit Publication(bool busy) {
        if (busy) {
            for (auto& r : capture.ship_records) {
                const auto& t = r.transform;
                r.transform = {drav_server_test::vector3(t.position.x(), 750.5f, t.position.z()),
                               *drav_host_api::PhysicsOrientation::try_new(0.5f, -0.5f, 0.5f, 0.5f),
                               drav_server_test::vector3(-t.linear_velocity.x() * 2.5f, 700.5f,
                                                         t.linear_velocity.z() * 2.5f)};
                r.combat = {.eliminations = 70001,
                            .deaths = 70002,
                            .team_eliminations = 70003,
                            .self_eliminations = 0,
                            .penalty_points = 70004};
            }
        }
        if (runtime.power_grid_match) {
            full = !drav_server_test::fill_deployable_field(*runtime.power_grid_match) &&
                   runtime.power_grid_match->fleet().size() == 24 &&
                   runtime.power_grid_match->deployables().len() == 36;
        }
        replication_bench::open_sessions(sessions);
        for (std::size_t i = 0; i < kSessions; ++i) {
            const auto player = static_cast<std::uint8_t>(i + 1);
            owners[i].owner = drav_gameplay::PlayerId{player};
            owners[i].present = capture.ship_records[player].active;
            owners[i].position = {static_cast<float>(player) * 110.0f - 1300.0f, 251.0f, 1.0f};
            owners[i].velocity = {1.0f, 0.5f, -2.0f};
        }
    }
};

// The server's half: the weapon journals of a new tick observed, the capture and the strategic
// view mapped, the events frame cut.
struct ServerTick {
    std::optional<MappedRuntimeSnapshot> mapped;
    std::optional<MappedStrategicSnapshot> strategic;
    std::optional<ProjectileEventFrame> events;
    bool failed = false;
};

ServerTick map_tick(Publication& p) {
    ServerTick out;
    p.tick += 3;
    out.failed = !p.journals.record_tick(p.tick);  // the runtime's part of the tick
    out.failed = !p.stream.observe_runtime(p.journals.source(kArenaEpoch)) || out.failed;
    p.capture.server_tick = p.tick;
    auto mapped = MappedRuntimeSnapshot::try_from_runtime(p.capture);
    if (mapped) out.mapped = *mapped;
    const auto view = p.runtime.strategic_replication_snapshot();
    if (view) {
        auto strategic = p.mapper.try_from_snapshot(*view);
        if (strategic) out.strategic = *strategic;
    }
    const auto events = p.stream.frame_for_snapshot(p.tick);
    if (events && *events) out.events = **events;
    out.failed = out.failed || !mapped || !out.strategic || !events;
    return out;
}

TickTotals publish(Publication& p, SharedFrames& shared) {
    const ServerTick server = map_tick(p);
    if (server.failed) return {0, 0, 1, 0};
    const auto document = StrategicStateCodec::encode(server.strategic->state);
    if (!document) return {0, 0, 1, 0};
    const replication_bench::Tick tick{
        p.tick,
        kArenaEpoch,
        static_cast<std::int64_t>(server.strategic->match_generation),
        &server.mapped->world(),
        server.mapped->projectile_chunks(),
        server.events ? &*server.events : nullptr,
        &p.eliminations,
        &*document};
    replication_bench::share(tick, shared);
    return replication_bench::publish_sessions(tick, shared, p.sessions, [&](std::size_t i) {
        const auto personal =
            MappedRuntimeSnapshot::personalize_owner_motion(server.mapped->world(), p.owners[i]);
        if (personal && *personal) return std::pair{**personal, std::optional(p.owners[i].owner)};
        return std::pair{server.mapped->world(), std::optional<drav_gameplay::PlayerId>()};
    });
}

void BM_PublicationTickFor23Sessions(benchmark::State& state) {
    Publication p(state.range(0) != 0);
    if (!p.full) return state.SkipWithError("the hosted match is not at full occupancy");
    SharedFrames shared;
    replication_bench::run_ticks(state, [&] { return publish(p, shared); });
    // The strategic document alone, whose size depends on the arena's sockets and edges.
    if (const auto server = map_tick(p); server.strategic) {
        state.counters["sockets"] = static_cast<double>(server.strategic->state.sockets().size());
        state.counters["edges"] = static_cast<double>(server.strategic->state.edges().size());
        const auto document = StrategicStateCodec::encode(server.strategic->state);
        if (document) state.counters["strategic_bytes"] = static_cast<double>(document->size());
    }
}
BENCHMARK(BM_PublicationTickFor23Sessions)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// The server's half alone: journals, observation, both mappings and events frame.
void BM_ServerMappingAndEventStream(benchmark::State& state) {
    Publication p(false);
    if (!p.full) return state.SkipWithError("the hosted match is not at full occupancy");
    std::size_t allocations = 0, failures = 0;
    for (auto _ : state) {
        CountAllocations counter;
        const auto server = map_tick(p);
        allocations += counter.count();
        failures += server.failed;
        benchmark::DoNotOptimize(server);
    }
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_ServerMappingAndEventStream)->Unit(benchmark::kMicrosecond);

// The owners' personal copies of one tick's frame.
void BM_PersonalizeFor23Owners(benchmark::State& state) {
    Publication p(false);
    const auto mapped = MappedRuntimeSnapshot::try_from_runtime(p.capture);
    std::size_t allocations = 0;
    for (auto _ : state) {
        CountAllocations counter;
        for (const auto& owner : p.owners)
            benchmark::DoNotOptimize(
                MappedRuntimeSnapshot::personalize_owner_motion(mapped->world(), owner));
        allocations += counter.count();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_PersonalizeFor23Owners)->Unit(benchmark::kMicrosecond);

}  // namespace
