/*
 * Finds the hostile power field that acts on a ground position and grades its strength. The scan
 * keeps the nearest working hostile socket within the field radius, and only then is that squared
 * distance turned into an intensity and a drain. Everything is integer arithmetic on squared
 * distances, so no root is taken.
 */
#include "drav_game_product/power_field.h"

#include "arena_data/tables.h"
#include "drav_protocol/strategic_state.h"

#include <limits>

namespace drav_game_product::power_field {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// The squared horizontal distance; a sum past 64 bits saturates.
std::uint64_t distance_squared(std::int32_t x, std::int32_t z, std::int32_t sx,
                               std::int32_t sz) noexcept {
    // Differences of 32-bit values fit 33 bits, their squares 66: square the magnitudes in
    // unsigned arithmetic, where each single square still fits (at most 2^64 - 2^34 + 1).
    const auto magnitude = [](std::int64_t d) {
        return static_cast<std::uint64_t>(d < 0 ? -d : d);
    };
    const std::uint64_t dx = magnitude(std::int64_t{x} - sx);
    const std::uint64_t dz = magnitude(std::int64_t{z} - sz);
    const std::uint64_t a = dx * dx;
    const std::uint64_t b = dz * dz;
    // Testing against kSaturated - b avoids forming a sum that could wrap to a small value and
    // make a far socket look near.
    return a > kSaturated - b ? kSaturated : a + b;
}

}  // namespace

std::optional<HostilePowerField> hostile_power_field(
    std::span<const arena_data::ArenaSocket> sockets,
    const drav_protocol::strategic::StrategicState& state, std::uint8_t team, std::int32_t x,
    std::int32_t z) noexcept {
    if (team == 0 || sockets.empty()) return std::nullopt;
    const std::uint8_t hostile = team == 1 ? 2 : 1;
    const auto states = state.sockets();
    std::optional<HostilePowerField> best;
    for (const auto& socket : sockets) {
        if (socket.index >= states.size()) continue;
        if (socket.kind == arena_data::ArenaSocketKind::HangarRoot) continue;
        const auto& s = states[socket.index];
        if (s.structure == 0 || s.construction != 1000 || s.owner != hostile || !s.powered ||
            s.health == 0) {
            continue;
        }
        const std::uint64_t d = distance_squared(x, z, socket.world_x, socket.world_z);
        if (d > kFieldRadiusSquared) continue;
        // Equal distances go to the lower socket index, so the result does not depend on the order
        // of the span.
        if (best && (d > best->distance_squared ||
                     (d == best->distance_squared && socket.index >= best->socket_index))) {
            continue;
        }
        best = HostilePowerField{d, socket.index, 0, 0};
    }
    if (!best) return std::nullopt;
    if (best->distance_squared < kCoreRadiusSquared) {
        // t falls from 1000 at the centre to 0 at the core edge, and squaring steepens it: at half
        // the core's squared radius t is 500 and the intensity 250. Outside the core the intensity
        // stays 0 and the drain is kMinimumDrain.
        const std::uint64_t t =
            (kCoreRadiusSquared - best->distance_squared) * 1000 / kCoreRadiusSquared;
        best->intensity = static_cast<std::uint32_t>(t * t / 1000);
    }
    best->drain = kMinimumDrain + best->intensity * kDrainRange / 1000;
    return best;
}

}  // namespace drav_game_product::power_field
