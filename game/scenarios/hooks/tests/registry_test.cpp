// The registry of the scenario hooks: which hooks a launch's parameters arm, with what, and which
// values it refuses.
#include "drav_scenario_hooks/registry.h"

#include "arena_data/tables.h"
#include "drav_game_product/frontend_scenario.h"
#include "drav_game_product/game_launch.h"
#include "drav_scenario_hooks/arena_residency_hook.h"
#include "drav_scenario_hooks/bot_parity_hook.h"
#include "drav_scenario_hooks/camera_rig_hook.h"
#include "drav_scenario_hooks/combat_feel_hook.h"
#include "drav_scenario_hooks/damage_warning_hook.h"
#include "drav_scenario_hooks/damage_warning_placement.h"
#include "drav_scenario_hooks/deployable_hook.h"
#include "drav_scenario_hooks/launch_drivers.h"
#include "drav_scenario_hooks/live_combat_hook.h"
#include "drav_scenario_hooks/network_beam_hook.h"
#include "drav_scenario_hooks/network_lobby_hook.h"
#include "drav_scenario_hooks/network_ramming_hook.h"
#include "drav_scenario_hooks/post_round_hook.h"
#include "drav_scenario_hooks/power_grid_ai_hook.h"
#include "drav_scenario_hooks/relay_deployment_hook.h"
#include "drav_scenario_hooks/rocket_smoke_hook.h"
#include "drav_scenario_hooks/sector_window_hook.h"
#include "drav_scenario_hooks/smoke_command_hook.h"
#include "drav_scenario_hooks/sustained_beam_hook.h"
#include "drav_scenario_hooks/terrain_close_hook.h"
#include "drav_scenario_hooks/underpass_camera_hook.h"
#include "drav_scenario_hooks/weapon_launch_origin_hook.h"
#include "drav_scenarios/damage_warning_visual.h"
#include "drav_scenarios/deployable_visual.h"
#include "drav_scenarios/network_beam_observer.h"
#include "drav_scenarios/structure_staging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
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
    "DRAV_SECTOR_RESIDENCY_SCENARIO",
    "DRAV_ARENA_RESIDENCY_SCENARIO",
    "TESSERAN_CANDIDATE",
    "DRAV_NETWORK_RAMMING_SCENARIO",
    "DRAV_NETWORK_BEAM_SCENARIO",
    "DRAV_HEADLESS_SCRIPTED_PILOT_WEAPON_POLICY",
    "DRAV_HEADLESS_SCRIPTED_PILOT_START_ID",
    "DRAV_COMBAT_STRESS",
};

// What one installation gives: a refusal (the start-up ends with 84), no hook, or one.
enum class Outcome { Refused, Nothing, Armed };

using Installed = std::expected<drav_game_product::ScenarioHooks, std::uint32_t>;

class ScenarioRegistry : public ::testing::Test {
  protected:
    static void clear() {
        for (const char* name : kScenarioSettings)
            unsetenv(name);
    }
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    // Checks what one installation gave against `expected` and answers its one hook as the kind
    // `Hook`, kept until the next check; none when it is not armed, or is of another kind, which
    // fails the test.
    template <typename Hook = drav_game_product::ScenarioHook>
    const Hook* check_installed(Installed installed, Outcome expected) {
        kept_.clear();
        if (expected == Outcome::Refused) {
            EXPECT_FALSE(installed) << "installed " << installed->size() << " hooks";
            if (!installed) {
                EXPECT_EQ(installed.error(), 84u);
            }
            return nullptr;
        }
        if (!installed) {
            ADD_FAILURE() << "refused with " << installed.error();
            return nullptr;
        }
        EXPECT_EQ(installed->size(), expected == Outcome::Armed ? 1u : 0u);
        if (expected != Outcome::Armed || installed->size() != 1) return nullptr;
        kept_ = std::move(*installed);
        const auto* hook = dynamic_cast<const Hook*>(kept_.front().get());
        EXPECT_NE(hook, nullptr) << "the hook armed is of another kind";
        return hook;
    }

  private:
    drav_game_product::ScenarioHooks kept_;
};

constexpr Outcome kRefused = Outcome::Refused;
constexpr Outcome kNothing = Outcome::Nothing;
constexpr Outcome kArmed = Outcome::Armed;

TEST_F(ScenarioRegistry, ANormalLaunchInstallsNoHook) {
    check_installed(install_from_settings(), kNothing);
    // The registry the executable hands the game reads the same way.
    const auto& registry = drav_scenario_hooks::registry();
    ASSERT_NE(registry.install, nullptr);
    check_installed(registry.install(), kNothing);
}

