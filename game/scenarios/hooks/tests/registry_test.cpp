// The registry of the scenario hooks: which hooks a launch's parameters arm, with what, and which
// values it refuses.
#include "drav_scenario_hooks/registry.h"

#include "arena_data/tables.h"
#include "drav_game_product/frontend_scenario.h"
#include "drav_scenario_hooks/combat_feel_hook.h"
#include "drav_scenario_hooks/damage_warning_hook.h"
#include "drav_scenario_hooks/deployable_hook.h"
#include "drav_scenario_hooks/relay_deployment_hook.h"
#include "drav_scenario_hooks/rocket_smoke_hook.h"
#include "drav_scenario_hooks/sustained_beam_hook.h"
#include "drav_scenario_hooks/terrain_close_hook.h"
#include "drav_scenario_hooks/weapon_launch_origin_hook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using drav_scenario_hooks::DamageWarningHook;
using drav_scenario_hooks::install_from_settings;
using drav_scenario_hooks::RocketSmokeHook;
using drav_scenario_hooks::SustainedBeamHook;
using drav_scenario_hooks::WeaponLaunchOriginHook;

void set_or_unset(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// Every variable the registry reads or the tests set. Each test starts and ends with none of them
// set, so that a test that stops early leaves nothing to the next.
constexpr const char* kScenarioSettings[] = {
    "DRAV_ROCKET_SMOKE",
    "DRAV_ORDNANCE_REPLAY_SCENARIO",
    "DRAV_ROCKET_DETONATION_REVIEW",
    "DRAV_WEAPON_LAUNCH_ORIGIN_SCENARIO",
    "DRAV_WEAPON_LAUNCH_ORIGIN_VIEW",
    "DRAV_SUSTAINED_BEAM_VISUAL_SCENARIO",
    "DRAV_DAMAGE_WARNING_VISUAL_SCENARIO",
    "DRAV_DAMAGE_WARNING_VISUAL_TARGET",
    "DRAV_DEPLOYABLE_VISUAL_SCENARIO",
    "DRAV_RELAY_DEPLOYMENT_SCENARIO",
    "DRAV_RELAY_DEPLOYMENT_VIEW",
    "DRAV_SUSTAINED_BEAM_VISUAL_PROFILE",
    "DRAV_SUSTAINED_BEAM_VISUAL_VIEW",
    "DRAV_TERRAIN_VISUAL_SCENARIO",
    "TESSERAN_CANDIDATE",
};

class ScenarioRegistry : public ::testing::Test {
  protected:
    static void clear() {
        for (const char* name : kScenarioSettings)
            unsetenv(name);
    }
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
};

TEST_F(ScenarioRegistry, ANormalLaunchInstallsNoHook) {
    const auto installed = install_from_settings();
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed->empty());
    // The registry the executable hands the game reads the same way.
    const auto& registry = drav_scenario_hooks::registry();
    ASSERT_NE(registry.install, nullptr);
    const auto through = registry.install();
    ASSERT_TRUE(through);
    EXPECT_TRUE(through->empty());
}

