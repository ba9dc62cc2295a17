/*
 * Lets a product create one physics world per host context, fill it with bodies and step it. Each
 * call checks its arguments first, then the world's state, and goes on through the library table
 * stored in the world. A body lives in a slot of the world, and the slot's address is given to the
 * library as user data, so that a callback during a step leads back to the body's id and its
 * world. The stepping flag guards all this: while it is set, body calls and nested steps are
 * refused, and destroying the world waits until the step returns.
 */
#include "drav_native/physics/physics_service.h"
#include "drav_native/runtime/product_application_host.h"

#include "drav_core/bits.h"
#include "drav_entry_abi/physics_records_v1.h"
#include "physics_library.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace abi_v1 = drav_entry_abi;
using drav_native::HostPhysicsState;
using drav_native::PhysicsBodySlot;
using drav_native::PhysicsLibrary;
using drav_native::PhysicsWorldRecord;

// The exported functions must have exactly the pointer types the entry ABI declares. A parameter
// changed on one side then stops the build instead of breaking calls made through the pointer.
static_assert(std::is_same_v<decltype(&dravProductApplicationHostCreatePhysicsWorldV1),
                             abi_v1::HostCreatePhysicsWorldFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostDestroyPhysicsWorldV1),
                             abi_v1::HostDestroyPhysicsWorldFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostCreatePhysicsBodyV1),
                             abi_v1::HostCreatePhysicsBodyFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostDestroyPhysicsBodyV1),
                             abi_v1::HostDestroyPhysicsBodyFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostSetPhysicsBodyTransformV1),
                             abi_v1::HostSetPhysicsBodyTransformFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostSetPhysicsBodyActiveV1),
                             abi_v1::HostSetPhysicsBodyActiveFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostStepPhysicsWorldV1),
                             abi_v1::HostStepPhysicsWorldFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostCreatePhysicsHeightfieldV1),
                             abi_v1::HostCreatePhysicsHeightfieldFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostSetPhysicsBodyAngularVelocityV1),
                             abi_v1::HostSetPhysicsBodyAngularVelocityFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostCreatePhysicsCompoundV1),
                             abi_v1::HostCreatePhysicsCompoundFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPreparePhysicsBodyVariantV1),
                             abi_v1::HostPreparePhysicsBodyVariantFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostSelectPhysicsBodyVariantV1),
                             abi_v1::HostSelectPhysicsBodyVariantFnV1>);

// The library's contact slots go to the product as they are.
static_assert(sizeof(PhysicsLibraryContact) == sizeof(abi_v1::RawPhysicsContactV1));
// Equal sizes would not reveal two members that changed places, so the offsets are pinned too.
// forwardCollision depends on this, because it casts the contact array instead of copying it.
static_assert(offsetof(PhysicsLibraryContact, point_on_second) ==
              offsetof(abi_v1::RawPhysicsContactV1, point_on_second));
static_assert(offsetof(PhysicsLibraryContact, normal) ==
              offsetof(abi_v1::RawPhysicsContactV1, normal));