TEST_F(ScenarioRegistry, RocketSmokeArmsOnOneWithItsReplayOrReview) {
    struct Row {
        const char* smoke;
        const char* replay;  // nullptr: unset
        const char* review;  // nullptr: unset
        Outcome outcome;
        bool ordnance_replay;
        std::uint8_t detonation_review;
    };
    const Row rows[] = {
        {"1", nullptr, nullptr, kArmed, false, 0},
        {"1", "product-v1", nullptr, kArmed, true, 0},
        {"1", nullptr, "none", kArmed, false, 0},
        {"1", nullptr, "kinetic", kArmed, false, 1},
        {"1", nullptr, "emp", kArmed, false, 2},
        // An empty review counts as unset.
        {"1", nullptr, "", kArmed, false, 0},
        {"1", "product-v1", "none", kArmed, true, 0},
        // The replay and a reviewed detonation exclude each other.
        {"1", "product-v1", "emp", kRefused, false, 0},
        {"1", "product-v2", nullptr, kRefused, false, 0},
        {"1", "", nullptr, kRefused, false, 0},
        {"1", nullptr, "EMP", kRefused, false, 0},
        // Without the switch the other two are not read.
        {"0", "product-v2", "EMP", kNothing, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.smoke) + " " + (row.replay ? row.replay : "(unset)") + " " +
                     (row.review ? row.review : "(unset)"));
        setenv("DRAV_ROCKET_SMOKE", row.smoke, 1);
        set_or_unset("DRAV_ORDNANCE_REPLAY_SCENARIO", row.replay);
        set_or_unset("DRAV_ROCKET_DETONATION_REVIEW", row.review);
        const auto* hook = check_installed<RocketSmokeHook>(install_from_settings(), row.outcome);
        if (hook == nullptr) continue;
        EXPECT_EQ(hook->ordnance_replay(), row.ordnance_replay);
        EXPECT_EQ(hook->detonation_review(), row.detonation_review);
        EXPECT_EQ(hook->run(), nullptr);
        EXPECT_EQ(hook->server_run(), nullptr) << "the server half is armed at the playtest start";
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
        Outcome outcome;
        std::uint8_t armed_view;
    };
    const Row rows[] = {
        {"1", nullptr, kArmed, 0},
        {"1", "side", kArmed, 0},
        {"1", "front", kArmed, 1},
        {"1", "chase", kArmed, 2},
        {"1", "tactical", kArmed, 3},
        {"1", "distant-chase", kArmed, 4},
        {"1", "Side", kRefused, 0},
        {"1", "", kRefused, 0},
        // Only "1" arms the run; the view is then not read at all.
        {"true", "Side", kNothing, 0},
        {"0", nullptr, kNothing, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.scenario) + " " + (row.view ? row.view : "(unset)"));
        setenv("DRAV_WEAPON_LAUNCH_ORIGIN_SCENARIO", row.scenario, 1);
        set_or_unset("DRAV_WEAPON_LAUNCH_ORIGIN_VIEW", row.view);
        const auto* hook =
            check_installed<WeaponLaunchOriginHook>(install_from_settings(), row.outcome);
        if (hook == nullptr) continue;
        EXPECT_EQ(hook->view(), row.armed_view);
        EXPECT_EQ(hook->run(), nullptr);
        EXPECT_TRUE(hook->traits().playtest_only);
        EXPECT_TRUE(hook->traits().hosted_fixture);
        EXPECT_FALSE(hook->camera());
    }
}

TEST_F(ScenarioRegistry, SustainedBeamArmsOnOneAndSeesNoContactOnlyFromTheSide) {
    struct Row {
        const char* scenario;
        const char* profile;  // nullptr: unset
        const char* view;     // nullptr: unset
        Outcome outcome;
        std::uint8_t armed_profile;
        std::uint8_t armed_view;
    };
    const Row rows[] = {
        {"1", nullptr, nullptr, kArmed, 0, 0},
        {"1", "contact", "oblique", kArmed, 0, 1},
        {"1", "contact", "gameplay", kArmed, 0, 2},
        {"1", "no-contact", nullptr, kArmed, 1, 0},
        {"1", "no-contact", "side", kArmed, 1, 0},
        {"1", "no-contact", "oblique", kRefused, 0, 0},
        {"1", "no-contact", "gameplay", kRefused, 0, 0},
        {"1", "Contact", nullptr, kRefused, 0, 0},
        {"1", nullptr, "top", kRefused, 0, 0},
        // Without the switch the other two are not read.
        {"0", "Contact", "top", kNothing, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.scenario) + " " + (row.profile ? row.profile : "(unset)") +
                     " " + (row.view ? row.view : "(unset)"));
        setenv("DRAV_SUSTAINED_BEAM_VISUAL_SCENARIO", row.scenario, 1);
        set_or_unset("DRAV_SUSTAINED_BEAM_VISUAL_PROFILE", row.profile);
        set_or_unset("DRAV_SUSTAINED_BEAM_VISUAL_VIEW", row.view);
        const auto* hook = check_installed<SustainedBeamHook>(install_from_settings(), row.outcome);
        if (hook == nullptr) continue;
        EXPECT_EQ(hook->profile(), row.armed_profile);
        EXPECT_EQ(hook->view(), row.armed_view);
        EXPECT_FALSE(hook->run());
        EXPECT_TRUE(hook->traits().playtest_only);
        EXPECT_TRUE(hook->traits().hosted_fixture);
        EXPECT_FALSE(hook->camera());
    }
}

