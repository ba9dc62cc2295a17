#pragma once
// Evidence of the power-grid AI run that is read every observed tick: the weapon and combat
// counters. The counts are what the worlds' acceptance counter hooks answer; an absent world
// answers nothing and contributes zeros.

#include "drav_runtime/power_grid_ai_evidence.h"

#include <cstdint>
#include <optional>

namespace drav_runtime {

// AuthoritativePlasmaWeaponWorld::acceptance_counts, in its order.
struct PlasmaAcceptanceCounts {
    std::uint64_t launches = 0;
    std::uint64_t impacts = 0;
    std::uint64_t live = 0;
    std::uint64_t pool_exhaustions = 0;
};

// AuthoritativeGuidedWeaponWorld::acceptance_counts, in its order.
struct GuidedAcceptanceCounts {
    std::uint64_t launches = 0;
    std::uint64_t detonations = 0;
    std::uint64_t live = 0;
    std::uint64_t pool_exhaustions = 0;
};

// AuthoritativeDecoyFlareWorld::acceptance_counts, in its order.
struct DecoyFlareAcceptanceCounts {
    std::uint64_t launches = 0;
    std::uint64_t live = 0;
    std::uint64_t pool_exhaustions = 0;
};

class AuthoritativePlasmaWeaponWorld;
class AuthoritativeGuidedWeaponWorld;
class AuthoritativeDecoyFlareWorld;
class AuthoritativeCombatWorld;

namespace evidence_analysis {

// The worlds' acceptance counts, read from their journals and pools; none without the world.
std::optional<PlasmaAcceptanceCounts> plasma_counts(
    const std::optional<AuthoritativePlasmaWeaponWorld>& world);
std::optional<GuidedAcceptanceCounts> guided_counts(
    const std::optional<AuthoritativeGuidedWeaponWorld>& world);
std::optional<DecoyFlareAcceptanceCounts> flare_counts(
    const std::optional<AuthoritativeDecoyFlareWorld>& world);
// The summed eliminations of the combat world's players.
std::optional<std::uint64_t> combat_eliminations(
    const std::optional<AuthoritativeCombatWorld>& world);

// A journal's entries from its next sequence number, which starts at 1: never below 0.
constexpr std::uint64_t journal_count(std::uint64_t next_sequence) {
    return next_sequence == 0 ? 0 : next_sequence - 1;
}

// The sums saturate at the u64 maximum; combat eliminations are 0 without a combat world.
PowerGridAiWeaponCounts weapon_counts(const std::optional<PlasmaAcceptanceCounts>& plasma,
                                      const std::optional<GuidedAcceptanceCounts>& guided,
                                      const std::optional<DecoyFlareAcceptanceCounts>& flares,
                                      std::optional<std::uint64_t> combat_eliminations);

}  // namespace evidence_analysis

}  // namespace drav_runtime
