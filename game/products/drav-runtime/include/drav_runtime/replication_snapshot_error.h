#pragma once
// Why the runtime could not fill its replication record, apart from the record so that the
// server's error can carry it without the runtime's worlds.

#include <cstdint>
#include <string>
#include <string_view>

namespace drav_runtime {

enum class RuntimeReplicationSnapshotErrorKind : std::uint8_t {
    MissingPlayerControlWorld = 0,
    MissingPowerGridMatch = 1,
    MissingPhysicalShip = 2,
    MissingStrategicActor = 3,
    MissingStrategicShip = 4,
    MissingPlasmaState = 5,
    MissingBeamState = 6,
    MissingCombatState = 7,
    ProjectileCapacity = 8,
};

struct RuntimeReplicationSnapshotError {
    RuntimeReplicationSnapshotErrorKind kind =
        RuntimeReplicationSnapshotErrorKind::MissingPlayerControlWorld;
    std::uint8_t player_id = 0;
    friend bool operator==(const RuntimeReplicationSnapshotError&,
                           const RuntimeReplicationSnapshotError&) = default;
};

std::string to_string(const RuntimeReplicationSnapshotError& error);
// "MissingPhysicalShip", ...
std::string_view to_debug_string(RuntimeReplicationSnapshotErrorKind kind);

}  // namespace drav_runtime
