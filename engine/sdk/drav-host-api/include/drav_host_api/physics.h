#pragma once
// Rigid-body physics stepped by the host: validated value types for bodies, shapes and
// heightfields, the PhysicsWorld operations and the sink through which a step reports body
// updates and contacts. Positions, extents and velocities are world units (seconds for time);
// heightfield geometry is in thousandths of a world unit. The y axis is up.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_host_api {

// The failure of any constructor below; it carries nothing.
struct PhysicsValueError {
    friend bool operator==(const PhysicsValueError&, const PhysicsValueError&) = default;
};

// "PhysicsValueError".
std::string debug_string(PhysicsValueError error);

// Three finite floats.
class PhysicsVector3 {
  public:
    static std::expected<PhysicsVector3, PhysicsValueError> try_new(float x, float y,
                                                                    float z) noexcept;
    float x() const noexcept { return x_; }
    float y() const noexcept { return y_; }
    float z() const noexcept { return z_; }

    friend bool operator==(const PhysicsVector3&, const PhysicsVector3&) = default;

  private:
    constexpr PhysicsVector3(float x, float y, float z) : x_(x), y_(y), z_(z) {}
    float x_, y_, z_;
};

// A unit quaternion, scalar first: finite, with s·s + (x·x + (y·y + z·z)) (fused multiply-adds
// nested so) within [0.999, 1.001].
class PhysicsOrientation {
  public:
    static std::expected<PhysicsOrientation, PhysicsValueError> try_new(float s, float x, float y,
                                                                        float z) noexcept;
    static constexpr PhysicsOrientation identity() noexcept { return {1.0f, 0.0f, 0.0f, 0.0f}; }
    float s() const noexcept { return s_; }
    float x() const noexcept { return x_; }
    float y() const noexcept { return y_; }
    float z() const noexcept { return z_; }

    friend bool operator==(const PhysicsOrientation&, const PhysicsOrientation&) = default;

  private:
    constexpr PhysicsOrientation(float s, float x, float y, float z) : s_(s), x_(x), y_(y), z_(z) {}
    float s_, x_, y_, z_;
};

struct PhysicsTransform {
    PhysicsVector3 position;
    PhysicsOrientation orientation;
    PhysicsVector3 linear_velocity;

    friend bool operator==(const PhysicsTransform&, const PhysicsTransform&) = default;
};

// "PhysicsVector3([1.0, -2.5, 0.0])", "PhysicsOrientation([1.0, 0.0, 0.0, 0.0])",
// "PhysicsTransform { position: ..., orientation: ..., linear_velocity: ... }". Floats are the
// shortest text that reads back to the same float; whole numbers keep ".0".
std::string debug_string(const PhysicsVector3& value);
std::string debug_string(const PhysicsOrientation& value);
std::string debug_string(const PhysicsTransform& value);

// A non-zero number naming one body within a world; the product assigns them.
class PhysicsBodyId {
  public:
    static std::expected<PhysicsBodyId, PhysicsValueError> try_new(std::uint32_t value) noexcept;
    std::uint32_t get() const noexcept { return value_; }

    friend bool operator==(const PhysicsBodyId&, const PhysicsBodyId&) = default;

  private:
    explicit constexpr PhysicsBodyId(std::uint32_t value) : value_(value) {}
    std::uint32_t value_;
};

// "PhysicsBodyId(7)".
std::string debug_string(PhysicsBodyId id);

// The horizontal direction in which a ramp's top rises.
enum class PhysicsRampDirection : std::uint8_t { NegativeX, PositiveX, NegativeZ, PositiveZ };

// Every kind is described by its axis-aligned box; a ramp is the wedge inside it rising along
// its direction; box-cluster shapes make up one shape together (a body of them has at least two
// and nothing else).
class PhysicsShapeKind {
  public:
    enum class Tag : std::uint8_t { Box, Ramp, Sphere, BoxCluster };

    static constexpr PhysicsShapeKind box() noexcept { return PhysicsShapeKind(Tag::Box); }
    static constexpr PhysicsShapeKind ramp(PhysicsRampDirection direction) noexcept {
        return PhysicsShapeKind(Tag::Ramp, direction);
    }
    static constexpr PhysicsShapeKind sphere() noexcept { return PhysicsShapeKind(Tag::Sphere); }
    static constexpr PhysicsShapeKind box_cluster() noexcept {
        return PhysicsShapeKind(Tag::BoxCluster);
    }

    Tag tag() const noexcept { return tag_; }
    // Set for a ramp only.
    std::optional<PhysicsRampDirection> ramp_direction() const noexcept {
        if (tag_ != Tag::Ramp) return std::nullopt;
        return direction_;
    }

    friend bool operator==(const PhysicsShapeKind&, const PhysicsShapeKind&) = default;

  private:
    constexpr explicit PhysicsShapeKind(Tag tag,
                                        PhysicsRampDirection direction = PhysicsRampDirection{})
        : tag_(tag), direction_(direction) {}
    Tag tag_;
    PhysicsRampDirection direction_;
};

