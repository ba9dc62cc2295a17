/*
 * Implements the C interface that creates worlds and bodies, moves them, steps the simulation and
 * reports the results through callbacks. Creation calls check their input, build a shape and hand
 * the body to its world, which lists its bodies in creation order and frees the remaining ones
 * when it is destroyed. A change of shape, group or mask takes a body out of Bullet's world and
 * puts it back, because Bullet sorts bodies and pairs on entry. Each step runs Bullet once, then
 * delivers body updates, then merged collisions. Live and peak counts are shared by all worlds in
 * the process.
 */
#include "drav_physics_layer/physics_layer.h"

#include "layer_world.h"
#include "shapes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

using drav_physics_layer::Motion;
using drav_physics_layer::ShapeSet;

namespace {

// Scratch reserved per world so that an ordinary step allocates nothing; a step with more
// manifolds than this grows it once.
constexpr std::size_t kReservedBodies = 1024;
constexpr std::size_t kReservedManifolds = 4096;

std::atomic<std::size_t> live_bodies{0};
std::atomic<std::size_t> peak_bodies{0};
std::atomic<std::size_t> live_worlds{0};
std::atomic<std::size_t> peak_worlds{0};

// Raises the peak without a lock. A failed exchange reloads seen, so the loop ends once another
// thread has stored a higher peak: with now 5 and seen 3, a rival's 6 makes seen 6 and nothing is
// written.
void count_up(std::atomic<std::size_t>& live, std::atomic<std::size_t>& peak) {
    const std::size_t now = live.fetch_add(1) + 1;
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

bool finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// NaN fails both comparisons and so counts as outside the range.
bool unit_interval(float value) {
    return value >= 0.0f && value <= 1.0f;
}

btVector3 vector_of(const float* v) {
    return btVector3(v[0], v[1], v[2]);
}

void copy3(float* target, const float* source) {
    std::copy(source, source + 3, target);
}

// Sets the Bullet mass, flags and activation for the creation flag and this mass: kinematic
// whatever the mass with the flag, else dynamic for a positive mass and static for 0.
void configure_motion(PhysicsLibraryBody& body, float mass) {
    btRigidBody& rigid = *body.rigid;
    const btVector3 zero(0, 0, 0);
    // The other flags are carried over, so a body set to give no contact response stays that way
    // when its shape set changes.
    const int flags = rigid.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT |
                                                    btCollisionObject::CF_KINEMATIC_OBJECT);
    if (body.kinematic_flag) {
        // setMassProps with mass 0 makes Bullet turn on the static flag. The flags must therefore
        // be set after it, from the value read earlier, or the body would be both static and
        // kinematic.
        rigid.setMassProps(0, zero);
        rigid.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        rigid.forceActivationState(DISABLE_DEACTIVATION);
        body.motion = Motion::Kinematic;
    } else if (mass > 0.0f && body.terrain == nullptr) {
        btVector3 inertia(0, 0, 0);
        rigid.getCollisionShape()->calculateLocalInertia(mass, inertia);
        rigid.setMassProps(mass, inertia);
        rigid.setCollisionFlags(flags);
        // Bullet puts a static body to sleep when it joins the world, so one that turns dynamic
        // through a heavier shape set has to be woken by force, with its sleep timer restarted.
        rigid.forceActivationState(ACTIVE_TAG);
        rigid.setDeactivationTime(0);
        body.motion = Motion::Dynamic;
    } else {
        rigid.setMassProps(0, zero);
        rigid.setCollisionFlags(flags | btCollisionObject::CF_STATIC_OBJECT);
        // A body that was dynamic may still carry speed from its last step, and a static one must
        // not push others with it.
        rigid.setLinearVelocity(zero);
        rigid.setAngularVelocity(zero);
        body.motion = Motion::Static;
    }
    // The mass change sets the inertia in the body's own axes; this recomputes the world-space
    // tensor from it and the current rotation.
    rigid.updateInertiaTensor();
}

// Needs group, mask and motion to be set already: Bullet files the body as static or moving and
// filters its pairs with the values it gets here.
void add_to_world(PhysicsLibraryBody& body) {
    body.world->dynamics->addRigidBody(body.rigid.get(), body.group, body.mask);
    body.in_world = true;
    if (body.motion == Motion::Dynamic) body.rigid->activate(true);
}

void remove_from_world(PhysicsLibraryBody& body) {
    body.world->dynamics->removeRigidBody(body.rigid.get());
    body.in_world = false;
}

// Switches the body to a shape set, taking it out of the world meanwhile so that its pairs and
// its place among static or moving bodies are rebuilt.
void apply_shape_set(PhysicsLibraryBody& body, ShapeSet& set) {
    const bool was_in_world = body.in_world;
    if (was_in_world) remove_from_world(body);
    body.rigid->setCollisionShape(set.compound.get());
    body.current = &set;
    configure_motion(body, set.mass);
    body.rigid->setDamping(set.linear_damping, set.angular_damping);
    // Runs after the switch, since the rigid body points into the old set until then. Example:
    // slot 1 is selected and prepared again, so its old set sits in detached; selecting slot 1
    // once more moves the body to the new set and frees the old one here.
    if (body.detached && body.detached.get() != &set) body.detached.reset();
    if (was_in_world) add_to_world(body);
}

PhysicsLibraryBody* register_body(PhysicsLibraryWorld* world,
                                  std::unique_ptr<PhysicsLibraryBody> body, btCollisionShape* shape,
                                  float mass) {
    // Starts with mass 0 and no inertia; configure_motion then sets the real values. There is no
    // motion state, so poses are read from and written to the rigid body directly.
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape, btVector3(0, 0, 0));
    body->rigid = std::make_unique<btRigidBody>(info);
    body->rigid->setUserPointer(body.get());
    body->world = world;
    // The sequence number serves as the body's key when contacts are merged. It comes from the
    // order of calls and not from an address, so it is the same from run to run.
    body->sequence = world->next_sequence++;
    configure_motion(*body, mass);
    // Growing the list can throw. Doing it before the body joins the world means that a failure
    // frees a body Bullet has not seen yet.
    world->bodies.push_back(body.get());
    add_to_world(*body);
    count_up(live_bodies, peak_bodies);
    // From here on the world's list holds a plain pointer, and release_body is what deletes the
    // body.
    return body.release();
}