TEST_F(ScenarioRegistry, RocketSmokeArmsOnOneWithItsReplayOrReview) {
    struct Row {
        const char* smoke;
        const char* replay;  // nullptr: unset
        const char* review;  // nullptr: unset
        bool armed;
        bool refused;
        bool ordnance_replay;
        std::uint8_t detonation_review;
    };
    const Row rows[] = {
        {"1", nullptr, nullptr, true, false, false, 0},
        {"1", "product-v1", nullptr, true, false, true, 0},
        {"1", nullptr, "none", true, false, false, 0},
        {"1", nullptr, "kinetic", true, false, false, 1},
        {"1", nullptr, "emp", true, false, false, 2},
        // An empty review counts as unset.
        {"1", nullptr, "", true, false, false, 0},
        {"1", "product-v1", "none", true, false, true, 0},
        // The replay and a reviewed detonation exclude each other.
        {"1", "product-v1", "emp", false, true, false, 0},
        {"1", "product-v2", nullptr, false, true, false, 0},
        {"1", "", nullptr, false, true, false, 0},
        {"1", nullptr, "EMP", false, true, false, 0},
        // Without the switch the other two are not read.
        {"0", "product-v2", "EMP", false, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.smoke) + " " + (row.replay ? row.replay : "(unset)") + " " +
                     (row.review ? row.review : "(unset)"));
        setenv("DRAV_ROCKET_SMOKE", row.smoke, 1);
        set_or_unset("DRAV_ORDNANCE_REPLAY_SCENARIO", row.replay);
        set_or_unset("DRAV_ROCKET_DETONATION_REVIEW", row.review);
        const auto installed = install_from_settings();
        if (row.refused) {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), 84u);
            continue;
        }
        ASSERT_TRUE(installed);
        ASSERT_EQ(installed->size(), row.armed ? 1u : 0u);
        if (!row.armed) continue;
        const auto* hook = dynamic_cast<const RocketSmokeHook*>(installed->front().get());
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->ordnance_replay(), row.ordnance_replay);
        EXPECT_EQ(hook->detonation_review(), row.detonation_review);
        EXPECT_EQ(hook->run(), nullptr);
        EXPECT_TRUE(hook->traits().playtest_only);
        EXPECT_TRUE(hook->traits().hosted_fixture);
    }
}

// Both runs armed install both hooks, in the table's order; the game refuses more than one run.
TEST_F(ScenarioRegistry, BothRunsInstallInTheTablesOrder) {
    setenv("DRAV_ROCKET_SMOKE", "1", 1);
    setenv("DRAV_WEAPON_LAUNCH_ORIGIN_SCENARIO", "1", 1);
    setenv("DRAV_WEAPON_LAUNCH_ORIGIN_VIEW", "chase", 1);
    const auto installed = install_from_settings();
    ASSERT_TRUE(installed);
    ASSERT_EQ(installed->size(), 2u);
    EXPECT_NE(dynamic_cast<const RocketSmokeHook*>((*installed)[0].get()), nullptr);
    const auto* origin = dynamic_cast<const WeaponLaunchOriginHook*>((*installed)[1].get());
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->view(), 2);
}

TEST_F(ScenarioRegistry, LaunchOriginArmsOnlyOnOneAndChecksItsView) {
    struct Row {
        const char* scenario;
        const char* view;  // nullptr: unset
        std::optional<std::uint8_t> armed_view;
        bool refused;
    };
    const Row rows[] = {
        {"1", nullptr, 0, false},
        {"1", "side", 0, false},
        {"1", "front", 1, false},
        {"1", "chase", 2, false},
        {"1", "tactical", 3, false},
        {"1", "distant-chase", 4, false},
        {"1", "Side", std::nullopt, true},
        {"1", "", std::nullopt, true},
        // Only "1" arms the run; the view is then not read at all.
        {"true", "Side", std::nullopt, false},
        {"0", nullptr, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.scenario) + " " + (row.view ? row.view : "(unset)"));
        setenv("DRAV_WEAPON_LAUNCH_ORIGIN_SCENARIO", row.scenario, 1);
        if (row.view)
            setenv("DRAV_WEAPON_LAUNCH_ORIGIN_VIEW", row.view, 1);
        else
            unsetenv("DRAV_WEAPON_LAUNCH_ORIGIN_VIEW");
        const auto installed = install_from_settings();
        if (row.refused) {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), 84u);
            continue;
        }
        ASSERT_TRUE(installed);
        ASSERT_EQ(installed->size(), row.armed_view ? 1u : 0u);
        if (row.armed_view) {
            const auto* hook =
                dynamic_cast<const WeaponLaunchOriginHook*>(installed->front().get());
            ASSERT_NE(hook, nullptr);
            EXPECT_EQ(hook->view(), *row.armed_view);
            EXPECT_EQ(hook->run(), nullptr);
            EXPECT_TRUE(hook->traits().playtest_only);
            EXPECT_TRUE(hook->traits().hosted_fixture);
            EXPECT_FALSE(hook->camera());
        }
    }
}

