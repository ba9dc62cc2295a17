#pragma once
// A literal transcription of the flare world's diversion in its written order, without the
// reordering of the runtime: every pair that passes the distance and heading tests is probed for
// line of sight before the team and target tests. Tests compare the runtime against it.

#include <expected>

#include "drav_runtime/decoy_flare_world.h"

namespace drav_runtime_test {

std::expected<void, drav_runtime::GuidedWeaponWorldUpdateError> reference_divert_threats(
    drav_runtime::AuthoritativeDecoyFlareWorld& flares,
    drav_simulation::GuidedProjectilePool& rockets,
    const drav_runtime::DecoyDiversionContext& context, std::uint64_t* probes = nullptr);

}  // namespace drav_runtime_test
