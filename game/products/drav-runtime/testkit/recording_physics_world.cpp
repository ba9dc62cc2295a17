/*
 * Stands in for a physics host by turning each interface call into a log entry and answering it
 * from preset refusals. The overrides build a record and pass it to one shared routine, which
 * numbers the call, logs it while there is room and decides the answer. A step that is not refused
 * then replays the scripted updates and collisions into the sink. Refusals and scripts therefore
 * have to be set before the calls they are meant to affect.
 */
#include "recording_physics_world.h"

#include <algorithm>

namespace drav_runtime_test {

using drav_host_api::HostPhysicsError;

RecordingPhysicsWorld::RecordingPhysicsWorld(std::size_t capacity) : capacity_(capacity) {
    calls_.reserve(capacity);
    // Room for 16 refusals of each kind is taken up front; adding more makes the vector grow.
    index_refusals_.reserve(16);
    body_refusals_.reserve(16);
}

void RecordingPhysicsWorld::refuse_call(std::size_t index, HostPhysicsError error) {
    index_refusals_.push_back({index, error});
}

void RecordingPhysicsWorld::refuse_body(std::uint32_t body, HostPhysicsError error) {
    body_refusals_.push_back({body, error});
}

// The script is kept after a step, so it repeats until another call here replaces both lists.
void RecordingPhysicsWorld::script_step(std::vector<drav_host_api::PhysicsBodyUpdate> updates,
                                        std::vector<ScriptedCollision> collisions) {
    updates_ = std::move(updates);
    collisions_ = std::move(collisions);
}

std::size_t RecordingPhysicsWorld::count(PhysicsCall call) const {
    // Counts logged entries only: calls made after the log filled up, or before it was cleared,
    // are not included.
    return static_cast<std::size_t>(std::count_if(
        calls_.begin(), calls_.end(), [call](const auto& c) { return c.call == call; }));
}

void RecordingPhysicsWorld::clear_calls() {
    // Only the log is emptied. The running call number goes on, so after 5 calls and a clear the
    // next call is still index 5 for refusals.
    calls_.clear();
}

std::expected<void, HostPhysicsError> RecordingPhysicsWorld::record(
    const RecordedPhysicsCall& call) {
    // The number advances even when the log is full, so index refusals keep working past the
    // capacity.
    const std::size_t index = call_count_++;
    // Logging comes before the refusal checks, so a refused call still shows up in the log.
    if (calls_.size() < capacity_) calls_.push_back(call);
    // Index refusals are checked first and win over a body refusal for the same call.
    for (const auto& refusal : index_refusals_) {
        if (refusal.index == index) return std::unexpected(refusal.error);
    }
    // Body 0 marks a call without a body, so a refusal registered for body 0 has no effect.
    if (call.body != 0) {
        for (const auto& refusal : body_refusals_) {
            if (refusal.body == call.body) return std::unexpected(refusal.error);
        }
    }
    return {};
}

std::expected<void, HostPhysicsError> RecordingPhysicsWorld::create_physics_world(
    drav_host_api::PhysicsVector3) noexcept {
    return record({PhysicsCall::CreateWorld});
}

// There is no result to return here, but the call still takes a position in the sequence used by
// index refusals.
void RecordingPhysicsWorld::destroy_physics_world() noexcept {
    (void)record({PhysicsCall::DestroyWorld});
}

std::expected<void, HostPhysicsError> RecordingPhysicsWorld::create_physics_body(
    const drav_host_api::PhysicsBodySpec& spec) noexcept {
    RecordedPhysicsCall call{PhysicsCall::CreateBody, spec.id().get(), spec.transform()};
    call.properties = spec.properties();
    call.shape_count = static_cast<std::uint8_t>(spec.shapes().size());
    // Only the first shape is described; with no shapes its kind stays empty and the extents stay
    // zero.
    if (!spec.shapes().empty()) {
        call.first_shape_kind = spec.shapes()[0].kind();
        call.first_shape_half_extents = spec.shapes()[0].half_extents();
    }
    return record(call);
}

std::expected<void, HostPhysicsError> RecordingPhysicsWorld::prepare_physics_body_variant(
    const drav_host_api::PhysicsBodyVariantSpec& spec) noexcept {
    return record({PhysicsCall::PrepareVariant, spec.body.id().get()});
}

std::expected<void, HostPhysicsError> RecordingPhysicsWorld::select_physics_body_variant(
    drav_host_api::PhysicsBodyId body, std::uint8_t) noexcept {
    return record({PhysicsCall::SelectVariant, body.get()});
}

std::expected<void, HostPhysicsError> RecordingPhysicsWorld::create_physics_heightfield(
    const drav_host_api::PhysicsHeightfieldSpec& spec) noexcept {
    RecordedPhysicsCall call{PhysicsCall::CreateHeightfield, spec.id().get()};
    call.heightfield_group = spec.group();
    call.heightfield_mask = spec.mask();
    call.heightfield_columns = spec.domain().columns();
    call.heightfield_rows = spec.domain().rows();
    return record(call);
}

std::expected<void, HostPhysicsError> RecordingPhysicsWorld::destroy_physics_body(
    drav_host_api::PhysicsBodyId body) noexcept {
    return record({PhysicsCall::DestroyBody, body.get()});
}

std::expected<void, HostPhysicsError> RecordingPhysicsWorld::set_physics_body_transform(
    drav_host_api::PhysicsBodyId body, const drav_host_api::PhysicsTransform& transform) noexcept {
    return record({PhysicsCall::SetTransform, body.get(), transform});
}

std::expected<void, HostPhysicsError> RecordingPhysicsWorld::set_physics_body_angular_velocity(
    drav_host_api::PhysicsBodyId body, drav_host_api::PhysicsVector3) noexcept {
    return record({PhysicsCall::SetAngularVelocity, body.get()});
}

std::expected<void, HostPhysicsError> RecordingPhysicsWorld::set_physics_body_active(
    drav_host_api::PhysicsBodyId body, bool active) noexcept {
    RecordedPhysicsCall call{PhysicsCall::SetActive, body.get()};
    call.active = active;
    return record(call);
}

std::expected<void, HostPhysicsError> RecordingPhysicsWorld::step_physics_world(
    float time_step, drav_host_api::PhysicsEventSink& sink) noexcept {
    RecordedPhysicsCall call{PhysicsCall::Step};
    call.time_step = time_step;
    // A refused step returns before the sink sees anything.
    if (auto refused = record(call); !refused) return refused;
    for (const auto& update : updates_)
        sink.body_updated(update);
    for (const auto& scripted : collisions_) {
        const auto first = drav_host_api::PhysicsBodyId::try_new(scripted.first);
        const auto second = drav_host_api::PhysicsBodyId::try_new(scripted.second);
        // An id that cannot be built ends the step with an error, after the updates and the
        // earlier collisions have already reached the sink.
        if (!first || !second) return std::unexpected(HostPhysicsError::EventRejected);
        sink.collision(drav_host_api::PhysicsCollision{*first, *second, scripted.contacts});
    }
    return {};
}

}  // namespace drav_runtime_test
