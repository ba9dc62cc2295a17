#pragma once
// When a bot fires a decoy flare: against a hostile guided rocket homing on its own ship that
// will hit within 0.55 to 1.35 seconds, after a short per-bot reaction delay counted from the
// strategic tick it first saw that rocket.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "drav_simulation_ai/bot_executor/bot_executor.h"
#include "drav_simulation_ai/combat_execution.h"

namespace drav_simulation_ai {

struct FlareThreatBest {
    std::uint32_t id = 0;
    float time = 0.0F;
};

struct DecoyFlarePolicy {
    static bool earlier_threat(std::uint32_t id, float time,
                               const std::optional<FlareThreatBest>& best);
    static bool eligible_threat(bool aimed_at_ship, bool hostile, bool already_decoyed,
                                float distance_squared, float radius, bool closing_valid,
                                float time_to_impact);
    static std::optional<float> reaction_radius(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                                std::uint32_t d);
    // Strategic ticks: 8 to 12 at the rate 30.
    static std::uint32_t reaction_delay_ticks(std::uint32_t rate, std::uint8_t salt,
                                              std::uint32_t key);
};

// Whether the ship could launch a flare now.
struct FlareReadiness {
    bool cell_charged = false;  // one ordnance cell holds at least the full charge
    bool flare_active = false;
    std::uint64_t cooldown = 0;
    std::uint64_t available_energy_milli = 0;
    std::uint64_t flare_energy_milli = 0;
    bool ready() const {
        return cell_charged && !flare_active && cooldown == 0 &&
               available_energy_milli >= flare_energy_milli;
    }
};

// One live rocket of the guided pool, as the pilot sees it.
struct GuidedThreat {
    std::uint32_t slot = 0;
    Vector3 position{};
    Vector3 velocity{};
    bool aimed_at_ship = false;  // its target actor is this ship's actor
    bool hostile = false;        // of another team
    bool decoyed = false;        // already homing on a flare
};

struct FlareReactionInput {
    FlareReadiness readiness{};
    std::uint32_t tick_rate = 30;
    std::uint32_t reaction_a = 0;  // the rules' three reaction values
    std::uint32_t reaction_b = 0;
    std::uint32_t reaction_c = 0;
    Vector3 ship_position{};
    Vector3 ship_velocity{};
    // None without a guided weapon world.
    std::optional<std::span<const GuidedThreat>> rockets{};
    std::uint8_t bot = 0;
    std::uint64_t match_tick = 0;
};

enum class FlareReactionErrorKind : std::uint8_t { Composition = 0, Executor = 1 };

struct FlareReactionError {
    FlareReactionErrorKind kind = FlareReactionErrorKind::Composition;
    BotExecutorError executor{};  // Executor
};

struct FlareReaction {
    std::uint32_t tracking = 0;
    std::uint32_t key = 0;
    std::uint64_t first_seen = 0;
    std::uint32_t delay = 0;

    // Forgetting keeps the key.
    void forget() {
        tracking = 0;
        first_seen = 0;
        delay = 0;
    }
    // May claim the auxiliary channel with a countermeasure; a threat's first tick never does.
    std::expected<void, FlareReactionError> react(BotFrame& frame, const FlareReactionInput& input);

    friend constexpr bool operator==(const FlareReaction&, const FlareReaction&) = default;
};

}  // namespace drav_simulation_ai
