// Twelve seeded pilots per team fly rift-crucible on the real host physics for a minute (Hold 60
// ticks, Motion 120, then Full): no error, every position finite, 24 records in every capture,
// every active ship clear of the support under it, no allocation after the first second, and
// two runs agreeing on the ship records every 600 ticks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "arena_data/collision_query.h"
#include "drav_core/hex.h"
#include "drav_test/alloc_counter.h"
#include "headless_test_host.h"
#include "physical_match.h"
#include "runtime_fixtures.h"

namespace {

using drav_app_test::kTickSeconds;

constexpr std::uint64_t kTicks = 3600;
constexpr std::uint64_t kDigestEvery = 600;
constexpr std::uint64_t kAllocationFreeAfter = 60;
constexpr float kClearance = 1.0f;

struct MatchRun {
    std::vector<drav_core::sha256::Digest> digests;
    std::size_t allocations = 0;
};

MatchRun run_match() {
    MatchRun run;
    run.digests.reserve(kTicks / kDigestEvery);
    drav_headless::HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    const auto started = runtime.start_physical_ship_world(headless.host());
    EXPECT_TRUE(started && *started) << (started ? "" : message(started.error()));
    if (!started) return run;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    EXPECT_TRUE(scratch.has_value());
    if (!scratch) return run;

    const auto scripts = drav_app_test::pilots();
    drav_runtime_test::GateScript gate;
    auto snapshot = std::make_unique<drav_runtime::RuntimeReplicationSnapshot>();
    std::optional<drav_test::CountAllocations> counting;
    for (std::uint64_t tick = 1; tick <= kTicks; ++tick) {
        if (tick == kAllocationFreeAfter + 1) counting.emplace();
        const std::string refused = drav_app_test::submit_pilots(runtime, scripts, tick);
        EXPECT_TRUE(refused.empty()) << refused;
        const auto updated = runtime.update_internal(kTickSeconds, headless.host(), gate);
        EXPECT_TRUE(updated.has_value())
            << drav_runtime::to_string(updated.error()) << " at tick " << tick;
        if (!updated) return run;
        headless.advance();

        const auto captured = runtime.capture_replication_snapshot(*snapshot);
        EXPECT_TRUE(captured.has_value()) << "tick " << tick;
        if (!captured) return run;
        EXPECT_EQ(snapshot->ships().size(), 24u) << "tick " << tick;
        const std::string non_finite = drav_app_test::non_finite_ship(*snapshot);
        EXPECT_TRUE(non_finite.empty()) << non_finite;
        if (!non_finite.empty()) return run;

        for (const auto& ship : snapshot->ships()) {
            if (!ship.active) continue;
            const auto& p = ship.transform.position;
            const arena_data::ArenaSupportQuery below{p.x(), p.z(), 0.1f, 0.1f, 3, p.y(), false};
            const auto top =
                scratch->support_surface_top_within_including_terrain(runtime.arena->data, below);
            EXPECT_TRUE(top.has_value()) << "tick " << tick;
            if (!top || !top->has_value()) continue;
            EXPECT_GE(p.y() - **top, kClearance)
                << "player " << int{ship.player_index} << " at tick " << tick << ": y " << p.y()
                << " over a support at " << **top;
        }
        if (tick % kDigestEvery == 0)
            run.digests.push_back(drav_app_test::ship_records_digest(*snapshot));
    }
    run.allocations = counting->count();
    return run;
}

TEST(IntegrationOverBullet, TwelvePilotsPerTeamForAMinute) {
    // The counter counts in this binary: an escaping vector is seen.
    {
        drav_test::CountAllocations probe;
        drav_test::allocations_of_an_escaping_vector();
        ASSERT_GE(probe.count(), 2u);
    }
    const MatchRun first = run_match();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(first.allocations, 0u);
    ASSERT_EQ(first.digests.size(), kTicks / kDigestEvery);

    const MatchRun second = run_match();
    ASSERT_EQ(second.digests.size(), first.digests.size());
    for (std::size_t i = 0; i < first.digests.size(); ++i)
        EXPECT_EQ(drav_core::hex::lower(second.digests[i]), drav_core::hex::lower(first.digests[i]))
            << "tick " << (i + 1) * kDigestEvery;
}

}  // namespace
