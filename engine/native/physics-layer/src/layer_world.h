#pragma once
// The layer's world and body records over Bullet. Only the layer's own sources include this.

#include "contact_merge.h"
#include "drav_physics_layer/physics_layer.h"
#include "layer_testing.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace drav_physics_layer {

// Two bodies meet when either side's mask accepts the other's group (Bullet's default needs
// both, which would let debris fall through the ground it asks for).
struct EitherSideFilter final : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
};

// Bullet's broadphase tree rebalances by comparing node addresses, so the order in which it
// finds pairs differs from run to run. Keeping the pair array sorted by proxy id before every
// dispatch makes pair processing, pair clean-up, manifold order and island building follow the
// calls alone.
class SortedPairCache final : public btHashedOverlappingPairCache {
  public:
    void sort_pairs();
    // Every pair is found again through the hash table (checked by the tests).
    bool hash_consistent();
};

class SortingDispatcher final : public btCollisionDispatcher {
  public:
    SortingDispatcher(btCollisionConfiguration* configuration, SortedPairCache* pairs)
        : btCollisionDispatcher(configuration), pairs_(pairs) {}
    void dispatchAllCollisionPairs(btOverlappingPairCache* cache, const btDispatcherInfo& info,
                                   btDispatcher* dispatcher) override;

  private:
    SortedPairCache* pairs_;
};

// The collision shape of one body: a compound with one child per box record.
struct ShapeSet {
    std::unique_ptr<btCompoundShape> compound;
    std::vector<std::unique_ptr<btCollisionShape>> children;
    float mass = 0.0f;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
};

enum class Motion : std::uint8_t { Static, Dynamic, Kinematic };

}  // namespace drav_physics_layer

struct PhysicsLibraryVariants {
    PhysicsLibraryBody* body = nullptr;
    std::unique_ptr<drav_physics_layer::ShapeSet> sets[3];
};

struct PhysicsLibraryBody {
    PhysicsLibraryWorld* world = nullptr;
    void* user = nullptr;
    std::uint64_t sequence = 0;                          // creation order within the world
    std::unique_ptr<drav_physics_layer::ShapeSet> base;  // null for a heightfield
    std::unique_ptr<btHeightfieldTerrainShape> terrain;
    std::vector<float> heights;
    drav_physics_layer::ShapeSet* current = nullptr;
    // A set still in use whose owner let it go (a variant re-prepared or destroyed while
    // selected); freed when the body moves to another set.
    std::unique_ptr<drav_physics_layer::ShapeSet> detached;
    // Declared after the shapes so that it goes first.
    std::unique_ptr<btRigidBody> rigid;
    PhysicsLibraryVariants* variants = nullptr;
    bool kinematic_flag = false;
    drav_physics_layer::Motion motion = drav_physics_layer::Motion::Static;
    bool in_world = false;
    int group = 0;
    int mask = 0;
    // Last values given; what a kinematic body reports.
    float position[3] = {0.0f, 0.0f, 0.0f};
    float orientation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float linear_velocity[3] = {0.0f, 0.0f, 0.0f};
    float angular_velocity[3] = {0.0f, 0.0f, 0.0f};
};

struct PhysicsLibraryWorld {
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<drav_physics_layer::SortedPairCache> pairs;
    std::unique_ptr<drav_physics_layer::SortingDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> dynamics;
    drav_physics_layer::EitherSideFilter filter;
    PhysicsLibraryBodyUpdatedFn body_updated = nullptr;
    PhysicsLibraryCollisionFn collision = nullptr;
    std::uint64_t next_sequence = 1;
    std::vector<PhysicsLibraryBody*> bodies;  // creation order
    drav_physics_layer::ContactMerger merger;
    PhysicsLibraryContact manifold_points[MANIFOLD_CACHE_SIZE];  // one manifold at a time
    PhysicsLibraryCollision record{};
};
