#pragma once
// The physics library layer: rigid bodies built from boxes or a heightfield, stepped in one world
// per handle, with body updates and contacts delivered through two callbacks inside the step.
// A plain C interface of records and opaque handles; Bullet stays behind it.
//
// Conventions the callers rely on:
// - A body created with the creation flag is kinematic whatever its mass: it never moves by
//   itself and reports exactly the pose and velocities last given to it. Otherwise mass 0 is
//   static and a positive mass dynamic.
// - Two bodies collide when either side's mask accepts the other's group.
// - A contact's normal points from the second body toward the first; its distance is negative
//   while the bodies overlap. One collision record per body pair per step.
// - A step delivers every body update first (in creation order: kinematic bodies switched on and
//   dynamic bodies awake after the step), then the collision records.
// - Heightfield samples run along x first: sample (column, row) is heights[row * columns + column].
//   Each cell is split along the diagonal from (column + 1, row) to (column, row + 1).
//
// Not thread-safe per world; different worlds may live on different threads.

#include <cstddef>
#include <cstdint>

struct PhysicsLibraryWorld;
struct PhysicsLibraryBody;
struct PhysicsLibraryVariants;

// Shape kinds of a box record.
inline constexpr std::uint32_t kPhysicsLibraryBox = 0;
inline constexpr std::uint32_t kPhysicsLibraryRamp = 1;
inline constexpr std::uint32_t kPhysicsLibrarySphere = 2;
inline constexpr std::uint32_t kPhysicsLibraryBoxCluster = 3;

// Results of the variant calls.
inline constexpr std::int32_t kPhysicsLibraryOk = 0;
inline constexpr std::int32_t kPhysicsLibraryRefused = 2;
inline constexpr std::int32_t kPhysicsLibraryFailed = 5;

inline constexpr std::uint32_t kPhysicsLibraryMaxBoxes = 16;
inline constexpr std::uint32_t kPhysicsLibraryMaxContacts = 100;

// One shape: its box corners relative to its centre, the centre in body coordinates, its kind
// and, for a ramp, the horizontal direction in which its top rises (one axis of -1 or +1).
struct PhysicsLibraryBox {
    float minimum[3];
    float maximum[3];
    float center[3];
    std::uint32_t kind;
    std::int32_t slope_axis_x;
    std::int32_t slope_axis_z;
};
static_assert(sizeof(PhysicsLibraryBox) == 48);
static_assert(offsetof(PhysicsLibraryBox, center) == 24);
static_assert(offsetof(PhysicsLibraryBox, kind) == 36);
static_assert(offsetof(PhysicsLibraryBox, slope_axis_z) == 44);

// A body's state after a step; the orientation has its scalar first.
struct PhysicsLibraryUpdate {
    float position[3];
    float orientation[4];
    float linear_velocity[3];
    float angular_velocity[3];
};
static_assert(sizeof(PhysicsLibraryUpdate) == 52);
static_assert(offsetof(PhysicsLibraryUpdate, orientation) == 12);
static_assert(offsetof(PhysicsLibraryUpdate, linear_velocity) == 28);
static_assert(offsetof(PhysicsLibraryUpdate, angular_velocity) == 40);

struct PhysicsLibraryContact {
    float distance;
    float point_on_first[3];
    float point_on_second[3];
    float normal[3];
};
static_assert(sizeof(PhysicsLibraryContact) == 40);
static_assert(offsetof(PhysicsLibraryContact, point_on_second) == 16);
static_assert(offsetof(PhysicsLibraryContact, normal) == 28);

// One touching pair of one step: the two bodies' user pointers and up to 100 contacts.
struct PhysicsLibraryCollision {
    void* first_user;
    void* second_user;
    PhysicsLibraryContact contacts[kPhysicsLibraryMaxContacts];
    std::uint32_t contact_count;
    std::uint32_t reserved;
};
static_assert(offsetof(PhysicsLibraryCollision, second_user) == 8);
static_assert(offsetof(PhysicsLibraryCollision, contacts) == 16);
static_assert(offsetof(PhysicsLibraryCollision, contact_count) == 4016);
static_assert(sizeof(PhysicsLibraryCollision) == 4024);