// A shape's centre in body coordinates, its half extents (each finite and above zero) and its
// kind. A sphere's three half extents agree within four units in the last place of the largest.
class PhysicsShape {
  public:
    static std::expected<PhysicsShape, PhysicsValueError> try_new(PhysicsVector3 center,
                                                                  std::array<float, 3> half_extents,
                                                                  PhysicsShapeKind kind) noexcept;

    PhysicsVector3 center() const noexcept { return center_; }
    const std::array<float, 3>& half_extents() const noexcept { return half_extents_; }
    PhysicsShapeKind kind() const noexcept { return kind_; }

  private:
    PhysicsShape(PhysicsVector3 center, std::array<float, 3> half_extents, PhysicsShapeKind kind)
        : center_(center), half_extents_(half_extents), kind_(kind) {}
    PhysicsVector3 center_;
    std::array<float, 3> half_extents_;
    PhysicsShapeKind kind_;
};

// Mass finite and not negative (0 and -0 included), non-zero group and mask, dampings finite
// within [0, 1]. The creation flag goes to the physics component when the body is created (it
// makes the body kinematic); no-contact-response bodies report contacts without being pushed.
class PhysicsBodyProperties {
  public:
    static std::expected<PhysicsBodyProperties, PhysicsValueError> try_new(
        float mass, std::uint32_t group, std::uint32_t mask, bool creation_flag,
        bool no_contact_response) noexcept;
    static std::expected<PhysicsBodyProperties, PhysicsValueError> try_new_with_damping(
        float mass, std::uint32_t group, std::uint32_t mask, bool creation_flag,
        bool no_contact_response, float linear_damping, float angular_damping) noexcept;

    float mass() const noexcept { return mass_; }
    std::uint32_t group() const noexcept { return group_; }
    std::uint32_t mask() const noexcept { return mask_; }
    float linear_damping() const noexcept { return linear_damping_; }
    float angular_damping() const noexcept { return angular_damping_; }
    bool creation_flag() const noexcept { return creation_flag_; }
    bool no_contact_response() const noexcept { return no_contact_response_; }

  private:
    PhysicsBodyProperties() = default;
    float mass_ = 0.0f;
    std::uint32_t group_ = 0;
    std::uint32_t mask_ = 0;
    float linear_damping_ = 0.0f;
    float angular_damping_ = 0.0f;
    bool creation_flag_ = false;
    bool no_contact_response_ = false;
};

// 1 to 16 shapes, borrowed from the caller; box-cluster shapes only in twos or more and alone.
class PhysicsBodySpec {
  public:
    static constexpr std::size_t kMaxShapes = 16;

    static std::expected<PhysicsBodySpec, PhysicsValueError> try_new(
        PhysicsBodyId id, const PhysicsTransform& transform,
        const PhysicsBodyProperties& properties, std::span<const PhysicsShape> shapes) noexcept;

    PhysicsBodyId id() const noexcept { return id_; }
    const PhysicsTransform& transform() const noexcept { return transform_; }
    const PhysicsBodyProperties& properties() const noexcept { return properties_; }
    std::span<const PhysicsShape> shapes() const noexcept { return shapes_; }

  private:
    PhysicsBodySpec(PhysicsBodyId id, const PhysicsTransform& transform,
                    const PhysicsBodyProperties& properties, std::span<const PhysicsShape> shapes)
        : id_(id), transform_(transform), properties_(properties), shapes_(shapes) {}
    PhysicsBodyId id_;
    PhysicsTransform transform_;
    PhysicsBodyProperties properties_;
    std::span<const PhysicsShape> shapes_;
};

// Another shape set for an existing body (named by its body id) under a slot (the host takes
// 1 to 3). Of the properties only the mass and the dampings travel.
struct PhysicsBodyVariantSpec {
    PhysicsBodySpec body;
    std::uint8_t variant;
};

// Thousandths of a world unit; columns run along x, rows along z. Minimum at most maximum, at
// least 2 columns and 2 rows, at most 262144 samples, a positive spacing, and the far edges
// origin + spacing × (count − 1) within a signed 64-bit integer.
class PhysicsHeightfieldDomain {
  public:
    static constexpr std::uint64_t kMaxSamples = 262144;

    static std::expected<PhysicsHeightfieldDomain, PhysicsValueError> try_new(
        std::int64_t origin_x, std::int64_t origin_z, std::int64_t spacing, std::uint32_t columns,
        std::uint32_t rows, std::int32_t minimum_height, std::int32_t maximum_height) noexcept;

    std::int64_t origin_x() const noexcept { return origin_x_; }
    std::int64_t origin_z() const noexcept { return origin_z_; }
    std::int64_t spacing() const noexcept { return spacing_; }
    std::uint32_t columns() const noexcept { return columns_; }
    std::uint32_t rows() const noexcept { return rows_; }
    std::int32_t minimum_height() const noexcept { return minimum_height_; }
    std::int32_t maximum_height() const noexcept { return maximum_height_; }

  private:
    PhysicsHeightfieldDomain() = default;
    std::int64_t origin_x_ = 0;
    std::int64_t origin_z_ = 0;
    std::int64_t spacing_ = 0;
    std::uint32_t columns_ = 0;
    std::uint32_t rows_ = 0;
    std::int32_t minimum_height_ = 0;
    std::int32_t maximum_height_ = 0;
};

