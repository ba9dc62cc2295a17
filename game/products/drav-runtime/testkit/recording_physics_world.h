#pragma once
// A PhysicsWorld that records every call, refuses chosen ones and hands scripted body updates
// and collisions to each step's sink. Its storage is reserved when it is built, so a test can
// count allocations across calls into it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "drav_host_api/physics.h"

namespace drav_runtime_test {

enum class PhysicsCall : std::uint8_t {
    CreateWorld,
    DestroyWorld,
    CreateBody,
    PrepareVariant,
    SelectVariant,
    CreateHeightfield,
    DestroyBody,
    SetTransform,
    SetAngularVelocity,
    SetActive,
    Step,
};

struct RecordedPhysicsCall {
    PhysicsCall call = PhysicsCall::Step;
    std::uint32_t body = 0;                                      // 0 for calls that name no body
    std::optional<drav_host_api::PhysicsTransform> transform{};  // SetTransform, CreateBody
    bool active = false;                                         // SetActive
    float time_step = 0.0f;                                      // Step
    // CreateBody: the properties and shapes; CreateHeightfield: group, mask and sample counts.
    std::optional<drav_host_api::PhysicsBodyProperties> properties{};
    std::uint8_t shape_count = 0;
    std::optional<drav_host_api::PhysicsShapeKind> first_shape_kind{};
    std::array<float, 3> first_shape_half_extents{};
    std::uint32_t heightfield_group = 0;
    std::uint32_t heightfield_mask = 0;
    std::uint32_t heightfield_columns = 0;
    std::uint32_t heightfield_rows = 0;
};

struct ScriptedCollision {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::vector<drav_host_api::PhysicsContact> contacts{};
};

class RecordingPhysicsWorld final : public drav_host_api::PhysicsWorld {
  public:
    // Room for `capacity` recorded calls; later calls are counted but not recorded.
    explicit RecordingPhysicsWorld(std::size_t capacity = 1 << 16);

    // The call with this position in the sequence of all calls (from 0) answers `error`.
    void refuse_call(std::size_t index, drav_host_api::HostPhysicsError error);
    // Every call naming this body answers `error`.
    void refuse_body(std::uint32_t body, drav_host_api::HostPhysicsError error);
    // Every step hands these to its sink, updates first.
    void script_step(std::vector<drav_host_api::PhysicsBodyUpdate> updates,
                     std::vector<ScriptedCollision> collisions);

    std::span<const RecordedPhysicsCall> calls() const { return calls_; }
    std::size_t call_count() const { return call_count_; }
    std::size_t count(PhysicsCall call) const;
    void clear_calls();

    std::expected<void, drav_host_api::HostPhysicsError> create_physics_world(
        drav_host_api::PhysicsVector3 gravity) noexcept override;
    void destroy_physics_world() noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> create_physics_body(
        const drav_host_api::PhysicsBodySpec& spec) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> prepare_physics_body_variant(
        const drav_host_api::PhysicsBodyVariantSpec& spec) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> select_physics_body_variant(
        drav_host_api::PhysicsBodyId body, std::uint8_t index) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> create_physics_heightfield(
        const drav_host_api::PhysicsHeightfieldSpec& spec) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> destroy_physics_body(
        drav_host_api::PhysicsBodyId body) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> set_physics_body_transform(
        drav_host_api::PhysicsBodyId body,
        const drav_host_api::PhysicsTransform& transform) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> set_physics_body_angular_velocity(
        drav_host_api::PhysicsBodyId body,
        drav_host_api::PhysicsVector3 angular_velocity) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> set_physics_body_active(
        drav_host_api::PhysicsBodyId body, bool active) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> step_physics_world(
        float time_step, drav_host_api::PhysicsEventSink& sink) noexcept override;

  private:
    std::expected<void, drav_host_api::HostPhysicsError> record(const RecordedPhysicsCall& call);

    struct BodyRefusal {
        std::uint32_t body;
        drav_host_api::HostPhysicsError error;
    };
    struct IndexRefusal {
        std::size_t index;
        drav_host_api::HostPhysicsError error;
    };

    std::vector<RecordedPhysicsCall> calls_;
    std::size_t capacity_ = 0;
    std::size_t call_count_ = 0;
    std::vector<IndexRefusal> index_refusals_;
    std::vector<BodyRefusal> body_refusals_;
    std::vector<drav_host_api::PhysicsBodyUpdate> updates_;
    std::vector<ScriptedCollision> collisions_;
};

}  // namespace drav_runtime_test
