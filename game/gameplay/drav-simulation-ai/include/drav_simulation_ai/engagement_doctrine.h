#pragma once
// A pilot's personality and its engagement decision: the deterministic `SkillProfile` drawn from
// the pilot's identity and the arena digest, the one-shot `EngagementPolicy` that weighs a fight,
// and the timed `EngagementDoctrine` that holds a decision for a while before rejoining the
// mission. Times are strategic match ticks.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

namespace drav_simulation_ai {

struct SkillProfile {
    std::uint32_t hold_ticks = 72;
    std::uint16_t kind = 2;
    std::uint16_t aggression = 0;
    std::uint16_t caution = 0;
    std::uint16_t reflex = 0;
    std::uint16_t retreat_permille = 220;

    // From the pilot index, its role (0 builder, 1 raider, 2 guardian) and the 32-byte arena
    // gameplay digest.
    static SkillProfile deterministic(std::uint8_t pilot, std::uint8_t role,
                                      const std::array<std::uint8_t, 32>& identity);
    friend constexpr bool operator==(const SkillProfile&, const SkillProfile&) = default;
};

// 32-bit FNV-1a over bytes.
std::uint32_t fnv1a32(std::string_view bytes);

// Decisions and doctrine states share their values.
enum class EngagementState : std::uint8_t {
    Strategic = 0,
    FavourableDuel = 1,
    DefensiveIntercept = 2,
    Disengage = 3,
    Rejoin = 4,
};

// "strategic", "favourable_duel", "defensive_intercept", "disengage", "rejoin"
std::string_view to_string(EngagementState state);

struct EngagementSituation {
    std::uint16_t own_vitality_permille = 0;
    std::uint16_t own_energy_permille = 0;
    std::uint16_t target_vitality_permille = 0;
    std::uint16_t assignment_value = 0;
    std::uint8_t allies_near = 0;
    std::uint8_t enemies_near = 0;
    bool pressing = false;
    bool anchor_defence = false;
    bool designated = false;
};

struct EngagementPolicy {
    // One of Strategic, FavourableDuel, DefensiveIntercept or Disengage.
    static EngagementState decide(const SkillProfile& profile, std::uint8_t role,
                                  const EngagementSituation& situation, bool hold);
};

struct EngagementDoctrineError {
    friend constexpr bool operator==(const EngagementDoctrineError&,
                                     const EngagementDoctrineError&) = default;
};
// "engagement doctrine counter overflowed"
std::string_view to_string(EngagementDoctrineError error);

struct EngagementDoctrine {
    SkillProfile profile{};
    std::uint64_t until = 0;
    std::uint64_t transitions = 0;
    EngagementState state = EngagementState::Strategic;

    // Advances the state machine at strategic tick `now`; on failure nothing changes.
    std::expected<EngagementState, EngagementDoctrineError> update(std::uint64_t now,
                                                                   EngagementState decision);
    // Enters a state with its timer, counting the transition; the `Rejoin` shortcut of the
    // engagement step uses it too.
    std::expected<void, EngagementDoctrineError> enter(EngagementState next, std::uint64_t until);

    friend constexpr bool operator==(const EngagementDoctrine&,
                                     const EngagementDoctrine&) = default;
};

}  // namespace drav_simulation_ai