// The power-grid AI stress run: only its exact name arms the hook, whose run the playtest start
// installs on the server the preparation armed for it; any other value leaves both unarmed.
TEST_F(ScenarioRegistry, TheStressRunArmsOnItsExactName) {
    struct Row {
        const char* stress;  // nullptr: unset
        Outcome outcome;
    };
    const Row rows[] = {
        {"power-grid-ai-v2", kArmed},
        {"Power-grid-ai-v2", kNothing},
        {"power-grid-ai-v2 ", kNothing},
        {"power-grid-ai-v1", kNothing},
        {"", kNothing},
        {nullptr, kNothing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stress ? row.stress : "(unset)");
        set_or_unset("DRAV_COMBAT_STRESS", row.stress);
        const auto* hook = check_installed<drav_scenario_hooks::PowerGridAiStressHook>(
            install_from_settings(), row.outcome);
        if (hook == nullptr) continue;
        EXPECT_EQ(hook->run(), nullptr) << "the run is installed at the playtest start";
        EXPECT_TRUE(hook->traits().playtest_only);
        EXPECT_TRUE(hook->traits().hosted_fixture);
    }
}

// The damage-warning run: its profile arms it in a candidate build; the target names the team and
// the structure; the disconnected profile names its target.
TEST_F(ScenarioRegistry, DamageWarningTheTargetNamesTeamAndStructure) {
    using Structure = drav_simulation::power_grid::PowerGridStructureKind;
    using drav_scenarios::structure_staging::DamageWarningProfile;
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
        const auto* hook = check_installed<DamageWarningHook>(install_from_settings(),
                                                              row.team ? kArmed : kRefused);
        if (hook == nullptr) continue;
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
    unsetenv("DRAV_DAMAGE_WARNING_VISUAL_SCENARIO");
    check_installed(install_from_settings(), kNothing);
    // An empty profile is refused, as the table reads it.
    setenv("DRAV_DAMAGE_WARNING_VISUAL_SCENARIO", "", 1);
    check_installed(install_from_settings(), kRefused);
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
    const drav_scenarios::structure_staging::DamageWarningStaging staging{
        drav_scenarios::structure_staging::DamageWarningStagingVariant::Staged,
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
        Outcome outcome;
    };
    const Row rows[] = {
        {"operator-fabrication-v1", "1", kArmed},
        {"operator-fabrication-v1", nullptr, kRefused},
        {"operator-fabrication-v2", "1", kRefused},
        {"", "1", kRefused},
        {nullptr, "1", kNothing},
        {nullptr, nullptr, kNothing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.scenario ? row.scenario : "(unset)") + " " +
                     (row.candidate ? "candidate" : "release"));
        set_or_unset("DRAV_DEPLOYABLE_VISUAL_SCENARIO", row.scenario);
        set_or_unset("TESSERAN_CANDIDATE", row.candidate);
        const auto* hook = check_installed<drav_scenario_hooks::DeployableHook>(
            install_from_settings(), row.outcome);
        if (hook == nullptr) continue;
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
        Outcome outcome;
        std::uint8_t index;  // the view armed
    };
    const Row rows[] = {
        {"product-v1", "close", kArmed, 0},
        {"product-v1", "chase", kArmed, 1},
        {"product-v1", "tactical", kArmed, 2},
        {"product-v1", nullptr, kRefused, 0},
        {"product-v1", "", kRefused, 0},
        {"product-v1", "Close", kRefused, 0},
        {"product-v2", "close", kRefused, 0},
        {"", "close", kRefused, 0},
        // Without its scenario the view arms nothing.
        {nullptr, "tactical", kNothing, 0},
        {nullptr, nullptr, kNothing, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.scenario ? row.scenario : "(unset)") + " " +
                     (row.view ? row.view : "(unset)"));
        set_or_unset("DRAV_RELAY_DEPLOYMENT_SCENARIO", row.scenario);
        set_or_unset("DRAV_RELAY_DEPLOYMENT_VIEW", row.view);
        const auto* hook = check_installed<drav_scenario_hooks::RelayDeploymentHook>(
            install_from_settings(), row.outcome);
        if (hook == nullptr) continue;
        EXPECT_EQ(hook->run().view(), row.index);
        EXPECT_EQ(hook->run().state(), RelayDeploymentState::Staging);
        EXPECT_TRUE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->traits().hosted_fixture);
        // No camera before the live-combat run names its socket.
        EXPECT_FALSE(hook->camera());
    }
}

