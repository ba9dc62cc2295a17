#pragma once
// The plasma cannon: charge on hold, fire on release, one straight bolt per shot from the ship's
// muzzles in turn; bolts fly as host bodies 257 + slot until they run out of range or a contact
// stops them. Turrets fire into the same pool.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_runtime/projectile_contacts.h"
#include "drav_simulation/articulated_axis.h"
#include "drav_simulation/plasma_projectile.h"
#include "drav_simulation/power_grid/types.h"

namespace drav_ship_data {
class PreparedShip;
}
namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

struct PhysicalPlayerShip;
struct PlasmaWeaponWorldStartError;
struct PlasmaWeaponWorldUpdateError;
struct PlayerControlFrame;
class AuthoritativePlayerControlWorld;

inline constexpr std::size_t kPlasmaSlots = drav_simulation::kPlasmaProjectileCapacity;

struct PlasmaWeaponPlayerState {
    drav_simulation::PlasmaChargeTransition transition{};
    drav_simulation::PlasmaChargeState charge{};
    float cannon_pitch_radians = 0.0f;
    std::int32_t next_shot_sequence = 0;
    bool pool_exhausted = false;
    std::uint8_t release_recovery_ticks = 0;
    friend bool operator==(const PlasmaWeaponPlayerState&,
                           const PlasmaWeaponPlayerState&) = default;
};

struct PlasmaWeaponPlayerSnapshot {
    drav_simulation::PlasmaChargeTransition transition{};
    float cannon_pitch_radians = 0.0f;
    std::uint8_t release_recovery_ticks = 0;
    std::int32_t next_shot_sequence = 0;
    bool pool_exhausted = false;
    friend bool operator==(const PlasmaWeaponPlayerSnapshot&,
                           const PlasmaWeaponPlayerSnapshot&) = default;
};

// A released shot ready to fly.
struct PendingPlasmaLaunch {
    std::int32_t shot_sequence = 0;
    drav_simulation::PlasmaChargeShot shot{};
    std::uint32_t energy_before_milli = 0;
    float cannon_pitch_radians = 0.0f;
    PlasmaMuzzleFrame muzzle{};
    drav_simulation::Float3 inherited_velocity{};
    drav_gameplay::PlayerId player_id{};
    drav_simulation::power_grid::ActorHandle actor{};
    PlasmaProjectileSource source = PlasmaProjectileSource::ShipCannon;
    drav_gameplay::Team team = drav_gameplay::Team::A;

    // The pool's projectile description; the launch checks in their order.
    std::expected<drav_simulation::PlasmaProjectileSpec, PlasmaWeaponWorldUpdateError>
    projectile_spec() const;
};

namespace plasma_weapon_transform {

std::expected<drav_host_api::PhysicsVector3, PlasmaWeaponWorldUpdateError> physics_vector(
    drav_simulation::Float3 value);
std::expected<drav_host_api::PhysicsOrientation, PlasmaWeaponWorldUpdateError> frame_orientation(
    drav_simulation::Float3 forward, drav_simulation::Float3 up);
// Oriented along the bolt's flight with up (0, 1, 0).
std::expected<drav_host_api::PhysicsTransform, PlasmaWeaponWorldUpdateError> projectile_transform(
    const drav_simulation::PlasmaProjectileSnapshot& bolt);

}  // namespace plasma_weapon_transform

// Places body 257 + id at the muzzle with the launch velocity and switches it on.
std::expected<void, PlasmaWeaponWorldUpdateError> activate_projectile_body(
    drav_host_api::PhysicsWorld& host, drav_simulation::PlasmaProjectileId id,
    const PlasmaMuzzleFrame& muzzle, drav_simulation::Float3 inherited_velocity);

// forward x 400 + inherited, fused per component; UnrepresentableMuzzleFrame when not finite.
std::expected<drav_simulation::Float3, PlasmaWeaponWorldUpdateError> plasma_launch_velocity(
    const PlasmaMuzzleFrame& muzzle, drav_simulation::Float3 inherited_velocity);

// The live bolt as the pool sees it, with the launching actor and team.
struct PlasmaProjectileView {
    drav_simulation::PlasmaProjectileSnapshot snapshot;
    drav_simulation::power_grid::ActorHandle actor{};
    drav_gameplay::Team team = drav_gameplay::Team::A;
};

class AuthoritativePlasmaWeaponWorld {
  public:
    static std::expected<AuthoritativePlasmaWeaponWorld, PlasmaWeaponWorldStartError> try_new(
        const drav_ship_data::PreparedShip* product,
        const AuthoritativePlayerControlWorld& controls);

    struct StepContext {
        drav_host_api::PhysicsWorld& host;
        std::uint64_t server_tick;
        const AuthoritativePlayerControlWorld& controls;
        const PhysicalShipSlots& ships;
        drav_simulation::power_grid::PowerGridMatch& match;
        const drav_ship_data::PreparedShip* product;
    };

