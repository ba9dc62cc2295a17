#pragma once
// The elimination record of a match: per-player tallies and the journal of the last 64
// eliminations, each with a quantised description of the killing hit and a debris seed that the
// server and every client turn into identical wreckage.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "drav_gameplay/player_control.h"
#include "drav_gameplay/shared_enums.h"
#include "drav_runtime/weapon_event_journal.h"

namespace drav_runtime {

// Where and how hard a ship was hit when it died, in the compact integers eliminations carry.
struct CombatDestructionImpact {
    std::array<std::int32_t, 3> position_centimetres{};
    std::array<std::int16_t, 3> direction_milliper{};
    std::uint32_t speed_centimetres_per_second = 0;

    // None unless every value is finite and the speed rounds to at least 1 cm/s.
    static std::optional<CombatDestructionImpact> from_motion(std::array<float, 3> position,
                                                              std::array<float, 3> velocity);

    friend bool operator==(const CombatDestructionImpact&,
                           const CombatDestructionImpact&) = default;
};

enum class CombatEliminationRelation : std::uint8_t {
    Unattributed = 0,
    Enemy = 1,
    Team = 2,
    SelfInflicted = 3,
};

enum class CombatWeapon : std::uint8_t {
    Plasma = 0,
    KineticRocket = 1,
    EmpRocket = 2,
    ShieldBeam = 3,
    Ramming = 4,
    Explosion = 5,
};

struct CombatEliminationEvent {
    std::uint64_t event_sequence = 0;  // 0: an empty journal entry
    std::uint64_t server_tick = 0;     // the match's strategic tick
    std::uint32_t destruction_seed = 0;
    std::optional<CombatDestructionImpact> destruction_impact{};
    CombatEliminationRelation relation = CombatEliminationRelation::Unattributed;
    CombatWeapon weapon = CombatWeapon::Plasma;
    std::optional<drav_gameplay::PlayerId> attacker_player_id{};
    std::uint8_t victim_player_id = 0;  // below 24

    friend bool operator==(const CombatEliminationEvent&, const CombatEliminationEvent&) = default;
};

using CombatEliminationJournal = WeaponEventJournal<CombatEliminationEvent, kCombatJournalCapacity>;

struct CombatPlayerTally {
    std::uint32_t eliminations = 0;
    std::uint32_t deaths = 0;
    std::uint32_t team_eliminations = 0;
    std::uint32_t self_eliminations = 0;
    std::uint32_t penalty_points = 0;
    friend bool operator==(const CombatPlayerTally&, const CombatPlayerTally&) = default;
};

struct CombatWorldError {
    enum class Kind : std::uint8_t {
        MissingPlayer = 0,
        InvalidRelation = 1,
        TimelineOverflow = 2,
        PlayerCounterOverflow = 3,
    };
    Kind kind = Kind::MissingPlayer;
    friend bool operator==(const CombatWorldError&, const CombatWorldError&) = default;
};

std::string_view message(const CombatWorldError& error);

// The destruction seed of an elimination; never 0.
std::uint32_t combat_destruction_seed(std::uint8_t victim, std::uint64_t tick,
                                      std::uint64_t sequence, CombatWeapon weapon,
                                      const std::optional<CombatDestructionImpact>& impact);

class AuthoritativeCombatWorld {
  public:
    // Players 0 to min(count, 24) - 1 present.
    static AuthoritativeCombatWorld new_world(std::size_t ship_count);

    std::optional<CombatPlayerTally> player(drav_gameplay::PlayerId player) const;

    // No attacker team: unattributed. Nothing changes on failure.
    std::expected<CombatEliminationEvent, CombatWorldError> record_elimination(
        std::uint64_t tick, CombatWeapon weapon, drav_gameplay::PlayerId attacker,
        std::optional<drav_gameplay::Team> attacker_team, drav_gameplay::PlayerId victim,
        drav_gameplay::Team victim_team, const std::optional<CombatDestructionImpact>& impact);

    // Present players only.
    std::array<std::optional<CombatPlayerTally>, drav_gameplay::kPlayerSlotCount> players{};
    CombatEliminationJournal eliminations{};
};

}  // namespace drav_runtime
