#pragma once
// The sinks of one host physics step. PhysicalEvents routes body updates to the debris pools and
// the hulls and resolves hull contacts; RuntimePhysicsEvents takes every projectile contact
// first and hands the rest to it. Both live for one step and carry at most one error out.

#include <optional>

#include "drav_host_api/physics.h"
#include "drav_runtime/physical_ship_world_error.h"
#include "drav_runtime/projectile_contacts.h"

namespace arena_data {
struct PreparedArenaData;
class ArenaCollisionQueryScratch;
}  // namespace arena_data
namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

class AuthoritativeCombatWorld;
class AuthoritativeGuidedWeaponWorld;
class AuthoritativePhysicalShipWorld;
class AuthoritativePlasmaWeaponWorld;
class PhysicalShipHeroDebris;
class PhysicalStrategicBodies;
struct ExplosionChainBaseline;
struct GuidedWeaponWorldUpdateError;
struct PlasmaWeaponWorldUpdateError;

class PhysicalEvents final : public drav_host_api::PhysicsEventSink {
  public:
    PhysicalEvents(AuthoritativePhysicalShipWorld& world,
                   const arena_data::PreparedArenaData& arena,
                   drav_simulation::power_grid::PowerGridMatch& match)
        : world_(world), arena_(arena), match_(match) {}

    void body_updated(const drav_host_api::PhysicsBodyUpdate& update) override;
    void collision(const drav_host_api::PhysicsCollision& collision) override;

    // The first error of the step; later collisions are counted and ignored.
    std::optional<PhysicalShipWorldUpdateError> error{};

  private:
    AuthoritativePhysicalShipWorld& world_;
    const arena_data::PreparedArenaData& arena_;
    drav_simulation::power_grid::PowerGridMatch& match_;
};

// What contact resolution works on, borrowed for one step.
struct WeaponContactContext {
    AuthoritativePhysicalShipWorld& world;
    PhysicalShipSlots& ships;
    PhysicalStrategicBodies& strategic;
    drav_simulation::power_grid::PowerGridMatch& match;
    ProjectileContactBatch& batch;
    AuthoritativePlasmaWeaponWorld& plasma;
    AuthoritativeGuidedWeaponWorld& guided;
    AuthoritativeCombatWorld& combat;
    PhysicalShipHeroDebris& debris;
    const arena_data::PreparedArenaData& arena;
    arena_data::ArenaCollisionQueryScratch& scratch;
};

class RuntimePhysicsEvents final : public drav_host_api::PhysicsEventSink {
  public:
    RuntimePhysicsEvents(PhysicalEvents& physical, const WeaponContactContext& context);

    void body_updated(const drav_host_api::PhysicsBodyUpdate& update) override;
    void collision(const drav_host_api::PhysicsCollision& collision) override;

    // Each live bolt's contacts, nearest first: shields, hulls, structures and the arena.
    std::expected<void, PlasmaWeaponWorldUpdateError> resolve_plasma_contacts();
    // Each live rocket's contacts, nearest first: direct structure damage and detonation.
    std::expected<void, GuidedWeaponWorldUpdateError> resolve_guided_contacts();

    const WeaponContactContext& context() const { return context_; }

  private:
    void record(bool plasma, std::uint32_t projectile_body, std::uint32_t other,
                const drav_host_api::PhysicsCollision& collision, bool projectile_is_first);

    PhysicalEvents& physical_;
    WeaponContactContext context_;
};

namespace explosion_chain {
std::expected<void, PhysicalShipWorldUpdateError> resolve_explosion_chains(
    const WeaponContactContext& context, const ExplosionChainBaseline& baseline);
}  // namespace explosion_chain

}  // namespace drav_runtime
