#pragma once
// A pilot's engagement step: scan the match's ships, keep or change the committed target with
// hysteresis, decide whether to fight, ask the team for a reservation and advance the doctrine.
// The bot world hands in what it sees as plain values (one contact per other player slot).
// Two clocks: the doctrine and the rescan run on strategic ticks, the commitment on
// player-control ticks.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "drav_simulation_ai/engagement_doctrine.h"
#include "drav_simulation_ai/engagement_reservations.h"
#include "drav_simulation_ai/mission.h"
#include "drav_simulation_ai/navigation.h"
#include "drav_simulation_ai/team_director.h"

namespace drav_simulation_ai {

struct EngagementResult {
    bool committed = false;
    std::uint8_t target = 0;
    bool engaged = false;  // the decision stands on a held reservation
    EngagementState state = EngagementState::Strategic;
    friend constexpr bool operator==(const EngagementResult&, const EngagementResult&) = default;
};

// Another player slot of the match.
struct EngagementContact {
    std::uint8_t slot = 0;
    bool in_control_world = true;  // a slot missing here is a composition fault
    bool has_snapshot = false;
    bool active = false;
    std::uint8_t team = 0;
    float x = 0.0F;
    float z = 0.0F;
    bool remote = false;  // a remote player controls it
    std::uint16_t vitality_permille = 0;
};

// 5 × (shield + armour), each clamped to 0..100; non-finite counts as 0.
std::uint16_t vitality_permille(float shield, float armour);

struct EngagementContext {
    std::uint8_t bot = 0;
    std::uint8_t team = 0;
    BotRole role = BotRole::Builder;
    float x = 0.0F;
    float z = 0.0F;
    std::span<const EngagementContact> contacts{};
    NavigationGrid grid{};
    std::uint64_t strategic_tick = 0;
    std::uint64_t control_tick = 0;
    std::uint16_t own_vitality_permille = 0;
    std::uint64_t available_energy_milli = 0;
    std::uint64_t max_energy_milli = 0;
    ObjectiveTargetKind assignment = ObjectiveTargetKind::None;
    std::uint16_t assignment_value = 0;
    bool designated = false;
    bool engagement_lock = false;  // this tick's secured flag
    std::optional<NavigationPoint> defence_anchor{};
    bool structure_attack_committed = false;
};

enum class EngagementUpdateErrorKind : std::uint8_t {
    Composition = 0,     // a contact slot missing from the player-control world
    NonFinitePoint = 1,  // the pilot's own position
    Mission = 2,
    Doctrine = 3,
};

struct EngagementUpdateError {
    EngagementUpdateErrorKind kind = EngagementUpdateErrorKind::Composition;
    BotMissionCoordinatorError mission{};
    std::uint8_t slot = 0;  // Composition
};

std::string to_string(const EngagementUpdateError& error);

struct Engagement {
    static constexpr std::uint64_t kCommitControlTicks = 240;
    static constexpr std::uint64_t kScanStrategicTicks = 15;

    std::uint64_t commit_until = 0;
    std::uint64_t next_scan = 0;
    EngagementDoctrine doctrine{};
    EngagementResult last{};
    bool committed = false;
    std::uint8_t target = 0;

    // The pilot's reset keeps the profile.
    void reset() { *this = Engagement{0, 0, EngagementDoctrine{doctrine.profile}}; }
    std::expected<EngagementResult, EngagementUpdateError> update(const EngagementContext& context,
                                                                  TeamDirector& director,
                                                                  BotMissionCoordinator& mission);
};

}  // namespace drav_simulation_ai
