#pragma once
// Test references for the weapons: the fixed-tick clock advance the runtime performs, and a
// literal, unoptimised transcription of the swept ship contact test.

#include <cstdint>
#include <expected>

#include "drav_runtime/projectile_contacts.h"
#include "drav_simulation/power_grid/match_errors.h"

namespace drav_runtime {
class DravRuntime;
class AuthoritativePlasmaWeaponWorld;
class AuthoritativeGuidedWeaponWorld;
struct PhysicalShipProfile;
}  // namespace drav_runtime

namespace drav_runtime_test {

// Advances `n` fixed ticks of the clocks alone: the match's strategic tick moves every second
// fixed tick as the runtime moves it, and the control world's tick every tick.
std::expected<void, drav_simulation::power_grid::MatchAdvanceError> advance_fixed_ticks(
    drav_runtime::DravRuntime& runtime, std::uint32_t n);

// The swept ship contact test exactly as written: every value recomputed per ship, no bounds
// rejection, the hull boxes swept one by one.
bool reference_record_swept_player_contacts(drav_runtime::PendingProjectileContacts& table,
                                            const drav_runtime::ProjectileSweepRecord& query,
                                            const drav_runtime::PhysicalShipSlots& ships,
                                            const drav_runtime::PhysicalShipProfile& profile,
                                            drav_runtime::ProjectileSweepCounters& counters);

// The tick's sweep of every live bolt, then every live rocket, as written: tables used last tick
// are emptied, each projectile's move is built from its view and swept with the transcription
// above. False for a projectile whose move cannot be represented (the runtime's error).
bool reference_record_projectile_sweeps(drav_runtime::ProjectileContactBatch& batch,
                                        const drav_runtime::AuthoritativePlasmaWeaponWorld& plasma,
                                        const drav_runtime::AuthoritativeGuidedWeaponWorld& guided,
                                        const drav_runtime::PhysicalShipSlots& ships,
                                        const drav_runtime::PhysicalShipProfile& profile);

}  // namespace drav_runtime_test
