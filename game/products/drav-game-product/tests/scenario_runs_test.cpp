// The scenario component's bookkeeping without a running game: which runs the start-up admits
// for each tooling mode, what a refused or a mistyped answer of the registry leaves installed,
// the lobby runs replaced on each arming, the launch scenario's drivers and the network word's
// replaced on each launch, and the shutdown's clearing. The hook points' runs over a live view
// are the application's tests'.

#include "drav_game_product/scenario_runs.h"

#include "drav_game_product/fixture_hooks.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace drav_game_product {
namespace scenario_runs_test {
namespace {

// A hook that only tells its traits, and counts its starts.
class TraitHook final : public ScenarioHook {
  public:
    // starts is borrowed and may be null, in which case starts are not counted. Here it points
    // into the global answers, which outlives the hooks.
    explicit TraitHook(ScenarioTraits traits, int* starts = nullptr)
        : traits_(traits), starts_(starts) {}
    ScenarioTraits traits() const noexcept override { return traits_; }
    std::expected<void, std::uint32_t> start(drav_host_api::ProductHost&) override {
        if (starts_ != nullptr) ++*starts_;
        return {};
    }

  private:
    ScenarioTraits traits_;
    int* starts_;
};

// What the registry's entries answer; the entries are plain functions, so they read it here.
struct Answers {
    // One list for each registry entry that a test can steer; an empty list is a valid answer of
    // no hooks.
    std::vector<ScenarioTraits> install;
    std::vector<ScenarioTraits> lobby;
    std::vector<ScenarioTraits> drivers;
    std::vector<ScenarioTraits> network;
    // When set, it overrides the lists and makes every entry fail with this code.
    std::optional<std::uint32_t> refusal;
    int starts = 0;
};
// Shared by all tests in the file, so it must be put back to its defaults between them.
Answers answers;

// Builds new hooks on each call, since the caller takes ownership of them. All of them count into
// the same starts.
std::expected<ScenarioHooks, std::uint32_t> hooks_of(const std::vector<ScenarioTraits>& traits) {
    if (answers.refusal) return std::unexpected(*answers.refusal);
    ScenarioHooks hooks;
    for (const auto& t : traits)
        hooks.push_back(std::make_unique<TraitHook>(t, &answers.starts));
    return hooks;
}

// The entries read answers when they are called, so a test can change what a live ScenarioRuns
// gets next. They ignore their arguments: lobby words 4 and 5 get the same hooks unless the test
// changes the list in between.
const ScenarioRegistry kRegistry{
    .install = [] { return hooks_of(answers.install); },
    .for_launch = [](const FrontendScenario&) { return hooks_of({}); },
    .for_lobby = [](std::uint8_t) { return hooks_of(answers.lobby); },
    .drivers = [](const FrontendScenario&) { return hooks_of(answers.drivers); },
    .network_drivers = [](std::uint32_t) { return hooks_of(answers.network); },
};

// This helper and those below each set one flag on default traits, so a row or test exercises one
// rule at a time. Plain ScenarioTraits{} is a run with no special role.
ScenarioTraits playtest_only() {
    ScenarioTraits t;
    t.playtest_only = true;
    return t;
}
ScenarioTraits without_tooling() {
    ScenarioTraits t;
    t.without_tooling = true;
    return t;
}
ScenarioTraits lobby_run() {
    ScenarioTraits t;
    t.lobby_run = true;
    return t;
}
ScenarioTraits launch_driver() {
    ScenarioTraits t;
    t.launch_driver = true;
    return t;
}
ScenarioTraits hosted_fixture() {
    ScenarioTraits t;
    t.hosted_fixture = true;
    return t;
}

class ScenarioRunsTest : public ::testing::Test {
  protected:
    void SetUp() override { answers = Answers{}; }
    drav_game_product_test::FakeHost host_;
};

// Each row states what the registry offers and the tooling mode, and whether start-up takes it. A
// refusal has to come before any hook is started and leave nothing installed.
TEST_F(ScenarioRunsTest, StartUpAdmitsAtMostOneRunAndOnlyUnderTheToolingItAllows) {
    struct Row {
        std::string name;
        std::vector<ScenarioTraits> hooks;
        // In the rows, nullopt is no tooling at all, 0 is an editor and 1 is a playtest.
        std::optional<std::uint8_t> tooling_mode;
        bool admitted;
    };
    const std::vector<Row> rows = {
        {"no run", {}, std::nullopt, true},
        {"a plain run under an editor", {ScenarioTraits{}}, std::uint8_t{0}, true},
        {"two runs", {ScenarioTraits{}, ScenarioTraits{}}, std::nullopt, false},
        {"a match of its own without tooling", {playtest_only()}, std::nullopt, true},
        {"a match of its own in a playtest", {playtest_only()}, std::uint8_t{1}, true},
        {"a match of its own under an editor", {playtest_only()}, std::uint8_t{0}, false},
        {"the title screen without tooling", {without_tooling()}, std::nullopt, true},
        {"the title screen in a playtest", {without_tooling()}, std::uint8_t{1}, false},
    };
    for (const auto& row : rows) {
        // SetUp runs once for the whole test, so each row resets the answers itself; otherwise
        // starts would add up across rows.
        answers = Answers{};
        answers.install = row.hooks;
        ScenarioRuns runs(&kRegistry);
        const auto installed = runs.install(*host_, row.tooling_mode);
        EXPECT_EQ(installed.has_value(), row.admitted) << row.name;
        if (!installed) {
            EXPECT_EQ(installed.error(), kScenarioFailed) << row.name;
            EXPECT_EQ(answers.starts, 0) << row.name << ": a refused run is never started";
        }
        // The row with no run is admitted with zero hooks, so admission alone does not imply an
        // installed hook.
        EXPECT_EQ(runs.installed_hooks(), row.admitted ? row.hooks.size() : 0u) << row.name;
        EXPECT_EQ(answers.starts, row.admitted ? static_cast<int>(row.hooks.size()) : 0)
            << row.name;
        // An installed hook takes part in Tick, but start-up adds no drivers, so the Drivers step
        // stays off in every row.
        EXPECT_EQ(runs.runs(ScenarioStep::Tick), row.admitted && !row.hooks.empty()) << row.name;
        EXPECT_FALSE(runs.runs(ScenarioStep::Drivers)) << row.name;
    }
}

// The registry's own code comes through unchanged and is not replaced by kScenarioFailed, which
// marks answers that ScenarioRuns itself rejects.
TEST_F(ScenarioRunsTest, TheRegistrysRefusalIsTheStartUpsCode) {
    answers.install = {ScenarioTraits{}};
    answers.refusal = 91;
    ScenarioRuns runs(&kRegistry);
    const auto installed = runs.install(*host_, std::nullopt);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), 91u);
    EXPECT_EQ(runs.installed_hooks(), 0u);
}

