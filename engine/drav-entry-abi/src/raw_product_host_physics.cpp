// RawProductHost's PhysicsWorld over the physics, physics compounds and physics body variants
// groups: value types become records on the stack, host codes become HostPhysicsError values,
// and a step's callbacks reach the product's sink through a context on the stack.

#include "drav_entry_abi/physics_records_v1.h"
#include "drav_entry_abi/raw_product_host.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace drav_entry_abi {

using namespace drav_host_api;

namespace {

using Result = std::expected<void, HostPhysicsError>;

// 0 is success; 1 to 7 are the errors one below them; everything else is a host failure.
Result from_status(std::int32_t status) {
    if (status == 0) return {};
    // Shifts the code down by one to reach the enumerator: status 1 gives the error with value 0
    // and status 7 the one with value 6. A status of 8 or -1 falls through to HostFailure, so the
    // cast never sees a value outside 0 to 6.
    if (status >= 1 && status <= 7)
        return std::unexpected(static_cast<HostPhysicsError>(status - 1));
    return std::unexpected(HostPhysicsError::HostFailure);
}

// Returned when the needed function pointer in the table is null, before any call to the host is
// made.
Result physics_unavailable() {
    return std::unexpected(HostPhysicsError::Unavailable);
}

void put3(float* out, const PhysicsVector3& v) {
    out[0] = v.x();
    out[1] = v.y();
    out[2] = v.z();
}

// Orientation is stored with s in slot 0, then x, y and z. step_body_updated hands the four slots
// to PhysicsOrientation::try_new in the same index order, so a change of layout has to be made in
// both places. The record has no angular velocity here; that travels separately.
RawPhysicsTransformV1 transform_record(const PhysicsTransform& t) {
    RawPhysicsTransformV1 r{};
    put3(r.position, t.position);
    r.orientation[0] = t.orientation.s();
    r.orientation[1] = t.orientation.x();
    r.orientation[2] = t.orientation.y();
    r.orientation[3] = t.orientation.z();
    put3(r.linear_velocity, t.linear_velocity);
    return r;
}

// Starts from a zeroed record, so both slope axes stay 0 for every kind but a ramp. A ramp sets
// exactly one of them to 1 or -1: NegativeZ gives slope_axis_x 0 and slope_axis_z -1.
RawPhysicsShapeV1 shape_record(const PhysicsShape& shape) {
    RawPhysicsShapeV1 r{};
    put3(r.center, shape.center());
    for (int axis = 0; axis < 3; ++axis)
        r.half_extents[axis] = shape.half_extents()[axis];
    switch (shape.kind().tag()) {
        case PhysicsShapeKind::Tag::Box:
            r.kind = kPhysicsShapeBox;
            break;
        case PhysicsShapeKind::Tag::Ramp:
            r.kind = kPhysicsShapeRamp;
            // The direction is dereferenced without a test, which relies on a shape tagged Ramp
            // having one. Reading it outside this case would break that reliance.
            switch (*shape.kind().ramp_direction()) {
                case PhysicsRampDirection::NegativeX:
                    r.slope_axis_x = -1;
                    break;
                case PhysicsRampDirection::PositiveX:
                    r.slope_axis_x = 1;
                    break;
                case PhysicsRampDirection::NegativeZ:
                    r.slope_axis_z = -1;
                    break;
                case PhysicsRampDirection::PositiveZ:
                    r.slope_axis_z = 1;
                    break;
            }
            break;
        case PhysicsShapeKind::Tag::Sphere:
            r.kind = kPhysicsShapeSphere;
            break;
        case PhysicsShapeKind::Tag::BoxCluster:
            r.kind = kPhysicsShapeBoxCluster;
            break;
    }
    return r;
}

// Shared by the plain and the compound record, which differ in their number of shape slots. It
// does not compare the shape count with Slots, so the caller must pick a record that is large
// enough first. Slots past shape_count keep the zeros the caller initialised them with.
template <std::uint32_t Slots>
void fill_body(RawPhysicsBodyRecordV1<Slots>& r, const PhysicsBodySpec& spec) {
    const PhysicsBodyProperties& p = spec.properties();
    r.body_id = spec.id().get();
    r.shape_count = static_cast<std::uint32_t>(spec.shapes().size());
    r.transform = transform_record(spec.transform());
    r.mass = p.mass();
    r.group = p.group();
    r.mask = p.mask();
    r.creation_flag = p.creation_flag() ? 1 : 0;
    r.no_contact_response = p.no_contact_response() ? 1 : 0;
    r.linear_damping = p.linear_damping();
    r.angular_damping = p.angular_damping();
    for (std::size_t i = 0; i < spec.shapes().size(); ++i)
        r.shapes[i] = shape_record(spec.shapes()[i]);
}

// Lives on the stack of step_physics_world for the one host call.
struct StepContext {
    // Borrowed from the caller of step_physics_world; nothing here owns or frees it.
    PhysicsEventSink* sink;
    // Set by either callback and never cleared during the step, so one refused event marks the
    // whole step even when later events are fine.
    bool rejected;
};

// Stops at the first NaN or infinity; a count of 0 gives true.
bool all_finite(const float* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// Called by the host during step_world. It returns nothing, so the rejected flag is its only way
// to report a failure. The record is rebuilt as checked types first, and the sink sees either a
// complete update or none.
void step_body_updated(void* user, const RawPhysicsBodyUpdateV1* record) {
    if (user == nullptr || record == nullptr) return;
    auto* context = static_cast<StepContext*>(user);
    RawPhysicsBodyUpdateV1 r;
    // The checks and the update both use this local copy, so the values that passed are the values
    // delivered.
    std::memcpy(&r, record, sizeof r);
    const auto id = PhysicsBodyId::try_new(r.body_id);
    const auto position = PhysicsVector3::try_new(r.position[0], r.position[1], r.position[2]);
    const auto orientation = PhysicsOrientation::try_new(r.orientation[0], r.orientation[1],
                                                         r.orientation[2], r.orientation[3]);
    const auto velocity =
        PhysicsVector3::try_new(r.linear_velocity[0], r.linear_velocity[1], r.linear_velocity[2]);
    const auto angular = PhysicsVector3::try_new(r.angular_velocity[0], r.angular_velocity[1],
                                                 r.angular_velocity[2]);
    // One bad field drops the whole update, but the callback returns normally and the host can go
    // on to deliver further events of the same step.
    if (!id || !position || !orientation || !velocity || !angular) {
        context->rejected = true;
        return;
    }
    const PhysicsBodyUpdate update{*id, PhysicsTransform{*position, *orientation, *velocity},
                                   *angular};
    // An exception must not leave the callback: it would unwind through the host's frames towards
    // step_physics_world, which is noexcept. It becomes a rejected event instead.
    try {
        context->sink->body_updated(update);
    } catch (...) {
        context->rejected = true;
    }
}

// Works like step_body_updated, with a list of contacts to check as well. All contacts are checked
// and copied before the sink is called, so a bad last contact leaves the sink without any part of
// the collision.
void step_collision(void* user, const RawPhysicsCollisionV1* record) {
    if (user == nullptr || record == nullptr) return;
    auto* context = static_cast<StepContext*>(user);
    RawPhysicsCollisionV1 r;
    std::memcpy(&r, record, sizeof r);
    const auto first = PhysicsBodyId::try_new(r.first_body_id);
    const auto second = PhysicsBodyId::try_new(r.second_body_id);
    // The count must be bounded before the loop, which writes into an array of
    // kPhysicsMaxContacts. A null contacts pointer is accepted only with a count of 0, and that
    // collision is delivered with an empty span.
    if (r.contact_count > kPhysicsMaxContacts || (r.contacts == nullptr && r.contact_count != 0) ||
        !first || !second) {
        context->rejected = true;
        return;
    }
    // The span given to the sink points into this array, so a sink that wants the contacts after
    // its call returns must copy them.
    PhysicsContact contacts[kPhysicsMaxContacts];
    for (std::uint32_t i = 0; i < r.contact_count; ++i) {
        RawPhysicsContactV1 c;
        std::memcpy(&c, r.contacts + i, sizeof c);
        // The contact is viewed as ten plain floats, so one loop covers the distance and the three
        // vectors. The order of the fields does not matter, since each float gets the same test.
        float all[10];
        std::memcpy(all, &c, sizeof all);
        if (!all_finite(all, 10)) {
            context->rejected = true;
            return;
        }
        contacts[i].distance = c.distance;
        for (int axis = 0; axis < 3; ++axis) {
            contacts[i].point_on_first[axis] = c.point_on_first[axis];
            contacts[i].point_on_second[axis] = c.point_on_second[axis];
            contacts[i].normal[axis] = c.normal[axis];
        }
    }
    const PhysicsCollision collision{*first, *second,
                                     std::span<const PhysicsContact>(contacts, r.contact_count)};
    try {
        context->sink->collision(collision);
    } catch (...) {
        context->rejected = true;
    }
}

// One distance and three vectors of three floats make 10. If the record gains a field this stops
// the build, where the copy into the ten floats would otherwise leave the new field untested.
static_assert(sizeof(RawPhysicsContactV1) == 10 * sizeof(float));

}  // namespace

Result RawProductHost::create_physics_world(PhysicsVector3 gravity) noexcept {
    const auto& group = table_.physics;
    if (group.create_world == nullptr) return physics_unavailable();
    const RawPhysicsVector3V1 record{gravity.x(), gravity.y(), gravity.z()};
    return from_status(group.create_world(group.context, &record));
}

// Has no result to give back: a null function makes this a no-op.
void RawProductHost::destroy_physics_world() noexcept {
    const auto& group = table_.physics;
    if (group.destroy_world != nullptr) group.destroy_world(group.context);
}

// The number of shapes picks the host group: up to kPhysicsPlainShapeSlots goes through physics,
// more goes through physics_compounds. A host without compounds can therefore still create small
// bodies, and larger ones get Unavailable.
Result RawProductHost::create_physics_body(const PhysicsBodySpec& spec) noexcept {
    const std::size_t count = spec.shapes().size();
    if (count <= kPhysicsPlainShapeSlots) {
        const auto& group = table_.physics;
        if (group.create_body == nullptr) return physics_unavailable();
        RawPhysicsBodyV1 record{};
        fill_body(record, spec);
        return from_status(group.create_body(group.context, &record));
    }
    const auto& group = table_.physics_compounds;
    if (group.create_compound == nullptr) return physics_unavailable();
    // Has to come before fill_body, which would write past the record's slots. It follows the null
    // test, so a host without compounds answers Unavailable even for an oversized body.
    if (count > kPhysicsCompoundShapeSlots) return std::unexpected(HostPhysicsError::Capacity);
    RawPhysicsCompoundBodyV1 record{};
    fill_body(record, spec);
    return from_status(group.create_compound(group.context, &record));
}

// Only the id, shapes, mass and damping of spec.body reach the host. Its transform, group, mask
// and two flags are not part of the variant record.
Result RawProductHost::prepare_physics_body_variant(const PhysicsBodyVariantSpec& spec) noexcept {
    const auto& group = table_.physics_body_variants;
    if (group.prepare_variant == nullptr) return physics_unavailable();
    const auto shapes = spec.body.shapes();
    // shape_count has 32 bits, so a longer list would lose its upper bits in the cast below.
    if (shapes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(HostPhysicsError::Capacity);
    RawPhysicsBodyVariantV1 record{};
    record.body_id = spec.body.id().get();
    record.variant_slot = spec.variant;
    record.shape_count = static_cast<std::uint32_t>(shapes.size());
    record.mass = spec.body.properties().mass();
    record.linear_damping = spec.body.properties().linear_damping();
    record.angular_damping = spec.body.properties().angular_damping();
    for (std::size_t i = 0; i < shapes.size() && i < kPhysicsCompoundShapeSlots; ++i)
        record.shapes[i] = shape_record(shapes[i]);
    return from_status(group.prepare_variant(group.context, &record));
}

Result RawProductHost::select_physics_body_variant(PhysicsBodyId body,
                                                   std::uint8_t index) noexcept {
    const auto& group = table_.physics_body_variants;
    if (group.select_variant == nullptr) return physics_unavailable();
    return from_status(group.select_variant(group.context, body.get(), index));
}

Result RawProductHost::create_physics_heightfield(const PhysicsHeightfieldSpec& spec) noexcept {
    const auto& group = table_.physics;
    if (group.create_heightfield == nullptr) return physics_unavailable();
    const PhysicsHeightfieldDomain& domain = spec.domain();
    RawPhysicsHeightfieldV1 record{};
    record.body_id = spec.id().get();
    record.columns = domain.columns();
    record.rows = domain.rows();
    record.origin_x = domain.origin_x();
    record.origin_z = domain.origin_z();
    record.spacing = domain.spacing();
    record.minimum_height = domain.minimum_height();
    record.maximum_height = domain.maximum_height();
    record.group = spec.group();
    record.mask = spec.mask();
    record.sample_count = spec.samples().size();
    // No copy is made here: the host reads the samples through the spec's own pointer, which is
    // good only while that storage lives.
    record.samples = spec.samples().data();
    return from_status(group.create_heightfield(group.context, &record));
}

Result RawProductHost::destroy_physics_body(PhysicsBodyId body) noexcept {
    const auto& group = table_.physics;
    if (group.destroy_body == nullptr) return physics_unavailable();
    return from_status(group.destroy_body(group.context, body.get()));
}

// The record includes the linear velocity, so moving a body also sends a new velocity for it.
// Angular velocity needs its own call.
Result RawProductHost::set_physics_body_transform(PhysicsBodyId body,
                                                  const PhysicsTransform& transform) noexcept {
    const auto& group = table_.physics;
    if (group.set_body_transform == nullptr) return physics_unavailable();
    const RawPhysicsTransformV1 record = transform_record(transform);
    return from_status(group.set_body_transform(group.context, body.get(), &record));
}

Result RawProductHost::set_physics_body_angular_velocity(PhysicsBodyId body,
                                                         PhysicsVector3 angular_velocity) noexcept {
    const auto& group = table_.physics;
    if (group.set_body_angular_velocity == nullptr) return physics_unavailable();
    const RawPhysicsVector3V1 record{angular_velocity.x(), angular_velocity.y(),
                                     angular_velocity.z()};
    return from_status(group.set_body_angular_velocity(group.context, body.get(), &record));
}

Result RawProductHost::set_physics_body_active(PhysicsBodyId body, bool active) noexcept {
    const auto& group = table_.physics;
    if (group.set_body_active == nullptr) return physics_unavailable();
    return from_status(group.set_body_active(group.context, body.get(), active ? 1 : 0));
}

// The host runs both callbacks from inside step_world, so the sink is called before this method
// returns. Errors seen by the callbacks are gathered in the context and turned into a result at
// the end.
Result RawProductHost::step_physics_world(float time_step, PhysicsEventSink& sink) noexcept {
    // Refuses zero, negative, infinite and NaN steps before the table is looked at, so a bad step
    // gives InvalidArgument even when physics is unavailable.
    if (!std::isfinite(time_step) || !(time_step > 0.0f))
        return std::unexpected(HostPhysicsError::InvalidArgument);
    const auto& group = table_.physics;
    if (group.step_world == nullptr) return physics_unavailable();
    // The host gets this object's address as the user pointer and must not use it once step_world
    // has returned.
    StepContext context{&sink, false};
    const std::int32_t status =
        group.step_world(group.context, time_step, &context, step_body_updated, step_collision);
    // A host error takes precedence over a rejected event. EventRejected does not undo anything:
    // the host has reported the step as done, and the sink may already have received other events
    // from it.
    if (status == 0 && context.rejected) return std::unexpected(HostPhysicsError::EventRejected);
    return from_status(status);
}

}  // namespace drav_entry_abi
