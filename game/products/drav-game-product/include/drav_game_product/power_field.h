#pragma once
// The field a completed, powered enemy tower projects: which hostile tower covers a position
// and how strongly it drains a ship there. Integer arithmetic only, so every client agrees.

#include <cstdint>
#include <optional>
#include <span>

namespace arena_data {
struct ArenaSocket;
}

namespace drav_protocol::strategic {
class StrategicState;
}

namespace drav_game_product::power_field {

inline constexpr std::uint64_t kFieldRadiusSquared = 921'600;  // 960 world units
inline constexpr std::uint64_t kCoreRadiusSquared = 176'400;   // 420 world units
inline constexpr std::uint32_t kMinimumDrain = 75;
inline constexpr std::uint32_t kDrainRange = 300;

struct HostilePowerField {
    std::uint64_t distance_squared = 0;  // at most kFieldRadiusSquared
    std::uint32_t socket_index = 0;
    std::uint32_t intensity = 0;  // permille
    std::uint32_t drain = 0;      // 75 to 375

    friend bool operator==(const HostilePowerField&, const HostilePowerField&) = default;
};

// The nearest completed, powered, intact tower of the other team within the field radius (the
// lower socket index on a tie), seen from (x, z) by a player of `team` (1 or 2; 0 sees none).
std::optional<HostilePowerField> hostile_power_field(
    std::span<const arena_data::ArenaSocket> sockets,
    const drav_protocol::strategic::StrategicState& state, std::uint8_t team, std::int32_t x,
    std::int32_t z) noexcept;

}  // namespace drav_game_product::power_field