namespace {

// These numbers go back to the product through the C interface, so changing one changes what
// callers see.
constexpr std::int32_t kPhysicsOk = 0;
constexpr std::int32_t kPhysicsInvalid = 2;
constexpr std::int32_t kWorldExists = 3;
constexpr std::int32_t kNoWorld = 4;
constexpr std::int32_t kIdInUse = 5;
constexpr std::int32_t kPhysicsNotFound = 6;
constexpr std::int32_t kNoFreeSlot = 7;
// Covers several cases: a call refused because a step is running, a failed allocation, and a
// failure in the library.
constexpr std::int32_t kHostFailure = 8;

// Bounds for the squared length of an orientation, so the length itself may be off by only about
// 0.0005 either way.
constexpr float kUnitLow = 0.999f;
constexpr float kUnitHigh = 1.001f;
constexpr float kFloatEpsilon = 1.1920929e-7f;
// Pins the exact bits of the limits, since a value one rounding step away would accept or refuse
// different input at the edge. The last pattern is 2 to the power of -23.
static_assert(drav_core::bit_cast<std::uint32_t>(kUnitLow) == 0x3f7fbe77u);
static_assert(drav_core::bit_cast<std::uint32_t>(kUnitHigh) == 0x3f8020c5u);
static_assert(drav_core::bit_cast<std::uint32_t>(kFloatEpsilon) == 0x34000000u);

// Equals a grid of 512 by 512. As each side needs at least 2 samples, this also keeps a side to
// 131072 at most, well below kMaxHeightfieldSide.
constexpr std::uint32_t kMaxHeightfieldSamples = 262144;
constexpr std::uint32_t kMaxHeightfieldSide = 0x7fffffff;

// A state without a library of its own gets the Bullet table. This is asked once, when a world is
// created; later calls use the pointer kept in the world.
const PhysicsLibrary& library_of(const HostPhysicsState& state) {
    return state.library != nullptr ? *state.library : drav_native::bullet_physics_library();
}

bool finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Both ends are allowed, so a damping of exactly 0 or 1 passes, while NaN does not.
bool unit_interval(float value) {
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f;
}

// Plain float sums in this order; the product's own check nests fused multiply-adds instead.
bool transform_valid(const abi_v1::RawPhysicsTransformV1& t) {
    if (!finite3(t.position) || !finite3(t.linear_velocity)) return false;
    const float* q = t.orientation;
    // The first component is tested alone and the other three through finite3, which reads exactly
    // three floats from the pointer it gets.
    if (!std::isfinite(q[0]) || !finite3(q + 1)) return false;
    const float squared = ((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3];
    // Finite components can still overflow when squared, 1e20 for instance, so the sum is tested
    // again. A unit quaternion scaled by 1.0004 gives about 1.0008 and passes; scaled by 1.0006 it
    // gives about 1.0012 and is refused.
    return std::isfinite(squared) && squared >= kUnitLow && squared <= kUnitHigh;
}

// Accepts just the four directions (1,0), (-1,0), (0,1) and (0,-1). A ramp with no direction (0,0)
// or a diagonal one (1,1) is refused.
bool slope_is_unit_axis(std::int32_t x, std::int32_t z) {
    return ((x == 1 || x == -1) && z == 0) || ((z == 1 || z == -1) && x == 0);
}

bool shape_valid(const abi_v1::RawPhysicsShapeV1& shape, bool cluster_body) {
    if (!finite3(shape.center) || !finite3(shape.half_extents)) return false;
    const float* h = shape.half_extents;
    // Flat shapes are refused too: a half extent of zero fails just like a negative one.
    if (!(h[0] > 0.0f) || !(h[1] > 0.0f) || !(h[2] > 0.0f)) return false;
    switch (shape.kind) {
        case abi_v1::kPhysicsShapeBox:
        case abi_v1::kPhysicsShapeBoxCluster:
            // The slope fields have a meaning for ramps alone, so other kinds must leave them at
            // zero.
            if (shape.slope_axis_x != 0 || shape.slope_axis_z != 0) return false;
            break;
        case abi_v1::kPhysicsShapeRamp:
            if (!slope_is_unit_axis(shape.slope_axis_x, shape.slope_axis_z)) return false;
            break;
        case abi_v1::kPhysicsShapeSphere: {
            if (shape.slope_axis_x != 0 || shape.slope_axis_z != 0) return false;
            const float largest = std::fmax(std::fmax(h[0], h[1]), h[2]);
            // The tolerance grows with the size: four float steps relative to the largest half
            // extent. For a radius of 1 that is about 4.8e-7, for a radius of 100 about 4.8e-5.
            const float tolerance = largest * kFloatEpsilon * 4.0f;
            if (!(std::fabs(h[0] - h[1]) <= tolerance) || !(std::fabs(h[1] - h[2]) <= tolerance))
                return false;
            break;
        }
        // A kind not listed above ends here and never reaches the library.
        default:
            return false;
    }
    // Refuses a shape whose kind does not fit the rest of the body, as decided by the first shape
    // in shapes_valid.
    return (shape.kind == abi_v1::kPhysicsShapeBoxCluster) == cluster_body;
}

// The shape rules shared by bodies and variants: a lone box-cluster shape is refused, and either
// every shape is a box cluster or none is.
bool shapes_valid(const abi_v1::RawPhysicsShapeV1* shapes, std::uint32_t count) {
    // Reads the first shape before looking at count, so callers must already have refused a count
    // of zero.
    const bool cluster_body = shapes[0].kind == abi_v1::kPhysicsShapeBoxCluster;
    if (count == 1 && cluster_body) return false;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!shape_valid(shapes[i], cluster_body)) return false;
    return true;
}

// One check for the plain and the compound record, which differ in their number of shape slots.
// The caller must have compared shape_count with that number first, or the shape loop could run
// past the array.
template <std::uint32_t Slots>
bool body_valid(const abi_v1::RawPhysicsBodyRecordV1<Slots>& body) {
    if (!transform_valid(body.transform)) return false;
    // A mass of zero is allowed here, unlike in a variant.
    if (!std::isfinite(body.mass) || body.mass < 0.0f) return false;
    if (body.group == 0 || body.mask == 0) return false;
    // Both fields are flags stored as integers, so anything but 0 or 1 is refused.
    if (body.creation_flag > 1 || body.no_contact_response > 1) return false;
    if (!unit_interval(body.linear_damping) || !unit_interval(body.angular_damping)) return false;
    return shapes_valid(body.shapes, body.shape_count);
}

// The shape's box relative to its centre, the form the library takes.
PhysicsLibraryBox library_box(const abi_v1::RawPhysicsShapeV1& shape) {
    PhysicsLibraryBox box{};
    for (int axis = 0; axis < 3; ++axis) {
        // The corners leave the centre out. A half extent of 0.5 with its centre at 2 becomes -0.5
        // to 0.5 plus a centre of 2, not 1.5 to 2.5.
        box.minimum[axis] = -shape.half_extents[axis];
        box.maximum[axis] = shape.half_extents[axis];
        box.center[axis] = shape.center[axis];
    }
    box.kind = shape.kind;
    box.slope_axis_x = shape.slope_axis_x;
    box.slope_axis_z = shape.slope_axis_z;
    return box;
}

// Resets the whole slot. The null body is what makes it free again for
// dravNativePhysicsFreeBodyV1, and dropping the id lets that id be used anew.
void clear_slot(PhysicsBodySlot& slot) {
    slot = PhysicsBodySlot{};
}

PhysicsBodySlot* find_slot(PhysicsWorldRecord* world, std::uint32_t id) {
    return dravNativePhysicsFindBodyV1(world, id);
}

// The checks every body operation shares after its own: a world, no step running, the body.
std::int32_t locate_body(HostPhysicsState* state, std::uint32_t id, PhysicsBodySlot** slot) {
    // A missing world is reported before anything else, and the world is not read until this has
    // passed.
    if (state->world == nullptr) return kNoWorld;
    // A callback may call back into the host while the library is inside its step. Such calls are
    // turned away here, so bodies are not changed or deleted under the running step.
    if (state->world->stepping != 0) return kHostFailure;
    *slot = find_slot(state->world, id);
    return *slot == nullptr ? kPhysicsNotFound : kPhysicsOk;
}

// Expects a record that has passed body_valid, and checks just the state of the world. Plain
// bodies arrive widened to the compound form, so both kinds share this path.
std::int32_t create_body(
    HostPhysicsState* state,
    const abi_v1::RawPhysicsBodyRecordV1<abi_v1::kPhysicsCompoundShapeSlots>& body) {
    PhysicsWorldRecord* world = state->world;
    if (world == nullptr) return kNoWorld;
    if (world->stepping != 0) return kHostFailure;
    // Looked up before a free slot is sought, so a repeated id in a full world gives kIdInUse
    // rather than kNoFreeSlot.
    if (find_slot(world, body.body_id) != nullptr) return kIdInUse;
    PhysicsBodySlot* slot = dravNativePhysicsFreeBodyV1(world);
    if (slot == nullptr) return kNoFreeSlot;
    // Entries past shape_count stay unset; the library is told the count and must not read
    // further.
    PhysicsLibraryBox boxes[abi_v1::kPhysicsCompoundShapeSlots];
    for (std::uint32_t i = 0; i < body.shape_count; ++i)
        boxes[i] = library_box(body.shapes[i]);
    const PhysicsLibrary& library = *world->library;
    // The slot is filled before the library call because its address is passed along as the body's
    // user data. It still counts as free until body is set.
    slot->world = world;
    slot->id = body.body_id;
    slot->group = body.group;
    slot->mask = body.mask;
    slot->body =
        library.create_rigid_body_from_aabbs(world->handle, slot, body.group, body.mask, boxes,
                                             body.shape_count, body.mass, body.creation_flag);
    // On failure the id and filter written above are wiped again, so the slot is left as it was
    // found.
    if (slot->body == nullptr) {
        clear_slot(*slot);
        return kHostFailure;
    }
    library.set_rigid_body_damping(slot->body, body.linear_damping, body.angular_damping);
    if (body.no_contact_response != 0) library.set_no_contact_response(slot->body, 1);
    // The creation call takes no pose, so position, orientation and velocity are set in this
    // separate call once the body exists.
    library.update_rigid_body_transform(slot->body, body.transform.position,
                                        body.transform.orientation, body.transform.linear_velocity);
    return kPhysicsOk;
}

// Expects a world to be present and the library to have left its step. Bodies go first, then the
// library's world, then the record.
void release_world(HostPhysicsState* state) {
    PhysicsWorldRecord* world = state->world;
    const PhysicsLibrary& library = *world->library;
    // The flag and callbacks are cleared before any deletion, so whatever the library might report
    // during the teardown is dropped by the forwarders.
    world->stepping = 0;
    world->step_user = nullptr;
    world->body_updated = nullptr;
    world->collision = nullptr;
    for (PhysicsBodySlot& slot : world->slots) {
        if (slot.body == nullptr) continue;
        // Variants are released while their body still exists, the same order as when a single
        // body is destroyed.
        library.destroy_body_variants(world->handle, slot.variants);
        library.delete_rigid_body(world->handle, slot.body);
        clear_slot(slot);
    }
    library.destroy_physics(world->handle);
    // The record holds the slots whose addresses the library was given as user data, so it must
    // outlive the library's world.
    delete world;
    state->world = nullptr;
}

// Variant code of the library: 0 done, 5 the library failed, anything else a refusal.
std::int32_t variant_result(std::int32_t code) {
    if (code == kPhysicsLibraryOk) return kPhysicsOk;
    return code == kPhysicsLibraryFailed ? kHostFailure : kPhysicsInvalid;
}

}  // namespace

