#pragma once
// Guided rockets: the fixed pool, the intercept and turn-limited steering, flare diversion,
// and the rule that picks which rocket a decoy flare pulls away.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

#include "drav_simulation/float3.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_simulation {

inline constexpr std::uint8_t kGuidedProjectileCapacity = 72;

// A slot index below the capacity; the pool mints them.
class GuidedProjectileId {
  public:
    static constexpr std::optional<GuidedProjectileId> try_new(std::uint8_t value) {
        if (value >= kGuidedProjectileCapacity) return std::nullopt;
        return GuidedProjectileId(value);
    }
    constexpr std::uint8_t value() const { return value_; }

    friend constexpr auto operator<=>(GuidedProjectileId, GuidedProjectileId) = default;

  private:
    explicit constexpr GuidedProjectileId(std::uint8_t value) : value_(value) {}
    std::uint8_t value_;
};

struct GuidedProjectileSpec {
    Float3 position;
    Float3 direction;  // any length; normalized at launch
    Float3 inherited_velocity;
    std::uint32_t speed = 0;           // world units per second
    std::uint32_t lifetime_ticks = 0;  // flight time = lifetime_ticks / tick_rate_hz seconds
    std::uint32_t maximum_range = 0;   // world units
    std::uint32_t turn_rate_milliradians_per_second = 0;
    std::uint32_t tick_rate_hz = 0;
    std::array<std::uint8_t, 4> tags{};  // caller values, returned in every snapshot
};

struct GuidedTracking {
    friend constexpr bool operator==(GuidedTracking, GuidedTracking) = default;
};

struct GuidedDiverted {
    std::uint64_t flare_identity = 0;

    friend constexpr bool operator==(GuidedDiverted, GuidedDiverted) = default;
};

using GuidedGuidance = std::variant<GuidedTracking, GuidedDiverted>;

struct GuidedProjectileSnapshot {
    GuidedProjectileId id;
    GuidedGuidance guidance;
    Float3 position;
    Float3 direction;
    Float3 velocity;
    float elapsed_seconds;
    float travelled;
    std::array<std::uint8_t, 4> tags;
    bool armed;  // flown 0.075 s and 24 units
};

enum class GuidedAdvanceOutcome : std::uint8_t { Advanced, Expired };

struct GuidedAdvanceResult {
    GuidedProjectileSnapshot snapshot;
    GuidedAdvanceOutcome outcome;
    bool detonated;  // the proximity fuse fired
};

// Nothing for an empty slot, the moved projectile, or the refused motion.
using GuidedAdvance = std::expected<std::optional<GuidedAdvanceResult>, SimulationInputError>;

// The ship a rocket tracks, or the flare it was diverted to, for one advance.
struct GuidedTargetMotion {
    Float3 position;
    Float3 velocity;
};

class GuidedProjectilePool {
  public:
    // The launching world has checked that speed, lifetime, range and tick rate are not zero.
    std::expected<std::optional<GuidedProjectileId>, SimulationInputError> launch(
        const GuidedProjectileSpec& spec);
    std::optional<GuidedProjectileSnapshot> projectile(GuidedProjectileId id) const;
    GuidedAdvance advance_projectile(GuidedProjectileId id, float delta_seconds,
                                     const std::optional<GuidedTargetMotion>& target);
    std::optional<GuidedProjectileSnapshot> retire(GuidedProjectileId id);
    std::optional<GuidedProjectileId> next_available_id() const;
    // A tracking rocket becomes diverted to the flare; one already diverted is left as it is.
    // True when the guidance changed.
    bool divert(GuidedProjectileId id, std::uint64_t flare_identity);
    std::uint64_t live_count() const { return live_count_; }

  private:
    struct Slot {
        bool live = false;
        GuidedGuidance guidance;
        Float3 position;
        Float3 direction;
        Float3 inherited_velocity;
        Float3 velocity;
        float elapsed_seconds = 0.0f;
        float travelled = 0.0f;
        std::uint32_t speed = 0;
        std::uint32_t lifetime_ticks = 0;
        std::uint32_t maximum_range = 0;
        std::uint32_t turn_rate_milliradians_per_second = 0;
        std::uint32_t tick_rate_hz = 0;
        std::array<std::uint8_t, 4> tags{};
    };

    const Slot& slot(GuidedProjectileId id) const;
    Slot& slot(GuidedProjectileId id);
    static GuidedProjectileSnapshot snapshot(GuidedProjectileId id, const Slot& slot);

    std::array<Slot, kGuidedProjectileCapacity> slots_{};
    std::uint64_t live_count_ = 0;
};

// Unit direction from position towards where a target moving at target_velocity can be met
// at speed within maximum_time; pure pursuit when there is no such meeting.
Float3 guided_intercept_direction(Float3 position, Float3 target_position, Float3 target_velocity,
                                  float speed, float maximum_time);

// Turns current towards desired by at most turn_rate * delta_seconds; a unit direction.
Float3 advance_guided_direction(Float3 current, Float3 desired, float delta_seconds,
                                float turn_rate_radians_per_second);

struct DecoyFlareThreatCandidate {
    std::uint32_t id = 0;
    float distance_squared = 0.0f;    // flare to rocket
    float turn_angle_radians = 0.0f;  // how far the rocket must turn to face the flare
    float time_budget_seconds = 0.0f;
    float priority = 0.0f;  // lower is preferred
    bool eligible = false;
    bool excluded = false;
    bool ignored = false;
};

struct DecoyFlareThreat {
    std::uint32_t id = 0;
    float priority = 0.0f;

    friend bool operator==(const DecoyFlareThreat&, const DecoyFlareThreat&) = default;
};

class DecoyFlareThreatSelector {
  public:
    static std::expected<DecoyFlareThreatSelector, SimulationInputError> try_new(
        float diversion_radius_world, float rocket_speed_world_per_second,
        float maximum_turn_radians_per_second);

    void consider(const DecoyFlareThreatCandidate& candidate);

    const std::optional<DecoyFlareThreat>& best() const { return best_; }
    float diversion_radius_squared() const { return diversion_radius_squared_; }
    float rocket_speed_world_per_second() const { return rocket_speed_world_per_second_; }
    float maximum_turn_radians_per_second() const { return maximum_turn_radians_per_second_; }

  private:
    DecoyFlareThreatSelector(float radius_squared, float speed, float turn_rate)
        : diversion_radius_squared_(radius_squared),
          rocket_speed_world_per_second_(speed),
          maximum_turn_radians_per_second_(turn_rate) {}

    std::optional<DecoyFlareThreat> best_;
    float diversion_radius_squared_;
    float rocket_speed_world_per_second_;
    float maximum_turn_radians_per_second_;
};

namespace flare {

// Angle between a and b, or nothing when either is too short or not finite.
std::optional<float> guided_diversion_angle_radians(Float3 a, Float3 b);

}  // namespace flare

}  // namespace drav_simulation