// Samples borrowed from the caller, columns × rows of them with x running fastest
// (row × columns + column); the smallest and largest equal the domain's declared range exactly.
class PhysicsHeightfieldSpec {
  public:
    static std::expected<PhysicsHeightfieldSpec, PhysicsValueError> try_new(
        PhysicsBodyId id, const PhysicsHeightfieldDomain& domain, std::uint32_t group,
        std::uint32_t mask, std::span<const std::int32_t> samples) noexcept;

    PhysicsBodyId id() const noexcept { return id_; }
    const PhysicsHeightfieldDomain& domain() const noexcept { return domain_; }
    std::uint32_t group() const noexcept { return group_; }
    std::uint32_t mask() const noexcept { return mask_; }
    std::span<const std::int32_t> samples() const noexcept { return samples_; }

  private:
    PhysicsHeightfieldSpec(PhysicsBodyId id, const PhysicsHeightfieldDomain& domain,
                           std::uint32_t group, std::uint32_t mask,
                           std::span<const std::int32_t> samples)
        : id_(id), domain_(domain), group_(group), mask_(mask), samples_(samples) {}
    PhysicsBodyId id_;
    PhysicsHeightfieldDomain domain_;
    std::uint32_t group_;
    std::uint32_t mask_;
    std::span<const std::int32_t> samples_;
};

// One body's state after a step.
struct PhysicsBodyUpdate {
    PhysicsBodyId body;
    PhysicsTransform transform;
    PhysicsVector3 angular_velocity;
};

// Negative distance while the bodies overlap (the most negative is the deepest); the normal
// points from the second body toward the first. World coordinates.
struct PhysicsContact {
    float distance;
    std::array<float, 3> point_on_first;
    std::array<float, 3> point_on_second;
    std::array<float, 3> normal;
};

// One touching pair of a step; the contacts (at most 100) are valid for the callback only.
struct PhysicsCollision {
    PhysicsBodyId first;
    PhysicsBodyId second;
    std::span<const PhysicsContact> contacts;
};

enum class HostPhysicsError : std::uint8_t {
    Unavailable,
    InvalidArgument,
    AlreadyInitialized,
    NotInitialized,
    BodyExists,
    BodyMissing,
    Capacity,
    EventRejected,
    HostFailure,
};

// "native physics capability is unavailable", ... (display texts).
std::string_view message(HostPhysicsError error) noexcept;
// "Unavailable", "InvalidArgument", ...
std::string debug_string(HostPhysicsError error);

// Receives a step's events, on the caller's thread, from inside step_physics_world only. It may
// not call PhysicsWorld operations. Whatever it throws is caught at the host's edge and makes the
// step answer EventRejected.
class PhysicsEventSink {
  public:
    virtual void body_updated(const PhysicsBodyUpdate& update) = 0;
    virtual void collision(const PhysicsCollision& collision) = 0;

  protected:
    ~PhysicsEventSink() = default;
};

class PhysicsWorld {
  public:
    // One world at a time: a second is AlreadyInitialized.
    virtual std::expected<void, HostPhysicsError> create_physics_world(
        PhysicsVector3 gravity) noexcept = 0;
    // Every body goes with the world.
    virtual void destroy_physics_world() noexcept = 0;
    // At the body's given transform, including its linear velocity.
    virtual std::expected<void, HostPhysicsError> create_physics_body(
        const PhysicsBodySpec& spec) noexcept = 0;
    // Stores a shape set, mass and damping for an existing body without changing it.
    virtual std::expected<void, HostPhysicsError> prepare_physics_body_variant(
        const PhysicsBodyVariantSpec& spec) noexcept = 0;
    // 0 is the set the body was created with; 1 to 3 the prepared ones.
    virtual std::expected<void, HostPhysicsError> select_physics_body_variant(
        PhysicsBodyId body, std::uint8_t index) noexcept = 0;
    virtual std::expected<void, HostPhysicsError> create_physics_heightfield(
        const PhysicsHeightfieldSpec& spec) noexcept = 0;
    virtual std::expected<void, HostPhysicsError> destroy_physics_body(
        PhysicsBodyId body) noexcept = 0;
    // Moves the body and gives it the transform's linear velocity.
    virtual std::expected<void, HostPhysicsError> set_physics_body_transform(
        PhysicsBodyId body, const PhysicsTransform& transform) noexcept = 0;
    virtual std::expected<void, HostPhysicsError> set_physics_body_angular_velocity(
        PhysicsBodyId body, PhysicsVector3 angular_velocity) noexcept = 0;
    // Off: the body takes part in no step; on: back with its group and mask.
    virtual std::expected<void, HostPhysicsError> set_physics_body_active(PhysicsBodyId body,
                                                                          bool active) noexcept = 0;
    // One step of time_step seconds (finite, above zero); the sink hears every event during the
    // call.
    virtual std::expected<void, HostPhysicsError> step_physics_world(
        float time_step, PhysicsEventSink& sink) noexcept = 0;

  protected:
    ~PhysicsWorld() = default;
};

}  // namespace drav_host_api
