#pragma once
// The checkpoint digest of a power-grid match: the SHA-256 of one canonical JSON document built
// from the runtime's strategic view (compact, keys in ascending byte order at every level,
// integers only), so that two runs, or a run and a recorded expectation, compare by one log
// line. Computed at shutdown and at the end of acceptance scenarios, never per tick: the
// document is built afresh and allocates freely.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace drav_runtime {
class DravRuntime;
class RuntimeStrategicReplicationSnapshot;
}  // namespace drav_runtime

namespace drav_server::power_grid_match_hash {

// Callers test only for success; the kinds carry no message.
enum class PowerGridMatchHashError : std::uint8_t {
    NoStrategicView,
    MissingSocket,
    MissingEdge,
    MissingShip,
    DocumentNotWritten,
};

// The kind's name, e.g. "MissingShip".
std::string_view debug_name(PowerGridMatchHashError error);

// The canonical document of the view's match, as written bytes.
std::expected<std::string, PowerGridMatchHashError> match_document(
    const drav_runtime::RuntimeStrategicReplicationSnapshot& view);

// 64 lower-case hexadecimal characters: the SHA-256 of the runtime's match document.
std::expected<std::string, PowerGridMatchHashError> power_grid_match_sha256(
    const drav_runtime::DravRuntime& runtime);

// Each byte as two lower-case digits, high half first.
std::string hex(std::span<const std::uint8_t, 32> bytes);

// The hosted server's shutdown line: "[rendered-authority] checkpoint schema=strategic-state-v1
// tick=<tick> playersPerTeam=<n> stateSha256=<digest>".
std::string checkpoint_log_line(std::uint64_t tick, std::uint8_t players_per_team,
                                std::string_view digest);

}  // namespace drav_server::power_grid_match_hash

namespace drav_server {
using power_grid_match_hash::PowerGridMatchHashError;
}  // namespace drav_server
