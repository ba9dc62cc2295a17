// Twelve seeded pilots per team fly rift-crucible on the real host physics for a minute (Hold 60
// ticks, Motion 120, then Full): no error, every position finite, 24 records in every capture,
// every active ship clear of the support under it, no allocation after the first second, and
// two runs agreeing on the ship records every 600 ticks.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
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
    std::string failure;  // the first error, refusal or bad capture; empty when none
    std::vector<drav_core::sha256::Digest> digests;
    std::size_t allocations = 0;
    std::size_t supported = 0;  // active ships measured against a support, over all ticks
    std::size_t too_low = 0;    // ... of them less than kClearance above it
    struct Low {
        std::uint64_t tick = 0;
        std::uint8_t player = 0;
        float x = 0, y = 0, z = 0, top = 0;
    } first_too_low;
    double travelled = 0.0;  // planar distance covered by all ships, summed over ticks
};

std::string describe(const MatchRun::Low& low) {
    return "player " + std::to_string(low.player) + " at tick " + std::to_string(low.tick) + ": (" +
           std::to_string(low.x) + ", " + std::to_string(low.y) + ", " + std::to_string(low.z) +
           ") over a support at " + std::to_string(low.top);
}

MatchRun run_match() {
    MatchRun run;
    run.digests.reserve(kTicks / kDigestEvery);
    drav_headless::HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    const auto started = runtime.start_physical_ship_world(headless.host());
    if (!started || !*started) {
        run.failure = started ? "nothing to start" : std::string(message(started.error()));
        return run;
    }
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    if (!scratch) {
        run.failure = "no query scratch";
        return run;
    }

    const drav_runtime_test::SeededControlScript pilots(drav_app_test::kPilotSeed);
    drav_runtime_test::GateScript gate(60, 120);
    auto snapshot = std::make_unique<drav_runtime::RuntimeReplicationSnapshot>();
    auto previous = std::make_unique<drav_runtime::RuntimeReplicationSnapshot>();
    std::optional<drav_test::CountAllocations> counting;
    for (std::uint64_t tick = 1; tick <= kTicks; ++tick) {
        if (tick == kAllocationFreeAfter + 1) counting.emplace();
        if (!pilots.submit(runtime, tick)) {
            run.failure = "a pilot was refused at tick " + std::to_string(tick);
            return run;
        }
        const auto updated = runtime.update_internal(kTickSeconds, headless.host(), gate);
        if (!updated) {
            run.failure =
                drav_runtime::to_string(updated.error()) + " at tick " + std::to_string(tick);
            return run;
        }
        headless.advance();

        std::swap(snapshot, previous);
        if (!runtime.capture_replication_snapshot(*snapshot)) {
            run.failure = "no capture at tick " + std::to_string(tick);
            return run;
        }
        if (snapshot->ships().size() != 24) {
            run.failure = std::to_string(snapshot->ships().size()) + " records at tick " +
                          std::to_string(tick);
            return run;
        }
        run.failure = drav_app_test::non_finite_ship(*snapshot);
        if (!run.failure.empty()) return run;

        for (std::size_t i = 0; i < snapshot->ships().size(); ++i) {
            const auto& ship = snapshot->ships()[i];
            if (!ship.active) continue;
            const auto& p = ship.transform.position;
            if (tick > 1) {
                const auto& q = previous->ships()[i].transform.position;
                run.travelled += std::hypot(double{p.x()} - q.x(), double{p.z()} - q.z());
            }
            const arena_data::ArenaSupportQuery below{p.x(), p.z(), 0.1f, 0.1f, 3, p.y(), false};
            const auto top =
                scratch->support_surface_top_within_including_terrain(runtime.arena->data, below);
            if (!top) {
                run.failure = "support query refused at tick " + std::to_string(tick);
                return run;
            }
            if (!top->has_value()) continue;
            ++run.supported;
            if (p.y() - **top < kClearance) {
                if (run.too_low++ == 0)
                    run.first_too_low = {tick, ship.player_index, p.x(), p.y(), p.z(), **top};
            }
        }
        if (tick % kDigestEvery == 0)
            run.digests.push_back(drav_app_test::ship_records_digest(*snapshot));
    }
    run.allocations = counting->count();
    return run;
}

TEST(IntegrationOverBullet, TwelvePilotsPerTeamForAMinuteTwice) {
    // The counter counts in this binary: an escaping vector is seen.
    {
        drav_test::CountAllocations probe;
        drav_test::allocations_of_an_escaping_vector();
        ASSERT_GE(probe.count(), 2u);
    }
    const MatchRun first = run_match();
    ASSERT_EQ(first.failure, "");
    EXPECT_EQ(first.allocations, 0u);
    // The pilots fly: 24 ships cover far more than a kilometre each over the minute.
    EXPECT_GT(first.travelled, 24.0 * 1000.0);
    ASSERT_EQ(first.digests.size(), kTicks / kDigestEvery);

    const MatchRun second = run_match();
    ASSERT_EQ(second.failure, "");
    ASSERT_EQ(second.digests.size(), first.digests.size());
    for (std::size_t i = 0; i < first.digests.size(); ++i)
        EXPECT_EQ(drav_core::hex::lower(second.digests[i]), drav_core::hex::lower(first.digests[i]))
            << "tick " << (i + 1) * kDigestEvery;
}

// Strafing ships fly banked, and their lateral speed along the banked axis sinks them; an airborne
// one (after a surface launch, or thrown sideways by a wall) is held only by the hover floor.
TEST(IntegrationOverBullet, ActiveShipsStayClearOfTheSupportUnderThem) {
    const MatchRun run = run_match();
    ASSERT_EQ(run.failure, "");
    // Most of the minute every ship flies over a support.
    EXPECT_GT(run.supported, 24u * (kTicks - 600));
    EXPECT_EQ(run.too_low, 0u) << "first: " << describe(run.first_too_low);
}

}  // namespace
