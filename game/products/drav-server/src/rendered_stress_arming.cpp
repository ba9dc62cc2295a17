/*
 * Decides from environment variables whether a stress run is armed, and with which seed and
 * length. There are three answers: an empty optional when no such run is asked for, an error when
 * one is asked for under the wrong conditions, and the arming itself. Seed and length are optional
 * and keep their defaults when unset.
 */
#include "drav_server/rendered/stress_arming.h"

#include "drav_core/utf8.h"
#include "drav_game_settings/settings.h"

namespace drav_server::rendered {

namespace {

using drav_game_settings::Setting;

// The name is a literal of the game's table, so its view ends in a terminating zero.
std::optional<std::string_view> variable(const StressRunEnvironment& environment, Setting id) {
    const auto value = environment.get(drav_game_settings::name(id).data());
    // Invalid UTF-8 reads as unset: a garbled seed leaves the default, while a garbled required
    // variable leads to refusal.
    if (!value || !drav_core::utf8::is_valid(*value)) return std::nullopt;
    return value;
}

}  // namespace

std::expected<std::optional<StressRunArming>, StressRunConfigurationError> arm_stress_run(
    const StressRunEnvironment& environment, bool lan_hosting, std::uint32_t players_per_team) {
    using drav_game_settings::entry;
    using drav_game_settings::integer;
    // An unset variable compares unequal to the text, so ordinary servers leave here without an
    // error.
    if (variable(environment, Setting::combat_stress) != std::string_view("power-grid-ai-v2"))
        return std::nullopt;
    const auto refused = std::unexpected(StressRunConfigurationError{});
    if (variable(environment, Setting::bot_only) != std::string_view("1") ||
        variable(environment, Setting::players_per_team) != std::string_view("12") || lan_hosting ||
        players_per_team != 12)
        return refused;
    StressRunArming arming;
    if (const auto seed = variable(environment, Setting::combat_stress_seed)) {
        const auto parsed = integer(entry(Setting::combat_stress_seed), *seed);
        if (!parsed) return refused;
        arming.seed = *parsed;
    }
    // 1200 to 7200 ticks in the table's range, in whole steps of 600.
    if (const auto ticks = variable(environment, Setting::combat_stress_ticks)) {
        const auto parsed = integer(entry(Setting::combat_stress_ticks), *ticks);
        // 1800 leaves no remainder and passes; 1500 leaves 300 and is refused.
        if (!parsed || *parsed % 600 != 0) return refused;
        arming.run_length = static_cast<std::uint32_t>(*parsed);
    }
    return arming;
}

}  // namespace drav_server::rendered
