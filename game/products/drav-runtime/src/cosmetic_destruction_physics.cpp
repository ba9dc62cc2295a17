/*
 * Builds a host physics world holding the arena's static bodies and up to three debris pools, and
 * passes the host's body updates on to those pools. The world has to be created before the bodies
 * are made in it, and a failure after that point destroys it again before the error is returned.
 * Shutdown destroys the world and drops the pools with it.
 */
#include "drav_runtime/cosmetic_destruction_physics.h"

#include <utility>

#include "drav_ship_data/prepared_ship.h"

namespace drav_runtime {

// The pools are asked in turn, and the first to accept the update ends the search. Collisions are
// ignored.
void CosmeticPhysicsEvents::body_updated(const drav_host_api::PhysicsBodyUpdate& update) {
    if (tower_.body_updated(update)) return;
    if (deployable_.body_updated(update)) return;
    (void)ship_.body_updated(update);
}

void CosmeticPhysicsEvents::collision(const drav_host_api::PhysicsCollision&) {}

void RenderedCosmeticDestructionPhysics::shutdown(RenderedCosmeticDestructionPhysics self,
                                                  drav_host_api::PhysicsWorld& host) {
    host.destroy_physics_world();
    // The pools go with `self`.
    (void)self;
}

namespace {

std::expected<CosmeticDestructionBuild, PhysicalArenaMaterializationError> build_bodies(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
    const drav_ship_data::PreparedShip* ship) {
    CosmeticDestructionBuild build;
    const auto statics = physical_arena_world::materialize_arena_bodies(host, arena);
    if (!statics) return std::unexpected(statics.error());
    build.static_compounds = statics->solid_body_count;
    build.terrain_bodies = statics->heightfield_body_count;
    auto tower = PhysicalTowerHeroDebris::materialize(host, arena);
    if (!tower) return std::unexpected(tower.error());
    build.physics.tower_debris = std::move(*tower);
    auto deployable = PhysicalDeployableHeroDebris::materialize(host);
    if (!deployable) return std::unexpected(deployable.error());
    build.physics.deployable_debris = std::move(*deployable);
    // Without a ship the wreck pool stays default-constructed and the build still succeeds.
    if (ship != nullptr) {
        auto wrecks = PhysicalShipHeroDebris::materialize(host, *ship);
        if (!wrecks) return std::unexpected(wrecks.error());
        build.physics.ship_debris = std::move(*wrecks);
    }
    return build;
}

}  // namespace

std::expected<CosmeticDestructionBuild, PhysicalArenaMaterializationError>
build_cosmetic_destruction_physics(drav_host_api::PhysicsWorld& host,
                                   const arena_data::PreparedArenaData& arena,
                                   const drav_ship_data::PreparedShip* ship) {
    const auto gravity = *drav_host_api::PhysicsVector3::try_new(0.0f, -10.5f, 0.0f);
    if (auto created = host.create_physics_world(gravity); !created)
        return std::unexpected(PhysicalArenaMaterializationError::of_host(created.error()));
    auto build = build_bodies(host, arena, ship);
    // build_bodies returns at its first failure without undoing earlier steps, so the cleanup
    // happens here by destroying the whole world.
    if (!build) host.destroy_physics_world();
    return build;
}

}  // namespace drav_runtime
