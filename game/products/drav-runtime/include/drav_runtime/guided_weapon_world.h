#pragma once
// The guided rocket world: a press at a locked enemy reserves a launch with the fleet, the
// reservation matures on a later strategic tick and is committed into the pool of 72 rockets
// (body 357 + slot), and each rocket homes on its target or on the flare that lured it.

// Heavy includes: the world holds guided projectiles, launch transactions and event journals by
// value.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "arena_data/collision_query.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/guided_weapon_events.h"
#include "drav_runtime/guided_weapon_targeting.h"
#include "drav_runtime/physical_ship_records.h"
#include "drav_runtime/weapon_event_journal.h"
#include "drav_simulation/guided_projectile.h"
#include "drav_simulation/power_grid/commands.h"
#include "drav_simulation/power_grid/fleet.h"

namespace drav_simulation::power_grid {
class PowerGridMatch;
}
namespace drav_ship_data {
class PreparedShip;
}

namespace drav_runtime {

class AuthoritativePlayerControlWorld;
class AuthoritativeDecoyFlareWorld;
class AuthoritativeCombatWorld;
class AuthoritativePhysicalShipWorld;
struct ProjectileContactTarget;

// Indices into GuidedProjectileSpec::tags.
inline constexpr std::size_t kGuidedTagOwner = 0;
inline constexpr std::size_t kGuidedTagTarget = 1;
inline constexpr std::size_t kGuidedTagTeam = 2;
inline constexpr std::size_t kGuidedTagPayload = 3;

struct GuidedWeaponPlayerSnapshot {
    bool trigger_held = false;
    std::optional<drav_gameplay::PlayerId> pending_target_player_id{};
    std::optional<drav_simulation::power_grid::GuidedLaunchTransaction> pending_transaction{};
    std::optional<GuidedWeaponRejection> last_rejection{};
    bool pool_exhausted = false;
    friend bool operator==(const GuidedWeaponPlayerSnapshot&,
                           const GuidedWeaponPlayerSnapshot&) = default;
};

// What the guided step reads and changes besides the world.
struct GuidedWeaponStepContext {
    drav_host_api::PhysicsWorld& host;
    const AuthoritativePlayerControlWorld& controls;
    AuthoritativePhysicalShipWorld& ships;
    drav_simulation::power_grid::PowerGridMatch& match;
    const arena_data::PreparedArenaData& arena;
    arena_data::ArenaCollisionQueryScratch& scratch;
    const drav_ship_data::PreparedShip* ship;  // the default ship product, none before admission
    AuthoritativeDecoyFlareWorld& flares;
    AuthoritativeCombatWorld& combat;
    std::uint64_t server_tick = 0;
};

struct GuidedLaunchRequest {
    std::uint64_t server_tick = 0;
    GuidedLaunchSolution solution{};
    drav_simulation::power_grid::PowerGridMatch& match;
    drav_simulation::power_grid::GuidedLaunchTransaction transaction{};
    PhysicalPlayerShip launcher{};
    drav_gameplay::PlayerId player_id{};
    drav_gameplay::PlayerId target_player_id{};
};

// The rocket as the pool's last outcome describes it, for a detonation.
struct GuidedDetonatingRocket {
    drav_simulation::Float3 velocity{};
    drav_gameplay::Team team = drav_gameplay::Team::A;
    drav_gameplay::GuidedPayload payload = drav_gameplay::GuidedPayload::Kinetic;
    std::uint8_t slot = 0;
    std::uint8_t owner_handle = 0;
};

// What a detonation reads and changes besides the world.
struct GuidedDetonationContext {
    AuthoritativePhysicalShipWorld& ships;  // records, destruction records, structure bodies
    arena_data::ArenaCollisionQueryScratch& scratch;
    drav_simulation::power_grid::PowerGridMatch& match;
    const arena_data::PreparedArenaData& arena;
    AuthoritativeCombatWorld& combat;
};

class AuthoritativeGuidedWeaponWorld {
  public:
    static AuthoritativeGuidedWeaponWorld new_world(std::size_t player_count);