// The launch runs: the combat-feel and cockpit-lifecycle scenarios arm the combat-feel run, with
// the cockpit check for the cockpit scenario (the camera suites' runs: below; the post-round
// lifecycle's: its own test); the start-up's parameters arm neither.
TEST_F(ScenarioRegistry, OnlyTheCombatFeelPairTheCameraSuitesAndThePostRoundArmALaunchRun) {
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
        const bool combat = kind == Kind::CombatFeel || kind == Kind::CockpitLifecycle;
        const bool camera = kind == Kind::CameraRigSuite || kind == Kind::UnderpassCameraViewSuite;
        const bool smoke = kind == Kind::WallImpact || kind == Kind::TerrainMetalSeam ||
                           kind == Kind::HoverGlide ||
                           kind == Kind::ShipSurfaceAttitudeRampTraversal;
        if (camera || smoke || kind == Kind::BotParity || kind == Kind::PowerGridLiveCombat) {
            // The camera suites', the smoke commands', the bot parity and live-combat runs' own
            // hooks: their tests.
            check_installed(registry.for_launch(*scenario), kArmed);
            continue;
        }
        // The post-round lifecycle's pair of hooks: its test.
        if (kind == Kind::PostRoundLifecycle) continue;
        const auto* hook = check_installed<drav_scenario_hooks::CombatFeelHook>(
            registry.for_launch(*scenario), combat ? kArmed : kNothing);
        if (hook == nullptr) continue;
        EXPECT_EQ(hook->cockpit().has_value(), kind == Kind::CockpitLifecycle);
        EXPECT_EQ(hook->run().stage,
                  drav_game_product::acceptance::CombatFeelClientStage::Baseline);
        EXPECT_EQ(hook->server_run(), nullptr) << "the match start arms the server half";
        EXPECT_TRUE(hook->traits().launch_run);
        EXPECT_FALSE(hook->traits().hosted_fixture) << "the launch scenario arms the run";
        EXPECT_FALSE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->camera());
    }
    EXPECT_GE(plain_kinds, 2u);
    // The launch lines that name the pair.
    for (const auto& [line, cockpit] :
         {std::pair{"combat-feel-v1", false}, std::pair{"cockpit-lifecycle-v1", true}}) {
        SCOPED_TRACE(line);
        const auto parsed = drav_game_product::frontend_scenario::parse(line, "");
        ASSERT_TRUE(parsed && *parsed);
        const auto* hook = check_installed<drav_scenario_hooks::CombatFeelHook>(
            registry.for_launch(**parsed), kArmed);
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->cockpit().has_value(), cockpit);
    }
    // The start-up's parameters install no launch run.
    check_installed(install_from_settings(), kNothing);
}

// The post-round lifecycle's launch line arms its run, waiting for the match's end with the
// rotation not yet enabled, after the live-combat run that plays that match; no other launch
// line arms it.
TEST_F(ScenarioRegistry, ThePostRoundLifecycleArmsItsLaunchRun) {
    const auto& registry = drav_scenario_hooks::registry();
    const auto parsed = drav_game_product::frontend_scenario::parse("post-round-lifecycle-v1", "");
    ASSERT_TRUE(parsed && *parsed);
    const auto pair = registry.for_launch(**parsed);
    ASSERT_TRUE(pair);
    ASSERT_EQ(pair->size(), 2u);
    const auto* live = dynamic_cast<const drav_scenario_hooks::LiveCombatHook*>((*pair)[0].get());
    ASSERT_NE(live, nullptr) << "the live-combat run is armed first";
    EXPECT_TRUE(live->traits().launch_run);
    EXPECT_EQ(live->run(), nullptr);
    const auto* hook = dynamic_cast<const drav_scenario_hooks::PostRoundHook*>((*pair)[1].get());
    ASSERT_NE(hook, nullptr);
    EXPECT_TRUE(hook->traits().launch_run);
    EXPECT_FALSE(hook->traits().hosted_fixture) << "the launch scenario arms the fixture";
    EXPECT_FALSE(hook->traits().playtest_only);
    EXPECT_FALSE(hook->lifecycle().done);
    EXPECT_FALSE(hook->camera());
    {
        const auto other =
            drav_game_product::frontend_scenario::parse("local-deployment-round-reset-v1", "");
        ASSERT_TRUE(other && *other);
        check_installed(registry.for_launch(**other), kNothing);
    }
    {
        // The live-combat line arms its run alone.
        const auto other =
            drav_game_product::frontend_scenario::parse("power-grid-live-combat-v1", "");
        ASSERT_TRUE(other && *other);
        check_installed<drav_scenario_hooks::LiveCombatHook>(registry.for_launch(**other), kArmed);
    }
}

