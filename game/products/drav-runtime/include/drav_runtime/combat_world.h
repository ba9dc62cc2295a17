#pragma once
// The elimination record of a match. For now only the per-player tallies the replication copies
// and the elimination fields the hero debris reads.

#include <array>
#include <cstdint>
#include <optional>

#include "drav_gameplay/player_control.h"

namespace drav_runtime {

// Where and how hard a ship was hit when it died, in the compact integers eliminations carry.
struct CombatDestructionImpact {
    std::array<std::int32_t, 3> position_centimetres{};
    std::array<std::int16_t, 3> direction_milliper{};
    std::uint32_t speed_centimetres_per_second = 0;
    friend bool operator==(const CombatDestructionImpact&,
                           const CombatDestructionImpact&) = default;
};

enum class CombatWeapon : std::uint8_t {
    Plasma = 0,
    KineticRocket = 1,
    EmpRocket = 2,
    ShieldBeam = 3,
    Ramming = 4,
    Explosion = 5,
};

// The fields of an elimination the hero debris reads.
struct CombatEliminationEvent {
    std::uint32_t destruction_seed = 0;
    std::optional<CombatDestructionImpact> destruction_impact{};
    CombatWeapon weapon = CombatWeapon::Plasma;
    std::uint8_t victim_player_id = 0;  // below 24
};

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
