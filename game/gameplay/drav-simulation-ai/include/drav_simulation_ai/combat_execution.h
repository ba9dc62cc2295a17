#pragma once
// The geometry of aiming: steering values towards a goal, the cannon pitch towards a point and
// its envelope, the lead of a moving target, and the yaw that turns the ship onto it. All of it
// is 32-bit float arithmetic in world units and radians; the horizontal plane is x-z, y is up.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "drav_simulation_ai/bot_executor/commands.h"

namespace drav_simulation_ai {

enum class CombatExecutionError : std::uint8_t {
    ProjectileSpeed = 0,
    LeadHorizon = 1,
    CoincidentTarget = 2,
    PlanarDisplacement = 3,
    Orientation = 4,
    YawVelocity = 5,
    PrecisionYawPhase = 6,
    CannonPitch = 7,
    CannonEnvelopeOrder = 8,
    AimFrameAxes = 9,
    SurfaceNormal = 10,
};

std::string_view to_string(CombatExecutionError error);

struct Vector3 {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    friend constexpr bool operator==(const Vector3&, const Vector3&) = default;
};

// A unit quaternion (w, x, y, z), y up; a ship facing +z holds (1, 0, 0, 0).
class Orientation {
  public:
    static std::expected<Orientation, CombatExecutionError> create(float w, float x, float y,
                                                                   float z);
    const std::array<float, 4>& quaternion() const { return q_; }

  private:
    explicit Orientation(std::array<float, 4> q) : q_(q) {}
    std::array<float, 4> q_{};
};

class AimFrame {
  public:
    static std::expected<AimFrame, CombatExecutionError> create(Vector3 origin, Vector3 forward,
                                                                Vector3 up);
    const Vector3& origin() const { return origin_; }
    const Vector3& forward() const { return forward_; }
    const Vector3& up() const { return up_; }

  private:
    AimFrame(Vector3 origin, Vector3 forward, Vector3 up)
        : origin_(origin), forward_(forward), up_(up) {}
    Vector3 origin_{};
    Vector3 forward_{};
    Vector3 up_{};
};

class SurfaceNormal {
  public:
    static std::expected<SurfaceNormal, CombatExecutionError> create(Vector3 normal);
    const Vector3& vector() const { return normal_; }

  private:
    explicit SurfaceNormal(Vector3 normal) : normal_(normal) {}
    Vector3 normal_{};
};

struct PlanarSteering {
    // Alignment and lateral of the ship's horizontal heading towards the offset (dx, dz); none
    // for an offset within 0.1 units or a heading with no horizontal part.
    static std::optional<SteeringSolution> solve(const std::array<float, 4>& quaternion, float dx,
                                                 float dz);
};

// Radians, minimum <= neutral <= maximum.
struct CannonEnvelope {
    float minimum = 0.0F;
    float neutral = 0.0F;
    float maximum = 0.0F;

    // Finite (kind 7) and ordered (kind 8).
    static std::expected<CannonEnvelope, CombatExecutionError> create(float minimum, float neutral,
                                                                      float maximum);
    friend constexpr bool operator==(const CannonEnvelope&, const CannonEnvelope&) = default;
};

struct CannonPitchPolicy {
    static float target_for_world_aim(const AimFrame& frame, Vector3 point, float neutral_pitch);
    static CannonCommand track(float current_pitch, float target_pitch,
                               const std::optional<CannonEnvelope>& envelope);
    static bool structure_reachable(Vector3 pivot, Vector3 point, Vector3 up,
                                    const CannonEnvelope& envelope);
};

struct InterceptRequest {
    Vector3 shooter_position{};
    Vector3 shooter_velocity{};
    Vector3 target_position{};
    Vector3 target_velocity{};
    float projectile_speed = 400.0F;
    float lead_horizon = 1.25F;
};

enum class InterceptKind : std::uint8_t { Intercept = 0, Direct = 1 };

// Why a shot goes straight at the target.
enum class DirectReason : std::uint8_t { NoSolution = 0, BeyondHorizon = 1, Overflow = 2 };

struct InterceptSolution {
    InterceptKind kind = InterceptKind::Direct;
    float time = 0.0F;    // Intercept
    Vector3 aim_point{};  // the lead point, or the target's position when Direct
    DirectReason reason = DirectReason::NoSolution;  // Direct
    friend constexpr bool operator==(const InterceptSolution&, const InterceptSolution&) = default;
};

struct InterceptPolicy {
    // A speed not above 1e-4 or not finite is kind 0, a horizon not positive and finite kind 1.
    static std::expected<InterceptSolution, CombatExecutionError> solve(
        const InterceptRequest& request);
};

struct WeaponYawPolicy {
    // The yaw towards a target; yaw velocity in degrees per second. None: leave the channel.
    static std::optional<YawCommand> command(bool enabled, float alignment, float lateral,
                                             float yaw_velocity, bool hold, std::uint64_t tick,
                                             std::uint8_t phase);
};

// Aiming the ship's fixed-yaw cannon at a structure from its firing lane. A structure is a few
// world units wide and the lane up to 240 units away, so the weapon yaw's steady cone (alignment
// 0.995, about 5.7 degrees: over 20 units beside the aim point at that range) is far wider than
// the target: a ship that comes to rest inside it never turns again and every bolt passes the
// structure. The ship therefore fires only while the bolt's line passes within
// `kLateralTolerance` of the aim point, and inside the steady cone it keeps turning with the
// yaw it would coast to in mind.
struct StructureAimPolicy {
    // World units beside the aim point that a bolt may pass and still strike the structure.
    static constexpr float kLateralTolerance = 2.0F;

    // The cannon points at the aim point `distance` units ahead (horizontally) closely enough:
    // facing it, with the sine of the heading error (`lateral`) times the distance within the
    // tolerance. Non-finite values are never on target.
    static bool on_target(float alignment, float lateral, float distance);

    // Steady while the heading the ship would coast to (the flight kernel's free yaw decay)
    // rests within 0.2 degrees of the aim point, else one fixed step's turn towards putting it
    // there. `lateral` is the sine of the heading error, `yaw_velocity` in degrees per second,
    // positive turning towards a positive `lateral`. Steady for non-finite input.
    static YawCommand settle(float lateral, float yaw_velocity);
};

}  // namespace drav_simulation_ai
