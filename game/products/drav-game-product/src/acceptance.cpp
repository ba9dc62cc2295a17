/*
 * Arms automated acceptance scenarios from environment variables and drives a scripted pilot for
 * the network beam run. load_scenarios fills one optional per scenario and stops at the first
 * value it does not recognise; it does not look for conflicts between scenarios. check_scenarios
 * must therefore run on its result, because that is where two armed scenarios or an unsuitable
 * tooling mode are refused. The beam pilot is independent of both: it is built once for a
 * validated run id, then advanced frame by frame.
 */
#include "drav_game_product/acceptance.h"

#include "drav_host_api/product_host.h"
#include "drav_server/headless_client/scripted_pilot.h"
#include "environment.h"

#include <array>
#include <utility>

namespace drav_game_product {
namespace {

// Loading and checking share this one code, so a caller learns that a scenario was refused but not
// which variable or rule was the cause.
constexpr std::uint32_t kScenarioRefused = 84;

// The index of the variable's text among `values`; none when absent (and `absent_ok`); 84 for
// anything else, text that is not UTF-8 included.
template <std::size_t N>
std::expected<std::optional<std::uint8_t>, std::uint32_t> choose(
    const char* name, const std::array<std::string_view, N>& values) {
    const auto variable = environment::read(name);
    // Unset is a success holding an empty optional, so callers test twice: the outer result for a
    // refusal, the inner one for a choice.
    if (variable.absent()) return std::optional<std::uint8_t>();
    for (std::size_t i = 0; i < N; ++i) {
        // The result is the position in the list, so reordering a caller's names changes what gets
        // armed: among "side", "oblique", "gameplay", the text "oblique" gives 1.
        if (variable.is(values[i]))
            return std::optional<std::uint8_t>(static_cast<std::uint8_t>(i));
    }
    return std::unexpected(kScenarioRefused);
}

// Expands to several statements and declares `var` in the caller's scope, so it cannot be the
// unbraced body of an `if`, and each name must be new in its scope. It returns from the enclosing
// function on a refusal.
#define DRAV_ACCEPTANCE_TRY(var, expr) \
    auto var = (expr);                 \
    if (!var) return std::unexpected(var.error())

}  // namespace

RenderedNetworkBeamPilot::RenderedNetworkBeamPilot(
    std::string run_id, std::unique_ptr<drav_server::headless_client::ScriptedPilot> pilot)
    : run_id_(std::move(run_id)), pilot_(std::move(pilot)) {}
// The moves and the destructor are defaulted here, where ScriptedPilot is a complete type, as
// destroying it through unique_ptr requires. A moved-from object holds no pilot and must not be
// advanced or asked whether it started.
RenderedNetworkBeamPilot::RenderedNetworkBeamPilot(RenderedNetworkBeamPilot&&) noexcept = default;
RenderedNetworkBeamPilot& RenderedNetworkBeamPilot::operator=(RenderedNetworkBeamPilot&&) noexcept =
    default;
RenderedNetworkBeamPilot::~RenderedNetworkBeamPilot() = default;

std::expected<RenderedNetworkBeamPilot, RenderedNetworkBeamPilot::Error>
RenderedNetworkBeamPilot::try_new(drav_host_api::ProductHost& host, std::string_view run_id) {
    // The cast picks the LogSink overload; passing `host` unchanged would match this same function
    // and recurse forever.
    return try_new(static_cast<drav_host_api::LogSink&>(host), run_id);
}

std::expected<RenderedNetworkBeamPilot, RenderedNetworkBeamPilot::Error>
RenderedNetworkBeamPilot::try_new(drav_host_api::LogSink& log, std::string_view run_id) {
    // Checked before the pilot is built, so a malformed id is reported as InvalidRunId and not as
    // a construction failure.
    if (!network_beam_observer::is_lower_hex_run_id(run_id)) {
        return std::unexpected(Error::InvalidRunId);
    }
    namespace pilot = drav_server::headless_client;
    auto made = pilot::ScriptedPilot::try_new(
        log, pilot::ScriptedPilotConfig{std::string(run_id), 24,
                                        pilot::WeaponPolicy::NetworkBeamContact});
    // The pilot's own error is dropped here; callers see only that construction failed.
    if (!made) return std::unexpected(Error::PilotConstruction);
    return RenderedNetworkBeamPilot(std::string(run_id),
                                    std::make_unique<pilot::ScriptedPilot>(std::move(*made)));
}

std::expected<void, RenderedNetworkBeamPilot::Error> RenderedNetworkBeamPilot::advance(
    drav_host_api::ProductHost& host, float frame_seconds, drav_gameplay::PlayerId local) {
    // The host is passed twice because it serves as both the log sink and the content source.
    return advance(host, host, frame_seconds, local);
}

std::expected<void, RenderedNetworkBeamPilot::Error> RenderedNetworkBeamPilot::advance(
    drav_host_api::LogSink& log, drav_host_api::ContentSource& content, float frame_seconds,
    drav_gameplay::PlayerId local) {
    // The last argument stays player 1 whatever `local` is. As in try_new, the pilot's own reason
    // for failing is not passed on.
    if (!pilot_->advance(log, content, frame_seconds, local, drav_gameplay::PlayerId{1}))
        return std::unexpected(Error::PilotFailed);
    return {};
}

bool RenderedNetworkBeamPilot::started() const noexcept {
    return pilot_->started();
}

bool network_beam_observer::is_lower_hex_run_id(std::string_view text) noexcept {
    // Exactly 32 characters from 0-9 and a-f; a single uppercase 'A' or a dash makes the id
    // invalid.
    if (text.size() != 32) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::expected<std::optional<ArenaResidencyAcceptance>, std::uint32_t>
ArenaResidencyAcceptance::load() {
    DRAV_ACCEPTANCE_TRY(scenario, choose("DRAV_ARENA_RESIDENCY_SCENARIO",
                                         std::array<std::string_view, 2>{"frontend-rotation-v1",
                                                                         "frontend-play-v1"}));
    // An unset variable is not an error: the caller gets an empty optional and the scenario stays
    // unarmed.
    if (!*scenario) return std::optional<ArenaResidencyAcceptance>();
    ArenaResidencyAcceptance armed;
    armed.scenario = static_cast<std::uint8_t>(**scenario);
    return std::optional<ArenaResidencyAcceptance>(armed);
}

std::size_t AcceptanceScenarios::armed() const noexcept {
    // The braces make the first term a std::size_t, so the flags add up as a count. A new scenario
    // must be added to this sum, or check_scenarios will not see it when it looks for conflicts.
    return std::size_t{sustained_beam.has_value()} + rocket_smoke.has_value() +
           weapon_launch_origin.has_value() + terrain_close.has_value() +
           damage_warning.has_value() + deployable.has_value() + relay_deployment.has_value() +
           sector_residency.has_value() + arena_residency.has_value();
}

bool AcceptanceScenarios::any_playtest_only() const noexcept {
    // Terrain close and arena residency are left out: check_scenarios accepts the first in any
    // tooling mode and refuses the second in every one.
    return sustained_beam || rocket_smoke || weapon_launch_origin || damage_warning || deployable ||
           relay_deployment || sector_residency;
}

bool AcceptanceScenarios::playtest_start_fixture() const noexcept {
    // Differs from the list above in two places: terrain close is included and relay deployment is
    // not.
    return sustained_beam || rocket_smoke || weapon_launch_origin || terrain_close ||
           damage_warning || deployable || sector_residency;
}

namespace acceptance {

std::expected<AcceptanceScenarios, std::uint32_t> load_scenarios() {
    AcceptanceScenarios out;
    // The profile and view are read only when this switch is on, so a bad value in either goes
    // unnoticed while it is off.
    if (environment::switch_on("DRAV_SUSTAINED_BEAM_VISUAL_SCENARIO")) {
        DRAV_ACCEPTANCE_TRY(profile,
                            choose("DRAV_SUSTAINED_BEAM_VISUAL_PROFILE",
                                   std::array<std::string_view, 2>{"contact", "no-contact"}));
        DRAV_ACCEPTANCE_TRY(view,
                            choose("DRAV_SUSTAINED_BEAM_VISUAL_VIEW",
                                   std::array<std::string_view, 3>{"side", "oblique", "gameplay"}));
        // Unset choices fall back to index 0, contact and side. "no-contact" with "oblique" gives
        // 1 and 1 and is refused, while "no-contact" with no view passes.
        const std::uint8_t p = profile->value_or(0);
        // The no-contact profile is seen from the side only.
        if (p == 1 && view->value_or(0) != 0) return std::unexpected(kScenarioRefused);
        out.sustained_beam = SustainedBeamVisualAcceptance{p, view->value_or(0), std::nullopt};
    }
    if (environment::switch_on("DRAV_ROCKET_SMOKE")) {
        DRAV_ACCEPTANCE_TRY(replay, choose("DRAV_ORDNANCE_REPLAY_SCENARIO",
                                           std::array<std::string_view, 1>{"product-v1"}));
        const auto review_variable = environment::read("DRAV_ROCKET_DETONATION_REVIEW");
        std::uint8_t review = 0;
        // Unset, empty and "none" all leave the review at 0; other text must name one of the two
        // reviews.
        if (review_variable.kind == environment::VariableKind::Text && !review_variable.is("") &&
            !review_variable.is("none")) {
            if (review_variable.is("kinetic")) {
                review = 1;
            } else if (review_variable.is("emp")) {
                review = 2;
            } else {
                return std::unexpected(kScenarioRefused);
            }
        }
        // The ordnance replay and a detonation review exclude each other.
        if (replay->has_value() && review != 0) return std::unexpected(kScenarioRefused);
        out.rocket_smoke = RocketVisualAcceptance{replay->has_value(), review, nullptr};
    }
    if (environment::switch_on("DRAV_WEAPON_LAUNCH_ORIGIN_SCENARIO")) {
        DRAV_ACCEPTANCE_TRY(
            view, choose("DRAV_WEAPON_LAUNCH_ORIGIN_VIEW",
                         std::array<std::string_view, 5>{"side", "front", "chase", "tactical",
                                                         "distant-chase"}));
        out.weapon_launch_origin = WeaponLaunchOriginAcceptance{view->value_or(0), nullptr};
    }
    {
        // From here on the scenario variable both arms the scenario and selects its variant, with
        // no separate switch. The bare blocks keep each macro's variable local.
        DRAV_ACCEPTANCE_TRY(terrain, choose("DRAV_TERRAIN_VISUAL_SCENARIO",
                                            std::array<std::string_view, 1>{"terrain-close-v1"}));
        if (*terrain) out.terrain_close = TerrainCloseVisualAcceptance{};
    }
    {
        DRAV_ACCEPTANCE_TRY(
            stage, choose("DRAV_DAMAGE_WARNING_VISUAL_SCENARIO",
                          std::array<std::string_view, 4>{"healthy-v1", "critical-v1",
                                                          "collapse-v1", "disconnected-v1"}));
        if (*stage) {
            // Tested only once a stage was chosen, so ordinary runs do not need this variable.
            if (!environment::read("TESSERAN_CANDIDATE").is("1")) {
                return std::unexpected(kScenarioRefused);
            }
            const auto target_variable = environment::read("DRAV_DAMAGE_WARNING_VISUAL_TARGET");
            std::optional<std::uint8_t> target;
            if (target_variable.kind == environment::VariableKind::Text &&
                !target_variable.is("")) {
                constexpr std::array<std::string_view, 4> targets{"relay-a", "relay-b",
                                                                  "power-core-a", "power-core-b"};
                for (std::size_t i = 0; i < targets.size(); ++i) {
                    if (target_variable.is(targets[i])) target = static_cast<std::uint8_t>(i);
                }
                if (!target) return std::unexpected(kScenarioRefused);
            }
            // Stage 3 is "disconnected-v1", which needs a named target. The other stages may omit
            // it and then keep the default team and kind.
            if (**stage == 3 && !target) return std::unexpected(kScenarioRefused);
            DamageWarningVisualAcceptance armed;
            // The index is cast straight to the enum, so the order of the stage names must match
            // DamageWarningProfile's values.
            armed.profile = static_cast<drav_runtime::DamageWarningProfile>(**stage);
            if (target) {
                // Suffix a is team 0, b team 1.
                armed.team = *target & 1;
                // The target's index holds both facts: the low bit is the team, and 2 or more
                // means a power core. "relay-b" is 1, so team 1 and Relay; "power-core-a" is 2, so
                // team 0 and PowerCore.
                armed.kind = *target >= 2
                                 ? drav_simulation::power_grid::PowerGridStructureKind::PowerCore
                                 : drav_simulation::power_grid::PowerGridStructureKind::Relay;
            }
            out.damage_warning = std::move(armed);
        }
    }
    {
        DRAV_ACCEPTANCE_TRY(deployable,
                            choose("DRAV_DEPLOYABLE_VISUAL_SCENARIO",
                                   std::array<std::string_view, 1>{"operator-fabrication-v1"}));
        if (*deployable) {
            if (!environment::read("TESSERAN_CANDIDATE").is("1")) {
                return std::unexpected(kScenarioRefused);
            }
            out.deployable = DeployableVisualAcceptance{};
        }
    }
    {
        DRAV_ACCEPTANCE_TRY(relay, choose("DRAV_RELAY_DEPLOYMENT_SCENARIO",
                                          std::array<std::string_view, 1>{"product-v1"}));
        if (*relay) {
            DRAV_ACCEPTANCE_TRY(
                view, choose("DRAV_RELAY_DEPLOYMENT_VIEW",
                             std::array<std::string_view, 3>{"close", "chase", "tactical"}));
            // Unlike the beam and launch origin views, this one has no default: arming the
            // scenario without a view is refused.
            if (!*view) return std::unexpected(kScenarioRefused);
            out.relay_deployment = RelayDeploymentAcceptance{**view, std::nullopt};
        }
    }
    {
        DRAV_ACCEPTANCE_TRY(sector, choose("DRAV_SECTOR_RESIDENCY_SCENARIO",
                                           std::array<std::string_view, 1>{"window-v1"}));
        if (*sector) out.sector_residency = SectorResidencyAcceptance{};
    }
    DRAV_ACCEPTANCE_TRY(arena, ArenaResidencyAcceptance::load());
    out.arena_residency = *arena;
    return out;
}

std::expected<void, std::uint32_t> check_scenarios(const AcceptanceScenarios& scenarios,
                                                   std::optional<std::uint8_t> tooling_mode) {
    // Refused for every tooling mode, including mode 1, which the playtest scenarios accept.
    if (scenarios.arena_residency && tooling_mode) return std::unexpected(kScenarioRefused);
    // Without a tooling launch the playtest start runs at the end of the start-up; only an
    // editor or asset-preview run has no match to run them in.
    if (scenarios.any_playtest_only() && tooling_mode && *tooling_mode != 1) {
        return std::unexpected(kScenarioRefused);
    }
    // None armed is the normal case and passes; two or more are refused even if each would be
    // valid alone.
    if (scenarios.armed() > 1) return std::unexpected(kScenarioRefused);
    return {};
}

}  // namespace acceptance
}  // namespace drav_game_product