void fill_update(const PhysicsLibraryBody& body, PhysicsLibraryUpdate& update) {
    // A kinematic body reports the values the caller gave last, unchanged by conversion to a
    // Bullet matrix and back.
    if (body.motion == Motion::Kinematic) {
        copy3(update.position, body.position);
        std::copy(body.orientation, body.orientation + 4, update.orientation);
        copy3(update.linear_velocity, body.linear_velocity);
        copy3(update.angular_velocity, body.angular_velocity);
        return;
    }
    const btTransform& pose = body.rigid->getWorldTransform();
    const btQuaternion rotation = pose.getRotation();
    const btVector3& origin = pose.getOrigin();
    const btVector3& linear = body.rigid->getLinearVelocity();
    const btVector3& angular = body.rigid->getAngularVelocity();
    for (int axis = 0; axis < 3; ++axis) {
        update.position[axis] = origin[axis];
        update.linear_velocity[axis] = linear[axis];
        update.angular_velocity[axis] = angular[axis];
    }
    // The interface puts w first, while Bullet's constructor takes x, y, z, w; the transform
    // update makes the opposite swap.
    update.orientation[0] = rotation.w();
    update.orientation[1] = rotation.x();
    update.orientation[2] = rotation.y();
    update.orientation[3] = rotation.z();
}

// Bullet recomputes a kinematic body's velocity from its change of pose before every step;
// the solver should push with the velocity the caller gave instead.
void restore_kinematic_velocities(btDynamicsWorld* dynamics, btScalar) {
    auto* world = static_cast<PhysicsLibraryWorld*>(dynamics->getWorldUserInfo());
    for (PhysicsLibraryBody* body : world->bodies) {
        if (body->motion != Motion::Kinematic || !body->in_world) continue;
        body->rigid->setLinearVelocity(vector_of(body->linear_velocity));
        body->rigid->setAngularVelocity(vector_of(body->angular_velocity));
    }
}

