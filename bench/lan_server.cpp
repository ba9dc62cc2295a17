// The LAN server's per-datagram admission, a receive pass of refused datagrams, and a
// publication update for 23 sessions: microseconds, datagrams and allocations.

#include "drav_runtime/runtime.h"
#include "drav_server/trusted_lan/server.h"
#include "drav_test/alloc_counter.h"
#include "fake_datagram_transport.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace drav_server::trusted_lan;
using drav_lan_test::endpoint;

constexpr std::uint64_t kNow = 10'000'000'000;

// Spreads n over the last two parts of the address. For n = 1127 they are 4 and 128; adding 1
// keeps the last part between 1 and 250, so neither 0 nor 255 appears there.
drav_host_api::NetworkEndpoint source(unsigned n) {
    return endpoint("10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1), 40000);
}

// Known: a source in the table; Session: the same through the session path; New: a fresh
// source each time (the table evicts); Refused: a source whose bucket is empty.
void BM_Admit(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    auto limiter = *SourceAdmissionLimiter::try_new();
    std::uint64_t now = kNow;
    unsigned n = 0;
    // Fills the limiter with 128 sources at rising times, the last 6,350,000,000 after the start.
    // The jump below is larger than that, so time never runs backwards for the limiter.
    for (unsigned i = 0; i < 128; ++i)
        (void)limiter.admit(source(i), now + i * 50'000'000ull);
    now += 60'000'000'000ull;
    // All 300 calls carry the same time, so nothing refills in between and the bucket of source 0
    // runs dry.
    if (mode == 3)
        for (int i = 0; i < 300; ++i)
            (void)limiter.admit_session(source(0), now);
    // Starts after the sources are in place, so the filling is not counted.
    drav_test::CountAllocations allocations;
    for (auto _ : state) {
        switch (mode) {
            case 0:
                now += 10'000'000;  // enough refill for both buckets
                benchmark::DoNotOptimize(limiter.admit(source(n++ % 128), now));
                break;
            case 1:
                now += 10'000'000;
                benchmark::DoNotOptimize(limiter.admit_session(source(n++ % 128), now));
                break;
            case 2:
                now += 31'000'000'000ull;  // every slot idle: each new source evicts the oldest
                // Numbers from 1000 up cannot match the 128 sources admitted before the loop, and
                // n rises each time.
                benchmark::DoNotOptimize(limiter.admit(source(1000 + n++), now));
                break;
            default:
                // The time stands still in this mode, so the emptied bucket gets no refill and the
                // refusal path is measured throughout.
                benchmark::DoNotOptimize(limiter.admit_session(source(0), now));
                break;
        }
    }
    // This is the total for the whole run, not an average per call.
    state.counters["allocations"] = static_cast<double>(allocations.count());
}
BENCHMARK(BM_Admit)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgNames({"known0_session1_new2_refused3"});

// Members are constructed in the order they are declared, and that order matters here: host takes
// references to the clock, transport, log and physics above it, and server is built by make, which
// uses transport. Moving transport below server would use it before it exists.
struct Bench {
    explicit Bench(std::uint8_t per_team)
        : runtime(drav_runtime_test::server_runtime("rift-crucible", per_team)),
          server(make(per_team)) {}
    // Runs while the object is still under construction, so it may touch only members declared
    // before server; it uses transport alone. The digests are 64 repeated hex digits, the length
    // of a SHA-256 value in text.
    TrustedLanServerRuntime make(std::uint8_t per_team) {
        const drav_protocol::MapCompatibility compatibility{
            *drav_protocol::Sha256Digest::try_new(std::string(64, 'd')),
            1,
            1,
            *drav_protocol::ProtocolText<128>::try_new("c"),
            *drav_protocol::ProtocolText<128>::try_new("r"),
            *drav_protocol::ProtocolText<128>::try_new("g")};
        const auto offer = *drav_protocol::MapOffer::try_new(
            {*drav_protocol::Sha256Digest::try_new(std::string(64, 'a')),
             *drav_protocol::Sha256Digest::try_new(std::string(64, 'b')), 0, compatibility, 0,
             *drav_protocol::ProtocolText<128>::try_new("rift-crucible"),
             drav_protocol::MapTransferPolicy::Preinstalled, std::nullopt});
        auto policy = *drav_server::ServerConfigurationPolicy::try_local("bench", per_team, offer);
        return std::move(*TrustedLanServerRuntime::try_new(transport, policy, 47070));
    }
    drav_lan_test::FakeClock clock;
    drav_lan_test::FakeDatagramTransport transport;
    drav_lan_test::RecordingLogSink log;
    drav_runtime_test::RecordingPhysicsWorld physics{16};
    TrustedLanHost host{clock, transport, log, physics};
    drav_runtime::DravRuntime runtime;
    TrustedLanServerRuntime server;
};

// Uses up the flooder's admissions first and leaves the fake clock alone in the loop, so the
// queued datagrams meet an empty bucket.
void BM_RefusedPass(benchmark::State& state) {
    Bench b(2);
    const std::vector<std::uint8_t> payload(64, 0x01);
    const auto flooder = source(7);
    for (int i = 0; i < 300; ++i)
        (void)b.server.limiter.admit(flooder, b.clock.now());
    for (auto _ : state) {
        // Queueing the 1024 datagrams is kept out of the timing; only the update that receives
        // them is measured.
        state.PauseTiming();
        for (int i = 0; i < 1024; ++i)
            b.transport.queue_datagram(flooder, payload);
        // Cleared for each pass, so the counter reported at the end is that of the last pass
        // alone.
        b.server.statistics = {};
        state.ResumeTiming();
        const auto updated = b.server.update_with_rotation(b.host, b.runtime, 0.0f);
        if (!updated) state.SkipWithError("update failed");
    }
    state.counters["refused"] = static_cast<double>(b.server.statistics.datagrams_refused);
}
BENCHMARK(BM_RefusedPass)->Unit(benchmark::kMicrosecond);

// 23 playing sessions; each iteration runs the three updates of one publication period.
void BM_Publication23(benchmark::State& state) {
    Bench b(12);
    // An error and a plain false are treated alike: either way there is no world to publish.
    if (!b.runtime.start_physical_ship_world(b.physics).value_or(false))
        state.SkipWithError("no world");
    for (unsigned n = 1; n <= 23; ++n) {
        // Each client gets its own address and port; number 23 uses port 50023.
        const auto peer =
            endpoint("127.0.2." + std::to_string(n), static_cast<std::uint16_t>(50000 + n));
        drav_protocol::TrustedHandshake h{
            drav_protocol::HandshakeNonce{},
            19,
            drav_protocol::MessageSequence::first(),
            *drav_protocol::ProtocolText<64>::try_new("drav-alpha-0.1.7-p18"),
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt};
        (void)b.server.handle_handshake(b.host, peer, h);
        // Takes the session the handshake has just appended. The reference is used only within
        // this pass, before another handshake can add to the list.
        auto& s = b.server.sessions.back();
        // The status carries sequence 2, after the first one used by the handshake, with the id
        // and token the server gave the session. It repeats the gameplay and artifact of the
        // server's own offer, so Verified refers to the offered map.
        const drav_protocol::ClientControlPacket status{
            drav_protocol::ClientControlPacket::MapStatus{
                {*drav_protocol::MessageSequence::try_new(2), s.client_id, s.session_token},
                b.server.configuration.map_offer.fields().gameplay,
                b.server.configuration.map_offer.fields().artifact,
                drav_protocol::MapStatusKind::Verified,
                drav_protocol::MapStatusReason::None}};
        (void)b.server.handle_control(b.host, b.runtime, peer, status);
    }
    // Six updates are two publication periods, run before timing so that the first sends to new
    // sessions are left out.
    for (int i = 0; i < 6; ++i)
        (void)b.server.update_with_rotation(b.host, b.runtime, 1.0f / 60.0f);
    std::size_t datagrams = 0;
    std::size_t iterations = 0;
    // Pausing the timer does not pause this counter, so allocations made while the sent datagrams
    // are collected are included.
    drav_test::CountAllocations allocations;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            if (!b.server.update_with_rotation(b.host, b.runtime, 1.0f / 60.0f))
                state.SkipWithError("update");
            // The clients send nothing after set-up, so their timers are set back by hand after
            // each update.
            for (auto& s : b.server.sessions)
                s.silence_timer = 0.0f;  // the clients are there
        }
        state.PauseTiming();
        // Gathers what one period of three updates has sent, with the timer paused.
        datagrams += b.transport.take_sent().size();
        ++iterations;
        state.ResumeTiming();
    }
    state.counters["datagrams"] = static_cast<double>(datagrams) / static_cast<double>(iterations);
    state.counters["allocations"] =
        static_cast<double>(allocations.count()) / static_cast<double>(iterations);
}
BENCHMARK(BM_Publication23)->Unit(benchmark::kMicrosecond);

}  // namespace