extern "C" {

using PhysicsLibraryBodyUpdatedFn = void (*)(void* body_user, const PhysicsLibraryUpdate* update);
using PhysicsLibraryCollisionFn = void (*)(const PhysicsLibraryCollision* collision);

// A new empty world with this gravity (three floats); null when the gravity is null or not
// finite, or on allocation failure.
PhysicsLibraryWorld* initPhysics(const float* gravity) noexcept;
void setOnRigidBodyUpdatedFunction(PhysicsLibraryWorld* world,
                                   PhysicsLibraryBodyUpdatedFn callback) noexcept;
void setCollisionCallbackFunction(PhysicsLibraryWorld* world,
                                  PhysicsLibraryCollisionFn callback) noexcept;

// A body of 1 to 16 shapes placed in the world at the origin with the identity orientation, or
// null for a malformed box, a mass that is negative or not finite, or an allocation failure.
// Box and box-cluster shapes are boxes, a sphere takes the largest half extent as its radius, a
// ramp is the wedge inside its box that rises along its slope axis.
PhysicsLibraryBody* createPhysicsRigidBodyFromAABBs(PhysicsLibraryWorld* world, void* user,
                                                    std::uint32_t group, std::uint32_t mask,
                                                    const PhysicsLibraryBox* boxes,
                                                    std::uint32_t count, float mass,
                                                    std::uint32_t creation_flag) noexcept;
// Both within [0, 1]; other values are ignored.
void setPhysicsRigidBodyDamping(PhysicsLibraryBody* body, float linear_damping,
                                float angular_damping) noexcept;
// Non-zero: the body reports contacts but is not pushed by them and pushes nothing.
void setPhysicsNoContactResponse(PhysicsLibraryBody* body, std::uint32_t no_response) noexcept;
// Places the body and sets its linear velocity (three, four and three floats; the orientation
// scalar first). Non-finite values or a zero orientation are ignored.
void updatePhysicsRigidBodyTransform(PhysicsLibraryBody* body, const float* position,
                                     const float* orientation,
                                     const float* linear_velocity) noexcept;
// A static heightfield centred on its bounding box (place it with updatePhysicsRigidBodyTransform).
// The heights are copied. Null for fewer than 2 columns or rows, a spacing that is not positive,
// a height outside [minimum, maximum], or an allocation failure.
PhysicsLibraryBody* createPhysicsRigidBodyFromHeightfield(PhysicsLibraryWorld* world, void* user,
                                                          std::uint32_t group, std::uint32_t mask,
                                                          const float* heights,
                                                          std::uint32_t columns, std::uint32_t rows,
                                                          float spacing, float minimum_height,
                                                          float maximum_height) noexcept;
// Stores another shape set, mass and damping for the body under slot 1 to 3, creating the
// variants handle in *variants when it is null. The body does not change.
std::int32_t preparePhysicsBodyVariant(PhysicsLibraryBody* body, PhysicsLibraryVariants** variants,
                                       std::uint32_t slot, const PhysicsLibraryBox* boxes,
                                       std::uint32_t count, float mass, float linear_damping,
                                       float angular_damping) noexcept;
// Index 0: the shapes, mass and damping the body was created with; 1 to 3: a prepared set.
std::int32_t selectPhysicsBodyVariant(PhysicsLibraryWorld* world, PhysicsLibraryBody* body,
                                      PhysicsLibraryVariants* variants,
                                      std::uint32_t index) noexcept;
void setPhysicsRigidBodyAngularVelocity(PhysicsLibraryBody* body,
                                        const float* angular_velocity) noexcept;
// Takes the body out of the world (0) or puts it back with this filter (1). Pose and velocities
// set while it is out apply when it returns; a dynamic body wakes on its return.
void setPhysicsWorldBodyActive(PhysicsLibraryWorld* world, PhysicsLibraryBody* body,
                               std::uint32_t group, std::uint32_t mask,
                               std::uint32_t active) noexcept;
// One step of exactly time_step seconds; the callbacks run before it returns.
void stepPhysicsSimulation(PhysicsLibraryWorld* world, float time_step) noexcept;
// The body keeps the shapes it uses now. Null does nothing.
void destroyPhysicsBodyVariants(PhysicsLibraryWorld* world,
                                PhysicsLibraryVariants* variants) noexcept;
// Also releases the body's variants when they still exist.
void deletePhysicsRigidBody(PhysicsLibraryWorld* world, PhysicsLibraryBody* body) noexcept;
// Also deletes the bodies still in the world.
void destroyPhysics(PhysicsLibraryWorld* world) noexcept;

// Process-wide: bodies and worlds that exist now, and the most that existed at once.
std::size_t getLivePhysicsRigidBodyCount() noexcept;
std::size_t getPeakPhysicsRigidBodyCount() noexcept;
std::size_t getLivePhysicsWorldCount() noexcept;
std::size_t getPeakPhysicsWorldCount() noexcept;

}  // extern "C"