// The live-combat launch line arms its hook as a launch run, its run not yet installed (the match
// start installs it on the hosted server); the plain kinds' loop above shows no other line but the
// post-round lifecycle's arms it.
TEST_F(ScenarioRegistry, TheLiveCombatScenarioArmsItsLaunchRun) {
    const auto& registry = drav_scenario_hooks::registry();
    const auto parsed =
        drav_game_product::frontend_scenario::parse("power-grid-live-combat-v1", "");
    ASSERT_TRUE(parsed && *parsed);
    const auto* hook =
        check_installed<drav_scenario_hooks::LiveCombatHook>(registry.for_launch(**parsed), kArmed);
    ASSERT_NE(hook, nullptr);
    EXPECT_TRUE(hook->traits().launch_run);
    EXPECT_FALSE(hook->traits().hosted_fixture);
    EXPECT_FALSE(hook->traits().playtest_only);
    EXPECT_EQ(hook->run(), nullptr);
    EXPECT_FALSE(hook->camera());
}

// The bot parity launch line arms its hook as a launch run, its run not yet installed (the match
// start installs it on the hosted server); the plain kinds' loop above shows no other line arms it.
TEST_F(ScenarioRegistry, TheBotParityScenarioArmsItsLaunchRun) {
    const auto& registry = drav_scenario_hooks::registry();
    const auto parsed = drav_game_product::frontend_scenario::parse("bot-parity-v1", "");
    ASSERT_TRUE(parsed && *parsed);
    const auto* hook =
        check_installed<drav_scenario_hooks::BotParityHook>(registry.for_launch(**parsed), kArmed);
    ASSERT_NE(hook, nullptr);
    EXPECT_TRUE(hook->traits().launch_run);
    EXPECT_FALSE(hook->traits().hosted_fixture);
    EXPECT_FALSE(hook->traits().playtest_only);
    EXPECT_EQ(hook->run(), nullptr);
    EXPECT_FALSE(hook->camera());
}

// The hosted fixtures' launch lines arm their smoke command as a launch run, each of its kind
// (the wall impact lines with their case).
TEST_F(ScenarioRegistry, TheSmokeScenariosArmTheirCommand) {
    using drav_game_product::acceptance::SmokeKind;
    const auto& registry = drav_scenario_hooks::registry();
    struct Row {
        const char* line;
        SmokeKind kind;
        std::uint8_t wall_case;
    };
    const Row rows[] = {
        {"wall-impact-straight-boost-v1", SmokeKind::WallImpact, 0},
        {"wall-impact-rift-south-wall-slope-v1", SmokeKind::WallImpact, 1},
        {"terrain-metal-seam-v1", SmokeKind::TerrainMetalSeam, 0},
        {"hover-glide-v1", SmokeKind::HoverGlide, 0},
        {"ship-surface-attitude-ramp-traversal-v1", SmokeKind::SurfaceAttitude, 0},
    };
    for (const auto& [line, kind, wall_case] : rows) {
        SCOPED_TRACE(line);
        const auto parsed = drav_game_product::frontend_scenario::parse(line, "");
        ASSERT_TRUE(parsed && *parsed);
        const auto* hook = check_installed<drav_scenario_hooks::SmokeCommandHook>(
            registry.for_launch(**parsed), kArmed);
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->kind(), kind);
        EXPECT_EQ(hook->wall_case(), wall_case);
        EXPECT_EQ(hook->wall_impact_run(), nullptr) << "the run is armed when the match starts";
        EXPECT_EQ(hook->surface_attitude_run(), nullptr);
        EXPECT_TRUE(hook->traits().launch_run);
        EXPECT_FALSE(hook->traits().hosted_fixture) << "the launch scenario arms the fixture";
        EXPECT_FALSE(hook->camera());
    }
}

