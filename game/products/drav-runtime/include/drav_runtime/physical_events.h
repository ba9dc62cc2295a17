#pragma once
// The sinks of one host physics step. PhysicalEvents routes body updates to the debris pools and
// the hulls and resolves hull contacts; RuntimePhysicsEvents takes every projectile contact
// first and hands the rest to it. Both live for one step and carry at most one error out.

#include <optional>

#include "drav_host_api/physics.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"

namespace drav_runtime {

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

class RuntimePhysicsEvents final : public drav_host_api::PhysicsEventSink {
  public:
    RuntimePhysicsEvents(PhysicalEvents& physical, AuthoritativePlasmaWeaponWorld& plasma,
                         AuthoritativeGuidedWeaponWorld& guided);

    void body_updated(const drav_host_api::PhysicsBodyUpdate& update) override;
    void collision(const drav_host_api::PhysicsCollision& collision) override;

    // Contact resolution belongs to the weapons; until they resolve, the pending contacts stay
    // for inspection and nothing changes.
    std::expected<void, PlasmaWeaponWorldUpdateError> resolve_plasma_contacts();
    std::expected<void, GuidedWeaponWorldUpdateError> resolve_guided_contacts();

  private:
    PhysicalEvents& physical_;
    AuthoritativePlasmaWeaponWorld& plasma_;
    AuthoritativeGuidedWeaponWorld& guided_;
};

namespace explosion_chain {
// Nothing explodes until the weapons do.
std::expected<void, PhysicalShipWorldUpdateError> resolve_explosion_chains();
}  // namespace explosion_chain

}  // namespace drav_runtime
