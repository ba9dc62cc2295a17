#pragma once
// The bots' weapon doctrine: the plasma cannon's firing rhythm, the switch to the shield beam,
// the rocket range rules, and the timing and selection of projectile dodges. Variation between
// bots comes only from the SplitMix64 finaliser over seed, salt and key.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "drav_simulation_ai/bot_executor/bot_executor.h"
#include "drav_simulation_ai/bot_executor/commands.h"
#include "drav_simulation_ai/engagement_doctrine.h"

namespace drav_simulation_ai {

struct PlasmaCadencePolicy {
    // Whether the trigger is held on the n-th tick in a firing solution.
    static bool trigger_held(std::uint64_t count, std::uint8_t salt, std::uint64_t seed,
                             const SkillProfile& profile);
    // The length of the repeating burst pattern.
    static std::uint64_t period(std::uint8_t salt, std::uint64_t seed, const SkillProfile& profile);
};

enum class PlasmaCadenceError : std::uint8_t { Timeline = 0 };
// "Plasma cadence timeline": the label of the bot world's composition error.
std::string_view to_string(PlasmaCadenceError error);

struct PlasmaCadenceContext {
    const SkillProfile& profile;
    std::uint64_t seed = 0;
    std::uint8_t salt = 0;  // the bot id
};

struct PlasmaCadence {
    std::uint64_t count = 0;
    bool held_last_tick = false;
    bool active = false;
    bool grace = false;

    // The two per-tick flags are cleared before the behaviours run.
    void begin_tick() {
        active = false;
        grace = false;
    }
    void reset() { *this = PlasmaCadence{}; }
    // `envelope_code` 2 means the target left the firing envelope: no grace hold.
    std::expected<PrimaryWeaponCommand, PlasmaCadenceError> intent(
        bool beam_selected, bool in_solution, std::uint8_t envelope_code,
        const PlasmaCadenceContext& context);
    void finish_frame(const BotTrigger& trigger);

    friend constexpr bool operator==(const PlasmaCadence&, const PlasmaCadence&) = default;
};

// A shield or armour value in milli-units, clamped to 0..1,000,000 (negative, NaN: 0).
std::uint32_t vitality_milli(float value);

struct EnergyWeaponPolicy {
    static bool select(const SkillProfile& profile, std::uint64_t distance_squared,
                       std::uint32_t target_shield_milli, std::uint64_t own_energy_milli);
};

// One pilot's rocket decision this strategic tick. Squared distances are horizontal and
// truncated to integers.
struct RocketLaunchRequest {
    std::uint64_t strategic_tick = 0;
    std::uint32_t tick_rate = 30;
    std::uint16_t aggression = 0;
    std::uint8_t phase = 0;  // the bot id
    std::uint8_t target = 0;
    bool target_fires = false;     // its control holds the primary fire
    bool target_launches = false;  // its control launches guided ordnance
    float target_shield = 0.0F;
    float target_armour = 0.0F;
    bool line_clear = false;
    std::uint64_t distance_squared = 0;
    // The nearest other ship of the own team to the target, none without one.
    std::optional<std::uint64_t> nearest_friendly_squared{};
};

enum class RocketClaimErrorKind : std::uint8_t { TickRate = 0, Window = 1, Executor = 2 };

struct RocketClaimError {
    RocketClaimErrorKind kind = RocketClaimErrorKind::TickRate;
    BotExecutorError executor{};  // Executor
};
// "rocket battle tick rate", "rocket launch window" (composition labels), or the executor's text.
std::string to_string(const RocketClaimError& error);

struct RocketPolicy {
    static bool is_within_launch_range(std::uint64_t distance_squared);
    static bool is_friendly_blast_clear(std::uint64_t distance_squared);
    // Claims a rocket at TacticalCombat on the pilot's launch window; answers whether it did.
    static std::expected<bool, RocketClaimError> claim(BotFrame& frame,
                                                       const RocketLaunchRequest& request);
};

// Where a pilot whose shot a friendly blocks moves to: 162 units short of the target and 45 to
// the side its bot id picks.
struct FriendlyReposition {
    static std::array<float, 2> goal(float own_x, float own_z, float target_x, float target_z,
                                     std::uint8_t bot);
};

struct ProjectileEvasionPolicy {
    static std::uint32_t blocked_retry_ticks(std::uint32_t rate);
    static std::uint32_t dodge_duration_ticks(std::uint32_t rate, std::uint64_t seed,
                                              std::uint8_t salt, std::uint32_t key);
    static std::uint32_t reaction_delay_ticks(std::uint32_t rate, std::uint64_t seed,
                                              std::uint8_t salt, std::uint32_t key,
                                              const SkillProfile& profile);
};

enum class CombatGeometryError : std::uint8_t {
    NonFiniteVector = 0,
    InvalidClearanceRadius = 1,
    NonFinitePose = 2,
};
// The variant names.
std::string_view to_string(CombatGeometryError error);

// A dodge's planar position (x, z) with the ship's orientation (w, x, y, z).
struct DodgePose {
    float x = 0.0F;
    float z = 0.0F;
    std::array<float, 4> orientation{1.0F, 0.0F, 0.0F, 0.0F};

    static std::expected<DodgePose, CombatGeometryError> create(
        float x, float z, const std::array<float, 4>& orientation);
};

struct ProjectileThreatCandidate {
    std::int32_t id = 0;
    float px = 0.0F, py = 0.0F, pz = 0.0F;  // relative to the ship
    float vx = 0.0F, vy = 0.0F, vz = 0.0F;  // relative to the ship
    float radius = 0.0F;
    bool valid = false;
};

// The earliest projectile that passes within the threat radius 0.08 to 1.15 s from now.
struct ProjectileThreatSelector {
    bool found = false;
    std::int32_t id = 0;
    float time = 0.0F;

    void consider(const ProjectileThreatCandidate& candidate);
};

}  // namespace drav_simulation_ai
