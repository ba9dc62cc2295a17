#pragma once
// Matches of the hosted server's runtime on the real host physics (HeadlessTestHost over Bullet),
// driven tick by tick by the test kit's seeded pilots and gate.

#include <cstdint>
#include <string>

#include "control_scripts.h"
#include "drav_core/sha256.h"
#include "drav_runtime/replication_snapshot.h"
#include "drav_runtime/runtime.h"

namespace drav_app_test {

inline constexpr float kTickSeconds = 1.0f / 60.0f;

// The pilots of every match here.
inline constexpr std::uint64_t kPilotSeed = 1;

// SHA-256 over what the ship records say of motion and vitality: transform bits, active and
// materialization state, shield and armor, respawn countdown and collision impact.
drav_core::sha256::Digest ship_records_digest(const drav_runtime::RuntimeReplicationSnapshot& s);

// A text naming what went wrong, or empty: every ship position and velocity finite.
std::string non_finite_ship(const drav_runtime::RuntimeReplicationSnapshot& snapshot);

}  // namespace drav_app_test
