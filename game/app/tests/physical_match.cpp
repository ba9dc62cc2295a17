/*
 * Reduces a replication snapshot to values a test can compare: one SHA-256 over the ship records,
 * and a text for the first ship whose motion is not finite. Every value goes into a single running
 * hasher with no separators, so the digest depends on the order of the fields as much as on their
 * contents.
 */
#include "physical_match.h"

#include "drav_core/bits.h"

#include <bit>
#include <cmath>

namespace drav_app_test {

namespace {

// Shifts fix the byte order as low byte first on any host: 0x01020304 is hashed as 04 03 02 01.
void put_u32(drav_core::sha256::Hasher& hasher, std::uint32_t value) {
    const std::array<std::uint8_t, 4> bytes{
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    hasher.update(bytes);
}

// Hashes the bit pattern, not the number, so 0.0 and -0.0 give different digests.
void put_f32(drav_core::sha256::Hasher& hasher, float value) {
    put_u32(hasher, drav_core::bit_cast<std::uint32_t>(value));
}

bool finite(const drav_host_api::PhysicsVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

}  // namespace

drav_core::sha256::Digest ship_records_digest(const drav_runtime::RuntimeReplicationSnapshot& s) {
    drav_core::sha256::Hasher hasher;
    put_u32(hasher, static_cast<std::uint32_t>(s.server_tick));
    for (const auto& ship : s.ships()) {
        const auto& t = ship.transform;
        for (const float v :
             {t.position.x(), t.position.y(), t.position.z(), t.orientation.s(), t.orientation.x(),
              t.orientation.y(), t.orientation.z(), t.linear_velocity.x(), t.linear_velocity.y(),
              t.linear_velocity.z(), ship.shield, ship.armor})
            put_f32(hasher, v);
        put_u32(hasher, ship.respawn_countdown);
        put_u32(hasher, ship.materialization_ticks);
        // One bit per flag: an active, boosting ship with nothing queued gives 1 + 4 = 5.
        put_u32(hasher, (ship.active ? 1u : 0u) | (ship.materialization_queued ? 2u : 0u) |
                            (ship.boost_active ? 4u : 0u));
        // A ship without an impact hashes a default one, so each record feeds the same number of
        // bytes.
        const auto impact =
            ship.collision_impact.value_or(drav_runtime::ReplicatedCollisionImpact{});
        put_u32(hasher, impact.sequence);
        for (const float v : impact.impulse_velocity)
            put_f32(hasher, v);
    }
    return std::move(hasher).finish();
}

std::string non_finite_ship(const drav_runtime::RuntimeReplicationSnapshot& snapshot) {
    for (const auto& ship : snapshot.ships()) {
        if (!finite(ship.transform.position) || !finite(ship.transform.linear_velocity))
            return "player " + std::to_string(ship.player_index) + " at tick " +
                   std::to_string(snapshot.server_tick);
    }
    return {};
}

}  // namespace drav_app_test
