/*
 * Flattens the optional plasma, guided and flare counts into one plain record, with an absent
 * source counted as zeros, so the result does not tell a missing source from one that counted
 * nothing.
 */
#include "drav_runtime/evidence_analysis.h"

#include <limits>

namespace drav_runtime::evidence_analysis {

namespace {

// Each addition is tested by subtracting from the maximum first, so nothing wraps: the maximum
// minus 1, plus 5, plus 0 stays at the maximum.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t ab = a > kMax - b ? kMax : a + b;
    return ab > kMax - c ? kMax : ab + c;
}

}  // namespace

PowerGridAiWeaponCounts weapon_counts(const std::optional<PlasmaAcceptanceCounts>& plasma,
                                      const std::optional<GuidedAcceptanceCounts>& guided,
                                      const std::optional<DecoyFlareAcceptanceCounts>& flares,
                                      std::optional<std::uint64_t> combat_eliminations) {
    const PlasmaAcceptanceCounts p = plasma.value_or(PlasmaAcceptanceCounts{});
    const GuidedAcceptanceCounts g = guided.value_or(GuidedAcceptanceCounts{});
    const DecoyFlareAcceptanceCounts d = flares.value_or(DecoyFlareAcceptanceCounts{});
    PowerGridAiWeaponCounts counts;
    counts.plasma_launches = p.launches;
    counts.plasma_impacts = p.impacts;
    counts.guided_launches = g.launches;
    counts.guided_detonations = g.detonations;
    counts.decoy_flare_launches = d.launches;
    // Live projectiles and pool exhaustions are the two counts that join the three sources; the
    // others keep one source.
    counts.live_projectiles = saturating_sum(p.live, g.live, d.live);
    counts.pool_exhaustions =
        saturating_sum(p.pool_exhaustions, g.pool_exhaustions, d.pool_exhaustions);
    counts.combat_eliminations = combat_eliminations.value_or(0);
    return counts;
}

}  // namespace drav_runtime::evidence_analysis