// The close-terrain run: armed by its one scenario word, with the playtest start's fixture and no
// stage before it; any other text is refused.
TEST_F(ScenarioRegistry, CloseTerrainArmsOnItsScenarioWord) {
    struct Row {
        const char* value;
        Outcome outcome;
    };
    const Row rows[] = {
        {"terrain-close-v1", kArmed},
        {"terrain-close-v2", kRefused},
        {"Terrain-close-v1", kRefused},
        {"", kRefused},
        {nullptr, kNothing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        set_or_unset("DRAV_TERRAIN_VISUAL_SCENARIO", row.value);
        const auto* hook = check_installed<drav_scenario_hooks::TerrainCloseHook>(
            install_from_settings(), row.outcome);
        if (hook == nullptr) continue;
        EXPECT_TRUE(hook->traits().hosted_fixture);
        EXPECT_FALSE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->traits().launch_run);
        EXPECT_FALSE(hook->staged());
        EXPECT_FALSE(hook->station()) << "the station is found at the playtest start";
        EXPECT_FALSE(hook->camera());
    }
}

// The arena residency run: armed by its two scenario words, the rotation (0) or the play mode
// (1), as a run of the game's own title screen, which no tooling launch runs; browsing its list
// from the first arena with nothing checked. Any other text is refused.
TEST_F(ScenarioRegistry, ArenaResidencyArmsOnItsScenarioWords) {
    struct Row {
        const char* value;
        Outcome outcome;
        std::uint8_t scenario;
    };
    const Row rows[] = {
        {"frontend-rotation-v1", kArmed, 0},
        {"frontend-play-v1", kArmed, 1},
        {"Frontend-play-v1", kRefused, 0},
        {"frontend-play-v2", kRefused, 0},
        {"x", kRefused, 0},
        {"", kRefused, 0},
        {nullptr, kNothing, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        set_or_unset("DRAV_ARENA_RESIDENCY_SCENARIO", row.value);
        const auto* hook = check_installed<drav_scenario_hooks::ArenaResidencyHook>(
            install_from_settings(), row.outcome);
        if (hook == nullptr) continue;
        EXPECT_TRUE(hook->traits().without_tooling);
        EXPECT_FALSE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->traits().hosted_fixture);
        EXPECT_FALSE(hook->traits().launch_run);
        EXPECT_FALSE(hook->traits().lobby_run);
        EXPECT_EQ(hook->state().scenario, row.scenario);
        EXPECT_TRUE(hook->state().browsing());
        EXPECT_EQ(hook->state().index, 0u);
        EXPECT_EQ(hook->state().checks, 0u);
        EXPECT_FALSE(hook->state().play_passed);
        EXPECT_FALSE(hook->camera());
        EXPECT_FALSE(hook->shows_arena_alone());
    }
}

// The lobby runs: a network launch's lobby word arms its lobby acceptance as a lobby run, the
// VU-R2 fleet proof (word 1) waiting in its first stage with the player's view; word 0 arms none.
// The start-up's parameters never arm it.
TEST_F(ScenarioRegistry, TheLobbyWordArmsItsLobbyRun) {
    const auto& registry = drav_scenario_hooks::registry();
    ASSERT_NE(registry.for_lobby, nullptr);
    struct Row {
        std::uint8_t word;
        Outcome outcome;
        bool fleet;
    };
    const Row rows[] = {{0, kNothing, false}, {1, kArmed, true},  {2, kArmed, false},
                        {3, kArmed, false},   {4, kArmed, false}, {5, kArmed, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.word));
        const auto* hook = check_installed<drav_scenario_hooks::NetworkLobbyHook>(
            registry.for_lobby(row.word), row.outcome);
        if (hook == nullptr) continue;
        EXPECT_TRUE(hook->traits().lobby_run);
        EXPECT_FALSE(hook->traits().launch_run);
        EXPECT_FALSE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->traits().hosted_fixture);
        EXPECT_EQ(hook->run().scenario, row.word);
        ASSERT_EQ(hook->run().fleet.has_value(), row.fleet);
        if (row.fleet) {
            EXPECT_EQ(hook->run().fleet->stage,
                      drav_game_product::acceptance::PfV2Fleet::Stage::Begin);
            EXPECT_EQ(hook->run().fleet->view_request(), 0);
        }
        EXPECT_FALSE(hook->camera());
    }
    check_installed(install_from_settings(), kNothing);
}