// The words are non-zero on purpose: word 0 arms nothing even with a registry, so it would not
// show that a missing one is accepted.
TEST_F(ScenarioRunsTest, WithoutARegistryNothingIsInstalledOrArmed) {
    ScenarioRuns runs;
    EXPECT_TRUE(runs.install(*host_, std::nullopt).has_value());
    EXPECT_TRUE(runs.arm_lobby_runs(3).has_value());
    EXPECT_TRUE(runs.set_network_drivers(7).has_value());
    EXPECT_TRUE(
        runs.set_launch_scenario(FrontendScenario::plain(FrontendScenarioKind::LocalLobby)));
    EXPECT_EQ(runs.installed_hooks(), 0u);
    EXPECT_EQ(runs.installed_drivers(), 0u);
    EXPECT_EQ(runs.installed_network_drivers(), 0u);
    // The launch scenario is kept even with no drivers for it.
    EXPECT_TRUE(runs.launch_scenario().has_value());
    // The hosted authority's own fixture hooks stand in.
    EXPECT_NE(dynamic_cast<AuthorityFixtureHooks*>(runs.fixture_hooks()), nullptr);
}

// The start-up's single hook stays in every count: 1 + 2 lobby runs make 3, the next arming gives
// 1 + 1 = 2, and word 0 leaves 1.
TEST_F(ScenarioRunsTest, LobbyRunsReplaceTheLastArmingsAndKeepTheStartUpsHooks) {
    answers.install = {hosted_fixture()};
    ScenarioRuns runs(&kRegistry);
    ASSERT_TRUE(runs.install(*host_, std::nullopt));
    EXPECT_TRUE(runs.hosted_fixture());

    answers.lobby = {lobby_run(), lobby_run()};
    ASSERT_TRUE(runs.arm_lobby_runs(4));
    EXPECT_EQ(runs.installed_hooks(), 3u);
    answers.lobby = {lobby_run()};
    ASSERT_TRUE(runs.arm_lobby_runs(5));
    EXPECT_EQ(runs.installed_hooks(), 2u);
    // Word 0 arms none and drops those armed before.
    ASSERT_TRUE(runs.arm_lobby_runs(0));
    // answers.lobby still offers a run at this point, so the drop to 1 comes from the word and not
    // from an empty answer.
    EXPECT_EQ(runs.installed_hooks(), 1u);

    // A hook that is not a lobby run refuses the whole arming; the earlier ones are gone.
    ASSERT_TRUE(runs.arm_lobby_runs(4));
    answers.lobby = {lobby_run(), ScenarioTraits{}};
    const auto mistyped = runs.arm_lobby_runs(4);
    ASSERT_FALSE(mistyped.has_value());
    EXPECT_EQ(mistyped.error(), kScenarioFailed);
    // Neither the earlier run nor the valid first hook of the refused answer stays; only the
    // start-up's hook is left.
    EXPECT_EQ(runs.installed_hooks(), 1u);
}