    // Launch requests and matured reservations, flare diversion, then flight.
    std::expected<void, GuidedWeaponWorldUpdateError> step(const GuidedWeaponStepContext& context);

    // One player's press at `target` (see the step); refusals land in the player's slot.
    std::expected<void, GuidedWeaponWorldUpdateError> reserve_player_launch(
        const GuidedWeaponStepContext& context, drav_gameplay::PlayerId player,
        std::optional<drav_gameplay::PlayerId> target, drav_gameplay::GuidedPayload payload,
        const PhysicalPlayerShip& launcher);

    std::expected<void, GuidedWeaponWorldUpdateError> commit_launch(
        drav_host_api::PhysicsWorld& host, const GuidedLaunchRequest& request);

    std::expected<std::uint64_t, GuidedWeaponWorldUpdateError> publish_launch(
        const GuidedLaunchEvent& event);
    std::expected<std::uint64_t, GuidedWeaponWorldUpdateError> record_retirement(
        std::array<float, 3> position, std::uint8_t slot, GuidedRetirementReason reason);

    // The splash, its kills, the structure blast and the journal entry. `struck` is the struck
    // structure (none for ships, the arena and a flare); the hull mark is 0 for a shield-only
    // strike on `contact_ship_slot`, 1 for a hull strike, 2 when no ship was struck.
    std::expected<GuidedDetonationEvent, GuidedWeaponWorldUpdateError> detonate_parts(
        const GuidedDetonationContext& context, const GuidedDetonatingRocket& rocket,
        drav_simulation::Float3 point, const ProjectileContactTarget* struck,
        std::optional<std::uint8_t> contact_ship_slot, std::uint8_t hull_mark);

    drav_simulation::GuidedProjectilePool pool{};
    std::array<bool, drav_simulation::kGuidedProjectileCapacity> pending_deactivation{};
    std::array<std::optional<GuidedWeaponPlayerSnapshot>, drav_gameplay::kPlayerSlotCount>
        players{};
    WeaponEventJournal<GuidedLaunchEvent, kGuidedJournalCapacity> launches{};
    WeaponEventJournal<GuidedDetonationEvent, kGuidedJournalCapacity> detonations{};
    WeaponEventJournal<GuidedRetirementEvent, kGuidedJournalCapacity> retirements{};
};

namespace guided_weapon_physics {

// The box every rocket body is made of: half extents (0.21, 0.21, 0.8968799), no offset.
drav_host_api::PhysicsShape guided_projectile_collision_shape();

// The body transform of a launch: the frame's orientation and position with the velocity;
// InvalidLaunchFrame when the frame gives no orientation or a value is not finite.
std::expected<drav_host_api::PhysicsTransform, GuidedWeaponWorldUpdateError> launch_transform(
    const GuidedLaunchSolution& frame, drav_simulation::Float3 velocity);

// Places body 357 + slot at the frame with the velocity, then switches it on.
std::expected<void, GuidedWeaponWorldUpdateError> activate_guided_projectile_body(
    drav_host_api::PhysicsWorld& host, std::uint8_t slot, const GuidedLaunchSolution& frame,
    drav_simulation::Float3 velocity);

// The host transform of a moving rocket; InvalidLaunchFrame for anything not finite.
std::expected<drav_host_api::PhysicsTransform, GuidedWeaponWorldUpdateError>
guided_projectile_transform(const drav_simulation::GuidedProjectileSnapshot& moved);

}  // namespace guided_weapon_physics

namespace guided_weapon_contacts {

// The body as a sequenced match command of the rocket owner's fleet ship; none when the match
// refuses it (not an error).
std::expected<std::optional<drav_simulation::power_grid::MatchCommandOutcome>,
              GuidedWeaponWorldUpdateError>
apply_strategic_damage(drav_simulation::power_grid::PowerGridMatch& match,
                       std::uint8_t owner_handle,
                       const drav_simulation::power_grid::MatchCommandKind& body);

}  // namespace guided_weapon_contacts

}  // namespace drav_runtime