void deliver_updates(PhysicsLibraryWorld& world) {
    if (world.body_updated == nullptr) return;
    PhysicsLibraryUpdate update;
    for (PhysicsLibraryBody* body : world.bodies) {
        // Static bodies and sleeping dynamic ones are left out. Kinematic bodies never sleep, so
        // each one in the world is reported on every step, moved or not.
        if (!body->in_world || body->motion == Motion::Static) continue;
        if (body->motion == Motion::Dynamic && !body->rigid->isActive()) continue;
        fill_update(*body, update);
        // The callback runs inside the loop over world.bodies, so it must not create or delete
        // bodies of this world. The update is reused for the next body and has to be copied to be
        // kept.
        world.body_updated(body->user, &update);
    }
}

// Relies on deliver_collisions having returned early when no collision callback is set.
void forward_record(void* user, const PhysicsLibraryCollision& record) {
    static_cast<PhysicsLibraryWorld*>(user)->collision(&record);
}

// Translates Bullet's manifolds into the layer's contact type and passes them through the merger.
// Must run after the step and before bodies are removed, because the manifolds refer to the bodies
// through their user pointers.
void deliver_collisions(PhysicsLibraryWorld& world) {
    if (world.collision == nullptr) return;
    world.merger.clear();
    const int manifolds = world.dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* manifold = world.dispatcher->getManifoldByIndexInternal(i);
        const int count = manifold->getNumContacts();
        if (count == 0) continue;
        const btCollisionObject* a = manifold->getBody0();
        const btCollisionObject* b = manifold->getBody1();
        // Bullet skips a pair of which neither body is awake; its points are last step's.
        if (!a->isActive() && !b->isActive()) continue;
        const auto* first = static_cast<const PhysicsLibraryBody*>(a->getUserPointer());
        const auto* second = static_cast<const PhysicsLibraryBody*>(b->getUserPointer());
        for (int j = 0; j < count; ++j) {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            // A manifold holds at most MANIFOLD_CACHE_SIZE points, which is the length of this
            // buffer. It can be refilled for the next manifold because the merger copies the
            // points.
            PhysicsLibraryContact& contact = world.manifold_points[j];
            contact.distance = point.getDistance();
            for (int axis = 0; axis < 3; ++axis) {
                contact.point_on_first[axis] = point.getPositionWorldOnA()[axis];
                contact.point_on_second[axis] = point.getPositionWorldOnB()[axis];
                // Bullet's normal points from the second body towards the first; the merger
                // negates it when it swaps the two.
                contact.normal[axis] = point.m_normalWorldOnB[axis];
            }
        }
        world.merger.add_manifold(first->sequence, first->user, second->sequence, second->user,
                                  world.manifold_points, static_cast<std::uint32_t>(count));
    }
    world.merger.emit(world.record, forward_record, &world);
}

// Takes the body out of Bullet's world before anything it refers to is freed. The variants are
// deleted by hand because the body holds them by plain pointer, so a handle to them ends with the
// body.
void release_body(PhysicsLibraryWorld& world, PhysicsLibraryBody* body) {
    if (body->in_world) remove_from_world(*body);
    delete body->variants;
    const auto at = std::find(world.bodies.begin(), world.bodies.end(), body);
    // Erasing shifts the later entries down and so keeps creation order, which is also the order
    // of updates.
    if (at != world.bodies.end()) world.bodies.erase(at);
    delete body;
    live_bodies.fetch_sub(1);
}

bool owned_by(const PhysicsLibraryWorld* world, const PhysicsLibraryBody* body) {
    return world != nullptr && body != nullptr && body->world == world;
}

}  // namespace

