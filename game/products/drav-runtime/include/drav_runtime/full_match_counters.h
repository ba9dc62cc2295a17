#pragma once
// The full-match counters: what a bot-only match did, kept per fixed tick for the full-match
// performance report. They belong to one match identity and start again from zero when it
// changes. Every counter saturates.

#include "drav_runtime/evidence_analysis.h"
#include "drav_runtime/power_grid_ai_source.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace drav_runtime {

struct PlasmaImpactEvent;

// One projectile pool: live projectiles, their high water, the pool's capacity and the summed
// exhaustions.
struct FullMatchPool {
    std::uint64_t live = 0;
    std::uint64_t high_water = 0;
    std::uint64_t capacity = 0;
    std::uint64_t exhaustions = 0;
    friend bool operator==(const FullMatchPool&, const FullMatchPool&) = default;
};

enum class FullMatchPoolKind : std::uint8_t { Plasma = 0, Guided = 1, DecoyFlares = 2 };
inline constexpr std::array<std::uint64_t, 3> kFullMatchPoolCapacities{100, 72, 24};

// What one full tick hands the counters besides the recorder's view of the match.
struct FullMatchTickInput {
    std::uint64_t match_identity = 0;
    std::optional<PlasmaAcceptanceCounts> plasma;
    // The plasma world's impact journal (its raw ring); empty without a plasma world.
    std::span<const PlasmaImpactEvent> plasma_impacts;
    std::optional<GuidedAcceptanceCounts> guided;
    std::optional<DecoyFlareAcceptanceCounts> flares;
    std::optional<std::uint64_t> combat_eliminations;
};

struct FullMatchCounters {
    std::array<FullMatchPool, 3> pools{};  // by FullMatchPoolKind
    std::uint64_t match_identity = 0;
    std::uint64_t observed_fixed_steps = 0;
    std::uint64_t plasma_launch_sequence = 0;
    std::uint64_t plasma_impact_sequence = 0;
    std::uint64_t guided_launch_sequence = 0;
    std::uint64_t guided_detonation_sequence = 0;
    std::uint64_t flare_launch_sequence = 0;
    std::uint64_t shield_impacts = 0;
    std::uint64_t hull_impacts = 0;
    std::uint64_t metal_impacts = 0;
    std::uint64_t deaths = 0;
    std::uint64_t respawns = 0;
    std::uint64_t missed_plasma_impacts = 0;
    std::uint64_t peak_projectiles = 0;
    std::uint8_t roster_ships = 0;
    std::uint8_t bot_ships = 0;
    std::uint8_t active_ships = 0;
    PowerGridAiEventCursor cursor{};

    const FullMatchPool& pool(FullMatchPoolKind kind) const {
        return pools[static_cast<std::size_t>(kind)];
    }

    // One full fixed tick of a match whose control slots, physical ships and events `source`
    // answers. A new match identity zeroes everything first and counts this tick as the first.
    void observe(const FullMatchTickInput& input, const PowerGridAiRecorderSource& source);
};

class DravRuntime;

// The counters' tick on a running runtime: nothing without them, without a power-grid match,
// player-control slots or a physical ship world.
void observe_full_match_counters(DravRuntime& runtime);

}  // namespace drav_runtime
