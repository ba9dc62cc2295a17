#pragma once
// Why the runtime could not lend its strategic view, apart from the view so that the server's
// mapping error can carry it without the match's state.

#include <cstdint>
#include <string_view>

namespace drav_runtime {

enum class RuntimeStrategicReplicationSnapshotError : std::uint8_t {
    MissingArena = 0,
    MissingPowerGridMatch = 1,
};

// "strategic replication requires an active arena", "... requires a power-grid match"
std::string_view to_string(RuntimeStrategicReplicationSnapshotError error);

}  // namespace drav_runtime
