#include "drav_scenario_hooks/registry.h"

#include "drav_game_product/frontend_scenario.h"
#include "drav_game_product/game_launch.h"
#include "drav_game_settings/settings.h"
#include "drav_scenario_hooks/arena_residency_hook.h"
#include "drav_scenario_hooks/bot_parity_hook.h"
#include "drav_scenario_hooks/camera_rig_hook.h"
#include "drav_scenario_hooks/combat_feel_hook.h"
#include "drav_scenario_hooks/damage_warning_hook.h"
#include "drav_scenario_hooks/deployable_hook.h"
#include "drav_scenario_hooks/launch_drivers.h"
#include "drav_scenario_hooks/live_combat_hook.h"
#include "drav_scenario_hooks/network_beam_hook.h"
#include "drav_scenario_hooks/network_lobby_hook.h"
#include "drav_scenario_hooks/network_ramming_hook.h"
#include "drav_scenario_hooks/network_run_support.h"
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
#include "drav_scenarios/structure_staging.h"

#include <memory>
#include <optional>

namespace drav_scenario_hooks {
namespace {

using drav_game_settings::kScenarioRefused;
using drav_game_settings::Setting;
using drav_game_settings::switch_on;

// The index of the variable's text among its words in the game's table; none when unset; 84 for
// what the entry refuses.
constexpr auto choose = drav_game_settings::scenario_choice;

// The start-up's code for a network observer's parameter it refuses.
constexpr std::uint32_t kNetworkScenarioRefused = 79;

// The damage-warning picture run: its profile (healthy, critical, collapse, disconnected) and
// target (relay-a, relay-b, power-core-a, power-core-b; unset, empty or not UTF-8 for team B's
// relay). Only a candidate build runs it; the disconnected profile names its target.
std::expected<std::unique_ptr<DamageWarningHook>, std::uint32_t> damage_warning(
    std::uint8_t profile) {
    if (!switch_on(Setting::candidate)) return std::unexpected(kScenarioRefused);
    const auto target = choose(Setting::damage_warning_visual_target);
    if (!target) return std::unexpected(target.error());
    if (profile == 3 && !*target) return std::unexpected(kScenarioRefused);
    std::uint8_t team = 2;
    auto kind = drav_simulation::power_grid::PowerGridStructureKind::Relay;
    if (*target) {
        // Suffix a is team 0, b team 1.
        team = **target & 1;
        if (**target >= 2) kind = drav_simulation::power_grid::PowerGridStructureKind::PowerCore;
    }
    return std::make_unique<DamageWarningHook>(
        static_cast<drav_scenarios::structure_staging::DamageWarningProfile>(profile), team, kind);
}

}  // namespace

std::expected<drav_game_product::ScenarioHooks, std::uint32_t> install_from_settings() {
    drav_game_product::ScenarioHooks hooks;
    if (switch_on(Setting::sustained_beam_visual_scenario)) {
        const auto profile = choose(Setting::sustained_beam_visual_profile);
        if (!profile) return std::unexpected(profile.error());
        const auto view = choose(Setting::sustained_beam_visual_view);
        if (!view) return std::unexpected(view.error());
        const std::uint8_t p = profile->value_or(0);
        // The no-contact profile is seen from the side only.
        if (p == 1 && view->value_or(0) != 0) return std::unexpected(kScenarioRefused);
        hooks.push_back(std::make_unique<SustainedBeamHook>(p, view->value_or(0)));
    }
    if (switch_on(Setting::rocket_smoke)) {
        const auto replay = choose(Setting::ordnance_replay_scenario);
        if (!replay) return std::unexpected(replay.error());
        // none 0 (also unset, empty or not UTF-8), kinetic 1, emp 2.
        const auto reviewed = choose(Setting::rocket_detonation_review);
        if (!reviewed) return std::unexpected(reviewed.error());
        const std::uint8_t review = reviewed->value_or(0);
        // The replay follows the pass; a reviewed detonation holds the camera on the first launch.
        if (replay->has_value() && review != 0) return std::unexpected(kScenarioRefused);
        hooks.push_back(std::make_unique<RocketSmokeHook>(replay->has_value(), review));
    }
    if (switch_on(Setting::weapon_launch_origin_scenario)) {
        const auto view = choose(Setting::weapon_launch_origin_view);
        if (!view) return std::unexpected(view.error());
        hooks.push_back(std::make_unique<WeaponLaunchOriginHook>(view->value_or(0)));
    }
    {
        const auto profile = choose(Setting::damage_warning_visual_scenario);
        if (!profile) return std::unexpected(profile.error());
        if (*profile) {
            auto hook = damage_warning(**profile);
            if (!hook) return std::unexpected(hook.error());
            hooks.push_back(std::move(*hook));
        }
    }
    {
        // The deployable placement run: only a candidate build runs it.
        const auto deployable = choose(Setting::deployable_visual_scenario);
        if (!deployable) return std::unexpected(deployable.error());
        if (*deployable) {
            if (!switch_on(Setting::candidate)) return std::unexpected(kScenarioRefused);
            hooks.push_back(std::make_unique<DeployableHook>());
        }
    }
    {
        // The relay deployment camera run: its view (close, chase, tactical) is required.
        const auto relay = choose(Setting::relay_deployment_scenario);
        if (!relay) return std::unexpected(relay.error());
        if (*relay) {
            const auto view = choose(Setting::relay_deployment_view);
            if (!view) return std::unexpected(view.error());
            if (!*view) return std::unexpected(kScenarioRefused);
            hooks.push_back(std::make_unique<RelayDeploymentHook>(**view));
        }
    }
    {
        // The network observers, each on its one word, never both; the beam run's pilot needs
        // its weapon policy and a run id of 32 lower-case hexadecimal digits. Refused with the
        // network runs' code.
        using drav_game_settings::choice;
        const auto ramming = choice(Setting::network_ramming_scenario);
        if (!ramming) return std::unexpected(kNetworkScenarioRefused);
        const auto beam = choice(Setting::network_beam_scenario);
        if (!beam) return std::unexpected(kNetworkScenarioRefused);
        if (*beam) {
            const auto policy = choice(Setting::headless_scripted_pilot_weapon_policy);
            if (!policy || !*policy) return std::unexpected(kNetworkScenarioRefused);
            const auto run_id = drav_game_settings::text(Setting::headless_scripted_pilot_start_id);
            if (!run_id || !drav_game_product::network_beam_observer::is_lower_hex_run_id(*run_id))
                return std::unexpected(kNetworkScenarioRefused);
            if (*ramming) return std::unexpected(kNetworkScenarioRefused);
            hooks.push_back(std::make_unique<NetworkBeamHook>(std::string(*run_id)));
        }
        if (*ramming) hooks.push_back(std::make_unique<NetworkRammingHook>());
    }
    {
        // The close-terrain run.
        const auto terrain = choose(Setting::terrain_visual_scenario);
        if (!terrain) return std::unexpected(terrain.error());
        if (*terrain) hooks.push_back(std::make_unique<TerrainCloseHook>());
    }
    {
        // The sector residency window run.
        const auto sector = choose(Setting::sector_residency_scenario);
        if (!sector) return std::unexpected(sector.error());
        if (*sector) hooks.push_back(std::make_unique<SectorWindowHook>());
    }
    {
        // The arena residency run: the rotation or the play mode.
        const auto arena = choose(Setting::arena_residency_scenario);
        if (!arena) return std::unexpected(arena.error());
        if (*arena) {
            hooks.push_back(
                std::make_unique<ArenaResidencyHook>(static_cast<std::uint8_t>(**arena)));
        }
    }
    // The power-grid AI stress run: the hosted server's preparation reads the rest of its
    // variables and refuses what does not hold.
    if (drav_game_settings::text(Setting::combat_stress) ==
        std::optional<std::string_view>("power-grid-ai-v2"))
        hooks.push_back(std::make_unique<PowerGridAiStressHook>());
    return hooks;
}

std::expected<drav_game_product::ScenarioHooks, std::uint32_t> install_for_launch(
    const drav_game_product::FrontendScenario& scenario) {
    using Kind = drav_game_product::FrontendScenarioKind;
    drav_game_product::ScenarioHooks hooks;
    if (scenario.kind() == Kind::CombatFeel || scenario.kind() == Kind::CockpitLifecycle) {
        hooks.push_back(
            std::make_unique<CombatFeelHook>(scenario.kind() == Kind::CockpitLifecycle));
    }
    if (scenario.kind() == Kind::CameraRigSuite) hooks.push_back(std::make_unique<CameraRigHook>());
    if (scenario.kind() == Kind::UnderpassCameraViewSuite)
        hooks.push_back(std::make_unique<UnderpassCameraHook>());
    {
        // The hosted fixtures' smoke commands.
        using drav_game_product::acceptance::SmokeKind;
        std::optional<SmokeKind> smoke;
        switch (scenario.kind()) {
            case Kind::WallImpact:
                smoke = SmokeKind::WallImpact;
                break;
            case Kind::TerrainMetalSeam:
                smoke = SmokeKind::TerrainMetalSeam;
                break;
            case Kind::HoverGlide:
                smoke = SmokeKind::HoverGlide;
                break;
            case Kind::ShipSurfaceAttitudeRampTraversal:
                smoke = SmokeKind::SurfaceAttitude;
                break;
            default:
                break;
        }
        if (smoke) {
            hooks.push_back(std::make_unique<SmokeCommandHook>(
                *smoke, static_cast<std::uint8_t>(scenario.wall_impact_case())));
        }
    }
    // The live-combat run: its own launch line's, and the match the post-round lifecycle watches
    // end; it is armed first.
    if (scenario.kind() == Kind::PowerGridLiveCombat || scenario.kind() == Kind::PostRoundLifecycle)
        hooks.push_back(std::make_unique<LiveCombatHook>());
    if (scenario.kind() == Kind::PostRoundLifecycle)
        hooks.push_back(std::make_unique<PostRoundHook>());
    if (scenario.kind() == Kind::BotParity) hooks.push_back(std::make_unique<BotParityHook>());
    return hooks;
}

std::expected<drav_game_product::ScenarioHooks, std::uint32_t> install_drivers(
    const drav_game_product::FrontendScenario& scenario) {
    using Kind = drav_game_product::FrontendScenarioKind;
    drav_game_product::ScenarioHooks hooks;
    hooks.push_back(std::make_unique<LaunchPhaseHook>());
    const auto kind = scenario.kind();
    // The team switch comes before the ready: it works the lobby of the second round, which the
    // ready's mark leaves alone.
    if (kind == Kind::LocalDeploymentRoundReset || kind == Kind::PostRoundLifecycle)
        hooks.push_back(std::make_unique<RoundTeamSwitchHook>());
    // The automatic ready of the scripted gameplay scenarios that play a match: the live settings
    // page and local-deployment-v1 to power-grid-live-combat-v1.
    const auto number = scenario.kind_number();
    if (kind == Kind::SettingsAudioLive ||
        (number >= static_cast<std::uint8_t>(Kind::LocalDeployment) &&
         number <= static_cast<std::uint8_t>(Kind::PowerGridLiveCombat))) {
        const auto view = scenario.gameplay_view();
        const bool control = kind == Kind::LocalGameplay && view.has_value();
        hooks.push_back(std::make_unique<LaunchReadyHook>(
            control, control && *view == drav_game_product::LocalGameplayView::Target));
    }
    return hooks;
}

std::expected<drav_game_product::ScenarioHooks, std::uint32_t> install_for_lobby(
    std::uint8_t lobby_kind) {
    drav_game_product::ScenarioHooks hooks;
    if (lobby_kind != 0) hooks.push_back(std::make_unique<NetworkLobbyHook>(lobby_kind));
    return hooks;
}

std::expected<drav_game_product::ScenarioHooks, std::uint32_t> install_network_drivers(
    std::uint32_t word) {
    drav_game_product::ScenarioHooks hooks;
    if (drav_game_product::launch_acceptance::teammate_label(word))
        hooks.push_back(std::make_unique<TeammateLabelReadyHook>());
    return hooks;
}

const drav_game_product::ScenarioRegistry& registry() noexcept {
    static constexpr drav_game_product::ScenarioRegistry kRegistry{
        &install_from_settings, &install_for_launch, &install_for_lobby, &install_drivers,
        &install_network_drivers};
    return kRegistry;
}

}  // namespace drav_scenario_hooks