extern "C" {

// Returns null for a missing or non-finite gravity and when memory runs out. The parts are built
// in order of dependence, and the members of the world are declared so that they are destroyed in
// reverse, the dynamics world first.
PhysicsLibraryWorld* initPhysics(const float* gravity) noexcept {
    if (gravity == nullptr || !finite3(gravity)) return nullptr;
    try {
        auto world = std::make_unique<PhysicsLibraryWorld>();
        world->configuration = std::make_unique<btDefaultCollisionConfiguration>();
        world->pairs = std::make_unique<drav_physics_layer::SortedPairCache>();
        world->pairs->setOverlapFilterCallback(&world->filter);
        world->dispatcher = std::make_unique<drav_physics_layer::SortingDispatcher>(
            world->configuration.get(), world->pairs.get());
        world->broadphase = std::make_unique<btDbvtBroadphase>(world->pairs.get());
        world->solver = std::make_unique<btSequentialImpulseConstraintSolver>();
        world->dynamics = std::make_unique<btDiscreteDynamicsWorld>(
            world->dispatcher.get(), world->broadphase.get(), world->solver.get(),
            world->configuration.get());
        world->dynamics->setGravity(vector_of(gravity));
        // A shuffled constraint order would undo the repeatable order that the sorted pairs
        // provide.
        world->dynamics->getSolverInfo().m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
        // Static bodies refresh their bounds when they are moved, not every step.
        world->dynamics->setForceUpdateAllAabbs(false);
        // The last argument asks for the call before the step's solving, after Bullet has derived
        // its own kinematic velocities. The world pointer passed here is what the callback reads
        // back as user info.
        world->dynamics->setInternalTickCallback(restore_kinematic_velocities, world.get(), true);
        world->bodies.reserve(kReservedBodies);
        // Room for full manifolds: 4096 of them with Bullet's 4 points each make 16384 contacts.
        world->merger.reserve(kReservedManifolds, kReservedManifolds * MANIFOLD_CACHE_SIZE);
        count_up(live_worlds, peak_worlds);
        return world.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void setOnRigidBodyUpdatedFunction(PhysicsLibraryWorld* world,
                                   PhysicsLibraryBodyUpdatedFn callback) noexcept {
    if (world != nullptr) world->body_updated = callback;
}

void setCollisionCallbackFunction(PhysicsLibraryWorld* world,
                                  PhysicsLibraryCollisionFn callback) noexcept {
    if (world != nullptr) world->collision = callback;
}

PhysicsLibraryBody* createPhysicsRigidBodyFromAABBs(PhysicsLibraryWorld* world, void* user,
                                                    std::uint32_t group, std::uint32_t mask,
                                                    const PhysicsLibraryBox* boxes,
                                                    std::uint32_t count, float mass,
                                                    std::uint32_t creation_flag) noexcept {
    if (world == nullptr || !std::isfinite(mass) || mass < 0.0f || creation_flag > 1)
        return nullptr;
    try {
        // Until register_body releases it, the unique_ptr owns the body, so a refused shape or a
        // failed allocation frees what was built.
        auto body = std::make_unique<PhysicsLibraryBody>();
        body->base = drav_physics_layer::build_shape_set(boxes, count);
        if (body->base == nullptr) return nullptr;
        body->base->mass = mass;
        body->current = body->base.get();
        body->user = user;
        body->kinematic_flag = creation_flag != 0;
        body->group = static_cast<int>(group);
        body->mask = static_cast<int>(mask);
        // The shape pointer is read before the call because body is moved from in the same
        // argument list, where the order of evaluation is not fixed.
        btCollisionShape* shape = body->base->compound.get();
        return register_body(world, std::move(body), shape, mass);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Writes the damping to the rigid body and to the shape set in use, so selecting that set again
// later brings the same values back. A heightfield has no current set and takes only the first
// part.
void setPhysicsRigidBodyDamping(PhysicsLibraryBody* body, float linear_damping,
                                float angular_damping) noexcept {
    if (body == nullptr || !unit_interval(linear_damping) || !unit_interval(angular_damping))
        return;
    body->rigid->setDamping(linear_damping, angular_damping);
    if (body->current != nullptr) {
        body->current->linear_damping = linear_damping;
        body->current->angular_damping = angular_damping;
    }
}

// With the flag on, Bullet still finds the contacts and they are still reported, but the solver
// does not push the bodies apart.
void setPhysicsNoContactResponse(PhysicsLibraryBody* body, std::uint32_t no_response) noexcept {
    if (body == nullptr) return;
    const int flags = body->rigid->getCollisionFlags();
    body->rigid->setCollisionFlags(no_response != 0
                                       ? flags | btCollisionObject::CF_NO_CONTACT_RESPONSE
                                       : flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

void updatePhysicsRigidBodyTransform(PhysicsLibraryBody* body, const float* position,
                                     const float* orientation,
                                     const float* linear_velocity) noexcept {
    if (body == nullptr || position == nullptr || orientation == nullptr ||
        linear_velocity == nullptr)
        return;
    if (!finite3(position) || !finite3(linear_velocity) || !std::isfinite(orientation[0]) ||
        !finite3(orientation + 1))
        return;
    const btQuaternion rotation(orientation[1], orientation[2], orientation[3], orientation[0]);
    // Refuses a zero quaternion, which describes no rotation. The length need not be 1, since
    // Bullet divides by its square when it builds the matrix: (2, 0, 0, 0) gives the identity
    // pose, yet a kinematic body reports it back as given.
    if (!(rotation.length2() > 0)) return;
    copy3(body->position, position);
    std::copy(orientation, orientation + 4, body->orientation);
    copy3(body->linear_velocity, linear_velocity);
    btRigidBody& rigid = *body->rigid;
    const btTransform pose(rotation, vector_of(position));
    rigid.setWorldTransform(pose);
    // Bullet measures a kinematic body's motion from the interpolation pose, so it has to jump
    // together with the world transform.
    rigid.setInterpolationWorldTransform(pose);
    // A static body takes the new pose but not the velocity, which is only stored in its record.
    if (body->motion != Motion::Static) {
        rigid.setLinearVelocity(vector_of(linear_velocity));
        rigid.setInterpolationLinearVelocity(vector_of(linear_velocity));
    }
    if (body->motion == Motion::Dynamic) rigid.activate(true);
    // Bounds of inactive bodies are not refreshed during a step, so a moved static body would keep
    // colliding at its old place without this. A body outside the world has no broadphase entry
    // yet and gets its bounds when it is added.
    if (body->in_world) body->world->dynamics->updateSingleAabb(&rigid);
}

PhysicsLibraryBody* createPhysicsRigidBodyFromHeightfield(PhysicsLibraryWorld* world, void* user,
                                                          std::uint32_t group, std::uint32_t mask,
                                                          const float* heights,
                                                          std::uint32_t columns, std::uint32_t rows,
                                                          float spacing, float minimum_height,
                                                          float maximum_height) noexcept {
    constexpr std::uint64_t kMaxSide = 0x7fffffff;
    if (world == nullptr || heights == nullptr || columns < 2 || rows < 2 || columns > kMaxSide ||
        rows > kMaxSide)
        return nullptr;
    if (!std::isfinite(spacing) || !(spacing > 0.0f) || !std::isfinite(minimum_height) ||
        !std::isfinite(maximum_height) || minimum_height > maximum_height)
        return nullptr;
    // The product is formed in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits, whereas here it
    // gives 4294967296 and is refused by the next line.
    const std::uint64_t count = std::uint64_t{columns} * rows;
    if (count > kMaxSide) return nullptr;
    try {
        auto body = std::make_unique<PhysicsLibraryBody>();
        // Bullet keeps only a pointer to the samples.
        body->heights.assign(heights, heights + count);
        // The test is written so that a NaN sample fails it too. One bad sample refuses the whole
        // field.
        for (const float h : body->heights)
            if (!(h >= minimum_height && h <= maximum_height)) return nullptr;
        // Rows run along z, samples along x first; the default cell split joins
        // (column + 1, row) and (column, row + 1).
        body->terrain = std::make_unique<btHeightfieldTerrainShape>(
            static_cast<int>(columns), static_cast<int>(rows), body->heights.data(), minimum_height,
            maximum_height, 1, false);
        // Spacing stretches the grid along x and z and leaves heights as given: 4 columns at
        // spacing 2 span 6 units.
        body->terrain->setLocalScaling(btVector3(spacing, 1, spacing));
        body->user = user;
        body->group = static_cast<int>(group);
        body->mask = static_cast<int>(mask);
        btCollisionShape* shape = body->terrain.get();
        // Mass 0 without the kinematic flag makes the terrain static, and configure_motion would
        // keep it so for a positive mass as well.
        return register_body(world, std::move(body), shape, 0.0f);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Builds a shape set and stores it in slot 1, 2 or 3 without touching the body's present shape,
// mass or damping; those change when the slot is selected. The first call creates the holder and
// writes it to the caller's pointer, and later calls must pass the holder that belongs to this
// body.
std::int32_t preparePhysicsBodyVariant(PhysicsLibraryBody* body, PhysicsLibraryVariants** variants,
                                       std::uint32_t slot, const PhysicsLibraryBox* boxes,
                                       std::uint32_t count, float mass, float linear_damping,
                                       float angular_damping) noexcept {
    if (body == nullptr || variants == nullptr || slot < 1 || slot > 3 || body->terrain)
        return kPhysicsLibraryRefused;
    if (!std::isfinite(mass) || mass < 0.0f || !unit_interval(linear_damping) ||
        !unit_interval(angular_damping))
        return kPhysicsLibraryRefused;
    if (*variants != nullptr && (*variants)->body != body) return kPhysicsLibraryRefused;
    if (boxes == nullptr || count == 0 || count > kPhysicsLibraryMaxBoxes)
        return kPhysicsLibraryRefused;
    // The records are checked before anything is built, so bad input is answered as refused and
    // only a lack of memory as failed.
    for (std::uint32_t i = 0; i < count; ++i)
        if (!drav_physics_layer::box_record_valid(boxes[i])) return kPhysicsLibraryRefused;
    try {
        auto set = drav_physics_layer::build_shape_set(boxes, count);
        set->mass = mass;
        set->linear_damping = linear_damping;
        set->angular_damping = angular_damping;
        if (*variants == nullptr) {
            // The allocations come before any change to the caller's pointer or the slots, so a
            // failure leaves both as they were.
            auto created = std::make_unique<PhysicsLibraryVariants>();
            created->body = body;
            *variants = created.release();
            // Gives the body its own link to the holder, through which release_body deletes it.
            body->variants = *variants;
        }
        std::unique_ptr<ShapeSet>& held = (*variants)->sets[slot - 1];
        // A set in use stays with the body until it moves to another.
        if (held && held.get() == body->current) body->detached = std::move(held);
        held = std::move(set);
        return kPhysicsLibraryOk;
    } catch (const std::bad_alloc&) {
        return kPhysicsLibraryFailed;
    }
}

std::int32_t selectPhysicsBodyVariant(PhysicsLibraryWorld* world, PhysicsLibraryBody* body,
                                      PhysicsLibraryVariants* variants,
                                      std::uint32_t index) noexcept {
    if (!owned_by(world, body) || index > 3) return kPhysicsLibraryRefused;
    // A heightfield has just its own shape, so index 0 succeeds without doing anything.
    if (body->terrain) return index == 0 ? kPhysicsLibraryOk : kPhysicsLibraryRefused;
    ShapeSet* target = nullptr;
    if (index == 0) {
        // Index 0 goes back to the shape set the body was created with; 1 to 3 read sets[0] to
        // sets[2].
        target = body->base.get();
    } else {
        if (variants == nullptr || variants->body != body) return kPhysicsLibraryRefused;
        target = variants->sets[index - 1].get();
        if (target == nullptr) return kPhysicsLibraryRefused;
    }
    // Selecting the set already in use is not short-cut: a body in the world still leaves and
    // rejoins it, which renews its pairs and wakes it if dynamic.
    apply_shape_set(*body, *target);
    return kPhysicsLibraryOk;
}

void setPhysicsRigidBodyAngularVelocity(PhysicsLibraryBody* body,
                                        const float* angular_velocity) noexcept {
    if (body == nullptr || angular_velocity == nullptr || !finite3(angular_velocity)) return;
    // The stored copy matters for kinematic bodies: it is written back before each step and is
    // what they report.
    copy3(body->angular_velocity, angular_velocity);
    if (body->motion == Motion::Static) return;
    body->rigid->setAngularVelocity(vector_of(angular_velocity));
    body->rigid->setInterpolationAngularVelocity(vector_of(angular_velocity));
    if (body->motion == Motion::Dynamic) body->rigid->activate(true);
}

// Adds, removes or refilters a body without destroying it. Group and mask are ignored when active
// is 0, and the body keeps its shape and pose while it is outside.
void setPhysicsWorldBodyActive(PhysicsLibraryWorld* world, PhysicsLibraryBody* body,
                               std::uint32_t group, std::uint32_t mask,
                               std::uint32_t active) noexcept {
    if (!owned_by(world, body) || active > 1) return;
    if (active == 0) {
        if (body->in_world) remove_from_world(*body);
        return;
    }
    const int new_group = static_cast<int>(group);
    const int new_mask = static_cast<int>(mask);
    if (body->in_world) {
        // Nothing has changed, so the body stays in place and keeps its pairs and contacts.
        if (body->group == new_group && body->mask == new_mask) return;
        // Bullet applies group and mask when pairs are formed, so new values only take hold once
        // the body has left and joined again.
        remove_from_world(*body);
    }
    body->group = new_group;
    body->mask = new_mask;
    add_to_world(*body);
}

// A zero, negative or non-finite time step is ignored as a whole, and neither callback runs.
void stepPhysicsSimulation(PhysicsLibraryWorld* world, float time_step) noexcept {
    if (world == nullptr || !std::isfinite(time_step) || !(time_step > 0.0f)) return;
    // No substeps: exactly one step of time_step.
    world->dynamics->stepSimulation(time_step, 0, time_step);
    deliver_updates(*world);
    deliver_collisions(*world);
}

// The body may go on using a set from this holder: that set moves to detached and lives until the
// body changes to another, while the rest are freed with the holder.
void destroyPhysicsBodyVariants(PhysicsLibraryWorld*, PhysicsLibraryVariants* variants) noexcept {
    if (variants == nullptr) return;
    PhysicsLibraryBody* body = variants->body;
    for (auto& set : variants->sets)
        if (set && set.get() == body->current) body->detached = std::move(set);
    // Without this, release_body would delete the holder a second time.
    body->variants = nullptr;
    delete variants;
}

void deletePhysicsRigidBody(PhysicsLibraryWorld* world, PhysicsLibraryBody* body) noexcept {
    // The ownership test reads the body's record, so the pointer must be null or a body that has
    // not been deleted. A body of another world is left alone.
    if (!owned_by(world, body)) return;
    release_body(*world, body);
}

void destroyPhysics(PhysicsLibraryWorld* world) noexcept {
    if (world == nullptr) return;
    // Bodies go before the world because leaving it needs the dynamics world, and the list of
    // plain pointers would not free them. Taking the last one each time leaves no entries to
    // shift.
    while (!world->bodies.empty())
        release_body(*world, world->bodies.back());
    delete world;
    live_worlds.fetch_sub(1);
}

std::size_t getLivePhysicsRigidBodyCount() noexcept {
    return live_bodies.load();
}
// The peak only rises; deleting bodies lowers the live count alone.
std::size_t getPeakPhysicsRigidBodyCount() noexcept {
    return peak_bodies.load();
}
std::size_t getLivePhysicsWorldCount() noexcept {
    return live_worlds.load();
}
std::size_t getPeakPhysicsWorldCount() noexcept {
    return peak_worlds.load();
}

}  // extern "C"