    // Bolts in flight, then each player's cannon.
    std::expected<void, PlasmaWeaponWorldUpdateError> step(const StepContext& context);

    // One player's cannon for one tick; the shot that leaves it, if any.
    static std::expected<std::optional<PendingPlasmaLaunch>, PlasmaWeaponWorldUpdateError>
    step_player(PlasmaWeaponPlayerState& state, const drav_simulation::ArticulatedAxisSpec& axis,
                drav_gameplay::PlayerId player, const PlayerControlFrame& control,
                const PhysicalPlayerShip& ship, std::uint32_t available_energy_milli,
                const drav_ship_data::PreparedShip& product);

    // Places the body of the lowest free slot at the launch's muzzle and switches it on; the
    // caller checked that a slot is free. A refusal leaves the slot free.
    std::expected<drav_simulation::PlasmaProjectileId, PlasmaWeaponWorldUpdateError>
    switch_on_next_body(drav_host_api::PhysicsWorld& host, const PendingPlasmaLaunch& launch);
    // Puts the bolt whose body was just switched on into its slot and journals the launch.
    std::expected<PlasmaLaunchEvent, PlasmaWeaponWorldUpdateError> pool_launched(
        const PendingPlasmaLaunch& launch, const drav_simulation::PlasmaProjectileSpec& spec,
        std::uint64_t server_tick);
    // A shot paid elsewhere (or free): its body switched on, then pooled and journalled; the
    // caller checked the projectile description and that a slot is free.
    std::expected<PlasmaLaunchEvent, PlasmaWeaponWorldUpdateError> launch_paid(
        drav_host_api::PhysicsWorld& host, const PendingPlasmaLaunch& launch,
        const drav_simulation::PlasmaProjectileSpec& spec, std::uint64_t server_tick);

    // An acceptance fixture's fully charged bolt from `frame` (its forward the direction), free
    // of energy: PoolExhausted with every slot live, MissingPlayer without the player's cannon
    // state, UnrepresentableMuzzleFrame for a frame that is not finite or has no orientation,
    // TimelineOverflow when the launch journal is spent, Host when the body refuses.
    std::expected<PlasmaLaunchEvent, PlasmaWeaponWorldUpdateError> launch_acceptance(
        drav_host_api::PhysicsWorld& host, std::uint64_t server_tick,
        drav_gameplay::PlayerId player, drav_simulation::power_grid::ActorHandle actor,
        drav_gameplay::Team team, const PlasmaMuzzleFrame& frame);

    std::expected<void, PlasmaWeaponWorldUpdateError> record_impact(
        const PlasmaProjectileView& bolt, drav_gameplay::PlayerId owner, PlasmaImpactTarget target,
        PlasmaImpactLayer layer, drav_simulation::Float3 position,
        const std::optional<PlasmaShipImpact>& ship_impact);
    // A bolt stopped by a ship; a free slot is left alone.
    std::expected<void, PlasmaWeaponWorldUpdateError> retire_contact(
        std::uint8_t projectile, drav_simulation::Float3 position);
    // Frees a live slot for any contact cause and journals it.
    std::expected<void, PlasmaWeaponWorldUpdateError> retire_with(std::uint8_t projectile,
                                                                  PlasmaRetirementCause cause,
                                                                  drav_simulation::Float3 position);
    std::expected<void, PlasmaWeaponWorldUpdateError> record_retirement(
        std::uint8_t projectile, PlasmaRetirementCause cause, drav_simulation::Float3 position);

    std::optional<PlasmaProjectileView> bolt(std::uint8_t projectile) const;
    std::optional<PlasmaWeaponPlayerState> player(drav_gameplay::PlayerId player) const;
    std::optional<PlasmaWeaponPlayerSnapshot> player_snapshot(drav_gameplay::PlayerId player) const;
    // The remaining damage of a live bolt in milli-units (the shot's when the table holds 0).
    std::uint32_t remaining_damage_milli(std::uint8_t projectile) const;

    PlasmaRetirementJournal retirements{};
    PlasmaLaunchJournal launches{};
    PlasmaImpactJournal impacts{};
    std::array<std::optional<PlasmaWeaponPlayerState>, drav_gameplay::kPlayerSlotCount> players{};
    std::array<std::uint32_t, kPlasmaSlots> damage_milli{};
    drav_simulation::PlasmaProjectilePool pool{};
    std::array<PlasmaProjectileSource, kPlasmaSlots> source{};
    // The launching fleet actor per slot; the pool's owner is the launching player.
    std::array<std::uint8_t, kPlasmaSlots> owner_handles{};
    std::array<bool, kPlasmaSlots> pending_deactivation{};
    std::array<bool, kPlasmaSlots> structure_pass{};
    std::optional<drav_simulation::ArticulatedAxisSpec> cannon_pitch_axis{};
};

}  // namespace drav_runtime
