#pragma once
// The plasma cannon's charge rule (fire on release, charge while held, limited by energy) and
// the fixed pool of straight-flying plasma bolts.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "drav_gameplay/player_control.h"
#include "drav_gameplay/shared_enums.h"
#include "drav_simulation/float3.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_simulation {

struct PlasmaChargeShot {
    std::uint16_t charge_permille = 0;             // 0 to 1000
    std::uint32_t energy_cost_milli = 0;           // 1000 to 15000
    std::uint32_t damage_milli = 0;                // 14000 to 42000
    std::uint8_t structure_damage_multiplier = 1;  // 1 below charge 750, 2 from 750

    friend constexpr bool operator==(const PlasmaChargeShot&, const PlasmaChargeShot&) = default;
};

struct PlasmaChargeTransition {
    bool active = false;  // a charge is running after this step
    std::uint16_t charge_permille = 0;
    bool starved = false;
    std::optional<PlasmaChargeShot> released_shot;
    bool cancelled = false;  // a running charge ended without a shot

    friend constexpr bool operator==(const PlasmaChargeTransition&,
                                     const PlasmaChargeTransition&) = default;
};

struct PlasmaChargeState {
    std::uint32_t reset_key = 0;
    std::uint8_t charge_ticks = 0;  // 0 to 90
    bool charging = false;
    bool trigger_consumed = false;    // the current press is used up; a release must come first
    bool trigger_suppressed = false;  // held through a reset; ignored until released

    // One tick of the trigger rule. Never fails; the caller charges a released shot's cost.
    PlasmaChargeTransition advance(bool trigger_held, bool enabled, bool can_start,
                                   std::uint32_t energy_milli, std::uint32_t reset_key);

    friend constexpr bool operator==(const PlasmaChargeState&, const PlasmaChargeState&) = default;
};

// The shot that energy_milli buys outright (all of it, up to 15000); nothing below 1000.
std::optional<PlasmaChargeShot> plasma_shot_for_energy_milli(std::uint32_t energy_milli);

// Three finite floats.
class ProjectileVector3 {
  public:
    static std::expected<ProjectileVector3, SimulationInputError> try_new(float x, float y,
                                                                          float z);

    float x() const { return value_.x; }
    float y() const { return value_.y; }
    float z() const { return value_.z; }
    Float3 value() const { return value_; }

    friend bool operator==(const ProjectileVector3&, const ProjectileVector3&) = default;

  private:
    explicit ProjectileVector3(Float3 value) : value_(value) {}
    Float3 value_;
};

class PlasmaProjectileSpec {
  public:
    // Refuses a shot outside its ranges ("plasma projectile shot").
    static std::expected<PlasmaProjectileSpec, SimulationInputError> try_new(
        drav_gameplay::PlayerId owner, drav_gameplay::Team team, ProjectileVector3 origin,
        ProjectileVector3 direction, ProjectileVector3 inherited_velocity, PlasmaChargeShot shot);

    drav_gameplay::PlayerId owner() const { return owner_; }
    drav_gameplay::Team team() const { return team_; }
    ProjectileVector3 origin() const { return origin_; }
    ProjectileVector3 direction() const { return direction_; }  // expected unit length
    ProjectileVector3 inherited_velocity() const { return inherited_velocity_; }
    PlasmaChargeShot shot() const { return shot_; }

  private:
    PlasmaProjectileSpec(drav_gameplay::PlayerId owner, drav_gameplay::Team team,
                         ProjectileVector3 origin, ProjectileVector3 direction,
                         ProjectileVector3 inherited_velocity, PlasmaChargeShot shot)
        : owner_(owner),
          team_(team),
          origin_(origin),
          direction_(direction),
          inherited_velocity_(inherited_velocity),
          shot_(shot) {}

    drav_gameplay::PlayerId owner_;
    drav_gameplay::Team team_;
    ProjectileVector3 origin_;
    ProjectileVector3 direction_;
    ProjectileVector3 inherited_velocity_;
    PlasmaChargeShot shot_;
};

inline constexpr std::uint8_t kPlasmaProjectileCapacity = 100;

// A slot index below the capacity; the pool mints them.
class PlasmaProjectileId {
  public:
    static constexpr std::optional<PlasmaProjectileId> try_new(std::uint8_t value) {
        if (value >= kPlasmaProjectileCapacity) return std::nullopt;
        return PlasmaProjectileId(value);
    }
    constexpr std::uint8_t value() const { return value_; }

    friend constexpr auto operator<=>(PlasmaProjectileId, PlasmaProjectileId) = default;

  private:
    explicit constexpr PlasmaProjectileId(std::uint8_t value) : value_(value) {}
    std::uint8_t value_;
};

struct PlasmaProjectileSnapshot {
    PlasmaProjectileId id;
    drav_gameplay::PlayerId owner;
    drav_gameplay::Team team;
    Float3 origin;
    Float3 position;
    Float3 direction;
    Float3 velocity;
    PlasmaChargeShot shot;
    float travel_distance;  // from the origin to the position
    float launch_progress;  // min(travel_distance / 10, 1)
};

enum class PlasmaAdvanceOutcome : std::uint8_t { Advanced, Expired };

struct PlasmaProjectileAdvance {
    PlasmaProjectileSnapshot snapshot;
    PlasmaAdvanceOutcome outcome;
};

// 100 fixed slots; a launch takes the lowest free one and ids are reused at once.
class PlasmaProjectilePool {
  public:
    std::optional<PlasmaProjectileId> launch(const PlasmaProjectileSpec& spec);
    std::optional<PlasmaProjectileSnapshot> projectile(PlasmaProjectileId id) const;
    // Moves the bolt; it expires (and its slot empties) once 256 units from its origin.
    std::optional<PlasmaProjectileAdvance> advance_projectile(PlasmaProjectileId id,
                                                              float delta_seconds);
    std::optional<PlasmaProjectileSnapshot> retire(PlasmaProjectileId id);
    std::optional<PlasmaProjectileId> next_available_id() const;
    std::uint64_t live_count() const { return live_count_; }

  private:
    struct Slot {
        bool live = false;
        Float3 origin;
        Float3 position;
        Float3 direction;
        Float3 velocity;
        PlasmaChargeShot shot;
        drav_gameplay::PlayerId owner;
        drav_gameplay::Team team = drav_gameplay::Team::A;
    };

    const Slot& slot(PlasmaProjectileId id) const;
    Slot& slot(PlasmaProjectileId id);
    PlasmaProjectileSnapshot snapshot(PlasmaProjectileId id, const Slot& slot) const;

    std::array<Slot, kPlasmaProjectileCapacity> slots_{};
    std::uint64_t live_count_ = 0;
};

}  // namespace drav_simulation
