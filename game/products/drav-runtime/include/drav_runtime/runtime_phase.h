#pragma once
// The runtime's lifecycle phase, which its start errors and the servers' errors carry.

#include <cstdint>
#include <string_view>

namespace drav_runtime {

enum class RuntimePhase : std::uint8_t { Created = 0, Running = 1, Stopped = 2 };

// "Created", "Running", "Stopped"
std::string_view to_debug_string(RuntimePhase phase);

}  // namespace drav_runtime
