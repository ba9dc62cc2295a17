#pragma once
// The registry of the scenario hooks: what a launch's scenario parameters (the game's settings
// table) arm, as hooks for the game to install at start-up, the runs a network launch's lobby word
// arms, and the runs a gameplay launch scenario arms when its match starts. The executable hands
// the registry to the game; a build without it runs no hooked scenario.

#include "drav_game_product/scenario_hook.h"

#include <cstdint>
#include <expected>

namespace drav_scenario_hooks {

// The hooks the launch's parameters arm, in the table's order; 84 for a refused value.
std::expected<drav_game_product::ScenarioHooks, std::uint32_t> install_from_settings();

// The runs the launch scenario arms: the combat-feel run for combat-feel-v1, with the cockpit
// lifecycle check for cockpit-lifecycle-v1; the camera rig suite for camera-rig-suite-v3; the
// underpass view suite for underpass-camera-view-suite-v2; the post-round lifecycle for
// post-round-lifecycle-v1; the smoke command of the wall-impact, terrain metal seam, hover glide
// and ship surface attitude scenarios; none for the others.
std::expected<drav_game_product::ScenarioHooks, std::uint32_t> install_for_launch(
    const drav_game_product::FrontendScenario& scenario);

// The runs a network launch's lobby word arms: the network lobby acceptance of that word (the
// VU-R2 fleet proof for word 1), none for word 0.
std::expected<drav_game_product::ScenarioHooks, std::uint32_t> install_for_lobby(
    std::uint8_t lobby_kind);

// The drivers of the scenario a launch names: the phase line for every scenario; the team switch
// of local-deployment-round-reset-v1 and post-round-lifecycle-v1; the automatic ready of
// settings-audio-live-v1 and the gameplay scenarios from local-deployment-v1 on, with the control
// script for a local-gameplay view.
std::expected<drav_game_product::ScenarioHooks, std::uint32_t> install_drivers(
    const drav_game_product::FrontendScenario& scenario);

// The drivers a network launch's acceptance word arms: the teammate-label ready when the word
// carries the teammate-label bit, none otherwise.
std::expected<drav_game_product::ScenarioHooks, std::uint32_t> install_network_drivers(
    std::uint32_t word);

// The registry over install_from_settings, install_for_launch, install_for_lobby, install_drivers
// and install_network_drivers.
const drav_game_product::ScenarioRegistry& registry() noexcept;

}  // namespace drav_scenario_hooks