TEST_F(ScenarioRegistry, SustainedBeamArmsOnOneAndSeesNoContactOnlyFromTheSide) {
    struct Row {
        const char* scenario;
        const char* profile;  // nullptr: unset
        const char* view;     // nullptr: unset
        bool armed;
        bool refused;
        std::uint8_t armed_profile;
        std::uint8_t armed_view;
    };
    const Row rows[] = {
        {"1", nullptr, nullptr, true, false, 0, 0},
        {"1", "contact", "oblique", true, false, 0, 1},
        {"1", "contact", "gameplay", true, false, 0, 2},
        {"1", "no-contact", nullptr, true, false, 1, 0},
        {"1", "no-contact", "side", true, false, 1, 0},
        {"1", "no-contact", "oblique", false, true, 0, 0},
        {"1", "no-contact", "gameplay", false, true, 0, 0},
        {"1", "Contact", nullptr, false, true, 0, 0},
        {"1", nullptr, "top", false, true, 0, 0},
        // Without the switch the other two are not read.
        {"0", "Contact", "top", false, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.scenario) + " " + (row.profile ? row.profile : "(unset)") +
                     " " + (row.view ? row.view : "(unset)"));
        setenv("DRAV_SUSTAINED_BEAM_VISUAL_SCENARIO", row.scenario, 1);
        set_or_unset("DRAV_SUSTAINED_BEAM_VISUAL_PROFILE", row.profile);
        set_or_unset("DRAV_SUSTAINED_BEAM_VISUAL_VIEW", row.view);
        const auto installed = install_from_settings();
        if (row.refused) {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), 84u);
            continue;
        }
        ASSERT_TRUE(installed);
        ASSERT_EQ(installed->size(), row.armed ? 1u : 0u);
        if (!row.armed) continue;
        const auto* hook = dynamic_cast<const SustainedBeamHook*>(installed->front().get());
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->profile(), row.armed_profile);
        EXPECT_EQ(hook->view(), row.armed_view);
        EXPECT_FALSE(hook->run());
        EXPECT_TRUE(hook->traits().playtest_only);
        EXPECT_TRUE(hook->traits().hosted_fixture);
        EXPECT_FALSE(hook->camera());
    }
}

