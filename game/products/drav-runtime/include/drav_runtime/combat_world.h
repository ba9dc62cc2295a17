#pragma once
// The elimination record of a match. For now only the per-player tallies the replication copies.

#include <array>
#include <cstdint>
#include <optional>

#include "drav_gameplay/player_control.h"

namespace drav_runtime {

struct CombatPlayerTally {
    std::uint32_t eliminations = 0;
    std::uint32_t deaths = 0;
    std::uint32_t team_eliminations = 0;
    std::uint32_t self_eliminations = 0;
    std::uint32_t penalty_points = 0;
    friend bool operator==(const CombatPlayerTally&, const CombatPlayerTally&) = default;
};

class AuthoritativeCombatWorld {
  public:
    static AuthoritativeCombatWorld new_world(std::size_t ship_count);

    std::optional<CombatPlayerTally> player(drav_gameplay::PlayerId player) const;

    // Present players only.
    std::array<std::optional<CombatPlayerTally>, drav_gameplay::kPlayerSlotCount> players{};
};

}  // namespace drav_runtime
