// Defence patrol points.

#include "drav_simulation_ai/defence_patrol.h"

#include <bit>
#include <cassert>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "plane.h"

namespace drav_simulation_ai {
namespace {

// The bit pattern is pinned too, so an edit to the radius fails the build until this line is
// changed with it.
static_assert(drav_core::bit_cast<std::uint32_t>(kDefencePatrolRadius) == 0x42780000u);
// 62 · cos 45°, the diagonal points of the half circle.
constexpr float kFrontDiagonal = 43.84062F;
static_assert(drav_core::bit_cast<std::uint32_t>(kFrontDiagonal) == 0x422F5CCBu);
constexpr float kCos45 = 0.70710677F;
static_assert(drav_core::bit_cast<std::uint32_t>(kCos45) == 0x3F3504F3u);

// The patrol step: one per three periods.
std::uint64_t patrol_step(std::uint64_t tick, std::uint32_t period) {
    // The assert vanishes in builds with NDEBUG, where a zero period would divide by zero below,
    // so callers must rule it out.
    assert(period != 0 && "the pilot checks the patrol period");
    // The product is taken in 64 bits so that a large period cannot wrap. With period 10, ticks 0
    // to 29 give step 0 and tick 30 gives step 1.
    return tick / (3 * std::uint64_t{period});
}

using plane::finite_point;

}  // namespace

std::optional<NavigationPoint> DefencePatrolPolicy::frontline_target(NavigationPoint socket,
                                                                     NavigationPoint facing,
                                                                     std::uint64_t tick,
                                                                     std::uint32_t period,
                                                                     std::uint8_t patrol_slot) {
    const float dx = facing.x - socket.x;
    const float dz = facing.z - socket.z;
    const float length_squared = plane::squared_length(dx, dz);
    const float length = drav_core::math::f32_sqrt(length_squared);
    // A facing point equal to the socket gives no direction to divide out. NaN and infinite
    // lengths stop here too.
    if (!std::isfinite(length) || length_squared == 0.0F) return std::nullopt;
    const float ux = dx / length;
    const float uz = dz / length;
    struct Offset {
        float along;
        float sideways;
    };
    constexpr Offset kOffsets[5] = {{kDefencePatrolRadius, 0.0F},
                                    {kFrontDiagonal, kFrontDiagonal},
                                    {0.0F, kDefencePatrolRadius},
                                    {kFrontDiagonal, -kFrontDiagonal},
                                    {0.0F, -kDefencePatrolRadius}};
    // Slots start two places apart, and as 2 and 5 share no factor, slots 0 to 4 stand on five
    // different points. Step 4 with slot 1 gives 6 % 5 = 1, a front diagonal.
    const std::uint64_t position = (patrol_step(tick, period) + 2 * std::uint64_t{patrol_slot}) % 5;
    const Offset o = kOffsets[position];
    // (-uz, ux) is the facing direction turned by a right angle. When the bot faces +x, along
    // moves x and sideways moves z.
    return finite_point(socket.x + o.along * ux + o.sideways * -uz,
                        socket.z + o.along * uz + o.sideways * ux);
}

std::optional<NavigationPoint> DefencePatrolPolicy::circle_target(NavigationPoint socket,
                                                                  float radius, std::uint64_t tick,
                                                                  std::uint32_t period,
                                                                  std::uint8_t patrol_slot) {
    // The negated comparison also rejects a NaN radius.
    if (!(radius > 0.0F) || !std::isfinite(radius)) return std::nullopt;
    const float a = radius * kCos45;
    const float offsets[8][2] = {{radius, 0.0F},  {a, a},   {0.0F, radius},  {-a, a},
                                 {-radius, 0.0F}, {-a, -a}, {0.0F, -radius}, {a, -a}};
    // Neighbouring slots are three of the eight points apart, 135°, so slots 0 to 7 never share a
    // point at the same step.
    const std::uint64_t position = (patrol_step(tick, period) + 3 * std::uint64_t{patrol_slot}) % 8;
    return finite_point(socket.x + offsets[position][0], socket.z + offsets[position][1]);
}

}  // namespace drav_simulation_ai