// Launch drivers and network drivers are kept in separate lists with the same rules: each new
// setting drops the old ones first, and a hook without the launch_driver trait refuses the whole
// answer.
TEST_F(ScenarioRunsTest, DriversReplaceThoseOfThePreviousLaunchAndMustBeLaunchDrivers) {
    ScenarioRuns runs(&kRegistry);
    const auto scenario = FrontendScenario::plain(FrontendScenarioKind::LocalDeployment);

    answers.drivers = {launch_driver(), launch_driver()};
    ASSERT_TRUE(runs.set_launch_scenario(scenario));
    EXPECT_EQ(runs.installed_drivers(), 2u);
    // Drivers take part in the Drivers step only; they do not switch on Tick as installed hooks
    // do.
    EXPECT_TRUE(runs.runs(ScenarioStep::Drivers));
    EXPECT_FALSE(runs.runs(ScenarioStep::Tick));
    answers.drivers = {ScenarioTraits{}};
    const auto mistyped = runs.set_launch_scenario(scenario);
    ASSERT_FALSE(mistyped.has_value());
    EXPECT_EQ(mistyped.error(), kScenarioFailed);
    // The two drivers of the launch before are gone as well, so a failed launch does not run with
    // stale ones.
    EXPECT_EQ(runs.installed_drivers(), 0u);

    answers.network = {launch_driver()};
    ASSERT_TRUE(runs.set_network_drivers(0x0101));
    EXPECT_EQ(runs.installed_network_drivers(), 1u);
    // Word 0 clears the list although answers.network still offers a driver.
    ASSERT_TRUE(runs.set_network_drivers(0));
    EXPECT_EQ(runs.installed_network_drivers(), 0u);
    answers.network = {lobby_run()};
    const auto refused = runs.set_network_drivers(0x0101);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kScenarioFailed);
    EXPECT_EQ(runs.installed_network_drivers(), 0u);
}

// Fills the hooks, the launch drivers and the network drivers first, so that clear has something
// to remove from each.
TEST_F(ScenarioRunsTest, ShutdownClearsTheLaunchScenarioAndEveryRun) {
    answers.install = {ScenarioTraits{}};
    answers.drivers = {launch_driver()};
    answers.network = {launch_driver()};
    ScenarioRuns runs(&kRegistry);
    ASSERT_TRUE(runs.install(*host_, std::nullopt));
    ASSERT_TRUE(
        runs.set_launch_scenario(FrontendScenario::plain(FrontendScenarioKind::LocalLobby)));
    ASSERT_TRUE(runs.set_network_drivers(1));

    runs.clear();
    EXPECT_EQ(runs.installed_hooks(), 0u);
    EXPECT_EQ(runs.installed_drivers(), 0u);
    EXPECT_EQ(runs.installed_network_drivers(), 0u);
    EXPECT_FALSE(runs.launch_scenario().has_value());
    EXPECT_FALSE(runs.runs(ScenarioStep::Published));
    EXPECT_FALSE(runs.runs(ScenarioStep::Drivers));
}

}  // namespace
}  // namespace scenario_runs_test
}  // namespace drav_game_product
