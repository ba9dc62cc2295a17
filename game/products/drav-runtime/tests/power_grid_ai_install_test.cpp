// Installing the power-grid AI recorder in a server runtime and taking its evidence.

#include <gtest/gtest.h>

#include <string>

#include "drav_runtime/power_grid_ai_recorder.h"
#include "drav_runtime/runtime.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace power_grid_ai_install_test {

namespace {

using drav_runtime::DravRuntime;
using K = drav_runtime::PowerGridAiRecorderError::Kind;

constexpr const char* kArena = "rift-crucible";

// Ship records are staged before the bot world starts, and each later step builds on that order. A
// helper that returns a value cannot use ASSERT, so a failed start is reported here and the caller
// still gets the runtime.
DravRuntime bot_match(std::uint8_t per_team) {
    DravRuntime runtime = drav_runtime_test::server_runtime(kArena, per_team);
    drav_runtime_test::stage_ship_records(runtime);
    EXPECT_TRUE(runtime.start_bot_world());
    return runtime;
}

TEST(PowerGridAiInstall, RefusesInTheOrderOfItsChecks) {
    DravRuntime no_bots = drav_runtime_test::server_runtime(kArena, 12);
    // The bot world was never started on this runtime, so the missing authority graph is what
    // refuses, before the made-up seed 1 can matter.
    auto refused = no_bots.install_power_grid_ai_recorder(1, 1200);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "power-grid AI acceptance requires a complete authority graph");
    EXPECT_FALSE(no_bots.ai_recorder);

    // Seed and run length are both acceptable here, which leaves eleven bots a side as the sole
    // reason to refuse.
    DravRuntime eleven = bot_match(11);
    refused = eleven.install_power_grid_ai_recorder(eleven.bot_world->seed(), 1200);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, K::Roster);

    DravRuntime twelve = bot_match(12);
    const std::uint64_t seed = twelve.bot_world->seed();
    // A full roster passes the earlier checks, so the wrong seed is what gets refused, and no
    // recorder may be left behind.
    refused = twelve.install_power_grid_ai_recorder(seed + 1, 1200);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "power-grid AI seed " + std::to_string(seed + 1) +
                                             " does not match bot authority seed " +
                                             std::to_string(seed));
    EXPECT_FALSE(twelve.ai_recorder);

    ASSERT_TRUE(twelve.install_power_grid_ai_recorder(seed, 1200));
    ASSERT_TRUE(twelve.ai_recorder);
    EXPECT_EQ(twelve.ai_recorder->run_length(), 1200u);
    EXPECT_FALSE(twelve.ai_recorder->started());
    // The same arguments succeeded a moment ago, so this refusal can come only from the recorder
    // already in place.
    refused = twelve.install_power_grid_ai_recorder(seed, 1200);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "power-grid AI acceptance is already installed");
}

TEST(PowerGridAiInstall, TakeGivesTheOldestEvidenceAndNothingWithoutARecorder) {
    DravRuntime runtime = bot_match(12);
    EXPECT_FALSE(runtime.take_power_grid_ai_evidence());
    ASSERT_TRUE(runtime.install_power_grid_ai_recorder(runtime.bot_world->seed(), 600));
    EXPECT_FALSE(runtime.take_power_grid_ai_evidence());
    drav_runtime::PowerGridAiEvidence first;
    // Marks this item so that the first take can be told from the second, which carries default
    // values.
    first.started.run_length = 1;
    ASSERT_TRUE(runtime.ai_recorder->push(first));
    ASSERT_TRUE(runtime.ai_recorder->push(drav_runtime::PowerGridAiEvidence{}));
    EXPECT_EQ(runtime.take_power_grid_ai_evidence()->started.run_length, 1u);
    EXPECT_TRUE(runtime.take_power_grid_ai_evidence());
    EXPECT_FALSE(runtime.take_power_grid_ai_evidence());
    // Taking after a shutdown must still answer with nothing instead of failing.
    runtime.shutdown();
    EXPECT_FALSE(runtime.take_power_grid_ai_evidence());
}

}  // namespace

}  // namespace power_grid_ai_install_test
