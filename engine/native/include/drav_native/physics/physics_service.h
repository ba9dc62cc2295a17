#pragma once
// The host's physics service: the functions of the physics, physics compounds and physics body
// variants groups. It keeps at most one world per host, checks every record the product hands
// over, and forwards the physics library's updates and contacts to the product during a step.
//
// Result codes: 0 success, 2 invalid argument, 3 a world already exists, 4 no world, 5 body id in
// use, 6 body id not found, 7 no free body slot, 8 host failure (allocation, library failure, or
// a body operation while a step runs).

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>

struct PhysicsLibraryWorld;
struct PhysicsLibraryBody;
struct PhysicsLibraryVariants;

namespace drav_native {

struct PhysicsLibrary;
struct PhysicsWorldRecord;

inline constexpr std::uint32_t kPhysicsBodySlots = 672;

// What the host record holds of physics. The host functions take the host record as context and
// reach this through physics_state_of.
struct HostPhysicsState {
    PhysicsWorldRecord* world = nullptr;
    // The library calls to use; null means the Bullet layer. Tests put a scripted library here.
    const PhysicsLibrary* library = nullptr;
};

// The context pointer of the three groups to its physics state.
HostPhysicsState* physics_state_of(void* context) noexcept;

struct PhysicsBodySlot {
    PhysicsWorldRecord* world;  // the slot's address is the body's user pointer in the library
    std::uint32_t id;
    std::uint32_t group;  // kept so that switching the body on passes them again
    std::uint32_t mask;
    PhysicsLibraryBody* body;  // in use exactly when set
    PhysicsLibraryVariants* variants;
};

struct PhysicsWorldRecord {
    PhysicsLibraryWorld* handle;
    const PhysicsLibrary* library;
    PhysicsBodySlot slots[kPhysicsBodySlots];
    // Set only while a step runs.
    void* step_user;
    drav_entry_abi::HostPhysicsBodyUpdateCallbackV1 body_updated;
    drav_entry_abi::HostPhysicsCollisionCallbackV1 collision;
    std::uint32_t stepping;
    // A destroy asked for from inside a step runs when the library's step has returned.
    std::uint32_t destroy_pending;
};

}  // namespace drav_native

extern "C" {

std::int32_t dravProductApplicationHostCreatePhysicsWorldV1(
    void* context, const drav_entry_abi::RawPhysicsVector3V1* gravity);
void dravProductApplicationHostDestroyPhysicsWorldV1(void* context);
std::int32_t dravProductApplicationHostCreatePhysicsBodyV1(
    void* context, const drav_entry_abi::RawPhysicsBodyV1* body);
std::int32_t dravProductApplicationHostDestroyPhysicsBodyV1(void* context, std::uint32_t body_id);
std::int32_t dravProductApplicationHostSetPhysicsBodyTransformV1(
    void* context, std::uint32_t body_id, const drav_entry_abi::RawPhysicsTransformV1* transform);
std::int32_t dravProductApplicationHostSetPhysicsBodyActiveV1(void* context, std::uint32_t body_id,
                                                              std::uint32_t active);
std::int32_t dravProductApplicationHostStepPhysicsWorldV1(
    void* context, float time_step, void* user,
    drav_entry_abi::HostPhysicsBodyUpdateCallbackV1 body_updated,
    drav_entry_abi::HostPhysicsCollisionCallbackV1 collision);
std::int32_t dravProductApplicationHostCreatePhysicsHeightfieldV1(
    void* context, const drav_entry_abi::RawPhysicsHeightfieldV1* heightfield);
std::int32_t dravProductApplicationHostSetPhysicsBodyAngularVelocityV1(
    void* context, std::uint32_t body_id, const drav_entry_abi::RawPhysicsVector3V1* velocity);
std::int32_t dravProductApplicationHostCreatePhysicsCompoundV1(
    void* context, const drav_entry_abi::RawPhysicsCompoundBodyV1* body);
std::int32_t dravProductApplicationHostPreparePhysicsBodyVariantV1(
    void* context, const drav_entry_abi::RawPhysicsBodyVariantV1* variant);
std::int32_t dravProductApplicationHostSelectPhysicsBodyVariantV1(void* context,
                                                                  std::uint32_t body_id,
                                                                  std::uint32_t variant_index);

// The first slot in use with this id; null for a null world or id 0.
drav_native::PhysicsBodySlot* dravNativePhysicsFindBodyV1(drav_native::PhysicsWorldRecord* world,
                                                          std::uint32_t body_id);
// The first slot not in use, or null.
drav_native::PhysicsBodySlot* dravNativePhysicsFreeBodyV1(drav_native::PhysicsWorldRecord* world);

}  // extern "C"
