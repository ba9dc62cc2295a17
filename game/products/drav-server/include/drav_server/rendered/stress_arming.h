#pragma once
// The bot-only stress run the hosted server's preparation arms from DRAV_COMBAT_STRESS and its
// companions: the bots' seed and the run's length. The preparation seeds the bots with it, seats
// the hosting player as the bot-only observer and starts the runtime's recorder; what the run
// publishes is the scenario library's.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace drav_server::rendered {

struct StressRunArming {
    std::uint64_t seed = 24024;
    std::uint32_t run_length = 7200;

    bool operator==(const StressRunArming&) const = default;
};

// "rendered power-grid AI configuration is invalid".
struct StressRunConfigurationError {
    std::string_view message() const { return "rendered power-grid AI configuration is invalid"; }
};

// Reads a variable: its bytes, or none when unset.
class StressRunEnvironment {
  public:
    virtual std::optional<std::string_view> get(const char* name) const = 0;

  protected:
    ~StressRunEnvironment() = default;
};

// None unless DRAV_COMBAT_STRESS is exactly "power-grid-ai-v2"; then every value must hold, and
// the server must host a local match (not for the LAN) with 12 players per team. Values that are
// not UTF-8 count as unset.
std::expected<std::optional<StressRunArming>, StressRunConfigurationError> arm_stress_run(
    const StressRunEnvironment& environment, bool lan_hosting, std::uint32_t players_per_team);

}  // namespace drav_server::rendered
