#pragma once
// The physics library as the host service sees it: one table of the layer's calls, so that tests
// can put a scripted library in its place. The forwarders are what the host registers with it.

#include "drav_physics_layer/physics_layer.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct PhysicsLibrary {
    decltype(&initPhysics) init_physics;
    decltype(&setOnRigidBodyUpdatedFunction) set_on_rigid_body_updated_function;
    decltype(&setCollisionCallbackFunction) set_collision_callback_function;
    decltype(&createPhysicsRigidBodyFromAABBs) create_rigid_body_from_aabbs;
    decltype(&setPhysicsRigidBodyDamping) set_rigid_body_damping;
    decltype(&setPhysicsNoContactResponse) set_no_contact_response;
    decltype(&updatePhysicsRigidBodyTransform) update_rigid_body_transform;
    decltype(&createPhysicsRigidBodyFromHeightfield) create_rigid_body_from_heightfield;
    decltype(&preparePhysicsBodyVariant) prepare_body_variant;
    decltype(&selectPhysicsBodyVariant) select_body_variant;
    decltype(&setPhysicsRigidBodyAngularVelocity) set_rigid_body_angular_velocity;
    decltype(&setPhysicsWorldBodyActive) set_world_body_active;
    decltype(&stepPhysicsSimulation) step_simulation;
    decltype(&destroyPhysicsBodyVariants) destroy_body_variants;
    decltype(&deletePhysicsRigidBody) delete_rigid_body;
    decltype(&destroyPhysics) destroy_physics;
    decltype(&getLivePhysicsRigidBodyCount) live_rigid_body_count;
    decltype(&getPeakPhysicsRigidBodyCount) peak_rigid_body_count;
    decltype(&getLivePhysicsWorldCount) live_world_count;
    decltype(&getPeakPhysicsWorldCount) peak_world_count;
};

// The Bullet layer.
const PhysicsLibrary& bullet_physics_library() noexcept;

}  // namespace drav_native

extern "C" {

// Called by the library during a step: each builds the product's record on its stack and hands
// it to the product's callback; anything outside a step or naming a slot without a body is
// dropped.
void forwardBodyUpdate(void* slot, const PhysicsLibraryUpdate* update) noexcept;
void forwardCollision(const PhysicsLibraryCollision* collision) noexcept;

}  // extern "C"