namespace drav_native {

// The cast is unchecked: context must point to a ProductApplicationHost. The functions below test
// it for null before calling this.
HostPhysicsState* physics_state_of(void* context) noexcept {
    return &static_cast<ProductApplicationHost*>(context)->physics;
}

}  // namespace drav_native

extern "C" {

std::int32_t dravProductApplicationHostCreatePhysicsWorldV1(
    void* context, const abi_v1::RawPhysicsVector3V1* gravity) {
    if (context == nullptr || gravity == nullptr) return kPhysicsInvalid;
    if (!std::isfinite(gravity->x) || !std::isfinite(gravity->y) || !std::isfinite(gravity->z))
        return kPhysicsInvalid;
    HostPhysicsState* state = drav_native::physics_state_of(context);
    // A context holds one world at a time; the old one must be destroyed before another can be
    // made.
    if (state->world != nullptr) return kWorldExists;
    // The non-throwing form turns a lack of memory into a result code instead of an exception
    // leaving a C function.
    auto* world = new (std::nothrow) PhysicsWorldRecord{};
    if (world == nullptr) return kHostFailure;
    const PhysicsLibrary& library = library_of(*state);
    const float g[3] = {gravity->x, gravity->y, gravity->z};
    world->handle = library.init_physics(g);
    if (world->handle == nullptr) {
        delete world;
        return kHostFailure;
    }
    // The world remembers the table it was made with, so its handle goes back to the same library
    // even if the state's library pointer changes later.
    world->library = &library;
    library.set_on_rigid_body_updated_function(world->handle, forwardBodyUpdate);
    library.set_collision_callback_function(world->handle, forwardCollision);
    // Stored last, so a failure above leaves the context without a world and creation can be tried
    // again.
    state->world = world;
    return kPhysicsOk;
}

// Does nothing without a context or a world, so a repeated call has no effect.
void dravProductApplicationHostDestroyPhysicsWorldV1(void* context) {
    if (context == nullptr) return;
    HostPhysicsState* state = drav_native::physics_state_of(context);
    PhysicsWorldRecord* world = state->world;
    if (world == nullptr) return;
    if (world->stepping != 0) {
        // Asked for from inside the step: the library is still delivering. Nothing more reaches
        // the product, and the world goes once the library's step has returned.
        world->destroy_pending = 1;
        // The callbacks are cleared but stepping stays set. It keeps refusing body calls until the
        // step has returned, when dravProductApplicationHostStepPhysicsWorldV1 sees the pending
        // flag and releases the world.
        world->body_updated = nullptr;
        world->collision = nullptr;
        return;
    }
    release_world(state);
}

std::int32_t dravProductApplicationHostCreatePhysicsBodyV1(void* context,
                                                           const abi_v1::RawPhysicsBodyV1* body) {
    if (context == nullptr || body == nullptr || body->body_id == 0) return kPhysicsInvalid;
    // The count is checked against the plain record's slots before body_valid walks through the
    // shapes.
    if (body->shape_count < 1 || body->shape_count > abi_v1::kPhysicsPlainShapeSlots)
        return kPhysicsInvalid;
    if (!body_valid(*body)) return kPhysicsInvalid;
    abi_v1::RawPhysicsCompoundBodyV1 widened{};
    // Copies the plain record over the front of the larger one, which relies on both having the
    // same layout up to the extra shape slots. Those stay zero and are not read, since shape_count
    // is within the plain limit.
    std::memcpy(&widened, body, sizeof *body);
    return create_body(drav_native::physics_state_of(context), widened);
}

std::int32_t dravProductApplicationHostCreatePhysicsCompoundV1(
    void* context, const abi_v1::RawPhysicsCompoundBodyV1* body) {
    if (context == nullptr || body == nullptr || body->body_id == 0) return kPhysicsInvalid;
    // The limit here is the compound record's own, and no widening is needed because create_body
    // takes this form.
    if (body->shape_count < 1 || body->shape_count > abi_v1::kPhysicsCompoundShapeSlots)
        return kPhysicsInvalid;
    if (!body_valid(*body)) return kPhysicsInvalid;
    return create_body(drav_native::physics_state_of(context), *body);
}

std::int32_t dravProductApplicationHostDestroyPhysicsBodyV1(void* context, std::uint32_t body_id) {
    if (context == nullptr || body_id == 0) return kPhysicsInvalid;
    HostPhysicsState* state = drav_native::physics_state_of(context);
    PhysicsBodySlot* slot = nullptr;
    if (const std::int32_t code = locate_body(state, body_id, &slot); code != kPhysicsOk)
        return code;
    const PhysicsLibrary& library = *state->world->library;
    // Variants and body go while the slot still holds their pointers; clearing it first would lose
    // both.
    library.destroy_body_variants(state->world->handle, slot->variants);
    library.delete_rigid_body(state->world->handle, slot->body);
    clear_slot(*slot);
    return kPhysicsOk;
}

std::int32_t dravProductApplicationHostSetPhysicsBodyTransformV1(
    void* context, std::uint32_t body_id, const abi_v1::RawPhysicsTransformV1* transform) {
    // The transform is judged before the world is looked at, so a bad one gives kPhysicsInvalid
    // even when there is no world or no such body.
    if (context == nullptr || body_id == 0 || transform == nullptr || !transform_valid(*transform))
        return kPhysicsInvalid;
    HostPhysicsState* state = drav_native::physics_state_of(context);
    PhysicsBodySlot* slot = nullptr;
    if (const std::int32_t code = locate_body(state, body_id, &slot); code != kPhysicsOk)
        return code;
    state->world->library->update_rigid_body_transform(
        slot->body, transform->position, transform->orientation, transform->linear_velocity);
    return kPhysicsOk;
}

std::int32_t dravProductApplicationHostSetPhysicsBodyAngularVelocityV1(
    void* context, std::uint32_t body_id, const abi_v1::RawPhysicsVector3V1* velocity) {
    if (context == nullptr || velocity == nullptr || body_id == 0) return kPhysicsInvalid;
    // Copied into an array because finite3 and the library both take three floats in a row.
    const float v[3] = {velocity->x, velocity->y, velocity->z};
    if (!finite3(v)) return kPhysicsInvalid;
    HostPhysicsState* state = drav_native::physics_state_of(context);
    PhysicsBodySlot* slot = nullptr;
    if (const std::int32_t code = locate_body(state, body_id, &slot); code != kPhysicsOk)
        return code;
    state->world->library->set_rigid_body_angular_velocity(slot->body, v);
    return kPhysicsOk;
}

std::int32_t dravProductApplicationHostSetPhysicsBodyActiveV1(void* context, std::uint32_t body_id,
                                                              std::uint32_t active) {
    if (active > 1 || body_id == 0 || context == nullptr) return kPhysicsInvalid;
    HostPhysicsState* state = drav_native::physics_state_of(context);
    PhysicsBodySlot* slot = nullptr;
    if (const std::int32_t code = locate_body(state, body_id, &slot); code != kPhysicsOk)
        return code;
    // Group and mask come from the slot, as the caller gives just the flag. A body switched off
    // keeps its slot, so its id stays taken and it can be switched on again.
    state->world->library->set_world_body_active(state->world->handle, slot->body, slot->group,
                                                 slot->mask, active);
    return kPhysicsOk;
}

std::int32_t dravProductApplicationHostStepPhysicsWorldV1(
    void* context, float time_step, void* user,
    abi_v1::HostPhysicsBodyUpdateCallbackV1 body_updated,
    abi_v1::HostPhysicsCollisionCallbackV1 collision) {
    // A step of zero, a negative one or NaN is refused. The user pointer and both callbacks are
    // required, even if the product cares about one kind of event.
    if (context == nullptr || !std::isfinite(time_step) || !(time_step > 0.0f) || user == nullptr ||
        body_updated == nullptr || collision == nullptr)
        return kPhysicsInvalid;
    HostPhysicsState* state = drav_native::physics_state_of(context);
    PhysicsWorldRecord* world = state->world;
    if (world == nullptr) return kNoWorld;
    // Refuses a step started from within a callback, which would overwrite the user pointer and
    // callbacks of the outer one.
    if (world->stepping != 0) return kHostFailure;
    // The callbacks are in place before the flag is raised, because the forwarders deliver as soon
    // as they see both.
    world->step_user = user;
    world->body_updated = body_updated;
    world->collision = collision;
    world->stepping = 1;
    world->library->step_simulation(world->handle, time_step);
    world->stepping = 0;
    // The product's pointers are kept for this one step and then forgotten, so nothing can be
    // delivered to them afterwards.
    world->step_user = nullptr;
    world->body_updated = nullptr;
    world->collision = nullptr;
    // Must come after the last use of world, which this call deletes. The step still reports
    // success when a callback asked for the destruction.
    if (world->destroy_pending != 0) release_world(state);
    return kPhysicsOk;
}

std::int32_t dravProductApplicationHostCreatePhysicsHeightfieldV1(
    void* context, const abi_v1::RawPhysicsHeightfieldV1* heightfield) {
    if (context == nullptr || heightfield == nullptr) return kPhysicsInvalid;
    const abi_v1::RawPhysicsHeightfieldV1& h = *heightfield;
    // Two samples each way are the least that enclose a cell. Equal minimum and maximum heights
    // are allowed, which is a flat field.
    if (h.body_id == 0 || h.columns < 2 || h.rows < 2 || h.columns > kMaxHeightfieldSide ||
        h.rows > kMaxHeightfieldSide || h.spacing <= 0 || h.maximum_height < h.minimum_height ||
        h.group == 0 || h.mask == 0 || h.samples == nullptr)
        return kPhysicsInvalid;
    // Multiplied in 64 bits so that large sides cannot wrap round to a small count that would pass
    // the limit.
    const std::uint64_t count = std::uint64_t{h.columns} * h.rows;
    if (count < 1 || count > kMaxHeightfieldSamples || count != h.sample_count)
        return kPhysicsInvalid;
    // The true extremes are found by reading every sample, starting from the first; the count
    // check above ensures there is one.
    std::int32_t lowest = h.samples[0];
    std::int32_t highest = h.samples[0];
    for (std::uint64_t i = 1; i < count; ++i) {
        lowest = std::min(lowest, h.samples[i]);
        highest = std::max(highest, h.samples[i]);
    }
    // The stated range must match exactly, not just enclose the samples, because it also sets the
    // height at which the body is placed.
    if (lowest != h.minimum_height || highest != h.maximum_height) return kPhysicsInvalid;

    HostPhysicsState* state = drav_native::physics_state_of(context);
    PhysicsWorldRecord* world = state->world;
    if (world == nullptr) return kNoWorld;
    if (world->stepping != 0) return kHostFailure;
    if (find_slot(world, h.body_id) != nullptr) return kIdInUse;
    PhysicsBodySlot* slot = dravNativePhysicsFreeBodyV1(world);
    if (slot == nullptr) return kNoFreeSlot;

    // The owning pointer frees the buffer on each early return below.
    std::unique_ptr<float[]> heights(new (std::nothrow) float[count]);
    if (heights == nullptr) return kHostFailure;
    // Millimetres to world units in extended precision, each rounded once to float.
    for (std::uint64_t i = 0; i < count; ++i) {
        heights[i] = static_cast<float>(static_cast<long double>(h.samples[i]) / 1000.0L);
        if (!std::isfinite(heights[i])) return kPhysicsInvalid;
    }
    const long double spacing = static_cast<long double>(h.spacing);
    const auto to_float = [](long double value) { return static_cast<float>(value); };
    // The middle of the grid, counted in cells rather than samples. With 3 columns, a spacing of
    // 1000 and an origin of 500 this is (1000 * 2 * 0.5 + 500) / 1000 = 1.5.
    const float center_x = to_float((spacing * static_cast<long double>(h.columns - 1) * 0.5L +
                                     static_cast<long double>(h.origin_x)) /
                                    1000.0L);
    // The body sits at the middle of the height range: heights from -1000 to 3000 give 1.0.
    const float center_y = to_float(
        (static_cast<long double>(h.minimum_height) + static_cast<long double>(h.maximum_height)) *
        0.5L / 1000.0L);
    const float center_z = to_float((spacing * static_cast<long double>(h.rows - 1) * 0.5L +
                                     static_cast<long double>(h.origin_z)) /
                                    1000.0L);
    const float spacing_units = to_float(spacing / 1000.0L);
    const float minimum = to_float(static_cast<long double>(h.minimum_height) / 1000.0L);
    const float maximum = to_float(static_cast<long double>(h.maximum_height) / 1000.0L);
    const float all[] = {center_x, center_y, center_z, spacing_units, minimum, maximum};
    for (const float value : all)
        if (!std::isfinite(value)) return kPhysicsInvalid;

    const PhysicsLibrary& library = *world->library;
    slot->world = world;
    slot->id = h.body_id;
    // Kept like any body's, so that switching the heightfield back on restores its filter.
    slot->group = h.group;
    slot->mask = h.mask;
    slot->body = library.create_rigid_body_from_heightfield(world->handle, slot, h.group, h.mask,
                                                            heights.get(), h.columns, h.rows,
                                                            spacing_units, minimum, maximum);
    // The converted samples end here whether or not creation worked, so a library in the table
    // must not keep the pointer after its call returns.
    heights.reset();
    if (slot->body == nullptr) {
        clear_slot(*slot);
        return kHostFailure;
    }
    const float position[3] = {center_x, center_y, center_z};
    // The scalar part comes first in this order, so a leading 1 means no rotation.
    const float identity[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const float still[3] = {0.0f, 0.0f, 0.0f};
    library.update_rigid_body_transform(slot->body, position, identity, still);
    return kPhysicsOk;
}

std::int32_t dravProductApplicationHostPreparePhysicsBodyVariantV1(
    void* context, const abi_v1::RawPhysicsBodyVariantV1* variant) {
    if (context == nullptr || variant == nullptr || variant->body_id == 0) return kPhysicsInvalid;
    const abi_v1::RawPhysicsBodyVariantV1& v = *variant;
    // Slots 1 to 3 can be prepared, whereas dravProductApplicationHostSelectPhysicsBodyVariantV1
    // also takes index 0.
    if (v.variant_slot < 1 || v.variant_slot > 3) return kPhysicsInvalid;
    if (v.shape_count < 1 || v.shape_count > abi_v1::kPhysicsCompoundShapeSlots)
        return kPhysicsInvalid;
    // Unlike a body, a variant may not be massless.
    if (!std::isfinite(v.mass) || !(v.mass > 0.0f)) return kPhysicsInvalid;
    // Judged as a body at rest at the origin; group, mask and flags are the body's own.
    abi_v1::RawPhysicsTransformV1 identity{};
    identity.orientation[0] = 1.0f;
    if (!transform_valid(identity) || !unit_interval(v.linear_damping) ||
        !unit_interval(v.angular_damping) || !shapes_valid(v.shapes, v.shape_count))
        return kPhysicsInvalid;

    HostPhysicsState* state = drav_native::physics_state_of(context);
    PhysicsBodySlot* slot = nullptr;
    if (const std::int32_t code = locate_body(state, v.body_id, &slot); code != kPhysicsOk)
        return code;
    PhysicsLibraryBox boxes[abi_v1::kPhysicsCompoundShapeSlots];
    for (std::uint32_t i = 0; i < v.shape_count; ++i)
        boxes[i] = library_box(v.shapes[i]);
    // The variants field is passed by address so the library can store its data there. Selection
    // and destruction later hand the same field back.
    return variant_result(state->world->library->prepare_body_variant(
        slot->body, &slot->variants, v.variant_slot, boxes, v.shape_count, v.mass, v.linear_damping,
        v.angular_damping));
}

std::int32_t dravProductApplicationHostSelectPhysicsBodyVariantV1(void* context,
                                                                  std::uint32_t body_id,
                                                                  std::uint32_t variant_index) {
    if (body_id == 0 || variant_index > 3 || context == nullptr) return kPhysicsInvalid;
    HostPhysicsState* state = drav_native::physics_state_of(context);
    PhysicsBodySlot* slot = nullptr;
    if (const std::int32_t code = locate_body(state, body_id, &slot); code != kPhysicsOk)
        return code;
    // If the library refuses the index, the caller sees kPhysicsInvalid, the same code as for an
    // index out of range.
    return variant_result(state->world->library->select_body_variant(
        state->world->handle, slot->body, slot->variants, variant_index));
}

// Scans the slots in order and skips those without a body, so an id left in a slot that is still
// being filled does not count as found.
PhysicsBodySlot* dravNativePhysicsFindBodyV1(PhysicsWorldRecord* world, std::uint32_t body_id) {
    if (world == nullptr || body_id == 0) return nullptr;
    for (PhysicsBodySlot& slot : world->slots)
        if (slot.body != nullptr && slot.id == body_id) return &slot;
    return nullptr;
}

// Returns the first slot without a body but does not reserve it: until the caller stores a body
// there, another call returns the same slot.
PhysicsBodySlot* dravNativePhysicsFreeBodyV1(PhysicsWorldRecord* world) {
    if (world == nullptr) return nullptr;
    for (PhysicsBodySlot& slot : world->slots)
        if (slot.body == nullptr) return &slot;
    return nullptr;
}

void forwardBodyUpdate(void* user, const PhysicsLibraryUpdate* update) noexcept {
    const auto* slot = static_cast<const PhysicsBodySlot*>(user);
    // The body is still null while the library's creation call is running, so a report made that
    // early is dropped.
    if (slot == nullptr || update == nullptr || slot->world == nullptr || slot->body == nullptr)
        return;
    const PhysicsWorldRecord* world = slot->world;
    // Both tests are needed: a world destroyed from a callback keeps stepping set for the rest of
    // the step but has no callbacks any more.
    if (world->stepping == 0 || world->body_updated == nullptr) return;
    abi_v1::RawPhysicsBodyUpdateV1 record;
    record.body_id = slot->id;
    // The sizes come from the record's arrays, so the library's arrays must be at least as long.
    std::memcpy(record.position, update->position, sizeof record.position);
    std::memcpy(record.orientation, update->orientation, sizeof record.orientation);
    std::memcpy(record.linear_velocity, update->linear_velocity, sizeof record.linear_velocity);
    std::memcpy(record.angular_velocity, update->angular_velocity, sizeof record.angular_velocity);
    world->body_updated(world->step_user, &record);
}

void forwardCollision(const PhysicsLibraryCollision* collision) noexcept {
    if (collision == nullptr || collision->first_user == nullptr ||
        collision->second_user == nullptr)
        return;
    const auto* first = static_cast<const PhysicsBodySlot*>(collision->first_user);
    const auto* second = static_cast<const PhysicsBodySlot*>(collision->second_user);
    const PhysicsWorldRecord* world = first->world;
    // Both bodies must belong to one world, since the collision is reported through that world's
    // callback and its ids mean nothing in another.
    if (world == nullptr || second->world != world) return;
    if (first->body == nullptr || second->body == nullptr) return;
    if (world->stepping == 0 || world->collision == nullptr) return;
    // A collision with too many contacts is dropped whole, not cut down to the limit.
    if (collision->contact_count > abi_v1::kPhysicsMaxContacts) return;
    abi_v1::RawPhysicsCollisionV1 record;
    record.first_body_id = first->id;
    record.second_body_id = second->id;
    record.contact_count = collision->contact_count;
    record.reserved = 0;
    // Points straight at the library's array. The product should therefore use the contacts during
    // the callback and copy what it wants to keep.
    record.contacts = reinterpret_cast<const abi_v1::RawPhysicsContactV1*>(collision->contacts);
    world->collision(world->step_user, &record);
}

}  // extern "C"