// The network launch's drivers: the teammate-label ready for a word with the teammate-label bit,
// whatever its lobby kind and delay; none for any other word.
TEST_F(ScenarioRegistry, TheTeammateLabelBitArmsItsReadyDriver) {
    const auto& registry = drav_scenario_hooks::registry();
    ASSERT_NE(registry.network_drivers, nullptr);
    constexpr std::uint32_t kLabel = drav_game_product::launch_acceptance::kTeammateLabel;
    struct Row {
        std::uint32_t word;
        Outcome outcome;
    };
    const Row rows[] = {{0, kNothing},           {0x0002'01F4u, kNothing},
                        {kLabel, kArmed},        {kLabel | 0x0003'0000u, kArmed},
                        {kLabel | 250u, kArmed}, {0xFF00'0000u & ~kLabel, kNothing}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        const auto* hook = check_installed<drav_scenario_hooks::TeammateLabelReadyHook>(
            registry.network_drivers(row.word), row.outcome);
        if (hook == nullptr) continue;
        EXPECT_TRUE(hook->traits().launch_driver);
        EXPECT_FALSE(hook->traits().lobby_run);
        EXPECT_FALSE(hook->traits().launch_run);
        EXPECT_FALSE(hook->traits().playtest_only);
        EXPECT_EQ(hook->state(), "waiting");
    }
}

// The sector window run: armed by its one scenario word as a run with a match of its own, which
// the playtest start begins; nothing is placed or shown alone before its first frame. Any other
// text is refused.
TEST_F(ScenarioRegistry, SectorWindowArmsOnItsScenarioWord) {
    struct Row {
        const char* value;
        Outcome outcome;
    };
    const Row rows[] = {
        {"window-v1", kArmed}, {"window-v2", kRefused}, {"Window-v1", kRefused},
        {"", kRefused},        {nullptr, kNothing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        set_or_unset("DRAV_SECTOR_RESIDENCY_SCENARIO", row.value);
        const auto* hook = check_installed<drav_scenario_hooks::SectorWindowHook>(
            install_from_settings(), row.outcome);
        if (hook == nullptr) continue;
        EXPECT_TRUE(hook->traits().hosted_fixture);
        EXPECT_TRUE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->traits().launch_run);
        EXPECT_FALSE(hook->state().placed_camera);
        EXPECT_EQ(hook->state().phase, 0);
        EXPECT_FALSE(hook->shows_arena_alone());
        EXPECT_FALSE(hook->camera());
    }
}

// The camera suites: each launch scenario arms its own suite's run, waiting for the match with
// nothing started and no camera of its own; the start-up's parameters arm neither.
TEST_F(ScenarioRegistry, TheCameraSuitesArmTheirRunsWithTheirLaunch) {
    using drav_game_product::FrontendScenario;
    using Kind = drav_game_product::FrontendScenarioKind;
    const auto& registry = drav_scenario_hooks::registry();
    ASSERT_NE(registry.for_launch, nullptr);
    struct Row {
        const char* line;
        bool rig;
    };
    const Row rows[] = {{"camera-rig-suite-v3", true}, {"underpass-camera-view-suite-v2", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const auto parsed = drav_game_product::frontend_scenario::parse(row.line, "");
        ASSERT_TRUE(parsed && *parsed);
        EXPECT_EQ((*parsed)->kind(),
                  row.rig ? Kind::CameraRigSuite : Kind::UnderpassCameraViewSuite);
        const auto armed = registry.for_launch(**parsed);
        ASSERT_TRUE(armed);
        ASSERT_EQ(armed->size(), 1u);
        const auto* hook = armed->front().get();
        const auto* rig = dynamic_cast<const drav_scenario_hooks::CameraRigHook*>(hook);
        const auto* underpass = dynamic_cast<const drav_scenario_hooks::UnderpassCameraHook*>(hook);
        ASSERT_EQ(rig != nullptr, row.rig);
        ASSERT_EQ(underpass != nullptr, !row.rig);
        if (rig != nullptr) {
            EXPECT_EQ(rig->run().state(), drav_game_product::acceptance::CameraRigState::Waiting);
            EXPECT_EQ(rig->run().suite().flags, 0u);
        } else {
            EXPECT_EQ(underpass->run().state(), drav_game_product::UnderpassCameraState::Waiting);
            EXPECT_FALSE(underpass->run().suite().armed());
        }
        EXPECT_TRUE(hook->traits().launch_run);
        EXPECT_FALSE(hook->traits().hosted_fixture);
        EXPECT_FALSE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->camera());
    }
    // Each suite's scenario arms only its own run, twice alike.
    const auto rig = registry.for_launch(*FrontendScenario::plain(Kind::CameraRigSuite));
    const auto again = registry.for_launch(*FrontendScenario::plain(Kind::CameraRigSuite));
    ASSERT_TRUE(rig && again);
    ASSERT_EQ(rig->size(), 1u);
    ASSERT_EQ(again->size(), 1u);
    EXPECT_NE(rig->front().get(), again->front().get()) << "each launch has a run of its own";
    const auto installed = install_from_settings();
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed->empty());
}

// The network ramming observer: armed by its one word, beside whatever match the launch joins,
// and refused (with the network runs' code, 79) for any other text or beside the network beam
// run (below).
TEST_F(ScenarioRegistry, NetworkRammingArmsOnItsWordAndNeverBesideTheBeam) {
    struct Row {
        const char* ramming;  // nullptr: unset
        const char* beam;     // nullptr: unset
        bool armed;
        bool refused;
    };
    const Row rows[] = {
        {"ram-reconciliation-v1", nullptr, true, false},
        {"ram-reconciliation-v2", nullptr, false, true},
        {"Ram-reconciliation-v1", nullptr, false, true},
        {"", nullptr, false, true},
        {"ram-reconciliation-v1", "owner-contact-v2", false, true},
        {nullptr, nullptr, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.ramming ? row.ramming : "(unset)") + " " +
                     (row.beam ? row.beam : "(unset)"));
        set_or_unset("DRAV_NETWORK_RAMMING_SCENARIO", row.ramming);
        set_or_unset("DRAV_NETWORK_BEAM_SCENARIO", row.beam);
        const auto installed = install_from_settings();
        if (row.refused) {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), 79u);
            continue;
        }
        ASSERT_TRUE(installed);
        ASSERT_EQ(installed->size(), row.armed ? 1u : 0u);
        if (!row.armed) continue;
        const auto* hook =
            dynamic_cast<const drav_scenario_hooks::NetworkRammingHook*>(installed->front().get());
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->observer().stage, drav_game_product::acceptance::RammingStage::Waiting);
        EXPECT_FALSE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->traits().hosted_fixture);
        EXPECT_FALSE(hook->traits().launch_run);
        EXPECT_FALSE(hook->camera());
    }
}

