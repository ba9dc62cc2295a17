#include "drav_scenario_hooks/registry.h"

#include "drav_game_settings/settings.h"
#include "drav_scenario_hooks/rocket_smoke_hook.h"
#include "drav_scenario_hooks/sustained_beam_hook.h"
#include "drav_scenario_hooks/weapon_launch_origin_hook.h"

#include <memory>
#include <optional>

namespace drav_scenario_hooks {
namespace {

constexpr std::uint32_t kScenarioRefused = 84;

using drav_game_settings::Setting;
using drav_game_settings::switch_on;

// The index of the variable's text among its words in the game's table; none when unset; 84 for
// what the entry refuses.
std::expected<std::optional<std::uint8_t>, std::uint32_t> choose(Setting id) {
    const auto chosen = drav_game_settings::choice(id);
    if (!chosen) return std::unexpected(kScenarioRefused);
    return *chosen;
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
    return hooks;
}

const drav_game_product::ScenarioRegistry& registry() noexcept {
    static constexpr drav_game_product::ScenarioRegistry kRegistry{&install_from_settings};
    return kRegistry;
}

}  // namespace drav_scenario_hooks
