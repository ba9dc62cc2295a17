// The hosted authority's strategic structure hooks: the damage-warning and deployable visual
// runs stage their structure in the match and keep the staging in their slots.
#include "drav_server/rendered/authority.h"

namespace drav_server::rendered {

namespace {

using Kind = RenderedServerAuthorityError::Kind;

std::unexpected<RenderedServerAuthorityError> structure_fail(Kind kind) {
    return std::unexpected(RenderedServerAuthorityError::of(kind));
}

}  // namespace

std::expected<drav_runtime::DamageWarningStaging, RenderedServerAuthorityError>
RenderedServerAuthority::enable_damage_warning_visual_acceptance(
    drav_runtime::DamageWarningProfile profile, std::uint8_t team,
    drav_simulation::power_grid::PowerGridStructureKind kind) {
    // The guard's own error is passed on unchanged, and on that path this method touches neither
    // the bot suspension nor the slot.
    const auto owner = arming_guard();
    if (!owner) return std::unexpected(owner.error());
    // Bots are suspended before staging, and the suspension holds whichever way staging ends.
    runtime.bots_suspended = true;
    const auto staged =
        runtime.stage_damage_warning_visual_target_acceptance(*owner, profile, team, kind);
    if (!staged) return structure_fail(Kind::DamageWarningVisual);
    // The slot is filled only on success, and that is what later allows the matching destroy call.
    damage_warning_visual = *staged;
    return *staged;
}

RenderedServerAuthority::Status
RenderedServerAuthority::destroy_damage_warning_visual_acceptance() {
    // An empty slot leaves nothing to hand to the runtime, so destroying before a successful
    // enable is a Configuration error, distinct from a refusal by the runtime.
    if (!damage_warning_visual) return structure_fail(Kind::Configuration);
    if (!runtime.destroy_damage_warning_visual_acceptance(*damage_warning_visual))
        return structure_fail(Kind::DamageWarningVisual);
    return {};
}

std::expected<drav_runtime::DeployableVisualStaging, RenderedServerAuthorityError>
RenderedServerAuthority::enable_deployable_visual_acceptance() {
    const auto owner = arming_guard();
    if (!owner) return std::unexpected(owner.error());
    runtime.bots_suspended = true;
    const auto staged = runtime.stage_deployable_visual_acceptance(*owner);
    if (!staged) return structure_fail(Kind::DeployableVisual);
    // Same order as the damage-warning run: guard, suspension, staging, and the slot last.
    deployable_visual = *staged;
    return *staged;
}

}  // namespace drav_server::rendered
