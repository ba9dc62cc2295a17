#pragma once
// A client's cosmetic destruction world: a second use of the host's physics service holding only
// what debris can hit (the arena's solids and terrain) and the three debris pools, built with the
// server's functions and ids so that debris a client spawns from replicated destructions starts
// exactly as on the server. The world presentation creates, steps and shuts it down.

#include <cstdint>
#include <expected>

#include "drav_host_api/physics.h"
#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/physical_deployable_debris.h"
#include "drav_runtime/physical_ship_debris.h"
#include "drav_runtime/physical_tower_debris.h"

namespace drav_ship_data {
class PreparedShip;
}

namespace drav_runtime {

// The sink of one step of the cosmetic world: updates go to the tower debris, then the
// deployable debris, then the ship debris, stopping at the first pool that knows the body.
class CosmeticPhysicsEvents final : public drav_host_api::PhysicsEventSink {
  public:
    CosmeticPhysicsEvents(PhysicalTowerHeroDebris& tower, PhysicalDeployableHeroDebris& deployable,
                          PhysicalShipHeroDebris& ship)
        : tower_(tower), deployable_(deployable), ship_(ship) {}

    void body_updated(const drav_host_api::PhysicsBodyUpdate& update) override;
    // Debris contacts have no effect beyond the host's own response.
    void collision(const drav_host_api::PhysicsCollision& collision) override;

  private:
    PhysicalTowerHeroDebris& tower_;
    PhysicalDeployableHeroDebris& deployable_;
    PhysicalShipHeroDebris& ship_;
};

struct RenderedCosmeticDestructionPhysics {
    PhysicalDeployableHeroDebris deployable_debris = PhysicalDeployableHeroDebris::disabled();
    PhysicalTowerHeroDebris tower_debris = PhysicalTowerHeroDebris::disabled();
    PhysicalShipHeroDebris ship_debris = PhysicalShipHeroDebris::disabled();

    CosmeticPhysicsEvents events() {
        return CosmeticPhysicsEvents(tower_debris, deployable_debris, ship_debris);
    }

    // Destroys the host's world (a refusal is ignored) and releases the pools.
    static void shutdown(RenderedCosmeticDestructionPhysics self,
                         drav_host_api::PhysicsWorld& host);
};

struct CosmeticDestructionBuild {
    RenderedCosmeticDestructionPhysics physics;
    std::uint32_t static_compounds = 0;
    std::uint32_t terrain_bodies = 0;
};

// Creates the host world (gravity (0, -10.5, 0)), the arena's solids and heightfields from id
// 49, then the tower, deployable, wreck and ship debris bodies in the server's order; without a
// ship the ship pools stay empty. A refused world creation (AlreadyInitialized when the host has
// a world already) is passed on and that world left alone; a failure after it destroys the world.
std::expected<CosmeticDestructionBuild, PhysicalArenaMaterializationError>
build_cosmetic_destruction_physics(drav_host_api::PhysicsWorld& host,
                                   const arena_data::PreparedArenaData& arena,
                                   const drav_ship_data::PreparedShip* ship);

}  // namespace drav_runtime