// The damage-warning run: its profile arms it in a candidate build; the target names the team and
// the structure; the disconnected profile names its target.
TEST_F(ScenarioRegistry, DamageWarningTheTargetNamesTeamAndStructure) {
    using Structure = drav_simulation::power_grid::PowerGridStructureKind;
    using drav_runtime::DamageWarningProfile;
    struct Row {
        const char* scenario;
        const char* target;                // nullptr: unset
        const char* candidate;             // nullptr: unset
        std::optional<std::uint8_t> team;  // none: refused
        Structure kind;
        DamageWarningProfile profile;
    };
    const Row rows[] = {
        {"critical-v1", nullptr, "1", 2, Structure::Relay, DamageWarningProfile::Critical},
        {"healthy-v1", "", "1", 2, Structure::Relay, DamageWarningProfile::Healthy},
        {"collapse-v1", "relay-a", "1", 0, Structure::Relay, DamageWarningProfile::Collapse},
        {"critical-v1", "relay-b", "1", 1, Structure::Relay, DamageWarningProfile::Critical},
        {"healthy-v1", "power-core-a", "1", 0, Structure::PowerCore, DamageWarningProfile::Healthy},
        {"disconnected-v1", "power-core-b", "1", 1, Structure::PowerCore,
         DamageWarningProfile::Disconnected},
        {"disconnected-v1", nullptr, "1", std::nullopt, Structure::Relay,
         DamageWarningProfile::Disconnected},
        {"disconnected-v1", "", "1", std::nullopt, Structure::Relay,
         DamageWarningProfile::Disconnected},
        {"critical-v1", "relay-c", "1", std::nullopt, Structure::Relay,
         DamageWarningProfile::Critical},
        {"Critical-v1", nullptr, "1", std::nullopt, Structure::Relay,
         DamageWarningProfile::Critical},
        // Only a candidate build runs it.
        {"critical-v1", nullptr, nullptr, std::nullopt, Structure::Relay,
         DamageWarningProfile::Critical},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.scenario) + " " + (row.target ? row.target : "(unset)") + " " +
                     (row.candidate ? "candidate" : "release"));
        setenv("DRAV_DAMAGE_WARNING_VISUAL_SCENARIO", row.scenario, 1);
        set_or_unset("DRAV_DAMAGE_WARNING_VISUAL_TARGET", row.target);
        set_or_unset("TESSERAN_CANDIDATE", row.candidate);
        const auto installed = install_from_settings();
        if (!row.team) {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), 84u);
            continue;
        }
        ASSERT_TRUE(installed);
        ASSERT_EQ(installed->size(), 1u);
        const auto* hook = dynamic_cast<const DamageWarningHook*>(installed->front().get());
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->team(), *row.team);
        EXPECT_EQ(hook->kind(), row.kind);
        EXPECT_EQ(hook->run().profile(), row.profile);
        EXPECT_EQ(hook->run().state(), drav_game_product::acceptance::DamageWarningStage::Staging);
        EXPECT_TRUE(hook->traits().playtest_only);
        EXPECT_TRUE(hook->traits().hosted_fixture);
        EXPECT_FALSE(hook->camera());
    }
    // Unset or empty, the profile arms nothing, candidate or not.
    unsetenv("TESSERAN_CANDIDATE");
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        set_or_unset("DRAV_DAMAGE_WARNING_VISUAL_SCENARIO", unset);
        const auto installed = install_from_settings();
        if (unset == nullptr) {
            ASSERT_TRUE(installed);
            EXPECT_TRUE(installed->empty());
        } else {
            // An empty profile is refused, as the table reads it.
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), 84u);
        }
    }
}

// The staged tower's placement: a relay on a relay socket and a power core on a power-core
// socket stand under a camera that looks down at their warning anchor; any other staging is
// refused.
TEST(DamageWarningPlacement, TheCameraLooksDownAtTheStagedTowersAnchor) {
    using Structure = drav_simulation::power_grid::PowerGridStructureKind;
    arena_data::PreparedArenaData arena;
    arena.grid_width = 10;
    arena.grid_height = 10;
    arena.tile_size = 100;
    arena_data::ArenaSocket relay;
    relay.index = 3;
    relay.kind = arena_data::ArenaSocketKind::Relay;
    relay.world_x = 150;
    relay.world_y = 20;
    relay.world_z = 250;
    arena_data::ArenaSocket core = relay;
    core.index = 4;
    core.kind = arena_data::ArenaSocketKind::PowerCore;
    core.world_x = 820;
    arena.sockets = {relay, core};
    const drav_runtime::DamageWarningStaging staging{
        drav_runtime::DamageWarningStagingVariant::Staged,
        0,
        875,
        2500,
        3,
        Structure::Relay,
        0,
        true};
    const auto placed = drav_scenario_hooks::place_damage_warning(arena, staging);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->anchor[0], 150.0f);
    EXPECT_EQ(placed->anchor[2], 250.0f);
    EXPECT_EQ(placed->camera.target[0], 150.0f);
    EXPECT_EQ(placed->camera.target[2], 250.0f);
    EXPECT_GT(placed->camera.eye[1], placed->camera.target[1]);
    auto on_core = staging;
    on_core.socket = 4;
    on_core.kind = Structure::PowerCore;
    EXPECT_TRUE(drav_scenario_hooks::place_damage_warning(arena, on_core));

    auto core_on_relay = staging;
    core_on_relay.kind = Structure::PowerCore;
    auto relay_on_core = staging;
    relay_on_core.socket = 4;
    auto no_health = staging;
    no_health.expected_health = 0;
    auto missing = staging;
    missing.socket = 60000;
    for (const auto& [name, refused] :
         {std::pair{"a power core on a relay socket", core_on_relay},
          std::pair{"a relay on a power-core socket", relay_on_core},
          std::pair{"no expected health", no_health}, std::pair{"no such socket", missing}})
        EXPECT_FALSE(drav_scenario_hooks::place_damage_warning(arena, refused)) << name;
}