// The network beam run: armed by its one word with the pilot's weapon policy and a run id of 32
// lower-case hexadecimal digits, whose pilot is made only at the start; refused (79) for any
// other text, without either, or beside the ramming observer.
TEST_F(ScenarioRegistry, NetworkBeamArmsWithItsPilotsPolicyAndRunId) {
    const std::string id(32, 'a');
    const std::string mixed = "0123456789abcdef0123456789ABCDEF";
    const std::string shorter(31, 'a');
    struct Row {
        const char* name;
        const char* beam;     // nullptr: unset
        const char* policy;   // nullptr: unset
        const char* run_id;   // nullptr: unset
        const char* ramming;  // nullptr: unset
        bool armed;
        bool refused;
    };
    const Row rows[] = {
        {"armed", "owner-contact-v1", "network-beam-contact", id.c_str(), nullptr, true, false},
        {"another word", "owner-contact-v2", "network-beam-contact", id.c_str(), nullptr, false,
         true},
        {"no policy", "owner-contact-v1", nullptr, id.c_str(), nullptr, false, true},
        {"another policy", "owner-contact-v1", "network-beam", id.c_str(), nullptr, false, true},
        {"no run id", "owner-contact-v1", "network-beam-contact", nullptr, nullptr, false, true},
        {"upper-case run id", "owner-contact-v1", "network-beam-contact", mixed.c_str(), nullptr,
         false, true},
        {"short run id", "owner-contact-v1", "network-beam-contact", shorter.c_str(), nullptr,
         false, true},
        {"beside the ramming observer", "owner-contact-v1", "network-beam-contact", id.c_str(),
         "ram-reconciliation-v1", false, true},
        // The pilot's settings alone arm nothing.
        {"no scenario", nullptr, "network-beam-contact", id.c_str(), nullptr, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set_or_unset("DRAV_NETWORK_BEAM_SCENARIO", row.beam);
        set_or_unset("DRAV_HEADLESS_SCRIPTED_PILOT_WEAPON_POLICY", row.policy);
        set_or_unset("DRAV_HEADLESS_SCRIPTED_PILOT_START_ID", row.run_id);
        set_or_unset("DRAV_NETWORK_RAMMING_SCENARIO", row.ramming);
        const auto installed = install_from_settings();
        if (row.refused) {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), 79u);
            continue;
        }
        ASSERT_TRUE(installed);
        ASSERT_EQ(installed->size(), row.armed ? 1u : 0u);
        if (!row.armed) continue;
        const auto* hook =
            dynamic_cast<const drav_scenario_hooks::NetworkBeamHook*>(installed->front().get());
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->run_id(), id);
        EXPECT_FALSE(hook->piloted()) << "the pilot is made at the start";
        EXPECT_EQ(hook->observer().stage, drav_game_product::acceptance::BeamObserverStage::Arming);
        EXPECT_FALSE(hook->traits().playtest_only);
        EXPECT_FALSE(hook->traits().hosted_fixture);
        EXPECT_FALSE(hook->traits().launch_run);
        EXPECT_FALSE(hook->camera());
    }
}

}  // namespace
