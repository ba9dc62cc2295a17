/*
 * Gathers the physics layer's free functions into one constant table, which the world code calls
 * through, so a different table can stand in for this one.
 */
#include "physics_library.h"

namespace drav_native {

const PhysicsLibrary& bullet_physics_library() noexcept {
    // Filled by position, so the order must follow the members of PhysicsLibrary; two neighbours
    // of the same function type would swap without a compile error.
    static constexpr PhysicsLibrary library{
        initPhysics,
        setOnRigidBodyUpdatedFunction,
        setCollisionCallbackFunction,
        createPhysicsRigidBodyFromAABBs,
        setPhysicsRigidBodyDamping,
        setPhysicsNoContactResponse,
        updatePhysicsRigidBodyTransform,
        createPhysicsRigidBodyFromHeightfield,
        preparePhysicsBodyVariant,
        selectPhysicsBodyVariant,
        setPhysicsRigidBodyAngularVelocity,
        setPhysicsWorldBodyActive,
        stepPhysicsSimulation,
        destroyPhysicsBodyVariants,
        deletePhysicsRigidBody,
        destroyPhysics,
        getLivePhysicsRigidBodyCount,
        getPeakPhysicsRigidBodyCount,
        getLivePhysicsWorldCount,
        getPeakPhysicsWorldCount,
    };
    return library;
}

}  // namespace drav_native
