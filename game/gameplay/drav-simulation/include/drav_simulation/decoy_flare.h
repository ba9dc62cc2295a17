#pragma once
// Decoy flares: a closed-form flight plan fixed at launch (pop out behind and to one side,
// rise, hang, fade) sampled by elapsed time, and the fixed pool of live flares.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "drav_gameplay/player_control.h"
#include "drav_gameplay/shared_enums.h"
#include "drav_simulation/float3.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_simulation {

// The five flare timing values of the match rules, in their record order.
struct DecoyFlareTiming {
    std::uint32_t lifetime_ticks = 0;
    std::uint32_t rise_ticks = 0;
    std::uint32_t fade_ticks = 0;
    std::uint32_t rise_height = 0;       // world units
    std::uint32_t clearance_margin = 0;  // world units
};

struct DecoyFlareSample {
    Float3 position;
    Float3 velocity;
    float intensity = 0.0f;  // 1 while fully lit, falling to 0 during the fade
};

struct DecoyFlareFlightPlan {
    Float3 origin;
    Float3 start;
    Float3 end;
    float rise_seconds = 0.0f;
    float lifetime_seconds = 0.0f;
    float fade_seconds = 0.0f;
    float diversion_clearance = 0.0f;

    // heading_x/heading_z: the ship's horizontal heading; side: exactly -1 or +1.
    static std::expected<DecoyFlareFlightPlan, SimulationInputError> try_new(
        Float3 origin, float heading_x, float heading_z, float side, const DecoyFlareTiming& timing,
        std::uint32_t tick_rate, float base_clearance);

    DecoyFlareSample sample(float elapsed_seconds) const;
};

inline constexpr std::uint8_t kDecoyFlareCapacity = 24;

// A slot index below the capacity; the pool mints them.
class DecoyFlareId {
  public:
    static constexpr std::optional<DecoyFlareId> try_new(std::uint8_t value) {
        if (value >= kDecoyFlareCapacity) return std::nullopt;
        return DecoyFlareId(value);
    }
    constexpr std::uint8_t value() const { return value_; }

    friend constexpr auto operator<=>(DecoyFlareId, DecoyFlareId) = default;

  private:
    explicit constexpr DecoyFlareId(std::uint8_t value) : value_(value) {}
    std::uint8_t value_;
};

struct DecoyFlareSpec {
    std::uint64_t identity = 0;  // non-zero; a diverted rocket records it
    DecoyFlareFlightPlan plan;
    drav_gameplay::PlayerId owner;
    drav_gameplay::Team team = drav_gameplay::Team::A;
};

enum class DecoyFlareUse : std::uint8_t { Live, Used };

struct DecoyFlareSnapshot {
    DecoyFlareId id;
    std::uint64_t identity;
    float elapsed_seconds;
    DecoyFlareSample sample;
    drav_gameplay::PlayerId owner;
    drav_gameplay::Team team;
    DecoyFlareUse use;
    bool can_divert;  // risen and clear of its launch point
};

enum class DecoyFlareAdvanceOutcome : std::uint8_t { Advanced, Expired };

struct DecoyFlareAdvance {
    DecoyFlareSnapshot snapshot;
    DecoyFlareAdvanceOutcome outcome;
};

class DecoyFlarePool {
  public:
    // Nothing when every slot is live or the identity is 0.
    std::optional<DecoyFlareId> launch(const DecoyFlareSpec& spec);
    std::optional<DecoyFlareSnapshot> flare(DecoyFlareId id) const;
    std::optional<DecoyFlareAdvance> advance(DecoyFlareId id, float delta_seconds);
    std::optional<DecoyFlareSnapshot> retire(DecoyFlareId id);
    // Records that the flare diverted a rocket; false for an empty slot.
    bool mark_used(DecoyFlareId id);
    std::uint64_t live_count() const { return live_count_; }

  private:
    struct Slot {
        bool live = false;
        DecoyFlareSpec spec;
        float elapsed_seconds = 0.0f;
        DecoyFlareUse use = DecoyFlareUse::Live;
    };

    const Slot& slot(DecoyFlareId id) const;
    Slot& slot(DecoyFlareId id);
    static DecoyFlareSnapshot snapshot(DecoyFlareId id, const Slot& slot);

    std::array<Slot, kDecoyFlareCapacity> slots_{};
    std::uint64_t live_count_ = 0;
};

}  // namespace drav_simulation