// The deployable placement run: its scenario arms it in a candidate build; any other value is
// refused.
TEST_F(ScenarioRegistry, DeployableArmsInACandidateBuild) {
    struct Row {
        const char* scenario;   // nullptr: unset
        const char* candidate;  // nullptr: unset
        bool armed;
        bool refused;
    };
    const Row rows[] = {
        {"operator-fabrication-v1", "1", true, false},
        {"operator-fabrication-v1", nullptr, false, true},
        {"operator-fabrication-v2", "1", false, true},
        {"", "1", false, true},
        {nullptr, "1", false, false},
        {nullptr, nullptr, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.scenario ? row.scenario : "(unset)") + " " +
                     (row.candidate ? "candidate" : "release"));
        set_or_unset("DRAV_DEPLOYABLE_VISUAL_SCENARIO", row.scenario);
        set_or_unset("TESSERAN_CANDIDATE", row.candidate);
        const auto installed = install_from_settings();
        if (row.refused) {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), 84u);
            continue;
        }
        ASSERT_TRUE(installed);
        ASSERT_EQ(installed->size(), row.armed ? 1u : 0u);
        if (!row.armed) continue;
        const auto* hook =
            dynamic_cast<const drav_scenario_hooks::DeployableHook*>(installed->front().get());
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->run().state(),
                  drav_game_product::acceptance::DeployableVisualStage::Staging);
        EXPECT_TRUE(hook->traits().playtest_only);
        EXPECT_TRUE(hook->traits().hosted_fixture);
        EXPECT_FALSE(hook->camera());
    }
}

// The relay deployment camera run: its scenario arms it with the view it names, which it
// requires; it runs beside the launch scenario's match, with no fixture of its own.
TEST_F(ScenarioRegistry, RelayDeploymentArmsWithTheViewItRequires) {
    using drav_game_product::acceptance_relay_deployment::RelayDeploymentState;
    struct Row {
        const char* scenario;  // nullptr: unset
        const char* view;      // nullptr: unset
        bool armed;
        bool refused;
        std::uint8_t index;  // the view armed
    };
    const Row rows[] = {
        {"product-v1", "close", true, false, 0},
        {"product-v1", "chase", true, false, 1},
        {"product-v1", "tactical", true, false, 2},
        {"product-v1", nullptr, false, true, 0},
        {"product-v1", "", false, true, 0},
        {"product-v1", "Close", false, true, 0},
        {"product-v2", "close", false, true, 0},
        {"", "close", false, true, 0},
        // Without its scenario the view arms nothing.
        {nullptr, "tactical", false, false, 0},
        {nullptr, nullptr, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.scenario ? row.scenario : "(unset)") + " " +
                     (row.view ? row.view : "(unset)"));
        set_or_unset("DRAV_RELAY_DEPLOYMENT_SCENARIO", row.scenario);
        set_or_unset("DRAV_RELAY_DEPLOYMENT_VIEW", row.view);
        const auto installed = install_from_settings();
        if (row.refused) {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), 84u);
            continue;
        }
        ASSERT_TRUE(installed);
        ASSERT_EQ(installed->size(), row.armed ? 1u : 0u);
        if (!row.armed) continue;
        const auto* hook =
            dynamic_cast<const drav_scenario_hooks::RelayDeploymentHook*>(installed->front().get());
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->run().view(), row.index);
        EXPECT_EQ(hook->run().state(), RelayDeploymentState::Staging);
        EXPECT_TRUE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->traits().hosted_fixture);
        // No camera before the live-combat run names its socket.
        EXPECT_FALSE(hook->camera());
    }
}

