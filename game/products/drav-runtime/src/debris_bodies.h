#pragma once
// What the three debris pools share: the rest test of a body update, the upkeep's ageing of a
// followed body and switching one off. Internal to the runtime's sources.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/physical_ship_debris.h"

namespace drav_runtime::debris_detail {

using Vec3 = std::array<float, 3>;
using drav_host_api::HostPhysicsError;

inline constexpr std::uint8_t kRestingLimit = 12;

// Every flying piece (not the wrecks) is damped alike.
inline constexpr float kDebrisLinearDamping = 0.9f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDebrisLinearDamping) == 0x3F666666u);
inline constexpr float kDebrisAngularDamping = 0.8f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDebrisAngularDamping) == 0x3F4CCCCDu);

// The pools report their own inconsistencies and failed motions with the host's kind.
inline std::unexpected<HostPhysicsError> invalid_argument() {
    return std::unexpected(HostPhysicsError::InvalidArgument);
}

inline float squared_length(float x, float y, float z) noexcept {
    using drav_core::math::f32_fma;
    return f32_fma(x, x, f32_fma(y, y, z * z));
}

// 0.35 units per second and 0.2 radians per second still count as rest. The limits are the
// squares of those speeds as single floats: the nearest float to 0.04 lies below 0.2f squared,
// which would put a body turning at exactly 0.2 rad/s outside.
inline constexpr float kRestLinearSpeed = 0.35f;
inline constexpr float kRestAngularSpeed = 0.2f;
inline constexpr float kRestLinearSquared = kRestLinearSpeed * kRestLinearSpeed;
inline constexpr float kRestAngularSquared = kRestAngularSpeed * kRestAngularSpeed;
static_assert(drav_core::bit_cast<std::uint32_t>(kRestLinearSquared) == 0x3DFAE147u);
static_assert(drav_core::bit_cast<std::uint32_t>(kRestAngularSquared) == 0x3D23D70Bu);

inline bool at_rest(const drav_host_api::PhysicsBodyUpdate& update) noexcept {
    const auto& v = update.transform.linear_velocity;
    const auto& w = update.angular_velocity;
    return squared_length(v.x(), v.y(), v.z()) <= kRestLinearSquared &&
           squared_length(w.x(), w.y(), w.z()) <= kRestAngularSquared;
}

// A followed record takes the update and notes whether it found the body at rest.
template <class Record>
void take_followed_update(Record& record, const drav_host_api::PhysicsBodyUpdate& update) {
    if ((record.update_state & kDebrisFollowed) == 0) return;
    record.transform = update.transform;
    record.angular_velocity = update.angular_velocity;
    record.update_state |= kDebrisUpdated | kDebrisFreshUpdate;
    if (at_rest(update)) {
        record.update_state |= kDebrisLastAtRest;
    } else {
        record.update_state &= static_cast<std::uint8_t>(~kDebrisLastAtRest);
    }
}

inline drav_host_api::PhysicsVector3 zero() {
    return *drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f);
}

// Off on the host, no longer followed, at rest where it lies.
template <class Record>
std::expected<void, HostPhysicsError> switch_off(drav_host_api::PhysicsWorld& host,
                                                 Record& record) {
    if (auto off = host.set_physics_body_active(record.body, false); !off) return off;
    record.update_state &= static_cast<std::uint8_t>(~(kDebrisFollowed | kDebrisFreshUpdate));
    record.transform.linear_velocity = zero();
    record.angular_velocity = zero();
    return {};
}

// One upkeep of a followed body: too old or resting for 12 upkeeps switches it off.
template <class Record>
std::expected<void, HostPhysicsError> age(drav_host_api::PhysicsWorld& host, Record& record,
                                          std::optional<std::uint16_t> age_limit) {
    if ((record.update_state & kDebrisFollowed) == 0) return {};
    if (record.age != UINT16_MAX) ++record.age;
    if (age_limit && record.age > *age_limit) return switch_off(host, record);
    if ((record.update_state & kDebrisUpdated) == 0) {
        record.resting_count = 0;
        record.update_state &= static_cast<std::uint8_t>(~(kDebrisUpdated | kDebrisFreshUpdate));
        return {};
    }
    if ((record.update_state & kDebrisFreshUpdate) != 0) {
        record.update_state &= static_cast<std::uint8_t>(~kDebrisFreshUpdate);
        if ((record.update_state & kDebrisLastAtRest) == 0) {
            record.resting_count = 0;
            return {};
        }
    }
    if (record.resting_count != UINT8_MAX) ++record.resting_count;
    if (record.resting_count >= kRestingLimit) return switch_off(host, record);
    return {};
}

inline std::optional<drav_host_api::PhysicsVector3> vector(const Vec3& v) {
    const auto out = drav_host_api::PhysicsVector3::try_new(v[0], v[1], v[2]);
    if (!out) return std::nullopt;
    return *out;
}

inline bool finite(const Vec3& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Places, spins and switches on one body.
inline std::expected<void, HostPhysicsError> launch(drav_host_api::PhysicsWorld& host,
                                                    drav_host_api::PhysicsBodyId body,
                                                    const DebrisMotion& motion) {
    if (auto placed = host.set_physics_body_transform(body, motion.transform); !placed)
        return placed;
    if (auto spun = host.set_physics_body_angular_velocity(body, motion.angular_velocity); !spun)
        return spun;
    return host.set_physics_body_active(body, true);
}

}  // namespace drav_runtime::debris_detail
