#pragma once
// Exact integer helpers of the power-grid rules: squared distances without overflow, and the
// 256-bit products that the segment test needs.

#include <cstdint>
#include <limits>
#include <optional>

namespace drav_simulation::power_grid::exact {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

inline constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();

constexpr u128 magnitude(i128 value) {
    return value < 0 ? static_cast<u128>(-value) : static_cast<u128>(value);
}

// dx² + dz², exact for differences of 32-bit coordinates scaled by up to 2^20.
constexpr u128 square_sum(i128 dx, i128 dz) {
    const u128 ax = magnitude(dx);
    const u128 az = magnitude(dz);
    return ax * ax + az * az;
}

constexpr std::uint64_t saturate_u64(u128 value) {
    return value > kU64Max ? kU64Max : static_cast<std::uint64_t>(value);
}

// Squared planar distance between two whole-unit positions; a value beyond 64 bits counts as
// the largest 64-bit value.
constexpr std::uint64_t distance_sq(std::int32_t ax, std::int32_t az, std::int32_t bx,
                                    std::int32_t bz) {
    return saturate_u64(square_sum(static_cast<i128>(ax) - bx, static_cast<i128>(az) - bz));
}

// Squared distance between two whole-unit positions when it is at most `reach`², else nothing.
// The offsets are tested first, so far positions cost no multiplication.
constexpr std::optional<std::uint64_t> distance_sq_within(std::int32_t ax, std::int32_t az,
                                                          std::int32_t bx, std::int32_t bz,
                                                          std::uint32_t reach) {
    const std::int64_t dx = static_cast<std::int64_t>(ax) - bx;
    const std::int64_t dz = static_cast<std::int64_t>(az) - bz;
    const std::uint64_t mx = static_cast<std::uint64_t>(dx < 0 ? -dx : dx);
    const std::uint64_t mz = static_cast<std::uint64_t>(dz < 0 ? -dz : dz);
    if (mx > reach || mz > reach) return std::nullopt;
    // Each square is below 2^64; their sum may not be.
    const u128 sum = static_cast<u128>(mx * mx) + mz * mz;
    const std::uint64_t limit = static_cast<std::uint64_t>(reach) * reach;
    if (sum > limit) return std::nullopt;
    return static_cast<std::uint64_t>(sum);
}

constexpr std::uint64_t radius_sq(std::uint32_t radius) {
    return static_cast<std::uint64_t>(radius) * radius;
}

constexpr std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return a > kU32Max - b ? kU32Max : a + b;
}

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > kU64Max - b ? kU64Max : a + b;
}

// A 256-bit unsigned value as four 64-bit limbs, least significant first.
struct U256 {
    std::uint64_t limb[4] = {0, 0, 0, 0};
};

constexpr U256 multiply(u128 a, u128 b) {
    const std::uint64_t x[2] = {static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(a >> 64)};
    const std::uint64_t y[2] = {static_cast<std::uint64_t>(b), static_cast<std::uint64_t>(b >> 64)};
    U256 out;
    for (int i = 0; i < 2; ++i) {
        u128 carry = 0;
        for (int j = 0; j < 2; ++j) {
            const u128 cell = static_cast<u128>(x[i]) * y[j] + out.limb[i + j] + carry;
            out.limb[i + j] = static_cast<std::uint64_t>(cell);
            carry = cell >> 64;
        }
        out.limb[i + 2] = static_cast<std::uint64_t>(carry);
    }
    return out;
}

// a ≤ b
constexpr bool less_equal(const U256& a, const U256& b) {
    for (int i = 3; i >= 0; --i) {
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i];
    }
    return true;
}

}  // namespace drav_simulation::power_grid::exact