// The launch runs: only the combat-feel and cockpit-lifecycle scenarios arm one, the combat-feel
// run, with the cockpit check for the cockpit scenario; the start-up's parameters arm neither.
TEST_F(ScenarioRegistry, OnlyTheCombatFeelPairArmsALaunchRun) {
    using drav_game_product::FrontendScenario;
    using Kind = drav_game_product::FrontendScenarioKind;
    const auto& registry = drav_scenario_hooks::registry();
    ASSERT_NE(registry.for_launch, nullptr);
    std::size_t plain_kinds = 0;
    for (std::uint8_t number = 0; number <= static_cast<std::uint8_t>(Kind::PowerGridLiveCombat);
         ++number) {
        const auto kind = static_cast<Kind>(number);
        const auto scenario = FrontendScenario::plain(kind);
        if (!scenario) continue;
        ++plain_kinds;
        SCOPED_TRACE(std::string(scenario->wire_value()));
        const auto armed = registry.for_launch(*scenario);
        ASSERT_TRUE(armed);
        const bool combat = kind == Kind::CombatFeel || kind == Kind::CockpitLifecycle;
        ASSERT_EQ(armed->size(), combat ? 1u : 0u);
        if (!combat) continue;
        const auto* hook =
            dynamic_cast<const drav_scenario_hooks::CombatFeelHook*>(armed->front().get());
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->cockpit().has_value(), kind == Kind::CockpitLifecycle);
        EXPECT_EQ(hook->run().stage,
                  drav_game_product::acceptance::CombatFeelClientStage::Baseline);
        EXPECT_TRUE(hook->traits().launch_run);
        EXPECT_FALSE(hook->traits().hosted_fixture) << "the launch scenario arms the fixture";
        EXPECT_FALSE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->camera());
    }
    EXPECT_GE(plain_kinds, 2u);
    // The launch lines that name the pair.
    for (const auto& [line, cockpit] :
         {std::pair{"combat-feel-v1", false}, std::pair{"cockpit-lifecycle-v1", true}}) {
        const auto parsed = drav_game_product::frontend_scenario::parse(line, "");
        ASSERT_TRUE(parsed && *parsed) << line;
        const auto armed = registry.for_launch(**parsed);
        ASSERT_TRUE(armed && armed->size() == 1u) << line;
        const auto* hook =
            dynamic_cast<const drav_scenario_hooks::CombatFeelHook*>(armed->front().get());
        ASSERT_NE(hook, nullptr) << line;
        EXPECT_EQ(hook->cockpit().has_value(), cockpit) << line;
    }
    // The start-up's parameters install no launch run.
    const auto installed = install_from_settings();
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed->empty());
}

// The close-terrain run: armed by its one scenario word, with the playtest start's fixture and no
// stage before it; any other text is refused.
TEST_F(ScenarioRegistry, CloseTerrainArmsOnItsScenarioWord) {
    struct Row {
        const char* value;
        bool armed;
        bool refused;
    };
    const Row rows[] = {
        {"terrain-close-v1", true, false}, {"terrain-close-v2", false, true},
        {"Terrain-close-v1", false, true}, {"", false, true},
        {nullptr, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        set_or_unset("DRAV_TERRAIN_VISUAL_SCENARIO", row.value);
        const auto installed = install_from_settings();
        if (row.refused) {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), 84u);
            continue;
        }
        ASSERT_TRUE(installed);
        ASSERT_EQ(installed->size(), row.armed ? 1u : 0u);
        if (!row.armed) continue;
        const auto* hook =
            dynamic_cast<const drav_scenario_hooks::TerrainCloseHook*>(installed->front().get());
        ASSERT_NE(hook, nullptr);
        EXPECT_TRUE(hook->traits().hosted_fixture);
        EXPECT_FALSE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->traits().launch_run);
        EXPECT_FALSE(hook->staged());
        EXPECT_FALSE(hook->station()) << "the station is found at the playtest start";
        EXPECT_FALSE(hook->camera());
    }
}

}  // namespace
